/*
 * Scans the words left to right and lets the first decisive one settle the exit status: "-h
 * --bogus" gives 0, "--bogus -h" gives 2.
 */
#include "platform/command_line.h"

#include <string>

namespace vx {

std::optional<int> AnswerStandardOptions(int argc, const char* const* argv, std::string_view name,
                                         std::string_view usage, bool takesArguments, std::ostream& out,
                                         std::ostream& err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word == "-h" || word == "--help") {
      out << usage;
      return 0;
    }
    if (word == "--version") {
      out << name << " " << kVarnexVersion << "\n";
      return 0;
    }
    // A lone "-" has size 1, so it passes as an ordinary argument.
    if (word.size() > 1 && word[0] == '-') {
      err << name << ": unknown option " << word << "\n" << usage;
      return kMisuseStatus;
    }
  }
  // Even a lone "--" makes argc 2 and is refused here.
  if (!takesArguments && argc > 1) {
    err << name << ": takes no arguments\n" << usage;
    return kMisuseStatus;
  }
  return std::nullopt;
}

}  // namespace vx
