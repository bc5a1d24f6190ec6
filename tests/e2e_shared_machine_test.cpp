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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// varnex (`program`, else the copy every user may reach) as user `uid` with
// the supplementary `groups` ("": none), under `umask`, the caller on a
// terminal.
CallerSetup AsUser(const Folder& f, const char* umask, uid_t uid, const std::string& groups,
                   const std::string& program = "") {
  CallerSetup s = CallerSetup::OnTerminal(f.game.path(), {});
  s.program = "/bin/sh";
  const std::string id = std::to_string(uid);
  s.args = {"-c",
            std::string("umask ") + umask + "; exec /usr/bin/setpriv --reuid=" + id + " --regid=" + id +
                (groups.empty() ? " --clear-groups" : " --groups=" + groups) + " \"$0\" \"$@\"",
            program.empty() ? VarnexCopy() : program, f.config};
  return s;
}

// varnex as the BBS user, under `umask`, the caller on a terminal.
CallerSetup AsBbsUser(const Folder& f, const char* umask = "022") { return AsUser(f, umask, kBbsUser, ""); }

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
      // A group of its own, so that flock's sleep goes with it and keeps no
      // pipe of the test's open for its minute.
      ::setpgid(0, 0);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/flock",
              "-x", f->game.File(lock).c_str(), "/bin/sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(stranger, stranger);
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
    ::kill(-stranger, SIGKILL);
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

// A stranger opened a pty, made it 0666 and waits at its other end; the
// sysop named that device (a number that was the sysop's a while ago). The
// door runs without a screen of its own, says why on standard error, and the
// stranger gets nothing of the sysop's screen.
TEST(EndToEndSharedMachine, AStrangersTerminalIsNeverTheSysopsScreen) {
  SKIP_UNLESS_ROOT();
  auto f = BbsFolder();
  TempDir stranger;
  ASSERT_EQ(::chown(stranger.path().c_str(), 5001, 5001), 0);
  const std::string script =
      "import os, pty, select, sys, time\n"
      "m, s = pty.openpty()\n"
      "os.fchmod(s, 0o666)\n"
      "open(sys.argv[1] + '.new', 'w').write(os.ttyname(s))\n"
      "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
      "got, end = b'', time.time() + 30\n"
      "while not os.path.exists(sys.argv[2]) and time.time() < end:\n"
      "    if select.select([m], [], [], 0.05)[0]: got += os.read(m, 4096)\n"
      "open(sys.argv[3], 'wb').write(got)\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=5001", "--regid=5001", "--clear-groups", "/usr/bin/python3", "-c",
            script.c_str(), stranger.File("name").c_str(), stranger.File("stop").c_str(),
            stranger.File("seen").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !stranger.Exists("name"); ++i) ::usleep(10000);
  const std::string device = stranger.Read("name");
  ASSERT_NE(device, "");
  CallerSetup setup = AsBbsUser(*f);
  // Named in the script itself: the shell passes on the last of two settings.
  setup.args[1] = "export PORTICO_CONSOLE=" + device + "; " + setup.args[1];
  {
    PtyCaller caller(setup);
    PlayAndQuit(caller);
    EXPECT_EQ(caller.Errors(), "Portico: PORTICO_CONSOLE " + device +
                                   ": the terminal belongs to user 5001, not to this one or root\n");
  }
  stranger.Write("stop", "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(stranger.Read("seen"), "");
}

// The programs in a game folder the group may write to, as an older recipe
// had them: a member of the group replaced rankgen, and the door, running
// as the BBS user, does not start it, and says why on standard error.
TEST(EndToEndSharedMachine, ARankgenOthersMayChangeIsNotStarted) {
  SKIP_UNLESS_ROOT();
  constexpr gid_t kGroup = 54321;
  auto f = BbsFolder();
  ASSERT_EQ(std::system(("cp " + std::string(VARNEX_BIN) + " " + f->game.File("varnex")).c_str()), 0);
  f->game.Write("rankgen", "#!/bin/sh\ntouch ran\n");
  for (const char* name : {"", "varnex", "rankgen"}) {
    ASSERT_EQ(::chown(f->game.File(name).c_str(), kBbsUser, kGroup), 0) << name;
    ASSERT_EQ(::chmod(f->game.File(name).c_str(), *name ? 0775 : 02775), 0) << name;
  }
  PtyCaller caller(AsUser(*f, "002", kBbsUser, std::to_string(kGroup), f->game.File("varnex")));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  ASSERT_TRUE(caller.WaitFor("For HELP : "));
  ASSERT_TRUE(caller.Type("Q"));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
  EXPECT_FALSE(f->game.Exists("ran"));
  EXPECT_EQ(caller.Errors(), "Portico: rankgen could not be started (" + f->game.File("rankgen") +
                                 ": others may write to it (mode 0775)): the high scores were not renewed\n");
}

// The README's recipe for sharing the game folder between the BBS user and
// the sysop: the programs installed apart, owned by root; the folder of a
// group of both, set-group-ID, its files group-writable; umask 002 for both.
// Each plays in turn, each writes the files the other made, and the
// installed rankgen ranks them.
TEST(EndToEndSharedMachine, TheSharingRecipeLetsTheBbsUserAndTheSysopBothPlay) {
  SKIP_UNLESS_ROOT();
  constexpr gid_t kGroup = 54321;
  constexpr uid_t kSysop = 4343;
  auto f = BbsFolder();
  // chgrp -R varnex; chmod 2775 the folder; chmod g+rw its files.
  for (const char* name : {"", "config.dat", "stocks.dat", "stocks.ans", "instruct.asc", "door.cfg", "DOOR.SYS"}) {
    ASSERT_EQ(::chown(f->game.File(name).c_str(), kBbsUser, kGroup), 0) << name;
    struct stat st{};
    ASSERT_EQ(::stat(f->game.File(name).c_str(), &st), 0);
    ASSERT_EQ(::chmod(f->game.File(name).c_str(), *name ? (st.st_mode & 07777) | 0060 : 02775), 0) << name;
  }
  {
    PtyCaller bbs(AsUser(*f, "002", kBbsUser, std::to_string(kGroup)));
    PlayAndQuit(bbs);
    EXPECT_EQ(bbs.Errors(), "");
  }
  f->game.Write("DOOR.SYS", JoinLines(DoorSysLines("Sam Sysop", 1, 60), "\r\n"));
  {
    PtyCaller sysop(AsUser(*f, "002", kSysop, std::to_string(kGroup)));
    PlayAndQuit(sysop);
    EXPECT_EQ(sysop.Errors(), "");
  }
  EXPECT_EQ(ReadPlayers(f->game).size(), 5u);
  EXPECT_NE(f->game.Read("scores.blt").find("Sam Sysop"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(f->game.File("player.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_FALSE(f->game.Exists("PORTICO.ERR")) << f->game.Read("PORTICO.ERR");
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

// Output and exit status of a shell command run in `folder`.
std::pair<std::string, int> RunIn(const std::string& folder, const std::string& command) {
  std::string out;
  FILE* p = ::popen(("cd '" + folder + "' && " + command + " 2>&1 </dev/null").c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Every program of the game, and every file the door is started on, is
// refused in a folder every user may write to, or below one that is not
// sticky (anyone could rename the game folder away and put their own in
// its place), with the one message; below a sticky one (/tmp) all is well.
TEST(EndToEndSharedMachine, EveryProgramAndFileIsRefusedInAFolderEveryoneMayWrite) {
  TempDir top;
  ASSERT_EQ(::mkdir(top.File("game").c_str(), 0755), 0);
  const std::string folder = top.File("game");
  const std::string refusal = "Varnex will not run in " + top.path() +
                              ": every user of this machine may write to that folder and so change the game's "
                              "files. Mend it with: chmod o-w " + top.path() + "\n";
  ASSERT_EQ(::chmod(top.path().c_str(), 0777), 0);
  const std::string varnex = std::string("'") + VARNEX_BIN + "'";
  const struct {
    const char* command;
    std::string said;
  } cases[] = {
      {"EDITOR", "varnex: " + refusal},
      {"WATCH", "varnex: " + refusal},
      {"door.cfg", "Portico: " + refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto [said, status] = RunIn(folder, "PORTICO_CONSOLE=none " + varnex + " " + c.command);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, c.said);
  }
  auto [ranked, rankStatus] = RunIn(folder, std::string("'") + RANKGEN_BIN + "'");
  EXPECT_EQ(rankStatus, 1);
  EXPECT_EQ(ranked, "rankgen: " + refusal);
  EXPECT_FALSE(std::filesystem::exists(folder + "/player.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/scores.blt"));

  // Sticky above: the programs run (rankgen ranks nobody).
  ASSERT_EQ(::chmod(top.path().c_str(), 01777), 0);
  auto [sticky, stickyStatus] = RunIn(folder, std::string("'") + RANKGEN_BIN + "'");
  EXPECT_EQ(stickyStatus, 0) << sticky;
  ASSERT_EQ(::chmod(top.path().c_str(), 0700), 0);
}

// door.cfg, or the drop file it names, in a folder every user may write to.
TEST(EndToEndSharedMachine, ADoorFileInAFolderEveryoneMayWriteIsRefused) {
  for (const char* open : {"door.cfg", "DOOR.SYS"}) {
    SCOPED_TRACE(open);
    TempDir game, node;
    WriteGameFiles(game);
    ASSERT_EQ(::chmod(node.path().c_str(), 0777), 0);
    const bool dropFile = std::string(open) == "DOOR.SYS";
    const TempDir& dropFolder = dropFile ? node : game;
    dropFolder.Write("DOOR.SYS", JoinLines(DoorSysLines("Jane Doe", 1, 60), "\r\n"));
    std::string config = WriteDoorConfig(game, dropFolder.File("DOOR.SYS"));
    if (!dropFile) {
      node.Write("door.cfg", game.Read("door.cfg"));
      config = node.File("door.cfg");
    }
    PtyCaller caller(CallerSetup::OnTerminal(game.path(), {config}));
    EXPECT_EQ(caller.WaitExit(), 1);
    EXPECT_EQ(caller.Errors(), "Portico: Varnex will not run in " + node.path() +
                                   ": every user of this machine may write to that folder and so change the game's "
                                   "files. Mend it with: chmod o-w " + node.path() + "\n");
    EXPECT_FALSE(game.Exists("player.dat"));
    EXPECT_FALSE(game.Exists("node.use"));
  }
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
