// The file seam: every file the programs touch goes through it, so that tests
// can inject faults (a full disk, a crash between two writes).
//
// Names are relative to the game folder (or absolute) and are matched without
// regard to case. Every descriptor is close-on-exec and each operation opens
// and closes the file itself. Failures throw RunTimeError with the error
// number of the failure (53 missing, 61 disk full, 70 permission denied, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

// An advisory lock on a file, held while the object lives.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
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
  // Rewrites the file in place (keeps its inode, owner and permissions):
  // for the BBS's drop files.
  virtual void Overwrite(const std::string& name, std::string_view bytes) = 0;
  // A missing file is no error.
  virtual void Remove(const std::string& name) = 0;
  // Atomically renames `from` over `to` (the existing spelling of `to`).
  virtual void RenameOver(const std::string& from, const std::string& to) = 0;
  // Flushes a file's content to disk.
  virtual void Sync(const std::string& name) = 0;

  // Creates the file when missing and takes an exclusive advisory lock on it;
  // nullptr when another live process holds it.
  virtual std::unique_ptr<HeldLock> TryLock(const std::string& name) = 0;
};

// The real file system, names relative to `root` ("" for the current folder).
std::unique_ptr<FileSystem> MakePosixFileSystem(std::string root = "");

}  // namespace vx
