// Ranking and winning: net worths brought up to date, rankgen run as the
// child and its bulletin shown, the win test and the restart after a win.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rankgen/rankgen.h"
#include "support/game_access.h"
#include "support/game_fixture.h"

namespace vx {
namespace {

using test::FakeProcesses;
using test::GameFixture;

// What the caller sees: the output without its escape sequences.
std::string Visible(const std::string& sent) {
  // An escape sequence is dropped from ESC [ up to its final byte, the first one from '@' to '~';
  // an ESC without a '[' after it stays in the result.
  std::string out;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
      // Steps over ESC and '[' first, because '[' itself lies between '@' and '~' and would be
      // taken for the final byte. The loop's own ++i then passes the real final byte.
      i += 2;
      while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~')) ++i;
      continue;
    }
    out += sent[i];
  }
  return out;
}

// A new caller's record with the money and shares set. shares[k] is the holding in stock k + 1,
// and the list must not be longer than the record's Shares array, since nothing checks it here.
// Without a list the shares stay as NewCaller made them.
PlayerRecord Trader(const std::string& name, int32_t onHand, int32_t inBank, std::vector<int32_t> shares = {}) {
  PlayerRecord p = NewCaller(name, 2461000);
  p.MoneyOnHand = onHand;
  p.MoneyInBank = inBank;
  for (size_t k = 0; k < shares.size(); ++k) p.Shares[k] = shares[k];
  return p;
}

// Takes the record by value, so the caller's copy keeps its old net worth. The text begins with
// its sign, a space when not negative, and is stored padded to 15 characters.
PlayerRecord Worth(PlayerRecord p, const std::string& netWorth) {
  p.SetNetWorth(netWorth);
  return p;
}

// The records one after another with nothing between them, as player.dat holds them, so a whole
// file can be compared at once.
std::string Bytes(const std::vector<PlayerRecord>& players) {
  std::string out;
  for (const auto& p : players) out += p.Encode();
  return out;
}

// The heading of a newly made FAME.ASC. Winners' lines follow it directly, each 7 spaces, the name
// padded to 30 characters and a line end.
const std::string kFameHeading = std::string(31, ' ') + "HALL OF FAME\r\n" + std::string(75, '-') + "\r\n\r\n";
std::string FameLine(const std::string& name) { return std::string(7, ' ') + FixedText(name, 30) + "\r\n"; }

// Runs the ranking and the win test through VarnexTestAccess, against scripted key presses and a
// rankgen called as a function. Every test starts with a remote ANSI caller and an empty record of
// sent output. Pauses must be answered in advance with Enters, before the call that will reach
// them.
class WinningTest : public GameFixture {
 protected:
  void SetUp() override {
    RemoteAnsiCaller();
    // rankgen in-process, in the folder it was told.
    processes.onRun = [](const FakeProcesses::Call& call) { return std::optional<int>(RankGen(call.folder)); };
    // Drops what was sent while the caller was set up, so that searches in link.sent see just the
    // test's own output.
    link.TakeSent();
  }
  // A Press Enter pause answered, `n` times over.
  void Enters(int n) {
    for (int i = 0; i < n; ++i) link.TypeWhen("to Continue", "\r");
  }
  // Runs the win test; the exit status when it ended the session.
  std::optional<int> CheckForWinner() {
    // A win ends the session, which Ends turns into an exit status; nullopt means that the call
    // simply returned and play goes on.
    return Ends([&] { access.CheckForWinner(); });
  }

  // The caller (record 4), named `name`, is over the mark at the win test.
  std::optional<int> CallerWins(const std::string& name) {
    // Traders() fills records 1 to 3, so the player added here is record 4, the number set below.
    // The net worth is one above the mark of 1000000000, and the name goes in unaltered, control
    // bytes included.
    std::vector<PlayerRecord> players = Traders();
    players.push_back(Worth(Trader(name, 0, 0), " 1000000001"));
    WritePlayers(players);
    access.callerRecord() = 4;
    Enters(2);
    return CheckForWinner();
  }

  VarnexTestAccess access{game};
};

// --- RankPlayers -------------------------------------------------------------

TEST_F(WinningTest, RankingStoresEveryNetWorthAtCurrentPrices) {
  // Three stocks at 30, 37 and 4. The net worths expected below are worked out from these prices.
  WriteStocks({{"AUTOX", 1, 30}, {"VOLTA", 2, 37}, {"CHIPS", 4, 4}});
  struct Case {
    const char* what;
    PlayerRecord before;
    std::string netWorth;
  };
  // Net worth is money on hand plus bank plus shares times price. Ada: 1000 + 500 + 10 * 37 =
  // 1870. Bo: 1 * 30 + 2 * 37 + 3 * 4 = 116. Di: -2000 + 30 + 1 * 30 = -1940. Ed's 99 and 77
  // shares sit in slots 4 and 17, beyond the three stocks, so his 5 is all that counts. Fay and
  // Gus go past the 32-bit range and must stop at its ends instead of wrapping to the other sign.
  const std::vector<Case> cases = {
      {"money, bank and 10 shares of stock 2 at 37", Trader("Ada", 1000, 500, {0, 10}), " 1870          "},
      {"every stock counts", Trader("Bo", 0, 0, {1, 2, 3}), " 116           "},
      {"nothing at all", Trader("Cy", 0, 0), " 0             "},
      {"a debt", Trader("Di", -2000, 30, {1}), "-1940          "},
      {"slots past the stock count hold nothing of worth", Trader("Ed", 5, 0, {0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0,
                                                                                0, 0, 0, 0, 0, 77}),
       " 5             "},
      {"a fortune past the 32-bit range keeps the largest value", Trader("Fay", INT32_MAX, INT32_MAX, {INT32_MAX}),
       " 2147483647    "},
      {"a debt past the 32-bit range keeps the smallest value", Trader("Gus", INT32_MIN, INT32_MIN),
       "-2147483648    "},
  };
  std::vector<PlayerRecord> before;
  for (const auto& c : cases) before.push_back(c.before);
  WritePlayers(before);
  Enters(1);

  access.RankPlayers();

  std::vector<PlayerRecord> after = Players();
  ASSERT_EQ(after.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(after[i].NetWorth, cases[i].netWorth);
    // Compares the whole record, so the ranking may change the net worth and no other field.
    EXPECT_EQ(after[i], Worth(cases[i].before, cases[i].netWorth));
  }
  EXPECT_NE(Visible(link.sent).find(" Sorting and Ranking Players..... "), std::string::npos);
}

TEST_F(WinningTest, WithALeagueItsBulletinFollowsTheHighScores) {
  WritePlayers({Trader("Ada", 1500, 0)});
  dir.Write("league.blt", "\r\nTHE LEAGUE'S TABLE\r\n");
  Enters(1);
  access.RankPlayers();
  // A league.blt without league.cfg is no league: nothing shown, one pause.
  EXPECT_EQ(link.sent.find("THE LEAGUE'S TABLE"), std::string::npos);
  // The first and the last match being at the same place rules out a second pause.
  EXPECT_EQ(Visible(link.sent).find("to Continue"), Visible(link.sent).rfind("to Continue"));

  link.TakeSent();
  // Adding league.cfg is the one change between the two rankings, so it alone makes the league's
  // bulletin appear.
  dir.Write("league.cfg", "League 7 Tri\r\n");
  // One Enter for the pause after the high scores, one for the pause after the league's table.
  Enters(2);
  access.RankPlayers();
  const std::string seen = Visible(link.TakeSent());
  const size_t scores = seen.find("Current High Scores"), league = seen.find("THE LEAGUE'S TABLE");
  ASSERT_NE(scores, std::string::npos);
  ASSERT_NE(league, std::string::npos);
  EXPECT_LT(scores, league);
  EXPECT_LT(seen.find("to Continue"), league);  // the caller reads the scores first
  EXPECT_GT(seen.rfind("to Continue"), league);
}

TEST_F(WinningTest, RankingRunsRankgenOnceOnTheFreshNetWorths) {
  WritePlayers({Trader("Ada", 1500, 0), Trader("Bo", 70, 0), Trader("Cy", 2'000'000, 0)});
  // An old list must be gone before the child starts, or a later reader could take its lines for
  // this ranking's.
  dir.Write("SCORES.FMT", "left over from a run that died\r\n");
  bool staleListGone = false;
  std::vector<PlayerRecord> seenByChild;
  // Looks at the folder at the moment the child is started. Checks made after RankPlayers returns
  // could not tell whether the list was removed and the net worths written before the run or after
  // it.
  processes.onRun = [&](const FakeProcesses::Call& call) {
    staleListGone = !dir.Exists("SCORES.FMT") && !dir.Exists("scores.fmt");
    seenByChild = Players();
    return std::optional<int>(RankGen(call.folder));
  };
  Enters(1);

  access.RankPlayers();

  ASSERT_EQ(processes.runs.size(), 1u);
  const FakeProcesses::Call& run = processes.runs[0];
  EXPECT_EQ(run.program, ProgramBesideUs("rankgen"));
  EXPECT_TRUE(run.args.empty());
  EXPECT_EQ(run.folder, dir.path());
  EXPECT_TRUE(staleListGone);
  // The child read the same records that are on disk at the end: the net worths were stored before
  // it ran, and nothing altered them afterwards.
  EXPECT_EQ(seenByChild, Players());
  EXPECT_EQ(Players()[2].NetWorth, FixedText(" 2000000", 15));
  // rankgen's own bulletin, highest first.
  std::string rule = "\x1b[1;30;40m" + std::string(76, '-') + "\r\n";
  // The order is by number: 2000000, 1500, 70. Sorted as text, 70 would come first, and the order
  // of the records would put Ada first.
  EXPECT_EQ(dir.Read("scores.blt"), "\r\n\x1b[1;32;40m                      Current High Scores\r\n" + rule +
                                        "\x1b[1;32;40m  PLAYER                      SCORE\r\n" + rule + "\r\n" +
                                        "\x1b[0;32;40m" + FixedText("Cy", 30) + "\x1b[1;33;40m2000000\r\n" +
                                        "\x1b[0;32;40m" + FixedText("Ada", 30) + "\x1b[1;33;40m1500\r\n" +
                                        "\x1b[0;32;40m" + FixedText("Bo", 30) + "\x1b[1;33;40m70\r\n");
  EXPECT_FALSE(dir.Exists("scores.fmt"));
  EXPECT_TRUE(link.scriptDone());  // the bulletin was followed by the pause
}

// The ranking's notice reaches the caller before rankgen runs, lean output
// included (which sends only when the door is about to wait).
TEST_F(WinningTest, TheCallerSeesTheRankingNoticeWhileRankgenRuns) {
  WritePlayers({Trader("Ada", 1500, 0)});
  for (bool lean : {false, true}) {
    SCOPED_TRACE(lean ? "lean" : "full");
    door.line().SetLean(lean);
    door.ForgetCallerScreen();
    link.TakeSent();
    std::string seenByThen;
    // Keeps what had been sent when the child started. A search after RankPlayers returns would
    // also find a notice that was held back until rankgen was done.
    processes.onRun = [&](const FakeProcesses::Call& call) {
      seenByThen = Visible(link.sent);
      return std::optional<int>(RankGen(call.folder));
    };
    Enters(1);
    access.RankPlayers();
    EXPECT_NE(seenByThen.find("Ranking Players....."), std::string::npos) << seenByThen;
  }
}

// Trader i has i in money and no shares, so the expected net worth is the record number and the
// last record must head the bulletin.
TEST_F(WinningTest, MoreThanTwoHundredTradersAreAllRanked) {
  std::vector<PlayerRecord> many;
  for (int i = 1; i <= 250; ++i) many.push_back(Trader("Trader " + std::to_string(i), i, 0));
  WritePlayers(many);
  Enters(1);

  access.RankPlayers();

  std::vector<PlayerRecord> after = Players();
  ASSERT_EQ(after.size(), 250u);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], Worth(many[i], NumberText(int64_t(i) + 1)));
  std::string bulletin = dir.Read("scores.blt");
  // Six lines come before the traders: a blank one, the title, a rule, the column heads, a second
  // rule and another blank one.
  EXPECT_EQ(SplitLines(bulletin).size(), 6u + 250u);
  EXPECT_NE(bulletin.find(FixedText("Trader 250", 30) + "\x1b[1;33;40m250\r\n"), std::string::npos);
}

// Row 22 of the local screen as each Present showed it.
class WatchingConsole : public test::FakeConsole {
 public:
  using FakeConsole::FakeConsole;
  // The base class goes first, then the row is copied. Every Present is kept because a later one
  // may already show something else in that row.
  void Present() override {
    FakeConsole::Present();
    rows.push_back(screen().RowText(22));
  }
  std::vector<std::string> rows;
};

TEST_F(WinningTest, WhenRankgenFailsTheGameGoesOnAndOnlyTheSysopIsTold) {
  // One way for the child to fail: a result of nullopt means that it never started, a number is
  // its exit status. The notice is the exact text for the sysop.
  struct Case {
    const char* what;
    std::optional<int> result;
    std::string notice;
    bool headless;  // no sysop's screen: the notice goes to standard error
  };
  const std::vector<Case> cases = {
      {"cannot be started", std::nullopt, "rankgen could not be started: the high scores were not renewed", false},
      {"ends with a failure", 1, "rankgen ended with exit status 1: the high scores were not renewed", false},
      {"cannot be started, headless", std::nullopt, "rankgen could not be started: the high scores were not renewed",
       true},
      {"ends with a failure, headless", 1, "rankgen ended with exit status 1: the high scores were not renewed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool headless = c.headless;
    // A door of its own, so that the sysop's screen can be watched.
    WatchingConsole sysopScreen(clock);
    // Set before the door is built on this console, so the door finds the screen present or absent
    // from its start.
    sysopScreen.attached = !headless;
    // This door shares the fixture's clock, files and processes, and its link is a proxy for the
    // fixture's. Its output therefore lands in link.sent, and Enters still answers its pauses.
    Portico watched(Platform{clock, files, sysopScreen, processes, env,
                             [this](const LinkChoice&) { return std::make_unique<test::LinkProxy>(link); }});
    watched.session = door.session;
    watched.OpenPort();
    watched.carrierWatch = true;
    Varnex watchedGame(watched, random);
    WritePlayers({Trader("Ada", 1500, 0)});
    dir.Write("scores.blt", "the old bulletin\r\n");
    processes.runs.clear();
    // Returns the failure without calling RankGen, so nothing writes a new scores.blt and the old
    // one must survive.
    processes.onRun = [&](const FakeProcesses::Call&) { return c.result; };
    link.TakeSent();
    Enters(1);

    testing::internal::CaptureStderr();
    // nullopt here says that a failed child does not end the caller's session.
    EXPECT_EQ(Ends([&] { VarnexTestAccess(watchedGame).RankPlayers(); }), std::nullopt);
    // Without a screen the BBS's log (standard error) is where the sysop looks.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), headless ? "Portico: " + c.notice + "\n" : "");

    EXPECT_EQ(processes.runs.size(), 1u);
    EXPECT_EQ(dir.Read("scores.blt"), "the old bulletin\r\n");
    // The net worths are stored even so: they are brought up to date before the child is run.
    EXPECT_EQ(Players()[0].NetWorth, FixedText(" 1500", 15));
    // Shown while the caller looks at the old bulletin, and never sent to them.
    EXPECT_NE(Visible(link.sent).find("the old bulletin\r\n"), std::string::npos);
    if (!headless) {
      // The notice must fill the row by itself, padded to 80 columns, with nothing left over from
      // an earlier text.
      EXPECT_NE(std::find(sysopScreen.rows.begin(), sysopScreen.rows.end(), FixedText(c.notice, 80)),
                sysopScreen.rows.end());
    }
    EXPECT_EQ(Visible(link.sent).find("rankgen"), std::string::npos);
    EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
    EXPECT_TRUE(link.scriptDone());
  }
}

TEST_F(WinningTest, TheCallersRecordIsFoundAgainAfterTheRanking) {
  struct Case {
    const char* what;
    std::string storedName;
    int32_t recordAfter;
  };
  // After the three traders, Early Bird is record 4 and the stored name record 5, while the
  // caller's number is set to 2. An exact match moves the number to 5; a name that differs, even
  // in capitals alone, leaves it at 2.
  const std::vector<Case> cases = {
      {"the same name", "Test Caller", 5},
      {"the name in other capitals is another trader's: the number is kept", "TEST CALLER", 2},
      {"no record of that name keeps the number", "Somebody Else", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlayerRecord> players = Traders();
    players.push_back(Trader("Early Bird", 10, 0));
    players.push_back(Trader(c.storedName, 20, 0));
    WritePlayers(players);
    access.callerRecord() = 2;
    Enters(1);

    access.RankPlayers();

    EXPECT_EQ(access.callerRecord(), c.recordAfter);
  }
}

// --- CheckForWinner and DeclareWinner ----------------------------------------

TEST_F(WinningTest, TheRecordedNetWorthMustPassOneBillion) {
  // Money does not count, only the net worth the last ranking recorded.
  const PlayerRecord rich = Trader("Rich But Unranked", INT32_MAX, INT32_MAX);
  struct Case {
    const char* what;
    std::vector<std::string> netWorths;  // traders 1-3, then the caller (record 4)
    std::optional<std::string> winner;
  };
  // The net worth must be above 1000000000, not equal to it. The caller's own record is tested
  // first, so record 4 wins over record 2 with its 2000000000. After that the lowest record number
  // over the mark wins, not the highest worth: record 2 with 1000000001 comes before record 3 with
  // 2000000000. Reading stops at the 'e', so " 9e99" counts as 9.
  const std::vector<Case> cases = {
      {"nobody over the mark", {" 1500", " 1500", " 1500", " 999999999"}, std::nullopt},
      {"exactly one billion does not win", {" 1000000000", " 1000000000", " 1000000000", " 1000000000"},
       std::nullopt},
      {"one more does", {" 1500", " 1500", " 1500", " 1000000001"}, "Rich But Unranked"},
      {"an exponent is no part of the number", {" 9e99", " 2e9", " 1500", " 1e10"}, std::nullopt},
      {"the caller before trader 2", {" 1500", " 2000000000", " 1500", " 1000000001"}, "Rich But Unranked"},
      {"trader 3 when it alone is over", {" 1500", " 1500", " 1000000001", " 1500"}, "VUROZAZEZUZ COMPANY"},
      {"the first trader over it", {" 1500", " 1000000001", " 2000000000", " 1500"}, "DOZADIR RERUV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlayerRecord> players = Traders();
    players.push_back(rich);
    // Each case must list four net worths, one for every record written.
    for (size_t i = 0; i < players.size(); ++i) players[i].SetNetWorth(c.netWorths[i]);
    WritePlayers(players);
    // An empty FAME.ASC already exists here, so a win adds the winner's line without the heading.
    dir.Write("FAME.ASC", "");
    RemoteAnsiCaller();  // a win ended the previous case's session
    access.callerRecord() = 4;
    Enters(2);

    std::optional<int> ended = CheckForWinner();

    if (!c.winner) {
      EXPECT_EQ(ended, std::nullopt);
      // Without a winner the file stays the same byte for byte, and so does the caller's record in
      // memory.
      EXPECT_EQ(dir.Read("player.dat"), Bytes(players));
      EXPECT_EQ(access.player(), players[3]);
      EXPECT_EQ(dir.Read("FAME.ASC"), "");
    } else {
      EXPECT_NE(ended, std::nullopt);
      // The restart removes player.dat; the next session finds no traders and begins a new game.
      EXPECT_FALSE(dir.Exists("player.dat"));
      EXPECT_EQ(dir.Read("FAME.ASC"), FameLine(*c.winner));
    }
    link.TakeSent();
  }
}

TEST_F(WinningTest, AFirstAndASecondWinGoIntoTheHallOfFame) {
  const std::string stocksBefore = dir.Read("stocks.dat");
  struct Game {
    std::string winner;
    std::string fameAfter;
  };
  // A name that fills the 30-character field exactly, so its line has no padding and nothing may
  // be cut off.
  const std::string thirty = "Thirty Characters Of Name Here";
  ASSERT_EQ(thirty.size(), 30u);
  // The first win makes FAME.ASC with its heading; the second adds a line below and must not
  // repeat the heading or lose the first winner.
  const std::vector<Game> games = {
      {"First Winner", kFameHeading + FameLine("First Winner")},
      {thirty, kFameHeading + FameLine("First Winner") + FameLine(thirty)},
  };
  for (const auto& g : games) {
    SCOPED_TRACE(g.winner);
    std::vector<PlayerRecord> players = Traders();
    players.push_back(Worth(Trader(g.winner, 0, 0), " 1000000001"));
    WritePlayers(players);
    RemoteAnsiCaller();  // the caller of the next game
    access.callerRecord() = 4;
    link.TakeSent();
    Enters(2);

    EXPECT_NE(CheckForWinner(), std::nullopt);

    EXPECT_EQ(dir.Read("FAME.ASC"), g.fameAfter);
    EXPECT_FALSE(dir.Exists("player.dat"));
    // Stock prices carry over into the new game, so a win leaves stocks.dat alone.
    EXPECT_EQ(dir.Read("stocks.dat"), stocksBefore);
    EXPECT_NE(Visible(link.sent).find(" Congratulations! " + g.winner +
                                      " Has Won the Game! \r\n"
                                      "Their Name Goes into the Hall of Fame And the Game RESTARTS\r\n"),
              std::string::npos);
  }
}

TEST_F(WinningTest, TheWinnersNameIsShownAsStoredWithoutMarkup) {
  // '^' and '@' must reach the caller and the hall of fame as plain characters and not be acted on
  // as markup.
  EXPECT_NE(CallerWins("Max ^Profit^ @Inc@"), std::nullopt);

  EXPECT_NE(Visible(link.sent).find(" Congratulations! Max ^Profit^ @Inc@ Has Won the Game! "), std::string::npos);
  EXPECT_EQ(dir.Read("FAME.ASC"), kFameHeading + FameLine("Max ^Profit^ @Inc@"));
}

// The winner's name reaches every caller: those who come in see the hall of
// fame as it is, and a caller whose game a win ends elsewhere is told the
// name. Its control bytes (a name planted in player.dat, or kept by an older
// version) are "?" there, as on the bulletins; the letters above 127 stay.
TEST_F(WinningTest, TheWinnersNameCarriesNoControlByteToAnyScreen) {
  // ESC, CR, LF, BEL and DEL must each become one "?", while \x82 and \x9a stay. The name keeps
  // its length of 19 characters, so FAME.ASC pads it with 11 spaces to 30.
  EXPECT_NE(CallerWins("Evil\x1b[2J\r\nName\x07\x7f\x82t\x9a"), std::nullopt);

  EXPECT_EQ(dir.Read("FAME.ASC"), kFameHeading + "       Evil?[2J??Name??\x82t\x9a           \r\n");
  // Searches the raw output, since Visible would strip a leaked ESC [2J and hide it. The name
  // starts at column 19, right after the 18 characters of " Congratulations! ".
  EXPECT_NE(link.sent.find(" Congratulations! \x1b[0;37;40m\x1b[1;19f\x1b[1;36;40mEvil?[2J??Name??"),
            std::string::npos);
  EXPECT_EQ(link.sent.find("Evil\x1b"), std::string::npos);
  EXPECT_EQ(link.sent.find('\x7f'), std::string::npos);
}

TEST_F(WinningTest, AWinClosesEveryOpenOfferAndKeepsTheTradeBoard) {
  // Builds an offer in which price, block size and expiry day are fixed; the tests differ in
  // stock, abbreviation and seller.
  auto offer = [](int16_t stock, const std::string& abbreviation, int16_t seller) {
    TradeRecord t;
    t.StockNumber = stock;
    t.Abbreviation = FixedText(abbreviation, 6);
    t.SellerRecord = seller;
    t.AskingPrice = 900;
    t.BlockShares = 10;
    t.ExpiryDay = 2461005;
    return t;
  };
  const std::vector<TradeRecord> before = {offer(1, "AUTOX", 4), offer(2, "delete", 5), offer(0, "", 0),
                                           offer(3, "CHIPS", 2)};
  // The two open offers, AUTOX and CHIPS, are marked by the word DELETE in the abbreviation. The
  // one already marked in small letters and the empty slot with stock 0 stay as they were, and no
  // record is taken out of the file.
  std::vector<TradeRecord> after = before;
  after[0].Abbreviation = "DELETE";
  after[3].Abbreviation = "DELETE";
  auto bytes = [](const std::vector<TradeRecord>& offers) {
    std::string out;
    for (const auto& t : offers) out += t.Encode();
    return out;
  };
  dir.Write("trade.dat", bytes(before));
  std::vector<PlayerRecord> players = Traders();
  players.push_back(Worth(Trader("Winner", 0, 0), " 1000000001"));
  WritePlayers(players);
  access.callerRecord() = 4;
  Enters(2);

  EXPECT_NE(CheckForWinner(), std::nullopt);

  // Comparing all the bytes also shows that sellers, prices and expiry days were not touched.
  EXPECT_EQ(dir.Read("trade.dat"), bytes(after));
}

TEST_F(WinningTest, AWinWithoutATradeBoardMakesNone) {
  std::vector<PlayerRecord> players = Traders();
  players.push_back(Worth(Trader("Winner", 0, 0), " 1000000001"));
  WritePlayers(players);
  access.callerRecord() = 4;
  Enters(2);

  EXPECT_NE(CheckForWinner(), std::nullopt);

  // Closing the offers must not create trade.dat when there was no board to begin with.
  EXPECT_FALSE(dir.Exists("trade.dat"));
}

// --- After a win ---------------------------------------------------------------

TEST_F(WinningTest, TheNextCallerAfterAWinIsNewWhilePricesCarryOn) {
  WriteStocks({{"AUTOX", 1, 44}, {"VOLTA", 2, 121}, {"CHIPS", 4, 9}});
  const std::string stocksBefore = dir.Read("stocks.dat");
  std::vector<PlayerRecord> players = Traders();
  // The winner has the same name as the caller who returns later, with money and shares a new
  // caller would not have, so anything carried over would show.
  PlayerRecord veteran = Worth(Trader("Test Caller", 5000, 100, {3, 0, 7}), " 1000000001");
  players.push_back(veteran);
  WritePlayers(players);
  access.callerRecord() = 4;
  Enters(2);
  ASSERT_NE(CheckForWinner(), std::nullopt);
  ASSERT_FALSE(dir.Exists("player.dat"));
  ASSERT_EQ(dir.Read("stocks.dat"), stocksBefore);

  // The same caller comes back: a whole new session in a fresh game.
  link.TakeSent();
  // A fresh DoorSession keeps nothing of the ended one in memory; what the next session knows of
  // the old game has to come from the files.
  door.session = DoorSession{};
  DoorSysCaller("Test Caller");
  CallerStarts();
  AtPrompt("Q");
  Enters(1);
  RunSession();

  std::vector<PlayerRecord> fresh = Players();
  // The three computer traders are made again as records 1 to 3, and the caller joins behind them
  // as record 4.
  ASSERT_EQ(fresh.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(TrimRight(fresh[i].Name), kComputerTraders[i]);
  EXPECT_EQ(TrimRight(fresh[3].Name), "Test Caller");
  // Money and shares are a newcomer's, not the 5000 on hand and the holdings of {3, 0, 7} from
  // before the win.
  EXPECT_EQ(fresh[3].MoneyOnHand, NewCaller("Test Caller", Today()).MoneyOnHand);
  EXPECT_EQ(fresh[3].Shares, NewCaller("Test Caller", Today()).Shares);
  // The prices of 44, 121 and 9 have now outlived both the win and the start of the new game.
  EXPECT_EQ(dir.Read("stocks.dat"), stocksBefore);
}

}  // namespace
}  // namespace vx
