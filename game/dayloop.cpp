// The market day loop: the market screen, the event step with the one-key
// command prompt, and the market clock of 17 half-hour slots. Also the small
// display and input routines that every part of the game uses.
#include <array>

#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// Slot n of marketClock_ is found at index n - 1: slot 1 is 8:00, slot 10 is 12:30 and slot 17 is
// 4:00. A change in length must also reach the 17s in ClockLabel and AdvanceMarketClock.
constexpr std::array<const char*, 17> kClockLabels = {"8:00",  "8:30",  "9:00",  "9:30",  "10:00", "10:30",
                                                      "11:00", "11:30", "12:00", "12:30", "1:00",  "1:30",
                                                      "2:00",  "2:30",  "3:00",  "3:30",  "4:00"};

// The column numbers in ShowStockLine and ShowOwnedColumn are set to this text: High starts at 40,
// Last at 51 and # Owned at 66.
const char* kHeading = " Stock Number  Abbreviation  % Change  High  Low  Last  Current  # Owned";
const char* kRule = " -------------------------------------------------------------------------";

}  // namespace

void Varnex::ShowLine(const std::string& text, int fg, bool lineEnd, int bg) {
  door_.DoorPrint(std::string(text), {.fg = fg, .bg = bg, .newline = lineEnd, .markup = true});
}

void Varnex::ShowAt(int row, int col, const std::string& text, int fg, bool lineEnd, int bg) {
  door_.DoorPrint(std::string(text), {.fg = fg, .bg = bg, .row = row, .col = col, .newline = lineEnd, .markup = true});
}

void Varnex::ReadAnswer(int length) {
  door_.DoorInput({.fg = 0, .maxLength = length, .autoReturn = true, .timeout = 180, .answerFg = 14, .answerBg = 1});
}

void Varnex::ShowStockLine(const StockRecord& stock, int row) {
  ShowAt(row, 18, stock.Abbreviation, 12);
  ShowAt(row, 31, stock.PercentChange + "%", 14);
  ShowAt(row, 40, NumberText(stock.High), 11);
  ShowAt(row, 45, NumberText(stock.Low), 3);
  ShowAt(row, 51, NumberText(stock.Last), 9);
  ShowAt(row, 58, NumberText(stock.Current), 2, true);
}

void Varnex::ShowOwnedColumn() {
  StockFile stocks(files_, kStocksFile);
  int64_t count = stocks.Count();
  ReadCaller();
  // The three blanks wipe digits left from a longer number, as when 1000 shares become 5.
  for (int k = 1; k <= MarketSize(count); ++k)
    ShowAt(StockRow(k), 66, NumberText(player_.SharesOf(k)) + "   ", 12, true);
}

// Replaces player_ with the filed record, dropping changes not yet written. To change the record,
// take the lock, call this, alter player_ and call WriteCaller, all in one hold.
PlayerRecord& Varnex::ReadCaller() {
  PlayerFile players(files_, kPlayerFile);
  auto p = players.Read(callerRecord_);
  // Only another session can take the caller's record away: its caller won
  // and the game started again with a new player file.
  if (sharedFiles_.shared() && callerRecord_ >= 1 && (!p || !IsTradersName(*p, CallerKey())))
    throw TraderGone{};
  // In a game that is not shared, a failed read leaves player_ as it was.
  if (p) player_ = *p;
  return player_;
}

// Writes the whole record, so anything another session stored since the last ReadCaller would be
// undone unless both calls share one hold.
void Varnex::WriteCaller() {
  PlayerFile players(files_, kPlayerFile);
  players.Write(callerRecord_, player_);
}

std::string Varnex::ClockLabel() const {
  // A clock outside 1 to 17 shows the first label instead of reading past the table.
  int slot = marketClock_ >= 1 && marketClock_ <= 17 ? marketClock_ : 1;
  return kClockLabels[slot - 1];
}

void Varnex::ReseedFromTime() {
  LocalTime t = door_.Now();
  // 36000 seconds and 250 milliseconds give 36000250. The clock's count is shifted up by 20 bits,
  // so the lowest 20 bits of the seed come from the time of day alone.
  uint64_t mix = static_cast<uint64_t>(SecondsOf(t)) * 1000 + static_cast<uint64_t>(t.millisecond);
  random_.Reseed(mix ^ (static_cast<uint64_t>(door_.platform().clock.Millis()) << 20));
}

void Varnex::DrawSelector() {
  ReseedFromTime();
  selector_ = random_.Draw(20);
}

// The loop has no exit of its own; a session leaves it from inside a step, for instance by the
// TraderGone that ReadCaller throws. The first drawing neither clears the screen nor calls
// FindPlayerRecord, so callerRecord_ must be set beforehand.
void Varnex::DayLoop() {
  Next next = DrawMarketScreen();
  for (;;) {
    if (next == Next::kRedraw) {
      door_.ClearScreen(0);
      FindPlayerRecord();
      next = DrawMarketScreen();
    } else {
      next = EventStep();
    }
  }
}

void Varnex::ShowMarketOpening() {
  // The greeting borrows the status row for two seconds, so ShowStatusRow has to be called after
  // it to wipe it and put the round and time back.
  if (marketClock_ != 1) return;
  ShowAt(kStatusRow, 1, "Ding! Ding! The Market has Opened For Today!", 12);
  PauseSeconds(2);
}

void Varnex::ShowStatusRow() {
  door_.ClearToEol(kStatusRow, 1, 0);
  ShowAt(kStatusRow, 1,
         "}[}Rounds Played = ^" + NumberText(player_.RoundsPlayed) + "^}]} Market Time :^ " + ClockLabel() + "^", 7);
}

void Varnex::ShowStockTable() {
  // The heading and rule print at the cursor while the stocks go to fixed rows, so the cursor must
  // be at the top of a cleared screen.
  ShowLine(kHeading, 10);
  ShowLine(kRule, 8);
  StockFile stocks(files_, kStocksFile);
  int64_t count = MarketSize(stocks.Count());
  for (int64_t k = 1; k <= count; ++k) {
    auto stock = stocks.Read(k);
    if (!stock) break;
    int row = StockRow(k);
    ShowAt(row, 1, " [`" + NumberText(k) + "`]", 8);
    ShowStockLine(*stock, row);
  }
}

Varnex::Next Varnex::DrawMarketScreen() {
  ShowStockTable();
  // Must precede ShowStatusRow, which takes the rounds played from player_.
  ReadCaller();
  ShowMarketOpening();
  ShowStatusRow();
  ShowOwnedColumn();
  door_.DoorPrint(" NEWS: ",
                  {.fg = 8, .bg = 7, .blink = true, .bell = true, .row = kNewsRow, .col = 1, .markup = true});
  return Next::kEventStep;
}

// Nine selectors start an event; the others, and the 0 that EventStep leaves behind, do nothing.
void Varnex::RunEvent(int selector) {
  switch (selector) {
    case 3: ComputerTraderBuys(); break;
    case 5: ComputerTraderSells(); break;
    case 7: AutoStrikeNews(); break;
    case 9: RetailNews(); break;
    case 10: PayStockDividend(); break;
    case 11: ChipSupplyNews(); break;
    case 13: BankingNews(); break;
    case 17: EnergyNews(); break;
    case 19: AutoEarningsNews(); break;
    default: break;
  }
}

// The event run here was drawn by the command or clock step before it, so its news appears ahead
// of the next prompt.
Varnex::Next Varnex::EventStep() {
  EnforceSecRule();
  CheckForWinner();
  RunEvent(selector_);
  door_.ClearToEol(kQuestionRow, 1, 0);
  // Without this, a command that draws no selector, such as help, would be followed by the same
  // event again.
  selector_ = 0;

  door_.DoorInput({.text = "Command `[` }Money on Hand =} ^" + NumberText(player_.MoneyOnHand) +
                           "^ `]`  ^Q^ to `QUIT` - ^?^ For `HELP` : ",
                   .fg = 2,
                   .row = kQuestionRow,
                   .col = 1,
                   .maxLength = 1,
                   .autoReturn = true,
                   .timeout = promptTimeout_,
                   .answerFg = 10});
  std::string answer = Upper(s_.InputText);
  // The field takes one character, so this two-character answer comes from DoorInput and not from
  // a key. It is what moves the market clock on.
  if (answer == "-1") return AdvanceMarketClock();
  if (answer == "?") return OnlineHelp();
  if (answer == "Q") {
    RankPlayers();
    EndSession();
  }
  if (answer == "X") return Status();
  if (answer == "D") return Deposit();
  if (answer == "W") return Withdraw();
  if (answer == "B") return Buy();
  if (answer == "S") return Sell();
  if (answer == "T") return OfferOnTradeBoard();
  if (answer == "A") return BuyFromTradeBoard();
  if (answer == "I") return Instructions();
  // Other keys, and Enter alone, draw the market screen afresh.
  return Next::kRedraw;
}

Varnex::Next Varnex::AdvanceMarketClock() {
  ++marketClock_;
  // Slot 17 is the last of the day: the step to 18 pays the dividends and sets the clock back to
  // 1.
  if (marketClock_ > 17) {
    ClearNews();
    door_.DoorPrint("Dividends Payed for Online Players' CDs, Mutual Funds, Savings & Bonds!",
                    {.fg = 12, .bell = true, .row = kNewsRow, .col = kNewsCol, .markup = true});
    PaySavingsDividends();
    marketClock_ = 1;
    door_.ClearToEol(kQuestionRow, 7, 0);
    door_.DoorInput({.text = "Would you Like to Play Another Round [`Y`/`N`] : ",
                     .fg = 2,
                     .row = kQuestionRow,
                     .col = 1,
                     .maxLength = 1,
                     .autoReturn = true,
                     .timeout = 180,
                     .answerFg = 10});
    std::string answer = Upper(s_.InputText);
    if (answer == "N") {
      RankPlayers();
      EndSession();
    }
    if (answer == "Y") {
      {
        auto hold = sharedFiles_.Lock();
        ReadCaller();
        // Added in 64 bits and brought back into the field's range, so a count of 32767 cannot
        // wrap to a negative one and slip under the daily limit.
        player_.RoundsPlayed = ClampToInt16(int64_t{player_.RoundsPlayed} + 1);
        WriteCaller();
      }
      // With roundsPerDay_ at 3, going from 2 to 3 plays on and going from 3 to 4 is refused.
      if (player_.RoundsPlayed > roundsPerDay_) {
        RefuseMoreRounds();
      }
    }
  }
  ShowMarketOpening();
  ShowStatusRow();
  // Also reseeds the generator, just before MoveMarket; the selector drawn waits for the next
  // EventStep.
  DrawSelector();
  MoveMarket();
  return Next::kEventStep;
}

}  // namespace vx
