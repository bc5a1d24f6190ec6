// Numbers as texts, the way the old BASIC run time printed and read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The printed form of an integer: a blank (or "-" when negative), then the
// digits. " 1000", "-5", " 0".
std::string NumberText(int64_t n);

// The digits alone, "-" first when negative: "1000", "-5".
std::string PlainNumber(int64_t n);

// The value of a text: leading blanks skipped, then a decimal number (sign,
// digits, fraction) up to the first character that cannot continue it; 0
// when there is none. "  12.5abc" is 12.5, "1:30" is 1, "abc" is 0, and
// "2e1" is 2: there is no exponent.
double TextValue(std::string_view text);

// Rounding to the nearest integer, halves to the even neighbour, saturating
// at the limits of the target so that a huge number never wraps around.
int32_t RoundToInt32(double v);
int16_t RoundToInt16(double v);
uint8_t RoundToByte(double v);  // 0..255

// Saturating conversions of a wide result into a stored field.
int32_t ClampToInt32(int64_t v);
int16_t ClampToInt16(int64_t v);

// Text helpers shared by the framework and the game.
std::string TrimRight(std::string_view s);  // trailing blanks
std::string TrimLeft(std::string_view s);   // leading blanks
std::string Trim(std::string_view s);       // both ends
std::string Upper(std::string_view s);      // a-z only
std::string Lower(std::string_view s);      // A-Z only

// The text with every control byte (C0, DEL and the C1 range 0x80-0x9F) as
// \xNN and the backslash as \\: for logs and standard error, where a name
// planted in a file must not move the cursor, retitle the window or forge a
// line of its own.
std::string Printable(std::string_view s);

// A name as other callers may see it: every control byte (C0 and DEL)
// becomes "?", so the name keeps its width and cannot move another caller's
// cursor or ring a bell; code page 437's letters above 127 stay. For names
// from player.dat, a drop file or another board, wherever they are shown.
std::string ShownName(std::string_view name);

// The text without its control bytes (C0, DEL and 0x80-0x9F): for what
// another program sent, printed on the sysop's own terminal.
std::string WithoutControls(std::string_view s);

// True when `word` stands in `line` as a word between blanks, in any case:
// "/fd" in "DOOR.CFG /FD".
bool HasWord(std::string_view line, std::string_view word);

// The lines of a text file, whatever its line ends: CR LF, a bare LF, a bare
// CR, CR CR LF, a mix, and a last line without a line end. The line ends are dropped;
// a final line end does not start another line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace vx
