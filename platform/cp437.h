// The PC's character set, code page 437, as Unicode: what the local screen
// shows for each of its 256 glyphs (the control codes 1-31 and 127 are
// pictures on the PC: faces, suits, arrows, the house).
#pragma once

#include <cstdint>
#include <string>

namespace vx {

char32_t Cp437ToUnicode(uint8_t ch);
// The glyph as UTF-8.
std::string Cp437ToUtf8(uint8_t ch);
// A plain ASCII stand-in, for a terminal that cannot show the glyph
// (box lines become "+", "-" and "|", blocks "#").
char Cp437ToAscii(uint8_t ch);

}  // namespace vx
