// Standard error is the BBS's log: often a pipe, which nobody may be reading.
#pragma once

#include <string_view>

namespace vx {

// Writes `line` and a line end to standard error when that can be done
// without waiting, and drops it otherwise: a full pipe never stops a
// session. A line is written whole (at most the size a pipe takes at once).
void WriteStderrLine(std::string_view line);

}  // namespace vx
