// varnex: the door game, or with the single word EDITOR the stock editor.
#include <unistd.h>

#include <iostream>
#include <string>

#include "door/portico.h"
#include "door/watcher.h"
#include "game/editor.h"
#include "game/usage.h"
#include "game/varnex.h"
#include "game/league/command.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  // Asking for help or the version, or a wrong option, touches nothing.
  if (auto answered = vx::AnswerStandardOptions(argc, argv, "varnex", vx::VarnexUsage(), true, std::cout, std::cerr))
    return *answered;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") continue;
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += argv[i];
  }
  if (vx::Trim(commandLine).empty()) {
    std::cerr << "varnex: No Configuration file has been specified!\n" << vx::VarnexUsage();
    return vx::kMisuseStatus;
  }
  vx::InstallSignalHandlers();
  auto files = vx::MakePosixFileSystem();
  if (vx::IsEditorCommand(commandLine) || vx::IsWatchCommand(commandLine)) {
    if (std::string problem = vx::OpenFolderProblem(*files, {""}); !problem.empty()) {
      std::cerr << "varnex: " << vx::Printable(problem) << "\n";
      return 1;
    }
  }
  if (vx::IsEditorCommand(commandLine)) return vx::StockEditor(*files, std::cin, std::cout, isatty(1) == 1);
  if (vx::IsWatchCommand(commandLine)) return vx::WatchCommand(commandLine, std::cout, std::cerr);
  if (vx::league::IsLeagueCommand(commandLine)) {
    auto folders = vx::MakePosixFolders();
    auto clock = vx::MakeSystemClock();
    vx::league::MailSeams seams{*files, *folders, *clock};
    return vx::league::LeagueCommand(commandLine, seams, std::cout, std::cerr);
  }

  auto env = vx::MakeProcessEnvironment();
  // A sysop's setting the door cannot follow stops it before anything happens.
  std::string fault;
  const std::optional<vx::PorticoOptions> options = vx::ReadPorticoOptions(*env, &fault);
  if (!options) {
    std::cerr << "varnex: " << fault << "\n";
    return 1;
  }
  auto clock = vx::MakeSystemClock();
  auto processes = vx::MakeProcesses(options->shell);
  auto random = vx::MakeRandom();
  vx::ConsoleChoice consoleChoice;
  consoleChoice.setting = options->console;
  consoleChoice.terminalType = options->term;
  consoleChoice.localSession = vx::HasWord(commandLine, "LOCAL");
  consoleChoice.leaveLastScreen = consoleChoice.localSession;
  // The console must never take the caller's connection.
  const vx::LinkSetting& namedLink = options->link;
  consoleChoice.linkFd = namedLink.Descriptor();
  consoleChoice.linkPath = namedLink.path;
  std::string consoleProblem;
  auto console = vx::MakeConsole(consoleChoice, &consoleProblem);
  if (!consoleProblem.empty()) vx::Portico::ReportOnStderr(consoleProblem);

  auto watchSockets = vx::MakeWatchSockets();
  vx::Platform platform{*clock, *files, *console, *processes, *env,
                        [&](const vx::LinkChoice& choice) { return vx::MakeLink(choice, *clock); }, namedLink,
                        watchSockets.get(), nullptr, options};
  int status = 0;
  std::vector<std::string> heldReports;
  {
    vx::Portico door(platform);
    vx::Varnex game(door, *random);
    try {
      status = game.Run(commandLine);
    } catch (const std::exception& e) {
      std::cerr << "varnex: " << e.what() << "\n";
      status = 1;
    }
    // Every ending, the fatal error report included, puts the link back.
    door.ClosePort();
    heldReports = door.TakeHeldReports();
  }
  console->Close();
  // What the sysop's terminal showed is gone with it: the failure stays in one line.
  for (const std::string& line : heldReports) vx::Portico::ReportOnStderr(line);
  return status;
}
