/*
 * Gives a fuzz process its own scratch folder and runs a door on test doubles inside it. The first
 * call to Scratch::Get makes the folder and registers its removal at exit; FakeDoor then builds
 * its file system on that path, with names checked before they are passed on. The door's link and
 * the deadline on it read one virtual clock, so the caller's hang-up depends on virtual time
 * alone. Scratch::Write and Scratch::Read join names to the path without that check, so the target
 * must choose those names itself.
 */
#include "fuzz_common.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"

namespace vx::fuzz {

namespace {

// <base>/varnex-fuzz-<pid>. A run that died without its exit handlers (a
// crash, a kill) leaves its folder behind; the next run removes every folder
// whose process is gone.
std::string MakeScratchFolder() {
  std::error_code ec;
  // Memory-backed when the machine has it: the targets write files on every input.
  std::string base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                         ? "/dev/shm"
                         : std::filesystem::temp_directory_path().string();
  const std::string prefix = "varnex-fuzz-";
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it gone;
    // EPERM means it is alive under another user. A pid of 0 or below would address process
    // groups, and "varnex-fuzz-12x" is kept because the number does not reach the end of the name.
    if (pid > 0 && *end == '\0' && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), ec);
  }
  std::string path = base + "/" + prefix + std::to_string(::getpid());
  // The sweep spares a folder bearing this process's own pid, since that pid is alive. A leftover
  // from an earlier process with the same number must go here, or create_directory returns false
  // and the run aborts.
  std::filesystem::remove_all(path, ec);
  if (!std::filesystem::create_directory(path, ec)) abort();
  return path;
}

void RemoveScratch() {
  std::error_code ec;
  std::filesystem::remove_all(Scratch::Get().path(), ec);
}

// Every name is checked before it reaches the real file system.
class JailedFileSystem : public FileSystem {
 public:
  explicit JailedFileSystem(const std::string& root) : root_(root), real_(MakePosixFileSystem(root)) {}

  std::string PathOf(const std::string& n) override { return real_->PathOf(Inside(n)); }
  // The three queries answer a refused name as false or -1; the other operations throw through
  // Inside.
  bool Exists(const std::string& n) override { return Allowed(n) && real_->Exists(n); }
  bool Readable(const std::string& n) override { return Allowed(n) && real_->Readable(n); }
  int64_t Size(const std::string& n) override { return Allowed(n) ? real_->Size(n) : -1; }
  std::string ReadAll(const std::string& n) override { return real_->ReadAll(Inside(n)); }
  std::string ReadAt(const std::string& n, int64_t o, size_t l) override { return real_->ReadAt(Inside(n), o, l); }
  void WriteAt(const std::string& n, int64_t o, std::string_view b) override {
    // A fuzzed offset must not make a file of gigabytes.
    if (o > (int64_t{1} << 24)) throw RunTimeError(kDiskFull, 0, n + ": past the scratch folder's size");
    real_->WriteAt(Inside(n), o, b);
  }
  void Append(const std::string& n, std::string_view b) override { real_->Append(Inside(n), b); }
  void CreateIfMissing(const std::string& n) override { real_->CreateIfMissing(Inside(n)); }
  void ReplaceWhole(const std::string& n, std::string_view b) override { real_->ReplaceWhole(Inside(n), b); }
  void Overwrite(const std::string& n, std::string_view b) override { real_->Overwrite(Inside(n), b); }
  void Remove(const std::string& n) override { real_->Remove(Inside(n)); }
  void RenameOver(const std::string& f, const std::string& t) override { real_->RenameOver(Inside(f), Inside(t)); }
  void Sync(const std::string& n) override { real_->Sync(Inside(n)); }
  void WriteScratch(const std::string& n, std::string_view b) override { real_->WriteScratch(Inside(n), b); }
  std::unique_ptr<HeldLock> TryLock(const std::string& n, std::string_view c) override {
    return real_->TryLock(Inside(n), c);
  }
  FolderFacts FolderOf(const std::string& n) override { return real_->FolderOf(Inside(n)); }
  std::unique_ptr<HeldLock> WaitLock(const std::string& n, bool shared) override {
    return real_->WaitLock(Inside(n), shared);
  }

 private:
  bool Allowed(const std::string& n) const {
    if (n.find("..") != std::string::npos) return false;
    // The slash is part of the comparison: with root "/tmp/x", "/tmp/x/a" passes, but "/tmp/xy/a"
    // and "/tmp/x" itself do not.
    if (!n.empty() && n[0] == '/') return n.compare(0, root_.size() + 1, root_ + "/") == 0;
    return n.find('/') == std::string::npos;
  }
  const std::string& Inside(const std::string& n) const {
    if (!Allowed(n)) throw RunTimeError(kPathNotFound, 0, n + ": outside the scratch folder");
    return n;
  }
  std::string root_;
  std::unique_ptr<FileSystem> real_;
};

}  // namespace

Scratch::Scratch() : path_(MakeScratchFolder()) {}

Scratch& Scratch::Get() {
  // Never deleted, so path_ is still valid when RemoveScratch runs at exit.
  static Scratch* scratch = [] {
    auto* s = new Scratch();
    atexit(RemoveScratch);
    return s;
  }();
  return *scratch;
}

void Scratch::Clear() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

void Scratch::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file and an empty one both give "", so a caller who must tell them apart has to ask
// Exists.
std::string Scratch::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<FileSystem> MakeJailedFileSystem(const std::string& root) {
  return std::make_unique<JailedFileSystem>(root);
}

void DeadlineLink::SendText(std::string_view b) {
  if (Gone()) return;
  l_.SendText(b);
  // Cuts to half the limit, so that the erase does not run on every send: 65537 bytes lose the
  // oldest 32769 and keep 32768.
  if (l_.sent.size() > kKeptOutput) l_.sent.erase(0, l_.sent.size() - kKeptOutput / 2);
}

std::optional<int64_t> DeadlineLink::NextInputAt() const {
  // A deadline already passed is not offered again as a time to wake.
  if (Gone()) return std::nullopt;
  auto next = l_.NextInputAt();
  // Wake at the deadline, so that a wait without input still sees the hang-up.
  if (!next || *next > hangUpAt_) return hangUpAt_;
  return next;
}

// Members are built in the order they are declared, so the door comes last. The lambda holds this,
// so a FakeDoor must stay where it was built.
FakeDoor::FakeDoor(int64_t hangUpAt)
    : files(MakeJailedFileSystem(Scratch::Get().path())),
      link(clock),
      console(clock),
      door(Platform{clock, *files, console, processes, env, [this, hangUpAt](const LinkChoice&) {
                      return std::make_unique<DeadlineLink>(link, clock, hangUpAt);
                    }}) {}

// The result points into data. For "a\n-----\nb", index 1 gives "b" and index 2 is empty.
// Separators cannot share a newline: "\n-----\n-----\n" holds just one.
std::string_view Part(std::string_view data, size_t index) {
  for (size_t i = 0; i < index; ++i) {
    size_t at = data.find(kSeparator);
    if (at == std::string_view::npos) return {};
    data.remove_prefix(at + kSeparator.size());
  }
  return data.substr(0, data.find(kSeparator));
}

}  // namespace vx::fuzz
