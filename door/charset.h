// The caller's character set: the door thinks in code page 437, the caller's
// terminal shows code page 437 (BBS terminals), UTF-8 (xterm, PuTTY, web
// terminals; some with the characters of ambiguous width two columns wide,
// as in CJK locales) or Latin-1 with 0x80-0x9F as control codes (xterm or
// GNU screen under LANG=C). This is the last stage before the link: what
// goes out is converted here, what comes in is read back here, and nothing
// above it knows which set the caller has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// kUtf8Wide: UTF-8 on a terminal that draws the characters of ambiguous
// width two columns wide; those go as ASCII stand-ins, which keep the
// screens' columns. kAscii: the set is not known yet.
enum class Charset { kCp437, kUtf8, kUtf8Wide, kLatin1, kAscii };

// The bytes for a terminal of `set`: for UTF-8 every byte 128-255 and every
// PC picture of 1-31 becomes its character; for Latin-1 those with a
// Latin-1 form become it and the rest (box lines, blocks) an ASCII stand-in,
// never a byte 0x80-0x9F; the control codes the door and its screens use
// (NUL, BEL, BS, TAB, LF, FF, CR, ESC) stay, so escape sequences pass intact.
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

// A Latin-1 terminal's byte as code page 437; nullopt when it has no form
// there (and for 0x80-0x9F, which such a terminal never sends as a key).
std::optional<uint8_t> Latin1ToCp437(uint8_t byte);

// The probe, in two parts with a cursor query after each. First U+FFFD,
// whose three UTF-8 bytes hold no C1 control: a UTF-8 terminal moves one
// column (two where ambiguous widths are wide), a code page 437 or Latin-1
// one three. Then 0x80: a code page 437 terminal shows it, a Latin-1 one
// takes it for a control that does nothing.
inline constexpr std::string_view kCharsetProbe = "\xef\xbf\xbd";
inline constexpr std::string_view kCharsetProbeC1 = "\x80";
// Judged from the column before the probe and after each part; nullopt for
// the second when it never came.
Charset JudgeProbe(int columnBefore, int afterFirst, std::optional<int> afterSecond);

}  // namespace vx
