// Market moves, savings interest and the sector stories, one operation at a
// time on a remote ANSI caller, with the draws scripted.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/price_step.h"
#include "support/caller_bytes.h"
#include "support/game_access.h"
#include "support/game_fixture.h"

namespace vx {
namespace {

using test::GameFixture;
using namespace test;  // the caller's bytes spelt out

// A news message: row 21 from column 8, with the bell.
std::string News(int fg, const std::string& text) { return Placed(21, 8, fg, text, true); }

// Each test starts from the same state: three computer traders and then the test caller in
// player.dat, with the caller as the active record. `players` and `stocks` hold what the test
// takes to be on file. The helpers build the expected screen bytes from them, so a test that
// expects a holding to change must update `players` before it calls Owned().
class MarketTest : public GameFixture {
 protected:
  void SetUp() override {
    RemoteAnsiCaller();
    players = Traders();
    players.push_back(NewCaller("Test Caller", Today()));
    WritePlayers(players);
    // Record numbers count from 1 while `players` counts from 0, so record 4 is players[3], the
    // entry Owned() reads.
    access.callerRecord() = 4;
    twoSeconds = PauseLength(2);
    fourSeconds = PauseLength(4);
    // Drops whatever the setup sent, so the first TakeSent() in a test returns only the bytes of
    // the operation it runs.
    link.TakeSent();
  }

  // The "# Owned" column for the caller's record in `players`.
  std::string Owned(int stockCount) {
    // Stock k stands on row k + 3, so stock 1 is on row 4. The three blanks after the number cover
    // digits left behind by a longer one.
    std::string out;
    for (int k = 1; k <= stockCount; ++k)
      out += Placed(k + 3, 66, 12, NumberText(players[3].SharesOf(k)) + "   ", false, true);
    return out;
  }
  // The redraw of every row of a story's walk, then its closing lines.
  std::string Walk(const std::vector<StockRecord>& after) {
    // The order is part of the check: all rows first, then the cleared message row, then the owned
    // column. MoveMarket ends the other way round, with the owned column before row 21 is cleared,
    // so its tests can't use this helper.
    std::string out;
    for (size_t i = 0; i < after.size(); ++i) {
      int row = static_cast<int>(i) + 4;
      out += Cleared(row, 40) + StockRow(after[i], row);
    }
    return out + Cleared(21, 7) + Owned(static_cast<int>(after.size()));
  }

  // Replaces the whole table, in memory and on file together, so a later ExpectFiles(stocks, ...)
  // means that the operation left the stocks alone.
  void SetStocks(const std::vector<StockRecord>& s) {
    stocks = s;
    dir.Write("stocks.dat", Bytes(s));
  }
  // Encoded records stand back to back with no header or separator, so comparing the strings
  // covers all the stored fields, the record order and the record count.
  static std::string Bytes(const std::vector<StockRecord>& s) {
    std::string out;
    for (const auto& r : s) out += r.Encode();
    return out;
  }
  static std::string Bytes(const std::vector<PlayerRecord>& p) {
    std::string out;
    for (const auto& r : p) out += r.Encode();
    return out;
  }
  // Compares both files whole, even when an operation should touch one of them. A stray write to
  // another record fails the test as well.
  void ExpectFiles(const std::vector<StockRecord>& s, const std::vector<PlayerRecord>& p) {
    EXPECT_EQ(dir.Read("stocks.dat"), Bytes(s));
    EXPECT_EQ(dir.Read("player.dat"), Bytes(p));
  }
  // One stock's draws in MoveMarket: the direction 0-5, then the step 0-9.
  void QueueMove(int direction, int step) {
    // The order must match the code's own draws: the direction is taken before the step. The
    // second argument is the size of the range, so QueueDraw(5, 6) is the highest direction and
    // QueueDraw(9, 10) the highest step.
    random.QueueDraw(direction, 6);
    random.QueueDraw(step, 10);
  }

  VarnexTestAccess access{game};
  std::vector<PlayerRecord> players;
  std::vector<StockRecord> stocks;
  // Lengths in the unit of clock.Millis(), taken from PauseLength() in SetUp and compared with the
  // clock's advance across a call.
  int64_t twoSeconds = 0, fourSeconds = 0;
};

// --- MoveMarket --------------------------------------------------------------

TEST(PriceStep, TheTwoDrawsMoveThePrice) {
  struct Case {
    int32_t current;
    int direction, step;
    int32_t price;
    const char* percent;
  };
  // The percent text is always 4 characters, cut and not rounded: 30 to 35 is 16.67 percent and
  // gives "+16 ". Its sign comes from the direction, not from the result, so a fall from 1 that
  // stays at 1 shows "-0  ", and -5 lifted to the floor of 1 shows "-600" (a change of 6 on a base
  // of 1).
  const Case cases[] = {
      {30, 0, 5, 35, "+16 "},   // 0-2 rise
      {30, 2, 9, 39, "+30 "},
      {30, 3, 5, 25, "-16 "},   // 3-5 fall
      {30, 5, 0, 29, "-3  "},   // a step of 0 is 1
      {4, 4, 9, 1, "-75 "},     // never below 1 dollar
      {1, 3, 1, 1, "-0  "},
      {0, 1, 3, 3, "+300"},     // a story's price of 0 counts as 1 for the percent
      {-5, 4, 2, 1, "-600"},
      {2, 0, 9, 11, "+450"},
      {1, 0, 9, 10, "+900"},
      {149, 1, 9, 158, "+6  "},  // past 150: the split comes after
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.direction << " " << c.step);
    const PriceMove move = StepPrice(c.current, c.direction, c.step);
    EXPECT_EQ(move.price, c.price);
    EXPECT_EQ(move.percentChange, c.percent);
  }
}

TEST(PriceStep, SetPriceCarriesTheLowAndTheHigh) {
  struct Case {
    int32_t price;
    int16_t low, high, current;
  };
  // From a range of 20 to 40: 25 moves neither end, 12 becomes the new Low and 41 the new High.
  // 40000 does not fit the 16-bit field and is held at 32767, for High and Current alike.
  const Case cases[] = {{25, 20, 40, 25}, {12, 12, 40, 12}, {41, 20, 41, 41}, {40000, 20, 32767, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    StockRecord stock;
    stock.Low = 20;
    stock.High = 40;
    stock.Last = 30;
    stock.Current = 30;
    SetPrice(stock, c.price);
    EXPECT_EQ(stock.Low, c.low);
    EXPECT_EQ(stock.High, c.high);
    EXPECT_EQ(stock.Current, c.current);
    // SetPrice leaves Last alone. Carrying the old price into Last belongs to the market move, as
    // the MoveMarket cases show.
    EXPECT_EQ(stock.Last, 30);
  }
}


TEST_F(MarketTest, MoveMarketStepsOneStock) {
  struct Case {
    const char* name;
    StockRecord before;
    int direction, step;
    StockRecord after;
  };
  // After the percent text, MakeStock takes Low, High, Last and Current, and in each expected
  // record Last is the Current of the record before. Traced for DROP: 3 - 7 is -4, raised to 1;
  // the change of 2 on 3 is 66 percent; Low follows from 2 to 1, and Last becomes 3.
  const Case cases[] = {
      {"a fall the floor of 1 absorbs", MakeStock("FLOOR", 3, "+4", 1, 9, 2, 1), 3, 5, MakeStock("FLOOR", 3, "-0", 1, 9, 1, 1)},
      {"3 falls by 7 to the floor", MakeStock("DROP", 6, "+1", 2, 9, 5, 3), 5, 7, MakeStock("DROP", 6, "-66", 1, 9, 3, 1)},
      {"1 rises by 9", MakeStock("RISE", 1, "-3", 1, 5, 2, 1), 2, 9, MakeStock("RISE", 1, "+900", 1, 10, 1, 10)},
      {"148 rises by 2: 150 does not split", MakeStock("EDGE", 2, "+1", 90, 148, 140, 148), 0, 2,
       MakeStock("EDGE", 2, "+1", 90, 150, 148, 150)},
      {"a step of 0 counts as 1", MakeStock("ONE", 4, "-7", 40, 60, 45, 50), 1, 0, MakeStock("ONE", 4, "+2", 40, 60, 50, 51)},
      {"a fall inside the range moves neither Low nor High", MakeStock("MID", 5, "+8", 10, 90, 30, 40), 4, 4,
       MakeStock("MID", 5, "-10", 10, 90, 40, 36)},
      {"a story left the price at 0", MakeStock("ZERO", 1, "-1", 1, 9, 1, 0), 4, 2, MakeStock("ZERO", 1, "-100", 1, 9, 0, 1)},
      {"a story left the price below 0", MakeStock("NEG", 1, "-1", 1, 9, 1, -5), 0, 9, MakeStock("NEG", 1, "+900", 1, 9, -5, 4)},
      {"the text is cut after 4 characters", MakeStock("CUT", 1, "-1", 1, 9, 1, -100), 2, 9,
       MakeStock("CUT", 1, "+101", 1, 9, -100, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetStocks({c.before});
    // The reseed count runs on through all the cases, so each case compares the difference and not
    // the total.
    int reseeds = random.reseeds();
    // The event selector, 0 to 19, is drawn before any stock moves, so it has to be queued ahead
    // of the direction and step pairs.
    random.QueueDraw(4, 20);
    QueueMove(c.direction, c.step);
    access.MoveMarket();
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds() - reseeds, 2);  // the selector, then the stock
    // `players` is expected unchanged because none of these cases goes past 150: even the one that
    // reaches exactly 150 leaves the holdings as they were.
    ExpectFiles({c.after}, players);
    EXPECT_EQ(link.TakeSent(), Cleared(4, 40) + StockRow(c.after, 4) + Owned(1) + Cleared(21, 7));
  }
}

TEST_F(MarketTest, MoveMarketWalksEveryStockAndDrawsTheSelector) {
  // The caller holds 12 of the first stock, none of the second and 7 of the third, so Owned(3)
  // also checks that a zero is printed in its own row.
  players[3].Shares[0] = 12;
  players[3].Shares[2] = 7;
  WritePlayers(players);
  SetStocks({MakeStock("AUTOX", 1, "+1", 25, 31, 29, 30), MakeStock("VOLTA", 2, "-2", 99, 104, 101, 100),
             MakeStock("CHIPS", 4, "+1", 4, 8, 5, 4)});
  random.QueueDraw(13, 20);
  QueueMove(0, 3);  // 30 -> 33, a new High
  QueueMove(3, 2);  // 100 -> 98, a new Low
  QueueMove(5, 1);  // 4 -> 3, a new Low
  int reseeds = random.reseeds();
  access.MoveMarket();

  const std::vector<StockRecord> after = {MakeStock("AUTOX", 1, "+10", 25, 33, 30, 33),
                                          MakeStock("VOLTA", 2, "-2", 98, 104, 100, 98),
                                          MakeStock("CHIPS", 4, "-25", 3, 8, 4, 3)};
  // The drawn selector must survive the walk over the stocks, since the event step later uses it
  // to choose the story.
  EXPECT_EQ(access.selector(), 13);
  EXPECT_EQ(random.pending(), 0u);
  // One reseed for the selector and one for each of the three stocks.
  EXPECT_EQ(random.reseeds() - reseeds, 4);
  ExpectFiles(after, players);
  EXPECT_EQ(link.TakeSent(), Cleared(4, 40) + StockRow(after[0], 4) + Cleared(5, 40) + StockRow(after[1], 5) +
                                 Cleared(6, 40) + StockRow(after[2], 6) + Owned(3) + Cleared(21, 7));
}

TEST_F(MarketTest, MoveMarketSplitsAPricePast150) {
  // Two holders of the splitting stock, a computer trader and the caller, show that the doubling
  // reaches other records too. The caller's 3 shares of SMALL must stay 3.
  players[0].Shares[0] = 4;
  players[3].Shares[0] = 10;
  players[3].Shares[1] = 3;
  WritePlayers(players);
  SetStocks({MakeStock("BIGCO", 7, "+3", 60, 145, 141, 145), MakeStock("SMALL", 3, "+1", 8, 12, 10, 10)});
  random.QueueDraw(0, 20);
  // 145 + 6 = 151 is past 150, and half of it with the fraction dropped is 75. Low, High, Last and
  // Current all become 75.
  QueueMove(1, 6);  // 151: split
  QueueMove(3, 1);  // 10 -> 9
  access.MoveMarket();
  EXPECT_EQ(random.pending(), 0u);

  // The split rewrote the record from the file: the old text stays, every
  // price is the halved one, and every holding of the stock doubled.
  const std::vector<StockRecord> after = {MakeStock("BIGCO", 7, "+3", 75, 75, 75, 75),
                                          MakeStock("SMALL", 3, "-10", 8, 12, 10, 9)};
  std::vector<PlayerRecord> owners = players;
  owners[0].Shares[0] = 8;
  owners[3].Shares[0] = 20;
  ExpectFiles(after, owners);
  players = owners;  // the owned column shows the doubled holding
  // Only the end of the output is compared: both rows drawn after the split, the owned column with
  // the doubled 20, and the cleared message row.
  std::string sent = link.TakeSent();
  std::string tail = Cleared(4, 40) + StockRow(after[0], 4) + Cleared(5, 40) + StockRow(after[1], 5) + Owned(2) +
                     Cleared(21, 7);
  // Stops the test if too little was sent. Without it the unsigned subtraction in the next check
  // would wrap around and substr would throw.
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);  // the split may show its own news first
}

TEST_F(MarketTest, StocksPastTheHoldingSlotsAreNotInTheMarket) {
  // A hand-made table of 18: only the 16 stocks a player can hold are shown,
  // moved or touched by a story; 17 and 18 stay as they are.
  std::vector<StockRecord> table;
  for (int k = 1; k <= 18; ++k) table.push_back(MakeStock("S" + std::to_string(k), 7, "+1", 5, 40, 20, 20));
  std::vector<StockRecord> first16(table.begin(), table.begin() + 16);

  // The screen of a 16-stock file serves as the reference: the 18-stock table has to give the same
  // bytes. Both drawings start from a cleared screen, so they begin alike.
  SetStocks(first16);
  door.ClearScreen(0);
  access.DrawMarketScreen();
  const std::string screenOf16 = link.TakeSent();
  SetStocks(table);
  door.ClearScreen(0);
  access.DrawMarketScreen();
  EXPECT_EQ(link.TakeSent(), screenOf16);

  random.QueueDraw(0, 20);
  // Draws are queued for 16 stocks only. The empty queue and the count of 1 + 16 reseeds then show
  // that stocks 17 and 18 took no draw.
  for (int k = 1; k <= 16; ++k) QueueMove(0, 1);
  int reseeds = random.reseeds();
  access.MoveMarket();
  EXPECT_EQ(random.pending(), 0u);
  EXPECT_EQ(random.reseeds() - reseeds, 1 + 16);
  std::vector<StockRecord> moved = table;
  std::string rows;
  for (int k = 1; k <= 16; ++k) {
    // A rise of 1 on 20 is 5 percent. 21 lies inside the range of 5 to 40, so Low and High stay,
    // and Last stays 20 because the old price was 20 too.
    moved[static_cast<size_t>(k - 1)] = MakeStock("S" + std::to_string(k), 7, "+5", 5, 40, 20, 21);
    rows += Cleared(k + 3, 40) + StockRow(moved[static_cast<size_t>(k - 1)], k + 3);
  }
  ExpectFiles(moved, players);
  EXPECT_EQ(link.TakeSent(), rows + Owned(16) + Cleared(21, 7));

  // Good banking news lifts the Financial stocks that are in the market.
  SetStocks(table);
  // Stage 3 makes the next call the resolution at once, without the warning and the escalation.
  // The draw of 1 below then means good news.
  access.newsStage()[3] = 3;
  random.QueueDraw(1, 3);
  access.BankingNews();
  std::vector<StockRecord> lifted = table;
  // All 18 stocks are in sector 7, so the sector cannot be what spares the last two: they keep 20
  // because the walk ends at the 16 holding slots.
  for (size_t i = 0; i < 16; ++i) lifted[i].Current = 21;
  ExpectFiles(lifted, players);
  EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(12, " Financial institutions get a green light from the Fed!") +
                                 Walk(std::vector<StockRecord>(lifted.begin(), lifted.begin() + 16)));
}

TEST_F(MarketTest, TheEventStepRunsTheSelectorMoveMarketDrew) {
  access.promptTimeout() = 30;
  SetStocks({MakeStock("AUTOX", 1, "+1", 25, 31, 29, 30)});
  // Both selector draws happen inside AdvanceMarketClock, the day loop's first. If the 3 were
  // kept, the selector check below would fail, as it expects the later 7.
  random.QueueDraw(3, 20);   // the day loop's draw, replaced by MoveMarket's
  random.QueueDraw(7, 20);   // the auto strike
  QueueMove(0, 1);
  ASSERT_EQ(access.AdvanceMarketClock(), Varnex::Next::kEventStep);
  EXPECT_EQ(access.selector(), 7);
  EXPECT_EQ(random.pending(), 0u);
  // Throws away the output of the market move, so the search below looks only at what the event
  // step sends.
  link.TakeSent();

  // The event step reaches a prompt, so the answer has to be arranged beforehand: "Z" is typed
  // once the prompt's text shows up.
  link.TypeWhen("For HELP : ", "Z");
  door.session.MinutesLeft = 60;  // the prompt checks the caller's time
  EXPECT_EQ(access.EventStep(), Varnex::Next::kRedraw);
  // A search and not a full comparison, because the event step sends more than the story.
  EXPECT_NE(link.sent.find(Cleared(21, 7) + News(2, "Auto Workers want better Health Care and May Strike!")),
            std::string::npos);
  // Stage 2 shows that the story went one step past its warning. The selector is back at 0, so the
  // event is used up.
  EXPECT_EQ(access.newsStage()[0], 2);
  EXPECT_EQ(access.selector(), 0);
}

// --- PaySavingsDividends -----------------------------------------------------

TEST_F(MarketTest, SavingsInterestRoundsTheNewBalanceHalfToEven) {
  // A draw of 1 to 4 pays that many percent and a draw of 0 pays 5. The new balance, not the
  // interest, is rounded, and a half goes to the even dollar: 250 at 3 percent is 257.5 and
  // becomes 258, while 50 at 1 percent is 50.5 and becomes 50.
  struct Case {
    int32_t balance;
    int draw;  // 0 pays 5 percent
    int32_t after;
  };
  // Four balances per payment: records 1, 2, 3 and the caller's.
  const Case cases[] = {
      {250, 3, 258},                // 257.5
      {50, 1, 50},                  // 50.5
      {0, 2, 0},
      {2'100'000'000, 0, INT32_MAX},  // 2,205,000,000 stays at the top of the range
      {25, 2, 26},                  // 25.5: the sum is rounded, not the interest
      {100, 0, 105},
      {2'045'222'520, 0, 2'147'483'646},  // just inside
      {-50, 1, -50},                // -50.5
  };
  // Each payment takes four cases, one per record, so the number of cases has to stay a multiple
  // of 4 or the inner loop reads past the table.
  for (size_t first = 0; first < std::size(cases); first += 4) {
    SCOPED_TRACE("balances from case " + std::to_string(first));
    std::vector<PlayerRecord> before = players;
    std::vector<PlayerRecord> after = players;
    for (size_t i = 0; i < 4; ++i) {
      before[i].MoneyInBank = cases[first + i].balance;
      after[i].MoneyInBank = cases[first + i].after;
      // Queued in record order, because each of the four records takes its own draw, even one with
      // a balance of 0.
      random.QueueDraw(cases[first + i].draw, 5);
    }
    WritePlayers(before);
    SetStocks({MakeStock("AUTOX", 1, "+1", 25, 31, 29, 30)});
    int reseeds = random.reseeds();
    int64_t from = clock.Millis();
    access.PaySavingsDividends();
    EXPECT_EQ(random.pending(), 0u);
    // One reseed covers the whole payment, unlike the market move, which reseeds again for each
    // stock.
    EXPECT_EQ(random.reseeds() - reseeds, 1);
    EXPECT_EQ(clock.Millis() - from, fourSeconds);
    ExpectFiles(stocks, after);
    // The caller's record in memory must carry the interest too. If it kept the old balance, a
    // later save from it would undo the payment on file.
    EXPECT_EQ(access.player(), after[3]);
    EXPECT_EQ(link.TakeSent(), Cleared(21, 7));
  }
}

TEST_F(MarketTest, SavingsInterestPaysOnlyTheComputerTradersAndTheCaller) {
  players.push_back(NewCaller("Another Caller", Today()));
  players.push_back(NewCaller("Third Caller", Today()));
  WritePlayers(players);
  // With the caller at record 5, record 4 is another caller between the paid ones. It must get no
  // interest and must not use up a draw.
  access.callerRecord() = 5;
  for (int rate : {1, 2, 3, 4}) random.QueueDraw(rate, 5);
  access.PaySavingsDividends();
  // The four balances start at 500, so rates of 1, 2, 3 and 4 percent give 505, 510, 515 and 520.
  // The last goes to index 4, the caller, and index 3 stays as it was.
  std::vector<PlayerRecord> after = players;
  after[0].MoneyInBank = 505;
  after[1].MoneyInBank = 510;
  after[2].MoneyInBank = 515;
  after[4].MoneyInBank = 520;
  EXPECT_EQ(dir.Read("player.dat"), Bytes(after));
}

// --- The three-stage stories ---------------------------------------------------

// One stock of each sector, so that a story shows which it moves.
std::vector<StockRecord> EverySector() {
  // Sector 1 appears first and last, so a walk that stops at its first match is noticed. AUTOA
  // stands at 1 so that bad news takes it to 0, and BANK at 150 so that good news takes it to 151.
  return {MakeStock("AUTOA", 1, "+1", 1, 9, 2, 1),     MakeStock("ENRG", 2, "-2", 40, 60, 50, 51),
          MakeStock("UTIL", 3, "+3", 20, 30, 25, 26),  MakeStock("CHIP", 4, "-4", 5, 15, 10, 11),
          MakeStock("SERV", 5, "+5", 70, 90, 80, 81),  MakeStock("SHOP", 6, "-6", 1, 5, 2, 3),
          MakeStock("BANK", 7, "+7", 100, 150, 140, 150), MakeStock("AUTOB", 1, "-8", 30, 50, 40, 45)};
}

// A story changes Current alone. It keeps no floor, splits nothing at 151 and leaves Low, High,
// Last and the percent text as they are, so a price of 0 can reach the next MoveMarket, which
// brings it back to at least 1.
std::vector<StockRecord> Moved(std::vector<StockRecord> s, int16_t sector, int delta) {
  for (auto& r : s)
    if (r.Kind == sector) r.Current = static_cast<int16_t>(r.Current + delta);
  return s;
}

TEST_F(MarketTest, AutoStrikeRunsWarningEscalationResolutionThenStartsAgain) {
  SetStocks(EverySector());
  // Queued before the first call on purpose: the draw must still be pending after the warning and
  // the escalation, which shows that neither of them decides the outcome.
  random.QueueDraw(0, 3);  // bad news, for the resolution only
  const std::string warning = "Auto Workers want better Health Care and May Strike!";

  struct Step {
    const char* name;
    int colour;
    std::string text;
    int stageAfter;
  };
  const Step quiet[] = {{"first call: the warning", 2, warning, 2},
                        {"second call: the escalation", 14, "Auto Union and Management meeting to advert a strike!", 3}};
  for (const auto& step : quiet) {
    SCOPED_TRACE(step.name);
    int64_t from = clock.Millis();
    access.AutoStrikeNews();
    EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(step.colour, step.text));
    EXPECT_EQ(access.newsStage()[0], step.stageAfter);
    EXPECT_EQ(clock.Millis() - from, twoSeconds);
    EXPECT_EQ(random.reseeds(), 0);
    EXPECT_EQ(random.pending(), 1u);
    ExpectFiles(EverySector(), players);
  }

  {
    SCOPED_TRACE("third call: bad news, the 1 goes to 0");
    access.AutoStrikeNews();
    // Both auto stocks fall by a dollar, AUTOA from 1 to 0 and AUTOB from 45 to 44.
    std::vector<StockRecord> after = Moved(EverySector(), 1, -1);
    ASSERT_EQ(after[0].Current, 0);
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds(), 1);
    EXPECT_EQ(access.newsOutcome()[0], 0);
    // The resolution sets the stage back from 3 to 1, so the next call tells the warning again.
    EXPECT_EQ(access.newsStage()[0], 1);
    ExpectFiles(after, players);
    EXPECT_EQ(link.TakeSent(),
              Cleared(21, 7) + News(12, "Auto Union and Management talks collapse.  Auto Worker on Strike!") +
                  Walk(after));
    // Makes the fallen prices the starting point of the fourth call, which must leave them as they
    // are.
    SetStocks(after);
  }

  {
    SCOPED_TRACE("fourth call: the warning again");
    std::vector<StockRecord> before = stocks;
    random.Queue(0.5);  // a draw the warning must leave alone
    access.AutoStrikeNews();
    EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(2, warning));
    EXPECT_EQ(access.newsStage()[0], 2);
    EXPECT_EQ(random.pending(), 1u);
    ExpectFiles(before, players);
  }
}

TEST_F(MarketTest, EachStoryTellsItsTextsAndMovesOnlyItsSector) {
  // `slot` is the story's index in newsStage() and newsOutcome(), and `sector` is the Kind of the
  // stocks it moves. The two are unrelated: retail has slot 1 but moves sector 5.
  struct Story {
    const char* name;
    void (VarnexTestAccess::*call)();
    int slot;
    int16_t sector;
    std::string warning, escalation, good, bad;
  };
  const Story stories[] = {
      {"auto strike", &VarnexTestAccess::AutoStrikeNews, 0, 1,
       "Auto Workers want better Health Care and May Strike!", "Auto Union and Management meeting to advert a strike!",
       "Auto Union and Management Reach a Compromise! Strike Adverted!",
       "Auto Union and Management talks collapse.  Auto Worker on Strike!"},
      {"retail", &VarnexTestAccess::RetailNews, 1, 5, " Small recession is affecting the nations' retailers!",
       " Transportation Strike could affect goods in nations' Retail Stores!", " Banner week for Nations' Retailers!",
       " Consumer Confidence Crashes! Nations' Retailers report lower earnings!"},
      {"chip supply", &VarnexTestAccess::ChipSupplyNews, 2, 4,
       " United States and Japan talk tough about Technological Trade War!",
       " Severe shortage of Computer Chips may occur in the next few days!",
       " Computer Chips pour in from Mexico... Chip Shortage Crisis Adverted!",
       " United States and Japan raise trade barriers!  Supply of Chips Plummits!"},
      {"banking", &VarnexTestAccess::BankingNews, 3, 7,
       " Financial institutions make a large number of bad financial moves.. ",
       " House Banking Committee begins hearings on illegal banking activity!",
       " Financial institutions get a green light from the Fed!",
       " Numerous banks fail due to embezzlement and poor management!"},
  };
  // Three rounds of every story, each from its warning: good news drawn as 1,
  // bad news, then good news drawn as 2.
  const int outcomes[] = {1, 0, 2};
  for (const auto& story : stories) {
    for (int outcome : outcomes) {
      SCOPED_TRACE(std::string(story.name) + ", outcome " + std::to_string(outcome));
      SetStocks(EverySector());
      // The texts below are right only from stage 1. Later rounds depend on the round before
      // having reset the stage, so the test stops here if it did not.
      ASSERT_EQ(access.newsStage()[static_cast<size_t>(story.slot)], 1);
      (access.*story.call)();
      EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(2, story.warning));
      (access.*story.call)();
      EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(14, story.escalation));
      ExpectFiles(EverySector(), players);

      random.QueueDraw(outcome, 3);
      int changes = files.changes();
      int64_t from = clock.Millis();
      (access.*story.call)();
      EXPECT_EQ(random.pending(), 0u);
      EXPECT_EQ(files.changes() - changes, 8);  // every record written back
      EXPECT_EQ(clock.Millis() - from, twoSeconds);
      // A draw of 0 is bad news and takes a dollar off; 1 and 2 are both good news and add one, so
      // good news comes up in two draws out of three.
      std::vector<StockRecord> after = Moved(EverySector(), story.sector, outcome == 0 ? -1 : 1);
      ExpectFiles(after, players);
      EXPECT_EQ(link.TakeSent(), Cleared(21, 7) + News(12, outcome == 0 ? story.bad : story.good) + Walk(after));
      EXPECT_EQ(access.newsOutcome()[static_cast<size_t>(story.slot)], outcome);
      // Checks two things at once: this story is back at its warning, and the three others did not
      // move.
      for (int other = 0; other < 4; ++other)
        EXPECT_EQ(access.newsStage()[static_cast<size_t>(other)], 1) << "stage of story " << other;
    }
  }
}

// --- The seasonal stories -------------------------------------------------------

TEST_F(MarketTest, SeasonalStoriesOnlyInTheirMonths) {
  // The months on either side mark the season: energy news comes in February and October but not
  // in January or March, auto earnings in March and November but not in February or October.
  struct Case {
    const char* name;
    void (VarnexTestAccess::*call)();
    int month;
    int outcome;  // -1: out of season, no draw
    int16_t sector;
    std::string text;  // "" : no message
  };
  const std::string energyGood = " Record Energy Consumptions boosts Energy Company Stocks! ";
  const std::string energyBad = " Moderate Weather reduces consumer demand for Energy!";
  const std::string autoGood = " Auto Companies report record earnings this season! ";
  const std::string autoBad = " Auto Companies report slower than average car sells this season!";
  const Case cases[] = {
      {"energy in January", &VarnexTestAccess::EnergyNews, 1, -1, 2, ""},
      {"energy in March", &VarnexTestAccess::EnergyNews, 3, -1, 2, ""},
      {"energy in February, good", &VarnexTestAccess::EnergyNews, 2, 0, 2, energyGood},
      {"energy in October, bad", &VarnexTestAccess::EnergyNews, 10, 1, 2, energyBad},
      {"energy in October, no news", &VarnexTestAccess::EnergyNews, 10, 2, 2, ""},
      {"auto earnings in October", &VarnexTestAccess::AutoEarningsNews, 10, -1, 1, ""},
      {"auto earnings in February", &VarnexTestAccess::AutoEarningsNews, 2, -1, 1, ""},
      {"auto earnings in March, good", &VarnexTestAccess::AutoEarningsNews, 3, 0, 1, autoGood},
      {"auto earnings in November, bad", &VarnexTestAccess::AutoEarningsNews, 11, 1, 1, autoBad},
      {"auto earnings in November, no news", &VarnexTestAccess::AutoEarningsNews, 11, 2, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.Set({2026, c.month, 15, 10, 0, 0, 0});
    SetStocks(EverySector());
    // Out of season the queued value is a sentinel that must stay queued.
    random.Queue(c.outcome < 0 ? 0.5 : (c.outcome + 0.5) / 3);
    int reseeds = random.reseeds();
    int changes = files.changes();
    int64_t from = clock.Millis();
    (access.*c.call)();
    if (c.outcome < 0) {
      // Out of season the call does nothing at all: no output, no draw, no reseed, no file change
      // and no pause.
      EXPECT_EQ(link.TakeSent(), "");
      EXPECT_EQ(random.pending(), 1u);
      EXPECT_EQ(random.reseeds(), reseeds);
      EXPECT_EQ(files.changes(), changes);
      EXPECT_EQ(clock.Millis(), from);
      ExpectFiles(EverySector(), players);
      // Takes the sentinel out of the queue. Left there, it would be drawn first in the next case
      // and shift its outcome.
      random.Uniform();  // the untouched sentinel
      continue;
    }
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.reseeds() - reseeds, 1);
    // All eight records are written back even when there is no news and no price changes.
    EXPECT_EQ(files.changes() - changes, 8);
    EXPECT_EQ(clock.Millis() - from, c.text.empty() ? 0 : twoSeconds);
    // The draw reads differently here than in the three-stage stories: 0 is good news, 1 is bad
    // and 2 is none.
    int delta = c.outcome == 0 ? 1 : c.outcome == 1 ? -1 : 0;
    std::vector<StockRecord> after = Moved(EverySector(), c.sector, delta);
    ExpectFiles(after, players);
    std::string message = c.text.empty() ? "" : Cleared(21, 7) + News(12, c.text);
    // With no news the rows are still redrawn; only the message and its pause are left out.
    EXPECT_EQ(link.TakeSent(), message + Walk(after));
  }
}

}  // namespace
}  // namespace vx
