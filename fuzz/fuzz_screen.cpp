// The local screen's ANSI interpreter fed arbitrary bytes: ANSI screens are
// files the sysop got from anywhere. The first byte sets the text window;
// the rest is written in pieces (a sequence may be cut between two writes),
// and the screen must stay whole: the cursor on it, every row 80 cells.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vx::ScreenModel screen;
  int top = 1 + data[0] % 25;
  int bottom = 1 + (data[0] >> 3) % 25;
  screen.SetWindow(top, bottom);
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Pieces end after each byte 0xff, so the fuzzer chooses where writes split.
  while (!bytes.empty()) {
    size_t cut = bytes.find('\xff');
    cut = cut == std::string_view::npos ? bytes.size() : cut + 1;
    screen.Write(bytes.substr(0, cut));
    bytes.remove_prefix(cut);
    if (screen.CursorRow() < 1 || screen.CursorRow() > vx::ScreenModel::kRows || screen.CursorCol() < 1 ||
        screen.CursorCol() > vx::ScreenModel::kCols)
      abort();
    if (screen.WindowTop() < 1 || screen.WindowBottom() > vx::ScreenModel::kRows ||
        screen.WindowTop() > screen.WindowBottom())
      abort();
  }
  for (int row = 1; row <= vx::ScreenModel::kRows; ++row)
    if (screen.RowText(row).size() != vx::ScreenModel::kCols) abort();
  return 0;
}
