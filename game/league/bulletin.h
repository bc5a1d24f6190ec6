// What callers and the web see of the league: league.blt, an ANSI bulletin
// in the style of scores.blt, and league.html, a page without scripts or
// outside requests. Names come from other machines: no control byte of a
// name reaches either file (ShownName), and on the page every name is text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/league/wire.h"

namespace vx::league {

inline constexpr const char* kBulletinFile = "league.blt";
inline constexpr const char* kPageFile = "league.html";
inline constexpr size_t kTopTraders = 100;

struct RankedTrader {
  std::string name;   // code page 437
  std::string board;  // the board's name (its address when it has none)
  int64_t netWorth = 0;
};

// The best `count` traders of every board, highest net worth first (equal
// ones by board, then name).
std::vector<RankedTrader> TopTraders(const LeagueTable& table, size_t count = kTopTraders);

// Each board's winners, the boards in the table's order: "name", "board".
std::vector<std::pair<std::string, std::string>> LeagueWinners(const LeagueTable& table);

std::string LeagueBulletin(const std::string& leagueName, const LeagueTable& table);
std::string LeaguePage(const std::string& leagueName, const LeagueTable& table);

}  // namespace vx::league
