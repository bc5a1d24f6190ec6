// Callers of the built door killed at a named write inside a group of
// writes, while another caller plays on: strace, attached to the one killed,
// sends SIGKILL as it enters that write, so the write is not made and every
// one before it is. The caller already in play, started before the kill (so
// not through a session start), takes the lock next and must find the
// group whole.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/journal.h"
#include "platform/numbers.h"
#include "support/caller_bytes.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

constexpr const char* kRecordFiles[] = {kStocksFile, kTradeFile, kPlayerFile};
// The callers' records (from 0), after the three computer traders'.
constexpr size_t kSam = 3, kJane = 4, kDee = 5;

// The game's record files at one moment, byte for byte.
struct GameRecords {
  std::map<std::string, std::string> bytes;

  static GameRecords Of(const TempDir& game) {
    GameRecords r;
    for (const char* name : kRecordFiles) r.bytes[name] = game.Read(name);
    return r;
  }
  // With the first `count` writes of a group made.
  GameRecords With(const std::vector<JournalWrite>& writes, size_t count) const {
    GameRecords r = *this;
    for (size_t i = 0; i < count && i < writes.size(); ++i) {
      std::string& file = r.bytes[writes[i].file];
      const size_t at = static_cast<size_t>(writes[i].offset);
      if (file.size() < at + writes[i].bytes.size()) file.resize(at + writes[i].bytes.size(), '\0');
      file.replace(at, writes[i].bytes.size(), writes[i].bytes);
    }
    return r;
  }
  std::vector<PlayerRecord> players() const { return DecodeAll<PlayerRecord>(bytes.at(kPlayerFile)); }
  std::vector<TradeRecord> trades() const { return DecodeAll<TradeRecord>(bytes.at(kTradeFile)); }
  std::vector<StockRecord> stocks() const { return DecodeAll<StockRecord>(bytes.at(kStocksFile)); }
  void Set(const std::vector<PlayerRecord>& p) { bytes[kPlayerFile] = Bytes(p); }
  void Set(const std::vector<TradeRecord>& t) { bytes[kTradeFile] = Bytes(t); }
  // With block `n` (from 0) of the board bought by `buyer` from `seller`
  // (records from 0): the money and the shares moved, the block closed.
  GameRecords Bought(size_t n, size_t seller, size_t buyer) const {
    GameRecords r = *this;
    std::vector<TradeRecord> board = trades();
    std::vector<PlayerRecord> p = players();
    const TradeRecord block = board[n];
    p[seller].MoneyOnHand += block.AskingPrice;
    p[buyer].MoneyOnHand -= block.AskingPrice;
    p[buyer].Shares[static_cast<size_t>(block.StockNumber - 1)] += block.BlockShares;
    board[n].Abbreviation = FixedText("DELETE", 6);
    r.Set(p);
    r.Set(board);
    return r;
  }
};

// The game folder's records are `expected`; a failure shows both sides' records.
::testing::AssertionResult HasRecords(const TempDir& game, const GameRecords& expected) {
  const GameRecords now = GameRecords::Of(game);
  if (now.bytes == expected.bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the records are\n"
                                       << Describe(now.stocks()) << Describe(now.trades()) << Describe(now.players())
                                       << "expected\n"
                                       << Describe(expected.stocks()) << Describe(expected.trades())
                                       << Describe(expected.players());
}

// The journal a killed caller left; empty when there is none (it died outside any group).
std::vector<JournalWrite> LeftJournal(const TempDir& game) {
  return DecodeJournal(game.Read(kJournalFile)).value_or(std::vector<JournalWrite>{});
}

TradeRecord Block(int16_t stock, int16_t seller, int32_t price, int16_t shares) {
  TradeRecord t;
  t.StockNumber = stock;
  t.Abbreviation = TestStocks()[static_cast<size_t>(stock - 1)].Abbreviation;
  t.SellerRecord = seller;
  t.AskingPrice = price;
  t.BlockShares = shares;
  t.ExpiryDay = TodayNumber() + 30;
  return t;
}

// Both callers past the title and the high scores at once, so that their
// market openings (a pause of two seconds) overlap.
::testing::AssertionResult PastTheTitles(PtyCaller& a, PtyCaller& b) {
  const std::pair<const char*, const char*> answers[] = {{"to Continue", "\r"}, {"High Scores", "N"}};
  for (const auto& [question, answer] : answers) {
    for (PtyCaller* caller : {&a, &b}) {
      if (auto r = caller->WaitFor(question); !r) return r;
      caller->Type(answer);
    }
  }
  return ::testing::AssertionSuccess();
}

// From the prompt to the first block on the board.
::testing::AssertionResult ToBoard(PtyCaller& caller) {
  if (!ToPrompt(caller)) return ::testing::AssertionFailure() << "no prompt:\n" << caller.Visible();
  caller.Type("A");
  return caller.WaitFor("[Q]uit");
}

// Dee buys Sam's block and is killed as she enters the write of her own
// record: Sam's record is written, the journal is on disk, Dee is not
// charged and the block is still open. Jane, looking at that block all
// along, then presses B: her session finishes Dee's group as it takes the
// lock, so Sam is paid once, Dee pays and gets the shares, the block is
// closed and Jane does not get it.
TEST(EndToEndKilled, ABuyerKilledBetweenTheSellersRecordAndHerOwnIsFinishedByTheNextLockHolder) {
  TempDir game;
  // Sam's record and Dee's apart, so that each is a write of its own.
  WriteTogetherGame(game, {Trader("Sam Seller", 1000, 0), Trader("Jane Doe", 1000, 0), Trader("Dee Buyer", 1000, 0)});
  const TradeRecord offer = Block(1, 4, 500, 10);
  game.Write(kTradeFile, offer.Encode());

  TempDir janeNode, deeNode;
  std::unique_ptr<PtyCaller> jane = StartCaller(game, janeNode, "Jane Doe", 1);
  std::unique_ptr<PtyCaller> dee = StartCaller(game, deeNode, "Dee Buyer", 2);
  ASSERT_TRUE(PastTheTitles(*jane, *dee));
  ASSERT_TRUE(ToBoard(*jane));
  ASSERT_TRUE(ToBoard(*dee));
  // Both wait for a key and hold no lock.
  const GameRecords before = GameRecords::Of(game);
  KillAtCall kill(dee->pid(), "pwrite64", game.File(kPlayerFile), 2);
  if (!kill.attached()) GTEST_SKIP() << kill.why();
  dee->Type("B");
  ASSERT_EQ(dee->WaitExit(), 128 + SIGKILL) << dee->Visible();

  // The group Dee died in: Sam paid, Dee charged with the shares, the block
  // closed; only Sam's record made.
  const std::vector<JournalWrite> group = LeftJournal(game);
  ASSERT_EQ(group.size(), 3u) << "Dee died outside the purchase";
  const GameRecords whole = before.Bought(0, kSam, kDee);
  ASSERT_TRUE(HasRecords(game, before.With(group, 1)));
  EXPECT_EQ(before.With(group, 3).bytes, whole.bytes) << "the group is not the purchase";

  jane->Type("B");
  EXPECT_EQ(jane->WaitForAny({"That Block is no longer for Sale!", "Bought!"}), 0) << jane->Visible();
  ASSERT_TRUE(jane->WaitFor("to Continue"));
  // At the pause Jane holds no lock.
  EXPECT_FALSE(game.Exists(kJournalFile));
  EXPECT_TRUE(HasRecords(game, whole));
  jane->HangUp();
  EXPECT_EQ(jane->WaitExit(), 0) << jane->Errors();
  EXPECT_FALSE(game.Exists("PORTICO.ERR")) << game.Read("PORTICO.ERR");
}

// Where in a split's group of writes Dee is killed: as she enters the first
// write to `file`, after `made` of the group's records are written.
struct SplitKill {
  const char* name;
  const char* file;
  size_t made;
};

void PrintTo(const SplitKill& point, std::ostream* out) { *out << point.name; }

class EndToEndKilledInASplit : public ::testing::TestWithParam<SplitKill> {};

// Dee's market moves stock 1 past 150: it splits, a group that halves its
// price, doubles its block on the board and every holding of it. She is
// killed in the middle of those writes. Jane, looking at a block of stock 2
// all along, then buys it: her session finishes the split as it takes the
// lock, so every holding and the block are doubled once, the stock's record
// is the halved one, and her purchase is made on top.
TEST_P(EndToEndKilledInASplit, IsFinishedByTheNextLockHolderWithEveryHoldingDoubledOnce) {
  const SplitKill point = GetParam();
  TempDir game;
  std::vector<StockRecord> stocks = TestStocks();
  stocks[0].Low = stocks[0].High = stocks[0].Last = stocks[0].Current = 200;
  WriteTogetherGame(game, {Trader("Sam Seller", 1000, 30), Trader("Jane Doe", 1000, 10), Trader("Dee Buyer", 1000, 20)},
                    2, stocks);
  const TradeRecord stock2 = Block(2, 4, 100, 5), stock1 = Block(1, 4, 300, 6);
  game.Write(kTradeFile, stock2.Encode() + stock1.Encode());

  TempDir janeNode, deeNode;
  std::unique_ptr<PtyCaller> jane = StartCaller(game, janeNode, "Jane Doe", 1);
  std::unique_ptr<PtyCaller> dee = StartCaller(game, deeNode, "Dee Buyer", 2);
  ASSERT_TRUE(PastTheTitles(*jane, *dee));
  ASSERT_TRUE(ToBoard(*jane));
  ASSERT_TRUE(ToPrompt(*dee)) << dee->Visible();
  // Dee's prompt times out in two seconds and her market moves; nobody holds the lock till then.
  const GameRecords before = GameRecords::Of(game);
  KillAtCall kill(dee->pid(), "pwrite64", game.File(point.file), 1);
  if (!kill.attached()) GTEST_SKIP() << kill.why();
  ASSERT_EQ(dee->WaitExit(), 128 + SIGKILL) << dee->Visible();

  // The split's group: stock 1 at half its moved price (191 to 209), the
  // block of it and every holding doubled, nothing else changed.
  const std::vector<JournalWrite> group = LeftJournal(game);
  ASSERT_EQ(group.size(), 8u) << "Dee died outside the split";
  const GameRecords split = before.With(group, group.size());
  const StockRecord halved = split.stocks()[0];
  EXPECT_GE(halved.Current, 95);
  EXPECT_LE(halved.Current, 104);
  GameRecords doubled = before;
  {
    std::vector<StockRecord> s = before.stocks();
    s[0].Low = s[0].High = s[0].Last = s[0].Current = halved.Current;
    doubled.bytes[kStocksFile] = Bytes(s);
    std::vector<PlayerRecord> players = before.players();
    for (PlayerRecord& p : players) p.Shares[0] *= 2;
    doubled.Set(players);
    TradeRecord twice = stock1;
    twice.BlockShares = 12;
    doubled.Set(std::vector<TradeRecord>{stock2, twice});
  }
  EXPECT_EQ(split.bytes, doubled.bytes) << "the group is not the split";
  ASSERT_TRUE(HasRecords(game, before.With(group, point.made))) << "Dee was not killed where asked";

  jane->Type("B");
  ASSERT_TRUE(jane->WaitFor("Bought!"));
  ASSERT_TRUE(jane->WaitFor("to Continue"));
  // At the pause Jane holds no lock: the split whole, her purchase on top.
  EXPECT_FALSE(game.Exists(kJournalFile));
  EXPECT_TRUE(HasRecords(game, doubled.Bought(0, kSam, kJane)));
  jane->HangUp();
  EXPECT_EQ(jane->WaitExit(), 0) << jane->Errors();
  EXPECT_FALSE(game.Exists("PORTICO.ERR")) << game.Read("PORTICO.ERR");
}

// The group writes the stock's record, then the board's, then the players'
// (one write for all of them, since they follow each other in the file).
INSTANTIATE_TEST_SUITE_P(Points, EndToEndKilledInASplit,
                         ::testing::Values(SplitKill{"BeforeTheStocksRecord", kStocksFile, 0},
                                           SplitKill{"BeforeTheBoardsRecord", kTradeFile, 1},
                                           SplitKill{"BeforeTheHoldings", kPlayerFile, 2}),
                         [](const ::testing::TestParamInfo<SplitKill>& at) { return at.param.name; });

}  // namespace
}  // namespace vx::test
