// A timer that cuts a blocking system call (flock) short, so that a wait
// sleeps in the kernel and still looks up a few times a second.
//
// While one exists, SIGALRM is the wait's own: it comes from this timer, to
// the thread that made it, is unblocked there and caught by a handler that
// does nothing and is installed without SA_RESTART, so the call returns
// EINTR. The process's old disposition and the thread's mask come back when
// it goes (the last one of the process, if several threads wait at once).
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace vx {

class WakeTimer {
 public:
  WakeTimer();
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // Rings after `milliseconds`, then every `every` milliseconds until armed
  // anew: a ring that came just before the call began still ends it a moment
  // later. False when the process may have no timer (a call must not block).
  bool Arm(int64_t milliseconds, int64_t every);

 private:
  bool made_ = false;
  timer_t timer_{};
  sigset_t savedMask_{};
};

}  // namespace vx
