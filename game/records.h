// The game's record layouts: fixed-length, little-endian, no padding, no
// header. Encoded and decoded field by field, never by casting memory.
//
// Text fields hold exactly their width: storing left-justifies, cuts or pads
// with blanks; readers trim trailing blanks before they compare.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Left-justifies `s` in a field of `width` bytes (cut or blank-padded).
std::string FixedText(std::string_view s, size_t width);

// StockRecord::Kind: the stock's sector.
enum Sector : int16_t {
  kSectorAuto = 1,
  kSectorEnergy,
  kSectorUtility,
  kSectorElectronics,
  kSectorService,
  kSectorRetail,
  kSectorFinancial,
};
// Their names, kSectorNames[Kind - 1].
inline constexpr std::array<std::string_view, 7> kSectorNames = {"Auto",    "Energy", "Utility",  "Electronics",
                                                                 "Service", "Retail", "Financial"};

// stocks.dat; the stock number is the record number.
//   offset width type field
//    0      6    text Abbreviation
//    6      2    i16  Kind (1 Auto .. 7 Financial)
//    8      4    text PercentChange ("+12", "-0", "+ 1")
//   12      2    i16  Low
//   14      2    i16  High
//   16      2    i16  Last
//   18      2    i16  Current
struct StockRecord {
  static constexpr size_t kSize = 20;
  std::string Abbreviation = std::string(6, ' ');
  int16_t Kind = 0;
  std::string PercentChange = std::string(4, ' ');
  int16_t Low = 0, High = 0, Last = 0, Current = 0;

  std::string Encode() const;
  static StockRecord Decode(std::string_view bytes);  // short input reads as zeros
  bool operator==(const StockRecord&) const = default;
};

// A stock table holds at most 16 stocks, the ones a player can hold; a
// table made longer by hand has only its first 16 in the market.
inline constexpr int kMaxStocks = 16;
inline int64_t MarketSize(int64_t stockRecords) { return stockRecords < kMaxStocks ? stockRecords : kMaxStocks; }
inline bool InMarket(int64_t k) { return k >= 1 && k <= kMaxStocks; }

// player.dat
//   offset width type      field
//    0     30    text      Name
//   30     15    text      NetWorth (number text: " 1500", "-20")
//   45      4    i32       MoneyOnHand
//   49      4    i32       MoneyInBank
//   53     68    17 x i32  Shares (stock k at 53 + 4(k-1); slot 17 exists but no stock 17)
//  121      2    i16       RoundsPlayed
//  123      4    i32       LastPlayDay (Julian Day Number)
struct PlayerRecord {
  static constexpr size_t kSize = 127;
  static constexpr int kShareSlots = 17;
  std::string Name = std::string(30, ' ');
  std::string NetWorth = std::string(15, ' ');
  int32_t MoneyOnHand = 0;
  int32_t MoneyInBank = 0;
  std::array<int32_t, kShareSlots> Shares{};
  int16_t RoundsPlayed = 0;
  int32_t LastPlayDay = 0;

  // Shares of stock k (1-based); 0 for a number outside 1-17. Slot 17 is
  // kept and counted but belongs to no stock of the market.
  int32_t SharesOf(int k) const { return k >= 1 && k <= kShareSlots ? Shares[k - 1] : 0; }
  // The leading number of the NetWorth text, rounded; 0 when none.
  int32_t NetWorthValue() const;
  void SetName(std::string_view s) { Name = FixedText(s, 30); }
  void SetNetWorth(std::string_view s) { NetWorth = FixedText(s, 15); }

  std::string Encode() const;
  static PlayerRecord Decode(std::string_view bytes);
  bool operator==(const PlayerRecord&) const = default;
};

// trade.dat, one offer on the trade board
//   offset width type field
//    0      2    i16  StockNumber (0: an empty slot)
//    2      6    text Abbreviation ("DELETE" once taken or lapsed)
//    8      2    i16  SellerRecord
//   10      4    i32  AskingPrice (for the whole block)
//   14      2    i16  BlockShares
//   16      4    i32  ExpiryDay (Julian Day Number)
struct TradeRecord {
  static constexpr size_t kSize = 20;
  int16_t StockNumber = 0;
  std::string Abbreviation = std::string(6, ' ');
  int16_t SellerRecord = 0;
  int32_t AskingPrice = 0;
  int16_t BlockShares = 0;
  int32_t ExpiryDay = 0;

  // Taken or lapsed: "DELETE", compared without regard to case and trailing blanks.
  bool Closed() const;

  std::string Encode() const;
  static TradeRecord Decode(std::string_view bytes);
  bool operator==(const TradeRecord&) const = default;
};

// The lock of the game files while several callers play at once: the game
// holds it for each change, rankgen holds it while it ranks player.dat.
inline constexpr const char* kSharedLockFile = "game.lck";

// The three computer traders, always records 1, 2 and 3.
inline constexpr std::array<std::string_view, 3> kComputerTraders = {
    "VOROZ VEZUZOZ", "DOZADIR RERUV", "VUROZAZEZUZ COMPANY"};

PlayerRecord NewComputerTrader(std::string_view name);
PlayerRecord NewCaller(std::string_view name, int32_t today);

// Record count of a file: length / record length, rounded half to even.
int64_t RecordCount(int64_t fileLength, size_t recordLength);

// The files, as the game spells them (any case matches).
inline constexpr const char* kStocksFile = "stocks.dat";
inline constexpr const char* kPlayerFile = "player.dat";
inline constexpr const char* kTradeFile = "trade.dat";

}  // namespace vx
