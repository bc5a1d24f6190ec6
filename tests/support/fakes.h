// Test doubles of the platform seams: a caller's link and a local keyboard
// that deliver scripted input on the virtual clock, a child-process runner
// that records its calls, a file system that fails or "crashes" on cue, and
// a scratch folder.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/watch.h"

namespace vx::test {

// Scripted input: each chunk arrives `delay` ms after the previous chunk was
// used up (read or purged), and, when it has a trigger, not before the
// trigger text has been seen in the output since the previous chunk arrived
// (as sent, or as its visible text without escape sequences).
class ScriptedInput {
 public:
  struct Chunk {
    std::string bytes;
    int64_t delay = 0;
    std::string trigger;
    bool hangup = false;
  };
  explicit ScriptedInput(Clock& clock) : clock_(clock) {}
  void Add(Chunk c) { chunks_.push_back(std::move(c)); }
  // The moment the next chunk arrives; nullopt when none can arrive yet.
  std::optional<int64_t> NextArrival() const;
  // Moves arrived chunks into the buffer; returns true when a hang-up arrived.
  bool Deliver();
  // Called with everything the door sends, so triggers can be seen.
  void Saw(std::string_view output);
  std::string& buffer() { return buffer_; }
  const std::string& buffer() const { return buffer_; }
  void Used();  // the buffer was emptied: the next chunk's delay starts now
  bool done() const { return chunks_.empty(); }
  int64_t lastUsed() const { return lastUsed_; }
  // Told of each chunk as it arrives, with how long after the last use it came.
  std::function<void(const Chunk&, int64_t delay)> arrived;

 private:
  Clock& clock_;
  std::deque<Chunk> chunks_;
  std::string buffer_;
  int64_t lastUsed_ = 0;
  std::string seen_;      // output since the last chunk arrived
  std::string seenText_;  // the same without escape sequences
  bool inEscape_ = false;
  std::optional<int64_t> triggerSeenAt_;
};

class FakeLink : public Link {
 public:
  explicit FakeLink(Clock& clock) : clock_(clock), input_(clock) {
    input_.arrived = [this](const ScriptedInput::Chunk& c, int64_t delay) {
      arrivals.push_back({c.bytes, delay, c.hangup, sent.size()});
    };
  }

  // What the caller typed, when, and how much had been sent by then; a
  // session typed again from it takes the same course without triggers.
  struct Arrival {
    std::string bytes;
    int64_t delay = 0;
    bool hangup = false;
    size_t sentBefore = 0;
  };
  std::vector<Arrival> arrivals;
  void TypeAgain(const std::vector<Arrival>& typed) {
    for (const Arrival& a : typed) input_.Add({a.bytes, a.delay, "", a.hangup});
  }

  // The caller types `bytes`, `delay` ms after the previous input was used.
  FakeLink& Type(std::string bytes, int64_t delay = 100) {
    input_.Add({std::move(bytes), delay, "", false});
    return *this;
  }
  // The caller types `bytes` once `trigger` has been sent to them.
  FakeLink& TypeWhen(std::string trigger, std::string bytes, int64_t delay = 50) {
    input_.Add({std::move(bytes), delay, std::move(trigger), false});
    return *this;
  }
  // The caller hangs up (after the previous input, optionally on a trigger).
  FakeLink& HangUp(int64_t delay = 100, std::string trigger = "") {
    input_.Add({"", delay, std::move(trigger), true});
    return *this;
  }
  // The caller stops reading: every write stalls until the 60-second limit.
  void StopReading() { stalled_ = true; }
  // Once the script has run out, a caller left waiting this long hangs up,
  // so a scenario that took another turn ends instead of running forever.
  int64_t hangUpWhenIdle = 30 * 60 * 1000;

  std::string sent;  // everything sent to the caller
  // Called before TakeSent takes it: a door's fixture sends what the door holds.
  std::function<void()> beforeTake;
  std::string TakeSent() {
    if (beforeTake) beforeTake();
    std::string s;
    s.swap(sent);
    return s;
  }
  int opens = 0, closes = 0, purges = 0;
  int sends = 0;  // SendText calls that sent something
  bool open = false;
  bool scriptDone() { return input_.done() && input_.buffer().empty(); }
  // A serial device: the idle refresh re-applies its line settings.
  bool serialDevice = false;
  int refreshes = 0;
  void Refresh() override { ++refreshes; }
  bool IsSerialDevice() const override { return serialDevice; }
  // The caller's window, each size from the moment so many of the caller's
  // inputs have arrived (a resize between two keys); none: not known.
  std::vector<std::pair<size_t, CallerSize>> windowSizes;
  std::optional<CallerSize> WindowSize() override {
    std::optional<CallerSize> size;
    for (const auto& [after, s] : windowSizes)
      if (arrivals.size() >= after) size = s;
    return size;
  }

  // The device is not there: Open fails as a real link does (error 68).
  bool refuseOpen = false;
  void Open() override;
  void Close() override {
    ++closes;
    open = false;
  }
  void PurgeInput() override;
  bool InputWaiting() override;
  int ReadByte() override;
  bool NoCarrier() override { return carrierLost_; }
  void SendText(std::string_view bytes) override;
  std::optional<int64_t> NextInputAt() const override;

 private:
  Clock& clock_;
  ScriptedInput input_;
  bool carrierLost_ = false;
  bool stalled_ = false;
};

// SIGHUP/SIGTERM of the tests: from the moment set on the virtual clock on,
// the BBS has hung up (and a wait wakes for it).
class FakeHangupSignal : public HangupSignal {
 public:
  explicit FakeHangupSignal(Clock& clock) : clock_(clock) {}
  void At(int64_t ms) { at_ = ms; }
  bool Raised() const override { return at_ && clock_.Millis() >= *at_; }
  std::optional<int64_t> NextInputAt() const override { return at_; }

 private:
  Clock& clock_;
  std::optional<int64_t> at_;
};

// The local console of the tests: a real screen model and scripted keys.
class FakeConsole : public LocalConsole {
 public:
  explicit FakeConsole(Clock& clock) : input_(clock) {}
  // A key (one byte, or "\0" + scan code), `delay` ms after the previous key was used.
  FakeConsole& Press(std::string key, int64_t delay = 100) {
    input_.Add({std::move(key), delay, "", false});
    return *this;
  }
  // Extended keys by scan code: Press(Key(0x48)) is cursor up.
  static std::string Key(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

  bool attached = true;
  int presents = 0, suspends = 0, resumes = 0, closes = 0;

  bool Attached() const override { return attached; }
  std::string ReadKey() override;
  void Present() override { ++presents; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Close() override { ++closes; }
  std::optional<int64_t> NextInputAt() const override { return input_.NextArrival(); }

 private:
  ScriptedInput input_;
  std::deque<std::string> keys_;
};

class FakeProcesses : public Processes {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    std::string folder;
  };
  std::vector<Call> runs;
  int shells = 0;
  // What a run does (for example rankgen in-process); unset: exit 0.
  std::function<std::optional<int>(const Call&)> onRun;
  std::optional<int> shellResult = 0;

  std::optional<int> Run(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, std::string*) override {
    runs.push_back({program, args, folder});
    return onRun ? onRun(runs.back()) : std::optional<int>(0);
  }
  // A shell that has ended by the time anyone looks; nullopt: it cannot start.
  struct Shell : ShellProcess {
    bool Ended() override { return true; }
    void End() override {}
  };
  std::unique_ptr<ShellProcess> StartShell(int, std::string* why) override {
    ++shells;
    if (!shellResult) {
      if (why) *why = "the terminal belongs to another session";
      return nullptr;
    }
    return std::make_unique<Shell>();
  }
};

// Thrown by FaultyFileSystem to stand for the process dying at that point.
struct SimulatedCrash {};

// A held lock whose release runs `before` first (a change of the seam too).
class WatchedLock : public HeldLock {
 public:
  WatchedLock(std::unique_ptr<HeldLock> lock, std::function<void()> before)
      : lock_(std::move(lock)), before_(std::move(before)) {}
  void Unlink() override {
    before_();
    lock_->Unlink();
  }

 private:
  std::unique_ptr<HeldLock> lock_;
  std::function<void()> before_;
};

// Wraps a real file system and, on cue, fails the n-th change (counted from
// 1 over writes, appends, replacements, renames and removals) with an error
// number, or "crashes" before it, or in the middle of it (a write that has
// put down the first half of its bytes).
class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(FileSystem& real) : FileSystemWrapper(real), real_(real) {}
  void FailChange(int n, int err) {
    failAt_ = n;
    failErrno_ = err;
  }
  void CrashAtChange(int n) { crashAt_ = n; }
  void TearAtChange(int n) { tearAt_ = n; }
  void Reset() { failAt_ = crashAt_ = tearAt_ = 0; changes_ = 0; }
  int changes() const { return changes_; }
  // Runs before every read, write and lock wait (op 'R' ReadAll, 'r' ReadAt,
  // 'w' WriteAt, 'W' ReplaceWhole, 'l' WaitLock) with the name and the byte range: a test
  // stages another node's work there or watches the order of the work.
  std::function<void(char op, const std::string& name, int64_t offset, size_t length)> beforeWork;

  std::string ReadAll(const std::string& n) override {
    if (beforeWork) beforeWork('R', n, 0, 0);
    return real_.ReadAll(n);
  }
  std::string ReadAt(const std::string& n, int64_t o, size_t l) override {
    if (beforeWork) beforeWork('r', n, o, l);
    return real_.ReadAt(n, o, l);
  }
  void WriteAt(const std::string& n, int64_t o, std::string_view b) override {
    if (beforeWork) beforeWork('w', n, o, b.size());
    if (Change(n)) {
      real_.WriteAt(n, o, b.substr(0, b.size() / 2));
      throw SimulatedCrash{};
    }
    real_.WriteAt(n, o, b);
  }
  void Append(const std::string& n, std::string_view b) override {
    if (Change(n)) throw SimulatedCrash{};
    real_.Append(n, b);
  }
  void ReplaceWhole(const std::string& n, std::string_view b) override {
    if (beforeWork) beforeWork('W', n, 0, b.size());
    if (Change(n)) throw SimulatedCrash{};
    real_.ReplaceWhole(n, b);
  }
  void Overwrite(const std::string& n, std::string_view b) override {
    if (Change(n)) {
      real_.WriteAt(n, 0, b.substr(0, b.size() / 2));  // the old tail still behind it
      throw SimulatedCrash{};
    }
    real_.Overwrite(n, b);
  }
  void Remove(const std::string& n) override {
    if (Change(n)) throw SimulatedCrash{};
    real_.Remove(n);
  }
  void RenameOver(const std::string& f, const std::string& t) override {
    if (Change(f)) throw SimulatedCrash{};
    real_.RenameOver(f, t);
  }
  void WriteScratch(const std::string& n, std::string_view b) override {
    if (Change(n)) {
      real_.WriteScratch(n, b.substr(0, b.size() / 2));
      throw SimulatedCrash{};
    }
    real_.WriteScratch(n, b);
  }
  std::unique_ptr<HeldLock> TryLock(const std::string& n, std::string_view c) override {
    if (Change(n)) throw SimulatedCrash{};
    auto lock = real_.TryLock(n, c);
    if (!lock) return lock;
    return std::make_unique<WatchedLock>(std::move(lock), [this, n] {
      if (Change(n)) throw SimulatedCrash{};
    });
  }
  FolderFacts FolderOf(const std::string& n) override {
    FolderFacts facts = real_.FolderOf(n);
    if (foldersClosed) facts.writable = false;
    return facts;
  }
  // Folders report that no file may be made in them (as for a user without
  // write permission there; root may write anywhere).
  bool foldersClosed = false;
  std::unique_ptr<HeldLock> WaitLock(const std::string& n, bool shared) override {
    if (beforeWork) beforeWork('l', n, 0, 0);
    return real_.WaitLock(n, shared);
  }
  std::unique_ptr<HeldLock> WaitLockPatiently(const std::string& n, bool shared, const LockPatience& p) override {
    if (beforeWork) beforeWork('l', n, 0, 0);
    return real_.WaitLockPatiently(n, shared, p);
  }

 private:
  // True when this change is to be torn (only writes tear; others crash).
  bool Change(const std::string& name);
  FileSystem& real_;
  int changes_ = 0, failAt_ = 0, crashAt_ = 0, tearAt_ = 0, failErrno_ = 0;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, std::string_view bytes) const;
  std::string Read(const std::string& name) const;  // "" when missing
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// A watcher's connection as a test drives it: what it sent the door and
// what the door sent it.
struct FakeWatchConnection {
  PeerCredentials who;
  std::string toDoor;    // sent by the watcher, not yet received by the door
  std::string fromDoor;  // everything the door sent, taken by the test
  bool closed = false;
  bool drained = true;   // false: the watcher is still reading
};

class FakeWatchPeer : public WatchPeer {
 public:
  explicit FakeWatchPeer(std::shared_ptr<FakeWatchConnection> c) : c_(std::move(c)) {}
  const PeerCredentials& Credentials() const override { return c_->who; }
  void Send(std::string_view bytes) override {
    if (!c_->closed) c_->fromDoor.append(bytes);
  }
  std::string Receive() override { return std::exchange(c_->toDoor, std::string()); }
  bool Closed() const override { return c_->closed; }
  bool Drained() const override { return c_->drained; }

 private:
  std::shared_ptr<FakeWatchConnection> c_;
};

// The watch socket of a test: connections wait in `pending` until accepted.
class FakeWatchListener : public WatchListener {
 public:
  using Queue = std::deque<std::shared_ptr<FakeWatchConnection>>;
  FakeWatchListener(std::shared_ptr<Queue> pending, uid_t doorUser, gid_t folderGroup)
      : pending_(std::move(pending)), doorUser_(doorUser), folderGroup_(folderGroup) {}
  std::unique_ptr<WatchPeer> Accept() override {
    if (pending_->empty()) return nullptr;
    auto c = std::move(pending_->front());
    pending_->pop_front();
    return std::make_unique<FakeWatchPeer>(std::move(c));
  }
  uid_t DoorUser() const override { return doorUser_; }
  gid_t FolderGroup() const override { return folderGroup_; }

 private:
  std::shared_ptr<Queue> pending_;
  uid_t doorUser_;
  gid_t folderGroup_;
};

}  // namespace vx::test
