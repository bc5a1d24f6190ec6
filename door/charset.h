// The caller's character set: the door thinks in code page 437, the caller's
// terminal shows either code page 437 (BBS terminals) or UTF-8 (xterm, PuTTY,
// web terminals). This is the last stage before the link: what goes out is
// converted here, what comes in is read back here, and nothing above it
// knows which set the caller has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

enum class Charset { kCp437, kUtf8 };

// The bytes for a terminal of `set`: for UTF-8 every byte 128-255 and every
// PC picture of 1-31 becomes its character; the control codes the door and
// its screens use (NUL, BEL, BS, TAB, LF, FF, CR, ESC) stay, so escape
// sequences pass intact.
std::string EncodeForCaller(std::string_view cp437, Charset set);

// The caller's UTF-8 read back to code page 437, one byte at a time. A
// character without a code page 437 form, and a broken sequence, are dropped.
class Utf8Reader {
 public:
  // The code page 437 byte once a character is whole.
  std::optional<uint8_t> Take(uint8_t byte);
  void Reset() { need_ = 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;       // continuation bytes still to come
  char32_t least_ = 0;  // the smallest character of this length (no overlong forms)
};

// The probe: a character one column wide in UTF-8 whose three bytes a code
// page 437 terminal (or a BBS converting code page 437 for its caller) shows
// as three characters.
inline constexpr std::string_view kCharsetProbe = "\xe2\x94\x80";  // U+2500, a box line
// Judged from the columns before and after the probe.
Charset JudgeProbe(int columnBefore, int columnAfter);

}  // namespace vx
