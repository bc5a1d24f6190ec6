/*
 * Keeps the console's keys and an attached watcher's in two queues, filled by TakeKeys and emptied
 * by ReadKey, and shows both the local screen.
 */
#include "door/sysopdesk.h"

#include <utility>

#include "door/watch.h"

namespace vx {

SysopDesk::SysopDesk(LocalConsole& console, WatchSockets* sockets, std::function<void(std::string_view)> report)
    : console_(console), sockets_(sockets), report_(std::move(report)) {}

// Defined here because unique_ptr needs the complete SysopWatch to delete it, and the header only
// declares it.
SysopDesk::~SysopDesk() = default;

void SysopDesk::OpenWatch(FileSystem& files, Clock& clock, int node) {
  // A failed Listen leaves watch_ empty, so a later call tries again.
  if (!sockets_ || watch_) return;
  std::string why;
  auto listener = sockets_->Listen(files.PathOf(WatchSocketName(node)), &why);
  if (!listener) {
    report_("this session cannot be watched: " + why);
    return;
  }
  watch_ = std::make_unique<SysopWatch>(std::move(listener), clock);
}

void SysopDesk::TakeKeys(const DoorSession& s) {
  for (std::string key = console_.ReadKey(); !key.empty(); key = console_.ReadKey())
    consoleKeys_.push_back(std::move(key));
  if (!watch_) return;
  std::vector<std::string> refusals;
  watch_->Poll(s, watchKeys_, refusals);
  for (const std::string& line : refusals) report_(line);
}

std::string SysopDesk::ReadKey(const DoorSession& s) {
  TakeKeys(s);
  std::deque<std::string>& from = consoleKeys_.empty() ? watchKeys_ : consoleKeys_;
  if (from.empty()) return "";
  // Told by the queue's address; a read that finds no key returns earlier and leaves the flag as
  // it was.
  keyFromWatcher_ = &from == &watchKeys_;
  std::string key = std::move(from.front());
  from.pop_front();
  return key;
}

void SysopDesk::Show(ScreenModel& screen, bool mirror) {
  console_.ShowMirror(mirror);
  console_.Present();
  if (watch_) watch_->Show(screen, mirror);
}

void SysopDesk::Waitables(std::vector<Waitable*>& out) {
  out.push_back(&console_);
  // Gather these afresh for each wait: the Poll in TakeKeys may destroy connections they point to.
  if (watch_) watch_->Waitables(out);
}

}  // namespace vx
