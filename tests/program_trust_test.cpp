// Which programs the door may run: only ones that nobody but root and the
// door's user may change, by writing the file or by renaming it or a folder
// above it. Real files, modes and owners (another owner needs root).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/program_trust.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

// The folder's real path (the checks name real paths).
std::string RealPathOf(const TempDir& dir) {
  char* real = ::realpath(dir.path().c_str(), nullptr);
  std::string path = real ? real : "";
  std::free(real);
  return path;
}

TEST(ProgramTrust, OnlyRootAndTheDoorsUserMayChangeAProgram) {
  const struct {
    const char* name;
    mode_t folder, program;
    uid_t folderOwner = 0, programOwner = 0;  // 0: the test's own user
    std::string why;  // after the path; "" when the program may run
  } cases[] = {
      {"root's, closed to others", 0755, 0755, 0, 0, ""},
      {"group may write the program", 0755, 0775, 0, 0, "bin/rankgen: others may write to it (mode 0775)"},
      {"everyone may write the program", 0755, 0757, 0, 0, "bin/rankgen: others may write to it (mode 0757)"},
      {"group may write the folder", 02775, 0755, 0, 0, "bin: others may write to the folder (mode 2775)"},
      {"a sticky folder open to all", 01777, 0755, 0, 0, ""},
      {"another user's program", 0755, 0755, 0, 4242, "bin/rankgen: it belongs to user 4242"},
      {"another user's folder", 0755, 0755, 4242, 0, "bin: the folder belongs to user 4242"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.folderOwner || c.programOwner) && ::geteuid() != 0) continue;  // giving files away needs root
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string top = RealPathOf(dir);
    ASSERT_EQ(::mkdir(dir.File("bin").c_str(), 0755), 0);
    dir.Write("bin/rankgen", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.File("bin/rankgen").c_str(), c.program), 0);
    ASSERT_EQ(::chmod(dir.File("bin").c_str(), c.folder), 0);
    if (c.programOwner) {
      ASSERT_EQ(::chown(dir.File("bin/rankgen").c_str(), c.programOwner, 0), 0);
    }
    if (c.folderOwner) {
      ASSERT_EQ(::chown(dir.File("bin").c_str(), c.folderOwner, 0), 0);
    }
    EXPECT_EQ(WhyOthersMayChange(dir.File("bin/rankgen")), c.why.empty() ? "" : top + "/" + c.why);
  }
}

// A link to the program counts where it sits, a name is looked up on PATH
// the way it is started, and a program that is not there is no concern.
TEST(ProgramTrust, LinksAndNamesOnThePathAreCheckedWhereTheySit) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string top = RealPathOf(dir);
  ASSERT_EQ(::mkdir(dir.File("bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("links").c_str(), 0775), 0);
  ASSERT_EQ(::chmod(dir.File("links").c_str(), 0775), 0);
  dir.Write("bin/rankgen", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.File("bin/rankgen").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.File("bin/rankgen").c_str(), dir.File("links/rankgen").c_str()), 0);
  EXPECT_EQ(WhyOthersMayChange(dir.File("links/rankgen")), top + "/links: others may write to the folder (mode 0775)");

  const char* saved = std::getenv("PATH");
  const std::string path = saved ? saved : "";
  ::setenv("PATH", (dir.File("bin") + ":" + path).c_str(), 1);
  EXPECT_EQ(WhyOthersMayChange("rankgen"), "");
  ASSERT_EQ(::chmod(dir.File("bin/rankgen").c_str(), 0775), 0);
  EXPECT_EQ(WhyOthersMayChange("rankgen"), top + "/bin/rankgen: others may write to it (mode 0775)");
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_EQ(WhyOthersMayChange(dir.File("bin/missing")), "");
  EXPECT_EQ(WhyOthersMayChange("varnex-no-such-program"), "");
}

// The sysop's shell is held to the same rule as rankgen: one that others
// may change is not started, and the reason is given.
TEST(ProgramTrust, AShellOthersMayChangeIsNotStarted) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string top = RealPathOf(dir);
  dir.Write("sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.File("sh").c_str(), 0775), 0);
  // A real terminal, so that only the check can refuse it.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  std::string why;
  EXPECT_EQ(MakeProcesses(dir.File("sh"))->StartShell(terminal, &why), nullptr);
  EXPECT_EQ(why, top + "/sh: others may write to it (mode 0775)");
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace vx::test
