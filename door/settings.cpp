// The sysop's settings of a session, read at the start: which name the
// caller plays under (PORTICO_NAME) and how long the door waits for a key
// before it ends the session (PORTICO_IDLE_MINUTES). main checked them.
#include <string>

#include "door/dropfiles.h"
#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

std::string PlayerNameOf(const DoorSession& s, bool alias) {
  std::string real = Trim(CleanName(s.CallerName));
  std::string handle = Trim(CleanName(s.AliasName));
  if (alias) return handle.empty() ? real : handle;
  // An empty name would make every such caller one shared trader.
  return real.empty() ? handle : real;
}

PorticoOptions Portico::Options() const {
  if (platform_.options) return *platform_.options;
  // A value main would have refused leaves its default here.
  return ReadPorticoOptions(platform_.env, nullptr).value_or(PorticoOptions{});
}

void Portico::TakeSysopSettings() {
  DoorSession& s = session;
  const PorticoOptions options = Options();
  // Many boards show callers only each other's handles: a real name on the
  // bulletin would reach every other caller.
  s.PlayerName = PlayerNameOf(s, options.alias);
  if (options.idleMinutes != 0) s.KeyTimeout = static_cast<int16_t>(options.idleMinutes * 60);
}

}  // namespace vx
