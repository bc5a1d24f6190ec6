// Whole sessions of the built varnex as a BBS runs them: a door
// configuration file and a drop file, the caller on a pseudo-terminal or a
// socket, and afterwards the game folder record by record.
//
// The market is random: each command may be followed by a news story or a
// dividend. The market clock never moves by itself (config.dat's prompt
// time-out is 0), the computer traders have too little money for any event
// to touch them, and a dividend the caller is shown is added to what the
// test expects; prices are read from stocks.dat while the door waits at the
// prompt, so every expectation holds whatever the market draws.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "game/recordfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "rankgen/rankgen.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;
constexpr int kLimit = 60;  // minutes left in the drop files

// The written-back DOOR.SYS: LF-only lines as the test wrote them, and the
// time left down by at most the one minute boundary a run can cross.
::testing::AssertionResult DoorSysBack(const TempDir& node, const Lines& lines) {
  return WrittenBack(node.Read("DOOR.SYS"), lines, {{19, {PlainNumber(kLimit), PlainNumber(kLimit - 1)}}}, "\n");
}

::testing::AssertionResult DayWithin(int32_t day, int32_t before, int32_t after) {
  if (day >= before && day <= after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "day " << day << " is not today (" << before << ")";
}

// scores.blt as rankgen makes it from `players`: the heading, then one line
// per record, highest score first (equal scores in any order).
::testing::AssertionResult BulletinRanks(const TempDir& game, const std::vector<PlayerRecord>& players) {
  TempDir scratch;
  WritePlayers(scratch, players);
  auto files = MakePosixFileSystem(scratch.path());
  std::vector<RankEntry> entries;
  try {
    WriteScoreList(*files, "player.dat", "scores.fmt");
    entries = ReadScoreList(*files, "scores.fmt");
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RankEntry& a, const RankEntry& b) { return a.Score > b.Score; });
    WriteBulletin(*files, "scores.blt", entries);
  } catch (const RunTimeError& e) {
    return ::testing::AssertionFailure() << "cannot rank the expected scores: " << e.what();
  }
  const Lines expected = SplitLines(scratch.Read("scores.blt"));
  const Lines actual = SplitLines(game.Read("scores.blt"));
  const size_t heading = expected.size() - entries.size();
  if (actual.size() != expected.size() || !std::equal(expected.begin(), expected.begin() + static_cast<long>(heading), actual.begin()))
    return ::testing::AssertionFailure() << "the bulletin is\n" << game.Read("scores.blt") << "\nexpected\n"
                                         << scratch.Read("scores.blt");
  std::map<std::string, int32_t> scoreOf;
  for (size_t i = 0; i < entries.size(); ++i) scoreOf[expected[heading + i]] = entries[i].Score;
  std::multiset<std::string> want(expected.begin() + static_cast<long>(heading), expected.end());
  std::multiset<std::string> got(actual.begin() + static_cast<long>(heading), actual.end());
  bool ordered = want == got;
  for (size_t i = 0; ordered && i < entries.size(); ++i) ordered = scoreOf[actual[heading + i]] == entries[i].Score;
  if (!ordered)
    return ::testing::AssertionFailure() << "the bulletin ranks\n" << game.Read("scores.blt") << "\nexpected\n"
                                         << scratch.Read("scores.blt");
  return ::testing::AssertionSuccess();
}

// One caller's session, and what the game folder must hold at each prompt.
class Play {
 public:
  Play(const TempDir& game, PtyCaller& caller, std::vector<PlayerRecord>& model, int32_t dayBefore)
      : game_(game), caller_(caller), model_(model), dayBefore_(dayBefore) {}

  // Waits for a text, keeping what the caller saw since the last prompt.
  ::testing::AssertionResult See(const std::string& text) {
    auto seen = caller_.WaitFor(text);
    seen_ += caller_.Seen();
    return seen;
  }
  ::testing::AssertionResult Type(std::string_view keys) { return caller_.Type(keys); }

  // The title, and a caller who has never played: filed after the others.
  ::testing::AssertionResult StartAsNewCaller(const std::string& name) {
    if (auto r = See("to Continue"); !r) return r;
    if (auto r = Type("\r"); !r) return r;
    if (auto r = See(" Initializing New Player..."); !r) return r;
    if (auto r = See("For HELP : "); !r) return r;
    std::vector<PlayerRecord> players = ReadPlayers(game_);
    if (players.size() != model_.size() + 1)
      return ::testing::AssertionFailure() << players.size() << " records after the new caller's start";
    int32_t day = players.back().LastPlayDay;
    if (auto r = DayWithin(day, dayBefore_, TodayNumber()); !r) return r;
    model_.push_back(NewCaller(name, day));
    me_ = model_.size() - 1;
    return Settled();
  }

  // The command prompt after a command: the dividends the caller was shown
  // are paid in the model, and player.dat must be the model.
  ::testing::AssertionResult Prompt() {
    if (auto r = See("For HELP : "); !r) return r;
    PayDividends();
    return Settled();
  }

  PlayerRecord& me() { return model_[me_]; }
  int16_t Price(int k) const { return market_[static_cast<size_t>(k) - 1].Current; }
  std::string Abbreviation(int k) const { return market_[static_cast<size_t>(k) - 1].Abbreviation; }
  // The ranking: every net worth at the prices of the moment.
  void Rank() {
    for (PlayerRecord& p : model_) {
      int64_t worth = int64_t{p.MoneyOnHand} + p.MoneyInBank;
      for (size_t k = 0; k < market_.size(); ++k) worth += int64_t{market_[k].Current} * p.Shares[k];
      p.SetNetWorth(NumberText(ClampToInt32(worth)));
    }
  }

 private:
  ::testing::AssertionResult Settled() {
    const std::string shown = "Money on Hand = " + NumberText(me().MoneyOnHand) + " ]";
    if (seen_.rfind(shown) == std::string::npos)
      return ::testing::AssertionFailure() << "the prompt does not show \"" << shown << "\":\n" << seen_;
    const std::string actual = Describe(ReadPlayers(game_)), expected = Describe(model_);
    if (actual != expected)
      return ::testing::AssertionFailure() << "player.dat holds\n" << actual << "expected\n" << expected
                                           << "after the caller saw\n" << seen_;
    market_ = ReadStocks(game_);
    seen_.clear();
    return ::testing::AssertionSuccess();
  }

  // "VOLTA  Reports a DIVIDEND of  2 Dollars !": every holder is paid.
  void PayDividends() {
    static const std::string kReport = " Reports a DIVIDEND of ";
    for (size_t at = seen_.find(kReport); at != std::string::npos; at = seen_.find(kReport, at + 1)) {
      const std::string abbreviation = at >= 6 ? seen_.substr(at - 6, 6) : "";
      const int32_t dollars = RoundToInt32(TextValue(seen_.substr(at + kReport.size())));
      for (size_t k = 0; k < market_.size(); ++k)
        if (market_[k].Abbreviation == abbreviation)
          for (PlayerRecord& p : model_) p.MoneyOnHand = ClampToInt32(int64_t{p.MoneyOnHand} + int64_t{p.Shares[k]} * dollars);
    }
  }

  const TempDir& game_;
  PtyCaller& caller_;
  std::vector<PlayerRecord>& model_;
  int32_t dayBefore_;
  size_t me_ = 0;
  std::string seen_;
  std::vector<StockRecord> market_;
};

// Computer traders too poor for any event to change them (nothing to buy
// with, nothing to sell, a sixth of their cash rounds to nothing), each
// with a score of its own.
std::vector<PlayerRecord> PoorTraders() {
  const int32_t hand[] = {3, 0, 1}, bank[] = {0, 2, 0};
  std::vector<PlayerRecord> traders;
  for (size_t i = 0; i < kComputerTraders.size(); ++i) {
    PlayerRecord p = NewComputerTrader(kComputerTraders[i]);
    p.MoneyOnHand = hand[i];
    p.MoneyInBank = bank[i];
    p.SetNetWorth(NumberText(hand[i] + bank[i]));
    traders.push_back(p);
  }
  return traders;
}

TEST(EndToEndSession, TwoCallersTradeThroughTheBoard) {
  TempDir game, node;
  WriteGameFiles(game);
  std::vector<PlayerRecord> model = PoorTraders();
  WritePlayers(game, model);
  std::vector<TradeRecord> board;
  const int32_t dayBefore = TodayNumber();

  // --- Ann, on a terminal with DOOR.SYS: trades, offers a block, quits ------
  const Lines annDoor = DoorSysLines("Ann Seller", 1, kLimit);
  node.Write("DOOR.SYS", JoinLines(annDoor, "\n"));
  {
    PtyCaller caller(CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))}));
    Play ann(game, caller, model, dayBefore);
    ASSERT_TRUE(ann.StartAsNewCaller("Ann Seller"));
    EXPECT_EQ(game.Read("node.use"), " 1\r\n");

    int16_t price = ann.Price(2);
    ASSERT_TRUE(ann.Type("B"));
    ASSERT_TRUE(ann.See("Enter Stock NUMBER to Buy From Above List : "));
    ASSERT_TRUE(ann.Type("2\r"));
    ASSERT_TRUE(ann.See(" You can purchase " + NumberText(ann.me().MoneyOnHand / price) + " Shares."));
    ASSERT_TRUE(ann.Type("20\r"));
    ann.me().Shares[1] += 20;
    ann.me().MoneyOnHand -= 20 * price;
    ASSERT_TRUE(ann.Prompt());

    price = ann.Price(2);
    ASSERT_TRUE(ann.Type("S"));
    ASSERT_TRUE(ann.See("Enter Stock NUMBER to SELL From Above List : "));
    ASSERT_TRUE(ann.Type("2\r"));
    ASSERT_TRUE(ann.See("You have  20 Shares. Enter Number of Shares To Sell : "));
    ASSERT_TRUE(ann.Type("5\r"));
    ann.me().Shares[1] -= 5;
    ann.me().MoneyOnHand += 5 * price;
    ASSERT_TRUE(ann.Prompt());

    ASSERT_TRUE(ann.Type("D"));
    ASSERT_TRUE(ann.See(" You Have $" + NumberText(ann.me().MoneyOnHand) + " on Hand. Deposit How Much Money Into Bank : "));
    ASSERT_TRUE(ann.Type("300\r"));
    ann.me().MoneyOnHand -= 300;
    ann.me().MoneyInBank += 300;
    ASSERT_TRUE(ann.Prompt());

    ASSERT_TRUE(ann.Type("W"));
    ASSERT_TRUE(ann.See("You have $" + NumberText(ann.me().MoneyInBank) + " in the Bank. Withdraw How Much Money From Bank : "));
    ASSERT_TRUE(ann.Type("100\r"));
    ann.me().MoneyOnHand += 100;
    ann.me().MoneyInBank -= 100;
    ASSERT_TRUE(ann.Prompt());

    // A block of 10 for 250 dollars, up for 3 days.
    ASSERT_TRUE(ann.Type("T"));
    ASSERT_TRUE(ann.See("Enter Stock NUMBER For TRADE SELL From Above List : "));
    ASSERT_TRUE(ann.Type("2\r"));
    ASSERT_TRUE(ann.See("You have  15 Shares. Enter Number of Shares To Trade : "));
    ASSERT_TRUE(ann.Type("10\r"));
    ASSERT_TRUE(ann.See("How much Are You Asking for this BLOCK of stock : "));
    ASSERT_TRUE(ann.Type("250\r"));
    ASSERT_TRUE(ann.See("How many days are these up for Trade Sell : "));
    ASSERT_TRUE(ann.Type("3\r"));
    ann.me().Shares[1] -= 10;
    ASSERT_TRUE(ann.Prompt());
    std::vector<TradeRecord> trades = ReadTrades(game);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_TRUE(DayWithin(trades[0].ExpiryDay - 3, dayBefore, TodayNumber()));
    TradeRecord offer;
    offer.StockNumber = 2;
    offer.Abbreviation = ann.Abbreviation(2);
    offer.SellerRecord = 4;
    offer.AskingPrice = 250;
    offer.BlockShares = 10;
    offer.ExpiryDay = trades[0].ExpiryDay;
    board.push_back(offer);
    EXPECT_EQ(Describe(trades), Describe(board));

    ASSERT_TRUE(ann.Type("Q"));
    ASSERT_TRUE(ann.See("Current High Scores"));
    ASSERT_TRUE(ann.See("to Continue"));
    ASSERT_TRUE(ann.Type("\r"));
    ASSERT_TRUE(ann.See("Thank you for using Larkwell's Varnex"));
    ASSERT_TRUE(ann.See("Please wait while Harbour Lights BBS reloads."));
    EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
    ann.Rank();
  }
  EXPECT_EQ(Describe(ReadPlayers(game)), Describe(model));
  EXPECT_EQ(Describe(ReadTrades(game)), Describe(board));
  EXPECT_TRUE(BulletinRanks(game, model));
  EXPECT_TRUE(DoorSysBack(node, annDoor));
  EXPECT_FALSE(game.Exists("node.use"));

  // --- Bob, on a socket with DOOR32.SYS: buys Ann's block ------------------
  const std::string bobDoor = JoinLines(Door32SysLines("Bob Buyer", 5, 2, kLimit), "\r\n");
  node.Write("DOOR32.SYS", bobDoor);
  {
    PtyCaller caller(CallerSetup::OnSocket(game.path(), {WriteDoorConfig(game, node.File("DOOR32.SYS"))}, 5));
    Play bob(game, caller, model, dayBefore);
    // The open offer stays on the board through the start's tidying.
    ASSERT_TRUE(bob.See("Performing Online Maintenance... One Moment..."));
    ASSERT_TRUE(bob.StartAsNewCaller("Bob Buyer"));
    EXPECT_EQ(game.Read("node.use"), " 2\r\n");
    EXPECT_EQ(Describe(ReadTrades(game)), Describe(board));

    ASSERT_TRUE(bob.Type("A"));
    ASSERT_TRUE(bob.See("Stock : " + board[0].Abbreviation));
    ASSERT_TRUE(bob.See("Shares :  10"));
    ASSERT_TRUE(bob.See("Asking Price for Block of Stocks :  250"));
    ASSERT_TRUE(bob.See("[B]uy Block of Stocks [N]ext [Q]uit"));
    ASSERT_TRUE(bob.Type("B"));
    ASSERT_TRUE(bob.See("Bought!"));
    ASSERT_TRUE(bob.See("to Continue"));
    ASSERT_TRUE(bob.Type("\r"));
    ASSERT_TRUE(bob.See("No more Stocks for Trade!"));
    ASSERT_TRUE(bob.See("to Continue"));
    ASSERT_TRUE(bob.Type("\r"));
    bob.me().Shares[1] += 10;
    bob.me().MoneyOnHand -= 250;
    model[3].MoneyOnHand += 250;  // the seller is paid
    board[0].Abbreviation = FixedText("DELETE", 6);
    ASSERT_TRUE(bob.Prompt());
    EXPECT_EQ(Describe(ReadTrades(game)), Describe(board));

    ASSERT_TRUE(bob.Type("Q"));
    ASSERT_TRUE(bob.See("Current High Scores"));
    ASSERT_TRUE(bob.See("to Continue"));
    ASSERT_TRUE(bob.Type("\r"));
    ASSERT_TRUE(bob.See("Thank you for using Larkwell's Varnex"));
    EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
    bob.Rank();
  }
  EXPECT_EQ(Describe(ReadPlayers(game)), Describe(model));
  EXPECT_EQ(Describe(ReadTrades(game)), Describe(board));
  EXPECT_TRUE(BulletinRanks(game, model));
  EXPECT_EQ(node.Read("DOOR32.SYS"), bobDoor);  // read only
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

// The hang-up the BBS sees: the run ends within two seconds, the drop file
// comes back and the node is free again.
::testing::AssertionResult EndsWithinTwoSeconds(PtyCaller& caller) {
  const auto dropped = std::chrono::steady_clock::now();
  caller.HangUp();
  std::optional<int> status = caller.WaitExit(2000);
  const auto took = std::chrono::steady_clock::now() - dropped;
  if (!status) return ::testing::AssertionFailure() << "still running 2 seconds after the hang-up";
  if (took > std::chrono::seconds(2)) return ::testing::AssertionFailure() << "ended only after 2 seconds";
  if (*status != 0) return ::testing::AssertionFailure() << "exit status " << *status << "\n" << caller.Errors();
  return ::testing::AssertionSuccess();
}

TEST(EndToEndSession, HangingUpAtTheTitleEndsTheRun) {
  TempDir game, node;
  WriteGameFiles(game);
  const Lines door = DoorSysLines("Dan Drops", 1, kLimit);
  node.Write("DOOR.SYS", JoinLines(door, "\n"));
  PtyCaller caller(CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))}));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  EXPECT_EQ(game.Read("node.use"), " 1\r\n");
  EXPECT_TRUE(EndsWithinTwoSeconds(caller));
  EXPECT_TRUE(DoorSysBack(node, door));
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("player.dat"));  // the caller's trader comes after the title
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

// The status and the help change nothing but the net worths, and draw no
// market event; then the line drops while the door asks how many shares.
TEST(EndToEndSession, StatusHelpAndAHangUpInTheMiddleOfAQuestion) {
  TempDir game, node;
  WriteGameFiles(game);
  const Lines door = DoorSysLines("Carol Checks", 1, kLimit);
  node.Write("DOOR.SYS", JoinLines(door, "\n"));
  std::vector<PlayerRecord> model;
  for (auto name : kComputerTraders) model.push_back(NewComputerTrader(name));
  const int32_t dayBefore = TodayNumber();
  PtyCaller caller(CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))}));
  Play carol(game, caller, model, dayBefore);
  ASSERT_TRUE(carol.StartAsNewCaller("Carol Checks"));

  ASSERT_TRUE(carol.Type("X"));
  ASSERT_TRUE(carol.See(" Displaying User Status:"));
  ASSERT_TRUE(carol.See(" Trader : Carol Checks"));
  ASSERT_TRUE(carol.See(" Money on Hand :  1000"));
  ASSERT_TRUE(carol.See(" Money in Bank :  500"));
  ASSERT_TRUE(carol.See("to Continue"));
  ASSERT_TRUE(carol.Type("\r"));
  ASSERT_TRUE(carol.See(" Stock Status..."));
  ASSERT_TRUE(carol.See(" [ 4]"));
  ASSERT_TRUE(carol.See("to Continue"));
  ASSERT_TRUE(carol.Type("\r"));
  ASSERT_TRUE(carol.See(" Sorting and Ranking Players..... "));
  ASSERT_TRUE(carol.See("Current High Scores"));
  ASSERT_TRUE(carol.See("to Continue"));
  carol.Rank();
  EXPECT_TRUE(BulletinRanks(game, model));
  ASSERT_TRUE(carol.Type("\r"));
  ASSERT_TRUE(carol.Prompt());

  ASSERT_TRUE(carol.Type("?"));
  ASSERT_TRUE(carol.See("Online Help"));
  for (const char* line : {"[B] BUY Stocks", "[S] SELL Stocks", "[I] DISPLAY Instructions",
                           "[D] DEPOSIT Money In Bank", "[W] WITHDRAW Money From Bank", "[X] YOUR Status",
                           "[Q] QUIT Game", "[T] SELL TRADE with other Players", "[A] BUY TRADE with other Players"})
    ASSERT_TRUE(carol.See(line));
  ASSERT_TRUE(carol.See("to Continue"));
  ASSERT_TRUE(carol.Type("\r"));
  ASSERT_TRUE(carol.Prompt());

  ASSERT_TRUE(carol.Type("B"));
  ASSERT_TRUE(carol.See("to Buy From Above List : "));
  ASSERT_TRUE(carol.Type("1\r"));
  ASSERT_TRUE(carol.See("How Many Shares Do You Wish To Purchase  : "));
  ASSERT_TRUE(carol.Type("5"));  // half an answer
  EXPECT_TRUE(EndsWithinTwoSeconds(caller));

  // The purchase was never made.
  EXPECT_EQ(Describe(ReadPlayers(game)), Describe(model));
  EXPECT_TRUE(DoorSysBack(node, door));
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("trade.dat"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

}  // namespace
}  // namespace vx::test
