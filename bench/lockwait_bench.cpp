// A wait for the game's lock: what a node waiting behind a stalled holder
// costs (wakes and CPU over a 5 s wait), how soon the lock passes on once
// its holder lets go after a short and after a long wait, and how soon
// SIGTERM ends a wait of a process with the door's signal handlers.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "platform/errors.h"
#include "platform/filelock.h"
#include "platform/signals.h"

namespace {

std::string lockPath;

vx::LockPatience Patience(int64_t milliseconds, std::function<void()> onWake = {}) {
  return {.milliseconds = milliseconds, .onWake = std::move(onWake), .groupOnly = true};
}

int HoldLock() {
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    std::perror(lockPath.c_str());
    std::exit(1);
  }
  return fd;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

double CpuMs(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Behind a holder that never lets go, a child waits out its 5 s bound; its
// voluntary context switches are its wakes.
bool Stalled() {
  const int held = HoldLock();
  int looks[2];
  if (::pipe(looks) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    int n = 0;
    try {
      vx::WaitFileLock(lockPath, false, Patience(5000, [&] { ++n; }));
    } catch (const vx::RunTimeError&) {
    }
    _exit(::write(looks[1], &n, sizeof n) == sizeof n ? 0 : 1);
  }
  int status = 0, n = 0;
  rusage usage{};
  const bool ok = ::wait4(child, &status, 0, &usage) == child && status == 0 &&
                  ::read(looks[0], &n, sizeof n) == sizeof n;
  ::close(looks[0]);
  ::close(looks[1]);
  ::close(held);
  if (ok)
    std::printf("a wait of 5 s behind a lock never let go: %ld wakes (voluntary context switches), %d looks, %.1f ms of CPU\n",
                usage.ru_nvcsw, n, CpuMs(usage));
  return ok;
}

// A child takes the lock and lets go after `holdMs`; the wait for it began
// as the child took it. The time from the release to the lock taken.
bool HandOver(int holdMs, int rounds) {
  std::vector<double> gaps;
  for (int i = 0; i < rounds; ++i) {
    int ready[2], released[2];
    if (::pipe(ready) != 0 || ::pipe(released) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = HoldLock();
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) _exit(1);
      ::usleep(static_cast<useconds_t>(holdMs * 1000 + i * 397 % 5000));  // releases at varied points of the wait
      const double at = bench::Now();
      ::close(fd);
      _exit(::write(released[1], &at, sizeof at) == sizeof at ? 0 : 1);
    }
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) return false;
    auto lock = vx::WaitFileLock(lockPath, false, Patience(60000));
    const double taken = bench::Now();
    double at = 0;
    if (::read(released[0], &at, sizeof at) != sizeof at) return false;
    ::waitpid(child, nullptr, 0);
    gaps.push_back((taken - at) * 1e3);
    for (int fd : {ready[0], ready[1], released[0], released[1]}) ::close(fd);
  }
  std::printf("the lock let go after a wait of %d ms, release to taken, %d hand-overs: median %.3f ms, slowest %.3f ms\n",
              holdMs, rounds, Median(gaps), Slowest(gaps));
  return true;
}

bool InSystemCall(pid_t pid, long number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long now = -1;
  return in >> now && now == number;
}

// A child with the door's handlers waits behind a held lock; SIGTERM comes
// once it sleeps in flock (or after 1 s of looking). Signal to its end.
bool Terminated(int rounds) {
  std::vector<double> ends;
  const int held = HoldLock();
  for (int i = 0; i < rounds; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      vx::InstallSignalHandlers();
      try {
        vx::WaitFileLock(lockPath, false, Patience(60000, [] {
                           if (vx::HangupRequested()) throw vx::SessionEnded{};
                         }));
      } catch (const vx::SessionEnded&) {
        _exit(0);
      }
      _exit(1);
    }
    for (int k = 0; k < 1000 && !InSystemCall(child, SYS_flock); ++k) ::poll(nullptr, 0, 1);
    const double from = bench::Now();
    ::kill(child, SIGTERM);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || status != 0) return false;
    ends.push_back((bench::Now() - from) * 1e3);
  }
  ::close(held);
  std::printf("SIGTERM to the end of a process waiting for the lock, %d waits: median %.3f ms, slowest %.3f ms\n", rounds,
              Median(ends), Slowest(ends));
  return true;
}

}  // namespace

int main() {
  const std::string folder = bench::MakeScratchFolder("lockwait");
  lockPath = folder + "/game.lck";
  const bool ok = Stalled() && HandOver(20, 30) && HandOver(300, 10) && Terminated(10);
  bench::RemoveTree(folder);
  return ok ? 0 : 1;
}
