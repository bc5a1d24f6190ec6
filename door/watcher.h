// The watcher's side: `varnex WATCH` lists the sessions playing in the game
// folder; `varnex WATCH N` shows node N's sysop screen on this terminal and
// sends the sysop's keys to it. Ctrl-] detaches.
#pragma once

#include <iosfwd>
#include <string>

namespace vx {

// True when the command line's first word is WATCH.
bool IsWatchCommand(const std::string& commandLine);
// Runs the command in the current folder; the exit status.
int WatchCommand(const std::string& commandLine, std::ostream& out, std::ostream& err);

}  // namespace vx
