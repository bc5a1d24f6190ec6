// Everything the caller sees, and its mirror on the sysop's screen: DoorPrint
// with colours and the in-text colour markup, and the screen operations built
// on it. The caller's cursor is never trusted: we track it in CursorRow and
// CursorCol and place every piece of text explicitly for an ANSI caller.
#include <algorithm>
#include <string>
#include <string_view>

#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// The colour of a markup marker, or -1 for any other character.
int MarkerColour(char c) {
  switch (c) {
    case '@': return 11;
    case '^': return 12;
    case '|': return 13;
    case '{': return 14;
    case '}': return 15;
    case '~': return 9;
    case '`': return 10;
    default: return -1;
  }
}

// Text with colour escapes put in, and which bytes are escapes, so that the
// visible text is always exactly what the caller sees between them.
struct Marked {
  std::string bytes;
  std::string isEscape;  // '\1' for each byte of an escape we put in

  void Add(std::string_view s, bool escape) {
    bytes.append(s);
    isEscape.append(s.size(), escape ? '\1' : '\0');
  }
  void AddFrom(const Marked& m, size_t from, size_t count) {
    bytes.append(m.bytes, from, count);
    isEscape.append(m.isEscape, from, count);
  }
  std::string Visible() const {
    std::string v;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (!isEscape[i]) v.push_back(bytes[i]);
    return v;
  }
};

bool BothModifiers(char a, char b) { return (a == '%' && b == '*') || (a == '*' && b == '%'); }

// The call's colour escape, then the text; with markup each marker pair
// becomes a coloured span that returns to the call's colour after it.
// `escape(fg, blink)` gives a colour escape in the call's background.
template <typename Escape>
Marked ApplyMarkup(std::string_view text, int fg, bool blink, bool markup, Escape&& escape) {
  Marked t;
  t.Add(escape(fg, blink), true);
  t.Add(text, false);
  if (!markup) return t;
  size_t pos = 0;
  while (pos < t.bytes.size()) {
    const size_t s = pos;
    const char c = t.bytes[s];
    const size_t e = (t.isEscape[s] || MarkerColour(c) < 0) ? std::string::npos : t.bytes.find(c, s + 1);
    if (e == std::string::npos) {
      ++pos;
      continue;
    }
    bool dark = false, blinking = false;
    size_t cut = s;
    if (s >= 2 && BothModifiers(t.bytes[s - 2], t.bytes[s - 1])) {
      dark = blinking = true;
      cut = s - 2;
    } else if (s >= 1 && t.bytes[s - 1] == '*') {
      dark = true;
      cut = s - 1;
    } else if (s >= 1 && t.bytes[s - 1] == '%') {
      blinking = true;
      cut = s - 1;
    }
    Marked n;
    n.AddFrom(t, 0, cut);
    n.Add(kReset, true);
    n.Add(escape(MarkerColour(c) - (dark ? 8 : 0), blinking), true);
    n.AddFrom(t, s + 1, e - s - 1);
    n.Add(kReset, true);
    n.Add(escape(fg, blink), true);
    n.AddFrom(t, e + 1, std::string::npos);
    t = std::move(n);
    pos = s + 1;
  }
  return t;
}

struct BoxStyle {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal, leftOfTitle, rightOfTitle;
};

BoxStyle StyleOf(int style) {
  switch (style) {
    case 1: return {218, 191, 192, 217, 179, 196, 180, 195};
    case 2: return {201, 187, 200, 188, 186, 205, 181, 198};
    case 3: return {214, 183, 211, 189, 186, 196, 180, 195};
    case 4: return {213, 184, 212, 190, 179, 205, 181, 198};
    default: return {32, 32, 32, 32, 32, 32, 32, 32};
  }
}

std::string Repeat(uint8_t ch, int count) { return std::string(static_cast<size_t>(std::max(0, count)), static_cast<char>(ch)); }

}  // namespace

void Portico::AnsiColour(int fg, int bg, std::string& fgPart, std::string& bgPart) const {
  if (!session.HasColour()) {
    fgPart = "[1;37;";
    bgPart = "40m";
    return;
  }
  static constexpr const char* kForeground[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                                                  "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                                                  "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static constexpr const char* kBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  fgPart = (fg >= 0 && fg <= 15) ? kForeground[fg] : "[1;37;";
  bgPart = (bg >= 1 && bg <= 7) ? kBackground[bg] : "40m";
}

std::string Portico::ColourEscape(int fg, int bg, bool blink) const {
  std::string fgPart, bgPart;
  AnsiColour(fg, bg, fgPart, bgPart);
  std::string e = "\x1b" + fgPart + bgPart;
  if (!blink) return e;
  // A dark colour blinks in one escape; a bright one keeps its bold escape
  // and adds the blinking copy, since "5" in place of "1" would lose the bold.
  std::string blinking = e;
  blinking[2] = '5';
  return e[2] == '0' ? blinking : e + blinking;
}

std::string Portico::VisibleText(std::string_view text) {
  // The escapes never hold a marker or modifier, so any stand-in will do.
  return ApplyMarkup(text, 15, false, true, [](int, bool) { return std::string("\x1b[m"); }).Visible();
}

void Portico::DoorPrint(std::string& text, const TextStyle& style) {
  WithLocation(kLocDisplay, [&] {
    DoorSession& s = session;
    int r = style.row != 0 ? style.row : s.CursorRow;
    int c = style.col != 0 ? style.col : s.CursorCol;
    if (style.letterCase == LetterCase::kUpper)
      text = Upper(text);
    else if (style.letterCase == LetterCase::kLower)
      text = Lower(text);

    const Marked coloured = ApplyMarkup(text, style.fg, style.blink, style.markup, [&](int colour, bool blinking) {
      return ColourEscape(colour, style.bg, blinking);
    });
    const std::string visible = coloured.Visible();
    const int length = static_cast<int>(std::min<size_t>(visible.size(), 100000));

    r = std::clamp(r, 1, kLastTextRow);
    c = std::clamp(c, 1, 80);
    if (style.centre && length <= 80) c = 80 - length < 2 ? 1 : (80 - length) / 2;
    s.CursorRow = static_cast<int16_t>(r);
    s.CursorCol = static_cast<int16_t>(c);

    std::string out;
    if (s.HasAnsi()) {
      out = "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "f";
      out += s.HasColour() ? coloured.bytes : visible;
      out += kReset;
    } else {
      out = visible;
    }
    local().MoveCursor(r, c);
    local().Write(out);
    if (!s.IsLocal()) {
      if (style.bell) out.push_back('\a');
      SendText(out);
    }
    s.CursorCol = static_cast<int16_t>(std::min(80, c + length));
    if (style.newline) NewLines(1);
    local().SetColour(15, 0);
  });
}

void Portico::NewLines(int count) {
  if (count < 1) return;
  DoorSession& s = session;
  for (int i = 0; i < count; ++i) {
    if (!s.IsLocal()) SendText("\r\n");
    local().LineEnd();
    if (++s.CursorRow > kLastTextRow) {
      // Scroll the caller's 24-line screen once more, so that row 23 is
      // blank for the next text and row 24 stays empty.
      if (!s.IsLocal()) SendText("\r\n");
      s.CursorRow = kLastTextRow;
    }
  }
  s.CursorCol = 1;
}

void Portico::ClearScreen(int& bg) {
  WithLocation(kLocDisplay, [&] {
    DoorSession& s = session;
    s.CursorRow = s.CursorCol = 1;
    if (bg >= 8 && bg <= 15)
      bg -= 8;
    else if (bg >= 16 && bg <= 23)
      bg -= 16;
    else if (bg >= 24 && bg <= 31)
      bg -= 24;
    else if (bg >= 32)
      bg = 0;
    const std::string clear = ColourEscape(15, bg, false) + "\x1b[2J";
    if (!s.IsLocal()) SendText(s.HasAnsi() ? clear : std::string("\f"));
    local().MoveCursor(1, 1);
    if (s.HasAnsi()) {
      local().Write(clear);
    } else {
      // The same background the escape would have given.
      local().SetColour(15, s.HasColour() && bg >= 1 && bg <= 7 ? bg : 0);
      local().ClearWindow();
    }
    if (s.ShowsLocally()) StatusLine();
  });
}

void Portico::ClearToEol(int row, int col, int bg) {
  if (row < 1 || row > kLastTextRow || col < 1 || col > 80) return;
  WithLocation(kLocDisplay, [&] {
    DoorSession& s = session;
    // Sent to every caller: plain terminals mostly know this erase too.
    const std::string erase = ColourEscape(15, bg, false) + "\x1b[0K";
    local().MoveCursor(row, col);
    local().Write(erase);
    const TextStyle place{.fg = 0, .row = row, .col = col};
    if (!s.IsLocal()) {
      DoorPrint("", place);
      SendText(erase);
    }
    DoorPrint("", place);
    local().MoveCursor(s.CursorRow, s.CursorCol);
  });
}

void Portico::DrawBox(const Box& box, std::string& title) {
  WithLocation(kLocDisplay, [&] {
    const int top = box.top, left = box.left, bottom = box.bottom, right = box.right;
    const int frameFg = box.frameFg, frameBg = box.frameBg, fillFg = box.fillFg, fillBg = box.fillBg;
    const int shadow = box.shadow;
    const BoxStyle b = StyleOf(box.border);
    const int w = right - left - 1;
    if (static_cast<int64_t>(title.size()) > w - 4) title.clear();
    auto piece = [&](std::string text, int fg, int bg, int row, int col) {
      DoorPrint(text, {.fg = fg, .bg = bg, .row = row, .col = col});
    };
    const bool hasShadow = shadow >= 0 && shadow <= 7;
    // Re-prints what the local screen shows under the shadow, dimmed, on
    // the shadow colour. The caller's screen has text rows 1-23 only, so a
    // shadow that would fall on the sysop's rows is left out.
    auto shadowPiece = [&](int row, int from, int to) {
      if (row < 1 || row > kLastTextRow) return;
      std::string chars;
      uint8_t lastAttr = 0;
      int first = 0;
      for (int c = std::max(from, 1); c <= to && c <= 80; ++c) {
        const Cell& cell = local().At(row, c);
        chars.push_back(static_cast<char>(cell.ch));
        lastAttr = cell.attr;
        if (first == 0) first = c;
      }
      if (chars.empty()) return;
      const int dim = (lastAttr & 15) - 8;
      piece(chars, dim >= 1 ? dim : 8, shadow, row, first);
    };

    const std::string across = Repeat(b.horizontal, w);
    if (title.empty()) {
      piece(std::string(1, static_cast<char>(b.topLeft)) + across + static_cast<char>(b.topRight), frameFg, frameBg,
            top, left);
    } else {
      const std::string t = " " + title + " ";
      const int gap = w - static_cast<int>(t.size());
      const int half = gap / 2 - 1;
      piece(std::string(1, static_cast<char>(b.topLeft)) + Repeat(b.horizontal, half) +
                static_cast<char>(b.leftOfTitle),
            frameFg, frameBg, top, left);
      piece(t, box.titleFg, box.titleBg, 0, 0);
      piece(std::string(1, static_cast<char>(b.rightOfTitle)) + Repeat(b.horizontal, half + gap % 2) +
                static_cast<char>(b.topRight),
            frameFg, frameBg, 0, 0);
    }
    const bool fill = !(fillFg == 0 && fillBg == 0);
    const std::string vertical(1, static_cast<char>(b.vertical));
    for (int r = top + 1; r <= bottom - 1; ++r) {
      piece(vertical, frameFg, frameBg, r, left);
      if (fill) piece(Repeat(static_cast<uint8_t>(box.fillChar), w), fillFg, fillBg, 0, 0);
      piece(vertical, frameFg, frameBg, r, right);
      if (hasShadow) shadowPiece(r, right + 1, right + 2);
    }
    piece(std::string(1, static_cast<char>(b.bottomLeft)) + across + static_cast<char>(b.bottomRight), frameFg,
          frameBg, bottom, left);
    if (hasShadow) {
      shadowPiece(bottom, right + 1, right + 2);
      shadowPiece(bottom + 1, left + 2, left + w + 3);
    }
    if (fill && bottom - top >= 2) local().SetColour(fillFg, fillBg);
  });
}

void Portico::ScreenSave(SavedScreen& cells, int /*page*/, int /*fast*/) {
  // One text page, and no retrace to wait for.
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    for (int c = 1; c <= ScreenModel::kCols; ++c) {
      const Cell& cell = local().At(r, c);
      cells[static_cast<size_t>((r - 1) * ScreenModel::kCols + (c - 1))] =
          static_cast<uint16_t>(cell.ch | (cell.attr << 8));
    }
}

void Portico::RestoreScreen(const SavedScreen& cells) {
  WithLocation(kLocDisplay, [&] {
    int black = 0;
    ClearScreen(black);
    auto print = [&](std::string text, int fg, int bg, int blink) {
      DoorPrint(text, {.fg = fg, .bg = bg, .blink = blink != 0});
    };
    std::string run;
    int fg = 0, bg = 0, blink = 0;
    bool first = true;  // the first cell has none before it and starts the run
    for (int r = 1; r <= kLastTextRow; ++r) {
      for (int c = 1; c <= ScreenModel::kCols; ++c) {
        const uint16_t cell = cells[static_cast<size_t>((r - 1) * ScreenModel::kCols + (c - 1))];
        const char ch = static_cast<char>(cell & 0xFF);
        const int attr = cell >> 8;
        const int cellFg = attr & 15, cellBg = (attr >> 4) & 7, cellBlink = (attr >> 7) & 1;
        if (first || (cellFg == fg && cellBg == bg && cellBlink == blink)) {
          run.push_back(ch);
        } else {
          print(run, fg, bg, blink);
          print(std::string(1, ch), cellFg, cellBg, cellBlink);
          run.clear();
        }
        first = false;
        fg = cellFg;
        bg = cellBg;
        blink = cellBlink;
      }
      print(run, fg, bg, blink);
      run.clear();
      if (r < kLastTextRow) NewLines(1);
    }
  });
}

void Portico::LocalPrint(int row, int col, std::string_view text, int fg, int bg) {
  local().MoveCursor(row, col);
  local().SetColour(fg, bg);
  local().PutText(text);
}

}  // namespace vx
