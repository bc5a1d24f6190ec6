/*
 * Turns numbers into text and back, and trims, recases, filters and splits text. The functions
 * share no state: each works from its arguments and returns a new value, so they can be called in
 * any order. Input that does not fit gets a defined result instead of an error: text without
 * digits counts as 0, and numbers out of range stop at the nearest limit. Text is handled byte by
 * byte, with no regard to locale or multi-byte characters.
 */
#include "platform/numbers.h"

#include <cmath>
#include <limits>

namespace vx {

// A number that is not negative gets a space where the minus sign would stand: 5 gives " 5", -5
// gives "-5".
std::string NumberText(int64_t n) {
  return n < 0 ? PlainNumber(n) : " " + PlainNumber(n);
}

std::string PlainNumber(int64_t n) { return std::to_string(n); }

// Reads the longest number at the start and ignores what follows: "  -12.5abc" gives -12.5, ".5"
// gives 0.5, and "1e5" gives 1 because exponents are not read.
double TextValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  // Accumulate the digits exactly as an integer part and a fraction, so that
  // long digit strings saturate instead of overflowing anything.
  double value = 0;
  bool any = false;
  while (digit(i)) {
    value = value * 10 + (text[i] - '0');
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    ++i;
    while (digit(i)) {
      value += (text[i] - '0') * scale;
      scale /= 10;
      any = true;
      ++i;
    }
  }
  if (!any) return 0;
  // Enough digits drive the sum to infinity; callers get the largest finite double instead.
  if (std::isinf(value)) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

namespace {

template <typename T>
T RoundSaturating(double v) {
  // NaN compares false with both limits and would reach the cast, which is undefined for it. The
  // limits are tested first for the same reason. In between, 2.5 gives 2 and 3.5 gives 4.
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(std::nearbyint(v));  // the default mode rounds halves to even
}

}  // namespace

int32_t RoundToInt32(double v) { return RoundSaturating<int32_t>(v); }
int16_t RoundToInt16(double v) { return RoundSaturating<int16_t>(v); }
uint8_t RoundToByte(double v) { return RoundSaturating<uint8_t>(v); }

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int16_t ClampToInt16(int64_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

// Only spaces are cut; tabs and line ends stay.
std::string TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

std::string TrimLeft(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && s[begin] == ' ') ++begin;
  return std::string(s.substr(begin));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Printable(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Unsigned, so that bytes from 0x80 up compare as such and give valid indexes into kHex.
    const auto b = static_cast<unsigned char>(c);
    // Doubled so that a backslash in the text cannot be taken for the start of an escape: byte
    // 0x1b becomes \x1b.
    if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0)) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Each control byte becomes one '?', so the length stays the same; unlike in Printable, bytes 0x80
// to 0x9f pass.
std::string ShownName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string WithoutControls(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0))) out += c;
  }
  return out;
}

// Matches whole pieces between spaces, in any case: "color" is found in "NO COLOR" but not in
// "NOCOLOR".
bool HasWord(std::string_view line, std::string_view word) {
  const std::string upperLine = Upper(line), upperWord = Upper(word);
  size_t pos = 0;
  while (pos < upperLine.size()) {
    size_t end = upperLine.find(' ', pos);
    if (end == std::string::npos) end = upperLine.size();
    if (std::string_view(upperLine).substr(pos, end - pos) == upperWord) return true;
    pos = end + 1;
  }
  return false;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      // CR LF is one line end, and so is the CR CR LF of some Windows writers.
      if (c == '\r' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') ++i;
      // c still holds the first CR after the skip above, so this test then takes the LF too.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
      open = true;
    }
  }
  // Text after the last line end still counts as a line, but a final line end adds no empty one:
  // "a\n\nb\n" gives "a", "", "b".
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace vx
