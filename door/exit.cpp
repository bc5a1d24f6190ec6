// Placeholder endings until the session-end module lands.
#include "door/portico.h"

namespace vx {

void Portico::DoorExit(std::string) {
  if (session.LocalMode != 1) ClosePort();
  throw SessionEnded{0};
}
void Portico::CarrierLost() {
  carrierWatch = false;
  DoorExit("N");
}
void Portico::ReportError(int, int) { throw SessionEnded{1}; }

}  // namespace vx
