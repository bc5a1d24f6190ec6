#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vx {

namespace {

std::atomic<bool> hangup{false};
int pipeFds[2] = {-1, -1};

void OnHangup(int) {
  // The interrupted code may be about to read errno.
  const int savedErrno = errno;
  hangup = true;
  if (pipeFds[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &c, 1);
  }
  errno = savedErrno;
}

}  // namespace

void InstallSignalHandlers() {
  // If the pipe cannot be made, both ends stay -1 and HangupRequested still works.
  if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds[0] = pipeFds[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool HangupRequested() { return hangup; }
int HangupSignalFd() { return pipeFds[0]; }

HangupSignal& ProcessHangupSignal() {
  struct Process final : HangupSignal {
    bool Raised() const override { return HangupRequested(); }
    // The real clock wakes for the signal's pipe in every wait already.
    int PollFd() const override { return -1; }
  };
  static Process signal;
  return signal;
}

}  // namespace vx
