// cmake --install as a sysop runs it: to a temporary DESTDIR under the
// usual prefix, then varnex-setup from the installed share folder, and a
// local game played from the installed tree on a real terminal (tmux).
// Also a local game on a terminal too small for the sysop's screen.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fakes.h"
#include "support/program_run.h"
#include "support/pty_caller.h"
#include "support/tmux.h"

namespace vx::test {
namespace {

std::string BuildDir() { return std::filesystem::path(VARNEX_BIN).parent_path().string(); }

TEST(Install, PutsEveryFileInItsPlaceAndTheInstalledTreePlays) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir scratch;
  const std::string dest = scratch.File("dest"), prefix = dest + "/usr/local";
  ProgramRun install =
      RunProgram({VARNEX_CMAKE, "--install", BuildDir(), "--prefix", "/usr/local"}, scratch.path(), {{"DESTDIR", dest}});
  ASSERT_EQ(install.status, 0) << install.output();

  for (const char* program : {"varnex", "rankgen", "varnex-setup", "varnex-makestocks"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(::access((prefix + "/bin/" + program).c_str(), X_OK), 0);
  }
  for (const char* file : {"share/varnex/stocks.dat", "share/varnex/stocks.txt", "share/varnex/stocks.ans",
                           "share/varnex/instruct.asc", "share/varnex/config.dat", "share/varnex/samples/door32.cfg",
                           "share/varnex/samples/doorsys.cfg", "share/varnex/samples/README.txt",
                           "share/man/man6/varnex.6", "share/man/man6/rankgen.6"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file));
  }
  // The launcher starts the program of this install, by its path after the install.
  const std::string launcher = scratch.Read("dest/usr/local/share/varnex/run-door.sh");
  EXPECT_NE(launcher.find("\ninstalled=/usr/local/bin/varnex\n"), std::string::npos);

  const std::string folder = scratch.File("door");
  ProgramRun setup = RunProgram({prefix + "/bin/varnex-setup", folder}, scratch.path());
  ASSERT_EQ(setup.status, 0) << setup.output();
  for (const char* file : {"door.cfg", "door32.cfg", "run-door.sh", "stocks.dat", "config.dat"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + file));
  }
  // The programs stay where they were installed.
  EXPECT_FALSE(std::filesystem::exists(folder + "/varnex"));

  Tmux tmux(scratch);
  // The shell says how the program ended, whenever tmux notices the pane's end.
  ASSERT_TRUE(tmux.Start("local", folder, "sh -c '" + prefix + "/bin/varnex LOCAL; echo varnex ended with $?'"));
  ASSERT_TRUE(tmux.WaitFor("local", "Press (ENTER) to Continue"));
  tmux.Keys("local", "Enter");
  ASSERT_TRUE(tmux.WaitFor("local", "Q to QUIT"));
  tmux.Text("local", "q");
  // The installed rankgen, beside the installed varnex, ranked the traders.
  ASSERT_TRUE(tmux.WaitFor("local", "Current High Scores"));
  tmux.Keys("local", "Enter");
  ASSERT_TRUE(tmux.WaitFor("local", "varnex ended with 0"));
  EXPECT_NE(scratch.Read("door/scores.blt").find("SysOp"), std::string::npos);
}

// A local game on a terminal smaller than the sysop's 80 x 25 says so once,
// with the size, and goes on with a key.
TEST(LocalSession, ATerminalSmallerThanTheSysopsScreenIsToldItsSizeOnce) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir game;
  WriteGameFiles(game);
  Tmux tmux(game, 70, 20);
  ASSERT_TRUE(tmux.Start("small", game.path(), std::string(VARNEX_BIN) + " LOCAL"));
  ASSERT_TRUE(tmux.WaitFor("small", "This terminal is 70 x 20;"));
  EXPECT_NE(tmux.Screen("small").find("Make it larger, or press a key."), std::string::npos) << tmux.Screen("small");
  tmux.Keys("small", "Space");
  ASSERT_TRUE(tmux.WaitFor("small", "the Stock Market Trading Game"));  // the title, its pause line cut
  EXPECT_EQ(tmux.History("small").find("This terminal is"), std::string::npos) << tmux.History("small");
}

}  // namespace
}  // namespace vx::test
