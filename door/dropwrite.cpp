// Placeholder write-back until the drop-file module lands.
#include "door/portico.h"

namespace vx {

void Portico::WriteDropFile() {}

}  // namespace vx
