// The sysop's console on a real pseudo-terminal: keys typed at the far end
// decode to the PC's key codes, the screen model reaches the terminal as
// Unicode, and the terminal is handed back as it was found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"

// Last: curses defines macros with common names.
#include <curses.h>

namespace vx::test {
namespace {

constexpr int kPatienceMs = 5000;  // a bound for a stuck test, never a pace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pseudo-terminal pair: the console takes the slave by its path; the test
// types and reads at the master.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    path_ = name;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &ws);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);  // to look at its modes
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  void Type(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the terminal was sent until `want` shows up in it (or the
  // bound passes); true when it did.
  bool ReadUntil(const std::string& want) {
    int64_t end = NowMs() + kPatienceMs;
    for (;;) {
      if (output_.find(want) != std::string::npos) return true;
      int left = static_cast<int>(end - NowMs());
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
  }
  // Forgets what was read so far.
  void Forget() { output_.clear(); }
  const std::string& output() const { return output_; }
  // Reads what is there, until `stop` becomes readable (a child ended).
  void DrainUntil(int stop) {
    int64_t end = NowMs() + 2 * kPatienceMs;
    for (;;) {
      int left = static_cast<int>(end - NowMs());
      if (left <= 0) return;
      pollfd p[2] = {{master_, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(p, 2, left) <= 0) continue;
      if (p[0].revents & POLLIN) {
        char buf[4096];
        if (::read(master_, buf, sizeof buf) <= 0) return;
      }
      if (p[1].revents) return;
    }
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::string output_;
};

std::unique_ptr<LocalConsole> ConsoleOn(const Pty& pty) {
  ConsoleChoice choice;
  choice.setting = pty.path();
  choice.terminalType = "xterm";
  return MakeConsole(choice);
}

// The next key, waiting (in poll) on the console's descriptor for it.
std::string NextKey(LocalConsole& console) {
  int64_t end = NowMs() + kPatienceMs;
  for (;;) {
    std::string key = console.ReadKey();
    if (!key.empty()) return key;
    int left = static_cast<int>(end - NowMs());
    if (left <= 0) return "";
    pollfd p{console.PollFd(), POLLIN, 0};
    ::poll(&p, 1, left);
  }
}

std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

std::string Shown(const std::string& key) {
  std::string s;
  for (unsigned char c : key) s += (s.empty() ? "" : " ") + std::to_string(c);
  return s;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(Console, KeysDecodeToPcKeyCodes) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto console = ConsoleOn(pty);
  ASSERT_TRUE(console->Attached());
  ASSERT_GE(console->PollFd(), 0);
  EXPECT_EQ(console->ReadKey(), "");

  // The keys' sequences as the terminal description gives them.
  struct {
    const char* cap;
    std::string want;
  } described[] = {
      {"kcuu1", Extended(0x48)}, {"kcud1", Extended(0x50)}, {"kcub1", Extended(0x4B)},
      {"kcuf1", Extended(0x4D)}, {"khome", Extended(0x47)}, {"kend", Extended(0x4F)},
      {"kpp", Extended(0x49)},   {"knp", Extended(0x51)},   {"kich1", Extended(0x52)},
      {"kdch1", Extended(0x53)}, {"kf1", Extended(0x3B)},   {"kf2", Extended(0x3C)},
      {"kf3", Extended(0x3D)},   {"kf4", Extended(0x3E)},   {"kf5", Extended(0x3F)},
      {"kf6", Extended(0x40)},   {"kf7", Extended(0x41)},   {"kf8", Extended(0x42)},
      {"kf9", Extended(0x43)},   {"kf10", Extended(0x44)},  {"kent", "\r"},
  };
  for (const auto& key : described) {
    SCOPED_TRACE(key.cap);
    const char* seq = tigetstr(key.cap);
    ASSERT_TRUE(seq != nullptr && seq != reinterpret_cast<char*>(-1));
    pty.Type(seq);
    EXPECT_EQ(Shown(NextKey(*console)), Shown(key.want));
    EXPECT_EQ(console->ReadKey(), "");
  }

  struct {
    const char* name;
    std::string typed, want;
  } plain[] = {
      {"a letter", "q", "q"},
      {"Enter", "\r", "\r"},
      {"Backspace as ^H", "\b", "\b"},
      {"byte 127", "\x7f", "\x7f"},
      {"Ctrl-C is a key", "\x03", "\x03"},
      {"Alt-X", "\x1bx", Extended(0x2D)},
      {"Alt-N, shifted", "\x1bN", Extended(0x31)},
      {"Alt-Q", "\x1bq", Extended(0x10)},
      {"Alt-M", "\x1bm", Extended(0x32)},
      {"a lone Escape", "\x1b", "\x1b"},
  };
  for (const auto& key : plain) {
    SCOPED_TRACE(key.name);
    pty.Type(key.typed);
    EXPECT_EQ(Shown(NextKey(*console)), Shown(key.want));
    EXPECT_EQ(console->ReadKey(), "");
  }

  // Escape and a key that is no letter: both come, one after the other.
  pty.Type("\x1b" "5");
  EXPECT_EQ(Shown(NextKey(*console)), Shown("\x1b"));
  EXPECT_EQ(Shown(NextKey(*console)), Shown("5"));

  // Several keys typed at once all come out, in order.
  pty.Type(std::string("ab") + tigetstr("kcuu1") + "c");
  for (const std::string& want : {std::string("a"), std::string("b"), Extended(0x48), std::string("c")})
    EXPECT_EQ(Shown(NextKey(*console)), Shown(want));
  console->Close();
}

TEST(Console, PresentSendsCodePage437AsUnicode) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto console = ConsoleOn(pty);
  ASSERT_TRUE(console->Attached());
  ScreenModel& screen = console->screen();
  screen.MoveCursor(3, 10);
  screen.Write("\xc4\xc4\xcd\xdb");  // box lines and a block
  screen.PutText("\x18");           // an arrow
  console->Present();
  EXPECT_TRUE(pty.ReadUntil("\xe2\x94\x80\xe2\x94\x80\xe2\x95\x90\xe2\x96\x88\xe2\x86\x91"));

  // Only what changed since is sent again: a present with no change sends
  // nothing, the next one just the new cell.
  pty.Forget();
  console->Present();
  screen.MoveCursor(3, 11);
  screen.Write("Q");
  console->Present();
  EXPECT_TRUE(pty.ReadUntil("Q"));
  EXPECT_EQ(pty.output().find('\xe2'), std::string::npos);
  console->Close();
}

TEST(Console, SuspendGivesTheTerminalBackAndResumeRepaints) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios found{};
  ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
  auto console = ConsoleOn(pty);
  ASSERT_TRUE(console->Attached());
  termios taken{};
  tcgetattr(pty.slave(), &taken);
  EXPECT_FALSE(taken.c_lflag & ECHO);
  EXPECT_FALSE(taken.c_lflag & ISIG);

  console->screen().Write("\xb3");
  console->Present();
  ASSERT_TRUE(pty.ReadUntil("\xe2\x94\x82"));

  console->Suspend();
  termios shell{};
  tcgetattr(pty.slave(), &shell);
  EXPECT_TRUE(SameModes(shell, found));
  EXPECT_EQ(console->PollFd(), -1);  // the shell's keys are not ours
  EXPECT_GE(console->TerminalFd(), 0);
  console->Present();  // the door may not draw under the shell

  pty.Forget();
  console->Resume();
  EXPECT_TRUE(pty.ReadUntil("\xe2\x94\x82"));  // the whole screen again
  termios back{};
  tcgetattr(pty.slave(), &back);
  EXPECT_TRUE(SameModes(back, taken));
  EXPECT_GE(console->PollFd(), 0);
  console->Close();
}

TEST(Console, CloseRestoresTheTerminalExactly) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // Modes of our own, so that defaults cannot pass for a restore.
  termios found{};
  ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
  found.c_lflag &= ~static_cast<tcflag_t>(ECHOK);
  found.c_iflag |= IXANY;
  found.c_cc[VERASE] = 8;
  cfsetspeed(&found, B2400);
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &found), 0);
  ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);

  auto console = ConsoleOn(pty);
  ASSERT_TRUE(console->Attached());
  console->screen().Write("hello");
  console->Present();
  console->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameModes(after, found));
  EXPECT_FALSE(console->Attached());
  EXPECT_EQ(console->PollFd(), -1);
  console->Close();  // twice is harmless
}

TEST(Console, ATerminalThatHangsUpStopsWakingWaits) {
  auto pty = std::make_unique<Pty>();
  ASSERT_TRUE(pty->ok());
  auto console = ConsoleOn(*pty);
  ASSERT_TRUE(console->Attached());
  pty.reset();  // the sysop's window is closed
  EXPECT_EQ(console->ReadKey(), "");
  EXPECT_EQ(console->PollFd(), -1);
  console->Present();
  console->Close();
}

TEST(Console, NoneAndUnusableTerminalsAreHeadless) {
  const struct {
    const char* name;
    std::string setting;
    std::string why;  // what the sysop is told: a named device that cannot be used
  } cases[] = {
      {"none", "none", ""},
      {"NONE", "NONE", ""},
      {"a missing device", "/nonexistent/tty", "PORTICO_CONSOLE /nonexistent/tty: No such file or directory"},
      {"not a terminal", "/dev/null", "PORTICO_CONSOLE /dev/null: not a terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleChoice choice;
    choice.setting = c.setting;
    choice.terminalType = "xterm";
    std::string why;
    auto console = MakeConsole(choice, &why);
    EXPECT_FALSE(console->Attached());
    EXPECT_EQ(console->PollFd(), -1);
    EXPECT_EQ(console->ReadKey(), "");
    EXPECT_EQ(why, c.why);
  }
}

// A terminal the sysop names is taken only when it is the door's own (or
// root's) and nobody else may read it or, but for the tty group, write to
// it: pty numbers are reused, and a stranger's pty, or one opened to all,
// would get the sysop's screen, keys and shell. Checked again before a
// shell starts on it.
TEST(Console, ANamedTerminalOthersMayUseIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a terminal to another user needs root";
  const gid_t tty = 5;
  const struct {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string why;  // after "PORTICO_CONSOLE <path>: "; "" when taken
  } cases[] = {
      {"the door's own", 0, 0, 0600, ""},
      {"the tty group may write", 0, tty, 0620, ""},
      {"a stranger's", 5001, 5001, 0600, "the terminal belongs to user 5001, not to this one or root"},
      {"open to everyone", 0, 0, 0666, "others may use the terminal (mode 0666)"},
      {"another group may write", 0, 4242, 0620, "others may use the terminal (mode 0620)"},
      {"the tty group may read", 0, tty, 0640, "others may use the terminal (mode 0640)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::fchown(pty.slave(), c.owner, c.group), 0);
    ASSERT_EQ(::fchmod(pty.slave(), c.mode), 0);
    ConsoleChoice choice;
    choice.setting = pty.path();
    choice.terminalType = "xterm";
    std::string why;
    auto console = MakeConsole(choice, &why);
    EXPECT_EQ(console->Attached(), c.why.empty());
    EXPECT_EQ(why, c.why.empty() ? "" : "PORTICO_CONSOLE " + pty.path() + ": " + c.why);
    if (console->Attached()) {
      EXPECT_EQ(console->ShellRefusal(), "");
      ASSERT_EQ(::fchmod(pty.slave(), 0666), 0);
      EXPECT_EQ(console->ShellRefusal(), "others may use the terminal (mode 0666)");
    }
    console->Close();
  }
}

TEST(Console, ALocalSessionsLastRowsStayOnTheTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ConsoleChoice choice;
  choice.setting = pty.path();
  choice.terminalType = "xterm";
  choice.leaveLastScreen = true;
  auto console = MakeConsole(choice);
  ASSERT_TRUE(console->Attached());
  ScreenModel& screen = console->screen();
  screen.MoveCursor(1, 1);
  screen.Write("Market \xb3 closed");
  screen.MoveCursor(3, 1);
  screen.Write("Returning you to DOS");
  screen.MoveCursor(24, 1);
  screen.Write("status rows are the door's own");
  console->Present();
  ASSERT_TRUE(pty.ReadUntil("Returning you to DOS"));
  pty.Forget();
  console->Close();
  // After the terminal's own screen is back (xterm's rmcup), the door's rows
  // 1-23 as text, up to the last one that is not blank.
  ASSERT_TRUE(pty.ReadUntil("Returning you to DOS\r\n"));
  const std::string& out = pty.output();
  const size_t back = out.rfind("\x1b[?1049l");
  ASSERT_NE(back, std::string::npos) << out;
  const std::string after = out.substr(back);
  EXPECT_EQ(after.substr(after.find("Market")), "Market \xe2\x94\x82 closed\r\n\r\nReturning you to DOS\r\n");
}

// Which terminal "auto" and "LOCAL" take depends on the process's own
// terminal: each case runs in a child that has the pseudo-terminal as its
// controlling terminal, with standard input and output set up as the case
// says, and tells by its exit status whether it got a console.
enum Standard { kNull, kTerminal };
struct ChoiceCase {
  const char* name;
  bool controlling = true;  // the pseudo-terminal is the child's controlling terminal
  Standard in = kNull, out = kNull;
  bool linkOnTerminal = false;      // the link's descriptor is that terminal
  bool linkPathOnTerminal = false;  // the link opens that terminal by its path
  bool localSession = false;
  const char* setting = "auto";  // nullptr: the pseudo-terminal's path
  bool background = false;    // run in a process group of its own, not the foreground one
  bool attached = false;
};

int RunChoice(const ChoiceCase& c, const std::string& path) {
  if (setsid() < 0) return 3;
  int tty = ::open(path.c_str(), O_RDWR | (c.controlling ? 0 : O_NOCTTY));
  if (tty < 0) return 3;
  if (c.controlling && ioctl(tty, TIOCSCTTY, 0) != 0) return 3;
  int null = ::open("/dev/null", O_RDWR);
  dup2(c.in == kTerminal ? tty : null, 0);
  dup2(c.out == kTerminal ? tty : null, 1);
  if (c.background) {
    pid_t child = fork();
    if (child < 0) return 3;
    if (child > 0) {
      int status = 0;
      waitpid(child, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    }
    if (setpgid(0, 0) != 0) _exit(3);
  }
  ConsoleChoice choice;
  choice.setting = c.setting ? c.setting : path;
  choice.localSession = c.localSession;
  choice.linkFd = c.linkOnTerminal ? tty : -1;
  if (c.linkPathOnTerminal) choice.linkPath = path;
  choice.terminalType = "xterm";
  auto console = MakeConsole(choice);
  bool attached = console->Attached();
  console->Close();
  return attached ? 10 : 20;
}

TEST(Console, ChoosesTheSysopsTerminalNeverTheCallers) {
  const ChoiceCase cases[] = {
      {.name = "auto: the controlling terminal", .attached = true},
      {.name = "empty means auto", .setting = "", .attached = true},
      {.name = "auto: not when standard input is that terminal", .in = kTerminal},
      {.name = "auto: not when standard output is that terminal", .out = kTerminal},
      {.name = "auto: not when the link is that terminal", .linkOnTerminal = true},
      {.name = "auto: not when the link opens that terminal by name", .linkPathOnTerminal = true},
      {.name = "auto: not from a background process group", .background = true},
      {.name = "auto: no controlling terminal", .controlling = false},
      {.name = "a path: that terminal", .controlling = false, .setting = nullptr, .attached = true},
      {.name = "a path: never the caller's standard input", .controlling = false, .in = kTerminal, .setting = nullptr},
      {.name = "LOCAL: the terminal on standard input and output", .in = kTerminal, .out = kTerminal,
       .localSession = true, .attached = true},
      {.name = "LOCAL: standard output alone", .out = kTerminal, .localSession = true, .attached = true},
      {.name = "LOCAL with none", .in = kTerminal, .out = kTerminal, .localSession = true, .setting = "none"},
      {.name = "LOCAL from a background process group", .in = kTerminal, .out = kTerminal, .localSession = true,
       .background = true},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunChoice(c, pty.path()));
    // Read what the child draws, so that it never waits on a full terminal.
    int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(ended, 0);
    pty.DrainUntil(ended);
    ::close(ended);
    int status = -1;
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.attached ? 10 : 20);
  }
}

}  // namespace
}  // namespace vx::test
