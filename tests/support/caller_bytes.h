// What an ANSI colour caller receives, spelt out for byte-exact tests of the
// game's screens: colour escapes, placed prints, market-table rows, records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/records.h"
#include "platform/numbers.h"

namespace vx::test {

// The colour escape of a foreground on background 0.
inline std::string Colour(int fg) {
  static const char* const kEscapes[16] = {
      "\x1b[0;30;40m", "\x1b[0;34;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m", "\x1b[0;35;40m",
      "\x1b[0;33;40m", "\x1b[0;37;40m", "\x1b[1;30;40m", "\x1b[1;34;40m", "\x1b[1;32;40m", "\x1b[1;36;40m",
      "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m", "\x1b[1;37;40m"};
  return kEscapes[fg];
}

// As they reach the caller: a reset names grey on black, a clear homes.
inline const std::string kReset = "\x1b[0;37;40m";
inline const std::string kClearScreen = "\x1b[1;37;40m\x1b[2J\x1b[H";

// Where a markup span starts or ends: the colour closed, the next one opened.
inline std::string Then(int fg) { return kReset + Colour(fg); }

// One print of plain text at a place, with the bell and line end it asked for.
inline std::string Placed(int row, int col, int fg, const std::string& text, bool bell = false,
                          bool lineEnd = false) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f" + Colour(fg) + text + kReset +
         (bell ? "\a" : "") + (lineEnd ? "\r\n" : "");
}

// A market-table row from column 18.
inline std::string StockRow(const StockRecord& s, int row) {
  return Placed(row, 18, 12, s.Abbreviation) + Placed(row, 31, 14, s.PercentChange + "%") +
         Placed(row, 40, 11, NumberText(s.High)) + Placed(row, 45, 3, NumberText(s.Low)) +
         Placed(row, 51, 9, NumberText(s.Last)) + Placed(row, 58, 2, NumberText(s.Current), false, true);
}

inline StockRecord MakeStock(const std::string& abbreviation, int16_t kind, const std::string& percent,
                             int16_t low, int16_t high, int16_t last, int16_t current) {
  StockRecord r;
  r.Abbreviation = FixedText(abbreviation, 6);
  r.Kind = kind;
  r.PercentChange = FixedText(percent, 4);
  r.Low = low;
  r.High = high;
  r.Last = last;
  r.Current = current;
  return r;
}

// A file's bytes from its records.
template <typename Record>
std::string EncodeAll(const std::vector<Record>& records) {
  std::string out;
  for (const auto& r : records) out += r.Encode();
  return out;
}
// A file's whole records from its bytes.
template <typename Record>
std::vector<Record> DecodeAll(std::string_view bytes) {
  std::vector<Record> out;
  for (size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize)
    out.push_back(Record::Decode(bytes.substr(at, Record::kSize)));
  return out;
}
inline std::string Bytes(const std::vector<StockRecord>& r) { return EncodeAll(r); }
inline std::string Bytes(const std::vector<PlayerRecord>& r) { return EncodeAll(r); }
inline std::string Bytes(const std::vector<TradeRecord>& r) { return EncodeAll(r); }

}  // namespace vx::test
