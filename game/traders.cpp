// The three computer traders and the corporate events that touch every
// holder: a trader's block purchase or sale moves the price by about ten
// percent, a stock pays a dividend or splits 2 for 1, and the SEC takes
// everything from a computer trader who has grown too rich.
//
// Every event reads other players' records through the one record buffer, so
// each ends by reading the caller's record again.
#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "game/journal.h"
#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr double kSecLimit = 15'000'000;

// A random stock number 1..count (0 stands for the count); 0 when the market
// has no stocks at all.
int PickStock(Random& random, int64_t count) {
  if (count < 1) return 0;
  int n = static_cast<int>(std::min<int64_t>(count, INT_MAX));
  int k = random.Draw(n);
  return k == 0 ? n : k;
}

// Records 1, 2 and 3 equally likely (0 stands for 3).
int PickComputerTrader(Random& random) {
  int t = random.Draw(3);
  return t == 0 ? 3 : t;
}

// A trader's block moves the price by a tenth of it, halves rounded up:
// 1-4 move nothing, 5-14 one dollar, 15-24 two.
int64_t TenPercent(int64_t price) {
  int64_t n = price + 5;
  return n >= 0 ? n / 10 : -((-n + 9) / 10);
}

// A holding slot exists for stocks 1-17; a split of 17 doubles its slot.
bool HasSlot(int k) { return k >= 1 && k <= PlayerRecord::kShareSlots; }

}  // namespace

void Varnex::ShowEventNews(const std::string& text, int fg) {
  ClearNews();
  door_.DoorPrint(std::string(text), {.fg = fg, .bell = true, .row = kNewsRow, .col = kNewsCol, .markup = true});
  PauseSeconds(4);
}

void Varnex::RedrawMarketTable() {
  StockFile stocks(files_, kStocksFile);
  int64_t count = MarketSize(stocks.Count());
  for (int64_t k = 1; k <= count; ++k) {
    auto stock = stocks.Read(k);
    if (!stock) break;
    int row = StockRow(k);
    door_.ClearToEol(row, 40, 0);
    ShowStockLine(*stock, row);
  }
}

void Varnex::CloseEventScreen() {
  ReadCaller();
  ClearNews();
  door_.DoorPrint("", {.fg = 11, .row = kQuestionRow, .col = 70, .newline = true, .markup = true});
  ShowOwnedColumn();
}

void Varnex::ShowTraderBlock(const PlayerRecord& trader, const char* deal, int64_t shares, const StockRecord& stock) {
  ShowEventNews(
      ShownName(TrimRight(trader.Name)) + deal + NumberText(shares) + " ^shares of^ " + stock.Abbreviation + " ^!^",
      11);
  RedrawMarketTable();
  CloseEventScreen();
}

void Varnex::ComputerTraderBuys() {
  StockRecord stock;
  PlayerRecord trader;
  int k = 0;
  int t = 0;
  int64_t q = 0;
  {
    auto hold = sharedFiles_.Lock();
    StockFile stocks(files_, kStocksFile);
    ReseedFromTime();
    k = PickStock(random_, stocks.Count());
    auto readStock = k ? stocks.Read(k) : std::nullopt;
    ReseedFromTime();
    t = PickComputerTrader(random_);
    PlayerFile players(files_, kPlayerFile);
    auto readTrader = players.Read(t);
    // A price a story pushed below 1 cannot be divided by; nobody buys it.
    // A stock past the market's 16 is drawn as the rules draw, but not traded.
    if (readStock && readTrader && readStock->Current >= 1 && InMarket(k)) {
      stock = *readStock;
      trader = *readTrader;
      int64_t affordable = int64_t{trader.MoneyOnHand} / stock.Current;
      // About a third of what it can afford: money for 2 shares buys 1.
      if (affordable > 0) q = RoundToInt32(static_cast<double>(affordable) / 3);
    }
    if (q < 1) {
      ReadCaller();
      return;
    }
    stock.Current = ClampToInt16(stock.Current + TenPercent(stock.Current));
    stock.PercentChange = FixedText("+ 1", 4);
    stocks.Write(k, stock);
    int64_t cost = int64_t{stock.Current} * q;  // never more than the trader has
    trader.Shares[k - 1] = ClampToInt32(trader.Shares[k - 1] + q);
    trader.MoneyOnHand = ClampToInt32(trader.MoneyOnHand - cost);
    PlayerFile(files_, kPlayerFile).Write(t, trader);
  }
  ShowTraderBlock(trader, " ^is BUYING^ ", q, stock);
}

void Varnex::ComputerTraderSells() {
  door_.ClearToEol(kQuestionRow, 1, 0);
  StockRecord stock;
  PlayerRecord trader;
  int k = 0;
  int t = 0;
  int32_t q = 0;
  int64_t proceeds = 0;
  {
    auto hold = sharedFiles_.Lock();
    ReseedFromTime();
    StockFile stocks(files_, kStocksFile);
    k = PickStock(random_, stocks.Count());
    auto readStock = k ? stocks.Read(k) : std::nullopt;
    t = PickComputerTrader(random_);
    PlayerFile players(files_, kPlayerFile);
    auto readTrader = players.Read(t);
    // A price a story pushed below 1 would give the block away; nobody
    // sells at it, as nobody buys at it.
    if (readStock && readTrader && readStock->Current >= 1 && InMarket(k)) {
      stock = *readStock;
      trader = *readTrader;
      int32_t held = trader.SharesOf(k);
      if (held >= 1) q = held / 5;  // blocks of a fifth; fewer than 5 shares are kept
    }
    if (q < 1) {
      ReadCaller();
      return;
    }
    proceeds = int64_t{stock.Current} * q;
    int64_t price = stock.Current - TenPercent(stock.Current);
    stock.Current = ClampToInt16(price < 1 ? 1 : price);
    stock.PercentChange = FixedText("- 1", 4);
    stocks.Write(k, stock);
    trader.MoneyOnHand = ClampToInt32(trader.MoneyOnHand + proceeds);
    trader.Shares[k - 1] -= q;
    PlayerFile(files_, kPlayerFile).Write(t, trader);
  }
  ShowTraderBlock(trader, " ^is SELLING^ ", q, stock);
}

void Varnex::PayStockDividend() {
  {
    ReseedFromTime();
    StockFile stocks(files_, kStocksFile);
    int k = PickStock(random_, stocks.Count());
    int d = random_.Draw(3);
    if (d == 0) d = 3;
    auto stock = InMarket(k) ? stocks.Read(k) : std::nullopt;
    if (stock) {
      {
        // Every record goes back, holder or not; the traders are paid too.
        auto hold = sharedFiles_.Lock();
        PlayerFile players(files_, kPlayerFile);
        int64_t count = players.Count();
        for (int64_t n = 1; n <= count; ++n) {
          auto player = players.Read(n);
          if (!player) break;
          player->MoneyOnHand = ClampToInt32(player->MoneyOnHand + int64_t{player->SharesOf(k)} * d);
          players.Write(n, *player);
        }
      }
      ShowEventNews("^" + stock->Abbreviation + "^" + " Reports a %}DIVIDEND} of ^" + NumberText(d) +
                        "^ Dollars !",
                    3);
    }
  }
  ReadCaller();
}

Varnex::Split Varnex::SplitRecords(int stockNumber, int32_t pendingPrice) {
  Split split;
  split.price = pendingPrice / 2;
  auto hold = sharedFiles_.Lock();
  // The file's copy, not the move's: the split keeps the stored change text.
  split.stock = StockFile(files_, kStocksFile).Read(stockNumber);
  if (!split.stock) return split;
  int16_t price = ClampToInt16(split.price);
  split.price = price;
  StockRecord& stock = *split.stock;
  stock.Current = stock.High = stock.Low = stock.Last = price;
  // The halved price and every doubled holding land together or not at all:
  // a split stopped half way would halve the value of every holder left out.
  WriteGroup group(files_);
  group.Put(kStocksFile, stockNumber, stock);
  std::vector<PlayerRecord> holders;
  PlayerFile players(files_, kPlayerFile);
  int64_t count = players.Count();
  // One read of the whole file rather than one per record.
  const std::string all = files_.ReadAt(kPlayerFile, 0, static_cast<size_t>(count) * PlayerRecord::kSize);
  for (int64_t n = 1; n <= count; ++n) {
    size_t offset = static_cast<size_t>(n - 1) * PlayerRecord::kSize;
    if (offset >= all.size()) {
      split.shortFile = true;
      break;
    }
    PlayerRecord player = PlayerRecord::Decode(all.substr(offset, PlayerRecord::kSize));
    if (HasSlot(stockNumber)) {
      int32_t& held = player.Shares[stockNumber - 1];
      held = ClampToInt32(int64_t{held} * 2);
    }
    holders.push_back(player);
  }
  // The blocks on the board double with the holdings, and a block closed
  // for its size gives its shares to the seller's doubled holding.
  SplitBlocksOnBoard(stockNumber, holders, group);
  for (size_t i = 0; i < holders.size(); ++i) group.Put(kPlayerFile, static_cast<int64_t>(i) + 1, holders[i]);
  group.Commit();
  return split;
}

void Varnex::ShowSplit(const Split& split) {
  if (split.stock) {
    ShowEventNews(split.stock->Abbreviation + " ^is SPLITTING 2 for 1 !^", 11);
    if (split.shortFile) CloseEventScreen();
  }
  ReadCaller();
}

int32_t Varnex::SplitStock(int stockNumber, int32_t pendingPrice) {
  Split split = SplitRecords(stockNumber, pendingPrice);
  ShowSplit(split);
  return split.price;
}

void Varnex::EnforceSecRule() {
  {
    PlayerFile players(files_, kPlayerFile);
    int64_t count = std::min<int64_t>(players.Count(), 3);
    for (int64_t t = 1; t <= count; ++t) {
      std::optional<PlayerRecord> trader;
      {
        auto hold = sharedFiles_.Lock();
        trader = players.Read(t);
        if (!trader) break;
        // The recorded net worth as the ranking left it, read as a number.
        if (TextValue(trader->NetWorth) <= kSecLimit) continue;
        trader->SetNetWorth("1500");
        trader->MoneyOnHand = 1000;
        trader->MoneyInBank = 500;
        trader->Shares.fill(0);
        players.Write(t, *trader);
      }
      ShowEventNews(ShownName(TrimRight(trader->Name)) + " Has Violated SEC rules and loses his Stock!", 3);
    }
  }
  ReadCaller();
}

}  // namespace vx
