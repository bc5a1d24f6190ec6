// The same caller's session (the same keys at the same moments, so the same
// random draws) played on a terminal of each family and in both outputs.
// The door finds each terminal's character set by its probe, answered by the
// terminal's model; wherever the caller types, and at the end, the screen
// must be the ANSI-BBS terminal's cell for cell: the characters (as that
// terminal can show them) and the colours a caller sees.
#include <gtest/gtest.h>

#include <utility>

#include "door/charset.h"
#include "support/played_session.h"

namespace vx::test {
namespace {

const std::string kProbeSent =
    std::string(kCharsetProbe) + "\x1b[6n" + std::string(kCharsetProbeC1) + "\x1b[6n";

// A day with every kind of screen: the title, the bulletin, a purchase, a
// sale, the help box, the status screens, every page of the instructions
// (each after the first starts with a clear), a day run out, the goodbye.
const std::vector<Step> kDay = {
    {"\x1b[6n", "\x1b[1;1R"},
    {kProbeSent, ""},  // the answers of the terminal played
    {"to Continue", "\r"},
    {"High Scores", "y"},
    {"to Continue", "\r"},
    {"9:00", "b"},
    {"to Buy From Above List : ", "1\r"},
    {"How Many Shares", "10\r"},
    {"For HELP : ", "s"},
    {"to SELL From Above List : ", "1\r"},
    {"Shares To Sell : ", "4\r"},
    {"For HELP : ", "?"},
    {"to Continue", "\r"},
    {"For HELP : ", "x"},
    {"Money in Bank", "\r"},
    {"Stock Status...", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "i"},
    {"Exit", "\r"},
    {"Exit", "\r"},
    {"Exit", "\r"},
    {"Exit", "\r"},
    {"Exit", "\r"},
    {"Exit", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "q"},
    {"to Continue", "\r"},
};

// What the terminal answers to the probe, from its model: the cursor where
// the ANSI answer said it was.
std::string ProbeAnswers(const TerminalKind& kind) {
  TerminalModel t(kind);
  t.Feed("\x1b[1;1H" + kProbeSent);
  return t.TakeAnswers();
}

// The first session types on cue; the others type what it typed when it
// typed it, with their own terminal's answers to the probe.
Played Play(const std::string& output, const std::string& probeAnswers, const std::vector<FakeLink::Arrival>* typed,
            const std::vector<std::pair<size_t, CallerSize>>& windowSizes = {}) {
  SessionRig rig;
  rig.link.windowSizes = windowSizes;
  SetUpShippedMarket(rig, output);
  if (typed) {
    std::vector<FakeLink::Arrival> again = *typed;
    again[1].bytes = probeAnswers;
    rig.link.TypeAgain(again);
  } else {
    std::vector<Step> script = kDay;
    script[1].keys = probeAnswers;
    rig.Answer(script, script.size());
  }
  return PlayToTheEnd(rig, output);
}

// The ANSI-BBS screen's characters as a terminal of `kind` can show them.
std::string AsShownOn(const std::string& picture, TerminalKind::Bytes kind) {
  std::string out;
  size_t at = 0;
  while (at < picture.size()) {
    const size_t end = picture.find('\n', at);
    const std::string line = picture.substr(at, end - at);
    at = end + 1;
    if (line.size() < 81 || line[80] != '|') {
      out += line + "\n";  // the cursor
      continue;
    }
    for (int c = 0; c < 80; ++c) {
      const auto b = static_cast<uint8_t>(line[static_cast<size_t>(c)]);
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (kind == TerminalKind::Bytes::kLatin1) {
        out += TerminalModel::Utf8(static_cast<uint8_t>(EncodeForCaller(std::string(1, static_cast<char>(b)), Charset::kLatin1)[0]));
      } else if (kind == TerminalKind::Bytes::kUtf8Wide) {
        out += EncodeForCaller(std::string(1, static_cast<char>(b)), Charset::kUtf8Wide);
      } else {
        out += Cp437ToUtf8(b);
      }
    }
    out += line.substr(80) + "\n";
  }
  return out;
}

struct Family {
  const char* name;
  TerminalKind kind;
  size_t resizeAt = 0;  // the caller's input the window changes with
  int resizeTo = 0;     // rows
};
const std::vector<Family> kFamilies = {
    {"VT, dark defaults", {TerminalKind::Bytes::kUtf8, false, false, 24, 0}},
    {"VT, light defaults", {TerminalKind::Bytes::kUtf8, false, true, 24, 0}},
    {"ambiguous widths wide", {TerminalKind::Bytes::kUtf8Wide, false, false, 24, 0}},
    {"Latin-1 with C1 controls", {TerminalKind::Bytes::kLatin1, false, true, 24, 0}},
    {"a scroll region left by the BBS", {TerminalKind::Bytes::kUtf8, false, false, 24, 22}},
    {"a code page 437 terminal that does not home", {TerminalKind::Bytes::kCp437, false, false, 24, 0}},
    {"a window of 25 rows made 24 at the market", {TerminalKind::Bytes::kUtf8, false, false, 25, 0}, 8, 24},
};

TEST(TerminalFamilies, EveryFamilyShowsTheAnsiBbsScreensInBothOutputs) {
  const Played reference = Play("full", ProbeAnswers(TerminalKind::AnsiBbs()), nullptr);
  ASSERT_EQ(reference.status, 0);
  ReferenceTerminal ansiBbs;
  const std::vector<std::string> expected = Screens(reference, ansiBbs);
  // Both lines the instruction pages once lost on terminals that do not home.
  EXPECT_NE(reference.sent.find(" offer takes it back: you pay yourself."), std::string::npos);
  EXPECT_NE(reference.sent.find(" Good luck, and may your stocks rise!"), std::string::npos);

  for (const Family& f : kFamilies) {
    for (const char* output : {"full", "lean"}) {
      SCOPED_TRACE(std::string(f.name) + ", " + output);
      std::vector<std::pair<size_t, CallerSize>> sizes = {{0, {80, f.kind.rows}}};
      if (f.resizeAt != 0) sizes.push_back({f.resizeAt, {80, f.resizeTo}});
      const Played p = Play(output, ProbeAnswers(f.kind), &reference.arrivals, sizes);
      EXPECT_EQ(p.status, 0);
      ASSERT_EQ(p.arrivals.size(), reference.arrivals.size());
      TerminalModel terminal(f.kind);
      const std::vector<std::string> screens = Screens(p, terminal, f.resizeAt, f.resizeTo);
      // Before the probe is answered its marks differ by terminal, and are no screen of the game.
      for (size_t i = 2; i < screens.size(); ++i) {
        SCOPED_TRACE(i < p.arrivals.size() ? "before the caller's input " + std::to_string(i + 1) + ": " +
                                                 ::testing::PrintToString(p.arrivals[i].bytes)
                                           : std::string("at the end"));
        const std::string want = AsShownOn(expected[i], f.kind.bytes);
        EXPECT_EQ(screens[i], want);
        if (screens[i] != want) break;  // the first screen that differs is enough
      }
      if (f.kind.bytes == TerminalKind::Bytes::kLatin1) {
        // No C1 control but the probe's own.
        std::string sent = p.sent;
        sent.erase(sent.find(kProbeSent), kProbeSent.size());
        for (char c : sent) EXPECT_FALSE(static_cast<uint8_t>(c) >= 0x80 && static_cast<uint8_t>(c) < 0xA0);
      }
    }
  }
}

}  // namespace
}  // namespace vx::test
