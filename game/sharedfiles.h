// The game files as several sessions share them. With more than one caller
// allowed at once (config.dat's third line), every operation on a game file
// runs under one exclusive lock of the game folder, so no session ever reads
// a record half written by another; a read-change-write of several records
// holds the lock across all of it with Lock(). The lock is held only for the
// file work, never while the caller is waited for.
//
// A journal (game/journal.h) exists only while its writer holds the lock, so
// one found on taking the lock is a group its writer died inside: it is
// finished at once, before anything else reads or writes a record.
//
// With one caller at a time nobody else is there to keep out: no lock is
// taken and no lock file is made, as always.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "game/records.h"
#include "platform/files.h"

namespace vx {

class SharedFiles : public FileSystemWrapper {
 public:
  explicit SharedFiles(FileSystem& files) : FileSystemWrapper(files), files_(files) {}

  // Set once the settings say how many callers may play at once.
  void SetShared(bool shared) { shared_ = shared; }
  // Runs at every wake of a wait for the lock (a hang-up ends the wait).
  void OnLockWait(std::function<void()> wake) { wake_ = std::move(wake); }
  // Hears why a journal found on taking the lock was set aside, or why the
  // lock could not be taken.
  void OnJournalSetAside(std::function<void(const std::string&)> report) { report_ = std::move(report); }
  bool shared() const { return shared_; }

  // Holds the lock while it lives; a hold taken inside another shares it.
  class Hold {
   public:
    explicit Hold(SharedFiles* owner);
    ~Hold();
    Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;

   private:
    SharedFiles* owner_;
  };
  [[nodiscard]] Hold Lock() { return Hold(this); }

  // Everything else (the path, the folder, the locks) passes as it is: node
  // locks are the sessions' own and never wait for the shared lock.
  bool Exists(const std::string& n) override { return Locked([&] { return files_.Exists(n); }); }
  bool Readable(const std::string& n) override { return Locked([&] { return files_.Readable(n); }); }
  int64_t Size(const std::string& n) override { return Locked([&] { return files_.Size(n); }); }
  std::string ReadAll(const std::string& n) override { return Locked([&] { return files_.ReadAll(n); }); }
  std::string ReadAt(const std::string& n, int64_t offset, size_t length) override {
    return Locked([&] { return files_.ReadAt(n, offset, length); });
  }
  void WriteAt(const std::string& n, int64_t offset, std::string_view bytes) override {
    Locked([&] { files_.WriteAt(n, offset, bytes); });
  }
  void Append(const std::string& n, std::string_view b) override { Locked([&] { files_.Append(n, b); }); }
  void CreateIfMissing(const std::string& n) override { Locked([&] { files_.CreateIfMissing(n); }); }
  void ReplaceWhole(const std::string& n, std::string_view b) override { Locked([&] { files_.ReplaceWhole(n, b); }); }
  void WriteScratch(const std::string& n, std::string_view b) override { Locked([&] { files_.WriteScratch(n, b); }); }
  void Overwrite(const std::string& n, std::string_view b) override { Locked([&] { files_.Overwrite(n, b); }); }
  void Remove(const std::string& n) override { Locked([&] { files_.Remove(n); }); }
  void RenameOver(const std::string& from, const std::string& to) override {
    Locked([&] { files_.RenameOver(from, to); });
  }
  void Sync(const std::string& n) override { Locked([&] { files_.Sync(n); }); }

 private:
  template <typename Work>
  std::invoke_result_t<Work> Locked(Work work) {
    auto hold = Lock();
    return work();
  }
  FileSystem& files_;
  bool shared_ = false;
  int depth_ = 0;
  std::unique_ptr<HeldLock> lock_;
  std::function<void(const std::string&)> report_;
  std::function<void()> wake_;
};

}  // namespace vx
