// The programs' command lines and start-up failures as a sysop meets them
// on the built programs: --help, --version and a wrong option answer at once
// and touch nothing; a failure to start names its file in one line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "support/fakes.h"
#include "support/program_run.h"

namespace vx::test {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// No program is allowed the seconds of a message pause here.
constexpr long long kAtOnceMs = 1500;

struct Program {
  std::string name;  // as installed and as it calls itself
  std::string path;
  bool needsArguments;  // without any it is misuse
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"varnex", VARNEX_BIN, true},
      {"rankgen", RANKGEN_BIN, false},
      {"varnex-makestocks", MAKESTOCKS_BIN, true},
      {"varnex-setup", std::string(SOURCE_DIR) + "/tools/varnex-setup", true},
      {"run-door.sh", std::string(SOURCE_DIR) + "/tools/run-door.sh", true},
  };
  return programs;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandLine, EveryProgramAnswersHelpVersionAndAWrongOptionAtOnceTouchingNothing) {
  struct Ask {
    std::vector<std::string> args;
    int status;
    enum { kUsageOut, kVersion, kUsageErr } answer;
  };
  for (const Program& p : Programs()) {
    std::vector<Ask> asks = {
        {{"--help"}, 0, Ask::kUsageOut},
        {{"-h"}, 0, Ask::kUsageOut},
        {{"--version"}, 0, Ask::kVersion},
        {{"--no-such-option"}, kMisuseStatus, Ask::kUsageErr},
        {{"-x"}, kMisuseStatus, Ask::kUsageErr},
    };
    if (p.needsArguments)
      asks.push_back({{}, kMisuseStatus, Ask::kUsageErr});
    else
      asks.push_back({{"player.dat"}, kMisuseStatus, Ask::kUsageErr});
    for (const Ask& ask : asks) {
      SCOPED_TRACE(p.name + (ask.args.empty() ? "" : " " + ask.args[0]));
      TempDir dir;
      std::vector<std::string> argv = {p.path};
      argv.insert(argv.end(), ask.args.begin(), ask.args.end());
      ProgramRun run = RunProgram(argv, dir.path(), {{"PORTICO_CONSOLE", "none"}});
      EXPECT_EQ(run.status, ask.status) << run.output();
      const std::string usage = "usage: " + p.name;
      switch (ask.answer) {
        case Ask::kUsageOut:
          EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
          EXPECT_EQ(run.err, "");
          break;
        case Ask::kVersion:
          EXPECT_EQ(run.out, p.name + " " + kVarnexVersion + "\n");
          EXPECT_EQ(run.err, "");
          break;
        case Ask::kUsageErr:
          EXPECT_EQ(run.out, "");
          EXPECT_NE(run.err.find(usage), std::string::npos) << run.err;
          if (!ask.args.empty()) {
            EXPECT_NE(run.err.find(ask.args[0]), std::string::npos) << run.err;
          }
          break;
      }
      EXPECT_LT(run.millis, kAtOnceMs);
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
    }
  }
}

// The sysop's list of settings is the README's table; the usage and the
// manual page give each with its values.
TEST(CommandLine, TheUsageAndTheManualPageListEverySettingOfTheReadme) {
  const std::string readme = ReadText(std::string(SOURCE_DIR) + "/README.md");
  std::set<std::string> settings;
  const std::regex row("\\n\\| `(PORTICO_[A-Z_]+)` \\|");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), row); it != std::sregex_iterator(); ++it)
    settings.insert((*it)[1]);
  ASSERT_GE(settings.size(), 6u);

  ProgramRun help = RunProgram({VARNEX_BIN, "--help"}, ::testing::TempDir());
  const std::string page = ReadText(std::string(SOURCE_DIR) + "/man/varnex.6");
  for (const std::string& name : settings) {
    SCOPED_TRACE(name);
    EXPECT_NE(help.out.find("  " + name + " "), std::string::npos) << help.out;
    EXPECT_NE(page.find(".B " + name + "\n"), std::string::npos);
  }
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// What the README's troubleshooting and error-log sections list as reasons
// the door does not start, each tried on the built program without a sysop's
// terminal: one line on standard error naming the file as the door resolved
// it, the same in PORTICO.ERR where the failure is logged, and no pause.
TEST(StartupFailures, EachNamesItsFileInOneLineAtOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string configLine1;  // "" : no door.cfg
    Env env;
    std::vector<std::string> named;  // "{dir}" is the game folder
    bool logged;
    bool everyoneMayWrite = false;
  };
  const std::vector<Case> cases = {
      {"a door configuration file that is not there", {"missing.cfg"}, "", {}, {"{dir}/missing.cfg"}, true},
      {"a door configuration file of one line", {"door.cfg"}, "-", {}, {"{dir}/door.cfg has 1 line"}, true},
      {"a drop file that is not there once %PCBNODE% is replaced",
       {"door.cfg"},
       "node%PCBNODE%/DOOR.SYS",
       {{"PCBNODE", "7"}},
       {"{dir}/node7/DOOR.SYS", "line 1 of {dir}/door.cfg", "PCBNODE=7"},
       true},
      {"a drop file of no known type", {"door.cfg"}, "caller.txt", {}, {"{dir}/caller.txt"}, true},
      {"a game folder every user may write to", {"door.cfg"}, "DOOR.SYS", {}, {"{dir}", "chmod o-w"}, true, true},
      {"a local session without a terminal", {"LOCAL"}, "", {}, {"sysop's terminal"}, false},
      {"a caller's link that cannot be opened",
       {"door.cfg"},
       "DOOR.SYS",
       {{"PORTICO_LINK", "/dev/null"}},
       {"PORTICO_LINK=/dev/null: not a serial line"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    if (!c.configLine1.empty()) {
      std::string config = c.configLine1 == "-" ? "DOOR.SYS\n" : c.configLine1 + "\nTest BBS\nSam\nSysop\n";
      dir.Write("door.cfg", config);
      // A caller on COM1, as a BBS writes the call down.
      dir.Write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nJoe Caller\r\n");
    }
    if (c.everyoneMayWrite) ::chmod(dir.path().c_str(), 0777);
    Env env = c.env;
    env.emplace_back("PORTICO_CONSOLE", "none");
    std::vector<std::string> argv = {VARNEX_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramRun run = RunProgram(argv, dir.path(), env);
    if (c.everyoneMayWrite) ::chmod(dir.path().c_str(), 0700);

    EXPECT_EQ(run.status, 1) << run.output();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string log = dir.Exists("PORTICO.ERR") ? dir.Read("PORTICO.ERR") : "";
    EXPECT_EQ(!log.empty(), c.logged) << log;
    for (std::string name : c.named) {
      for (size_t at; (at = name.find("{dir}")) != std::string::npos;) name.replace(at, 5, folder);
      EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
      if (c.logged) {
        EXPECT_NE(log.find(name), std::string::npos) << log;
      }
    }
    EXPECT_LT(run.millis, kAtOnceMs);
  }
}

}  // namespace
}  // namespace vx::test
