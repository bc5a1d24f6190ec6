#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/owned_fd.h"

namespace vx {

namespace {

// Giving up after this many rounds means the name keeps changing under us.
constexpr int kAttempts = 100;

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

}  // namespace

std::unique_ptr<FileLock> FileLock::TryTake(const std::string& path, std::string_view content,
                                            const std::function<void()>& afterOpen) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool writable = true;
    int raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      const int refused = errno;
      writable = false;
      raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      // No file and no right to make one: the folder is closed to us.
      if (raw < 0 && errno == ENOENT) ThrowFileError(refused, path);
    }
    OwnedFd fd(raw);
    if (fd.get() < 0) {
      if (errno == ENOENT) continue;  // removed between two steps of ours
      ThrowFileError(errno, path);
    }
    if (afterOpen) afterOpen();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      ThrowFileError(errno, path);
    }
    if (!NameReaches(fd.get(), path)) continue;  // the holder removed it meanwhile
    if (writable && OursToWrite(fd.get())) {
      WriteContent(fd.get(), content, path);
      return std::unique_ptr<FileLock>(new FileLock(path, fd.release()));
    }

    // A stale lock we may not write: a new file, locked before it takes the
    // name, replaces it. Holding the old one meanwhile keeps other starters
    // out; one that locks the old file after us finds the name moved on.
    const std::string scratch = path + ".new";
    if (::unlink(scratch.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, path);
    OwnedFd fresh(::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fresh.get() < 0) ThrowFileError(errno, path);
    if (::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0) {
      ::unlink(scratch.c_str());
      continue;
    }
    try {
      WriteContent(fresh.get(), content, scratch);
    } catch (...) {
      ::unlink(scratch.c_str());
      throw;
    }
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
      int err = errno;
      ::unlink(scratch.c_str());
      ThrowFileError(err, path);
    }
    if (!NameReaches(fresh.get(), path)) continue;
    return std::unique_ptr<FileLock>(new FileLock(path, fresh.release()));
  }
  ThrowFileError(EAGAIN, path);
}


void FileLock::Unlink() {
  // Only our own file: a name that reaches another (the sysop removed ours
  // and another session made a new one) is left alone.
  if (!NameReaches(fd_.get(), path_)) return;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, path_);
}

}  // namespace vx
