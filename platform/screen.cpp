/*
 * Applies text, control codes and ANSI commands to a grid of character cells with one cursor and
 * one current attribute. Write feeds the parser, which calls back Print, Control or Sequence, and
 * Sequence hands the command to a table of handlers in Csi; PutText calls Print directly, so
 * escape bytes become glyphs. A full row leaves the cursor on column 80 with a wrap pending, which
 * the next printed character carries out and cursor moves cancel. Scrolling stays within the
 * window rows, while cursor positioning may reach the whole screen.
 */
#include "platform/screen.h"

#include <algorithm>
#include <iterator>

#include "platform/pc_colours.h"

namespace vx {

namespace {

constexpr uint8_t kDefaultAttr = 0x07;  // light grey on black

const Cell kOffScreen{};

bool OnScreen(int row, int col) {
  return row >= 1 && row <= ScreenModel::kRows && col >= 1 && col <= ScreenModel::kCols;
}

}  // namespace

// The commands of ESC [ ... as the PC's ANSI driver knew them.
struct ScreenModel::Csi {
  using Handler = void (*)(ScreenModel&, const AnsiSequence&);

  // Relative moves may ask for places outside the screen: CUU by 5 from row 3 asks for row -2 and
  // lands on row 1.
  static void Place(ScreenModel& s, int row, int col) {
    s.row_ = std::clamp(row, 1, kRows);
    s.col_ = std::clamp(col, 1, kCols);
    s.pendingWrap_ = false;
  }

  static void CUU(ScreenModel& s, const AnsiSequence& q) { Place(s, s.row_ - q.Param(0, 1), s.col_); }
  static void CUD(ScreenModel& s, const AnsiSequence& q) { Place(s, s.row_ + q.Param(0, 1), s.col_); }
  static void CUF(ScreenModel& s, const AnsiSequence& q) { Place(s, s.row_, s.col_ + q.Param(0, 1)); }
  static void CUB(ScreenModel& s, const AnsiSequence& q) { Place(s, s.row_, s.col_ - q.Param(0, 1)); }
  static void CUP(ScreenModel& s, const AnsiSequence& q) { Place(s, q.Param(0, 1), q.Param(1, 1)); }
  static void HVP(ScreenModel& s, const AnsiSequence& q) { CUP(s, q); }

  static void ED(ScreenModel& s, const AnsiSequence& q) {
    // The cursor goes to the window's top row, which need not be row 1.
    if (q.Param(0, 0) == 2) s.ClearWindow();
  }

  static void EL(ScreenModel& s, const AnsiSequence& q) {
    if (q.Param(0, 0) != 0) return;
    // The cursor's own cell is erased too; with a wrap pending that is the character just printed
    // in column 80.
    for (int c = s.col_; c <= kCols; ++c) s.cells_[(s.row_ - 1) * kCols + (c - 1)] = Cell{' ', s.attr_};
    s.pendingWrap_ = false;
  }

  static void SGR(ScreenModel& s, const AnsiSequence& q) {
    // The loop then reads params[0] although count is 0, so that entry must hold 0.
    int n = std::max(q.count, 1);  // ESC[m is ESC[0m
    for (int i = 0; i < n; ++i) {
      int p = q.params[i];
      if (p == 0) {
        s.attr_ = kDefaultAttr;
      } else if (p == 1) {
        s.attr_ |= 0x08;
      } else if (p == 5) {
        s.attr_ |= 0x80;
      } else if (p >= 30 && p <= 37) {
        // The mask keeps blink, background and the bright bit: from 0x07, ESC[1;31m gives 0x0F and
        // then 0x0C, as ANSI red (1) is PC colour 4.
        s.attr_ = static_cast<uint8_t>((s.attr_ & 0xF8) | PcColourOfAnsi(p - 30));
      } else if (p >= 40 && p <= 47) {
        s.attr_ = static_cast<uint8_t>((s.attr_ & 0x8F) | (PcColourOfAnsi(p - 40) << 4));
      }
    }
  }

  static void SCP(ScreenModel& s, const AnsiSequence&) {
    s.savedRow_ = s.row_;
    s.savedCol_ = s.col_;
  }
  static void RCP(ScreenModel& s, const AnsiSequence&) { Place(s, s.savedRow_, s.savedCol_); }
  // The cursor report has nobody to go to on the local screen.
  static void DSR(ScreenModel&, const AnsiSequence&) {}

  struct Command {
    uint8_t final;
    Handler run;
  };
  // Sorted by the final byte.
  static constexpr Command kCommands[] = {
      {'A', CUU},  // ESC [ n A
      {'B', CUD},  // ESC [ n B
      {'C', CUF},  // ESC [ n C
      {'D', CUB},  // ESC [ n D
      {'H', CUP},  // ESC [ row ; col H
      {'J', ED},   // ESC [ 2 J
      {'K', EL},   // ESC [ K, ESC [ 0 K
      {'f', HVP},  // ESC [ row ; col f
      {'m', SGR},  // ESC [ p ; ... m
      {'n', DSR},  // ESC [ 6 n
      {'s', SCP},  // ESC [ s
      {'u', RCP},  // ESC [ u
  };
  // Run finds commands by binary search, which could miss an entry that is out of order.
  static_assert(std::ranges::is_sorted(kCommands, {}, &Command::final));

  static void Run(ScreenModel& s, const AnsiSequence& q) {
    if (q.private_ != 0) return;  // ESC [ ? ... modes: not the PC's
    const Command* it = std::ranges::lower_bound(kCommands, q.final, {}, &Command::final);
    // An unknown byte lands on the next larger entry, as 'E' does on 'H', so the match must be
    // checked.
    if (it != std::end(kCommands) && it->final == q.final) it->run(s, q);
  }
};

ScreenModel::ScreenModel() = default;

void ScreenModel::SetWindow(int top, int bottom) {
  top_ = std::clamp(top, 1, kRows);
  // The lower bound is the top just clamped, so SetWindow(10, 5) gives the single row 10.
  bottom_ = std::clamp(bottom, top_, kRows);
  Touch();
}

void ScreenModel::SetColour(int fg, int bg) {
  uint8_t blink = 0;
  // For example, fg 20 on bg 1 becomes blink plus colour 4, stored as 0x94.
  if (fg >= 16 && fg <= 31) {
    blink = 0x80;
    fg -= 16;
  }
  if (fg < 0 || fg > 15) fg = 15;
  if (bg < 0 || bg > 7) bg = 0;
  attr_ = static_cast<uint8_t>(blink | (bg << 4) | fg);
  Touch();
}

void ScreenModel::MoveCursor(int row, int col) {
  Csi::Place(*this, row, col);
  Touch();
}

void ScreenModel::ClearWindow() {
  for (int r = top_; r <= bottom_; ++r)
    for (int c = 1; c <= kCols; ++c) cells_[(r - 1) * kCols + (c - 1)] = Cell{' ', attr_};
  row_ = top_;
  col_ = 1;
  pendingWrap_ = false;
  Touch();
}

void ScreenModel::Write(std::string_view bytes) {
  parser_.Feed(bytes, *this);
  Touch();
}

void ScreenModel::PutText(std::string_view bytes) {
  for (char c : bytes) Print(static_cast<uint8_t>(c));
  Touch();
}

void ScreenModel::LineEnd() {
  // Both controls cancel a pending wrap, so ending a full row moves down one row, not two.
  Control('\r');
  Control('\n');
}

const Cell& ScreenModel::At(int row, int col) const {
  if (!OnScreen(row, col)) return kOffScreen;
  return cells_[(row - 1) * kCols + (col - 1)];
}

void ScreenModel::Set(int row, int col, Cell c) {
  if (!OnScreen(row, col)) return;
  cells_[(row - 1) * kCols + (col - 1)] = c;
  Touch();
}

std::string ScreenModel::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s.push_back(static_cast<char>(At(row, c).ch));
  return s;
}

void ScreenModel::Print(uint8_t ch) {
  // The wrap at column 80 waits for the next character, so that a full
  // line does not scroll the window by itself.
  if (pendingWrap_) {
    col_ = 1;
    NextLine();
  }
  cells_[(row_ - 1) * kCols + (col_ - 1)] = Cell{ch, attr_};
  if (col_ == kCols) {
    pendingWrap_ = true;
  } else {
    ++col_;
  }
  Touch();
}

void ScreenModel::Control(uint8_t ch) {
  switch (ch) {
    case '\r':
      col_ = 1;
      break;
    case '\n':
      NextLine();
      break;
    case '\b':
      if (col_ > 1) --col_;
      break;
    case '\t':
      // Tab stops are columns 1, 9, 17 and so on: column 9 goes to 17, while column 73 or later
      // computes 81, held to 80.
      col_ = std::min(((col_ - 1) / 8 + 1) * 8 + 1, kCols);
      break;
    default:
      return;  // BEL, NUL and the rest do nothing on the screen
  }
  pendingWrap_ = false;
  Touch();
}

void ScreenModel::Sequence(const AnsiSequence& seq) {
  Csi::Run(*this, seq);
  Touch();
}

// Only the window's last row scrolls. Below the window the cursor steps down to row 25 and then
// stays there.
void ScreenModel::NextLine() {
  pendingWrap_ = false;
  if (row_ == bottom_) {
    Scroll();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void ScreenModel::Scroll() {
  auto first = cells_.begin() + (top_ - 1) * kCols;
  auto last = cells_.begin() + bottom_ * kCols;
  // The rows overlap, which std::copy allows because the destination starts before the source. A
  // one-row window copies nothing and is just blanked.
  std::copy(first + kCols, last, first);
  std::fill(last - kCols, last, Cell{' ', attr_});
  Touch();
}

}  // namespace vx
