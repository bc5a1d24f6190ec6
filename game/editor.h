// The sysop's stock editor (varnex EDITOR): whole lines from standard input,
// text to standard output, colours and screen clearing only on a terminal.
#pragma once

#include <iosfwd>

#include "platform/files.h"

namespace vx {

// Runs the editor until the sysop quits or the input ends; the exit status.
int StockEditor(FileSystem& files, std::istream& in, std::ostream& out, bool terminal);

}  // namespace vx
