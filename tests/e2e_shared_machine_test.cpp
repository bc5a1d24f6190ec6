// The built varnex on a machine shared by the BBS user and the sysop: the
// door runs as another user (setpriv, which needs root; without root these
// tests are skipped) in a game folder that user owns, beside files that root
// left there, under the umask the BBS gave it.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

constexpr uid_t kBbsUser = 4242;  // no such account is needed: only the number

#define SKIP_UNLESS_ROOT()                                                        \
  do {                                                                            \
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root"; \
  } while (0)

struct Folder {
  TempDir game;
  std::string config;
};

// A game folder and its files owned by the BBS user, with a DOOR.SYS of
// an unusual mode in it.
std::unique_ptr<Folder> BbsFolder() {
  auto f = std::make_unique<Folder>();
  WriteGameFiles(f->game);
  f->game.Write("DOOR.SYS", JoinLines(DoorSysLines("Jane Doe", 1, 60), "\r\n"));
  f->config = WriteDoorConfig(f->game, f->game.File("DOOR.SYS"));
  for (const char* name : {"config.dat", "stocks.dat", "stocks.ans", "instruct.asc", "door.cfg", "DOOR.SYS", ""})
    EXPECT_EQ(::chown(f->game.File(name).c_str(), kBbsUser, kBbsUser), 0) << name;
  EXPECT_EQ(::chmod(f->game.File("DOOR.SYS").c_str(), 0604), 0);
  EXPECT_EQ(::chmod(f->game.path().c_str(), 0755), 0);
  return f;
}

// varnex as the BBS user, under `umask`, the caller on a terminal.
CallerSetup AsBbsUser(const Folder& f, const char* umask = "022") {
  CallerSetup s = CallerSetup::OnTerminal(f.game.path(), {});
  s.program = "/bin/sh";
  s.args = {"-c",
            std::string("umask ") + umask +
                "; exec /usr/bin/setpriv --reuid=4242 --regid=4242 --clear-groups \"$0\" \"$@\"",
            VARNEX_BIN, f.config};
  return s;
}

// The caller's whole short session: the title, the prompt, Q, the bulletin.
void PlayAndQuit(PtyCaller& caller) {
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  ASSERT_TRUE(caller.WaitFor("For HELP : "));
  ASSERT_TRUE(caller.Type("Q"));
  ASSERT_TRUE(caller.WaitFor("Current High Scores"));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A lock file root left behind cannot be written by the BBS user: a stale
// one is taken over all the same. A live one is the usual refusal only when
// it is kept to the group (0660): one every user may open (0644, as an old
// build left it) may be held by anyone, and is no session's proof.
TEST(EndToEndSharedMachine, AnotherUsersLockFileIsTakenOverOrRefused) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* name;
    mode_t mode;
    bool live;
    bool refused;
  };
  for (const Case& c : {Case{"stale", 0644, false, false}, Case{"live, every user's", 0644, true, false},
                        Case{"live, the group's", 0660, true, true}}) {
    SCOPED_TRACE(c.name);
    auto f = BbsFolder();
    f->game.Write("node.use", " 9\r\n");
    ASSERT_EQ(::chown(f->game.File("node.use").c_str(), 0, kBbsUser), 0);
    ASSERT_EQ(::chmod(f->game.File("node.use").c_str(), c.mode), 0);
    int held = ::open(f->game.File("node.use").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (c.live) {
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    PtyCaller caller(AsBbsUser(*f));
    if (c.refused) {
      ASSERT_TRUE(caller.WaitFor("Somone else is playing at the moment. Please Try again in a few Minutes."));
      ASSERT_TRUE(caller.Type("\r"));
      EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
      EXPECT_EQ(f->game.Read("node.use"), " 9\r\n");
    } else {
      PlayAndQuit(caller);
      EXPECT_FALSE(f->game.Exists("node.use"));
      EXPECT_EQ(ReadPlayers(f->game).size(), 4u);
    }
    EXPECT_FALSE(f->game.Exists("PORTICO.ERR")) << f->game.Read("PORTICO.ERR");
    ::close(held);
  }
}

// A stranger (another uid, outside the group) holds a lock file that every
// user may read: the stale node lock, or the game's lock with several
// callers allowed. The caller plays all the same, and the lock files the
// door makes are the group's whatever the umask.
TEST(EndToEndSharedMachine, ALockAStrangerHoldsIsNotWaitedFor) {
  SKIP_UNLESS_ROOT();
  for (const char* lock : {"node.use", "game.lck"}) {
    SCOPED_TRACE(lock);
    auto f = BbsFolder();
    f->game.Write("config.dat", "30\r\n3\r\n4\r\n");
    f->game.Write(lock, "");
    ASSERT_EQ(::chown(f->game.File(lock).c_str(), kBbsUser, kBbsUser), 0);
    ASSERT_EQ(::chmod(f->game.File(lock).c_str(), 0644), 0);
    // flock(1) as uid 65534 holds it until killed.
    pid_t stranger = ::fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/flock",
              "-x", f->game.File(lock).c_str(), "/bin/sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool holding = false;
    for (int i = 0; i < 200 && !holding; ++i) {
      int fd = ::open(f->game.File(lock).c_str(), O_RDONLY | O_CLOEXEC);
      holding = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) ::close(fd);
      if (!holding) ::usleep(10'000);
    }
    EXPECT_TRUE(holding);
    PtyCaller caller(AsBbsUser(*f, "000"));
    PlayAndQuit(caller);
    EXPECT_EQ(ReadPlayers(f->game).size(), 4u);
    EXPECT_EQ(ModeOf(f->game.File("game.lck")), 0660u);
    EXPECT_FALSE(f->game.Exists("PORTICO.ERR")) << f->game.Read("PORTICO.ERR");
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
  }
}

// New files get 0666 less the umask. The drop file is replaced whole where
// the door may make files beside it, keeping its owner and mode, and
// rewritten in place in a folder closed to the door.
TEST(EndToEndSharedMachine, TheUmaskDecidesAndTheDropFileKeepsItsMode) {
  SKIP_UNLESS_ROOT();
  for (const char* umask : {"002", "022"}) {
    SCOPED_TRACE(std::string("umask ") + umask);
    auto f = BbsFolder();
    struct stat before{};
    ASSERT_EQ(::stat(f->game.File("DOOR.SYS").c_str(), &before), 0);
    PtyCaller caller(AsBbsUser(*f, umask));
    PlayAndQuit(caller);
    const mode_t made = std::string(umask) == "002" ? 0664 : 0644;
    EXPECT_EQ(ModeOf(f->game.File("player.dat")), made);
    EXPECT_EQ(ModeOf(f->game.File("scores.blt")), made);
    struct stat after{};
    ASSERT_EQ(::stat(f->game.File("DOOR.SYS").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, kBbsUser);
    EXPECT_FALSE(f->game.Exists("DOOR.$$$"));
  }

  // The drop file in a folder of root's that the BBS user may not write to.
  auto f = BbsFolder();
  TempDir node;
  node.Write("DOOR.SYS", JoinLines(DoorSysLines("Jane Doe", 1, 60), "\r\n"));
  ASSERT_EQ(::chmod(node.File("DOOR.SYS").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(node.path().c_str(), 0755), 0);
  f->config = WriteDoorConfig(f->game, node.File("DOOR.SYS"));
  struct stat before{};
  ASSERT_EQ(::stat(node.File("DOOR.SYS").c_str(), &before), 0);
  PtyCaller caller(AsBbsUser(*f));
  PlayAndQuit(caller);
  struct stat after{};
  ASSERT_EQ(::stat(node.File("DOOR.SYS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // in place
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_TRUE(WrittenBack(node.Read("DOOR.SYS"), DoorSysLines("Jane Doe", 1, 60),
                          {{19, {PlainNumber(60), PlainNumber(59)}}}));
}

// A folder every user may write to stops the door at once, saying so on
// standard error and in PORTICO.ERR with the command that mends it.
TEST(EndToEndSharedMachine, AFolderEveryoneMayWriteIsRefused) {
  SKIP_UNLESS_ROOT();
  auto f = BbsFolder();
  ASSERT_EQ(::chmod(f->game.path().c_str(), 01777), 0);
  PtyCaller caller(AsBbsUser(*f));
  EXPECT_EQ(caller.WaitExit(), 1);
  const std::string message = "Varnex will not run in " + f->game.path() +
                              ": every user of this machine may write to that folder and so change the game's "
                              "files. Mend it with: chmod o-w " + f->game.path();
  EXPECT_EQ(caller.Errors(), "Portico: " + message + "\n");
  const std::string log = f->game.Read("PORTICO.ERR");
  EXPECT_EQ(log.substr(0, message.size() + 13), "Portico: " + message + " ON ");
  EXPECT_FALSE(f->game.Exists("node.use"));
  EXPECT_FALSE(f->game.Exists("player.dat"));
}

// The built door with its lock file and its error log both links to a file
// of the BBS user's outside the folder: it stops with error 75 on standard
// error, and the file outside is as it was.
TEST(EndToEndSharedMachine, LinksInTheFolderLeadNowhere) {
  TempDir game, outside;
  WriteGameFiles(game);
  game.Write("DOOR.SYS", JoinLines(DoorSysLines("Jane Doe", 1, 60), "\r\n"));
  const std::string config = WriteDoorConfig(game, game.File("DOOR.SYS"));
  outside.Write("victim", "the BBS user's own file\n");
  ASSERT_EQ(::symlink(outside.File("victim").c_str(), game.File("node.use").c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("victim").c_str(), game.File("PORTICO.ERR").c_str()), 0);
  PtyCaller caller(CallerSetup::OnTerminal(game.path(), {config}));
  EXPECT_EQ(caller.WaitExit(), 1);
  EXPECT_NE(caller.Errors().find("(error 75 at location 200)"), std::string::npos) << caller.Errors();
  EXPECT_EQ(outside.Read("victim"), "the BBS user's own file\n");
  EXPECT_FALSE(game.Exists("player.dat"));
}

}  // namespace
}  // namespace vx::test
