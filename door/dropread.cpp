// Placeholder readers until the drop-file module lands.
#include "door/portico.h"

namespace vx {

void Portico::ReadDropFile() {}

}  // namespace vx
