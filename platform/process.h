// Child programs: rankgen, and the sysop's shell. Run directly, never
// through a command interpreter, with no descriptor of ours but the three
// standard ones.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs `program` with `args` in `folder` ("" = current), standard input
  // from /dev/null, and waits. The exit status, or nullopt when it could not
  // be started.
  virtual std::optional<int> Run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder) = 0;
  // Runs the sysop's shell ($SHELL, else /bin/sh) interactively on the
  // terminal `ttyFd` and waits for it. Nullopt when it could not be started.
  virtual std::optional<int> RunShell(int ttyFd) = 0;
};

std::unique_ptr<Processes> MakeProcesses();

// The path of a program that sits beside the running executable, else the
// name alone (found on PATH).
std::string ProgramBesideUs(const std::string& name);

}  // namespace vx
