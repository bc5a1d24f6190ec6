// The tests' own terminals, written apart from the door's screen models so
// that they can judge them: bytes in, cells out. 80 columns and 24 rows (or
// another height), the wrap at column 80 deferred to the next character,
// erases and scrolls in the background in force. What a terminal does not
// know it notes in `unknown`.
//
// The door speaks ANSI-BBS; most callers use terminals of the VT family. The
// two kinds differ in:
//   - a clear (ESC [ 2 J): ANSI-BBS homes the cursor, the VT family leaves it;
//   - the default colours (at the start, after SGR 0): ANSI-BBS grey on
//     black, the VT family its own, dark or light;
//   - a form feed: ANSI-BBS clears the screen and homes, the VT family takes
//     it for a line feed;
//   - the bytes from 0x80: ANSI-BBS shows each as the code page 437 glyph
//     the door sent, and its picture keeps the byte; the VT family reads
//     them as UTF-8 (ambiguous widths narrow or wide), Latin-1 with
//     0x80-0x9F as C1 controls, or code page 437, and pictures each cell in
//     UTF-8;
//   - what only the VT family knows: ESC 7 and ESC 8, SGR 39 and 49, and a
//     scroll region (ANSI-BBS has only the whole screen, ESC [ r), which may
//     be left set by the BBS.
// Either answers cursor-position queries and may change its height.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace vx::test {

// A control sequence's numbers, -1 for one left out.
inline std::vector<int> CsiNumbers(const std::string& params) {
  std::vector<int> n(1, -1);
  for (char c : params) {
    if (c == ';') n.push_back(-1);
    else if (c >= '0' && c <= '9') n.back() = (n.back() < 0 ? 0 : n.back()) * 10 + (c - '0');
  }
  return n;
}

struct TerminalKind {
  enum class Bytes { kCp437, kUtf8, kUtf8Wide, kLatin1 };
  Bytes bytes = Bytes::kUtf8;
  bool homesOnClear = false;
  bool light = false;    // default colours black on white
  int rows = 24;
  int regionBottom = 0;  // a scroll region 1..regionBottom left by the BBS (0: none)
  bool ansiBbs = false;  // the door's own kind: a form feed clears, bytes kept as sent, no VT extras

  static TerminalKind AnsiBbs(int rows = 24) { return {Bytes::kCp437, true, false, rows, 0, true}; }
};

class TerminalModel {
 public:
  explicit TerminalModel(TerminalKind kind) : kind_(kind), rows_(kind.rows) {
    fg_ = DefaultFg();
    bg_ = DefaultBg();
    cells_.assign(static_cast<size_t>(rows_) * 80, Erased());
    bottom_ = kind.regionBottom > 0 ? kind.regionBottom - 1 : rows_ - 1;
  }

  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(static_cast<unsigned char>(c));
  }
  // What the terminal answered (cursor-position reports), taken.
  std::string TakeAnswers() {
    std::string a;
    a.swap(answers_);
    return a;
  }
  // The rows change (a resize): a terminal that gets shorter keeps its
  // bottom rows and drops the top ones (into its scroll-back), as VTE and
  // tmux do; the cursor stays on its line.
  void Resize(int rows) {
    std::vector<Cell> cells(static_cast<size_t>(rows) * 80, Blank());
    const int drop = std::min(row_, std::max(0, rows_ - rows));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 80; ++c)
        if (r + drop < rows_) cells[static_cast<size_t>(r * 80 + c)] = cells_[static_cast<size_t>((r + drop) * 80 + c)];
    cells_ = std::move(cells);
    row_ -= drop;
    rows_ = rows;
    top_ = 0;
    bottom_ = rows_ - 1;
    wrap_ = false;
  }

  // What the caller sees: per row the characters (ANSI-BBS: the bytes as
  // sent; the VT family: UTF-8), then per cell its colours in PC order (a
  // blank shows only its background), and where the cursor is.
  std::string Picture(int rows = 24) const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int r = 0; r < rows && r < rows_; ++r) {
      std::string text, colours;
      for (int c = 0; c < 80; ++c) {
        const Cell& cell = cells_[static_cast<size_t>(r * 80 + c)];
        if (kind_.ansiBbs) text += static_cast<char>(cell.ch);
        else text += Utf8(cell.ch);
        if (cell.ch == ' ') {
          colours += std::string(".") + kHex[cell.bg];
        } else {
          colours += kHex[cell.fg + (cell.bold ? 8 : 0)];
          colours += cell.blink ? kHex[cell.bg + 8] : kHex[cell.bg];
        }
      }
      out += text + "|" + colours + "\n";
    }
    return out + "cursor " + std::to_string(row_ + 1) + "," + std::to_string(col_ + 1) + "\n";
  }

  static std::string Utf8(char32_t u) { return UnicodeToUtf8(u); }

  std::vector<std::string> unknown;

 private:
  struct Cell {
    char32_t ch = ' ';
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
  };
  int DefaultFg() const { return kind_.light ? 0 : 7; }
  int DefaultBg() const { return kind_.light ? 7 : 0; }
  Cell Blank() const { return Cell{' ', DefaultFg(), DefaultBg(), false, false}; }
  Cell Erased() const { return Cell{' ', fg_, bg_, false, false}; }  // an erase in the background in force

  // East Asian Width "A" among the glyphs of code page 437, and U+FFFD
  // (from the Unicode data, apart from the door's own table).
  static bool Ambiguous(char32_t u) {
    static const char32_t kAmbiguous[] = {
        0x00A1, 0x00A7, 0x00AA, 0x00B0, 0x00B1, 0x00B2, 0x00B6, 0x00B7, 0x00BA, 0x00BC, 0x00BD, 0x00BF, 0x00C6,
        0x00DF, 0x00E0, 0x00E1, 0x00E6, 0x00E8, 0x00E9, 0x00EA, 0x00EC, 0x00ED, 0x00F2, 0x00F3, 0x00F7, 0x00F9,
        0x00FA, 0x00FC, 0x0393, 0x0398, 0x03A3, 0x03A6, 0x03A9, 0x03B1, 0x03B4, 0x03B5, 0x03C0, 0x03C3, 0x03C4,
        0x03C6, 0x2022, 0x207F, 0x2190, 0x2191, 0x2192, 0x2193, 0x2194, 0x2195, 0x221A, 0x221E, 0x221F, 0x2229,
        0x2248, 0x2261, 0x2264, 0x2265, 0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C,
        0x2534, 0x253C, 0x2550, 0x2551, 0x2552, 0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A,
        0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567,
        0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2592, 0x2593, 0x25A0, 0x25B2,
        0x25BC, 0x25CB, 0x2640, 0x2642, 0x2660, 0x2663, 0x2665, 0x266A, 0xFFFD};
    return std::find(std::begin(kAmbiguous), std::end(kAmbiguous), u) != std::end(kAmbiguous);
  }

  void Byte(unsigned char b) {
    if (state_ == 1) {
      if (b == '[') {
        state_ = 2;
        params_.clear();
        return;
      }
      state_ = 0;
      if (!kind_.ansiBbs && (b == '7' || b == '8')) return Command(b == '7' ? 's' : 'u');
      unknown.push_back(std::string("ESC ") + static_cast<char>(b));
      return;
    }
    if (state_ == 2) {
      if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
        params_ += static_cast<char>(b);
        return;
      }
      state_ = 0;
      Command(b);
      return;
    }
    if (b < 32) return Control(b);
    if (b < 0x80 || kind_.ansiBbs) return Glyph(b);
    switch (kind_.bytes) {
      case TerminalKind::Bytes::kCp437: return Glyph(Cp437ToUnicode(b));
      case TerminalKind::Bytes::kLatin1:
        if (b == 0x9B) {
          state_ = 2;  // CSI
          params_.clear();
        } else if (b >= 0xA0) {
          Glyph(b);
        }
        return;  // the rest of 0x80-0x9F: controls that do nothing here
      default: return Utf8Byte(b);
    }
  }

  void Utf8Byte(unsigned char b) {
    if ((b & 0xC0) == 0x80) {
      if (need_ == 0) return Glyph(0xFFFD);  // a stray continuation
      code_ = (code_ << 6) | (b & 0x3F);
      if (--need_ == 0) Glyph(code_);
      return;
    }
    if (need_ > 0) Glyph(0xFFFD);
    if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F;
      need_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F;
      need_ = 2;
    } else {
      need_ = 0;
      Glyph(0xFFFD);
    }
  }

  void Control(unsigned char b) {
    switch (b) {
      case 27: state_ = 1; return;
      case '\r': col_ = 0; wrap_ = false; return;
      case '\n': Down(); return;
      case '\f':
        if (!kind_.ansiBbs) return Down();  // a form feed is a line feed on the VT family
        ClearScreen();
        MoveTo(0, 0);
        return;
      case '\b': if (col_ > 0) --col_; wrap_ = false; return;
      case 7: case 0: return;
      default: unknown.push_back("control " + std::to_string(b));
    }
  }

  void Glyph(char32_t u) {
    const int width = kind_.bytes == TerminalKind::Bytes::kUtf8Wide && Ambiguous(u) ? 2 : 1;
    for (int i = 0; i < width; ++i) {
      if (wrap_) {
        col_ = 0;
        Down();
      }
      cells_[static_cast<size_t>(row_ * 80 + col_)] = Cell{i == 0 ? u : U' ', fg_, bg_, bold_, blink_};
      if (col_ == 79) wrap_ = true; else ++col_;
    }
  }

  void Command(unsigned char final) {
    const std::vector<int> n = CsiNumbers(params_);
    auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
    if (!params_.empty() && params_[0] == '?') {
      unknown.push_back("private " + params_ + static_cast<char>(final));
      return;
    }
    switch (final) {
      case 'A': MoveTo(std::max(row_ >= top_ ? top_ : 0, row_ - arg(0, 1)), col_); break;
      case 'B': MoveTo(std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + arg(0, 1)), col_); break;
      case 'C': MoveTo(row_, col_ + arg(0, 1)); break;
      case 'D': MoveTo(row_, col_ - arg(0, 1)); break;
      case 'H': case 'f': MoveTo(arg(0, 1) - 1, arg(1, 1) - 1); break;
      case 'J':
        if (n[0] == 2) {
          ClearScreen();
          if (kind_.homesOnClear) MoveTo(0, 0);
        } else {
          unknown.push_back("J " + params_);
        }
        break;
      case 'K':
        if (n[0] <= 0)
          for (int c = col_; c < 80; ++c) cells_[static_cast<size_t>(row_ * 80 + c)] = Erased();
        else
          unknown.push_back("K " + params_);
        wrap_ = false;
        break;
      case 'm':
        for (int p : n) {
          if (p <= 0) { fg_ = DefaultFg(); bg_ = DefaultBg(); bold_ = blink_ = false; }
          else if (p == 1) bold_ = true;
          else if (p == 5) blink_ = true;
          else if (p >= 30 && p <= 37) fg_ = kPcOrder[p - 30];
          else if (p >= 40 && p <= 47) bg_ = kPcOrder[p - 40];
          else if (p == 39 && !kind_.ansiBbs) fg_ = DefaultFg();
          else if (p == 49 && !kind_.ansiBbs) bg_ = DefaultBg();
          else unknown.push_back("m " + std::to_string(p));
        }
        break;
      case 'n':
        if (n[0] == 6) answers_ += "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(col_ + 1) + "R";
        break;
      case 'r':
        if (kind_.ansiBbs && !(n.size() == 1 && n[0] < 0)) {
          unknown.push_back("r " + params_);  // the whole screen is the only region it has
          break;
        }
        {
          const int top = arg(0, 1) - 1, bottom = std::min(rows_, arg(1, rows_)) - 1;
          if (top < 0 || top >= bottom) break;  // a VT ignores a region of less than two lines
          top_ = top;
          bottom_ = bottom;
        }
        MoveTo(0, 0);
        break;
      case 's': savedRow_ = row_; savedCol_ = col_; break;
      case 'u': MoveTo(savedRow_, savedCol_); break;
      default: unknown.push_back(std::string("final ") + static_cast<char>(final));
    }
  }

  void MoveTo(int r, int c) {
    row_ = std::max(0, std::min(rows_ - 1, r));
    col_ = std::max(0, std::min(79, c));
    wrap_ = false;
  }
  void ClearScreen() {
    for (Cell& c : cells_) c = Erased();
  }
  void Down() {
    wrap_ = false;
    if (row_ != bottom_) {
      if (row_ < rows_ - 1) ++row_;
      return;
    }
    // The region scrolls; the rows outside it stay.
    const auto at = [](int r) { return static_cast<std::ptrdiff_t>(r * 80); };
    std::copy(cells_.begin() + at(top_ + 1), cells_.begin() + at(bottom_ + 1), cells_.begin() + at(top_));
    std::fill(cells_.begin() + at(bottom_), cells_.begin() + at(bottom_ + 1), Erased());
  }

  // SGR colour numbers to the PC's (blue 1, green 2, cyan 3, red 4, ...).
  static constexpr int kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  TerminalKind kind_;
  int rows_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  bool wrap_ = false;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false;
  int top_ = 0, bottom_ = 23;
  int savedRow_ = 0, savedCol_ = 0;
  int state_ = 0;
  std::string params_;
  std::string answers_;
  char32_t code_ = 0;
  int need_ = 0;
};

// The ANSI-BBS terminal the door is judged against.
class ReferenceTerminal : public TerminalModel {
 public:
  explicit ReferenceTerminal(int rows = 24) : TerminalModel(TerminalKind::AnsiBbs(rows)) {}
};

}  // namespace vx::test
