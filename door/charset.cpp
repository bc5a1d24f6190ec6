/*
 * Converts text between code page 437 and the caller's character set, both ways. Outgoing text
 * passes through EncodeForCaller in one go; incoming bytes come back through Latin1ToCp437 or, one
 * at a time, through Utf8Reader, which keeps an unfinished character between calls. JudgeProbe
 * picks the set from how far the probe moved the cursor.
 */
#include "door/charset.h"

#include "platform/cp437.h"
#include "platform/numbers.h"

namespace vx {

namespace {

bool IsControl(uint8_t b) {
  switch (b) {
    case 0: case 7: case 8: case 9: case 10: case 12: case 13: case 27: return true;
    default: return false;
  }
}

// The code page 437 glyphs whose characters have an ambiguous East Asian
// width, a bit per byte.
constexpr uint32_t kAmbiguous[8] = {0xFF343AE8, 0x00000000, 0x00000000, 0x00000000,
                                    0x00A62526, 0xFFFE39CF, 0xBFFFFFFF, 0x7DCFFFBF};
// b / 32 picks the word and b % 32 the bit: byte 3 is bit 3 of 0xFF343AE8, which is set.
bool Ambiguous(uint8_t b) { return (kAmbiguous[b / 32] >> (b % 32)) & 1u; }

bool Glyph(uint8_t b) { return b >= 128 || (b < 32 && !IsControl(b)); }

}  // namespace

std::string EncodeForCaller(std::string_view cp437, Charset set) {
  if (set == Charset::kCp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (!Glyph(b)) {
      out.push_back(c);
      continue;
    }
    switch (set) {
      case Charset::kUtf8Wide:
        if (Ambiguous(b)) {
          out.push_back(Cp437ToAscii(b));
          break;
        }
        [[fallthrough]];
      case Charset::kUtf8: out += Cp437ToUtf8(b); break;
      case Charset::kLatin1: {
        const char32_t u = Cp437ToUnicode(b);
        out.push_back(u >= 0xA0 && u <= 0xFF ? static_cast<char>(u) : Cp437ToAscii(b));
        break;
      }
      default: out.push_back(Cp437ToAscii(b));
    }
  }
  return out;
}

std::optional<uint8_t> Latin1ToCp437(uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xA0) return std::nullopt;
  const uint8_t b = UnicodeToCp437(byte);
  if (b == 0) return std::nullopt;
  return b;
}

std::optional<uint8_t> Utf8Reader::Take(uint8_t byte) {
  // Any other byte ends an unfinished character and is judged afresh below, so a plain key after a
  // broken sequence still arrives.
  if (need_ > 0 && (byte & 0xC0) == 0x80) {
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--need_ > 0) return std::nullopt;
    // C0 80 would decode to 0, below least_ (0x80), and is dropped.
    if (code_ < least_ || (code_ >= 0xD800 && code_ <= 0xDFFF)) return std::nullopt;
    const uint8_t b = UnicodeToCp437(code_);
    if (b == 0) return std::nullopt;
    return b;
  }
  // A new character; a sequence cut short is dropped.
  need_ = 0;
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    code_ = byte & 0x1F;
    need_ = 1;
    least_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    code_ = byte & 0x0F;
    need_ = 2;
    least_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    code_ = byte & 0x07;
    need_ = 3;
    least_ = 0x10000;
  }
  return std::nullopt;  // a stray continuation or a byte UTF-8 never has
}

Charset JudgeProbe(int columnBefore, int afterFirst, std::optional<int> afterSecond) {
  switch (afterFirst - columnBefore) {
    case 1: return Charset::kUtf8;
    case 2: return Charset::kUtf8Wide;  // no 8-bit set moves two for three bytes
    // From column 1, answers of 4 and 4 mean Latin-1; 4 and 5, or no second answer, mean code page
    // 437.
    case 3: return afterSecond == afterFirst ? Charset::kLatin1 : Charset::kCp437;
    default: return Charset::kCp437;
  }
}

}  // namespace vx
