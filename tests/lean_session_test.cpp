// Whole sessions in both outputs: the same caller's day played with full
// output and again with lean output, both fed to a terminal of the tests' own.
// Wherever the caller types, and at the end, the two screens must be the same
// cell for cell, and lean output must have sent fewer bytes to get there.
#include <gtest/gtest.h>

#include <fstream>

#include "support/played_session.h"

namespace vx::test {
namespace {

// A returning caller's two market days: the title, the high-score bulletin,
// prompts left to time out, a purchase and a sale, an offer on the trade
// board bought back, the help box, the status screens, the instructions, a
// whole day run out and another begun, then the bulletin on the way out.
const std::vector<Step> kTwoDays = {
    {"\x1b[6n", "\x1b[1;1R"},
    {"to Continue", "\r"},
    {"High Scores", "y"},
    {"to Continue", "\r"},
    {"9:00", "b"},
    {"to Buy From Above List : ", "1\r"},
    {"How Many Shares", "10\r"},
    {"For HELP : ", "s"},
    {"to SELL From Above List : ", "1\r"},
    {"Shares To Sell : ", "4\r"},
    {"For HELP : ", "d"},
    {" Money ", "100\r"},
    {"For HELP : ", "t"},
    {"For TRADE SELL From Above List : ", "1\r"},
    {"Shares To Trade : ", "3\r"},
    {"BLOCK of stock : ", "50\r"},
    {"up for Trade Sell : ", "5\r"},
    {"For HELP : ", "a"},
    {"uit", "b"},
    {"to Continue", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "?"},
    {"to Continue", "\r"},
    {"For HELP : ", "x"},
    {"Money in Bank", "\r"},
    {"Stock Status...", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "i"},
    {"Exit", "e"},
    {"to Continue", "\r"},
    {"For HELP : ", "w"},
    {" Money ", "25\r"},
    {"Another Round", "y"},
    {"10:00", "q"},
    {"to Continue", "\r"},
};

// The sysop steps in on a day left to run: a chat, then a shell; after each
// the caller's screen is drawn whole again.
const std::vector<Step> kSysopStepsIn = {
    {"\x1b[6n", "\x1b[1;1R"},
    {"to Continue", "\r"},
    {"High Scores", "n"},
    {"Sysop CHAT active", "Hello\r"},
    {"Sysop CHAT ended", "\r"},
    {"I'm back", "\r"},
    {"For HELP : ", "q"},
    {"to Continue", "\r"},
};
struct Press {
  std::string key;
  int64_t delay;
};
const std::vector<Press> kChatThenShell = {
    {FakeConsole::Key(0x44), 20000}, {"H", 500}, {"i", 100}, {"\r", 100}, {"\x1b", 100},  // F10, a line, Escape
    {FakeConsole::Key(0x3F), 10000},                                                      // F5
};

// One session; the first is typed on cue, later ones type what it typed when it typed it.
Played Play(const std::string& output, const std::vector<FakeLink::Arrival>* typed,
            const std::vector<Step>& script = kTwoDays, const std::vector<Press>& sysop = {}) {
  SessionRig rig;
  SetUpShippedMarket(rig, output);
  if (typed)
    rig.link.TypeAgain(*typed);
  else
    rig.Answer(script, script.size());
  for (const Press& p : sysop) rig.console.Press(p.key, p.delay);
  Played p = PlayToTheEnd(rig, output);
  if (std::getenv("LEAN_DUMP")) std::ofstream("/tmp/lean_" + output + ".bytes", std::ios::binary) << p.sent;
  return p;
}

// The caller's screen each time they typed, and at the end.
std::vector<std::string> AnsiBbsScreens(const Played& p, int rows, bool withCursor = true) {
  ReferenceTerminal terminal(rows);
  std::vector<std::string> screens = Screens(p, terminal);
  if (!withCursor)
    for (std::string& picture : screens) picture.erase(picture.rfind("cursor"));
  return screens;
}

void ExpectTheSameScreens(const Played& full, const Played& lean) {
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(lean.status, 0);
  ASSERT_EQ(lean.arrivals.size(), full.arrivals.size());
  const std::vector<std::string> fullScreens = AnsiBbsScreens(full, 24), leanScreens = AnsiBbsScreens(lean, 24);
  for (size_t i = 0; i < fullScreens.size(); ++i) {
    SCOPED_TRACE(i < full.arrivals.size() ? "before the caller's input " + std::to_string(i + 1) + ": " +
                                                ::testing::PrintToString(full.arrivals[i].bytes)
                                          : std::string("at the end"));
    EXPECT_EQ(leanScreens[i], fullScreens[i]);
  }
}

TEST(LeanSession, TheCallerSeesWhatFullOutputShowsAtEveryKey) {
  const Played full = Play("full", nullptr);
  const Played lean = Play("lean", &full.arrivals);
  ExpectTheSameScreens(full, lean);
  EXPECT_LT(lean.sent.size(), full.sent.size() / 2);
}

TEST(LeanSession, AChatAndAShellLeaveTheSameScreens) {
  const Played full = Play("full", nullptr, kSysopStepsIn, kChatThenShell);
  const Played lean = Play("lean", &full.arrivals, kSysopStepsIn, kChatThenShell);
  ExpectTheSameScreens(full, lean);
  EXPECT_NE(full.sent.find("Sysop CHAT active"), std::string::npos);
  EXPECT_NE(full.sent.find("I'm back"), std::string::npos);
}

TEST(LeanSession, ATallerTerminalShowsTheSameRows) {
  // Lean output scrolls so that a 25-row terminal keeps the same 24 rows.
  const Played full = Play("full", nullptr);
  const Played lean = Play("lean", &full.arrivals);
  EXPECT_EQ(AnsiBbsScreens(lean, 25, false), AnsiBbsScreens(lean, 24, false));
}

}  // namespace
}  // namespace vx::test
