// The PC's eight base colours (black, blue, green, cyan, red, magenta, brown,
// grey) and ANSI's (black, red, green, yellow, blue, magenta, cyan, white)
// come in different orders. The map swaps blue with red and cyan with
// brown, so it is its own inverse.
#pragma once

#include <cstdint>

namespace vx {

inline constexpr uint8_t kPcAnsiColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 0-7 either way; the bright bit (8) of a PC colour is the caller's to keep.
constexpr int AnsiColourOfPc(int pc) { return kPcAnsiColourMap[pc & 7]; }
constexpr int PcColourOfAnsi(int ansi) { return kPcAnsiColourMap[ansi & 7]; }

}  // namespace vx
