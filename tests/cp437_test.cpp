// The PC character set both ways: typed UTF-8 to the stored code page 437
// bytes, and stored bytes back to UTF-8 through the same table.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cp437.h"

namespace vx {
namespace {

TEST(Cp437, TypedUtf8BecomesCodePage437) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> cp437;
  };
  const Case cases[] = {
      {"ASCII stays itself", "ACME 1", std::string("ACME 1")},
      {"an abbreviation with an umlaut", "\xC3\x9C" "BERAG", std::string("\x9A" "BERAG")},
      {"accents, the sharp s and a box line", "\xC3\xA9\xC3\x9F\xE2\x95\x90", std::string("\x82\xE1\xCD")},
      {"a shade block and the no-break space", "\xE2\x96\x91\xC2\xA0", std::string("\xB0\xFF")},
      {"the empty text", "", std::string()},
      {"the euro sign is not on the PC", "\xE2\x82\xAC" "URO", std::nullopt},
      {"the picture of a control code is no text", "\xE2\x98\xBA", std::nullopt},
      {"a character past the BMP", "\xF0\x9F\x98\x80", std::nullopt},
      {"a cut sequence", "AB\xC3", std::nullopt},
      {"a lone continuation byte", "\x9A" "BERAG", std::nullopt},
      {"an overlong slash", "\xC0\xAF", std::nullopt},
      {"an overlong three-byte form", "\xE0\x81\x81", std::nullopt},
      {"a surrogate half", "\xED\xA0\x80", std::nullopt},
      {"a lead byte past the last plane", "\xF5\x80\x80\x80", std::nullopt},
      {"a lead byte followed by ASCII", "\xC3" "A", std::nullopt},
      {"NUL is no typed character", std::string(1, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437);
  }
}

TEST(Cp437, EveryTextGlyphGoesThereAndBack) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // DEL, a control code
    SCOPED_TRACE(b);
    const std::string stored(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437TextToUtf8(stored)), stored);
  }
  EXPECT_EQ(Cp437TextToUtf8("\x9A" "BERAG"), "\xC3\x9C" "BERAG");
  // A control code shows as its PC picture; NUL as a blank.
  EXPECT_EQ(Cp437TextToUtf8(std::string("\x01\x00\x7F", 3)), "\xE2\x98\xBA \xE2\x8C\x82");
}

}  // namespace
}  // namespace vx
