// What ANSI-BBS terminals do of themselves, said outright for every other
// terminal: a clear homes, a reset is grey on black. Whole byte sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/bbslook.h"

namespace vx::test {
namespace {

// Runs byte strings through a BbsLook and compares all that comes out with the exact bytes
// expected. Each case lists its input as one or more sends, which go in order through one filter,
// and their outputs are joined before the comparison. Cases where input and output match pin down
// what must pass untouched.
TEST(BbsLook, ClearsHomeAndResetsNameBothColours) {
  struct Case {
    const char* what;
    std::vector<std::string> sends;
    std::string out;
  };
  // A reset gains only the colours not set after it: 0;1;33 has a foreground, so just 40 is added,
  // while 31;0 loses its 31 and gains both. Literals such as "\x1b" "7" are split because a hex
  // escape would swallow the digit.
  const std::vector<Case> cases = {
      {"text and other sequences pass", {"ab\x1b[5;10Hc\x1b[K\x1b[6n\x1b[?25l"}, "ab\x1b[5;10Hc\x1b[K\x1b[6n\x1b[?25l"},
      {"a clear homes", {"\x1b[1;37;40m\x1b[2Jx"}, "\x1b[1;37;40m\x1b[2J\x1b[Hx"},
      {"other erases do not", {"\x1b[J\x1b[0J\x1b[1J\x1b[2K"}, "\x1b[J\x1b[0J\x1b[1J\x1b[2K"},
      {"a reset", {"\x1b[0m"}, "\x1b[0;37;40m"},
      {"an empty SGR is a reset", {"\x1b[m"}, "\x1b[0;37;40m"},
      {"a reset then a colour", {"\x1b[0;1;33m"}, "\x1b[0;1;33;40m"},
      {"a reset with both colours is left alone", {"\x1b[0;1;33;44m"}, "\x1b[0;1;33;44m"},
      {"colours without a reset are left alone", {"\x1b[1;37;40m\x1b[31m\x1b[1m"}, "\x1b[1;37;40m\x1b[31m\x1b[1m"},
      {"the default colours are grey and black", {"\x1b[39;49m"}, "\x1b[37;40m"},
      {"a colour then a reset", {"\x1b[31;0m"}, "\x1b[31;0;37;40m"},
      {"bright and 256 colours count as set", {"\x1b[0;38;5;202;48;5;17m\x1b[0;97;100m"}, "\x1b[0;38;5;202;48;5;17m\x1b[0;97;100m"},
      {"split between sends", {"a\x1b", "[", "0", "m\x1b[2", "Jb"}, "a\x1b[0;37;40m\x1b[2J\x1b[Hb"},
      {"an escape that is no CSI", {"\x1b" "7\x1b" "8\x1b" "c"}, "\x1b" "7\x1b" "8\x1b" "c"},
      {"ESC ESC [ m", {"\x1b\x1b[m"}, "\x1b\x1b[0;37;40m"},
      {"broken off by a control", {"\x1b[0\rm"}, "\x1b[0\rm"},
      {"too long to be a sequence", {"\x1b[" + std::string(70, '1') + "m"}, "\x1b[" + std::string(70, '1') + "m"},
      {"code page 437 passes", {"\xc9\xcd\xbb\xdb\x9b"}, "\xc9\xcd\xbb\xdb\x9b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new filter per case, since an unfinished sequence carries over between calls.
    BbsLook look;
    std::string out;
    for (const std::string& s : c.sends) out += look.Pass(s);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace vx::test
