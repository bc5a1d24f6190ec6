// Whole sessions with today's terminals, in virtual time: keys that are
// escape sequences, and a terminal that answers the ANSI query late.
#include <gtest/gtest.h>

#include "support/game_fixture.h"

namespace vx::test {
namespace {

class TerminalSession : public GameFixture {
 protected:
  PlayerRecord Caller(int32_t hand = 1000, int32_t bank = 500) {
    PlayerRecord p = NewCaller("Jane Doe", Today());
    p.MoneyOnHand = hand;
    p.MoneyInBank = bank;
    return p;
  }
  // Holdings and money of the caller's record (the ranking on the way out
  // brings NetWorth up to date).
  static std::string Holdings(const PlayerRecord& p) {
    std::string out = NumberText(p.MoneyOnHand) + NumberText(p.MoneyInBank);
    for (int32_t n : p.Shares) out += NumberText(n);
    return out;
  }
  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (size_t at = link.sent.find(part); at != std::string::npos; at = link.sent.find(part, at + 1)) ++n;
    return n;
  }
};

// What a caller's terminal sends for its cursor, editing and function keys.
const std::string kTerminalKeys =
    "\x1b[A\x1b[B\x1b[C\x1b[D"            // cursor keys
    "\x1bOA\x1bOB\x1bOC\x1bOD"            // the same in application mode
    "\x1b[H\x1b[F\x1b[1~\x1b[4~"          // Home, End
    "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"        // Insert, Delete, Page Up, Page Down
    "\x1bOP\x1bOQ\x1b[11~\x1b[15~\x1b[24~"  // F1, F2, F1 again, F5, F12
    "\x1b[[A\x1b[1;5C\x1b[12;40R";        // the Linux console's F1, Ctrl-Right, a stray report

TEST_F(TerminalSession, KeysThatAreSequencesChangeNothingAtTheCommandPrompt) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  random.QueueDraw(0, 20);
  AtPrompt(kTerminalKeys);
  link.Type("Q", 1000);  // a second later, with nothing shown in between
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  // The market screen was drawn once: no redraw, no command opened.
  EXPECT_EQ(Count(" Stock Number  Abbreviation"), 1u);
  for (const char* question : {"Enter Stock NUMBER", "Deposit How Much", "Withdraw How Much", "Online Help",
                               "For TRADE SELL", "Displaying User Status"})
    EXPECT_EQ(link.sent.find(question), std::string::npos) << question;
  EXPECT_EQ(Holdings(Players()[3]), Holdings(Caller()));
}

// Cursor down arrives as ESC and, 20 ms later, "[B"; the door reads the ESC
// and then gets no time for a second (a loaded machine). The rest was there
// in time: when the door looks again it is one key, not "[" and "B".
TEST_F(TerminalSession, TheRestOfAKeyThatCameInTimeIsTakenHoweverLateTheDoorLooks) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  random.QueueDraw(0, 20);
  AtPrompt("\x1b");
  link.Type("[B", 20);
  clock.onWait = [this] {
    if (!link.arrivals.empty() && link.arrivals.back().bytes == "\x1b") clock.Advance(1000);
  };
  link.Type("Q", 1000);
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_EQ(Count(" Stock Number  Abbreviation"), 1u);
  EXPECT_EQ(link.sent.find("Enter Stock NUMBER"), std::string::npos);
  EXPECT_EQ(Holdings(Players()[3]), Holdings(Caller()));
}

TEST_F(TerminalSession, KeysThatAreSequencesAreNoPartOfAnAnswer) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  random.QueueDraw(0, 20);
  AtPrompt("B");
  // Each key, split or whole, around the digits of the answer.
  link.TypeWhen("to Buy From Above List : ", kTerminalKeys + "1\x1b[D\x1b[3~\x1b");
  link.Type("[B\r", 100);
  link.TypeWhen("How Many Shares", "\x1b[A" "1\x1bOB" "0" + kTerminalKeys + "\r");
  AtPrompt("Q");
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  PlayerRecord expected = Caller(1000 - 10 * 30);
  expected.Shares[0] = 10;
  EXPECT_EQ(Holdings(Players()[3]), Holdings(expected));
  // Only the digits were echoed: no "[" or letter of a sequence.
  EXPECT_NE(link.sent.find("1\x1b[0;37;40m\r\n"), std::string::npos);
}

// GNU screen and dvtm put the keypad in application mode: its digits and
// Enter arrive as ESC O q, ESC O r, ESC O M, and buy the shares.
TEST_F(TerminalSession, TheKeypadInApplicationModeTypesDigitsAndEnter) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  random.QueueDraw(0, 20);
  AtPrompt("B");
  link.TypeWhen("to Buy From Above List : ", "\x1bOq\x1bOM");
  link.TypeWhen("How Many Shares", "\x1bOq\x1bOp\x1bOM");
  AtPrompt("Q");
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  PlayerRecord expected = Caller(1000 - 10 * 30);
  expected.Shares[0] = 10;
  EXPECT_EQ(Holdings(Players()[3]), Holdings(expected));
}

// A window smaller than the game's is told so once, on the bottom row with
// the cursor kept (windows of the game's size get no such line: the
// terminal-family test shows their screens whole).
TEST_F(TerminalSession, ASmallWindowIsToldSoOnce) {
  const std::string notice = "Your window is 80 x 20; this game needs 80 x 24.";
  link.windowSizes = {{0, {80, 20}}};
  DoorSysCaller("Jane Doe");
  CallerStarts();
  random.QueueDraw(0, 20);
  AtPrompt("?");
  AtPrompt("Q");
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_EQ(Count(notice), 1u);
  EXPECT_NE(link.sent.find("\x1b[s\x1b[24;1H\x1b[1;31;40m" + notice + "\x1b[0;37;40m\x1b[u"), std::string::npos);
}

// DOOR.SYS says nothing of ANSI: the door asks when the query goes unanswered.
// The terminal's answer comes after the detection gave up, or with the
// caller's line from a client that held it: it is no answer to "press Y now".
TEST_F(TerminalSession, ALateAnswerToTheAnsiQueryIsNoKey) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> afterQuery;  // bytes, ms after the previous was used
  };
  const std::vector<Case> cases = {
      {"both answers 4.5 s late, then Y", {{"\x1b[12;40R", 4500}, {"\x1b[12;40R", 2000}, {"Y", 500}}},
      {"the answers split and late", {{"\x1b[12;", 4500}, {"40R", 50}, {"\x1b[12;40R", 1950}, {"y", 500}}},
      {"a line-mode client's whole line", {{"\x1b[12;40R\x1b[12;40RY\r", 6000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorSysCaller("Jane Doe");
    std::remove(dir.File("player.dat").c_str());
    link.sent.clear();
    link.TypeWhen("\x1b[6n", c.afterQuery[0].first, c.afterQuery[0].second);
    for (size_t i = 1; i < c.afterQuery.size(); ++i) link.Type(c.afterQuery[i].first, c.afterQuery[i].second);
    link.TypeWhen("to Continue", "\r");
    AtPrompt("Q");
    link.TypeWhen("to Continue", "\r");
    Portico door2(Platform{clock, files, console, processes, env,
                           [this](const LinkChoice&) { return std::make_unique<LinkProxy>(link); }});
    Varnex game2(door2, random);
    EXPECT_EQ(game2.Run(dir.File("door.cfg")), 0);
    EXPECT_NE(link.sent.find("press Y now : "), std::string::npos);
    // Y took the caller on to the title and the market.
    EXPECT_NE(link.sent.find("For HELP : "), std::string::npos);
    ASSERT_EQ(Players().size(), 4u);
    EXPECT_TRUE(link.scriptDone());
    link.PurgeInput();
  }
}

}  // namespace
}  // namespace vx::test
