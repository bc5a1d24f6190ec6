// varnex: the door game, or with the single word EDITOR the stock editor.
#include <unistd.h>

#include <iostream>
#include <string>

#include "door/portico.h"
#include "door/watcher.h"
#include "game/editor.h"
#include "game/varnex.h"
#include "league/command.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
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

  auto clock = vx::MakeSystemClock();
  auto env = vx::MakeProcessEnvironment();
  auto processes = vx::MakeProcesses();
  auto random = vx::MakeRandom();
  vx::ConsoleChoice consoleChoice;
  consoleChoice.setting = env->Get("PORTICO_CONSOLE");
  consoleChoice.localSession = vx::HasWord(commandLine, "LOCAL");
  consoleChoice.leaveLastScreen = consoleChoice.localSession;
  // The console must never take the caller's connection.
  const vx::LinkSetting namedLink = vx::ParseLinkSetting(env->Get("PORTICO_LINK"));
  consoleChoice.linkFd = namedLink.Descriptor();
  consoleChoice.linkPath = namedLink.path;
  std::string consoleProblem;
  auto console = vx::MakeConsole(consoleChoice, &consoleProblem);
  if (!consoleProblem.empty()) vx::Portico::ReportOnStderr(consoleProblem);

  auto watchSockets = vx::MakeWatchSockets();
  vx::Platform platform{*clock, *files, *console, *processes, *env,
                        [&](const vx::LinkChoice& choice) { return vx::MakeLink(choice, *clock); }, namedLink,
                        watchSockets.get()};
  int status = 0;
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
  }
  console->Close();
  return status;
}
