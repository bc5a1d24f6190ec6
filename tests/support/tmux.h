// Commands through the shell, and a tmux server of a test's own: a real
// terminal emulator whose screen a test reads back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "support/fakes.h"

namespace vx::test {

// The output of a command run through the shell, and its exit status.
inline std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool HaveTmux() { return Shell("command -v tmux").second == 0; }

// A tmux server of the test's own, with windows of 80 x 25 (or as asked) whose panes stay
// after their program ended (so its last words can be read).
class Tmux {
 public:
  explicit Tmux(const TempDir& scratch, int cols = 80, int rows = 25)
      : socket_(scratch.File("tmux.sock")), size_(" -x " + std::to_string(cols) + " -y " + std::to_string(rows)) {}
  ~Tmux() { Shell(Cmd("kill-server")); }
  std::string Cmd(const std::string& args) const { return "tmux -S " + Quoted(socket_) + " " + args; }
  // Starts `command` in `folder` in a new window named `name`.
  bool Start(const std::string& name, const std::string& folder, const std::string& command) {
    std::string env = "env -u TMUX TERM=xterm-256color ";
    std::string args = started_ ? "new-window -d -n " + name : "new-session -d" + size_ + " -s watch -n " + name;
    auto [out, status] =
        Shell(Cmd(args + " -c " + Quoted(folder) + " " + Quoted(env + command) + " \\; set-option -g remain-on-exit on"));
    if (status != 0) ADD_FAILURE() << out;
    started_ = status == 0;
    return started_;
  }
  std::string Screen(const std::string& name) const { return Shell(Cmd("capture-pane -p -t watch:" + name)).first; }
  // The screen with the lines scrolled off it (where a pane that ended keeps its last words).
  std::string History(const std::string& name) const {
    return Shell(Cmd("capture-pane -p -S -100 -t watch:" + name)).first;
  }
  // Waits until the window shows `text`; bounded.
  ::testing::AssertionResult WaitFor(const std::string& name, const std::string& text, int timeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string screen;
    while (std::chrono::steady_clock::now() < until) {
      screen = History(name);
      if (screen.find(text) != std::string::npos) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // tmux has no event to wait on
    }
    return ::testing::AssertionFailure() << "window " << name << " never showed \"" << text << "\"; it shows\n"
                                         << screen;
  }
  void Keys(const std::string& name, const std::string& keys) { Shell(Cmd("send-keys -t watch:" + name + " " + keys)); }
  void Text(const std::string& name, const std::string& text) {
    Shell(Cmd("send-keys -l -t watch:" + name + " " + Quoted(text)));
  }
  // Row `r` (1-based) of the window.
  std::string Row(const std::string& name, int r) const {
    std::string screen = Screen(name);
    size_t start = 0;
    for (int i = 1; i < r && start != std::string::npos; ++i) {
      start = screen.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    return screen.substr(start, screen.find('\n', start) - start);
  }

 private:
  std::string socket_;
  std::string size_;
  bool started_ = false;
};

}  // namespace vx::test
