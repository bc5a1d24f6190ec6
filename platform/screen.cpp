#include "platform/screen.h"

namespace vx {

// Placeholder screen: enough to link.
ScreenModel::ScreenModel() = default;
void ScreenModel::SetWindow(int top, int bottom) { top_ = top; bottom_ = bottom; }
void ScreenModel::SetColour(int fg, int bg) {
  attr_ = static_cast<uint8_t>(((bg & 7) << 4) | (fg & 15) | (fg >= 16 ? 0x80 : 0));
}
void ScreenModel::MoveCursor(int row, int col) { row_ = row; col_ = col; }
void ScreenModel::ClearWindow() {}
void ScreenModel::Write(std::string_view bytes) { parser_.Feed(bytes, *this); }
void ScreenModel::PutText(std::string_view) {}
void ScreenModel::LineEnd() {}
std::string ScreenModel::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s.push_back(static_cast<char>(At(row, c).ch));
  return s;
}
void ScreenModel::Print(uint8_t) {}
void ScreenModel::Control(uint8_t) {}
void ScreenModel::Sequence(const AnsiSequence&) {}
void ScreenModel::Scroll() {}

}  // namespace vx
