// Child programs: rankgen, and the sysop's shell. Run directly, never
// through a command interpreter, with no descriptor of ours but the three
// standard ones.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace vx {

// A running shell; the wait for it sleeps on PollFd (readable when it ends).
class ShellProcess : public Waitable {
 public:
  // True once the shell has ended (reaped).
  virtual bool Ended() = 0;
  // Ends the shell's whole process group (hang-up, then kill) and reaps it.
  virtual void End() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs `program` with `args` in `folder` ("" = current), standard input
  // from /dev/null, and waits. The exit status, or nullopt when it could not
  // be started; a program that others than root and this user may change is
  // not started, and `why` (when given) says what they may change.
  virtual std::optional<int> Run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder, std::string* why) = 0;
  // Starts the sysop's shell ($SHELL, else /bin/sh) interactively on the
  // terminal `ttyFd`, in a process group of its own that has the terminal's
  // foreground, so that it has job control. When the terminal is not our
  // controlling terminal the shell gets it as the controlling terminal of a
  // new session; nullptr (and `why`) when that or the start fails.
  virtual std::unique_ptr<ShellProcess> StartShell(int ttyFd, std::string* why) = 0;
};

// `shell`: the sysop's shell as main read SHELL; empty: $SHELL, else /bin/sh.
std::unique_ptr<Processes> MakeProcesses(std::string shell = "");

// The path of a program that sits beside the running executable, else the
// name alone (found on PATH).
std::string ProgramBesideUs(const std::string& name);

}  // namespace vx
