// The computer traders' purchases and sales, dividends, splits and the SEC
// rule, one event at a time on a remote ANSI caller, with the draws scripted.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/journal.h"
#include "support/game_access.h"
#include "support/caller_bytes.h"
#include "support/game_fixture.h"

namespace vx {
namespace {

using test::GameFixture;
using namespace test;  // the caller's bytes spelt out

// "<name> ^is BUYING^ <q> ^shares of^ <abbr> ^!^" in colour 11 with the bell.
std::string TradeNews(const std::string& name, const std::string& verb, int32_t q, const StockRecord& s) {
  // The cursor goes to row 21, column 8 by a raw escape, and the closing \a rings the bell. Every
  // colour change is spelt out, because the tests compare the sent bytes whole.
  return "\x1b[21;8f" + Colour(11) + name + " " + Then(12) + verb + Then(11) + " " + NumberText(q) + " " + Then(12) +
         "shares of" + Then(11) + " " + s.Abbreviation + " " + Then(12) + "!" + Then(11) + kReset + "\a";
}

// Same place on the screen as the trade news. The word DIVIDEND alone gets the raw sequence
// 5;37;40, blinking white on black, before the colours go on.
std::string DividendNews(const StockRecord& s, int d) {
  return "\x1b[21;8f" + Colour(3) + Then(12) + s.Abbreviation + Then(3) + " Reports a " + Then(15) +
         "\x1b[5;37;40m" + "DIVIDEND" + Then(3) + " of " + Then(12) + NumberText(d) + Then(3) + " Dollars !" +
         kReset + "\a";
}

// Needs only the abbreviation from the record, so it makes no difference whether the stock is
// passed as it was before the split or after it.
std::string SplitNews(const StockRecord& s) {
  return "\x1b[21;8f" + Colour(11) + s.Abbreviation + " " + Then(12) + "is SPLITTING 2 for 1 !" + Then(11) +
         kReset + "\a";
}

// Takes the name as it should appear on the screen, which is not always the name in the record:
// the last test passes one with question marks in it.
std::string SecNews(const std::string& name) {
  return Placed(21, 8, 3, name + " Has Violated SEC rules and loses his Stock!", true);
}

// Shared ground for the trader events: the computer traders hold records 1 to 3 and the caller
// record 4, both in player.dat and in `players`. A test writes its files, queues its draws, runs
// one event, then compares the files, the bytes sent and the clock with what it worked out by
// hand.
class TradersTest : public GameFixture {
 protected:
  // The player file has to be written before the caller's record number is set to 4, so that the
  // number points at a stored record. The last step throws away the bytes sent so far, so each
  // test sees only those of its own event.
  void SetUp() override {
    RemoteAnsiCaller();
    players = Traders();
    players.push_back(NewCaller("Test Caller", Today()));
    WritePlayers(players);
    access.callerRecord() = 4;
    // Measured once here, so the tests can compare the clock with the length of a pause instead of
    // a fixed number of milliseconds.
    fourSeconds = PauseLength(4);
    link.TakeSent();
  }

  // The "# Owned" column of the caller (record 4 of `p`).
  static std::string Owned(const std::vector<PlayerRecord>& p, size_t stockCount) {
    std::string out;
    // Stocks count from 1 here, and stock k stands on row k + 3, so stock 1 is on row 4. The three
    // blanks after the number are part of the expected bytes.
    for (size_t k = 1; k <= stockCount; ++k)
      out += Placed(static_cast<int>(k) + 3, 66, 12, NumberText(p[3].SharesOf(static_cast<int>(k))) + "   ",
                    false, true);
    return out;
  }
  // The whole table again, then the closing lines of a trader event.
  std::string TableAndClose(const std::vector<StockRecord>& s, const std::vector<PlayerRecord>& p) {
    // Each row is cleared from column 40 and drawn again. The holdings come after the closing
    // lines, not with their rows, so the order of the pieces matters to the comparison.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      int row = static_cast<int>(i) + 4;
      out += Cleared(row, 40) + StockRow(s[i], row);
    }
    return out + Cleared(21, 7) + "\x1b[22;70f" + Colour(11) + kReset + "\r\n" + Owned(p, s.size());
  }

  void SetStocks(const std::vector<StockRecord>& s) { dir.Write("stocks.dat", Bytes(s)); }
  // Keeps the list in `players` as well as writing it, so a later ExpectFiles(..., players)
  // compares with what was last stored. SetStocks keeps no such copy.
  void SetPlayers(const std::vector<PlayerRecord>& p) {
    players = p;
    WritePlayers(p);
  }
  // Compares whole files byte for byte, so a change to a field or record the event should have
  // left alone fails too. `p` must hold at least four records, because the caller is read from
  // p[3].
  void ExpectFiles(const std::vector<StockRecord>& s, const std::vector<PlayerRecord>& p) {
    EXPECT_EQ(dir.Read("stocks.dat"), Bytes(s));
    EXPECT_EQ(dir.Read("player.dat"), Bytes(p));
    // The caller's record in memory is the stored one again.
    EXPECT_EQ(access.player(), p[3]);
  }
  // Draws that pick stock k of `count` and computer trader t (0 stands for the top).
  void QueueStock(int k, int count) { random.QueueDraw(k == count ? 0 : k, count); }
  // Traders are drawn out of 3, with record 3 coming up as a draw of 0. The order of the queue
  // calls must be the order in which the event draws: the stock first, then the trader.
  void QueueTrader(int t) { random.QueueDraw(t == 3 ? 0 : t, 3); }

  VarnexTestAccess access{game};
  std::vector<PlayerRecord> players;
  int64_t fourSeconds = 0;
};

// `at` counts from 1 and must be 1 to 3. The traded stock replaces the one in that place, and the
// other two show that their rows and records stay as they were.
std::vector<StockRecord> ThreeStocks(const StockRecord& traded, int at) {
  std::vector<StockRecord> s = {MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30), MakeStock("VOLTA", 2, "-3", 99, 104, 101, 100),
                                MakeStock("CHIPS", 4, "+0", 4, 8, 5, 4)};
  s[static_cast<size_t>(at - 1)] = traded;
  return s;
}

// --- ComputerTraderBuys --------------------------------------------------------

TEST_F(TradersTest, ATraderBuysAThirdOfWhatItCanAfford) {
  // `stock` and `trader` count from 1, so the test takes 1 off wherever they index a vector. For a
  // case with bought 0 the newPrice and moneyAfter fields are not looked at.
  struct Case {
    const char* name;
    int stock, trader;
    int32_t money;
    int16_t price;
    int32_t bought;  // 0: nothing happens
    int16_t newPrice;
    int32_t moneyAfter;
  };
  // The count comes from the old price but the bill from the new one: 1000 / 120 gives 8 whole
  // shares, a third of that rounds to 3, and 3 * 132 leaves 604. The price rises by a tenth,
  // halves rounded up, so 14 gains 1 and 15 gains 2. In the top case 65,538 shares are affordable
  // and 21,846 bought, while the price is held at 32767.
  const Case cases[] = {
      {"1,000 at 120: 8 affordable, 3 bought at 132", 2, 1, 1000, 120, 3, 132, 604},
      {"250 at 100: 2 affordable, 1 bought at 110", 3, 2, 250, 100, 1, 110, 140},
      {"a price of 4 stays 4", 1, 3, 1000, 4, 83, 4, 668},     // 250 / 3 = 83.3
      {"a price of 5 rises to 6", 3, 1, 1000, 5, 67, 6, 598},  // 200 / 3 = 66.7
      {"a price of 14 rises to 15", 1, 1, 1000, 14, 24, 15, 640},
      {"a price of 15 rises to 17", 1, 1, 1000, 15, 22, 17, 626},
      {"the price tops the 16-bit range", 2, 1, INT32_MAX, 32767, 21846, 32767, 1431655765},
      {"money for one share only buys none", 2, 1, 199, 100, 0, 0, 0},
      {"no money at all", 2, 2, 0, 100, 0, 0, 0},
      {"in debt", 2, 2, -500, 100, 0, 0, 0},
      {"a price a story took to 0", 1, 3, 1000, 0, 0, 0, 0},
      {"a price a story took below 0", 1, 3, 1000, -2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerRecord> before = Traders();
    before.push_back(NewCaller("Test Caller", Today()));
    // Gives the caller something in the "# Owned" column, so the redrawn table has to show the
    // caller's shares and not the trader's.
    before[3].Shares[0] = 9;
    PlayerRecord& t = before[static_cast<size_t>(c.trader - 1)];
    t.MoneyOnHand = c.money;
    // The trader starts with 5 shares, so a purchase that overwrote the holding instead of adding
    // to it would show.
    t.Shares[static_cast<size_t>(c.stock - 1)] = 5;
    SetPlayers(before);
    // The change text starts as a fall, so the rise written by a purchase can be told from text
    // left alone.
    const std::vector<StockRecord> stocks = ThreeStocks(MakeStock("TRADED", 7, "-9", 3, 150, 90, c.price), c.stock);
    SetStocks(stocks);

    QueueStock(c.stock, 3);
    QueueTrader(c.trader);
    int reseeds = random.reseeds();
    int64_t from = clock.Millis();
    access.RunEvent(3);
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds() - reseeds, 2);  // the stock, then the trader

    // A purchase that comes to nothing must leave no trace: both files unchanged, no byte sent and
    // no pause. The draws were still used up, as checked above.
    if (c.bought == 0) {
      ExpectFiles(stocks, before);
      EXPECT_EQ(link.TakeSent(), "");
      EXPECT_EQ(clock.Millis(), from);
      continue;
    }
    std::vector<StockRecord> after = stocks;
    StockRecord& traded = after[static_cast<size_t>(c.stock - 1)];
    traded.Current = c.newPrice;
    traded.PercentChange = FixedText("+ 1", 4);  // Low, High and Last stay
    std::vector<PlayerRecord> owners = before;
    PlayerRecord& buyer = owners[static_cast<size_t>(c.trader - 1)];
    buyer.MoneyOnHand = c.moneyAfter;
    buyer.Shares[static_cast<size_t>(c.stock - 1)] += c.bought;
    ExpectFiles(after, owners);
    EXPECT_EQ(clock.Millis() - from, fourSeconds);
    // The news row is cleared first, then the news is shown, and the table follows with the new
    // price and holdings.
    EXPECT_EQ(link.TakeSent(), Cleared(21, 7) +
                                   TradeNews(std::string(kComputerTraders[static_cast<size_t>(c.trader - 1)]),
                                             "is BUYING", c.bought, traded) +
                                   TableAndClose(after, owners));
  }
}

// No draw is queued, since there is no stock to pick from. The same three events run in turn over
// one empty table, and the players stay as SetUp wrote them.
TEST_F(TradersTest, NothingToBuyOrSellOrPayInAnEmptyMarket) {
  SetStocks({});
  for (int selector : {3, 5, 10}) {
    SCOPED_TRACE(selector);
    access.RunEvent(selector);
    ExpectFiles({}, players);
    // A sale always clears the question row first.
    EXPECT_EQ(link.TakeSent(), selector == 5 ? Cleared(22, 1) : "");
  }
}

TEST_F(TradersTest, AStockPastTheHoldingSlotsIsNotBought) {
  std::vector<StockRecord> stocks;
  for (int k = 1; k <= 18; ++k) stocks.push_back(MakeStock("S" + std::to_string(k), 3, "+1", 5, 20, 10, 10));
  SetStocks(stocks);
  // Stock 18 of 18 is the top of the range, so it is queued as a draw of 0.
  QueueStock(18, 18);
  QueueTrader(1);
  access.ComputerTraderBuys();
  // Both draws are used even though nothing is bought: the stock is turned down only after the
  // trader has been picked as well.
  EXPECT_EQ(random.pending(), 0u);
  ExpectFiles(stocks, players);
  EXPECT_EQ(link.TakeSent(), "");
}

TEST_F(TradersTest, AStockPastTheHoldingSlotsIsNeitherTradedNorPaid) {
  // A hand-made table of 18; holdings of slot 17 made by hand as well.
  std::vector<StockRecord> stocks;
  for (int k = 1; k <= 18; ++k) stocks.push_back(MakeStock("S" + std::to_string(k), 3, "+1", 5, 20, 10, 10));
  std::vector<PlayerRecord> holders = players;
  // Slot 17 exists in the record, and a split does double it, but these three events leave it
  // alone. Were it counted, trader 1 would sell 10 of the 50 shares and a dividend of 1 would pay
  // 50 dollars, so the unchanged files prove something.
  holders[0].Shares[16] = 50;
  holders[3].Shares[16] = 5;
  for (int selector : {3, 5, 10}) {
    for (int k : {17, 18}) {
      SCOPED_TRACE("event " + std::to_string(selector) + ", stock " + std::to_string(k));
      // Both files are written afresh for every pair of event and stock, so no pair depends on
      // what the one before it left behind.
      SetStocks(stocks);
      SetPlayers(holders);
      QueueStock(k, 18);
      random.QueueDraw(1, 3);  // trader 1, or a dividend of 1
      access.RunEvent(selector);
      EXPECT_EQ(random.pending(), 0u);
      ExpectFiles(stocks, holders);
      EXPECT_EQ(link.TakeSent(), selector == 5 ? Cleared(22, 1) : "");
    }
  }
}

// --- ComputerTraderSells -------------------------------------------------------

TEST_F(TradersTest, ATraderSellsAFifthOfItsHolding) {
  // As for purchases, `stock` and `trader` count from 1, and a case with sold 0 has no use for
  // newPrice and moneyAfter.
  struct Case {
    const char* name;
    int stock, trader;
    int32_t held;
    int32_t money;
    int16_t price;
    int32_t sold;  // 0: nothing happens
    int16_t newPrice;
    int32_t moneyAfter;
  };
  // A fifth is rounded down, so 24 shares sell 4 and 9 sell 1. The money comes from the old price:
  // 4 * 120 = 480 on top of 1000. The price falls by a tenth, halves rounded up, so 5 loses 1, 15
  // loses 2, and 4 and 1 lose nothing. In the capped case 20 * 120 = 2400 would go past the top,
  // which is only 100 away.
  const Case cases[] = {
      {"24 shares at 120: 4 sold at the old price", 2, 1, 24, 1000, 120, 4, 108, 1480},
      {"a price of 4 stays 4", 1, 2, 10, 0, 4, 2, 4, 8},
      {"a price of 5 falls to 4", 3, 3, 5, 0, 5, 1, 4, 5},
      {"a price of 15 falls to 13", 3, 3, 9, 0, 15, 1, 13, 15},
      {"a price of 1 stays 1", 1, 1, 50, 0, 1, 10, 1, 10},
      {"a price a story took to 0: no sale", 1, 1, 50, 7, 0, 0, 0, 0},
      {"a price below 0: no sale", 1, 1, 50, 7, -3, 0, 0, 0},
      {"proceeds past the 32-bit range stay at the top", 2, 2, 100, INT32_MAX - 100, 120, 20, 108, INT32_MAX},
      {"holding 4 sells nothing", 2, 1, 4, 1000, 120, 0, 0, 0},
      {"holding nothing", 2, 2, 0, 1000, 120, 0, 0, 0},
      {"a negative holding", 2, 3, -10, 1000, 120, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerRecord> before = Traders();
    before.push_back(NewCaller("Test Caller", Today()));
    before[3].Shares[1] = 3;
    PlayerRecord& t = before[static_cast<size_t>(c.trader - 1)];
    t.MoneyOnHand = c.money;
    t.Shares[static_cast<size_t>(c.stock - 1)] = c.held;
    SetPlayers(before);
    // The change text starts as a rise, the opposite of what a sale writes.
    const std::vector<StockRecord> stocks = ThreeStocks(MakeStock("TRADED", 7, "+9", 3, 150, 90, c.price), c.stock);
    SetStocks(stocks);

    QueueStock(c.stock, 3);
    QueueTrader(c.trader);
    int reseeds = random.reseeds();
    int64_t from = clock.Millis();
    access.RunEvent(5);
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds() - reseeds, 1);  // one reseed for both picks

    if (c.sold == 0) {
      ExpectFiles(stocks, before);
      // Unlike a purchase that fails, a sale that fails still sends something: the cleared
      // question row.
      EXPECT_EQ(link.TakeSent(), Cleared(22, 1));
      EXPECT_EQ(clock.Millis(), from);
      continue;
    }
    std::vector<StockRecord> after = stocks;
    StockRecord& traded = after[static_cast<size_t>(c.stock - 1)];
    traded.Current = c.newPrice;
    traded.PercentChange = FixedText("- 1", 4);
    std::vector<PlayerRecord> owners = before;
    PlayerRecord& seller = owners[static_cast<size_t>(c.trader - 1)];
    seller.MoneyOnHand = c.moneyAfter;
    seller.Shares[static_cast<size_t>(c.stock - 1)] -= c.sold;
    ExpectFiles(after, owners);
    EXPECT_EQ(clock.Millis() - from, fourSeconds);
    EXPECT_EQ(link.TakeSent(), Cleared(22, 1) + Cleared(21, 7) +
                                   TradeNews(std::string(kComputerTraders[static_cast<size_t>(c.trader - 1)]),
                                             "is SELLING", c.sold, traded) +
                                   TableAndClose(after, owners));
  }
}

// --- PayStockDividend ----------------------------------------------------------

TEST_F(TradersTest, ADividendPaysEveryHolderAndWritesEveryRecord) {
  // `drawn` is the raw draw out of 3 and `dividend` the dollars per share it stands for; the three
  // cases cover all three draws.
  struct Case {
    int stock;
    int drawn;  // 0 pays 3
    int dividend;
  };
  const Case cases[] = {{2, 2, 2}, {3, 0, 3}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stock " + std::to_string(c.stock) + ", dividend " + std::to_string(c.dividend));
    std::vector<PlayerRecord> before = Traders();
    before.push_back(NewCaller("Test Caller", Today()));
    before.push_back(NewCaller("Rich Caller", Today()));
    size_t slot = static_cast<size_t>(c.stock - 1);
    before[0].Shares[slot] = 0;  // a holder of 0: unchanged, written all the same
    before[1].Shares[slot] = 10;
    // The index wraps round the three stocks: for stock 3 the slot is 2, and (2 + 1) % 3 gives
    // slot 0. This trader must get no money for holding a neighbouring stock.
    before[2].Shares[(slot + 1) % 3] = 40;  // another stock pays nothing
    before[3].Shares[slot] = 7;
    before[4].Shares[slot] = 1000;
    // Only 5 dollars below the top of 32 bits, so 1000 shares overshoot it even at a dividend of
    // 1, and the money must stop at INT32_MAX.
    before[4].MoneyOnHand = INT32_MAX - 5;
    SetPlayers(before);
    const std::vector<StockRecord> stocks = ThreeStocks(MakeStock("PAYS", 3, "+1", 3, 50, 30, 33), c.stock);
    SetStocks(stocks);

    QueueStock(c.stock, 3);
    random.QueueDraw(c.drawn, 3);
    int reseeds = random.reseeds();
    int changes = files.changes();
    int64_t from = clock.Millis();
    access.RunEvent(10);
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds() - reseeds, 1);
    EXPECT_EQ(files.changes() - changes, 5);  // one write per player record

    std::vector<PlayerRecord> after = before;
    after[1].MoneyOnHand += 10 * c.dividend;
    after[3].MoneyOnHand += 7 * c.dividend;
    after[4].MoneyOnHand = INT32_MAX;
    // The stock table is expected back unchanged: a dividend moves neither the price nor the
    // change text.
    ExpectFiles(stocks, after);
    EXPECT_EQ(clock.Millis() - from, fourSeconds);
    // The news is all that is sent. Prices and holdings are the same as before, and the table is
    // not drawn again.
    EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + DividendNews(stocks[slot], c.dividend));
  }
}

// --- SplitStock ----------------------------------------------------------------

TEST_F(TradersTest, ASplitHalvesThePriceAndDoublesEveryHolding) {
  // The file's copy is split: its change text stays whatever the move made.
  SetStocks({MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30), MakeStock("BIGCO", 7, "+3", 60, 148, 141, 145)});
  std::vector<PlayerRecord> before = players;
  before[0].Shares[1] = 4;
  before[2].Shares[0] = 6;
  before[3].Shares[1] = 7;
  before[3].Shares[0] = 2;
  // A holding in slot 17 on top of the one in stock 1: neither may double when stock 2 splits.
  before[3].Shares[16] = 11;
  SetPlayers(before);
  int reseeds = random.reseeds();
  int changes = files.changes();
  int64_t from = clock.Millis();
  // The price passed in is the one halved, not the 145 in the file: 151 / 2 drops the half and
  // gives 75, where 145 would give 72. The new price is also the return value.
  EXPECT_EQ(access.SplitStock(2, 151), 75);
  EXPECT_EQ(random.reseeds(), reseeds);
  // One group: the journal, the stock, every player record in one write, the journal gone.
  EXPECT_EQ(files.changes() - changes, 4);

  // All four price fields take the new price, while the change text "+3" stays.
  const StockRecord split = MakeStock("BIGCO", 7, "+3", 75, 75, 75, 75);
  std::vector<PlayerRecord> after = before;
  after[0].Shares[1] = 8;
  after[3].Shares[1] = 14;
  ExpectFiles({MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30), split}, after);
  EXPECT_EQ(clock.Millis() - from, fourSeconds);
  EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + SplitNews(split));
}

TEST_F(TradersTest, ASplitOfStock17DoublesThe17thSlot) {
  std::vector<StockRecord> stocks;
  for (int k = 1; k <= 17; ++k) stocks.push_back(MakeStock("S" + std::to_string(k), 3, "-1", 5, 20, 10, 10));
  stocks[16] = MakeStock("LAST", 2, "+4", 100, 160, 155, 160);
  SetStocks(stocks);
  std::vector<PlayerRecord> before = players;
  before[1].Shares[16] = 1'500'000'000;  // doubling stays inside 32 bits
  before[3].Shares[16] = 3;
  // The slot next to the split one, to catch a doubling that is off by one.
  before[3].Shares[15] = 5;
  SetPlayers(before);
  EXPECT_EQ(access.SplitStock(17, 301), 150);

  stocks[16] = MakeStock("LAST", 2, "+4", 150, 150, 150, 150);
  std::vector<PlayerRecord> after = before;
  // Twice 1,500,000,000 is 3,000,000,000, past the 32-bit top of 2,147,483,647, so the holding
  // stops there.
  after[1].Shares[16] = INT32_MAX;
  after[3].Shares[16] = 6;
  ExpectFiles(stocks, after);
  EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + SplitNews(stocks[16]));
}

// Builds one block for the board. The seller is a record number counted from 1, the price is for
// the whole block, and the count is 16 bits wide, which is what limits a split.
TradeRecord Offer(int16_t stock, const std::string& abbreviation, int16_t seller, int32_t price, int16_t shares,
                  int32_t expiry) {
  TradeRecord t;
  t.StockNumber = stock;
  t.Abbreviation = FixedText(abbreviation, 6);
  t.SellerRecord = seller;
  t.AskingPrice = price;
  t.BlockShares = shares;
  t.ExpiryDay = expiry;
  return t;
}

// A block is closed by putting DELETE in its abbreviation; the other fields keep their values. The
// argument is a copy, so the caller's block is untouched.
TradeRecord Taken(TradeRecord t) {
  t.Abbreviation = FixedText("DELETE", 6);
  return t;
}

TEST_F(TradersTest, ASplitDoublesTheBlocksOnTheBoardAtTheirAskingPrice) {
  const std::vector<StockRecord> stocks = {MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30),
                                           MakeStock("BIGCO", 7, "+3", 60, 148, 141, 145)};
  const StockRecord split = MakeStock("BIGCO", 7, "+3", 75, 75, 75, 75);
  std::vector<PlayerRecord> before = players;
  before.push_back(NewCaller("Sally Seller", Today()));  // record 5
  before[3].Shares[1] = 7;
  before[4].Shares[1] = 10;

  // Without a board the split makes none.
  SetStocks(stocks);
  SetPlayers(before);
  access.SplitStock(2, 151);
  EXPECT_FALSE(dir.Exists("trade.dat"));

  const int32_t day = Today();
  const std::vector<TradeRecord> board = {
      Offer(2, "BIGCO", 5, 500, 40, day + 3),     // 80 for the same $500
      Offer(2, "BIGCO", 5, 900, 16383, day + 3),  // 32,766: the most that still fits
      Offer(2, "BIGCO", 4, 900, 16384, day + 3),  // 32,768 would not: back to the caller
      Offer(1, "AUTOX", 5, 50, 5, day + 3),       // another stock
      Taken(Offer(2, "BIGCO", 5, 70, 7, day)),    // closed already
      Offer(2, "BIGCO", 9, 60, 20000, day + 3),   // too large, and its seller is gone
  };
  // The first split has already changed both files, so they are put back before the one with a
  // board.
  SetStocks(stocks);
  SetPlayers(before);
  dir.Write("trade.dat", Bytes(board));
  EXPECT_EQ(access.SplitStock(2, 151), 75);

  std::vector<PlayerRecord> after = before;
  // The caller's own 7 shares double to 14. The block of 16,384 cannot stay on the board as
  // 32,768, because 16 bits end at 32,767, so it comes back to the holding already doubled.
  after[3].Shares[1] = 14 + 32768;
  // Only the 10 shares in hand double here. The blocks of this seller that still fit double on the
  // board and add nothing to the holding.
  after[4].Shares[1] = 20;
  ExpectFiles({stocks[0], split}, after);
  EXPECT_EQ(dir.Read("trade.dat"), Bytes(std::vector<TradeRecord>{
                                       Offer(2, "BIGCO", 5, 500, 80, day + 3),
                                       Offer(2, "BIGCO", 5, 900, 32766, day + 3),
                                       Taken(Offer(2, "BIGCO", 4, 900, 16384, day + 3)),
                                       board[3],
                                       board[4],
                                       Taken(board[5]),
                                   }));
}

// Killed before or in the middle of any write of the split, the next start's
// replay leaves the stock and every holding as before it or as after it.
TEST_F(TradersTest, ASplitIsWholeAfterAKillAtAnyOfItsWrites) {
  SetStocks({MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30), MakeStock("BIGCO", 7, "+3", 60, 148, 141, 145)});
  std::vector<PlayerRecord> before = players;
  // Forty more holders, records 5 to 44, with 1 to 40 shares. Each amount differs, so a player
  // file only partly updated cannot pass for the old or the new one.
  for (int i = 0; i < 40; ++i) {
    PlayerRecord p = NewCaller("Holder " + std::to_string(i), Today());
    p.Shares[1] = i + 1;
    before.push_back(p);
  }
  std::vector<PlayerRecord> after = before;
  for (auto& p : after) p.Shares[1] *= 2;
  // A block that doubles and one that closes and goes back to record 5.
  const std::vector<TradeRecord> boardBefore = {Offer(2, "BIGCO", 4, 500, 40, Today() + 3),
                                                Offer(2, "BIGCO", 5, 900, 20000, Today() + 3)};
  const std::vector<TradeRecord> boardAfter = {Offer(2, "BIGCO", 4, 500, 80, Today() + 3),
                                               Taken(boardBefore[1])};
  // Holder 0 is record 5 and ends with 2 shares of its own plus the returned block: 20,000 doubled
  // is 40,000, too many for a block.
  after[4].Shares[1] += 40000;
  const std::string stocksBefore = Bytes(std::vector<StockRecord>{MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30),
                                                                   MakeStock("BIGCO", 7, "+3", 60, 148, 141, 145)});
  const std::string stocksAfter = Bytes(std::vector<StockRecord>{MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30),
                                                                  MakeStock("BIGCO", 7, "+3", 75, 75, 75, 75)});
  for (bool tear : {false, true}) {
    // `n` is the change at which the run is cut short. It goes up by one until a split finishes
    // without being killed, so every write is covered without the test knowing how many there are.
    for (int n = 1;; ++n) {
      SCOPED_TRACE((tear ? "torn at change " : "killed at change ") + std::to_string(n));
      // The last round left the files either old or new, so all three are restored. The change
      // counter is reset only after these writes, so that `n` counts from the first change of the
      // split.
      dir.Write("stocks.dat", stocksBefore);
      SetPlayers(before);
      dir.Write("trade.dat", Bytes(boardBefore));
      files.Reset();
      tear ? files.TearAtChange(n) : files.CrashAtChange(n);
      bool killed = false;
      try {
        access.SplitStock(2, 151);
      } catch (const SimulatedCrash&) {
        killed = true;
      }
      // Lifts the simulated failure, so the replay itself runs to its end.
      files.Reset();
      ReplayJournal(files);  // the next start
      // The stock file decides which side of the split this round came out on, and the players and
      // the board must then be on the same side. A mix of old and new fails.
      const bool whole = dir.Read("stocks.dat") == stocksAfter;
      EXPECT_EQ(dir.Read("stocks.dat"), whole ? stocksAfter : stocksBefore);
      EXPECT_EQ(dir.Read("player.dat"), Bytes(whole ? after : before));
      EXPECT_EQ(dir.Read("trade.dat"), Bytes(whole ? boardAfter : boardBefore));
      EXPECT_FALSE(dir.Exists(kJournalFile));
      if (!killed) break;
    }
  }
}

// --- EnforceSecRule ------------------------------------------------------------

TEST_F(TradersTest, TheSecResetsAComputerTraderPast15Million) {
  struct Case {
    const char* name;
    std::array<const char*, 3> netWorth;
    std::array<bool, 3> reset;
  };
  // The limit itself is kept and anything above it resets, even by a fraction, as 15000000.5
  // shows. Net worth is stored as text, with or without a leading blank.
  const Case cases[] = {
      {"exactly 15,000,000 is kept", {" 15000000", "15000000", " 1500"}, {false, false, false}},
      {"15,000,001 is reset", {" 15000001", " 9", " 0"}, {true, false, false}},
      {"two of them, in record order", {" 2000000000", " 14999999", "15000000.5"}, {true, false, true}},
      {"text that is no number counts as 0", {"rich", "", " 1500"}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerRecord> before = Traders();
    before.push_back(NewCaller("Test Caller", Today()));
    before[3].SetNetWorth(" 999999999");  // a caller is never judged here
    for (size_t i = 0; i < 3; ++i) {
      before[i].SetNetWorth(c.netWorth[i]);
      // None of these values is one a reset writes, so a field that was missed shows up. The last
      // play day is not among the reset fields and must survive with its value.
      before[i].MoneyOnHand = 123456;
      before[i].MoneyInBank = 7890;
      before[i].Shares.fill(25);
      before[i].RoundsPlayed = 2;
      before[i].LastPlayDay = 2450158;
    }
    SetPlayers(before);
    SetStocks({MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30)});

    int64_t from = clock.Millis();
    access.EnforceSecRule();

    std::vector<PlayerRecord> after = before;
    std::string sent;
    int resets = 0;
    for (size_t i = 0; i < 3; ++i) {
      if (!c.reset[i]) continue;
      ++resets;
      // The new net worth is the sum of the two amounts below, 1000 in hand and 500 in the bank,
      // written without a leading blank.
      after[i].SetNetWorth("1500");
      after[i].MoneyOnHand = 1000;
      after[i].MoneyInBank = 500;
      after[i].Shares.fill(0);  // the name and the round count stay
      sent += Cleared(21, 7) + SecNews(std::string(kComputerTraders[i]));
    }
    ExpectFiles({MakeStock("AUTOX", 1, "+2", 25, 31, 29, 30)}, after);
    // Each reset has its own pause, so two of them take eight seconds and none takes no time at
    // all.
    EXPECT_EQ(clock.Millis() - from, resets * fourSeconds);
    EXPECT_EQ(link.TakeSent(), sent);
  }
}

// With only two records stored, the check must neither fail on the third trader nor add a record
// for it, while the second is still judged.
TEST_F(TradersTest, TheSecStopsAtTheEndOfAShortPlayerFile) {
  std::vector<PlayerRecord> two = Traders();
  two.resize(2);
  two[1].SetNetWorth(" 20000000");
  WritePlayers(two);
  // SetUp made the caller record 4, which this file of two records does not have.
  access.callerRecord() = 1;
  access.EnforceSecRule();
  // The reset record is expected to match a newly made computer trader byte for byte.
  EXPECT_EQ(dir.Read("player.dat"), Bytes({two[0], NewComputerTrader(kComputerTraders[1])}));
  EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + SecNews("DOZADIR RERUV"));
}

// The news goes to the caller from the record's name: a name planted in
// player.dat sends no control byte to the terminal; the record keeps it.
TEST_F(TradersTest, TheNewsOfATraderShowsNoControlByteOfItsName) {
  std::vector<PlayerRecord> before = Traders();
  before[1].SetName("DOZADIR\x1b[2J\r\nRERUV\x07");
  before[1].SetNetWorth(" 20000000");
  before.push_back(NewCaller("Test Caller", Today()));
  WritePlayers(before);
  access.EnforceSecRule();
  // Each control byte, the escape, the carriage return, the line feed and the bell, turns into one
  // question mark. The printable "[2J" after the escape stays, so the text keeps its length.
  EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + SecNews("DOZADIR?[2J??RERUV?"));
  EXPECT_EQ(TrimRight(Players()[1].Name), "DOZADIR\x1b[2J\r\nRERUV\x07");
}

}  // namespace
}  // namespace vx
