// The sysop's side of the wait: the local console, the watch socket of
// `varnex WATCH`, and the keys either gave that nobody has used yet.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/watch.h"

namespace vx {

class SysopWatch;

class SysopDesk {
 public:
  // `report` says on standard error what the sysop must hear of.
  SysopDesk(LocalConsole& console, WatchSockets* sockets, std::function<void(std::string_view)> report);
  ~SysopDesk();

  // Listens for watchers of the session's node (once the node is known).
  void OpenWatch(FileSystem& files, Clock& clock, int node);
  SysopWatch* watch() { return watch_.get(); }

  // Moves typed keys, the console's and the attached watcher's, into the queues.
  void TakeKeys(const DoorSession& s);
  bool KeyWaiting() const { return !consoleKeys_.empty() || !watchKeys_.empty(); }
  // The next key ("" none): the console's keys first, then the watcher's.
  std::string ReadKey(const DoorSession& s);
  // The key ReadKey gave last came from a watcher.
  bool KeyFromWatcher() const { return keyFromWatcher_; }

  // Before a wait: the local screen is shown on the console and to the watcher.
  void Show(ScreenModel& screen, bool mirror);
  // What a wait sleeps on.
  void Waitables(std::vector<Waitable*>& out);

 private:
  LocalConsole& console_;
  WatchSockets* sockets_;
  std::function<void(std::string_view)> report_;
  std::unique_ptr<SysopWatch> watch_;
  std::deque<std::string> consoleKeys_;
  std::deque<std::string> watchKeys_;
  bool keyFromWatcher_ = false;
};

}  // namespace vx
