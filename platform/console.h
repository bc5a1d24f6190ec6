// The sysop's local console: the screen model, shown live on a terminal
// through ncurses when one is attached, and the local keyboard.
//
// PORTICO_CONSOLE chooses: "none", a terminal device path, or "auto" (the
// default): the controlling terminal, when it is not the caller's device
// and the process is in its foreground group; otherwise headless.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/screen.h"

namespace vx {

// A terminal's width and height in characters.
struct TerminalExtent {
  int cols = 0, rows = 0;
};

class LocalConsole : public Waitable {
 public:
  ScreenModel& screen() { return screen_; }
  // True when a sysop can see the screen and type (a terminal is attached).
  virtual bool Attached() const = 0;
  // The next local key: "" when none; one byte for a plain key (27 for a
  // lone Escape); byte 0 and the PC scan code for extended keys (cursor up
  // is "\0\x48", F10 "\0\x44", Alt-X "\0\x2d"). Enter is 13; Backspace is
  // 8, or 127 on terminals whose Backspace key sends that byte. Never waits
  // but for the moment that tells a lone Escape from a key's sequence.
  virtual std::string ReadKey() = 0;
  // Shows the screen model's changes on the terminal.
  virtual void Present() = 0;
  // Gives the terminal back in its normal mode (for the sysop's shell), and
  // takes it again afterwards.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The terminal's descriptor for the shell; -1 when headless.
  virtual int TerminalFd() const { return -1; }
  // The terminal's size as it is now; nullopt when headless or unknown.
  virtual std::optional<TerminalExtent> Extent() const { return std::nullopt; }
  // Why no shell may start on the terminal now ("": it may): a terminal the
  // sysop named is checked again, as its rights may have changed since.
  virtual std::string ShellRefusal() const { return ""; }
  // Puts the terminal back as it was found.
  virtual void Close() = 0;
  // The sysop's mirror switch: while it is off the model is kept up to date
  // (chat and shell save and restore the real screen) but a blank screen is shown.
  void ShowMirror(bool on) { mirror_ = on; }
  bool MirrorShown() const { return mirror_; }

 protected:
  ScreenModel screen_;
  bool mirror_ = true;
};

struct ConsoleChoice {
  std::string setting;        // PORTICO_CONSOLE; empty means "auto"
  bool localSession = false;  // "LOCAL" on the command line: the terminal on stdin/stdout
  int linkFd = -1;         // the caller's descriptor, never taken as the console
  std::string linkPath;    // the caller's device when the link opens one by name; never the console either
  std::string terminalType;  // the terminfo name; empty means $TERM (else "xterm")
  bool leaveLastScreen = false;  // the door's last rows stay on the terminal when it is given back
};

// A terminal named by PORTICO_CONSOLE that cannot be used gives a headless
// console, and `why` (when given) the device and the reason.
std::unique_ptr<LocalConsole> MakeConsole(const ConsoleChoice& choice, std::string* why = nullptr);
// No terminal: the model lives in memory only, and no key ever comes.
std::unique_ptr<LocalConsole> MakeHeadlessConsole();

}  // namespace vx
