// The standard options of every program, as small Unix tools have them:
// -h and --help print the usage on standard output and succeed, --version
// prints the name and version, and any other option is misuse: the usage on
// standard error and exit status 2. None of them touches a file.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace vx {

inline constexpr const char* kVarnexVersion = "4.0.0";

// Exit status of a command line the program does not take.
inline constexpr int kMisuseStatus = 2;

// Answers -h, --help, --version and unknown options (a word that starts
// with "-", up to a lone "--"); nullopt when the program is to run.
// `takesArguments` false: any argument at all is misuse.
std::optional<int> AnswerStandardOptions(int argc, const char* const* argv, std::string_view name,
                                         std::string_view usage, bool takesArguments, std::ostream& out,
                                         std::ostream& err);

}  // namespace vx
