/*
 * Renders a league table twice, as an ANSI bulletin and as an HTML page. Both renderers take their
 * rows from TopTraders and LeagueWinners, which replace board addresses with member names, so
 * table.members must be filled in beforehand. Names stay in code page 437 until the output is
 * built: the bulletin passes them through ShownName, the page through Html. Nothing here touches a
 * file; the text is returned to the caller.
 */
#include "game/league/bulletin.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/numbers.h"

namespace vx::league {

namespace {

// Falls back to the address, so a board that is missing from the member list still gets a label.
std::string BoardName(const LeagueTable& table, const Address& address) {
  if (const Member* m = FindMember(table.members, address)) return m->name;
  return AddressText(address);
}

// Cuts as well as fills, so a long name cannot push the later columns out of line. One byte is one
// column in code page 437, which would not hold for UTF-8.
std::string Padded(std::string_view s, size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Code page 437 as UTF-8, with the five characters that could start markup escaped.
std::string Html(std::string_view cp437) {
  // Escaping byte by byte works after the conversion because every byte of a multi-byte UTF-8
  // character is 0x80 or above and matches none of the cases.
  std::string out;
  for (char c : Cp437TextToUtf8(ShownName(cp437))) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

const std::string kEsc = "\x1b";
// The board and worth classes are the ones LeaguePage puts on its cells. The style is inline
// because the page's policy lets no outside sheet load.
const char kPageStyle[] =
    "<style>\nbody{background:#000;color:#aaa;font-family:monospace}\nh1,h2{color:#5f5}\n"
    "table{border-collapse:collapse}\nth,td{padding:2px 12px;text-align:left}\n"
    "th{color:#5f5;border-bottom:1px solid #555}\ntd.worth{color:#ff5;text-align:right}\ntd.board{color:#0aa}\n"
    "</style>\n";
const std::string kRule(76, '-');

}  // namespace

// Sorts light entries that point into `table`, and copies names only for the rows that are kept.
std::vector<RankedTrader> TopTraders(const LeagueTable& table, size_t count) {
  struct Entry {
    const Trader* trader;
    size_t board;
  };
  std::vector<Entry> all;
  for (size_t b = 0; b < table.boards.size(); ++b)
    for (const Trader& t : table.boards[b].standings.traders) all.push_back({&t, b});
  // partial_sort is not stable, so ties need a full order here: two entries still equal after the
  // name would print the same row.
  auto better = [&](const Entry& x, const Entry& y) {
    if (x.trader->netWorth != y.trader->netWorth) return x.trader->netWorth > y.trader->netWorth;
    if (x.board != y.board) return x.board < y.board;
    return x.trader->name < y.trader->name;
  };
  // Bounded by the number of traders, or the middle iterator would pass the end.
  const size_t n = std::min(count, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<long>(n), all.end(), better);
  std::vector<RankedTrader> top;
  top.reserve(n);
  for (size_t i = 0; i < n; ++i)
    top.push_back({all[i].trader->name, BoardName(table, table.boards[all[i].board].address), all[i].trader->netWorth});
  return top;
}

std::vector<std::pair<std::string, std::string>> LeagueWinners(const LeagueTable& table) {
  std::vector<std::pair<std::string, std::string>> winners;
  for (const Board& b : table.boards)
    for (const std::string& name : b.standings.hallOfFame) winners.emplace_back(name, BoardName(table, b.address));
  return winners;
}

// Laid out as scores.blt: CR LF, grey rules, the names in green, the
// boards in cyan and the net worths in yellow as plain digits.
std::string LeagueBulletin(const std::string& leagueName, const LeagueTable& table) {
  const std::string title = ShownName(leagueName) + " League Standings";
  std::string out = "\r\n";
  // Centres the title over the 76-column rule: 27 characters get (76 - 27) / 2 = 24 spaces. The
  // size test comes first because the unsigned subtraction would wrap for a longer title.
  out += kEsc + "[1;32;40m" + std::string(title.size() < 76 ? (76 - title.size()) / 2 : 0, ' ') + title + "\r\n";
  out += kEsc + "[1;30;40m" + kRule + "\r\n";
  out += kEsc + "[1;32;40m" + "  PLAYER                        BOARD                           SCORE\r\n";
  out += kEsc + "[1;30;40m" + kRule + "\r\n\r\n";
  // Only the names are padded, since the colour codes take no columns; the score starts in column
  // 64. The leading 0 in the name's colour clears the bold left by the score before it.
  for (const RankedTrader& t : TopTraders(table))
    out += kEsc + "[0;32;40m" + Padded(ShownName(t.name), 30) + " " + kEsc + "[0;36;40m" +
           Padded(ShownName(t.board), 31) + " " + kEsc + "[1;33;40m" + std::to_string(t.netWorth) + "\r\n";
  const auto winners = LeagueWinners(table);
  if (!winners.empty()) {
    out += "\r\n" + kEsc + "[1;32;40m" + std::string(26, ' ') + "LEAGUE HALL OF FAME\r\n";
    out += kEsc + "[1;30;40m" + kRule + "\r\n";
    for (const auto& [name, board] : winners)
      out += kEsc + "[0;32;40m" + Padded(ShownName(name), 30) + " " + kEsc + "[0;36;40m" + ShownName(board) + "\r\n";
  }
  // Resets the colours, or the last one would carry over into whatever the terminal shows next.
  out += kEsc + "[0m";
  return out;
}

std::string LeaguePage(const std::string& leagueName, const LeagueTable& table) {
  // Escaped once here, then used as it is in both the title and the heading.
  const std::string title = Html(leagueName) + " League Standings";
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the page's own style may load or run, whatever a name holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
  out += "<title>" + title + "</title>\n";
  out += kPageStyle;
  out += "</head>\n<body>\n<h1>" + title + "</h1>\n<table id=\"standings\">\n";
  out += "<tr><th>#</th><th>Player</th><th>Board</th><th>Score</th></tr>\n";
  // Ranks count rows, so traders with equal net worth still get different numbers.
  size_t rank = 0;
  for (const RankedTrader& t : TopTraders(table))
    out += "<tr><td>" + std::to_string(++rank) + "</td><td class=\"name\">" + Html(t.name) +
           "</td><td class=\"board\">" + Html(t.board) + "</td><td class=\"worth\">" + std::to_string(t.netWorth) +
           "</td></tr>\n";
  out += "</table>\n";
  const auto winners = LeagueWinners(table);
  if (!winners.empty()) {
    out += "<h2>League Hall of Fame</h2>\n<table id=\"fame\">\n<tr><th>Winner</th><th>Board</th></tr>\n";
    for (const auto& [name, board] : winners)
      out += "<tr><td class=\"name\">" + Html(name) + "</td><td class=\"board\">" + Html(board) + "</td></tr>\n";
    out += "</table>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace vx::league
