#include "game/editor.h"

namespace vx {

// Placeholder until the editor lands.
int StockEditor(FileSystem&, std::istream&, std::ostream&, bool) { return 0; }

}  // namespace vx
