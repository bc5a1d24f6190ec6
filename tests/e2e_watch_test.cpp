// Watching a headless session with the built varnex: the caller plays on a
// pseudo-terminal, the sysop runs `varnex WATCH 1` in a tmux pane (a real
// terminal emulator) and uses the sysop's keys from there. Also the sysop's
// shell on a console named by PORTICO_CONSOLE, and a hang-up while it runs.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/numbers.h"
#include "support/pty_caller.h"
#include "support/tmux.h"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
constexpr int kLimit = 60;

const std::string kVarnex = VARNEX_BIN;

// A "shell" that says who it is in shell.pid and waits, as a sysop typing
// would; its path.
std::string WriteWaitingShell(const TempDir& scratch) {
  scratch.Write("shell", "#!/bin/sh\necho $$ > " + scratch.File("shell.pid") + ".new\nmv " + scratch.File("shell.pid") +
                             ".new " + scratch.File("shell.pid") + "\nexec sleep 300\n");
  EXPECT_EQ(::chmod(scratch.File("shell").c_str(), 0755), 0);
  return scratch.File("shell");
}

// The pid in shell.pid once the shell has written it; 0 when it never did.
pid_t WaitForShellPid(const TempDir& scratch) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!scratch.Exists("shell.pid") && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the shell has no other way to say it runs
  return std::atoi(scratch.Read("shell.pid").c_str());
}

class WatchSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    WriteGameFiles(game);
    door = DoorSysLines("Wanda Watched", 1, kLimit);
    node.Write("DOOR.SYS", JoinLines(door, "\n"));
    caller = std::make_unique<PtyCaller>(
        CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))}));
    ASSERT_TRUE(caller->WaitFor("to Continue"));
    ASSERT_TRUE(caller->Type("\r"));
    ASSERT_TRUE(caller->WaitFor("For HELP : "));
  }
  // The minutes left on the status row of the watcher's screen.
  int MinutesLeftShown(const std::string& window) { return std::atoi(tmux.Row(window, 25).substr(68, 5).c_str()); }
  // Waits until the status row shows its clock, its last field: the row is
  // drawn from the left, so the minutes before it are there too. Bounded.
  ::testing::AssertionResult WaitForStatusRow(const std::string& window) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (std::string row;; std::this_thread::sleep_for(std::chrono::milliseconds(30))) {  // tmux has no event to wait on
      row = tmux.Row(window, 25);
      if (row.size() >= 79 && row[76] == ':') return ::testing::AssertionSuccess();
      if (Clock::now() >= until)
        return ::testing::AssertionFailure() << "the status row never showed its clock: \"" << row << "\"";
    }
  }
  // Waits until the status row shows at least `atLeast` minutes left. Bounded.
  ::testing::AssertionResult WaitForMinutesLeft(const std::string& window, int atLeast) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (MinutesLeftShown(window) < atLeast && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // tmux has no event to wait on
    if (MinutesLeftShown(window) >= atLeast) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "never " << atLeast << " minutes left; the screen shows\n" << tmux.Screen(window);
  }
  std::string DoorSysLine(int n) { return SplitLines(node.Read("DOOR.SYS")).at(static_cast<size_t>(n - 1)); }

  TempDir game, node, scratch;
  Lines door;
  std::unique_ptr<PtyCaller> caller;
  Tmux tmux{scratch};
};

TEST_F(WatchSession, TheSysopWatchesTalksAndThrowsTheCallerOut) {
  ASSERT_TRUE(game.Exists("node1.watch"));
  auto [list, listed] = Shell("cd " + Quoted(game.path()) + " && " + Quoted(kVarnex) + " WATCH");
  EXPECT_EQ(listed, 0);
  EXPECT_NE(list.find("   1  Wanda Watched"), std::string::npos) << list;

  ASSERT_TRUE(tmux.Start("one", game.path(), kVarnex + " WATCH 1"));
  // The picture the caller has, and the sysop's two rows.
  ASSERT_TRUE(tmux.WaitFor("one", "For HELP :"));
  ASSERT_TRUE(tmux.WaitFor("one", "HOME=Help"));
  ASSERT_TRUE(WaitForStatusRow("one"));
  EXPECT_NE(tmux.Row("one", 24).find("1 (38400E) Wanda Watched"), std::string::npos) << tmux.Screen("one");
  const int left = MinutesLeftShown("one");
  EXPECT_GE(left, kLimit - 2);

  // Cursor up twice: ten more minutes for the caller (less the minute that
  // may turn meanwhile).
  tmux.Keys("one", "Up Up");
  EXPECT_TRUE(WaitForMinutesLeft("one", left + 9));
  EXPECT_LE(MinutesLeftShown("one"), left + 10) << tmux.Screen("one");

  // Chat both ways; Escape ends it and the caller gets the market back.
  tmux.Keys("one", "F10");
  ASSERT_TRUE(caller->WaitFor("Sysop CHAT active at"));
  ASSERT_TRUE(tmux.WaitFor("one", "Sysop CHAT active at"));
  tmux.Text("one", "hello wanda");
  tmux.Keys("one", "Enter");
  // Each character of the chat is placed on the caller's screen on its own.
  // The caller answers only once the sysop's Enter has ended the line: both
  // type into the same line, and the two keyboards are not in step.
  ASSERT_TRUE(caller->WaitFor("w\na\nn\nd\na\n"));
  ASSERT_TRUE(caller->Type("hi sysop\r"));
  ASSERT_TRUE(tmux.WaitFor("one", "hi sysop"));
  tmux.Keys("one", "Escape");
  ASSERT_TRUE(caller->WaitFor("Sysop CHAT ended at"));
  ASSERT_TRUE(caller->WaitFor("to Continue"));
  ASSERT_TRUE(caller->Type("\r"));
  ASSERT_TRUE(tmux.WaitFor("one", "For HELP :"));
  EXPECT_EQ(tmux.Screen("one").find("Sysop CHAT"), std::string::npos);

  // Ctrl-] detaches; the caller plays on; a second attach sees the screen.
  tmux.Keys("one", "C-]");
  ASSERT_TRUE(tmux.WaitFor("one", "Detached from node 1"));
  ASSERT_TRUE(caller->Type("?"));
  ASSERT_TRUE(caller->WaitFor("to Continue"));
  ASSERT_TRUE(tmux.Start("two", game.path(), "SHELL=/bin/sh " + kVarnex + " WATCH 1"));
  ASSERT_TRUE(tmux.WaitFor("two", "to Continue"));
  ASSERT_TRUE(caller->Type("\r"));
  ASSERT_TRUE(tmux.WaitFor("two", "For HELP :"));

  // F5 from the watcher: the shell runs on the watcher's terminal while the caller waits.
  tmux.Keys("two", "F5");
  ASSERT_TRUE(caller->WaitFor("Sysop has exited to DOS ..."));
  ASSERT_TRUE(tmux.WaitFor("two", "The caller waits"));
  tmux.Text("two", "echo shell-$((6*7))");
  tmux.Keys("two", "Enter");
  ASSERT_TRUE(tmux.WaitFor("two", "shell-42"));
  tmux.Text("two", "exit");
  tmux.Keys("two", "Enter");
  ASSERT_TRUE(caller->WaitFor("I'm back. Thanks for waiting!"));
  ASSERT_TRUE(caller->WaitFor("to Continue"));
  ASSERT_TRUE(caller->Type("\r"));
  ASSERT_TRUE(tmux.WaitFor("two", "For HELP :"));

  // A third watcher takes the keys over; the second is told.
  ASSERT_TRUE(tmux.Start("three", game.path(), kVarnex + " WATCH 1"));
  ASSERT_TRUE(tmux.WaitFor("two", "Another sysop has taken over node 1."));
  ASSERT_TRUE(tmux.WaitFor("three", "HOME=Help"));

  // F8: the caller is thrown out with the door's farewell and the drop file back.
  tmux.Keys("three", "F8");
  ASSERT_TRUE(caller->WaitFor("Thank you for using"));
  std::optional<int> status = caller->WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << caller->Errors();
  ASSERT_TRUE(tmux.WaitFor("three", "The session on node 1 has ended."));
  const int back = std::atoi(DoorSysLine(19).c_str());
  EXPECT_GE(back, kLimit + 10 - 2);
  EXPECT_LE(back, kLimit + 10);
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("node1.watch"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

// The caller's line drops while the sysop's shell runs on the watcher's
// terminal: the door ends at once with the drop file back, and the watcher
// ends its shell and says so.
TEST_F(WatchSession, TheSessionEndsWhileAWatchersShellRuns) {
  const std::string shellPath = WriteWaitingShell(scratch);
  ASSERT_TRUE(tmux.Start("one", game.path(), "SHELL=" + Quoted(shellPath) + " " + kVarnex + " WATCH 1"));
  ASSERT_TRUE(tmux.WaitFor("one", "HOME=Help"));
  tmux.Keys("one", "F5");
  ASSERT_TRUE(caller->WaitFor("Sysop has exited to DOS ..."));
  const pid_t shell = WaitForShellPid(scratch);
  ASSERT_GT(shell, 0) << tmux.History("one");

  caller->HangUp();
  std::optional<int> status = caller->WaitExit(2000);
  ASSERT_TRUE(status.has_value()) << "still running 2 seconds after the hang-up";
  EXPECT_EQ(*status, 0) << caller->Errors();
  EXPECT_TRUE(WrittenBack(node.Read("DOOR.SYS"), door, {{19, {PlainNumber(kLimit), PlainNumber(kLimit - 1)}}}, "\n"));
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("node1.watch"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
  ASSERT_TRUE(tmux.WaitFor("one", "The session on node 1 has ended."));
  EXPECT_NE(::kill(shell, 0), 0);  // ended and reaped by the watcher
}

// Another user outside the game folder's group: the socket's mode keeps
// them out, and where a looser mode lets them connect, the door refuses
// them by their credentials and says so on its standard error.
TEST_F(WatchSession, AWatcherOfAnotherUserOutsideTheGroupIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a watcher as another user";
  if (Shell("command -v setpriv").second != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(::chmod(game.path().c_str(), 0755), 0);
  const std::string stranger = "cd " + Quoted(game.path()) + " && setpriv --reuid 65534 --regid 65534 --clear-groups " +
                               Quoted(VarnexCopy()) + " WATCH 1 </dev/null";
  struct stat st {};
  ASSERT_EQ(::stat(game.File("node1.watch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);
  const std::string mayNot =
      "varnex: node 1: a session may be playing, but this user may not use its socket node1.watch (Permission "
      "denied); see \"Who may watch\" in the README\n";
  auto [byMode, modeStatus] = Shell(stranger);
  EXPECT_EQ(modeStatus, 1);
  EXPECT_EQ(byMode, mayNot);
  // The list says the same of the node, and fails.
  const std::string strangerLists = "cd " + Quoted(game.path()) +
                                    " && setpriv --reuid 65534 --regid 65534 --clear-groups " + kVarnex + " WATCH";
  auto [listByMode, listModeStatus] = Shell(strangerLists);
  EXPECT_EQ(listModeStatus, 1);
  EXPECT_EQ(listByMode, mayNot);
  // A folder the watcher may enter but not read cannot be listed.
  ASSERT_EQ(::chmod(game.path().c_str(), 0751), 0);
  auto [unreadable, unreadableStatus] = Shell(strangerLists);
  EXPECT_EQ(unreadableStatus, 1);
  EXPECT_EQ(unreadable, "varnex: the sessions of this folder cannot be listed: it cannot be read (Permission denied)\n");
  ASSERT_EQ(::chmod(game.path().c_str(), 0755), 0);

  ASSERT_EQ(::chmod(game.File("node1.watch").c_str(), 0666), 0);
  auto [byCredentials, status] = Shell(stranger);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(byCredentials,
            "Refused: only the door's user, root and members of the game folder's group may watch node 1.\n");
  auto [listByCredentials, listStatus] = Shell(strangerLists);
  EXPECT_EQ(listStatus, 1);
  EXPECT_EQ(listByCredentials,
            "varnex: node 1: Refused: only the door's user, root and members of the game folder's group may watch "
            "node 1. See \"Who may watch\" in the README.\n");
  // The caller noticed nothing, and the refusal is on the door's record.
  ASSERT_TRUE(caller->Type("?"));
  ASSERT_TRUE(caller->WaitFor("to Continue"));
  EXPECT_NE(caller->Errors().find("Portico: a watcher (user 65534, process "), std::string::npos) << caller->Errors();
  EXPECT_NE(caller->Errors().find(") was refused on node 1"), std::string::npos) << caller->Errors();
}

// The sysop's guide's set-up: a game folder of a group of its own with the
// set-group-ID bit, and a door started under umask 007.
class WatchSessionOfAGroup : public WatchSession {
 protected:
  static constexpr gid_t kGroup = 54321;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a watcher as another user";
    if (Shell("command -v setpriv").second != 0) GTEST_SKIP() << "setpriv is not installed";
    ASSERT_EQ(::chown(game.path().c_str(), static_cast<uid_t>(-1), kGroup), 0);
    ASSERT_EQ(::chmod(game.path().c_str(), 02770), 0);
    const mode_t old = ::umask(007);
    WatchSession::SetUp();
    ::umask(old);
  }
};

// Another user who is a member of the folder's group (not as the primary
// group) attaches and has the sysop's keys.
TEST_F(WatchSessionOfAGroup, AMemberOfTheGameFoldersGroupWatches) {
  struct stat st {};
  ASSERT_EQ(::stat(game.File("node1.watch").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_TRUE(tmux.Start("member", game.path(),
                         "setpriv --reuid 65534 --regid 65534 --groups " + std::to_string(kGroup) + " " + Quoted(VarnexCopy()) +
                             " WATCH 1"));
  ASSERT_TRUE(tmux.WaitFor("member", "HOME=Help"));
  ASSERT_TRUE(WaitForStatusRow("member"));
  const int left = MinutesLeftShown("member");
  tmux.Keys("member", "Up");
  EXPECT_TRUE(WaitForMinutesLeft("member", left + 4));
  tmux.Keys("member", "C-]");
  ASSERT_TRUE(tmux.WaitFor("member", "Detached from node 1"));
  EXPECT_EQ(caller->Errors().find("was refused"), std::string::npos) << caller->Errors();
}

// The socket as a door under umask 022 leaves it (rw-r-----): a member of
// the group may not connect, and the list says so of the node, not that
// nobody plays; a socket nobody listens on any more is no session.
TEST_F(WatchSessionOfAGroup, TheListTellsASocketTheWatcherMayNotUseFromAStaleOne) {
  const std::string memberLists = "cd " + Quoted(game.path()) + " && setpriv --reuid 65534 --regid 65534 --groups " +
                                  std::to_string(kGroup) + " " + kVarnex + " WATCH";
  auto [listed, status] = Shell(memberLists);
  EXPECT_EQ(status, 0);
  EXPECT_NE(listed.find("   1  Wanda Watched"), std::string::npos) << listed;

  ASSERT_EQ(::chmod(game.File("node1.watch").c_str(), 0640), 0);
  auto [refused, refusedStatus] = Shell(memberLists);
  EXPECT_EQ(refusedStatus, 1);
  EXPECT_EQ(refused,
            "varnex: node 1: a session may be playing, but this user may not use its socket node1.watch (Permission "
            "denied); see \"Who may watch\" in the README\n");

  // node7.watch, left by a door that was killed: bound, then closed.
  const std::string stale = game.File("node7.watch");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(stale.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, stale.c_str(), stale.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_EQ(::chmod(stale.c_str(), 0660), 0);
  ASSERT_EQ(::chmod(game.File("node1.watch").c_str(), 0660), 0);
  auto [withStale, staleStatus] = Shell(memberLists);
  EXPECT_EQ(staleStatus, 0);
  EXPECT_NE(withStale.find("   1  Wanda Watched"), std::string::npos) << withStale;
  EXPECT_EQ(withStale.find("node 7"), std::string::npos) << withStale;
}

// A sysop's terminal of the test's own, named by PORTICO_CONSOLE: its output
// is read all the time, so that the door never stalls drawing on it.
class ConsoleTerminal {
 public:
  ConsoleTerminal() {
    char name[128];
    winsize ws{25, 80, 0, 0};
    if (::openpty(&master_, &slave_, name, nullptr, &ws) == 0) path_ = name;
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (stop_) return;
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        shown_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~ConsoleTerminal() {
    stop_ = true;
    reader_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  // Everything the door drew on it.
  std::string Shown() {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }
  void Type(const std::string& keys) { [[maybe_unused]] ssize_t n = ::write(master_, keys.data(), keys.size()); }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string shown_;
  std::thread reader_;
};

// The parent of a process, from its status line.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

// SIGTERM from the BBS while the sysop's shell runs on the console: the
// shell's process group goes, the drop file comes back and the node is free,
// within two seconds.
TEST(SysopShell, AHangUpSignalDuringTheShellEndsTheSessionAtOnce) {
  TempDir game, node, scratch;
  WriteGameFiles(game);
  const Lines door = DoorSysLines("Sam Shelled", 1, kLimit);
  node.Write("DOOR.SYS", JoinLines(door, "\n"));
  const std::string shellPath = WriteWaitingShell(scratch);
  ConsoleTerminal console;
  ASSERT_FALSE(console.path().empty());
  CallerSetup setup = CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))});
  setup.env = {{"PORTICO_CONSOLE", console.path()}, {"TERM", "xterm"}, {"SHELL", shellPath}};
  PtyCaller caller(setup);
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  ASSERT_TRUE(caller.WaitFor("For HELP : "));

  console.Type("\x1b[15~");  // F5
  ASSERT_TRUE(caller.WaitFor("Sysop has exited to DOS ...")) << caller.Errors() << console.Shown();
  const pid_t shell = WaitForShellPid(scratch);
  ASSERT_GT(shell, 0) << caller.Errors() << console.Shown().substr(console.Shown().size() > 700 ? console.Shown().size() - 700 : 0);
  const pid_t varnex = ParentOf(shell);
  ASSERT_GT(varnex, 1);
  // The shell leads a session of its own, with the console as its terminal.
  EXPECT_EQ(::getsid(shell), shell);

  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(varnex, SIGTERM), 0);
  std::optional<int> status = caller.WaitExit(2000);
  ASSERT_TRUE(status.has_value()) << "still running 2 seconds after SIGTERM";
  EXPECT_LE(Clock::now() - signalled, std::chrono::seconds(2));
  EXPECT_EQ(*status, 0) << caller.Errors();
  EXPECT_NE(::kill(shell, 0), 0);  // ended and reaped by the door
  EXPECT_TRUE(WrittenBack(node.Read("DOOR.SYS"), door, {{19, {PlainNumber(kLimit), PlainNumber(kLimit - 1)}}}, "\n"));
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("node1.watch"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

// A watcher that sends F5 and leaves at once: no shell starts, least of
// all on the door's own console; the caller plays on.
TEST(SysopShell, AWatchersF5AfterItLeftStartsNoShell) {
  TempDir game, node, scratch;
  WriteGameFiles(game);
  node.Write("DOOR.SYS", JoinLines(DoorSysLines("Sam Shelled", 1, kLimit), "\n"));
  const std::string shellPath = WriteWaitingShell(scratch);
  ConsoleTerminal console;
  ASSERT_FALSE(console.path().empty());
  CallerSetup setup = CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))});
  setup.env = {{"PORTICO_CONSOLE", console.path()}, {"TERM", "xterm"}, {"SHELL", shellPath}};
  PtyCaller caller(setup);
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  ASSERT_TRUE(caller.WaitFor("For HELP : "));

  int watcher = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, game.File("node1.watch").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(watcher, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  const std::string attach("A\0\0\0\0", 5);
  ASSERT_EQ(::send(watcher, attach.data(), attach.size(), MSG_NOSIGNAL), 5);
  // Its screen comes: it is attached.
  pollfd p{watcher, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  const std::string f5("K\x02\0\0\0\0\x3f", 7);
  ASSERT_EQ(::send(watcher, f5.data(), f5.size(), MSG_NOSIGNAL), 7);
  ::close(watcher);

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a shell would have started by now
  EXPECT_FALSE(scratch.Exists("shell.pid")) << console.Shown();
  // Whether the door took the key before it saw the watcher go or after,
  // the session is the caller's again.
  ASSERT_TRUE(caller.Type("?"));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  caller.HangUp();
  EXPECT_TRUE(caller.WaitExit().has_value()) << caller.Errors();
}

}  // namespace
}  // namespace vx::test
