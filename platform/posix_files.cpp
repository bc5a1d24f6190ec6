#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/casefile.h"
#include "platform/errors.h"
#include "platform/owned_fd.h"
#include "platform/filelock.h"
#include "platform/files.h"

namespace vx {

namespace {

// At most read and write for owner and group, read for others: a game file
// never gives others the right to write it, nor anyone a set-id bit.
constexpr mode_t kMostMode = 0664;

// A name that is a second link to a file (say the BBS user's own start-up
// file, linked in by someone who may write to the folder) or a device is not
// a game file: reading or writing through it would reach that file.
void RequireOwnFile(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowFileError(errno, name);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
    throw RunTimeError(ErrorCodeFromErrno(ELOOP), 0,
                       name + (S_ISREG(st.st_mode) ? ": the file has another link to it" : ": not a plain file"));
}

// Opens a game file: never through a symbolic link, nor a second link.
int OpenOwnFile(const std::string& path, int flags, const std::string& name) {
  OwnedFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kMostMode));
  if (fd.get() < 0) ThrowFileError(errno, name);
  RequireOwnFile(fd.get(), name);
  return fd.release();
}

int OpenForReading(const std::string& path, const std::string& name) { return OpenOwnFile(path, O_RDONLY, name); }

void WriteFully(int fd, int64_t offset, std::string_view bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, name);
    }
    if (n == 0) ThrowFileError(ENOSPC, name);
    done += static_cast<size_t>(n);
  }
}

// Writes `bytes` at `offset`, all or nothing: when the disk fills up (or
// anything else stops the write) part-way, the bytes it overwrote go back and
// the file gets its old length again, so no record is left half written.
void WriteOrRestore(int fd, int64_t offset, std::string_view bytes, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowFileError(errno, name);
  const int64_t oldSize = st.st_size;
  std::string old;
  if (offset < oldSize) {
    old.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()), oldSize - offset)));
    size_t done = 0;
    while (done < old.size()) {
      ssize_t n = ::pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowFileError(errno, name);
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    old.resize(done);
  }
  try {
    WriteFully(fd, offset, bytes, name);
  } catch (...) {
    // Putting back bytes inside the old length takes no new space.
    size_t done = 0;
    while (done < old.size()) {
      ssize_t n = ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      // Nothing more can be done; the write's own error is the one to report.
    }
    throw;
  }
}

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string root) : root_(std::move(root)) {}

  std::string PathOf(const std::string& name) override {
    if (name.empty() || name[0] == '/' || root_.empty()) return ResolveCase(name);
    return ResolveCase(root_ + "/" + name);
  }

  bool Exists(const std::string& name) override {
    if (name.empty()) return false;
    struct stat st;
    return ::lstat(PathOf(name).c_str(), &st) == 0;
  }

  bool Readable(const std::string& name) override {
    if (name.empty()) return false;
    OwnedFd fd(::open(PathOf(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  int64_t Size(const std::string& name) override {
    struct stat st;
    if (name.empty() || ::lstat(PathOf(name).c_str(), &st) != 0) return -1;
    return st.st_size;
  }

  std::string ReadAll(const std::string& name) override {
    OwnedFd fd(OpenForReading(PathOf(name), name));
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(errno, name);
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  std::string ReadAt(const std::string& name, int64_t offset, size_t length) override {
    OwnedFd fd(OpenForReading(PathOf(name), name));
    std::string out(length, '\0');
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd.get(), out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(errno, name);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
  }

  void WriteAt(const std::string& name, int64_t offset, std::string_view bytes) override {
    OwnedFd fd(OpenForWriting(name, 0));
    WriteOrRestore(fd.get(), offset, bytes, name);
  }

  void Append(const std::string& name, std::string_view bytes) override {
    // O_APPEND: two nodes logging at once never write over each other.
    OwnedFd fd(OpenForWriting(name, O_APPEND));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(errno, name);
      }
      if (n == 0) ThrowFileError(ENOSPC, name);
      done += static_cast<size_t>(n);
    }
  }

  void CreateIfMissing(const std::string& name) override { OwnedFd fd(OpenForWriting(name, 0)); }

  void ReplaceWhole(const std::string& name, std::string_view bytes) override {
    const std::string scratch = name + ".new";
    WriteScratch(scratch, bytes);
    try {
      RenameOver(scratch, name);
    } catch (...) {
      ::unlink(PathOf(scratch).c_str());
      throw;
    }
  }

  void WriteScratch(const std::string& name, std::string_view bytes) override {
    const std::string path = PathOf(name);
    // Whatever holds the name (a stale scratch file, a planted link) goes;
    // the new file is made by this open or not at all.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, name);
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kMostMode));
    if (fd.get() < 0) ThrowFileError(errno, name);
    try {
      WriteFully(fd.get(), 0, bytes, name);
      if (::fsync(fd.get()) != 0) ThrowFileError(errno, name);
    } catch (...) {
      ::unlink(path.c_str());
      throw;
    }
  }

  void Overwrite(const std::string& name, std::string_view bytes) override {
    // Not truncated first: a full disk leaves the old content, not half the new.
    OwnedFd fd(OpenForWriting(name, 0));
    WriteOrRestore(fd.get(), 0, bytes, name);
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) ThrowFileError(errno, name);
  }

  void Remove(const std::string& name) override {
    std::string path = PathOf(name);
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) return;
      ThrowFileError(errno, name);
    }
    // A removal (a journal that was applied) must survive a machine crash too.
    SyncFolderOf(path);
  }

  void RenameOver(const std::string& from, const std::string& to) override {
    const std::string source = PathOf(from), target = PathOf(to);
    struct stat old;
    if (::lstat(target.c_str(), &old) == 0) {
      // A link in a game file's place is refused, not replaced: whoever
      // planted it is not to learn that the game follows its links.
      if (S_ISLNK(old.st_mode)) ThrowFileError(ELOOP, to);
      if (S_ISREG(old.st_mode)) KeepAttributes(source, old, from);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) ThrowFileError(errno, from);
    SyncFolderOf(target);
  }

  void Sync(const std::string& name) override {
    OwnedFd fd(OpenForReading(PathOf(name), name));
    if (::fsync(fd.get()) != 0) ThrowFileError(errno, name);
  }

  std::unique_ptr<HeldLock> TryLock(const std::string& name, std::string_view content) override {
    return FileLock::TryTake(PathOf(name), content);
  }

  FolderFacts FolderOf(const std::string& name) override {
    std::string dir = root_.empty() ? "." : root_;
    if (!name.empty()) {
      std::string path = PathOf(name);
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    }
    FolderFacts facts;
    char* real = ::realpath(dir.c_str(), nullptr);
    facts.path = real ? real : dir;
    std::free(real);
    for (std::string at = facts.path;;) {
      struct stat st;
      if (::stat(at.c_str(), &st) != 0) break;
      if ((st.st_mode & S_IWOTH) != 0 && (at == facts.path || (st.st_mode & S_ISVTX) == 0)) {
        facts.openToAll = at;
        break;
      }
      if (at == "/" || at.empty() || at[0] != '/') break;
      const size_t up = at.rfind('/');
      at = up == 0 ? "/" : at.substr(0, up);
    }
    facts.writable = ::access(dir.c_str(), W_OK | X_OK) == 0;
    return facts;
  }

  std::unique_ptr<HeldLock> WaitLock(const std::string& name, bool shared) override {
    return WaitFileLock(PathOf(name), shared, {});
  }
  std::unique_ptr<HeldLock> WaitLockPatiently(const std::string& name, bool shared,
                                              const LockPatience& patience) override {
    return WaitFileLock(PathOf(name), shared, patience);
  }

 private:
  int OpenForWriting(const std::string& name, int extra) {
    return OpenOwnFile(PathOf(name), O_RDWR | O_CREAT | extra, name);
  }

  // The file about to replace another takes its owner (where this process
  // may give it: root may, others only to a group they belong to), group and
  // mode, so that the BBS user and the sysop keep the access they had; a
  // planted file's write right for others or set-id bits are not copied.
  static void KeepAttributes(const std::string& path, const struct stat& old, const std::string& name) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) ThrowFileError(errno, name);
    struct stat now;
    if (::fstat(fd.get(), &now) != 0) ThrowFileError(errno, name);
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
      if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither may be given away; the file stays ours, with the mode below.
      }
    }
    if (::fchmod(fd.get(), old.st_mode & kMostMode) != 0) ThrowFileError(errno, name);
  }

  static void SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
  }

  std::string root_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(std::string root) {
  return std::make_unique<PosixFileSystem>(std::move(root));
}

}  // namespace vx
