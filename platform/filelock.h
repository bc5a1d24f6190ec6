// A lock file that exists exactly while it is held: the node lock.
//
// Taking it: open (or create) the file, flock it, then check that the locked
// file still is the one the name reaches (same device and inode); a holder
// may have removed it between the open and the flock, and a lock on a
// removed file keeps nobody out. When the check fails it starts over.
// Releasing it: remove the name while the lock is still held, then close.
// Together these mean two processes never both hold the file of one name.
//
// Neither step needs write access to the file itself: flock works on a
// read-only descriptor, and a stale lock file that cannot be written (made
// by another user) is taken over by renaming a new one over it, which needs
// only the folder's write permission. The file is never opened through a
// symbolic link.
//
// Lock files are 0660 whatever the umask. Because flock works on a read-only
// descriptor, a lock file that every user may open can be held by anyone:
// such a file, held, is not a session's and is replaced the same way.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/owned_fd.h"

namespace vx {

// Waits for the lock on the lock file `path` (made when missing, kept after)
// as `patience` says; the lock counts only on the file that has the name.
std::unique_ptr<HeldLock> WaitFileLock(const std::string& path, bool shared, const LockPatience& patience);

class FileLock final : public HeldLock {
 public:
  // Takes the lock on `path` and leaves `content` in the file; nullptr when
  // a live process holds it. `afterOpen` runs between the open and the flock
  // (tests use it to stage a race). Failures throw RunTimeError.
  static std::unique_ptr<FileLock> TryTake(const std::string& path, std::string_view content,
                                           const std::function<void()>& afterOpen = {});
  // The lock goes with the descriptor.

  void Unlink() override;

 private:
  FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  OwnedFd fd_;
};

}  // namespace vx
