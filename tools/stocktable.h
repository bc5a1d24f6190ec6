// The stock table's text source (data/stocks.txt) and its turning into
// stocks.dat. One stock a line, in stock-number order:
//
//   ABBREV  SECTOR  PRICE
//
// The sector is its number (1-7) or its name (any case); blank lines and
// lines whose first non-blank character is "#" are notes. Every stock opens
// with Low, High, Last and Current at its price and a change of "+0".
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/records.h"
#include "platform/numbers.h"

namespace vx::stocktable {

inline constexpr size_t kMaxStocks = 16;
inline constexpr size_t kMaxAbbreviation = 6;
inline constexpr int kMaxPrice = 32767;
inline constexpr std::string_view kOpeningChange = "+0";

struct Table {
  std::vector<StockRecord> stocks;
  std::vector<std::string> errors;  // "line N: what is wrong"; empty when the table is good
};

namespace detail {

inline std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

inline bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Letters, digits and a few signs. The game prints abbreviations with its
// colour markup on, so "@", "^", "|", "{", "}", "~", "`", "*" and "%" would
// turn into colours; blanks would vanish from the trimmed field.
inline bool AbbreviationCharacter(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '&' || c == '-' || c == '.' || c == '/';
}

// 1-7, or 0 when the text names no sector.
inline int SectorOf(std::string_view text) {
  if (AllDigits(text)) {
    int n = std::stoi(std::string(text));
    return n >= 1 && n <= 7 ? n : 0;
  }
  for (size_t k = 0; k < kSectorNames.size(); ++k)
    if (Upper(text) == Upper(kSectorNames[k])) return static_cast<int>(k) + 1;
  return 0;
}

}  // namespace detail

inline Table Parse(std::string_view text) {
  Table table;
  std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> seen;  // abbreviations in upper case
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    std::vector<std::string> f = detail::Fields(lines[n]);
    if (f.empty() || f[0][0] == '#') continue;
    auto fail = [&](const std::string& why) { table.errors.push_back(where + why); };
    if (f.size() != 3) {
      fail("expected ABBREV SECTOR PRICE, found " + std::to_string(f.size()) + " fields");
      continue;
    }
    const std::string& abbreviation = f[0];
    bool good = true;
    if (abbreviation.size() > kMaxAbbreviation) {
      fail("abbreviation \"" + abbreviation + "\" is longer than 6 characters");
      good = false;
    }
    for (char c : abbreviation)
      if (!detail::AbbreviationCharacter(c)) {
        fail("abbreviation \"" + abbreviation + "\" may hold only letters, digits and & - . /");
        good = false;
        break;
      }
    const std::string key = Upper(abbreviation);
    // The trade board marks a closed offer by this word in its abbreviation.
    if (key == "DELETE") {
      fail("\"DELETE\" cannot be a stock: the trade board uses it for closed offers");
      good = false;
    }
    for (const std::string& other : seen)
      if (other == key) {
        fail("abbreviation \"" + abbreviation + "\" is used twice");
        good = false;
      }
    int sector = detail::SectorOf(f[1]);
    if (sector == 0) {
      std::string names;
      for (std::string_view name : kSectorNames) names += (names.empty() ? "" : ", ") + std::string(name);
      fail("unknown sector \"" + f[1] + "\" (1-7 or " + names + ")");
      good = false;
    }
    int price = detail::AllDigits(f[2]) ? std::stoi(f[2]) : 0;
    if (price < 1 || price > kMaxPrice) {
      fail("price \"" + f[2] + "\" is not a whole number from 1 to 32767");
      good = false;
    }
    if (table.stocks.size() + (good ? 1 : 0) > kMaxStocks) {
      fail("more than 16 stocks");
      good = false;
    }
    seen.push_back(key);
    if (!good) continue;
    StockRecord s;
    s.Abbreviation = FixedText(abbreviation, 6);
    s.Kind = static_cast<int16_t>(sector);
    s.PercentChange = FixedText(kOpeningChange, 4);
    s.Low = s.High = s.Last = s.Current = static_cast<int16_t>(price);
    table.stocks.push_back(s);
  }
  if (table.stocks.empty() && table.errors.empty()) table.errors.push_back("no stocks in the table");
  return table;
}

// stocks.dat: the records one after another, no header.
inline std::string Encode(const std::vector<StockRecord>& stocks) {
  std::string bytes;
  for (const StockRecord& s : stocks) bytes += s.Encode();
  return bytes;
}

}  // namespace vx::stocktable
