// Waiting for a stalled link to take more output: the real clock sleeps in
// poll, the virtual clock lets time pass (nothing ever drains there).
#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/signals.h"

namespace vx {

void Clock::WaitWritable(int fd, int64_t deadline) {
  if (HangupRequested()) return;
  std::vector<pollfd> fds;
  if (fd >= 0) fds.push_back({fd, POLLOUT, 0});
  if (HangupSignalFd() >= 0) fds.push_back({HangupSignalFd(), POLLIN, 0});
  int64_t untilDeadline = std::max<int64_t>(0, deadline - Millis());
  int64_t untilSecond = 1000 - Now().millisecond + 1;
  int timeout = static_cast<int>(std::min(untilDeadline, untilSecond));
  // Whatever wakes the poll, the writer loops and tries again.
  ::poll(fds.data(), fds.size(), timeout);
}

void VirtualClock::WaitWritable(int, int64_t deadline) {
  ++waits_;
  int64_t wake = std::max(deadline, now_);
  int64_t intoSecond = (start_ms_ + now_) % 1000;
  if (intoSecond < 0) intoSecond += 1000;
  now_ = std::min(wake, now_ + (1000 - intoSecond));
}

}  // namespace vx
