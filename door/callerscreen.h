// The caller's screen as an ANSI-BBS terminal shows it: 80 x 24 cells of a
// code page 437 character and its look, the cursor (with the wrap at column
// 80 deferred to the next character) and the look in force. It follows what
// the door and the usual screen files send; anything else, or anything that
// terminals do differently (a 25th row, the wrap at column 80 met by a
// control), counts as not followed, and the picture is no longer to be
// trusted. A line end right after column 80 leaves the cursor's row in
// doubt (the wrap may have come already) until the next placement.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ansi.h"

namespace vx {

// A look in one byte: bits 0-2 the ANSI colour (SGR 30-37), bit 3 bold,
// bits 4-6 the background (SGR 40-47), bit 7 blink.
namespace look {
constexpr uint8_t kPlain = 0x07;  // grey on black, what SGR 0 gives
constexpr int Fg(uint8_t l) { return l & 7; }
constexpr bool Bold(uint8_t l) { return (l & 8) != 0; }
constexpr int Bg(uint8_t l) { return (l >> 4) & 7; }
constexpr bool Blink(uint8_t l) { return (l & 0x80) != 0; }
}  // namespace look

struct CallerCell {
  uint8_t ch = ' ';
  uint8_t look = look::kPlain;
  bool operator==(const CallerCell&) const = default;
};

// Two cells the caller cannot tell apart: a blank shows only its background.
inline bool LookAlike(const CallerCell& a, const CallerCell& b) {
  if (a.ch != b.ch) return false;
  return a.ch == ' ' ? look::Bg(a.look) == look::Bg(b.look) : a.look == b.look;
}

class CallerScreen : private AnsiHandler {
 public:
  static constexpr int kRows = 24;
  static constexpr int kCols = 80;

  // What the bytes fed since the last TakeEvents asked of the terminal
  // besides drawing.
  struct Events {
    bool bell = false;
    bool query = false;     // a cursor-position report was asked for
    bool cleared = false;   // ESC [ 2 J
    bool unfollowed = false;
  };
  // Told just before a line end or a wrap scrolls the screen up.
  class ScrollWatch {
   public:
    virtual ~ScrollWatch() = default;
    virtual void BeforeScroll() = 0;
  };

  void Feed(std::string_view bytes) {
    for (char c : bytes) Step(static_cast<uint8_t>(c));
  }
  // One byte; true when it ends a unit (a character, a control, a sequence).
  bool Step(uint8_t byte);
  Events TakeEvents() {
    Events e = events_;
    events_ = {};
    return e;
  }
  void WatchScrolls(ScrollWatch* w) { watch_ = w; }

  const CallerCell& At(int row, int col) const { return cells_[Index(row, col)]; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  // The last character went into column 80; the next one starts a new line.
  bool PendingWrap() const { return pendingWrap_; }
  // After a line end that followed column 80: the row depends on the terminal.
  bool RowInDoubt() const { return rowInDoubt_; }
  uint8_t Look() const { return look_; }
  uint64_t scrolls() const { return scrolls_; }
  // Part of a sequence has come, not yet its end.
  bool InSequence() const { return parser_.state() != AnsiParser::State::kGround; }

 private:
  static constexpr size_t Index(int row, int col) { return static_cast<size_t>((row - 1) * kCols + (col - 1)); }
  struct Csi;  // the sequences followed, one handler each

  void Print(uint8_t ch) override;
  void Control(uint8_t ch) override;
  void Sequence(const AnsiSequence& seq) override;
  void LineDown();
  void Erase(int fromRow, int fromCol, int toRow, int toCol);
  void Place(int row, int col);

  std::array<CallerCell, kRows * kCols> cells_{};
  int row_ = 1, col_ = 1;
  bool pendingWrap_ = false;
  bool rowInDoubt_ = false;
  uint8_t look_ = look::kPlain;
  int savedRow_ = 1, savedCol_ = 1;
  AnsiParser parser_;
  bool acted_ = false;         // the unit under way called a handler
  bool unitIsSequence_ = false;
  Events events_;
  ScrollWatch* watch_ = nullptr;
  uint64_t scrolls_ = 0;
};

}  // namespace vx
