// Placeholder output until the output module lands.
#include "door/portico.h"

namespace vx {

void Portico::DoorPrint(std::string& text, int, int, int, int, int row, int col, int newline, int, int, int) {
  if (row) session.CursorRow = static_cast<int16_t>(row);
  if (col) session.CursorCol = static_cast<int16_t>(col);
  SendText(text);
  if (newline) NewLines(1);
}
void Portico::AnsiColour(int, int, std::string& fgPart, std::string& bgPart) const {
  fgPart = "[1;37;";
  bgPart = "40m";
}
std::string Portico::ColourEscape(int, int, bool) const { return "\x1b[1;37;40m"; }
void Portico::ClearScreen(int& bg) {
  bg = 0;
  session.CursorRow = session.CursorCol = 1;
}
void Portico::NewLines(int count) {
  for (int i = 0; i < count; ++i) SendText("\r\n");
  session.CursorCol = 1;
}
void Portico::ClearToEol(int, int, int) {}
void Portico::DrawBox(int, int, int, int, int, int, int, int, int, int, int, std::string&, int, int) {}
void Portico::ScreenSave(SavedScreen&, int, int) {}
void Portico::RestoreScreen(const SavedScreen&) {}
std::string Portico::VisibleText(std::string_view text) { return std::string(text); }
void Portico::LocalPrint(int row, int col, std::string_view text, int fg, int bg) {
  local().MoveCursor(row, col);
  local().SetColour(fg, bg);
  local().PutText(text);
}

}  // namespace vx
