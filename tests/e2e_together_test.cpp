// Four callers at once in one game folder, each on a pseudo-terminal of its
// own and each typing random commands while the market moves: afterwards
// every record is whole, no block was bought twice, and what changed hands
// adds up.
//
// Three traders buy, sell, bank, post blocks of stock 1 and buy blocks; the
// fourth only sells (through blocks put on the board before the run) and
// banks, owns no shares, never lets its market clock run and never buys, so
// its money must end exactly at the prices of its blocks that were bought.
// Stock 1 changes hands only through the board, so its shares are counted
// exactly: each trader's driver knows what it posted and bought.
//
// One trader is killed (SIGKILL) once it asked to buy a block, as soon as a
// journal shows on disk: inside a group of writes. The others play on, and
// whoever takes the lock next finishes what it left. Its last block is then
// bought once or not at all, and paid for exactly so.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include <sys/stat.h>

#include "game/journal.h"
#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

constexpr int kCommandsByDefault = 60;  // per caller; VARNEX_STRESS_COMMANDS sets more

int Commands() {
  const char* more = std::getenv("VARNEX_STRESS_COMMANDS");
  return more && std::atoi(more) > 0 ? std::atoi(more) : kCommandsByDefault;
}
constexpr int32_t kSellerRecord = 7;
constexpr int kBoardBlocks = 80;

struct Purchase {
  int32_t price;
  int32_t shares;
};

class Ledger {
 public:
  void Bought(Purchase p) {
    std::lock_guard lock(mu_);
    purchases_.push_back(p);
  }
  std::vector<Purchase> purchases() {
    std::lock_guard lock(mu_);
    return purchases_;
  }

 private:
  std::mutex mu_;
  std::vector<Purchase> purchases_;
};

// One caller's keys and what the driver knows of its own trader.
class Driver {
 public:
  // `killAt`: from that command on, the first purchase of a block is cut
  // short by a SIGKILL (-1: never).
  Driver(const TempDir& game, const std::string& name, int node, bool seller, uint32_t seed, Ledger& ledger,
         int killAt = -1)
      : game_(game), name_(name), node_(node), seller_(seller), random_(seed), ledger_(ledger), killAt_(killAt) {
    folder_.Write("DOOR.SYS", JoinLines(DoorSysLines(name, node, 60), "\r\n"));
    std::string config = folder_.File("door.cfg");
    folder_.Write("door.cfg", folder_.File("DOOR.SYS") + "\r\nHarbour Lights BBS\r\nMona\r\nSysop\r\n");
    CallerSetup setup = CallerSetup::OnTerminal(game.path(), {config});
    caller_ = std::make_unique<PtyCaller>(setup);
  }

  // Plays the whole session; false (with the reason) when it went astray.
  ::testing::AssertionResult Play() {
    if (auto r = Expect("\x1b[6n", {"to Continue"}); !r) return r;  // the title
    Key("\r");
    if (auto r = ToPrompt(); !r) return r;
    for (int n = Commands(); command_ < n && !killed; ++command_)
      if (auto r = seller_ ? SellerCommand() : TraderCommand(); !r) return r << " (command " << command_ << ")";
    if (killed) return ::testing::AssertionSuccess();
    Key("Q");
    if (caller_->WaitForAny({"to Continue"}) != 0) return Astray("the ranking on the way out");
    Key("\r");
    auto status = caller_->WaitExit(30000);
    if (status != 0) return ::testing::AssertionFailure() << name_ << " ended with " << status.value_or(-1);
    return ::testing::AssertionSuccess();
  }
  int32_t stock1 = 1000;  // what this trader holds of stock 1, as its own keys left it
  bool killed = false;
  Purchase cutShort{0, 0};  // the block it was buying when killed

 private:
  ::testing::AssertionResult Astray(const std::string& where) {
    return ::testing::AssertionFailure() << name_ << " went astray at " << where << "; last seen:\n"
                                         << caller_->Seen();
  }
  ::testing::AssertionResult Expect(const char*, std::vector<std::string_view> texts) {
    if (caller_->WaitForAny(texts, 30000) < 0) return Astray(std::string(texts[0]));
    return ::testing::AssertionSuccess();
  }
  void Key(const std::string& keys) { caller_->Type(keys); }
  int Draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Through refusals, pauses and the end of a market day to the command prompt.
  ::testing::AssertionResult ToPrompt() {
    for (;;) {
      int got = caller_->WaitForAny({"For HELP : ", "to Continue", "Another Round", "High Scores",
                                     "Wish To Purchase  : ", "Shares To Sell : "},
                                    30000);
      if (got == 0) return ::testing::AssertionSuccess();
      if (got == 1)
        Key("\r");
      else if (got == 2)
        Key("Y");
      else if (got == 3)
        Key("N");
      else if (got == 4 || got == 5)
        Key("1\r");  // asked again: the price moved meanwhile
      else
        return Astray("the way back to the prompt");
    }
  }
  // A command's key at the prompt, then its first question. A key that
  // arrives just as the prompt times out (the market moves) is typed again.
  ::testing::AssertionResult Command(const std::string& key, std::string_view question,
                                     std::string_view orElse = "\x01") {
    for (int tries = 0; tries < 5; ++tries) {
      Key(key);
      int got = caller_->WaitForAny({question, "For HELP : ", "to Continue", "Another Round", orElse}, 30000);
      if (got == 0) return ::testing::AssertionSuccess();
      if (got == 4) return ::testing::AssertionFailure() << "empty";
      if (got == 2) Key("\r");
      if (got == 3) Key("Y");
      if (got < 0) break;
      if (got != 1 && !ToPrompt()) break;
    }
    return Astray(std::string(question));
  }
  // A question of a command, then the answer.
  ::testing::AssertionResult Answer(std::string_view question, const std::string& keys) {
    if (caller_->WaitForAny({question, "to Continue"}, 30000) != 0) return Astray(std::string(question));
    Key(keys);
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult TraderCommand() {
    int what = Draw(40);
    if (what < 8) {  // buy at the market: stocks 2-4 only
      if (auto r = Command("B", "to Buy From Above List : "); !r) return r;
      Key(PlainNumber(2 + Draw(3)) + "\r");
      if (auto r = Answer("Wish To Purchase  : ", PlainNumber(1 + Draw(5)) + "\r"); !r) return r;
    } else if (what < 14) {
      if (auto r = Command("S", "to SELL From Above List : "); !r) return r;
      Key(PlainNumber(2 + Draw(3)) + "\r");
      if (auto r = Answer("Shares To Sell : ", PlainNumber(Draw(3)) + "\r"); !r) return r;
    } else if (what < 18) {
      if (auto r = Command("D", "Into Bank : "); !r) return r;
      Key(PlainNumber(1 + Draw(500)) + "\r");
    } else if (what < 22) {
      if (auto r = Command("W", "From Bank : "); !r) return r;
      Key(PlainNumber(1 + Draw(500)) + "\r");
    } else if (what < 28) {
      // A block of stock 1 at a price no other block has.
      int32_t shares = 1 + Draw(20);
      int32_t price = 50'000 + node_ * 1000 + posted_++;
      if (auto r = Command("T", "For TRADE SELL From Above List : "); !r) return r;
      Key("1\r");
      if (auto r = Answer("Shares To Trade : ", PlainNumber(shares) + "\r"); !r) return r;
      if (auto r = Answer("for this BLOCK of stock : ", PlainNumber(price) + "\r"); !r) return r;
      if (auto r = Answer("up for Trade Sell : ", "30\r"); !r) return r;
      if (shares <= stock1) stock1 -= shares;
    } else if (what < 39) {
      return Browse();
    } else {
      // Left alone at the prompt: the market moves.
      std::this_thread::sleep_for(std::chrono::milliseconds(6000));
      Key("?");
    }
    return ToPrompt();
  }

  // The trade board: buy about half the blocks shown, until it ends or a few were looked at.
  ::testing::AssertionResult Browse() {
    static const std::regex kBlock(R"(Shares : *(-?\d+)[\s\S]*Asking Price for Block of Stocks : *(-?\d+))");
    if (!Command("A", "Stock : ", "No more Stocks for Trade!")) return ToPrompt();
    for (int looked = 0;;) {
      int got = caller_->WaitForAny({"[Q]uit", "No more Stocks for Trade!"}, 30000);
      if (got == 1) return ToPrompt();
      if (got != 0) return Astray("the trade board");
      std::smatch m;
      std::string seen = caller_->Seen();
      if (!std::regex_search(seen, m, kBlock)) return Astray("a block's shares and price");
      Purchase block{std::stoi(m[2]), std::stoi(m[1])};
      if (++looked > 6) {
        Key("Q");
        return ToPrompt();
      }
      if (Draw(2) == 0) {
        Key("N");
        continue;
      }
      if (killAt_ >= 0 && command_ >= killAt_) return KillWhileBuying(block);
      Key("B");
      got = caller_->WaitForAny({"Bought!", "to Continue"}, 30000);
      if (got < 0) return Astray("a purchase");
      if (got == 0) {
        ledger_.Bought(block);
        stock1 += block.shares;
        if (caller_->WaitForAny({"to Continue"}, 30000) != 0) return Astray("after Bought!");
      }
      Key("\r");
    }
  }

  // Killed as soon as a journal shows on disk (its own group's, most likely,
  // with none, some or all of its records written), or after 50 ms.
  ::testing::AssertionResult KillWhileBuying(Purchase block) {
    cutShort = block;
    Key("B");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    const std::string journal = game_.File(kJournalFile);
    struct stat st;
    while (::stat(journal.c_str(), &st) != 0 && std::chrono::steady_clock::now() < until) {
    }
    caller_->Signal(SIGKILL);
    if (caller_->WaitExit(30000) != 128 + SIGKILL) return ::testing::AssertionFailure() << name_ << " outlived SIGKILL";
    killed = true;
    // Whether it died inside the group (until another caller takes the lock).
    std::printf("%s killed %s\n", name_.c_str(), game_.Exists(kJournalFile) ? "inside the group" : "outside any group");
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult SellerCommand() {
    int what = Draw(10);
    if (what < 4) {
      if (auto r = Command("D", "Into Bank : "); !r) return r;
      Key(PlainNumber(1 + Draw(3000)) + "\r");
    } else if (what < 7) {
      if (auto r = Command("W", "From Bank : "); !r) return r;
      Key(PlainNumber(1 + Draw(3000)) + "\r");
    } else if (what < 9) {
      // Nothing sold, but the record is written back after a question:
      // the blocks bought meanwhile must still be paid.
      if (auto r = Command("S", "to SELL From Above List : "); !r) return r;
      Key("2\r");
      if (caller_->WaitForAny({"Shares To Sell : "}, 30000) != 0) return Astray("the sale");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Key("0\r");
    } else {
      if (auto r = Command("X", "Displaying User Status"); !r) return r;
    }
    return ToPrompt();
  }

  TempDir folder_;  // the node's own folder, with its DOOR.SYS
  const TempDir& game_;
  std::string name_;
  int node_;
  bool seller_;
  std::mt19937 random_;
  Ledger& ledger_;
  std::unique_ptr<PtyCaller> caller_;
  int posted_ = 0;
  int killAt_;
  int command_ = 0;
};

TEST(EndToEndTogether, FourCallersTradeAtOnceAndNothingIsLost) {
  TempDir game;
  WriteGameFiles(game);
  // A market move after five seconds left alone at the prompt; four callers at once.
  game.Write("config.dat", "5\r\n99\r\n4\r\n");
  std::vector<PlayerRecord> players;
  for (auto name : kComputerTraders) players.push_back(NewComputerTrader(name));
  for (auto& t : players) t.MoneyOnHand = t.MoneyInBank = 0;  // too poor for any trader event
  players.push_back(Trader("Ann Trader", 200'000, 1000));
  players.push_back(Trader("Bob Trader", 200'000, 1000));
  players.push_back(Trader("Cid Trader", 200'000, 1000));
  players.push_back(Trader("Dee Seller", 0, 0));
  WritePlayers(game, players);
  std::vector<TradeRecord> board;
  int32_t boardShares = 0;
  for (int i = 0; i < kBoardBlocks; ++i) {
    TradeRecord t;
    t.StockNumber = 1;
    t.Abbreviation = TestStocks()[0].Abbreviation;
    t.SellerRecord = kSellerRecord;
    t.AskingPrice = 1000 + i;
    t.BlockShares = static_cast<int16_t>(5 + i % 7);
    t.ExpiryDay = TodayNumber() + 30;
    boardShares += t.BlockShares;
    board.push_back(t);
  }
  std::string bytes;
  for (const auto& t : board) bytes += t.Encode();
  game.Write("trade.dat", bytes);

  Ledger ledger;
  std::vector<std::unique_ptr<Driver>> drivers;
  const char* names[] = {"Ann Trader", "Bob Trader", "Cid Trader", "Dee Seller"};
  for (int i = 0; i < 4; ++i)
    drivers.push_back(std::make_unique<Driver>(game, names[i], i + 1, i == 3, 1234u + static_cast<uint32_t>(i), ledger,
                                               i == 2 ? Commands() / 3 : -1));
  std::vector<::testing::AssertionResult> results(4, ::testing::AssertionSuccess());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = drivers[i]->Play(); });
  for (auto& t : threads) t.join();
  for (auto& r : results) ASSERT_TRUE(r);
  const Driver& cid = *drivers[2];
  ASSERT_TRUE(cid.killed) << "Cid bought no block after command " << Commands() / 3;

  // Every record whole, every trader there once.
  ASSERT_EQ(game.Read("player.dat").size(), 7 * PlayerRecord::kSize);
  ASSERT_EQ(game.Read("stocks.dat").size(), 4 * StockRecord::kSize);
  ASSERT_EQ(game.Read("trade.dat").size() % TradeRecord::kSize, 0u);
  EXPECT_FALSE(game.Exists("PORTICO.ERR")) << game.Read("PORTICO.ERR");
  std::vector<PlayerRecord> after = ReadPlayers(game);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TrimRight(after[static_cast<size_t>(3 + i)].Name), names[i]);
  ASSERT_LT(ReadStocks(game)[0].High, 150) << "stock 1 split: its shares cannot be counted";

  // No block bought twice: each price belongs to one block. Cid's last one
  // is his if it was closed and nobody else bought it.
  std::map<int32_t, int> bought;
  std::vector<Purchase> purchases = ledger.purchases();
  for (const Purchase& p : purchases) ++bought[p.price];
  bool cidsLast = false;
  for (const TradeRecord& t : ReadTrades(game))
    if (t.AskingPrice == cid.cutShort.price && t.Closed() && !bought.count(t.AskingPrice)) cidsLast = true;
  if (cidsLast) {
    purchases.push_back(cid.cutShort);
    ++bought[cid.cutShort.price];
  }
  std::printf("Cid killed %s his last block\n", cidsLast ? "after buying" : "before buying");
  for (auto& [price, times] : bought) EXPECT_EQ(times, 1) << "the block at " << price << " was bought " << times << " times";
  // Every closed block was bought, and every bought block is closed.
  for (const TradeRecord& t : ReadTrades(game)) {
    if (t.Closed())
      EXPECT_EQ(bought.count(t.AskingPrice), 1u) << "closed but never bought: " << t.AskingPrice;
    else
      EXPECT_EQ(bought.count(t.AskingPrice), 0u) << "bought but still open: " << t.AskingPrice;
  }

  // The seller got exactly the prices of its blocks that were bought.
  int64_t paid = 0;
  for (const Purchase& p : purchases)
    if (p.price < 50'000) paid += p.price;
  const PlayerRecord& seller = after[kSellerRecord - 1];
  EXPECT_GT(paid, 0);
  EXPECT_EQ(int64_t{seller.MoneyOnHand} + seller.MoneyInBank, paid);

  // Stock 1 changed hands only through the board: every share is somewhere.
  int32_t open = 0;
  for (const TradeRecord& t : ReadTrades(game))
    if (!t.Closed() && t.StockNumber == 1) open += t.BlockShares;
  int32_t held = 0;
  for (int i = 0; i < 4; ++i) held += after[static_cast<size_t>(3 + i)].Shares[0];
  EXPECT_EQ(held + open, 3000 + boardShares);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(after[static_cast<size_t>(3 + i)].Shares[0], drivers[static_cast<size_t>(i)]->stock1) << names[i];
  EXPECT_EQ(after[5].Shares[0], cid.stock1 + (cidsLast ? cid.cutShort.shares : 0));
  EXPECT_FALSE(game.Exists(kJournalFile));
}

// Dee, on another node, bought Sam's block and was killed inside the group,
// after Sam's record was written and before her own: the journal is on disk,
// Sam paid, Dee not charged, the block still open. Jane, looking at that
// block on the built door, tries to buy it: her session finishes Dee's group
// as soon as it takes the lock, so Sam is paid once and Jane buys nothing.
TEST(EndToEndTogether, AGroupOfACallerKilledAfterTheSellersRecordIsFinishedByTheNextLockHolder) {
  TempDir game;
  WriteTogetherGame(game, {Trader("Jane Doe", 1000, 0), Trader("Sam Seller", 1000, 0), Trader("Dee Buyer", 1000, 0)});
  const std::vector<PlayerRecord> players = ReadPlayers(game);
  TradeRecord offer;
  offer.StockNumber = 1;
  offer.Abbreviation = TestStocks()[0].Abbreviation;
  offer.SellerRecord = 5;
  offer.AskingPrice = 500;
  offer.BlockShares = 10;
  offer.ExpiryDay = TodayNumber() + 30;
  game.Write("trade.dat", offer.Encode());
  PlayerRecord sam = players[4], dee = players[5];
  sam.MoneyOnHand += 500;
  dee.MoneyOnHand -= 500;
  dee.Shares[0] += 10;
  TradeRecord closed = offer;
  closed.Abbreviation = FixedText("DELETE", 6);
  const std::vector<JournalWrite> group = {{kPlayerFile, 4 * PlayerRecord::kSize, sam.Encode()},
                                           {kPlayerFile, 5 * PlayerRecord::kSize, dee.Encode()},
                                           {kTradeFile, 0, closed.Encode()}};

  TempDir node;
  std::unique_ptr<PtyCaller> caller = StartCaller(game, node, "Jane Doe");
  PtyCaller& jane = *caller;
  ASSERT_TRUE(ToPrompt(jane)) << jane.Visible();
  jane.Type("A");
  ASSERT_TRUE(jane.WaitFor("[Q]uit"));
  // Jane's door waits for her key and holds no lock: Dee dies now.
  game.Write(kJournalFile, EncodeJournal(group));
  {
    std::string bytes = game.Read(kPlayerFile);
    bytes.replace(static_cast<size_t>(group[0].offset), group[0].bytes.size(), group[0].bytes);
    game.Write(kPlayerFile, bytes);
  }
  jane.Type("B");
  ASSERT_TRUE(jane.WaitFor("That Block is no longer for Sale!"));
  // Looked at before Jane's next prompt, whose market event (a dividend,
  // say) may pay Dee for the shares.
  std::vector<PlayerRecord> now = ReadPlayers(game);
  EXPECT_FALSE(game.Exists(kJournalFile));
  ASSERT_TRUE(ToPrompt(jane)) << jane.Visible();
  jane.Type("Q");
  ASSERT_TRUE(jane.WaitFor("to Continue"));
  jane.Type("\r");
  ASSERT_EQ(jane.WaitExit(30000), 0) << jane.Errors();

  EXPECT_FALSE(game.Exists("PORTICO.ERR")) << game.Read("PORTICO.ERR");
  ASSERT_EQ(now.size(), 6u);
  EXPECT_EQ(now[3].MoneyOnHand + now[3].MoneyInBank, 1000);  // Jane bought nothing
  EXPECT_EQ(now[3].Shares[0], 0);
  EXPECT_EQ(now[4].MoneyOnHand, 1500);  // Sam paid once
  EXPECT_EQ(now[5].MoneyOnHand, 500);   // Dee charged
  EXPECT_EQ(now[5].Shares[0], 10);
  std::vector<TradeRecord> board = ReadTrades(game);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_TRUE(board[0].Closed());
}

// Another node's market move takes stock 1 to 104 while the caller answers
// how many to buy or sell on the built door: told, asked again, traded at 104.
class EndToEndPriceMoves : public ::testing::TestWithParam<bool> {};

TEST_P(EndToEndPriceMoves, WhileTheCallerAnswersIsAskedAgainAndTradedAtTheNewPrice) {
  const bool buy = GetParam();
  const char* question = buy ? "Wish To Purchase  : " : "Shares To Sell : ";
  TempDir game;
  WriteTogetherGame(game, {Trader("Jane Doe", 1000, 10)});

  TempDir node;
  std::unique_ptr<PtyCaller> caller = StartCaller(game, node, "Jane Doe");
  PtyCaller& jane = *caller;
  ASSERT_TRUE(ToPrompt(jane)) << jane.Visible();
  jane.Type(buy ? "B" : "S");
  ASSERT_TRUE(jane.WaitFor("From Above List : "));
  jane.Type("1\r");
  ASSERT_TRUE(jane.WaitFor(question));
  // The door waits for the answer and holds no lock: the price moves now.
  {
    std::vector<StockRecord> stocks = ReadStocks(game);
    stocks[0].Current = 104;
    std::string bytes;
    for (const auto& s : stocks) bytes += s.Encode();
    game.Write("stocks.dat", bytes);
  }
  jane.Type("5\r");
  ASSERT_TRUE(jane.WaitFor("The Price Moved to "));
  ASSERT_TRUE(jane.WaitFor("$104"));
  ASSERT_TRUE(jane.WaitFor("to Continue"));
  jane.Type("\r");
  ASSERT_TRUE(jane.WaitFor(question));
  jane.Type("5\r");
  ASSERT_TRUE(ToPrompt(jane)) << jane.Visible();
  jane.Type("Q");
  ASSERT_TRUE(jane.WaitFor("to Continue"));
  jane.Type("\r");
  ASSERT_EQ(jane.WaitExit(30000), 0) << jane.Errors();

  const PlayerRecord after = ReadPlayers(game)[3];
  EXPECT_EQ(after.MoneyOnHand, buy ? 1000 - 5 * 104 : 1000 + 5 * 104);
  EXPECT_EQ(after.Shares[0], buy ? 15 : 5);
}

INSTANTIATE_TEST_SUITE_P(BuyAndSell, EndToEndPriceMoves, ::testing::Bool());

// A returning caller is asked whether to see the high scores on the built
// door while Bob wins on another node (his name goes into the hall of fame,
// the game starts again without a player file): told who won, ended politely.
TEST(EndToEndTogether, AWinWhileAReturningCallerIsAskedForTheHighScoresEndsTheSessionPolitely) {
  TempDir game;
  WriteTogetherGame(game, {Trader("Jane Doe", 1000, 0)});

  TempDir node;
  std::unique_ptr<PtyCaller> caller = StartCaller(game, node, "Jane Doe");
  PtyCaller& jane = *caller;
  ASSERT_TRUE(jane.WaitFor("to Continue"));  // the title
  jane.Type("\r");
  ASSERT_TRUE(jane.WaitFor("High Scores"));
  game.Write("FAME.ASC", std::string(31, ' ') + "HALL OF FAME\r\n" + std::string(75, '-') + "\r\n\r\n" +
                             std::string(7, ' ') + FixedText("Bob Winner", 30) + "\r\n");
  ::unlink(game.File("player.dat").c_str());
  jane.Type("Y");
  while (jane.WaitForAny({"to Continue"}, 5000) == 0) jane.Type("\r");
  EXPECT_EQ(jane.WaitExit(30000), 0) << jane.Errors();
  EXPECT_NE(jane.Visible().find("Bob Winner"), std::string::npos) << jane.Visible();
  EXPECT_NE(jane.Visible().find(" Has Won the Game! "), std::string::npos);
  EXPECT_EQ(jane.Visible().find("ERROR"), std::string::npos) << jane.Visible();
  EXPECT_FALSE(game.Exists("PORTICO.ERR")) << game.Read("PORTICO.ERR");
}

}  // namespace
}  // namespace vx::test
