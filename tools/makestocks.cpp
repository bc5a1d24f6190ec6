// makestocks SOURCE OUTPUT: turns the stock table's text source into
// stocks.dat (see tools/stocktable.h for the source's form). Nothing is
// written when the source has an error; the output is replaced in one step.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/stocktable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: makestocks SOURCE OUTPUT   (for example: makestocks data/stocks.txt stocks.dat)\n";
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];

  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << "makestocks: cannot read " << source << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  vx::stocktable::Table table = vx::stocktable::Parse(text.str());
  if (!table.errors.empty()) {
    for (const std::string& e : table.errors) std::cerr << source << ": " << e << "\n";
    return 1;
  }

  const std::string scratch = output + ".new";
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    const std::string bytes = vx::stocktable::Encode(table.stocks);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "makestocks: cannot write " << scratch << "\n";
      std::remove(scratch.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(scratch, output, ec);
  if (ec) {
    std::cerr << "makestocks: cannot replace " << output << ": " << ec.message() << "\n";
    std::remove(scratch.c_str());
    return 1;
  }
  return 0;
}
