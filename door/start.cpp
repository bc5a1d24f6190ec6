// Placeholder start-up until the start-up module lands.
#include "door/portico.h"

namespace vx {

void Portico::DoorStart(const std::string& commandLine) {
  session.CommandLine = commandLine;
  startedLocal_ = true;
  session.CallerName = "SysOp";
  session.LocalMode = 1;
  session.LocalDisplay = -1;
  session.AnsiMode = -1;
  session.ColourMode = -1;
  session.NodeNumber = 1;
  session.TimeLimit = 999;
  session.ConnectSpeed = "LOCAL";
}
void Portico::DrawErrorBanner() {}

}  // namespace vx
