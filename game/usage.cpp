#include "game/usage.h"

namespace vx {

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
         "Settings (environment):\n"
         "  PORTICO_LINK          the caller's link: stdio (unset), fd:N, fd:N:telnet,\n"
         "                        tcp:HOST:PORT, tcp:HOST:PORT:telnet, a device such as\n"
         "                        /dev/ttyS0, or serial (the port the drop file names)\n"
         "  PORTICO_CONSOLE       the sysop's screen: auto (unset), none, or a terminal\n"
         "                        device such as /dev/pts/3\n"
         "  PORTICO_CHARSET       the caller's character set: auto (unset), cp437, utf8\n"
         "  PORTICO_OUTPUT        full or lean; unset: lean on a serial line slower than\n"
         "                        19,200 bit/s, full otherwise\n"
         "  PORTICO_NAME          the name a caller plays under: real (unset) or alias\n"
         "  PORTICO_IDLE_MINUTES  minutes without a key before the session ends: 1 to 546\n"
         "                        (unset: 300)\n"
         "  PORTICO_LOCK_WAIT     seconds to wait for a game lock another program holds\n"
         "                        (unset: 60)\n"
         "\n"
         "Exit status: 0 the session ended as it should, 1 a failure (named on standard\n"
         "error and in PORTICO.ERR), 2 a command line varnex does not take.\n"
         "See varnex(6).\n";
}

}  // namespace vx
