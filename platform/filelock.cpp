#include "platform/filelock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/errors.h"
#include "platform/numbers.h"
#include "platform/owned_fd.h"
#include "platform/wake_timer.h"

namespace vx {

namespace {

// Giving up after this many rounds means the name keeps changing under us.
constexpr int kAttempts = 100;

// A wait for a held lock backs off for this long, then sleeps in flock and
// looks up (hang-up, bound) this often, in ms. With eight callers posting
// flat out one command in ten waits 30-40 ms: a longer wait is a stall.
constexpr int64_t kBackOffFor = 200;
constexpr int64_t kLookEvery = 250;

// True when `path` (not followed) is the file open on `fd`.
bool NameReaches(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void WriteContent(int fd, std::string_view content, const std::string& path) {
  if (::ftruncate(fd, 0) != 0) ThrowFileError(errno, path);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError(errno, path);
    if (n == 0) ThrowFileError(ENOSPC, path);
    done += static_cast<size_t>(n);
  }
}

// A file this process may write through: a plain file with no other name
// (a hard link planted under the lock's name must not be written through).
bool OursToWrite(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

constexpr mode_t kLockMode = 0660;

// Every user may open the file, so anyone may be the one holding it.
bool StrangerMayHold(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXO) != 0;
}

// Whatever the umask: the lock is the group's (the BBS's nodes, the sysop),
// never every user's. Only the owner may change the mode. True when every
// user could open it until now (a stranger may have it open still).
bool KeepToTheGroup(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const bool wasOpen = (st.st_mode & S_IRWXO) != 0;
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kLockMode) ::fchmod(fd, kLockMode);
  return wasOpen;
}

// Opens (or makes) the lock file; read-only where it may not be written.
// A group-only one is kept to the group, others are made as the umask says.
// `openToAll`: every user could open it, until now or still.
int OpenLockFile(const std::string& path, bool& writable, bool& openToAll, bool groupOnly = true) {
  writable = true;
  openToAll = false;
  int raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, groupOnly ? kLockMode : 0666);
  if (raw < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const int refused = errno;
    writable = false;
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // No file and no right to make one: the folder is closed to us.
    if (raw < 0 && errno == ENOENT) errno = refused;
  }
  if (raw >= 0 && groupOnly) openToAll = writable ? KeepToTheGroup(raw) : StrangerMayHold(raw);
  return raw;
}

// Puts a new lock file, locked by us and holding `content`, in the place of
// the one open on `old` while the name still reaches it; -1 when another
// process replaced it first (or is replacing it now): look again. Only one
// replacement at a time makes path.new, so two never pass each other.
int ReplaceWithFresh(const std::string& path, int old, std::string_view content) {
  const std::string scratch = path + ".new";
  OwnedFd fresh(::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockMode));
  if (fresh.get() < 0) {
    if (errno != EEXIST) ThrowFileError(errno, path);
    // Another replacement under way holds its file locked; an unlocked one
    // was left by a replacement that died.
    OwnedFd other(::open(scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (other.get() >= 0 && ::flock(other.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(scratch.c_str());
    return -1;
  }
  if (::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0 || !NameReaches(old, path)) {
    ::unlink(scratch.c_str());
    return -1;
  }
  KeepToTheGroup(fresh.get());
  try {
    WriteContent(fresh.get(), content, scratch);
  } catch (...) {
    ::unlink(scratch.c_str());
    throw;
  }
  if (::rename(scratch.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(scratch.c_str());
    if (err == ENOENT) return -1;  // taken as stale by another meanwhile
    ThrowFileError(err, path);
  }
  return NameReaches(fresh.get(), path) ? fresh.release() : -1;
}

int64_t SteadyMillis() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// The sysop's bound on a lock wait: PORTICO_LOCK_WAIT seconds, 60 unset.
int64_t SysopLockWait() {
  const char* text = std::getenv("PORTICO_LOCK_WAIT");
  if (!text || !*text) return 60'000;
  return std::clamp<int64_t>(static_cast<int64_t>(TextValue(text) * 1000), 0, int64_t{86'400'000});
}

// A lock on a lock file that stays: the lock goes with the descriptor.
class WaitedLock final : public HeldLock {
 public:
  explicit WaitedLock(int fd) : fd_(fd) {}
  void Unlink() override {}

 private:
  OwnedFd fd_;
};

}  // namespace

std::unique_ptr<FileLock> FileLock::TryTake(const std::string& path, std::string_view content,
                                            const std::function<void()>& afterOpen) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool writable = true, openToAll = false;
    OwnedFd fd(OpenLockFile(path, writable, openToAll));
    if (fd.get() < 0) {
      if (errno == ENOENT) continue;  // removed between two steps of ours
      ThrowFileError(errno, path);
    }
    if (afterOpen) afterOpen();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) ThrowFileError(errno, path);
      // Held, but by whom: a file every user may open is no session's proof.
      if (!openToAll) return nullptr;
      const int fresh = ReplaceWithFresh(path, fd.get(), content);
      if (fresh >= 0) return std::unique_ptr<FileLock>(new FileLock(path, fresh));
      continue;
    }
    if (!NameReaches(fd.get(), path)) continue;  // the holder removed it meanwhile
    if (writable && OursToWrite(fd.get()) && !openToAll) {
      WriteContent(fd.get(), content, path);
      return std::unique_ptr<FileLock>(new FileLock(path, fd.release()));
    }
    // A stale lock we may not write (or that anyone may open): a new file,
    // locked before it takes the name, replaces it. Holding the old one
    // meanwhile keeps other starters out; one that locks the old file after
    // us finds the name moved on.
    const int fresh = ReplaceWithFresh(path, fd.get(), content);
    if (fresh >= 0) return std::unique_ptr<FileLock>(new FileLock(path, fresh));
  }
  ThrowFileError(EAGAIN, path);
}

std::unique_ptr<HeldLock> WaitFileLock(const std::string& path, bool shared, const LockPatience& patience) {
  const int64_t bound = patience.milliseconds >= 0 ? patience.milliseconds : SysopLockWait();
  const int64_t start = SteadyMillis();
  // Made at the first wait: a lock nobody holds costs no more than its flock.
  std::optional<WakeTimer> wake;
  int64_t pause = 1;  // ms, while the wait backs off
  for (;;) {
    bool writable = true, openToAll = false;
    OwnedFd fd(OpenLockFile(path, writable, openToAll, patience.groupOnly));
    if (fd.get() < 0) ThrowFileError(errno, path);
    int blocking = LOCK_NB;  // the first look never waits
    for (;;) {
      if (::flock(fd.get(), (shared ? LOCK_SH : LOCK_EX) | blocking) == 0) break;
      // EINTR: the timer rang, or a signal (SIGHUP, SIGTERM) came.
      if (errno != EWOULDBLOCK && errno != EINTR) ThrowFileError(errno, path);
      if (openToAll) {
        const int fresh = ReplaceWithFresh(path, fd.get(), "");
        if (fresh >= 0) {
          if (shared) ::flock(fresh, LOCK_SH);  // from our exclusive lock down to a shared one
          return std::make_unique<WaitedLock>(fresh);
        }
      }
      if (!NameReaches(fd.get(), path)) break;  // replaced meanwhile: wait for the new one
      // A short wait backs off (1 ms, doubling up to 10), so that a holder
      // amid a command's run of holds (each file operation is one) finishes
      // it undisturbed: a waiter woken at every release would take turns
      // hold by hold, and under load every command would last as long as
      // all the others together. A long wait sleeps in flock, which the
      // kernel ends the moment the lock is free; the timer ends it in time
      // for the next look (a hang-up on a socket raises no signal) and for
      // the bound. It is set before the look, so that a signal the look
      // missed finds the flock begun.
      const int64_t now = SteadyMillis();
      bool timed = false;
      if (now - start >= kBackOffFor) {
        if (!wake) wake.emplace();
        timed = wake->Arm(std::min(kLookEvery, start + bound - now), kLookEvery);
      }
      if (patience.onWake) patience.onWake();
      const int64_t left = start + bound - SteadyMillis();
      if (left <= 0) {
        std::string seconds = PlainNumber(bound / 1000);
        if (bound % 1000 >= 100) seconds += "." + PlainNumber(bound % 1000 / 100);
        throw RunTimeError(kPermissionDenied, 0,
                           path + ": another program held this lock for " + seconds +
                               " s, longer than a wait may last (PORTICO_LOCK_WAIT); gave up waiting");
      }
      blocking = timed ? 0 : LOCK_NB;
      if (!timed) {
        // A signal (SIGHUP, SIGTERM) cuts the sleep short.
        ::poll(nullptr, 0, static_cast<int>(std::min(pause, left)));
        pause = std::min<int64_t>(pause * 2, 10);
      }
    }
    // A lock file removed or replaced while we waited locks nobody out: the
    // lock counts only on the file that still has the name.
    if (NameReaches(fd.get(), path)) return std::make_unique<WaitedLock>(fd.release());
  }
}

void FileLock::Unlink() {
  // Only our own file: a name that reaches another (the sysop removed ours
  // and another session made a new one) is left alone.
  if (!NameReaches(fd_.get(), path_)) return;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, path_);
}

}  // namespace vx
