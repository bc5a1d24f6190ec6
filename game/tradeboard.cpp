// The trade board between players: a seller posts a block of shares for an
// asking price and a number of days (T), any later caller may buy the block
// while the seller is away (A), and each session start drops closed offers
// and gives lapsed ones back to their sellers.
//
// Every change that spans two files (the seller's holding and the new offer;
// the buyer, the seller and the offer; a lapsed offer and its seller) is one
// WriteGroup, so a crash leaves all of it or none of it.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "game/journal.h"
#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr const char* kTradeScratch = "trade.$$$";
constexpr int32_t kLargestBlock = std::numeric_limits<int16_t>::max();  // BlockShares is 16 bits

// A block of no shares or fewer would hand shares out of nothing.
const char* kNoBlock = "You Must Offer at Least One Share!";
const char* kBlockTooLarge = "A Block can Hold at Most 32767 Shares!";
const char* kNegativePrice = "The Asking Price can't be Less than 0!";
const char* kNegativeDays = "The Number of Days can't be Less than 0!";
// SellerRecord is 16 bits; a record past that could not be paid.
const char* kUnnamedSeller = "Your Record can't be Named on the Trade Board!";
const char* kTooManyShares = "That is more shares than you can hold!";
const char* kTooMuchMoney = "That is more money than an account can hold!";
const char* kSellerTooRich = "That is more money than the Seller's account can hold!";
// Bought, lapsed or moved by another caller's session while this one looked.
const char* kOfferGone = "That Block is no longer for Sale!";

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A lapsed block goes back into its holding slot (1-17); only a stock of the
// market (1-16) is offered or bought.
bool HasSlot(int k) { return k >= 1 && k <= PlayerRecord::kShareSlots; }

int64_t OfferCount(FileSystem& files) { return RecordCount(files.Size(kTradeFile), TradeRecord::kSize); }

TradeRecord Closed(TradeRecord offer) {
  offer.Abbreviation = FixedText("DELETE", 6);
  return offer;
}

// Player record n, when the file has one. Neither the file nor the record is
// ever made here: after a win the player file starts again, and an old
// offer's SellerRecord may name a record that is not there (yet).
std::optional<PlayerRecord> ReadPlayer(FileSystem& files, int64_t n) {
  if (n < 1 || n > RecordCount(files.Size(kPlayerFile), PlayerRecord::kSize)) return std::nullopt;
  PlayerFile players(files, kPlayerFile);
  return players.Read(n);
}

// Where the offer as it was shown is on the board now: its own number
// first, else wherever another session's compaction moved it; 0 when it is
// gone. An offer is known by its whole content.
int64_t StillOffered(FileSystem& files, int64_t shownAt, const TradeRecord& shown) {
  if (!files.Exists(kTradeFile)) return 0;
  TradeFile board(files, kTradeFile);
  const int64_t count = OfferCount(files);
  const std::string wanted = shown.Encode();
  if (shownAt <= count) {
    std::optional<TradeRecord> now = board.Read(shownAt);
    if (now && now->Encode() == wanted) return shownAt;
  }
  for (int64_t n = 1; n <= count; ++n) {
    std::optional<TradeRecord> now = board.Read(n);
    if (!now) break;
    if (now->Encode() == wanted) return n;
  }
  return 0;
}

// Buyer pays, gains the block, seller is paid, offer closed: one group.
// Returns why the purchase cannot be made, or nullptr once it is made.
const char* Purchase(FileSystem& files, int32_t buyerRecord, PlayerRecord buyer, PlayerRecord seller,
                     int64_t offerNumber, const TradeRecord& offer) {
  const int k = offer.StockNumber;
  int64_t shares = int64_t{buyer.Shares[k - 1]} + offer.BlockShares;
  int64_t money = int64_t{buyer.MoneyOnHand} - offer.AskingPrice;
  if (!FitsInt32(shares)) return kTooManyShares;
  if (!FitsInt32(money)) return kTooMuchMoney;
  buyer.Shares[k - 1] = static_cast<int32_t>(shares);
  buyer.MoneyOnHand = static_cast<int32_t>(money);

  WriteGroup group(files);
  if (offer.SellerRecord == buyerRecord) {
    // Buying one's own offer: the money comes straight back.
    buyer.MoneyOnHand = static_cast<int32_t>(money + offer.AskingPrice);
  } else {
    int64_t paid = int64_t{seller.MoneyOnHand} + offer.AskingPrice;
    if (!FitsInt32(paid)) return kSellerTooRich;
    seller.MoneyOnHand = static_cast<int32_t>(paid);
    group.Put(kPlayerFile, offer.SellerRecord, seller);
  }
  group.Put(kPlayerFile, buyerRecord, buyer);
  group.Put(kTradeFile, offerNumber, Closed(offer));
  group.Commit();
  return nullptr;
}

}  // namespace

Varnex::Next Varnex::OfferOnTradeBoard() {
  Ask("Enter Stock ^NUMBER^ For TRADE SELL From Above List : ");
  int32_t k = RoundedAnswer();
  ReadCaller();
  // Only stocks of the market are held; any other number holds nothing.
  int32_t held = InMarket(k) ? player_.SharesOf(k) : 0;
  Ask("You have ^" + NumberText(held) + "^ Shares. Enter Number of Shares To Trade : ");
  int32_t quantity = RoundedAnswer();
  if (quantity > held) {
    Refuse("You Haven't That Many Shares!");
    return Next::kEventStep;
  }
  Ask("How much Are You Asking for this BLOCK of stock : ");
  int32_t price = RoundedAnswer();
  Ask("How many days are these up for Trade Sell : ");
  int32_t days = RoundedAnswer();

  StockFile stocks(files_, kStocksFile);
  if (k < 1 || k > MarketSize(stocks.Count())) {
    Refuse("No Such Stock Exists! ");
    return Next::kEventStep;
  }
  const char* refusal = nullptr;
  if (quantity < 1)
    refusal = kNoBlock;
  else if (quantity > kLargestBlock)
    refusal = kBlockTooLarge;
  else if (price < 0)
    refusal = kNegativePrice;
  else if (days < 0)
    refusal = kNegativeDays;
  else if (callerRecord_ < 1 || callerRecord_ > std::numeric_limits<int16_t>::max())
    refusal = kUnnamedSeller;
  if (refusal) {
    Refuse(refusal);
    return Next::kEventStep;
  }

  StockRecord stock = stocks.Read(k).value_or(StockRecord{});
  TradeRecord offer;
  offer.StockNumber = static_cast<int16_t>(k);
  offer.Abbreviation = stock.Abbreviation;
  offer.SellerRecord = static_cast<int16_t>(callerRecord_);
  offer.AskingPrice = price;
  offer.BlockShares = static_cast<int16_t>(quantity);
  offer.ExpiryDay = RoundToInt32(today_ + days);

  {
    // The holding as it is now, not as it was when the caller was asked.
    auto hold = sharedFiles_.Lock();
    ReadCaller();
    if (quantity > player_.SharesOf(k)) {
      refusal = "You Haven't That Many Shares!";
    } else {
      player_.Shares[k - 1] -= quantity;
      // The shares leave the holding and join the offer in one step.
      WriteGroup group(files_);
      group.Put(kPlayerFile, callerRecord_, player_);
      group.Put(kTradeFile, OfferCount(files_) + 1, offer);
      group.Commit();
    }
  }
  if (refusal) {
    Refuse(refusal);
    return Next::kEventStep;
  }
  ShowOwnedColumn();
  return Next::kEventStep;
}

Varnex::Next Varnex::BuyFromTradeBoard() {
  DrawSelector();
  door_.ClearScreen(0);
  // No board is an empty board; browsing does not create one.
  int64_t count = files_.Exists(kTradeFile) ? OfferCount(files_) : 0;
  for (int64_t n = 1; n <= count; ++n) {
    std::optional<TradeRecord> offer = TradeFile(files_, kTradeFile).Read(n);
    if (!offer) break;
    door_.ClearScreen(0);
    if (offer->StockNumber == 0) break;
    // A closed offer, or one whose stock number is no stock of the market (a
    // damaged board or a shortened table).
    if (offer->Closed() || !InMarket(offer->StockNumber)) continue;
    // Nobody could be paid for an offer whose seller's record is gone (the
    // player file started again after a win); the next upkeep closes it.
    std::optional<PlayerRecord> seller = ReadPlayer(files_, offer->SellerRecord);
    if (!seller) continue;

    ShowLine("Stock : " + offer->Abbreviation, 10);
    ShowLine("Shares : " + NumberText(offer->BlockShares), 10);
    ShowLine("Asking Price for Block of Stocks : " + NumberText(offer->AskingPrice), 10);
    door_.NewLines(2);
    ShowLine("[^B^]uy Block of Stocks [^N^]ext [^Q^]uit", 15, false);
    ReadAnswer(1);
    std::string key = Upper(s_.InputText);
    if (key == "Q") return Next::kRedraw;
    if (key != "B") continue;

    const char* refusal = nullptr;
    {
      auto hold = sharedFiles_.Lock();
      ReadCaller();
      const int64_t at = StillOffered(files_, n, *offer);
      if (!at)
        refusal = kOfferGone;
      else if (offer->AskingPrice > player_.MoneyOnHand)
        refusal = "You Can't Afford it!";
      // The seller's record as it is now: they may be playing too.
      else if (std::optional<PlayerRecord> now = ReadPlayer(files_, offer->SellerRecord))
        refusal = Purchase(files_, callerRecord_, player_, *now, at, *offer);
      else
        refusal = kOfferGone;
    }
    if (refusal) {
      ShowLine(refusal, 12);
      door_.PressEnter();
      continue;
    }
    ReadCaller();
    door_.ClearScreen(0);
    ShowLine("Bought!", 12);
    door_.PressEnter();
  }
  door_.ClearScreen(0);
  ShowLine("No more Stocks for Trade!", 12);
  door_.PressEnter();
  return Next::kRedraw;
}

void Varnex::SplitBlocksOnBoard(int stockNumber, std::vector<PlayerRecord>& players, WriteGroup& group) {
  if (!files_.Exists(kTradeFile)) return;  // a split makes no board
  TradeFile board(files_, kTradeFile);
  const int64_t count = board.Count();
  for (int64_t n = 1; n <= count; ++n) {
    std::optional<TradeRecord> offer = board.Read(n);
    if (!offer) break;
    if (offer->StockNumber != stockNumber || offer->Closed()) continue;
    // The block keeps its asking price and so its value, as a holding does.
    const int32_t doubled = 2 * int32_t{offer->BlockShares};
    if (doubled >= std::numeric_limits<int16_t>::min() && doubled <= kLargestBlock) {
      offer->BlockShares = static_cast<int16_t>(doubled);
      group.Put(kTradeFile, n, *offer);
      continue;
    }
    const int64_t seller = offer->SellerRecord;
    if (seller >= 1 && seller <= static_cast<int64_t>(players.size()) && HasSlot(stockNumber)) {
      int32_t& held = players[static_cast<size_t>(seller - 1)].Shares[stockNumber - 1];
      held = ClampToInt32(int64_t{held} + doubled);
    }
    group.Put(kTradeFile, n, Closed(*offer));
  }
}

void Varnex::CompactTradeBoard() {
  // Taken and lapsed offers and empty slots go; open ones keep their order.
  std::vector<TradeRecord> open;
  bool dropped = false;
  {
    TradeFile board(files_, kTradeFile);
    int64_t count = board.Count();
    dropped = files_.Size(kTradeFile) != count * static_cast<int64_t>(TradeRecord::kSize);
    for (int64_t n = 1; n <= count; ++n) {
      auto offer = board.Read(n);
      if (!offer) break;
      if (!offer->Closed() && offer->StockNumber > 0)
        open.push_back(*offer);
      else
        dropped = true;
    }
  }

  if (open.empty()) {
    files_.Remove(kTradeFile);
    if (files_.Exists(kTradeScratch)) files_.Remove(kTradeScratch);
    return;
  }
  if (dropped) {
    // The new board is whole and on disk before it takes the old one's name,
    // so at every moment each open offer is in one board or the other.
    std::string bytes;
    for (const auto& offer : open) bytes += offer.Encode();
    files_.WriteScratch(kTradeScratch, bytes);
    files_.RenameOver(kTradeScratch, kTradeFile);
  }

  // Lapsed offers give their shares back and are marked; the next session's
  // compaction removes them. An offer whose seller's record is gone closes
  // now, whatever its day: nobody could be paid for it or take it back. All
  // of it is one group: one journal and one flush, however many lapse.
  WriteGroup group(files_);
  std::map<int64_t, std::optional<PlayerRecord>> sellers;  // as the group leaves them
  for (size_t i = 0; i < open.size(); ++i) {
    const TradeRecord& offer = open[i];
    const int k = offer.StockNumber;
    auto [at, added] = sellers.try_emplace(offer.SellerRecord);
    if (added) at->second = ReadPlayer(files_, offer.SellerRecord);
    std::optional<PlayerRecord>& seller = at->second;
    if (offer.ExpiryDay > today_ && seller) continue;
    if (seller && HasSlot(k)) {
      int64_t shares = int64_t{seller->Shares[k - 1]} + offer.BlockShares;
      // A holding that cannot take the block back keeps the offer open.
      if (!FitsInt32(shares)) continue;
      seller->Shares[k - 1] = static_cast<int32_t>(shares);
      group.Put(kPlayerFile, offer.SellerRecord, *seller);
    }
    // A seller whose record is gone gets nothing back; the offer closes.
    group.Put(kTradeFile, static_cast<int64_t>(i) + 1, Closed(offer));
  }
  group.Commit();
}

}  // namespace vx
