// A wait for a lock another holder keeps, on real files and real processes:
// it sleeps in the kernel until the lock is free and looks up (a hang-up,
// the bound) only a few times a second; a signal cuts it short; it leaves
// the process's SIGALRM as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/filelock.h"
#include "platform/owned_fd.h"
#include "platform/signals.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

// Another open file description: flock keeps it apart from the wait's own,
// even in this process.
OwnedFd Hold(const std::string& path, int how) {
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660));
  EXPECT_EQ(::flock(fd.get(), how | LOCK_NB), 0) << path;
  return fd;
}

bool SomeoneHolds(const std::string& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

// The wait for `how`'s lock ends at `bound` ms with the reason, counting
// its wakes; nullptr with `gaveUp` set when it gave up.
std::unique_ptr<HeldLock> Wait(const std::string& path, bool shared, int64_t bound, int& wakes, bool& gaveUp) {
  gaveUp = false;
  try {
    return WaitFileLock(path, shared, {.milliseconds = bound, .onWake = [&] { ++wakes; }, .groupOnly = true});
  } catch (const RunTimeError& e) {
    gaveUp = true;
    EXPECT_NE(std::string(e.what()).find("game.lck: another program held this lock for " +
                                         std::string(bound == 1000 ? "1" : "0.3") +
                                         " s, longer than a wait may last (PORTICO_LOCK_WAIT); gave up waiting"),
              std::string::npos)
        << e.what();
    return nullptr;
  }
}

// Behind a lock held for the whole second, the wait backs off for a fifth of a second,
// then looks up about every quarter second (one that slept 10 ms at a time
// looked a hundred times).
TEST(LockWait, BehindAHeldLockItLooksUpAFewTimesASecondThenGivesUpWithTheReason) {
  TempDir dir;
  const std::string path = dir.File("game.lck");
  OwnedFd other = Hold(path, LOCK_EX);
  int wakes = 0;
  bool gaveUp = false;
  EXPECT_EQ(Wait(path, false, 1000, wakes, gaveUp), nullptr);
  EXPECT_TRUE(gaveUp);
  EXPECT_GE(wakes, 4);
  EXPECT_LE(wakes, 40);
}

// A shared wait waits only for an exclusive holder; an exclusive one for any.
TEST(LockWait, ASharedWaitWaitsOnlyForAnExclusiveHolder) {
  struct Case {
    const char* name;
    int held;
    bool shared;
    bool waits;
  };
  for (const Case& c : {Case{"shared beside shared", LOCK_SH, true, false},
                        Case{"exclusive behind shared", LOCK_SH, false, true},
                        Case{"shared behind exclusive", LOCK_EX, true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("game.lck");
    OwnedFd other = Hold(path, c.held);
    int wakes = 0;
    bool gaveUp = false;
    auto held = Wait(path, c.shared, 300, wakes, gaveUp);
    EXPECT_EQ(held == nullptr, c.waits);
    EXPECT_EQ(gaveUp, c.waits);
    EXPECT_EQ(wakes > 0, c.waits);
  }
}

// True once the wait is past its backing off (it sleeps in flock).
struct PastBackingOff {
  bool operator()() const { return std::chrono::steady_clock::now() - from > std::chrono::milliseconds(300); }
  std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now();
};

// Another process holds the lock until the wait sleeps in flock, then exits:
// the kernel hands the lock over (how soon is the benchmark's business).
TEST(LockWait, ALockAnotherProcessLetsGoIsTaken) {
  TempDir dir;
  const std::string path = dir.File("game.lck");
  int ready[2], go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  OwnedFd readyIn(ready[0]), readyOut(ready[1]), goIn(go[0]), goOut(go[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  int wakes = 0;
  bool released = false;
  PastBackingOff asleep;
  auto lock = WaitFileLock(path, false,
                           {.milliseconds = 60000,
                            .onWake = [&] {
                              char c = 1;
                              ++wakes;
                              if (released || !asleep()) return;
                              released = true;
                              EXPECT_EQ(::write(go[1], &c, 1), 1);
                            },
                            .groupOnly = true});
  EXPECT_TRUE(released);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);
  ASSERT_NE(lock, nullptr);
  EXPECT_GE(wakes, 1);
  EXPECT_TRUE(SomeoneHolds(path));
  lock.reset();
  EXPECT_FALSE(SomeoneHolds(path));
}

// The holder keeps the old file while the name is given to a new one (the
// sysop removed the lock file, another program made it again): the wait,
// asleep on the old file, takes the new one at its next look.
TEST(LockWait, AFileReplacedWhileWaitedForIsLeftForTheOneWithTheName) {
  TempDir dir;
  const std::string path = dir.File("game.lck");
  OwnedFd stalled = Hold(path, LOCK_EX);
  bool replaced = false;
  PastBackingOff asleep;
  auto lock = WaitFileLock(path, false,
                           {.milliseconds = 60000,
                            .onWake = [&] {
                              if (replaced || !asleep()) return;
                              replaced = true;
                              dir.Write("game.lck.made", "");
                              ASSERT_EQ(::rename(dir.File("game.lck.made").c_str(), path.c_str()), 0);
                            },
                            .groupOnly = true});
  EXPECT_TRUE(replaced);
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(SomeoneHolds(path));
  lock.reset();
  EXPECT_FALSE(SomeoneHolds(path));
}

// True when `pid` sleeps in the system call `number` (/proc/PID/syscall).
bool InSystemCall(pid_t pid, long number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long now = -1;
  return in >> now && now == number;
}

// SIGTERM (the door's handlers: no SA_RESTART) ends the flock with EINTR
// and the next look lets the process go. In a child, so that the hang-up
// stays the child's.
TEST(LockWait, SigtermEndsTheWaitOfAProcessWithTheDoorsHandlers) {
  TempDir dir;
  const std::string path = dir.File("game.lck");
  OwnedFd stalled = Hold(path, LOCK_EX);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t waiter = ::fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    InstallSignalHandlers();
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    if (term.sa_flags & SA_RESTART) _exit(5);
    int wakes = 0;
    try {
      WaitFileLock(path, false,
                   {.milliseconds = 60000,
                    .onWake = [&] {
                      char c = 1;
                      if (wakes++ == 0 && ::write(ready[1], &c, 1) != 1) _exit(6);
                      if (HangupRequested()) throw SessionEnded{};
                    },
                    .groupOnly = true});
    } catch (const SessionEnded&) {
      _exit(0);
    } catch (...) {
      _exit(3);
    }
    _exit(2);  // taken
  }
  OwnedFd readyIn(ready[0]), readyOut(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The signal comes once the child sleeps in the flock.
  for (int i = 0; i < 5000 && !InSystemCall(waiter, SYS_flock); ++i) ::poll(nullptr, 0, 1);
  ASSERT_EQ(::kill(waiter, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

int rangElsewhere = 0;
void CountRing(int) { ++rangElsewhere; }

// A program's own SIGALRM handler and a mask that blocks it are as they
// were after a wait, and the wait's rings never reached the handler.
TEST(LockWait, TheProcesssAlarmIsAsItWasAfterAWait) {
  TempDir dir;
  const std::string path = dir.File("game.lck");
  struct sigaction own {}, before {};
  own.sa_handler = CountRing;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &own, &before), 0);
  sigset_t alarm, mask;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm, &mask), 0);
  {
    OwnedFd other = Hold(path, LOCK_EX);
    int wakes = 0;
    bool gaveUp = false;
    EXPECT_EQ(Wait(path, false, 300, wakes, gaveUp), nullptr);
    EXPECT_TRUE(gaveUp);
  }
  struct sigaction after {};
  sigset_t maskAfter;
  ::sigaction(SIGALRM, nullptr, &after);
  ::pthread_sigmask(SIG_SETMASK, &mask, &maskAfter);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(after.sa_handler, &CountRing);
  EXPECT_TRUE(sigismember(&maskAfter, SIGALRM));
  EXPECT_EQ(rangElsewhere, 0);
}

}  // namespace
}  // namespace vx::test
