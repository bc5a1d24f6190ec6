#include "door/callerscreen.h"

#include <algorithm>
#include <iterator>

namespace vx {

struct CallerScreen::Csi {
  using Handler = void (*)(CallerScreen&, const AnsiSequence&);

  // A move past row 24 lands on row 25 of a taller terminal.
  static void Down(CallerScreen& s, int row, int col) {
    if (row > kRows) s.events_.unfollowed = true;
    s.Place(row, col);
  }
  static void CUU(CallerScreen& s, const AnsiSequence& q) { s.Place(s.row_ - q.Param(0, 1), s.col_); }
  static void CUD(CallerScreen& s, const AnsiSequence& q) { Down(s, s.row_ + q.Param(0, 1), s.col_); }
  static void CUF(CallerScreen& s, const AnsiSequence& q) { s.Place(s.row_, s.col_ + q.Param(0, 1)); }
  static void CUB(CallerScreen& s, const AnsiSequence& q) { s.Place(s.row_, s.col_ - q.Param(0, 1)); }
  static void CUP(CallerScreen& s, const AnsiSequence& q) { Down(s, q.Param(0, 1), q.Param(1, 1)); }

  static void ED(CallerScreen& s, const AnsiSequence& q) {
    switch (q.Param(0, 0)) {
      case 0: s.Erase(s.row_, s.col_, kRows, kCols); break;
      case 1: s.Erase(1, 1, s.row_, s.col_); break;
      case 2:
        // ANSI-BBS terminals home the cursor as they clear.
        s.Erase(1, 1, kRows, kCols);
        s.Place(1, 1);
        s.events_.cleared = true;
        break;
      default: s.events_.unfollowed = true;
    }
  }

  static void EL(CallerScreen& s, const AnsiSequence& q) {
    switch (q.Param(0, 0)) {
      case 0: s.Erase(s.row_, s.col_, s.row_, kCols); break;
      case 1: s.Erase(s.row_, 1, s.row_, s.col_); break;
      case 2: s.Erase(s.row_, 1, s.row_, kCols); break;
      default: s.events_.unfollowed = true;
    }
  }

  static void SGR(CallerScreen& s, const AnsiSequence& q) {
    const int n = std::max(q.count, 1);  // ESC [ m is ESC [ 0 m
    for (int i = 0; i < n; ++i) {
      const int p = q.params[static_cast<size_t>(i)];
      uint8_t& l = s.look_;
      if (p == 0) l = look::kPlain;
      else if (p == 1) l |= 0x08;
      else if (p == 5 || p == 6) l |= 0x80;
      else if (p == 22) l &= static_cast<uint8_t>(~0x08);
      else if (p == 25) l &= static_cast<uint8_t>(~0x80);
      else if (p >= 30 && p <= 37) l = static_cast<uint8_t>((l & ~0x07) | (p - 30));
      else if (p == 39) l = static_cast<uint8_t>((l & ~0x07) | 7);
      else if (p >= 40 && p <= 47) l = static_cast<uint8_t>((l & ~0x70) | ((p - 40) << 4));
      else if (p == 49) l &= static_cast<uint8_t>(~0x70);
      else s.events_.unfollowed = true;  // underline, reverse and the like: no cell of ours shows them
    }
  }

  static void DSR(CallerScreen& s, const AnsiSequence& q) {
    if (q.Param(0, 0) == 6)
      s.events_.query = true;
    else
      s.events_.unfollowed = true;
  }
  static void SCP(CallerScreen& s, const AnsiSequence&) {
    s.savedRow_ = s.row_;
    s.savedCol_ = s.col_;
  }
  static void RCP(CallerScreen& s, const AnsiSequence&) { s.Place(s.savedRow_, s.savedCol_); }
  // The whole screen as the scroll region (the only one followed) homes the cursor.
  static void STBM(CallerScreen& s, const AnsiSequence& q) {
    if (q.count > 0)
      s.events_.unfollowed = true;
    else
      s.Place(1, 1);
  }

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
      {'J', ED},   // ESC [ n J
      {'K', EL},   // ESC [ n K
      {'f', CUP},  // ESC [ row ; col f
      {'m', SGR},  // ESC [ p ; ... m
      {'n', DSR},  // ESC [ 6 n
      {'r', STBM},  // ESC [ r
      {'s', SCP},  // ESC [ s
      {'u', RCP},  // ESC [ u
  };
  static_assert(std::ranges::is_sorted(kCommands, {}, &Command::final));

  static void Run(CallerScreen& s, const AnsiSequence& q) {
    const Command* it = std::ranges::lower_bound(kCommands, q.final, {}, &Command::final);
    if (q.private_ != 0 || it == std::end(kCommands) || it->final != q.final) {
      s.events_.unfollowed = true;
      return;
    }
    // What the wrap at column 80 leaves pending, terminals settle
    // differently; a placement or a clear settles it.
    const bool places =
        q.final == 'H' || q.final == 'f' || q.final == 'r' || (q.final == 'J' && q.Param(0, 0) == 2);
    if ((s.pendingWrap_ || s.rowInDoubt_) && !places && q.final != 'm' && q.final != 'n')
      s.events_.unfollowed = true;
    if (places) s.rowInDoubt_ = false;
    it->run(s, q);
  }
};

bool CallerScreen::Step(uint8_t byte) {
  const bool atStart = parser_.state() == AnsiParser::State::kGround;
  if (atStart) {
    acted_ = false;
    unitIsSequence_ = byte == 27;
  }
  parser_.Feed(std::string_view(reinterpret_cast<const char*>(&byte), 1), *this);
  if (parser_.state() != AnsiParser::State::kGround) return false;
  // An escape that named nothing, or a sequence swallowed whole.
  if (!acted_) events_.unfollowed = true;
  return true;
}

void CallerScreen::Place(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  pendingWrap_ = false;
}

void CallerScreen::Print(uint8_t ch) {
  acted_ = true;
  // A glyph that cut a sequence short, or DEL, which terminals treat apart.
  if (unitIsSequence_ || ch == 127 || rowInDoubt_) events_.unfollowed = true;
  if (pendingWrap_) {
    col_ = 1;
    LineDown();
  }
  cells_[Index(row_, col_)] = CallerCell{ch, look_};
  if (col_ == kCols)
    pendingWrap_ = true;
  else
    ++col_;
}

void CallerScreen::Control(uint8_t ch) {
  acted_ = true;
  switch (ch) {
    case 0: return;  // NUL shows nothing
    case 7: events_.bell = true; return;
    case '\r':
      // After column 80 a terminal is on this row or already on the next.
      if (pendingWrap_) rowInDoubt_ = true;
      col_ = 1;
      pendingWrap_ = false;
      return;
    case '\b':
      if (pendingWrap_ || rowInDoubt_) events_.unfollowed = true;
      if (col_ > 1) --col_;
      pendingWrap_ = false;
      return;
    case '\n':
      if (pendingWrap_) rowInDoubt_ = true;
      // One row further down for a terminal that wrapped: it must not scroll.
      if (rowInDoubt_ && row_ >= kRows - 1) events_.unfollowed = true;
      LineDown();
      return;
    default:
      events_.unfollowed = true;  // form feed, tab and the rest: each terminal its own way
  }
}

void CallerScreen::Sequence(const AnsiSequence& seq) {
  acted_ = true;
  Csi::Run(*this, seq);
}

void CallerScreen::LineDown() {
  pendingWrap_ = false;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // A unit not followed goes out as it is and scrolls the caller's screen itself.
  if (watch_ != nullptr && !events_.unfollowed) watch_->BeforeScroll();
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), CallerCell{' ', look_});
  ++scrolls_;
}

void CallerScreen::Erase(int fromRow, int fromCol, int toRow, int toCol) {
  const size_t first = Index(fromRow, fromCol), last = Index(toRow, toCol);
  // Erased cells take the background in force, as BBS terminals do.
  for (size_t i = first; i <= last; ++i) cells_[i] = CallerCell{' ', look_};
  pendingWrap_ = false;
}

}  // namespace vx
