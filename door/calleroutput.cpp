#include "door/calleroutput.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace vx {

namespace {

std::string Csi(int n, char final) { return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final; }

// The shortest SGR from the look in force (when known) to `want`; a blank
// needs only its background. Bold and blink are turned off only by a reset:
// ANSI.SYS knows no SGR 22 or 25.
std::string LookEscape(uint8_t from, bool fromKnown, uint8_t want, bool blank) {
  if (fromKnown && (blank ? look::Bg(from) == look::Bg(want) : from == want)) return "";
  auto join = [](const std::vector<int>& params) {
    std::string e = "\x1b[";
    for (size_t i = 0; i < params.size(); ++i) e += (i ? ";" : "") + std::to_string(params[i]);
    return e + "m";
  };
  // A reset names both colours: the caller's terminal may have a theme of
  // its own for what SGR 0 leaves.
  std::vector<int> reset = {0};
  if (!blank) {
    if (look::Bold(want)) reset.push_back(1);
    if (look::Blink(want)) reset.push_back(5);
  }
  reset.push_back(30 + (blank ? 7 : look::Fg(want)));
  reset.push_back(40 + look::Bg(want));
  std::string best = join(reset);
  if (!fromKnown) return best;
  std::vector<int> step;
  if (blank) {
    step.push_back(40 + look::Bg(want));
  } else {
    if ((look::Bold(from) && !look::Bold(want)) || (look::Blink(from) && !look::Blink(want))) return best;
    if (look::Bold(want) && !look::Bold(from)) step.push_back(1);
    if (look::Blink(want) && !look::Blink(from)) step.push_back(5);
    if (look::Fg(want) != look::Fg(from)) step.push_back(30 + look::Fg(want));
    if (look::Bg(want) != look::Bg(from)) step.push_back(40 + look::Bg(want));
  }
  std::string incremental = join(step);
  return incremental.size() < best.size() ? incremental : best;
}

// Draws on the caller's screen: every byte it writes goes through a model of
// that screen too, so the model is what the bytes made it.
struct Painter {
  CallerScreen screen;
  bool cursorKnown = false;
  bool lookKnown = false;
  std::string out;

  void Emit(std::string_view bytes) {
    out += bytes;
    screen.Feed(bytes);
    (void)screen.TakeEvents();
  }

  // Right or left along `row` from column `from` to `to`.
  std::string Across(int row, int from, int to, const CallerScreen& target) const {
    if (to == from) return "";
    if (to < from) {
      const std::string back = Csi(from - to, 'D');
      return from - to < static_cast<int>(back.size()) ? std::string(static_cast<size_t>(from - to), '\b') : back;
    }
    const std::string ahead = Csi(to - from, 'C');
    if (!lookKnown || to - from >= static_cast<int>(ahead.size())) return ahead;
    // Printing again what the cells already show also moves right.
    std::string again;
    for (int c = from; c < to; ++c) {
      const CallerCell& want = target.At(row, c);
      if (!LookAlike(screen.At(row, c), want) || !LookAlike(CallerCell{want.ch, screen.Look()}, want)) return ahead;
      again.push_back(static_cast<char>(want.ch));
    }
    return again;
  }

  std::string Vertical(int from, int to) const {
    if (to > from) {
      // Line feeds never scroll here: they stop above row 24.
      const std::string down = Csi(to - from, 'B');
      return to - from < static_cast<int>(down.size()) ? std::string(static_cast<size_t>(to - from), '\n') : down;
    }
    return to < from ? Csi(from - to, 'A') : "";
  }

  void MoveTo(int row, int col, const CallerScreen& target) {
    const bool known = cursorKnown && !screen.PendingWrap();
    if (known && screen.Row() == row && screen.Col() == col) return;
    std::string best = "\x1b[" + std::to_string(row) + (col == 1 ? "" : ";" + std::to_string(col)) + "H";
    if (row == 1 && col == 1) best = "\x1b[H";
    if (known) {
      auto consider = [&](std::string move) {
        if (move.size() < best.size()) best = std::move(move);
      };
      const std::string down = Vertical(screen.Row(), row);
      if (screen.Col() != 1) consider("\r" + down + Across(row, 1, col, target));
      consider(down + Across(row, screen.Col(), col, target));
    }
    Emit(best);
    cursorKnown = true;
  }

  void SetLook(uint8_t want, bool blank) {
    Emit(LookEscape(screen.Look(), lookKnown, want, blank));
    lookKnown = true;
  }

  void Put(int row, int col, const CallerCell& cell, const CallerScreen& target) {
    MoveTo(row, col, target);
    SetLook(cell.look, cell.ch == ' ');
    Emit(std::string(1, static_cast<char>(cell.ch)));
    // Terminals leave the cursor after column 80 in different places.
    if (screen.PendingWrap()) cursorKnown = false;
  }

  void PaintCells(int row, int from, int to, const CallerScreen& target) {
    for (int c = from; c <= to; ++c)
      if (!LookAlike(screen.At(row, c), target.At(row, c))) Put(row, c, target.At(row, c), target);
  }

  void EraseFrom(int row, int col, int bg, const CallerScreen& target) {
    MoveTo(row, col, target);
    SetLook(static_cast<uint8_t>(bg << 4 | 7), true);
    Emit("\x1b[K");
  }

  // A trial painter that starts from this one's screen with nothing written.
  Painter Trial() const {
    Painter p = *this;
    p.out.clear();
    return p;
  }
  void Take(Painter&& trial) {
    out += trial.out;
    screen = trial.screen;
    cursorKnown = trial.cursorKnown;
    lookKnown = trial.lookKnown;
  }

  // One row: its changed cells, or an erase to the end of the row and what
  // is left, whichever is shorter.
  void PaintRow(int row, const CallerScreen& target) {
    int first = 0;
    for (int c = 1; c <= CallerScreen::kCols && first == 0; ++c)
      if (!LookAlike(screen.At(row, c), target.At(row, c))) first = c;
    if (first == 0) return;
    // Where the row ends in blanks of one background.
    const CallerCell& last = target.At(row, CallerScreen::kCols);
    int tail = CallerScreen::kCols + 1;
    const int tailBg = last.ch == ' ' ? look::Bg(last.look) : 0;
    while (tail > 1 && target.At(row, tail - 1).ch == ' ' && look::Bg(target.At(row, tail - 1).look) == tailBg &&
           last.ch == ' ')
      --tail;
    int firstInTail = 0;
    for (int c = std::max(tail, first); c <= CallerScreen::kCols && firstInTail == 0; ++c)
      if (!LookAlike(screen.At(row, c), target.At(row, c))) firstInTail = c;

    Painter best = Trial();
    best.PaintCells(row, first, CallerScreen::kCols, target);
    for (int erase : {first, firstInTail}) {
      if (erase == 0) continue;
      Painter p = Trial();
      p.PaintCells(row, first, erase - 1, target);
      p.EraseFrom(row, erase, tailBg, target);
      p.PaintCells(row, erase, CallerScreen::kCols, target);
      if (p.out.size() < best.out.size()) best = std::move(p);
    }
    Take(std::move(best));
  }

  void PaintAll(const CallerScreen& target, bool placeCursor) {
    for (int r = 1; r <= CallerScreen::kRows; ++r) PaintRow(r, target);
    // The cursor where the prints left it (after column 80: on that column).
    if (placeCursor) MoveTo(target.Row(), target.Col(), target);
  }
};

// The background most blanks of the picture have: the colour to clear in;
// and how many cells a clear in it would leave to draw.
struct ClearCost {
  int bg = 0;
  int cellsLeft = 0;
};
ClearCost CheapestClear(const CallerScreen& target) {
  std::array<int, 8> count{};
  for (int r = 1; r <= CallerScreen::kRows; ++r)
    for (int c = 1; c <= CallerScreen::kCols; ++c)
      if (target.At(r, c).ch == ' ') ++count[static_cast<size_t>(look::Bg(target.At(r, c).look))];
  const auto most = std::max_element(count.begin(), count.end());
  return {static_cast<int>(most - count.begin()), CallerScreen::kRows * CallerScreen::kCols - *most};
}

}  // namespace

struct CallerOutput::Frame {
  static Painter From(const CallerOutput& o) {
    Painter p;
    p.screen = o.shown_;
    p.cursorKnown = o.cursorKnown_;
    p.lookKnown = o.lookKnown_;
    return p;
  }
  static void Adopt(CallerOutput& o, Painter&& p) {
    o.Send(p.out);
    o.shown_ = std::move(p.screen);
    o.cursorKnown_ = p.cursorKnown;
    o.lookKnown_ = p.lookKnown;
  }
};

CallerOutput::CallerOutput(Sink toLink) : toLink_(std::move(toLink)) { target_.WatchScrolls(this); }

void CallerOutput::Follow(std::string_view bytes, bool ansiCaller) {
  target_.Feed(bytes);
  const CallerScreen::Events e = target_.TakeEvents();
  if (!ansiCaller || e.unfollowed)
    fullKnown_ = false;
  else if (e.cleared)
    fullKnown_ = true;
}

void CallerOutput::Print(std::string_view bytes, bool ansiCaller) {
  if (!lean_) {
    Send(bytes);
    return Follow(bytes, ansiCaller);
  }
  if (!ansiCaller) {
    // Plain text has no places or colours to leave out.
    Flush();
    Send(bytes);
    target_.Feed(bytes);
    (void)target_.TakeEvents();
    lost_ = true;
    return;
  }
  for (char ch : bytes) {
    const auto byte = static_cast<uint8_t>(ch);
    // A character on a settled picture is always followed; anything else may not be.
    if (unit_.empty() && !lost_ && (byte < 32 || byte == 127 || target_.PendingWrap() || target_.RowInDoubt()))
      before_ = target_;
    unit_.push_back(ch);
    if (!target_.Step(byte)) continue;
    const CallerScreen::Events e = target_.TakeEvents();
    if (lost_) {
      if (e.cleared && !e.unfollowed)
        Resync(unit_);
      else
        Send(unit_);
    } else if (e.unfollowed) {
      // The model's guess at the unit must not reach the caller: only the unit itself.
      target_ = before_;
      HandOver(unit_);
    } else if (e.query) {
      Flush();
      Send(unit_);
    } else if (e.bell) {
      // The bell rings once its print shows; where the cursor stands can wait.
      Flush(false);
      Send("\a");
    } else {
      pending_ = true;
      if (target_.RowInDoubt()) {
        if (!before_.RowInDoubt()) {
          wrapStart_ = before_;
          sinceWrap_.clear();
        }
        sinceWrap_ += unit_;
      }
    }
    unit_.clear();
  }
}

void CallerOutput::Resync(std::string_view clear) {
  // The look the model has in force becomes the caller's, then the clear
  // makes every cell known.
  Send(LookEscape(0, false, target_.Look(), false));
  Send(clear);
  shown_ = target_;
  shown_.WatchScrolls(nullptr);
  shownKnown_ = true;
  cursorKnown_ = false;  // not every terminal homes the cursor as it clears
  lookKnown_ = true;
  lost_ = false;
  pending_ = false;
}

// From here the bytes go as they are, so the caller's screen first becomes
// what full output would have left: the picture, the wrap after column 80
// still to come, and the line ends that came after that wrap.
void CallerOutput::HandOver(std::string bytes) {
  if (target_.RowInDoubt()) {
    bytes = sinceWrap_ + bytes;
    target_ = wrapStart_;
  }
  pending_ = true;
  Flush();
  Painter p = Frame::From(*this);
  if (target_.PendingWrap()) {
    const int row = target_.Row();
    p.Put(row, CallerScreen::kCols, target_.At(row, CallerScreen::kCols), target_);
  }
  p.SetLook(target_.Look(), false);
  Frame::Adopt(*this, std::move(p));
  lost_ = true;
  Send(bytes);
  target_.Feed(bytes);
  (void)target_.TakeEvents();
}

void CallerOutput::BeforeScroll() {
  if (lost_ || verbatim_) return;
  pending_ = true;
  Flush();
  // The cursor goes to the last row whatever the terminal's height, so the
  // line end scrolls a 25-row screen as it scrolls a 24-row one.
  Painter p = Frame::From(*this);
  p.SetLook(look::kPlain, true);
  p.Emit("\x1b[24B\n");
  p.cursorKnown = false;
  Frame::Adopt(*this, std::move(p));
}

void CallerOutput::Verbatim(std::string_view bytes) {
  if (!lean_) {
    Send(bytes);
    const uint64_t scrolls = target_.scrolls();
    Follow(bytes, true);
    // A scroll of a file depends on the terminal's height.
    if (target_.scrolls() != scrolls) fullKnown_ = false;
    return;
  }
  if (!lost_ && !target_.InSequence()) {
    Flush();
    if (target_.PendingWrap() || target_.RowInDoubt()) {
      HandOver("");
    } else {
      // The file starts where the door's cursor and look are.
      Painter p = Frame::From(*this);
      p.MoveTo(target_.Row(), target_.Col(), target_);
      p.SetLook(target_.Look(), false);
      Frame::Adopt(*this, std::move(p));
    }
  }
  Send(bytes);
  const uint64_t scrolls = target_.scrolls();
  verbatim_ = true;
  target_.Feed(bytes);
  verbatim_ = false;
  const CallerScreen::Events e = target_.TakeEvents();
  if (lost_) return;
  shown_.Feed(bytes);
  (void)shown_.TakeEvents();
  // A scroll of a file depends on the terminal's height.
  if (e.unfollowed || target_.scrolls() != scrolls || target_.PendingWrap() || target_.RowInDoubt()) lost_ = true;
}

void CallerOutput::Flush(bool placeCursor) {
  // Nothing may come between the bytes of one sequence.
  if (!lean_ || lost_ || !pending_ || target_.InSequence()) return;
  pending_ = !placeCursor;
  Painter changes = Frame::From(*this);
  if (shownKnown_) changes.PaintAll(target_, placeCursor);
  // Or clear the whole screen and draw what the picture has, when that is
  // shorter: a clear costs at least its 4 bytes and one per cell left to draw.
  const ClearCost clear = CheapestClear(target_);
  if (!shownKnown_ || changes.out.size() > static_cast<size_t>(4 + clear.cellsLeft)) {
    Painter whole = Frame::From(*this);
    whole.SetLook(static_cast<uint8_t>(clear.bg << 4 | 7), true);
    whole.Emit("\x1b[2J");
    whole.cursorKnown = false;
    whole.PaintAll(target_, placeCursor);
    if (!shownKnown_ || whole.out.size() < changes.out.size()) changes = std::move(whole);
  }
  Frame::Adopt(*this, std::move(changes));
  shownKnown_ = true;
}

void CallerOutput::WindowChanged() {
  if (lean_) return Forget();
  if (!fullKnown_ || target_.InSequence() || target_.PendingWrap() || target_.RowInDoubt()) return;
  const ClearCost clear = CheapestClear(target_);
  Painter whole;
  whole.SetLook(static_cast<uint8_t>(clear.bg << 4 | 7), true);
  whole.Emit("\x1b[2J");
  whole.PaintAll(target_, true);
  // The prints that follow go on in the look the door has in force.
  whole.SetLook(target_.Look(), false);
  Send(whole.out);
}

void CallerOutput::Forget() {
  shownKnown_ = false;
  cursorKnown_ = false;
  lookKnown_ = false;
  pending_ = true;
}

}  // namespace vx
