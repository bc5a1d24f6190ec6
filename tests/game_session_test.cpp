// Whole sessions in virtual time: the caller's keys scripted on the fake
// link, the game folder checked record by record afterwards.
#include <gtest/gtest.h>

#include "door/dropfiles.h"
#include "support/game_access.h"
#include "support/game_fixture.h"

namespace vx::test {
namespace {

// Plays whole sessions against a scripted link, console and random source, then judges them by the
// text sent and the files left in the game folder. Each test writes its starting files first,
// queues replies and draws in the order the session will meet them, and only then calls
// RunSession, which plays the script through. Expected records come from Caller or NewCaller and
// pass through Ranked, because leaving the game rewrites NetWorth. The three computer traders come
// first in the player file, so the caller under test is the fourth record, Players()[3].
class GameSession : public GameFixture {
 protected:
  // Only queues keys, so call it after the replies that come earlier and before RunSession. The
  // Enter answers the pause that follows the Q.
  void Quit() {
    AtPrompt("Q");
    link.TypeWhen("to Continue", "\r");
  }
  // The selector draw of a command or a time-out: no event.
  void NoEvent() { random.QueueDraw(0, 20); }
  // The default balances must stay equal to what the game gives a new caller: BuyRefused compares
  // a brand-new caller's saved record with this one.
  PlayerRecord Caller(const std::string& name, int32_t hand = 1000, int32_t bank = 500) {
    PlayerRecord p = NewCaller(name, Today());
    p.MoneyOnHand = hand;
    p.MoneyInBank = bank;
    return p;
  }
  // A record as the ranking on the way out leaves it: NetWorth brought up to date.
  PlayerRecord Ranked(PlayerRecord p) {
    // Widened to 64 bits before adding, so two large 32-bit balances cannot overflow. With 10 in
    // hand, 500 in the bank and 33 shares at 30 the sum is 1500.
    int64_t worth = int64_t{p.MoneyOnHand} + p.MoneyInBank;
    // Stocks are numbered from 1 here, while the Shares array starts at 0: stock 1 is Shares[0].
    for (int k = 1; k <= 3; ++k) worth += int64_t{p.SharesOf(k)} * Stock(k).Current;
    p.SetNetWorth(NumberText(worth));
    return p;
  }
  // Keeps the order of Traders, so the result can be compared with the player file index by index.
  std::vector<PlayerRecord> RankedTraders() {
    std::vector<PlayerRecord> v;
    for (auto& t : Traders()) v.push_back(Ranked(t));
    return v;
  }
  // An ending the game did not choose, as the BBS must find it: status 0,
  // DOOR.SYS written back, the node lock gone, nothing in the error log.
  void ExpectProperEnding(int status) {
    // The status is a parameter so that RunSession has finished before the files below are read.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.Read("DOOR.SYS"), FormatTextDropFile(door.session));
    EXPECT_FALSE(dir.Exists("node.use"));
    EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
  }
};

TEST_F(GameSession, FirstSessionEverMakesTradersAndTheCaller) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  Quit();
  EXPECT_EQ(RunSession(), 0);
  // No player file was written, so the session must make the traders itself and append the caller
  // after them. Comparing whole vectors checks the count and the order as well as the fields.
  std::vector<PlayerRecord> expected = RankedTraders();
  expected.push_back(Ranked(NewCaller("Jane Doe", Today())));
  EXPECT_EQ(Players(), expected);
  EXPECT_NE(dir.Read("scores.blt").find("Jane Doe"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
  // A new caller is neither greeted nor asked about high scores.
  EXPECT_EQ(link.sent.find("Welcome back"), std::string::npos);
  EXPECT_EQ(link.sent.find("Do You Want To See"), std::string::npos);
}

TEST_F(GameSession, F8AtThePromptThrowsTheCallerOutProperly) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  console.Press(FakeConsole::Key(0x42), 20000);  // while the prompt waits
  ExpectProperEnding(RunSession());
  // The goodbye is searched for from the prompt onwards, so the same words sent earlier could not
  // satisfy the test.
  const size_t prompt = link.sent.find("Money on Hand =");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(link.sent.find("Thank you for using", prompt), std::string::npos);
}

TEST_F(GameSession, HangUpAtThePromptEndsTheSessionProperly) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.HangUp(100, "For HELP : ");
  ExpectProperEnding(RunSession());
  // Unlike the F8 ending, there is nobody left on the line, so no goodbye may be sent.
  EXPECT_EQ(link.sent.find("Thank you for using"), std::string::npos);
}

// The caller walks away at the prompt and the door's wait wakes past its
// idle limit, between two status refreshes: the minutes left go back to the
// BBS as they are at the end, not as the last refresh found them.
TEST_F(GameSession, TheMinutesLeftGoBackAsTheyAreAtAnIdleEnd) {
  console.attached = false;  // a node without a screen: only the refresh counts them
  link.hangUpWhenIdle = int64_t{24} * 3600 * 1000;  // the caller stays on the line
  DoorSysCaller("Jane Doe", 400);
  CallerStarts();
  const int startMinute = clock.Now().hour * 60 + clock.Now().minute;
  bool slept = false;
  clock.onWait = [&] {
    if (slept || link.sent.find("Money on Hand =") == std::string::npos) return;
    slept = true;
    int seconds = kKeyTimeout + 5;
    if ((clock.Now().second + seconds) % 30 == 0) ++seconds;  // not onto a refresh
    clock.Advance(seconds * 1000);
  };
  EXPECT_EQ(RunSession(), 0);
  ASSERT_TRUE(slept);
  EXPECT_NE(link.sent.find("Keyboard timeout"), std::string::npos);
  const int inDoor = clock.Now().hour * 60 + clock.Now().minute - startMinute;
  ASSERT_GE(inDoor, 300);
  const std::vector<std::string> lines = SplitLines(dir.Read("DOOR.SYS"));
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[18], PlainNumber(400 - inDoor));
}

TEST_F(GameSession, ReturningCallerOnANewDayStartsAtRoundOne) {
  PlayerRecord old = Caller("Jane Doe");
  old.LastPlayDay = Today() - 1;
  // A count carried over would end as 10 and a bare reset as 0. The expected 1 shows that the
  // count restarts and today's round is then added.
  old.RoundsPlayed = 9;
  std::vector<PlayerRecord> players = Traders();
  players.push_back(old);
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  // This question is put only to callers who already have a record, so tests that write one must
  // answer it before anything else at the prompt.
  link.TypeWhen("High Scores", "n");
  Quit();
  RunSession();
  PlayerRecord now = Players()[3];
  EXPECT_EQ(now.RoundsPlayed, 1);
  EXPECT_EQ(now.LastPlayDay, Today());
  EXPECT_NE(link.sent.find("Welcome back"), std::string::npos);
}

// Another spelling of a trader's name is another trader, at the start and
// at every later look for the caller's record alike: "ALICE EXAMPLE" is made
// a new player, and his deposit comes out of his own record, not Alice's.
TEST_F(GameSession, ANameInOtherCapitalsIsAnotherTraderThroughout) {
  PlayerRecord alice = Caller("Alice Example");
  alice.MoneyOnHand = 5000;
  std::vector<PlayerRecord> players = Traders();
  players.push_back(alice);
  WritePlayers(players);
  DoorSysCaller("ALICE EXAMPLE");
  CallerStarts();
  AtPrompt("D");
  link.TypeWhen("Into Bank : ", "100\r");
  Quit();
  RunSession();
  ASSERT_EQ(Players().size(), 5u);
  EXPECT_NE(link.sent.find("Initializing New Player"), std::string::npos);
  EXPECT_EQ(Players()[3].MoneyOnHand, 5000);
  EXPECT_EQ(Players()[3].MoneyInBank, alice.MoneyInBank);
  EXPECT_EQ(TrimRight(Players()[4].Name), "ALICE EXAMPLE");
  EXPECT_EQ(Players()[4].MoneyInBank, NewCaller("ALICE EXAMPLE", Today()).MoneyInBank + 100);
}

// Names longer than a record's 30 characters that begin alike are two
// traders: each keeps its own record, found again on its next call.
TEST_F(GameSession, LongNamesThatBeginAlikeAreTwoTraders) {
  const std::string jones = "Bartholomew Quentin Worthington-Jones";
  const std::string smythe = "Bartholomew Quentin Worthington-Smythe";
  ASSERT_EQ(jones.substr(0, 30), smythe.substr(0, 30));
  PlayerRecord theirs = Caller(TraderKeyOf(smythe));
  theirs.MoneyOnHand = 5000;
  std::vector<PlayerRecord> players = Traders();
  players.push_back(theirs);
  WritePlayers(players);
  DoorSysCaller(jones);
  CallerStarts();
  AtPrompt("D");
  link.TypeWhen("Into Bank : ", "100\r");
  Quit();
  RunSession();
  ASSERT_EQ(Players().size(), 5u);
  EXPECT_EQ(Players()[3].Name, theirs.Name);
  EXPECT_EQ(Players()[3].MoneyOnHand, 5000);
  EXPECT_EQ(Players()[3].MoneyInBank, theirs.MoneyInBank);
  EXPECT_EQ(TrimRight(Players()[4].Name), TraderKeyOf(jones));
  EXPECT_EQ(Players()[4].MoneyInBank, NewCaller(jones, Today()).MoneyInBank + 100);
}

// A caller whose name has the marked form would play a long name's
// trader: refused, and nothing of that trader changes.
TEST_F(GameSession, ANameInTheFormOfALongNamesKeyIsRefused) {
  const std::string jones = TraderKeyOf("Bartholomew Quentin Worthington-Jones");
  PlayerRecord theirs = Caller(jones);
  std::vector<PlayerRecord> players = Traders();
  players.push_back(theirs);
  WritePlayers(players);
  DoorSysCaller(jones);
  CallerStarts();
  link.TypeWhen("Please ask the sysop.", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("so it cannot be played here."), std::string::npos);
  EXPECT_EQ(Players().size(), 4u);
  EXPECT_EQ(Players()[3], theirs);
  EXPECT_FALSE(dir.Exists("node.use"));
}

TEST(TraderKey, ANameThatFitsIsItselfALongerOneIsMarked) {
  EXPECT_EQ(TraderKeyOf("Alice Example"), "Alice Example");
  EXPECT_EQ(TraderKeyOf("Alice Example   "), "Alice Example");
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  EXPECT_EQ(TraderKeyOf(thirty), thirty);
  const std::string longer = thirty + "5";
  const std::string key = TraderKeyOf(longer);
  EXPECT_EQ(key.size(), 30u);
  EXPECT_EQ(key.substr(0, 26), thirty.substr(0, 25) + "~");
  EXPECT_EQ(key, TraderKeyOf(longer)) << "the same name, the same trader";
  EXPECT_NE(key, TraderKeyOf(thirty + "6"));
  EXPECT_TRUE(LooksLikeALongNamesKey(key));
  EXPECT_TRUE(LooksLikeALongNamesKey("Short~0Z9A"));
  for (const char* fits : {"Alice Example", "Alice~", "Alice~abcd", "Alice~AB-D", "~AB1", thirty.c_str()})
    EXPECT_FALSE(LooksLikeALongNamesKey(fits)) << fits;
  EXPECT_FALSE(LooksLikeALongNamesKey(longer)) << "a long name is keyed, not refused";
  // A blank at the cut is not kept before the mark.
  EXPECT_EQ(TraderKeyOf("Bartholomew Quentin Worth  ington-Jones").substr(0, 25), "Bartholomew Quentin Worth");
}

TEST_F(GameSession, RoundsLimitUsesTheTextAsRead) {
  // The trailing blank matters: the refusal prints the limit as the file spells it, so "03 "
  // followed by the message's own space gives two blanks before "Rounds".
  dir.Write("config.dat", "30\r\n03 \r\n");
  PlayerRecord old = Caller("Jane Doe");
  // Four is the first count past the limit of 3; LetIn shows that 3 itself still gets in.
  old.RoundsPlayed = 4;
  std::vector<PlayerRecord> players = Traders();
  players.push_back(old);
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("Tomorrow!", "\r");
  link.TypeWhen("to Continue", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("Sorry.. But The SysOp has Defined 03  Rounds can be Played Per Day."), std::string::npos);
  // The heading of the stock table is missing, which proves the caller was turned away before the
  // market was drawn.
  EXPECT_EQ(link.sent.find("Stock Number  Abbreviation"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
}

class LetIn : public GameSession, public ::testing::WithParamInterface<int> {};

// The parameter is the distance in days from today to the last play day. A day in the future is
// not taken for a new day, so neither the date nor the count is reset.
TEST_P(LetIn, RoundsEqualToTheLimitOrAFutureDay) {
  PlayerRecord old = Caller("Jane Doe");
  old.RoundsPlayed = 3;
  old.LastPlayDay = Today() + GetParam();
  std::vector<PlayerRecord> players = Traders();
  players.push_back(old);
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("High Scores", "n");
  Quit();
  RunSession();
  EXPECT_NE(link.sent.find("Stock Number  Abbreviation"), std::string::npos);
  EXPECT_EQ(Players()[3].LastPlayDay, Today() + GetParam());
  // Contrast with a real new day, where the count restarts at 1.
  EXPECT_EQ(Players()[3].RoundsPlayed, 3);
}

INSTANTIATE_TEST_SUITE_P(Days, LetIn, ::testing::Values(0, 5));

TEST_F(GameSession, LiveNodeLockRefusesAndLeavesTheLock) {
  dir.Write("node.use", " 2\r\n");
  // Holding the lock is what makes it live; the file alone would count as stale, as the next test
  // shows. The handle must stay in scope until RunSession returns.
  auto otherSession = realFiles->TryLock("node.use", " 2\r\n");
  ASSERT_TRUE(otherSession);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("Somone else is playing", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("Somone else is playing at the moment. Please Try again in a few Minutes."),
            std::string::npos);
  EXPECT_EQ(dir.Read("node.use"), " 2\r\n");
  // The refusal comes before any player data is created.
  EXPECT_FALSE(dir.Exists("player.dat"));
}

TEST_F(GameSession, StaleNodeLockIsTakenOver) {
  dir.Write("node.use", " 2\r\n");  // left by a session that died
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("");  // nothing but wait: the lock is ours while we play
  link.TypeWhen("For HELP : ", "Q");
  link.TypeWhen("to Continue", "\r");
  RunSession();
  EXPECT_EQ(link.sent.find("Somone else"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
  // Three traders and the caller: the session really played after taking the lock.
  EXPECT_EQ(Players().size(), 4u);
}

// An empty answer means nothing is typed. The flag plays tells whether the session should reach
// the market.
struct AnsiAnswer {
  const char* answer;
  bool plays;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case is shown as raw bytes.
void PrintTo(const AnsiAnswer& c, std::ostream* os) { *os << (*c.answer ? c.answer : "no answer"); }

class WithoutAnsi : public GameSession, public ::testing::WithParamInterface<AnsiAnswer> {};

// CallerStarts is left out here, because this test scripts the start of the session itself.
TEST_P(WithoutAnsi, TheCallerIsAsked) {
  const AnsiAnswer& c = GetParam();
  DoorSysCaller("Jane Doe");
  // The terminal never answers the ANSI query; a time-out is the empty answer.
  if (*c.answer) link.TypeWhen("press Y now : ", c.answer);
  // Only an accepted answer leads to the pause and the prompt, so the other cases must not queue
  // replies for them.
  if (c.plays) {
    link.TypeWhen("to Continue", "\r");
    Quit();
  }
  RunSession();
  EXPECT_EQ(link.sent.find("Stock Number  Abbreviation") != std::string::npos, c.plays);
  EXPECT_FALSE(dir.Exists("node.use"));
}

INSTANTIATE_TEST_SUITE_P(Answers, WithoutAnsi,
                         ::testing::Values(AnsiAnswer{"y", true}, AnsiAnswer{"n", false}, AnsiAnswer{"", false}));

TEST_F(GameSession, BuyWhatTheCallerCanAfford) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  // Has to be queued before the session runs, since the purchase takes its selector draw from this
  // queue.
  NoEvent();
  AtPrompt("b");  // lower case works
  link.TypeWhen("to Buy From Above List : ", "1\r");
  // Waiting for this text also checks the offer: at 30 a share, 1000 buys 33 for 990 and leaves
  // 10.
  link.TypeWhen("You can purchase  33 Shares.", "33\r");
  Quit();
  RunSession();
  PlayerRecord expected = Caller("Jane Doe", 10, 500);
  expected.Shares[0] = 33;
  EXPECT_EQ(Players()[3], Ranked(expected));
}

TEST_F(GameSession, NumbersEndBeforeAnExponent) {
  // "2e1" is 2 shares, and a config.dat of "1e1" is a time-out of 1 second.
  WriteConfig("1e1", "3e0");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  NoEvent();
  AtPrompt("B");
  link.TypeWhen("to Buy From Above List : ", "1\r");
  // Two shares cost 60 and leave 940. Read as 20 shares it would cost 600 and leave 400, so the
  // record tells the two readings apart.
  link.TypeWhen("How Many Shares", "2e1\r");
  Quit();
  RunSession();
  PlayerRecord expected = Caller("Jane Doe", 940, 500);
  expected.Shares[0] = 2;
  EXPECT_EQ(Players()[3], Ranked(expected));
  VarnexTestAccess access(game);
  EXPECT_EQ(access.promptTimeout(), 1);
  EXPECT_EQ(access.roundsPerDay(), 3);
  // The limit is kept twice, as the number 3 for comparing and as the unchanged text for messages.
  EXPECT_EQ(access.roundsText(), "3e0");
}

struct BuyRefusal {
  const char* stock;
  const char* quantity;  // "" when the stock is refused first
  const char* message;
};
// The typed answers without their Enter, for readable test names.
std::string Typed(const char* keys) {
  // Drops one final Enter. The empty check comes first because back() on an empty string is
  // undefined.
  std::string s(keys);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}
// A bare Enter is left empty by Typed and is printed as "none".
void PrintTo(const BuyRefusal& c, std::ostream* os) {
  *os << "stock " << (Typed(c.stock).empty() ? "none" : Typed(c.stock));
  if (*c.quantity) *os << " quantity " << Typed(c.quantity);
}

class BuyRefused : public GameSession, public ::testing::WithParamInterface<BuyRefusal> {};

TEST_P(BuyRefused, NothingChanges) {
  const BuyRefusal& c = GetParam();
  DoorSysCaller("Jane Doe");
  CallerStarts();
  NoEvent();
  AtPrompt("B");
  link.TypeWhen("to Buy From Above List : ", c.stock);
  // An unknown stock is refused before the quantity is asked, so a reply queued here would wait
  // for a prompt that never comes.
  if (*c.quantity) link.TypeWhen("How Many Shares", c.quantity);
  link.TypeWhen("to Continue", "\r");
  Quit();
  RunSession();
  EXPECT_NE(link.sent.find(c.message), std::string::npos);
  // The whole record is compared, so a refusal that touched money, shares or rounds would fail.
  EXPECT_EQ(Players()[3], Ranked(Caller("Jane Doe")));
}

// Covers an empty and an unknown stock number, one share too many (34 at 30 is 1020, over the 1000
// in hand) and a negative quantity.
INSTANTIATE_TEST_SUITE_P(
    Answers, BuyRefused,
    ::testing::Values(BuyRefusal{"\r", "", "No Such Stock Exists! "}, BuyRefusal{"9\r", "", "No Such Stock Exists! "},
                      BuyRefusal{"1\r", "34\r", "Not Enough Money On Hand. Sell Some Stocks OR Withdraw From Bank!"},
                      BuyRefusal{"1\r", "-5\r", "You can't trade a negative number of shares!"}));

TEST_F(GameSession, BuyingZeroStillWritesTheRecord) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  NoEvent();
  AtPrompt("B");
  link.TypeWhen("to Buy From Above List : ", "2\r");
  link.TypeWhen("How Many Shares", "0\r");
  // No extra pause is answered before quitting: zero shares goes through as a purchase, not as a
  // refusal.
  Quit();
  RunSession();
  EXPECT_EQ(Players()[3], Ranked(Caller("Jane Doe")));
}

TEST_F(GameSession, SellChecksTheQuantityBeforeTheStock) {
  PlayerRecord holder = Caller("Jane Doe", 100, 500);
  holder.Shares[1] = 10;
  std::vector<PlayerRecord> players = Traders();
  players.push_back(holder);
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("High Scores", "n");
  NoEvent();
  AtPrompt("S");
  link.TypeWhen("to SELL From Above List : ", "2\r");
  // One more than the 10 held, so this first sale must be refused and leave the holding alone.
  link.TypeWhen("You have  10 Shares.", "11\r");
  link.TypeWhen("You Haven't That Many Shares!", "\r");
  // The refused sale used up the first draw, so the second command needs its own.
  NoEvent();
  AtPrompt("S");
  link.TypeWhen("to SELL From Above List : ", "2\r");
  link.TypeWhen("Shares To Sell : ", "4\r");
  Quit();
  RunSession();
  PlayerRecord expected = holder;
  expected.Shares[1] = 6;
  // Four shares at 100 added to the 100 in hand.
  expected.MoneyOnHand = 500;
  EXPECT_EQ(Players()[3], Ranked(expected));
}

// The balances are those expected after the command, and refusal is null when the command should
// succeed.
struct BankCase {
  const char* command;
  const char* amount;
  int32_t hand, bank;
  const char* refusal;
};
void PrintTo(const BankCase& c, std::ostream* os) { *os << c.command << " " << Typed(c.amount); }

class Banking : public GameSession, public ::testing::WithParamInterface<BankCase> {};

TEST_P(Banking, RoundingAndRefusals) {
  const BankCase& c = GetParam();
  DoorSysCaller("Jane Doe");
  CallerStarts();
  NoEvent();
  // Must follow NoEvent, as draws are handed out in the order they were queued.
  random.QueueDraw(1, 3);  // the computer trader who follows: record 1
  AtPrompt(c.command);
  link.TypeWhen(" Money ", c.amount);
  if (c.refusal) link.TypeWhen("to Continue", "\r");
  Quit();
  RunSession();
  std::vector<PlayerRecord> p = Players();
  // Stops the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[3].MoneyOnHand, c.hand);
  EXPECT_EQ(p[3].MoneyInBank, c.bank);
  if (c.refusal) {
    EXPECT_NE(link.sent.find(c.refusal), std::string::npos);
    // After a refusal the computer trader does not move either, even though a draw is queued for
    // him.
    EXPECT_EQ(p[0], RankedTraders()[0]);
  } else if (*c.command == 'D') {
    // A sixth is 166.67, so hand goes to 833.33 and bank to 666.67. Each balance is rounded on its
    // own and the total stays 1500.
    EXPECT_EQ(p[0].MoneyOnHand, 833);  // a sixth of 1000, rounded
    EXPECT_EQ(p[0].MoneyInBank, 667);
  } else {
    // Here the sixth is 83.33, giving 1083.33 in hand and 416.67 in the bank.
    EXPECT_EQ(p[0].MoneyOnHand, 1083);  // a sixth of 500
    EXPECT_EQ(p[0].MoneyInBank, 417);
  }
}

// The amount is checked before rounding: 1000.4 is refused against 1000, and 0.9 counts as
// nothing. Withdrawing 1.5 gives 1001.5 and 498.5, which round to the even 1002 and 498. Exactly
// 500 empties the account, while 501 is refused.
INSTANTIATE_TEST_SUITE_P(
    Amounts, Banking,
    ::testing::Values(BankCase{"D", "1000.4\r", 1000, 500, " You don't have that much money! "},
                      BankCase{"D", "0.9\r", 1000, 500, " None Dollar Amount Specified - Returning..."},
                      BankCase{"D", "1.5\r", 998, 502, nullptr},  // 998.5 and 501.5 both round to even
                      BankCase{"W", "0.5\r", 1000, 500, " None Dollar Amount Specified - Returning..."},
                      BankCase{"W", "1.5\r", 1002, 498, nullptr},
                      BankCase{"W", "500\r", 1500, 0, nullptr},
                      BankCase{"W", "501\r", 1000, 500, " You don't have that much money in the Bank! "}));

TEST_F(GameSession, PromptTimeOutStepsTheMarketClock) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  NoEvent();
  // Nothing typed at the first prompt: after 30 seconds the clock moves on.
  link.TypeWhen("Market Time :", "", 0);
  link.TypeWhen("8:30", "Q", 0);
  link.TypeWhen("to Continue", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("8:30"), std::string::npos);
}

TEST_F(GameSession, EndOfTheDayAsksForAnotherRound) {
  WriteConfig("1", "3");  // the clock moves every second
  DoorSysCaller("Jane Doe");
  CallerStarts();
  // Accepting starts a second round and declining the next offer ends the session, hence the count
  // of 2 below.
  link.TypeWhen("Another Round", "y");
  link.TypeWhen("Another Round", "N");
  link.TypeWhen("to Continue", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("Dividends Payed for Online Players' CDs, Mutual Funds, Savings & Bonds!"),
            std::string::npos);
  EXPECT_EQ(Players()[3].RoundsPlayed, 2);
}

TEST_F(GameSession, UnknownKeyRedrawsAndTheHelpShowsTheCommands) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("?");
  link.TypeWhen("to Continue", "\r");
  AtPrompt("Z");
  Quit();
  RunSession();
  EXPECT_NE(link.sent.find("Online Help"), std::string::npos);
  EXPECT_NE(link.sent.find("[^A^] BUY TRADE with other Players") == std::string::npos ? link.sent.find("BUY TRADE with other Players") : 0, std::string::npos);
  // Three market screens: the first, after the help, after Z.
  size_t screens = 0;
  // Each search resumes one character past the last hit, so no screen is counted twice.
  for (size_t at = link.sent.find("Ding! Ding!"); at != std::string::npos; at = link.sent.find("Ding! Ding!", at + 1))
    ++screens;
  EXPECT_EQ(screens, 3u);
}

TEST_F(GameSession, MissingConfigIsAFatalErrorThatFreesTheLock) {
  // Writing before removing makes sure there is a file to remove, whatever the fixture set up.
  dir.Write("config.dat", "");
  std::remove(dir.File("config.dat").c_str());
  DoorSysCaller("Jane Doe");
  CallerStarts();
  EXPECT_NE(RunSession(), 0);
  // The lock must go even on the failing path, or the node would look busy afterwards.
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_NE(dir.Read("PORTICO.ERR").find("Portico: ERROR #  53 "), std::string::npos);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST_F(GameSession, StatusShowsTheTraderAndRanks) {
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("x");
  // The status takes three screens, each waiting for its own Enter.
  link.TypeWhen("Money in Bank", "\r");
  link.TypeWhen("Stock Status...", "\r");
  link.TypeWhen("Current High Scores", "\r");
  Quit();
  RunSession();
  std::string text = link.sent;
  EXPECT_NE(text.find(" Displaying User Status:"), std::string::npos);
  // The name has 8 characters, so 22 blanks fill the field.
  EXPECT_NE(text.find("Jane Doe" + std::string(22, ' ')), std::string::npos);  // the whole 30-character field
  // Two rankings: the status and the way out.
  EXPECT_EQ(processes.runs.size(), 2u);
  // 1000 in hand plus 500 in the bank. The text starts with a blank and is padded to 15
  // characters.
  EXPECT_EQ(Players()[3].NetWorth, FixedText(" 1500", 15));
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST_F(GameSession, InstructionsArePagedThenTheScreenComesBack) {
  dir.Write("instruct.asc", "How to trade\r\nBuy low, sell high.\r\n");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("i");
  link.TypeWhen("sell high.", "\r");
  Quit();
  RunSession();
  std::string text = link.sent;
  // A zero byte is sent between the line and its line end. It is appended as a single char,
  // because inside a plain literal it would end the text early.
  size_t shown = text.find(std::string("Buy low, sell high.") + '\0' + "\r\n");
  ASSERT_NE(shown, std::string::npos);
  // The market screen is drawn again after it.
  EXPECT_NE(text.find("Ding! Ding!", shown), std::string::npos);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST_F(GameSession, AnotherRoundPastTheLimitIsRefused) {
  // The one-second time-out runs the day out quickly, and the limit of 1 makes the second round
  // one too many.
  WriteConfig("1", "1");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("Another Round", "Y");
  link.TypeWhen("Please Play Again Tomorrow!", "\r");
  link.TypeWhen("to Continue", "\r");
  RunSession();
  EXPECT_NE(link.sent.find("Sorry.. But The SysOp has Defined 1 Rounds can be Played Per Day."), std::string::npos);
  // The refused round is still counted in the saved record.
  EXPECT_EQ(Players()[3].RoundsPlayed, 2);
  EXPECT_FALSE(dir.Exists("node.use"));
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST_F(GameSession, AnEmptyPlayerFileGetsTheComputerTradersFirst) {
  // The file exists but holds no records, and must be treated like a missing one: traders first,
  // then the caller.
  dir.Write("player.dat", "");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  Quit();
  RunSession();
  std::vector<PlayerRecord> players = Players();
  ASSERT_EQ(players.size(), 4u);
  // Names are stored padded to a fixed width, so the blanks are trimmed before comparing.
  EXPECT_EQ(TrimRight(players[0].Name), kComputerTraders[0]);
  EXPECT_EQ(TrimRight(players[3].Name), "Jane Doe");
}

}  // namespace
}  // namespace vx::test
