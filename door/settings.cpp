// The sysop's settings of a session, read at the start: which name the
// caller plays under (PORTICO_NAME) and how long the door waits for a key
// before it ends the session (PORTICO_IDLE_MINUTES).
#include <string>

#include "door/dropfiles.h"
#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// KeyTimeout holds seconds in 16 bits.
constexpr int kMostIdleMinutes = 32767 / 60;

}  // namespace

std::string PlayerNameOf(const DoorSession& s, bool alias) {
  std::string real = Trim(CleanName(s.CallerName));
  std::string handle = Trim(CleanName(s.AliasName));
  if (alias) return handle.empty() ? real : handle;
  // An empty name would make every such caller one shared trader.
  return real.empty() ? handle : real;
}

void Portico::TakeSysopSettings() {
  DoorSession& s = session;
  // Many boards show callers only each other's handles: a real name on the
  // bulletin would reach every other caller.
  std::string name = Upper(Trim(platform_.env.Get("PORTICO_NAME")));
  if (!name.empty() && name != "REAL" && name != "ALIAS")
    ReportOnStderr("PORTICO_NAME is \"" + platform_.env.Get("PORTICO_NAME") +
                   "\", neither real nor alias: the real name is used.");
  s.PlayerName = PlayerNameOf(s, name == "ALIAS");

  std::string idle = Trim(platform_.env.Get("PORTICO_IDLE_MINUTES"));
  if (idle.empty()) return;
  bool digits = idle.size() <= 3 && idle.find_first_not_of("0123456789") == std::string::npos;
  int minutes = digits ? std::stoi(idle) : 0;
  if (minutes < 1 || minutes > kMostIdleMinutes) {
    ReportOnStderr("PORTICO_IDLE_MINUTES is \"" + idle + "\", not a whole number of minutes from 1 to " +
                   std::to_string(kMostIdleMinutes) + ": the door's own limit is kept.");
    return;
  }
  s.KeyTimeout = static_cast<int16_t>(minutes * 60);
}

}  // namespace vx
