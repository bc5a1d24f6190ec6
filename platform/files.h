// The file seam: every file the programs touch goes through it, so that tests
// can inject faults (a full disk, a crash between two writes).
//
// Names are relative to the game folder (or absolute) and are matched without
// regard to case. Every descriptor is close-on-exec and each operation opens
// and closes the file itself. No operation follows a symbolic link in a
// file's place (it fails with error 75, touching nothing), nor through a
// name that is a second (hard) link to a file or names no plain file (75
// too). New files are made 0664 and the umask decides: never writable by
// others, never set-id, also where a replaced file was. Failures throw
// RunTimeError with the error number of the failure (53 missing, 61 disk
// full, 70 permission denied, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// An advisory lock on a file, held while the object lives.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // Removes the locked file's name (when it still names that file) while the
  // lock is held: the release order that keeps the lock to one holder.
  virtual void Unlink() = 0;
};

// How a wait for a lock another process holds ends without the lock: after
// `milliseconds` (-1: the sysop's PORTICO_LOCK_WAIT, 60 seconds unset) with
// RunTimeError 70; `onWake` runs at every wake of the wait (1 to 10 ms apart
// for its first 200 ms, then four times a second, and at once after a caught
// signal) and may end it by throwing (a caller who hung up). Past its first
// 200 ms the wait sleeps in the kernel, which ends it the moment the lock is
// free.
// `groupOnly`: a lock of the game folder, made 0660 whatever the umask; one
// that every user may open (and so hold) is replaced rather than waited for.
struct LockPatience {
  int64_t milliseconds = -1;
  std::function<void()> onWake;
  bool groupOnly = false;
};

struct FolderFacts {
  std::string path;               // absolute
  bool writable = false;          // this process may make and rename files in it
  // The folder itself, or one above it that is not sticky (anyone could
  // rename the folder away and put another in its place), that every user of
  // the machine may write to; "" when none.
  std::string openToAll;
};


class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path that a name reaches: the existing spelling, else as asked.
  virtual std::string PathOf(const std::string& name) = 0;
  virtual bool Exists(const std::string& name) = 0;
  virtual bool Readable(const std::string& name) = 0;
  // Length in bytes; -1 when the file does not exist.
  virtual int64_t Size(const std::string& name) = 0;

  // The whole file; throws 53 when it is missing.
  virtual std::string ReadAll(const std::string& name) = 0;
  // Up to `length` bytes from `offset`; fewer at the end of the file.
  virtual std::string ReadAt(const std::string& name, int64_t offset, size_t length) = 0;

  // Writes at an offset, creating the file when missing; every byte is written.
  virtual void WriteAt(const std::string& name, int64_t offset, std::string_view bytes) = 0;
  virtual void Append(const std::string& name, std::string_view bytes) = 0;
  virtual void CreateIfMissing(const std::string& name) = 0;
  // Replaces the whole content through a scratch file, flushed to disk and
  // renamed over the old one: a crash leaves the old or the new content.
  virtual void ReplaceWhole(const std::string& name, std::string_view bytes) = 0;
  // Makes the file anew with these bytes, flushed to disk: whatever held the
  // name (a stale scratch file, a link) is removed first and the file is
  // created exclusively, so nothing is written through what was there.
  virtual void WriteScratch(const std::string& name, std::string_view bytes) = 0;
  // Rewrites the file in place (keeps its inode, owner and permissions):
  // for the BBS's drop files.
  virtual void Overwrite(const std::string& name, std::string_view bytes) = 0;
  // A missing file is no error.
  virtual void Remove(const std::string& name) = 0;
  // Atomically renames `from` over `to` (the existing spelling of `to`). The
  // file keeps the owner (where the process may give it), group and mode of
  // the file it replaces; a link in the place of `to` is refused.
  virtual void RenameOver(const std::string& from, const std::string& to) = 0;
  // Flushes a file's content to disk.
  virtual void Sync(const std::string& name) = 0;

  // Takes the lock file `name` (see platform/filelock.h) and leaves `content`
  // in it; nullptr when another live process holds it.
  virtual std::unique_ptr<HeldLock> TryLock(const std::string& name, std::string_view content) = 0;
  // The folder that holds `name` ("": the game folder).
  virtual FolderFacts FolderOf(const std::string& name) = 0;
  // Takes an advisory lock on the file, waiting while another process holds
  // it (a shared lock waits only for an exclusive one); the file is created
  // when missing and stays. For locks held only for a moment of file work.
  // The wait ends after PORTICO_LOCK_WAIT seconds (see LockPatience).
  virtual std::unique_ptr<HeldLock> WaitLock(const std::string& name, bool shared) = 0;
  // WaitLock, ending as `patience` says.
  virtual std::unique_ptr<HeldLock> WaitLockPatiently(const std::string& name, bool shared,
                                                      const LockPatience& patience) {
    (void)patience;
    return WaitLock(name, shared);
  }
};

// A file system that forwards everything to another: a decorator (the
// shared lock, a test's faults) overrides only what it changes. The target
// outlives the wrapper.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() const { return target_; }

  std::string PathOf(const std::string& n) override { return target_.PathOf(n); }
  bool Exists(const std::string& n) override { return target_.Exists(n); }
  bool Readable(const std::string& n) override { return target_.Readable(n); }
  int64_t Size(const std::string& n) override { return target_.Size(n); }
  std::string ReadAll(const std::string& n) override { return target_.ReadAll(n); }
  std::string ReadAt(const std::string& n, int64_t offset, size_t length) override {
    return target_.ReadAt(n, offset, length);
  }
  void WriteAt(const std::string& n, int64_t offset, std::string_view bytes) override {
    target_.WriteAt(n, offset, bytes);
  }
  void Append(const std::string& n, std::string_view bytes) override { target_.Append(n, bytes); }
  void CreateIfMissing(const std::string& n) override { target_.CreateIfMissing(n); }
  void ReplaceWhole(const std::string& n, std::string_view bytes) override { target_.ReplaceWhole(n, bytes); }
  void WriteScratch(const std::string& n, std::string_view bytes) override { target_.WriteScratch(n, bytes); }
  void Overwrite(const std::string& n, std::string_view bytes) override { target_.Overwrite(n, bytes); }
  void Remove(const std::string& n) override { target_.Remove(n); }
  void RenameOver(const std::string& from, const std::string& to) override { target_.RenameOver(from, to); }
  void Sync(const std::string& n) override { target_.Sync(n); }
  std::unique_ptr<HeldLock> TryLock(const std::string& n, std::string_view content) override {
    return target_.TryLock(n, content);
  }
  FolderFacts FolderOf(const std::string& n) override { return target_.FolderOf(n); }
  std::unique_ptr<HeldLock> WaitLock(const std::string& n, bool shared) override {
    return target_.WaitLock(n, shared);
  }
  std::unique_ptr<HeldLock> WaitLockPatiently(const std::string& n, bool shared, const LockPatience& p) override {
    return target_.WaitLockPatiently(n, shared, p);
  }

 private:
  FileSystem& target_;
};

// The refusal for the first of the folders holding `names` ("": the game
// folder) that every user may write to, naming the folder and the command
// that mends it; "" when none is.
std::string OpenFolderProblem(FileSystem& files, const std::vector<std::string>& names);
// A path as one word for the shell, quoted when it needs to be.
std::string ShellWord(const std::string& path);

// The real file system, names relative to `root` ("" for the current folder).
std::unique_ptr<FileSystem> MakePosixFileSystem(std::string root = "");

}  // namespace vx
