// The door's side of `varnex WATCH`: it listens on the node's watch socket,
// lets in only those who may watch, sends the sysop's screen to the watcher
// that has the keys and takes that watcher's keys as local keys.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/watch.h"

namespace vx {

class SysopWatch {
 public:
  // `clock` times the connections that have not yet said what they want.
  SysopWatch(std::unique_ptr<WatchListener> listener, Clock& clock);
  ~SysopWatch();

  // Lets watchers in (or refuses them, with a line in `refusals`), answers
  // list requests from `s`, and moves the attached watcher's keys into `keys`.
  void Poll(const DoorSession& s, std::deque<std::string>& keys, std::vector<std::string>& refusals);
  // Sends the screen to the attached watcher when it changed; blank while
  // the mirror is off.
  void Show(const ScreenModel& screen, bool mirror);
  // What a wait sleeps on: the socket and every connection.
  void Waitables(std::vector<Waitable*>& out) const;
  bool Attached() const { return watcher_ != nullptr; }

  // Asks the attached watcher to run the shell on its own terminal; false
  // when none is attached.
  bool StartShell();
  // True until the watcher says its shell ended, or goes away.
  bool ShellRunning() const { return shellRunning_; }

 private:
  void Handle(const DoorSession& s, WatchFrame frame, std::deque<std::string>& keys);
  void Refuse(const DoorSession& s, std::unique_ptr<WatchPeer> peer, std::vector<std::string>& refusals);
  std::unique_ptr<WatchListener> listener_;
  Clock& clock_;
  std::map<uid_t, uint64_t> refused_;  // refusals so far, by user
  struct Connection {
    std::unique_ptr<WatchPeer> peer;
    std::string received;
    int64_t since = 0;  // when it connected, on the clock's Millis timeline
  };
  std::vector<Connection> waiting_;  // connected, not yet said what they want
  std::unique_ptr<WatchPeer> watcher_;
  std::string watcherReceived_;
  bool shellRunning_ = false;
  bool fresh_ = true;  // the watcher has no picture yet
  uint64_t shownGeneration_ = 0;
  bool shownMirror_ = true;
};

}  // namespace vx
