#include "platform/console.h"

namespace vx {

namespace {

class HeadlessConsole : public LocalConsole {
 public:
  bool Attached() const override { return false; }
  std::string ReadKey() override { return ""; }
  void Present() override {}
  void Suspend() override {}
  void Resume() override {}
  void Close() override {}
};

}  // namespace

std::unique_ptr<LocalConsole> MakeHeadlessConsole() { return std::make_unique<HeadlessConsole>(); }

// Placeholder until the terminal console lands.
std::unique_ptr<LocalConsole> MakeConsole(const ConsoleChoice&) { return MakeHeadlessConsole(); }

}  // namespace vx
