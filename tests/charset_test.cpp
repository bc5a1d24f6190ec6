// The caller's character set: code page 437 out as UTF-8 and back, and the
// probe after ANSI detection that finds which one the terminal speaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/charset.h"
#include "platform/cp437.h"
#include "support/door_fixture.h"

namespace vx::test {
namespace {

using namespace std::string_literals;

TEST(CallerCharset, Utf8OutputConvertsGlyphsAndKeepsControls) {
  struct Case {
    const char* what;
    std::string cp437;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"plain text", "Buy 10", "Buy 10"},
      {"box corners and lines", "\xda\xc4\xbf", "\u250c\u2500\u2510"},
      {"blocks and the square", "\xdb\xdc\xdf\xfe", "\u2588\u2584\u2580\u25a0"},
      {"accents and the last byte", "\x80\x82\xff", "\u00c7\u00e9\u00a0"},
      {"the PC's pictures of 1-31", "\x01\x10\x11\x18\x1f", "\u263a\u25ba\u25c4\u2191\u25bc"},
      {"controls a terminal acts on", "\0\a\b\t\n\f\r"s, "\0\a\b\t\n\f\r"s},
      {"an escape sequence intact", "\x1b[1;33;40m\xdb\x1b[0m", "\x1b[1;33;40m\u2588\x1b[0m"},
      {"a byte 127 stays", "\x7f", "\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeForCaller(c.cp437, Charset::kUtf8), c.utf8);
    EXPECT_EQ(EncodeForCaller(c.cp437, Charset::kCp437), c.cp437);
  }
}

std::string ReadBack(std::string_view utf8) {
  Utf8Reader reader;
  std::string out;
  for (char c : utf8)
    if (auto b = reader.Take(static_cast<uint8_t>(c))) out.push_back(static_cast<char>(*b));
  return out;
}

// Latin-1 terminals, UTF-8 ones that draw ambiguous widths wide, and a set
// not yet known: stand-ins keep every glyph one column wide and no byte
// 0x80-0x9F ever goes to a terminal that takes it for a control.
TEST(CallerCharset, StandInsWhereTheTerminalCannotShowTheGlyph) {
  struct Case {
    const char* what;
    std::string cp437;
    std::string latin1, utf8Wide, ascii;
  };
  const std::vector<Case> cases = {
      {"plain text and controls", "Buy 10\r\n\x1b[1m", "Buy 10\r\n\x1b[1m", "Buy 10\r\n\x1b[1m", "Buy 10\r\n\x1b[1m"},
      {"box corners and lines", "\xda\xc4\xbf\xb3\xc9\xcd", "+-+|+-", "+-+|+-", "+-+|+-"},
      {"blocks and the square", "\xdb\xdc\xfe", "###", "###", "###"},
      {"accents", "\x82\x80\xa4\xe1", "\xe9\xc7\xf1\xdf", "e\u00c7\u00f1s", "eCns"},
      {"Greek and mathematics", "\xe0\xe3\xf1\xf8", "an\xb1\xb0", "an+o", "an+o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeForCaller(c.cp437, Charset::kLatin1), c.latin1);
    EXPECT_EQ(EncodeForCaller(c.cp437, Charset::kUtf8Wide), c.utf8Wide);
    EXPECT_EQ(EncodeForCaller(c.cp437, Charset::kAscii), c.ascii);
  }
  for (int b = 0; b <= 255; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string latin1 = EncodeForCaller(one, Charset::kLatin1);
    ASSERT_EQ(latin1.size(), 1u) << b;
    const auto out = static_cast<uint8_t>(latin1[0]);
    EXPECT_FALSE(out >= 0x80 && out < 0xA0) << b;
    // What has a Latin-1 form is typed back as itself (the pictures of 1-31 are no keys).
    if (out >= 0xA0 && b >= 0x80) {
      EXPECT_EQ(Latin1ToCp437(out), static_cast<uint8_t>(b)) << b;
    }
    const std::string ascii = EncodeForCaller(one, Charset::kAscii);
    ASSERT_EQ(ascii.size(), 1u) << b;
    EXPECT_LT(static_cast<uint8_t>(ascii[0]), 0x80) << b;
  }
  EXPECT_EQ(Latin1ToCp437('Y'), 'Y');
  EXPECT_EQ(Latin1ToCp437(0x9B), std::nullopt);  // CSI, never a key
  EXPECT_EQ(Latin1ToCp437(0xA4), std::nullopt);  // the currency sign: code page 437 has none
}

TEST(CallerCharset, Utf8InputIsReadBackToCodePage437) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp437;
  };
  const std::vector<Case> cases = {
      {"ASCII and controls as they are", "Y\r\x1b[A\b", "Y\r\x1b[A\b"},
      {"two and three bytes", "\u00e9\u2500\u00a0", "\x82\xc4\xff"},
      {"no code page 437 form: dropped", "a\u20acb\U0001F600c", "abc"},
      {"the PC's pictures are no keys", "\u263a\u2302x", "x"},
      {"a sequence cut short, then a key", "\xe2\x94" "5", "5"},
      {"stray continuation bytes", "\x80\xbfq", "q"},
      {"an overlong form", "\xc0\xaf\xe0\x80\xafz", "z"},
      {"a surrogate", "\xed\xa0\x80w", "w"},
      {"bytes UTF-8 never has", "\xff\xfeok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBack(c.utf8), c.cp437);
  }
  // Every byte 128-255 goes out and comes back as itself.
  for (int b = 128; b <= 255; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(ReadBack(EncodeForCaller(one, Charset::kUtf8)), one) << b;
  }
}

// --- The probe, in virtual time ----------------------------------------------

const std::string kQuery = "\x1b[6n";
const std::string kProbe = "\xef\xbf\xbd" + kQuery + "\x80" + kQuery;

class CharsetProbe : public DoorFixture {
 protected:
  void Caller(const std::string& setting = "") {
    if (!setting.empty()) env.values["PORTICO_CHARSET"] = setting;
    RemoteAnsiCaller();
    door.local().SetWindow(1, 23);
  }
  int64_t Elapsed(int64_t since) { return clock.Millis() - since; }
};

// The terminal answers the ANSI query at row 3, column 22, then the probe.
TEST_F(CharsetProbe, TheColumnsTheProbeMovedGiveTheSet) {
  struct Case {
    const char* what;
    std::string answer;  // to the probe; "" none
    Charset set;
    int64_t longest;
  };
  const std::vector<Case> cases = {
      // U+FFFD, then 0x80 (a stray byte, shown as U+FFFD again).
      {"UTF-8: one column", "\x1b[3;23R\x1b[3;24R", Charset::kUtf8, 300},
      {"UTF-8 with ambiguous widths wide: two columns", "\x1b[3;24R\x1b[3;26R", Charset::kUtf8Wide, 300},
      {"code page 437: three columns, then one", "\x1b[3;25R\x1b[3;26R", Charset::kCp437, 300},
      {"a BBS that converts code page 437: the same", "\x1b[3;25R\x1b[3;26R", Charset::kCp437, 300},
      {"Latin-1 with C1 controls: three columns, then none", "\x1b[3;25R\x1b[3;25R", Charset::kLatin1, 300},
      {"three columns and no second answer", "\x1b[3;25R", Charset::kCp437, 4000},
      {"a wrapped line", "\x1b[4;1R\x1b[4;2R", Charset::kCp437, 300},
      {"no answer: within the detection's bound", "", Charset::kCp437, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorFixture::link.sent.clear();
    Portico fresh(Platform{clock, files, console, processes, env, [this](const LinkChoice&) {
                             return std::make_unique<LinkProxy>(link);
                           }});
    fresh.session = door.session;
    fresh.OpenPort();
    link.TypeWhen(kQuery, "\x1b[3;22R", 100);
    if (!c.answer.empty()) link.TypeWhen(kProbe, c.answer, 100);
    const int64_t start = clock.Millis();
    fresh.DetectGraphics();
    EXPECT_EQ(fresh.session.AnsiMode, -1);
    EXPECT_EQ(fresh.CallerCharset(), c.set);
    EXPECT_LE(Elapsed(start), c.longest);
    // The query, the probe between two queries, then its marks erased (held
    // until the door waits).
    fresh.FlushOutput();
    // The whole screen as the scroll region once ANSI is found.
    EXPECT_EQ(link.TakeSent(), kQuery + kProbe + "\x1b[3;22H\x1b[K\x1b[s\x1b[r\x1b[u");
    EXPECT_TRUE(link.scriptDone());
    link.PurgeInput();
  }
}

// A caller whose keys never stop coming (each read takes a moment of the
// clock), before the ANSI answer or after it, during the probe: detection
// and the probe end within their bounds all the same.
class FloodingLink : public LinkWrapper {
 public:
  FloodingLink(FakeLink& link, VirtualClock& clock, bool fromStart)
      : LinkWrapper(link), clock_(clock), flooding_(fromStart) {}
  bool InputWaiting() override { return flooding_ || LinkWrapper::InputWaiting(); }
  int ReadByte() override {
    if (!flooding_ || LinkWrapper::InputWaiting()) return LinkWrapper::ReadByte();
    if (++read_ % 64 == 0) clock_.Advance(1);
    return 'x';
  }
  void SendText(std::string_view bytes) override {
    if (bytes.find("\xef\xbf\xbd") != std::string_view::npos) flooding_ = true;
    LinkWrapper::SendText(bytes);
  }

 private:
  VirtualClock& clock_;
  bool flooding_;
  int64_t read_ = 0;
};

TEST_F(CharsetProbe, AFloodOfKeysDoesNotHoldDetectionOrTheProbe) {
  for (bool fromStart : {true, false}) {
    SCOPED_TRACE(fromStart ? "from the start" : "during the probe");
    Caller();
    Portico fresh(Platform{clock, files, console, processes, env, [&](const LinkChoice&) {
                             return std::make_unique<FloodingLink>(link, clock, fromStart);
                           }});
    fresh.session = door.session;
    fresh.OpenPort();
    link.TypeWhen(kQuery, "\x1b[3;22R", 100);
    const int64_t start = clock.Millis();
    fresh.DetectGraphics();
    EXPECT_LE(Elapsed(start), 4100);
    EXPECT_EQ(fresh.CallerCharset(), Charset::kCp437);
    link.PurgeInput();
  }
}

TEST_F(CharsetProbe, TheSysopsSettingSkipsTheProbe) {
  for (const auto& [setting, set] : {std::pair{"utf8", Charset::kUtf8}, {"cp437", Charset::kCp437}}) {
    SCOPED_TRACE(setting);
    env.values["PORTICO_CHARSET"] = setting;
    Portico fresh(Platform{clock, files, console, processes, env, [this](const LinkChoice&) {
                             return std::make_unique<LinkProxy>(link);
                           }});
    fresh.OpenPort();
    EXPECT_EQ(fresh.CallerCharset(), set);
    link.TypeWhen(kQuery, "\x1b[3;22R", 100);
    fresh.DetectGraphics();
    EXPECT_EQ(link.TakeSent(), kQuery);
    EXPECT_EQ(fresh.CallerCharset(), set);
  }
}

TEST_F(CharsetProbe, AUtf8CallerGetsUtf8AndTypesBackInCodePage437) {
  Caller("utf8");
  link.TakeSent();
  door.DoorPrint("\xda\xc4\xbf", {.row = 2, .col = 5});
  door.SendText("\x1b[s\xdb");
  EXPECT_EQ(link.TakeSent(), "\x1b[2;5f\x1b[1;37;40m\u250c\u2500\u2510\x1b[0;37;40m\x1b[s\u2588");
  link.Type("\u00e9\u20acA", 0);
  std::string got;
  for (int i = 0; i < 10 && got.size() < 2; ++i)
    if (auto key = door.ReadCallerKey()) got.push_back(static_cast<char>(key->byte));
  EXPECT_EQ(got, "\x82" "A");
}

}  // namespace
}  // namespace vx::test
