// The PC's character set, code page 437, as Unicode: what the local screen
// shows for each of its 256 glyphs (the control codes 1-31 and 127 are
// pictures on the PC: faces, suits, arrows, the house).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

char32_t Cp437ToUnicode(uint8_t ch);
// The glyph as UTF-8.
std::string Cp437ToUtf8(uint8_t ch);
// A character of the Basic Multilingual Plane as UTF-8.
std::string UnicodeToUtf8(char32_t u);
// A plain ASCII stand-in, for a terminal that cannot show the glyph
// (box lines become "+", "-" and "|", blocks "#").
char Cp437ToAscii(uint8_t ch);
// The code page 437 byte of a character from a UTF-8 terminal: ASCII as it
// is, the glyphs of 128-255 by their byte; 0 when it has none (the PC's
// pictures of 1-31 are not typed: as bytes they would be control codes).
uint8_t UnicodeToCp437(char32_t u);
// A whole UTF-8 text as code page 437; nullopt when one of its characters
// has no code page 437 form (NUL included) or the text is no valid UTF-8.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);
// Stored code page 437 bytes as UTF-8, each byte through the same table.
std::string Cp437TextToUtf8(std::string_view cp437);

}  // namespace vx
