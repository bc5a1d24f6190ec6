// The ANSI parser: bytes in, calls out. It knows nothing of screens; the
// screen model (or a test recorder) acts on what it reports. Bounded: a
// sequence with too many parameters or too long a parameter is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vx {

struct AnsiSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxValue = 9999;
  std::array<int, kMaxParams> params{};
  int count = 0;       // parameters given
  uint8_t private_ = 0;  // a "?" or other marker after the "[", else 0
  uint8_t final = 0;   // the command letter
  int Param(int i, int fallback) const { return i < count && params[i] > 0 ? params[i] : fallback; }
};

class AnsiHandler {
 public:
  virtual ~AnsiHandler() = default;
  virtual void Print(uint8_t ch) = 0;      // a printable byte: 32-255, DEL (the PC's house glyph) included
  virtual void Control(uint8_t ch) = 0;    // a control byte 0-31 other than ESC
  virtual void Sequence(const AnsiSequence& seq) = 0;  // ESC [ ... final
};

class AnsiParser {
 public:
  void Feed(std::string_view bytes, AnsiHandler& handler);
  void Reset() { state_ = State::kGround; }

  enum class State : uint8_t { kGround, kEscape, kCsi, kDrop };
  State state() const { return state_; }

 private:
  void Step(uint8_t byte, AnsiHandler& handler);

  State state_ = State::kGround;
  AnsiSequence seq_;
  bool paramStarted_ = false;  // a digit or ";" came since the "["
};

}  // namespace vx
