// The PC's 80 x 25 text screen, as a model of our own: cells of character
// (code page 437) and attribute byte, a text window in which output scrolls,
// a cursor, and an ANSI interpreter for what the door and ANSI screen files
// send. Cells can be read back (box shadows, screen saves).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ansi.h"

namespace vx {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

class ScreenModel : public AnsiHandler {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  ScreenModel();

  // Output scrolls inside rows top..bottom (1-based, inclusive).
  void SetWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  // PC colours: fg 0-15 (16-31 blink), bg 0-7.
  void SetColour(int fg, int bg);
  void SetAttribute(uint8_t attr) {
    attr_ = attr;
    Touch();
  }
  uint8_t Attribute() const { return attr_; }

  void MoveCursor(int row, int col);  // 1-based, clamped to the screen
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void ShowCursor(bool visible) {
    cursorVisible_ = visible;
    Touch();
  }
  bool CursorVisible() const { return cursorVisible_; }

  // Clears the rows of the text window in the current attribute and homes
  // the cursor to the window's first row.
  void ClearWindow();
  // Writes bytes at the cursor through the ANSI interpreter: escape
  // sequences, CR, LF, BS and BEL act; other bytes are printed; printing
  // past column 80 wraps, and a line end below the window scrolls it.
  void Write(std::string_view bytes);
  // Prints bytes as glyphs at the cursor without interpreting anything
  // (the sysop's status rows draw the arrows of codes 24-27 this way).
  void PutText(std::string_view bytes);
  // A line end in the text window (CR LF), scrolling at its bottom row.
  void LineEnd();

  // Cells outside the screen read as blanks and ignore writes.
  const Cell& At(int row, int col) const;
  void Set(int row, int col, Cell c);
  // The text of a row, characters only (for tests and tools).
  std::string RowText(int row) const;
  // Bumped by every change, so a console can tell when to redraw.
  uint64_t generation() const { return generation_; }

  // AnsiHandler: what the interpreter calls.
  void Print(uint8_t ch) override;
  void Control(uint8_t ch) override;
  void Sequence(const AnsiSequence& seq) override;

 private:
  struct Csi;  // the ANSI commands, one handler each
  void Scroll();
  void NextLine();
  void Touch() { ++generation_; }

  std::array<Cell, kRows * kCols> cells_;
  int top_ = 1, bottom_ = kRows;
  int row_ = 1, col_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  uint8_t attr_ = 0x07;
  int savedRow_ = 1, savedCol_ = 1;
  AnsiParser parser_;
  uint64_t generation_ = 0;
};

}  // namespace vx
