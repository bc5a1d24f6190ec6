// rankgen: no arguments; works in the current folder and shows nothing.
#include <iostream>

#include "platform/command_line.h"
#include "rankgen/rankgen.h"

namespace {

constexpr const char* kUsage =
    "usage: rankgen\n"
    "       rankgen -h | --help | --version\n"
    "\n"
    "Ranks the traders of player.dat in the current folder (the game folder) by\n"
    "net worth and writes the high-score bulletin scores.blt; varnex runs it at\n"
    "the end of a session. Exit status: 0 the bulletin was written, 1 it was not\n"
    "(the earlier bulletin is kept), 2 a command line rankgen does not take.\n"
    "See rankgen(6).\n";

}  // namespace

int main(int argc, char** argv) {
  // Anything on the command line is no ranking: it must never write files.
  if (auto answered = vx::AnswerStandardOptions(argc, argv, "rankgen", kUsage, false, std::cout, std::cerr))
    return *answered;
  return vx::RankGen("");
}
