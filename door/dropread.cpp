// Placeholder readers until the drop-file module lands.
#include "door/portico.h"

namespace vx {

void Portico::ReadDropFile(const std::vector<std::string>&) {}

}  // namespace vx
