// The caller's own commands at the market prompt: trade with the market at
// the current price, move money between hand and bank, look at the status,
// the help and the instructions.
#include <cstdint>
#include <limits>

#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// Sums and products are worked out in int64_t and tested here before they are narrowed to a
// record's 32-bit field: 2147483647 + 1 arrives as 2147483648 and fails instead of wrapping to a
// negative balance.
bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A negative quantity would reverse the trade and make money from nothing.
const char* kNegativeQuantity = "You can't trade a negative number of shares!";
// A story can take a price to 0 or below; nothing can be traded at it.
const char* kNoPrice = "That Stock has no price to trade at right now!";
const char* kTooMuchMoney = "That is more money than an account can hold!";
const char* kTooManyShares = "That is more shares than you can hold!";

}  // namespace

// The answer is left in s_.InputText, where AnswerValue and RoundedAnswer pick it up, so read it
// before the next prompt replaces it.
void Varnex::Ask(const std::string& prompt) {
  door_.ClearToEol(kQuestionRow, 1, 0);
  door_.DoorInput({.text = prompt,
                   .fg = 3,
                   .row = kQuestionRow,
                   .col = 1,
                   .maxLength = 20,
                   .autoReturn = true,
                   .timeout = 180,
                   .answerFg = 10});
}

// Uses the question's own row and then waits for Enter. The trades call it after their hold on the
// shared files has ended, so that a caller who is slow to press Enter does not keep other sessions
// waiting.
void Varnex::Refuse(const std::string& message) {
  door_.ClearToEol(kQuestionRow, 1, 0);
  door_.DoorPrint(std::string(message), {.fg = 11, .row = kQuestionRow, .col = 1, .markup = true});
  door_.PressEnter();
}

double Varnex::AnswerValue() const { return TextValue(s_.InputText); }
int32_t Varnex::RoundedAnswer() const { return RoundToInt32(AnswerValue()); }

// The stock's price as it is now; 0 for a number that is no stock of the market.
int16_t Varnex::PriceOf(int32_t k) {
  // The file is opened anew on each call, so the second call of a trade, made under the lock, sees
  // a price that another session has written since the first.
  StockFile stocks(files_, kStocksFile);
  if (k < 1 || k > MarketSize(stocks.Count())) return 0;
  return stocks.Read(k).value_or(StockRecord{}).Current;
}

// Another caller's market move changed the price while this one answered:
// the trade is asked for again at the new price, never made at the old.
void Varnex::TellPriceMoved(int16_t price) {
  Refuse("The Price Moved to ^$" + PlainNumber(price) + "^ while you Answered! ");
}

// The price is read before the question and again under the lock, and shares change hands only if
// the two agree. With 1000 on hand and a price of 50 the caller is offered 20 shares; if the price
// is 60 by the time they answer, nothing is bought and the question comes back offering 16.
Varnex::Next Varnex::Buy() {
  // Sets selector_, which picks the market event that EventStep runs once this command has
  // returned.
  DrawSelector();
  Ask("Enter Stock ^NUMBER^ to Buy From Above List : ");
  int32_t k = RoundedAnswer();
  {
    StockFile stocks(files_, kStocksFile);
    if (k < 1 || k > MarketSize(stocks.Count())) {
      Refuse("No Such Stock Exists! ");
      return Next::kEventStep;
    }
  }
  int16_t price = PriceOf(k);
  for (;;) {
    // Tested on each pass, because a trade asked for again comes back with a new price, and that
    // may be 0 or less. It must also stay ahead of the division below.
    if (price < 1) {
      Refuse(kNoPrice);
      return Next::kEventStep;
    }
    int64_t affordable = player_.MoneyOnHand / price;
    if (affordable < 0) affordable = 0;
    Ask(" You can purchase ^" + NumberText(affordable) + "^ Shares. How Many Shares Do You Wish To Purchase  : ");
    int32_t quantity = RoundedAnswer();
    const char* refusal = nullptr;
    int16_t now = 0;
    {
      // The price and the caller's record in the one hold that trades.
      auto hold = sharedFiles_.Lock();
      ReadCaller();
      now = PriceOf(k);
      // 64 bits are needed: 32767 times a large quantity is far beyond an int32_t. The cost uses
      // the price the caller saw, which is the right one only when the next test finds it
      // unchanged.
      int64_t cost = int64_t{price} * quantity;
      if (now != price) {
        // asked again below
      } else if (quantity < 0) {
        // Must come before the money test: -10 shares at 50 cost -500, which would pass as
        // affordable.
        refusal = kNegativeQuantity;
      } else if (cost > player_.MoneyOnHand) {
        refusal = "Not Enough Money On Hand. Sell Some Stocks OR Withdraw From Bank!";
      } else if (!FitsInt32(int64_t{player_.SharesOf(k)} + quantity)) {
        refusal = kTooManyShares;
      } else {
        // Stock numbers start at 1 and Shares at 0. k is known to be in the market here, since now
        // equals a price of at least 1 and PriceOf gives 0 for other numbers.
        player_.Shares[k - 1] += quantity;
        player_.MoneyOnHand = static_cast<int32_t>(player_.MoneyOnHand - cost);
        WriteCaller();
      }
    }
    // Handled after the block, so the lock is free while the caller reads the message.
    if (now != price) {
      price = now;
      TellPriceMoved(price);
      continue;
    }
    if (refusal)
      Refuse(refusal);
    else
      ShowOwnedColumn();
    return Next::kEventStep;
  }
}

// Works like Buy, with a first round of tests before the lock to refuse plain mistakes early. The
// tests repeated under the lock are the ones that decide, as they see the record and price of that
// moment.
Varnex::Next Varnex::Sell() {
  DrawSelector();
  Ask("Enter Stock ^NUMBER^ to SELL From Above List : ");
  int32_t k = RoundedAnswer();
  // The price the caller sells at is the one on the screen as they answer.
  int16_t price = PriceOf(k);
  for (;;) {
    ReadCaller();
    // A number outside the market counts as 0 shares held. Asking to sell 5 of it is then refused
    // as too many shares, and asking for 0 gets as far as the test for the stock itself.
    int32_t held = InMarket(k) ? player_.SharesOf(k) : 0;
    Ask("You have ^" + NumberText(held) + "^ Shares. Enter Number of Shares To Sell : ");
    int32_t quantity = RoundedAnswer();
    if (quantity > held) {
      Refuse("You Haven't That Many Shares!");
      return Next::kEventStep;
    }
    {
      StockFile stocks(files_, kStocksFile);
      if (k < 1 || k > MarketSize(stocks.Count())) {
        Refuse("No Such Stock Exists! ");
        return Next::kEventStep;
      }
    }
    if (quantity < 0) {
      Refuse(kNegativeQuantity);
      return Next::kEventStep;
    }
    if (price < 1) {
      Refuse(kNoPrice);
      return Next::kEventStep;
    }
    const char* refusal = nullptr;
    int16_t now = 0;
    {
      // Read again: the record may have changed while the caller typed (an
      // offer of theirs bought on another node pays them), and so may the price.
      auto hold = sharedFiles_.Lock();
      ReadCaller();
      now = PriceOf(k);
      int64_t proceeds = int64_t{price} * quantity;
      if (now != price) {
        // asked again below
      } else if (quantity > player_.SharesOf(k)) {
        refusal = "You Haven't That Many Shares!";
      } else if (!FitsInt32(player_.MoneyOnHand + proceeds)) {
        // 100000 shares at 32767 bring 3276700000, more than the field can hold, so the sale is
        // refused whole and the shares stay with the caller.
        refusal = kTooMuchMoney;
      } else {
        player_.MoneyOnHand = static_cast<int32_t>(player_.MoneyOnHand + proceeds);
        player_.Shares[k - 1] -= quantity;
        WriteCaller();
      }
    }
    if (now != price) {
      price = now;
      TellPriceMoved(price);
      continue;
    }
    if (refusal) {
      Refuse(refusal);
      return Next::kEventStep;
    }
    ShowOwnedColumn();
    return Next::kEventStep;
  }
}

Varnex::Next Varnex::Deposit() {
  DrawSelector();
  Ask(" You Have ^$" + NumberText(player_.MoneyOnHand) + "^ on Hand. Deposit How Much Money Into Bank : ");
  double amount = AnswerValue();
  if (amount < 1) {
    Refuse(" None Dollar Amount Specified - Returning...");
    return Next::kEventStep;
  }
  const char* refusal = nullptr;
  {
    auto hold = sharedFiles_.Lock();
    ReadCaller();
    // A double holds a sum beyond the int32_t limit, so 2147483000 in the bank plus 1000 is seen
    // as 2147484000 and refused before anything is converted.
    double bank = player_.MoneyInBank + amount;
    if (player_.MoneyOnHand < amount) {
      refusal = " You don't have that much money! ";
    } else if (bank > std::numeric_limits<int32_t>::max()) {
      refusal = kTooMuchMoney;
    } else {
      player_.MoneyInBank = RoundToInt32(bank);
      player_.MoneyOnHand = RoundToInt32(player_.MoneyOnHand - amount);
      WriteCaller();
    }
  }
  // A refused deposit ends here, so the computer trader below moves money only after the caller's
  // own deposit went through.
  if (refusal) {
    Refuse(refusal);
    return Next::kEventStep;
  }

  // A computer trader banks a sixth of its cash too.
  int draw = random_.Draw(3);
  // A draw of 0 is turned into player record 3; 1 and 2 are used as they are.
  int64_t trader = draw == 0 ? 3 : draw;
  // This second hold lasts to the end of the function, so it covers the trader's read and write
  // and the caller's record read after them.
  auto hold = sharedFiles_.Lock();
  PlayerFile players(files_, kPlayerFile);
  if (auto t = players.Read(trader)) {
    int32_t share = RoundToInt32(t->MoneyOnHand / 6.0);
    // With 1000 on hand the share is 167, leaving 833. With -600 the share is -100, which is more
    // than -600, so a trader in debt is left alone.
    if (share <= t->MoneyOnHand && FitsInt32(int64_t{t->MoneyInBank} + share)) {
      t->MoneyOnHand -= share;
      t->MoneyInBank += share;
      players.Write(trader, *t);
    }
  }
  ReadCaller();
  return Next::kEventStep;
}

// Unlike Deposit, the answer is rounded to whole dollars first, so 0.4 becomes 0 and is refused.
// All the tests run under the lock against the record just read, and the two balances change
// together or not at all.
Varnex::Next Varnex::Withdraw() {
  DrawSelector();
  Ask("You have ^$" + NumberText(player_.MoneyInBank) + "^ in the Bank. Withdraw How Much Money From Bank : ");
  int32_t amount = RoundedAnswer();
  const char* refusal = nullptr;
  {
    auto hold = sharedFiles_.Lock();
    ReadCaller();
    if (amount < 1) {
      refusal = " None Dollar Amount Specified - Returning...";
    } else if (amount > player_.MoneyInBank) {
      refusal = " You don't have that much money in the Bank! ";
    } else if (!FitsInt32(int64_t{player_.MoneyOnHand} + amount)) {
      refusal = kTooMuchMoney;
    } else {
      player_.MoneyOnHand += amount;
      player_.MoneyInBank -= amount;
      WriteCaller();
    }
  }
  if (refusal) {
    Refuse(refusal);
    return Next::kEventStep;
  }

  // A computer trader takes a sixth of its savings out too.
  int draw = random_.Draw(3);
  int64_t trader = draw == 0 ? 3 : draw;
  auto hold = sharedFiles_.Lock();
  PlayerFile players(files_, kPlayerFile);
  if (auto t = players.Read(trader)) {
    int32_t share = RoundToInt32(t->MoneyInBank / 6.0);
    // Savings of -600 give a share of -100 and would leave -500, so the test fails and nothing
    // moves.
    if (int64_t{t->MoneyInBank} - share >= 0 && FitsInt32(int64_t{t->MoneyOnHand} + share)) {
      t->MoneyInBank -= share;
      t->MoneyOnHand += share;
      players.Write(trader, *t);
    }
  }
  ReadCaller();
  return Next::kEventStep;
}

// Both pages wipe the market screen, hence kRedraw at the end. The caller's record is read again
// after RankPlayers so that player_ matches the file.
Varnex::Next Varnex::Status() {
  door_.ClearScreen(0);
  ReadCaller();
  ShowLine(" Displaying User Status:", 12);
  ShowLine(" ^Trader^ @:@ " + player_.Name, 3);
  ShowLine(" ^Money on Hand^ @:@ " + NumberText(player_.MoneyOnHand), 3);
  ShowLine(" ^Money in Bank^ @:@ " + NumberText(player_.MoneyInBank), 3);
  door_.PressEnter();

  door_.ClearScreen(0);
  ShowLine(" Stock Status...", 12);
  ShowStockTable();
  ShowOwnedColumn();
  door_.NewLines(2);
  door_.PressEnter();
  RankPlayers();
  ReadCaller();
  return Next::kRedraw;
}

Varnex::Next Varnex::OnlineHelp() {
  door_.ClearScreen(0);
  door_.DrawBox({.top = 2,
                 .left = 10,
                 .bottom = 21,
                 .right = 60,
                 .border = 1,
                 .frameFg = 11,
                 .fillFg = 8,
                 .fillChar = ' ',
                 .shadow = 3,
                 .titleFg = 8,
                 .titleBg = 3},
                "Online Help");
  struct Line {
    int row, fg;
    const char* text;
  };
  // The rows run from 4 to 18, with 11 left blank, inside the box's rows 2 to 21. The letters must
  // match those EventStep tests for; a new command needs a line here and a test there.
  static constexpr Line kLines[] = {
      {4, 15, "STOCK TRADING COMMANDS"},
      {5, 11, "[^B^] BUY Stocks  "},
      {6, 11, "[^S^] SELL Stocks "},
      {7, 8, "================================="},
      {8, 11, "[^I^] DISPLAY Instructions"},
      {9, 8, "================================="},
      {10, 15, "BANKING COMMANDS"},
      {12, 11, "[^D^] DEPOSIT Money In Bank"},
      {13, 11, "[^W^] WITHDRAW Money From Bank"},
      {14, 8, "================================="},
      {15, 11, "[^X^] YOUR Status"},
      {16, 11, "[^Q^] QUIT Game"},
      {17, 11, "[^T^] SELL TRADE with other Players"},
      {18, 11, "[^A^] BUY TRADE with other Players"},
  };
  for (const Line& line : kLines) ShowAt(line.row, 13, line.text, line.fg, true);
  door_.PressEnter();
  return Next::kRedraw;
}

Varnex::Next Varnex::Instructions() {
  door_.ShowPagedFile("instruct.asc", 0, 0);
  door_.PressEnter();
  return Next::kRedraw;
}

}  // namespace vx
