// What the fuzz targets share: a scratch game folder for the whole run, a
// file system that keeps every name inside it (a fuzzed drop file names
// other files, and nothing it names may reach the machine's own), and a
// door on the test doubles with a caller who hangs up at a virtual deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/portico.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/fakes.h"

namespace vx::fuzz {

// One scratch folder per process, removed at exit; emptied before each input.
class Scratch {
 public:
  static Scratch& Get();
  const std::string& path() const { return path_; }
  void Clear();
  void Write(const std::string& name, std::string_view bytes) const;
  std::string Read(const std::string& name) const;  // "" when missing

 private:
  Scratch();
  std::string path_;
};

// The real file system rooted in the scratch folder; a name that would
// leave it (absolute elsewhere, or with "..") is a "Path not found".
std::unique_ptr<FileSystem> MakeJailedFileSystem(const std::string& root);

// Forwards to a FakeLink; from `hangUpAt` (virtual ms) on, the caller is gone.
// However a fuzzed run goes, it ends by then.
class DeadlineLink : public LinkWrapper {
 public:
  DeadlineLink(test::FakeLink& l, Clock& clock, int64_t hangUpAt)
      : LinkWrapper(l), l_(l), clock_(clock), hangUpAt_(hangUpAt) {}
  bool InputWaiting() override { return !Gone() && l_.InputWaiting(); }
  int ReadByte() override { return Gone() ? 0 : l_.ReadByte(); }
  bool NoCarrier() override { return Gone() || l_.NoCarrier(); }
  void SendText(std::string_view b) override;
  std::optional<int64_t> NextInputAt() const override;
  bool Gone() const { return clock_.Millis() >= hangUpAt_; }
  // Everything sent is seen by the script's triggers but not kept past this.
  static constexpr size_t kKeptOutput = 1 << 16;

 private:
  test::FakeLink& l_;
  Clock& clock_;
  int64_t hangUpAt_;
};

// A door on the test doubles in the scratch folder.
struct FakeDoor {
  explicit FakeDoor(int64_t hangUpAt);
  VirtualClock clock;
  std::unique_ptr<FileSystem> files;
  test::FakeLink link;
  test::FakeConsole console;
  test::FakeProcesses processes;
  MapEnvironment env;
  Portico door;
};

// Splits fuzz input into parts at a separator line (kSeparator); missing parts are empty.
inline constexpr std::string_view kSeparator = "\n-----\n";
std::string_view Part(std::string_view data, size_t index);

}  // namespace vx::fuzz
