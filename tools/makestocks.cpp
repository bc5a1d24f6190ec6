// varnex-makestocks SOURCE OUTPUT: turns the stock table's text source into
// stocks.dat (see tools/stocktable.h for the source's form). Nothing is
// written when the source has an error; the output is replaced in one step.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/command_line.h"
#include "tools/stocktable.h"

namespace {

constexpr const char* kName = "varnex-makestocks";
constexpr const char* kUsage =
    "usage: varnex-makestocks SOURCE OUTPUT\n"
    "       varnex-makestocks -h | --help | --version\n"
    "\n"
    "Turns a stock table in text (SOURCE, in the form of the shipped stocks.txt)\n"
    "into the game's stock table OUTPUT, for example:\n"
    "  varnex-makestocks mystocks.txt /opt/varnex/door/stocks.dat\n"
    "Every wrong line is reported and nothing is written until the table is right.\n"
    "Exit status: 0 written, 1 an error in SOURCE or writing OUTPUT, 2 a command\n"
    "line varnex-makestocks does not take.\n";

}  // namespace

int main(int argc, char** argv) {
  // This comes before the argument count check, because "--help" alone gives an argc of 2 and
  // would be refused below as misuse.
  if (auto answered = vx::AnswerStandardOptions(argc, argv, kName, kUsage, true, std::cout, std::cerr))
    return *answered;
  if (argc != 3) {
    std::cerr << kName << ": needs SOURCE and OUTPUT\n" << kUsage;
    return vx::kMisuseStatus;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << kName << ": cannot read " << source << "\n";
    return 1;
  }
  std::ostringstream text;
  // An empty source sets the fail bit on text but leaves its string empty, which Parse reports as
  // "no stocks in the table".
  text << in.rdbuf();

  vx::stocktable::Table table = vx::stocktable::Parse(text.str());
  if (!table.errors.empty()) {
    // One line can give several messages: "TOOLONG 9 0" fails on its 7 characters, its sector and
    // its price.
    for (const std::string& e : table.errors) std::cerr << source << ": " << e << "\n";
    return 1;
  }

  // The scratch file sits beside the output so that the rename stays within one directory; a
  // rename across file systems would fail.
  const std::string scratch = output + ".new";
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    const std::string bytes = vx::stocktable::Encode(table.stocks);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the one test below catches a failed open, write or flush
    // before the rename can put a short table in place.
    out.close();
    if (!out) {
      std::cerr << kName << ": cannot write " << scratch << "\n";
      std::remove(scratch.c_str());
      return 1;
    }
  }
  std::error_code ec;
  // With ec passed, a failed rename is reported here instead of thrown, and the scratch file can
  // still be removed.
  std::filesystem::rename(scratch, output, ec);
  if (ec) {
    std::cerr << kName << ": cannot replace " << output << ": " << ec.message() << "\n";
    std::remove(scratch.c_str());
    return 1;
  }
  return 0;
}
