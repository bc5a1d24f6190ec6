/*
 * Builds the command-line help as one string and prints nothing itself. The command forms, the
 * configuration file and the exit statuses are fixed text, while the settings between them are
 * laid out from SettingVariables() on each call, so a change to that table reaches the help
 * without an edit here.
 */
#include "game/usage.h"

#include <algorithm>

#include "platform/options.h"

namespace vx {

namespace {

// "  NAME                  allowed values", wrapped at 80 columns under the values.
std::string SettingLines() {
  constexpr size_t kValuesAt = 24, kWidth = 80;
  std::string out;
  for (const SettingVariable& v : SettingVariables()) {
    std::string line = "  " + std::string(v.name);
    line.resize(std::max(line.size() + 2, kValuesAt), ' ');
    std::string_view rest = v.allowed;
    while (!rest.empty()) {
      size_t room = kWidth - line.size();
      size_t cut = rest.size();
      if (cut > room) {
        // The search includes index room itself: with 56 columns left, a space at index 56 lets 56
        // characters through and fills the line to exactly 80.
        cut = rest.rfind(' ', room);
        // A word longer than the room is split there; a cut of 0 would consume nothing and loop
        // forever.
        if (cut == std::string_view::npos || cut == 0) cut = room;
      }
      line += rest.substr(0, cut);
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      out += line + "\n";
      line = std::string(kValuesAt, ' ');
    }
  }
  return out;
}

}  // namespace

std::string VarnexUsage() {
  return "usage: varnex CONFIG [/FD] [/N] [%IRQ%]  a caller's session (the BBS's form)\n"
         "       varnex LOCAL                      a local game as SysOp on this terminal\n"
         "       varnex EDITOR                     the stock editor (stocks.dat)\n"
         "       varnex WATCH                      lists the sessions playing here\n"
         "       varnex WATCH NODE                 watches node NODE (its sysop screen)\n"
         "       varnex LEAGUE KEYS                makes the board's league key\n"
         "       varnex LEAGUE SEND | RECEIVE      the league's mail, for the mailer\n"
         "       varnex -h | --help | --version\n"
         "\n"
         "Run it in the game folder: every game file is read and written there.\n"
         "CONFIG is the door configuration file: line 1 the drop file's path (%PCBDRIVE%,\n"
         "%PCBDIR%, %PCBNODE% and %WCNODEID% are replaced by those variables), line 2 the\n"
         "BBS name, lines 3 and 4 the sysop's first and last name.\n"
         "\n"
         "Settings (environment; unset or empty, the door's default; see varnex(6)):\n" +
         SettingLines() +
         "\n"
         "Exit status: 0 the session ended as it should, 1 a failure (named on standard\n"
         "error and in PORTICO.ERR), 2 a command line varnex does not take.\n";
}

}  // namespace vx
