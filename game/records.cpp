/*
 * Converts stock, player and trade records between structs and fixed-size byte strings, and counts
 * the records in a file. Encode places each field at a literal offset through Writer and Decode
 * reads the same offsets through Reader, so the two must change together. The static_asserts check
 * only the total width, not the offsets.
 */
#include "game/records.h"

#include "platform/little_endian.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// Little-endian field access on a record's bytes.
class Writer {
 public:
  explicit Writer(size_t size) : out_(size, '\0') {}
  // FixedText returns exactly width bytes, so out_ keeps its size and the offsets of later fields
  // hold.
  void Text(size_t offset, std::string_view s, size_t width) { out_.replace(offset, width, FixedText(s, width)); }
  void I16(size_t offset, int16_t v) { PutLittleEndian(out_, offset, static_cast<uint16_t>(v), 2); }
  void I32(size_t offset, int32_t v) { PutLittleEndian(out_, offset, static_cast<uint32_t>(v), 4); }
  std::string Done() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  // Sizing the copy up front lets each field be read without its own length check; bytes beyond
  // the record are dropped.
  Reader(std::string_view bytes, size_t size) : in_(bytes) { in_.resize(size, '\0'); }
  std::string Text(size_t offset, size_t width) const { return in_.substr(offset, width); }
  // The cast brings the sign back: bytes FE FF hold 0xFFFE, which becomes -2.
  int16_t I16(size_t offset) const { return static_cast<int16_t>(LittleEndianAt(in_, offset, 2)); }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(LittleEndianAt(in_, offset, 4)); }

 private:
  std::string in_;
};

// Each layout's fields, added up, fill its record exactly: the DOS files
// have no padding and no header.
static_assert(6 + 2 + 4 + 4 * 2 == StockRecord::kSize);
static_assert(30 + 15 + 4 + 4 + 4 * PlayerRecord::kShareSlots + 2 + 4 == PlayerRecord::kSize);
static_assert(2 + 6 + 2 + 4 + 2 + 4 == TradeRecord::kSize);

}  // namespace

std::string FixedText(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string StockRecord::Encode() const {
  Writer w(kSize);
  w.Text(0, Abbreviation, 6);
  w.I16(6, Kind);
  w.Text(8, PercentChange, 4);
  w.I16(12, Low);
  w.I16(14, High);
  w.I16(16, Last);
  w.I16(18, Current);
  return w.Done();
}

StockRecord StockRecord::Decode(std::string_view bytes) {
  Reader r(bytes, kSize);
  StockRecord s;
  s.Abbreviation = r.Text(0, 6);
  s.Kind = r.I16(6);
  s.PercentChange = r.Text(8, 4);
  s.Low = r.I16(12);
  s.High = r.I16(14);
  s.Last = r.I16(16);
  s.Current = r.I16(18);
  return s;
}

int32_t PlayerRecord::NetWorthValue() const { return RoundToInt32(TextValue(NetWorth)); }

std::string PlayerRecord::Encode() const {
  Writer w(kSize);
  w.Text(0, Name, 30);
  w.Text(30, NetWorth, 15);
  w.I32(45, MoneyOnHand);
  w.I32(49, MoneyInBank);
  // The last slot, k = 16, starts at 117 and ends just before RoundsPlayed at 121.
  for (int k = 0; k < kShareSlots; ++k) w.I32(53 + 4 * k, Shares[k]);
  w.I16(121, RoundsPlayed);
  w.I32(123, LastPlayDay);
  return w.Done();
}

PlayerRecord PlayerRecord::Decode(std::string_view bytes) {
  Reader r(bytes, kSize);
  PlayerRecord p;
  p.Name = r.Text(0, 30);
  p.NetWorth = r.Text(30, 15);
  p.MoneyOnHand = r.I32(45);
  p.MoneyInBank = r.I32(49);
  for (int k = 0; k < kShareSlots; ++k) p.Shares[k] = r.I32(53 + 4 * k);
  p.RoundsPlayed = r.I16(121);
  p.LastPlayDay = r.I32(123);
  return p;
}

bool TradeRecord::Closed() const { return Upper(TrimRight(Abbreviation)) == "DELETE"; }

std::string TradeRecord::Encode() const {
  Writer w(kSize);
  w.I16(0, StockNumber);
  w.Text(2, Abbreviation, 6);
  w.I16(8, SellerRecord);
  w.I32(10, AskingPrice);
  w.I16(14, BlockShares);
  w.I32(16, ExpiryDay);
  return w.Done();
}

TradeRecord TradeRecord::Decode(std::string_view bytes) {
  Reader r(bytes, kSize);
  TradeRecord t;
  t.StockNumber = r.I16(0);
  t.Abbreviation = r.Text(2, 6);
  t.SellerRecord = r.I16(8);
  t.AskingPrice = r.I32(10);
  t.BlockShares = r.I16(14);
  t.ExpiryDay = r.I32(16);
  return t;
}

PlayerRecord NewComputerTrader(std::string_view name) {
  PlayerRecord p;
  p.SetName(name);
  // The text matches the money set below, 1000 on hand plus 500 in the bank.
  p.SetNetWorth("1500");
  p.MoneyOnHand = 1000;
  p.MoneyInBank = 500;
  return p;
}

PlayerRecord NewCaller(std::string_view name, int32_t today) {
  PlayerRecord p;
  p.SetName(name);
  p.SetNetWorth("0");
  p.MoneyOnHand = 1000;
  p.MoneyInBank = 500;
  // Round 1 dated today counts the current session; MeetTheCaller starts the count again only when
  // LastPlayDay is before today.
  p.RoundsPlayed = 1;
  p.LastPlayDay = today;
  return p;
}

int64_t RecordCount(int64_t fileLength, size_t recordLength) {
  if (fileLength <= 0) return 0;
  int64_t len = static_cast<int64_t>(recordLength);
  int64_t q = fileLength / len, r = fileLength % len;
  // Comparing twice the remainder with the length rounds without floating point. With 20-byte
  // records, 51 bytes give 3; 50 bytes are a tie and stay at the even 2; 70 bytes are a tie and go
  // up to 4. A cut last record of more than half its length is therefore counted.
  if (2 * r > len || (2 * r == len && (q % 2) == 1)) ++q;
  return q;
}

}  // namespace vx
