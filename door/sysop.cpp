// Placeholder sysop controls until the sysop module lands.
#include "door/portico.h"

namespace vx {

void Portico::StatusLine() {}
void Portico::SysopHelpLine() {}
void Portico::TimeCheck(int32_t&) {}
void Portico::HandleLocalKey(const std::string&) {}

}  // namespace vx
