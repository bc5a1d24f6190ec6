/*
 * Runs one caller's door session and turns the SessionEnded that unwinds it into the program's
 * exit status.
 */
#include "game/varnex.h"

#include "platform/numbers.h"

namespace vx {

// Leading blanks and case are ignored, so "  editor" matches, while "EDITOR X" does not.
bool IsEditorCommand(const std::string& commandLine) { return Upper(TrimLeft(commandLine)) == "EDITOR"; }

Varnex::Varnex(Portico& door, Random& random) : door_(door), random_(random) {}

int Varnex::Run(const std::string& commandLine) {
  DoorSession& s = door_.session;
  s.DoorName = kDoorName;
  s.DoorVersion = kDoorVersion;
  s.KeyTimeout = kKeyTimeout;
  try {
    door_.DoorStart(commandLine);
    door_.DoorExit("Y");
  } catch (const SessionEnded& end) {
    return end.exit_status;
  }
}

}  // namespace vx
