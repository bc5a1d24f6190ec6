// The market between the caller's commands: every advance of the market
// clock moves each price a few dollars, the bank pays interest at the end of
// the day, and the sector stories nudge whole sectors up or down a dollar.
#include <cstdlib>
#include <optional>

#include "game/price_step.h"
#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

struct Varnex::StoryTexts {
  const char* warning;
  const char* escalation;
  const char* good;
  const char* bad;
};

namespace {

// Slots of NewsStage and NewsOutcome.
constexpr int kAutoStrike = 0;
constexpr int kRetail = 1;
constexpr int kChipSupply = 2;
constexpr int kBanking = 3;

constexpr int16_t kSplitAbove = 150;

// balance + balance x rate / 100, rounded to the nearest dollar with halves
// to the even neighbour, kept inside 32 bits.
int32_t WithInterest(int32_t balance, int rate) {
  int64_t hundredths = int64_t{balance} * (100 + rate);
  int64_t whole = hundredths / 100;
  int64_t rest = hundredths % 100;  // same sign as hundredths
  if (rest > 50 || (rest == 50 && whole % 2 != 0)) ++whole;
  if (rest < -50 || (rest == -50 && whole % 2 != 0)) --whole;
  return ClampToInt32(whole);
}

}  // namespace

void Varnex::MoveMarket() {
  DrawSelector();  // the event step uses this draw, not the day loop's

  {
    StockFile stocks(files_, kStocksFile);
    int64_t count = MarketSize(stocks.Count());
    for (int64_t k = 1; k <= count; ++k) {
      StockRecord stock;
      std::optional<Split> split;
      {
        // Each stock's step is one change of the shared table.
        auto hold = sharedFiles_.Lock();
        auto read = stocks.Read(k);
        if (!read) break;
        stock = *read;

        ReseedFromTime();
        const int direction = random_.Draw(6);
        const PriceMove move = StepPrice(stock.Current, direction, random_.Draw(10));
        stock.Last = stock.Current;
        stock.PercentChange = move.percentChange;
        int32_t p = move.price;

        if (p > kSplitAbove) {
          // The split rewrites the record from the file, so what we changed
          // above gives way to the file's copy.
          split = SplitRecords(static_cast<int>(k), p);
          p = split->price;
          if (p < 1) p = 1;
          if (auto again = stocks.Read(k)) stock = *again;
        }
        SetPrice(stock, p);
        stocks.Write(k, stock);
      }
      if (split) ShowSplit(*split);
      int row = StockRow(k);
      door_.ClearToEol(row, 40, 0);
      ShowStockLine(stock, row);
    }
  }
  ShowOwnedColumn();
  ClearNews();
}

void Varnex::PaySavingsDividends() {
  ReseedFromTime();
  {
    auto hold = sharedFiles_.Lock();
    // After a win on another node the caller's record number may be a new
    // trader's: the caller's own record is looked for before anyone is paid.
    if (sharedFiles_.shared()) ReadCaller();
    PlayerFile players(files_, kPlayerFile);
    for (int32_t n : {int32_t{1}, int32_t{2}, int32_t{3}, callerRecord_}) {
      int rate = random_.Draw(5);
      if (rate == 0) rate = 5;
      auto record = players.Read(n);
      if (!record) continue;  // a short player file: nobody there to pay
      record->MoneyInBank = WithInterest(record->MoneyInBank, rate);
      players.Write(n, *record);
      if (n == callerRecord_) player_ = *record;
    }
  }
  PauseSeconds(4);
  ClearNews();
}

void Varnex::ShowNews(const char* text, int fg) {
  ClearNews();
  door_.DoorPrint(text, {.fg = fg, .bell = true, .row = kNewsRow, .col = kNewsCol, .markup = true});
  PauseSeconds(2);
}

void Varnex::NudgeSector(int16_t sector, int delta) {
  {
    StockFile stocks(files_, kStocksFile);
    int64_t count = MarketSize(stocks.Count());
    for (int64_t k = 1; k <= count; ++k) {
      StockRecord stock;
      {
        auto hold = sharedFiles_.Lock();
        auto read = stocks.Read(k);
        if (!read) break;
        stock = *read;
        // No floor: bad news can take a price to 0; the next market move lifts it.
        if (stock.Kind == sector) stock.Current = ClampToInt16(int64_t{stock.Current} + delta);
        stocks.Write(k, stock);
      }
      int row = StockRow(k);
      door_.ClearToEol(row, 40, 0);
      ShowStockLine(stock, row);
    }
  }
  ClearNews();
  ShowOwnedColumn();
}

void Varnex::TellStory(int story, int16_t sector, const StoryTexts& texts) {
  int32_t& stage = newsStage_[static_cast<size_t>(story)];
  if (stage == 1) {
    stage = 2;
    ShowNews(texts.warning, 2);
    return;
  }
  if (stage == 2) {
    stage = 3;
    ShowNews(texts.escalation, 14);
    return;
  }
  int32_t& outcome = newsOutcome_[static_cast<size_t>(story)];
  ReseedFromTime();
  outcome = random_.Draw(3);
  bool good = outcome != 0;
  ShowNews(good ? texts.good : texts.bad, 12);
  NudgeSector(sector, good ? 1 : -1);
  stage = 1;
}

void Varnex::TellSeasonalStory(int firstMonth, int secondMonth, int16_t sector, const char* good,
                               const char* bad) {
  int month = door_.Now().month;
  if (month != firstMonth && month != secondMonth) return;
  ReseedFromTime();
  int outcome = random_.Draw(3);
  int delta = 0;
  if (outcome == 0) {
    ShowNews(good, 12);
    delta = 1;
  } else if (outcome == 1) {
    ShowNews(bad, 12);
    delta = -1;
  }
  NudgeSector(sector, delta);
}

void Varnex::AutoStrikeNews() {
  static constexpr StoryTexts kTexts = {
      "Auto Workers want better Health Care and May Strike!",
      "Auto Union and Management meeting to advert a strike!",
      "Auto Union and Management Reach a Compromise! Strike Adverted!",
      "Auto Union and Management talks collapse.  Auto Worker on Strike!",
  };
  TellStory(kAutoStrike, kSectorAuto, kTexts);
}

void Varnex::RetailNews() {
  static constexpr StoryTexts kTexts = {
      " Small recession is affecting the nations' retailers!",
      " Transportation Strike could affect goods in nations' Retail Stores!",
      " Banner week for Nations' Retailers!",
      " Consumer Confidence Crashes! Nations' Retailers report lower earnings!",
  };
  TellStory(kRetail, kSectorService, kTexts);  // the Service stocks, not the Retail ones
}

void Varnex::ChipSupplyNews() {
  static constexpr StoryTexts kTexts = {
      " United States and Japan talk tough about Technological Trade War!",
      " Severe shortage of Computer Chips may occur in the next few days!",
      " Computer Chips pour in from Mexico... Chip Shortage Crisis Adverted!",
      " United States and Japan raise trade barriers!  Supply of Chips Plummits!",
  };
  TellStory(kChipSupply, kSectorElectronics, kTexts);
}

void Varnex::BankingNews() {
  static constexpr StoryTexts kTexts = {
      " Financial institutions make a large number of bad financial moves.. ",
      " House Banking Committee begins hearings on illegal banking activity!",
      " Financial institutions get a green light from the Fed!",
      " Numerous banks fail due to embezzlement and poor management!",
  };
  TellStory(kBanking, kSectorFinancial, kTexts);
}

void Varnex::EnergyNews() {
  TellSeasonalStory(2, 10, kSectorEnergy, " Record Energy Consumptions boosts Energy Company Stocks! ",
                    " Moderate Weather reduces consumer demand for Energy!");
}

void Varnex::AutoEarningsNews() {
  TellSeasonalStory(3, 11, kSectorAuto, " Auto Companies report record earnings this season! ",
                    " Auto Companies report slower than average car sells this season!");
}

}  // namespace vx
