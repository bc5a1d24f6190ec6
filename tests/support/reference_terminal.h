// A small ANSI-BBS terminal of the tests' own, written apart from the door's
// screen models so that it can judge them: bytes in, cells out. 80 columns
// and 24 rows (or another height), the wrap at column 80 deferred to the
// next character, a clear that homes the cursor, erases and scrolls in the
// background in force. What it does not know it notes in `unknown`.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

class ReferenceTerminal {
 public:
  explicit ReferenceTerminal(int rows = 24) : rows_(rows), cells_(static_cast<size_t>(rows) * 80) {}

  void Feed(std::string_view bytes) {
    for (char c : bytes) Byte(static_cast<unsigned char>(c));
  }

  // What the caller sees: per row the characters, then per cell its colours
  // (a blank shows only its background), and where the cursor is.
  std::string Picture(int rows = 24) const {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int r = 0; r < rows && r < rows_; ++r) {
      std::string text, colours;
      for (int c = 0; c < 80; ++c) {
        const Cell& cell = cells_[static_cast<size_t>(r * 80 + c)];
        text += static_cast<char>(cell.ch);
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
  std::string Row(int row) const {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(cells_[static_cast<size_t>((row - 1) * 80 + c)].ch);
    return text;
  }

  std::vector<std::string> unknown;

 private:
  struct Cell {
    unsigned char ch = ' ';
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
  };

  void Byte(unsigned char b) {
    if (state_ == 1) {
      if (b == '[') {
        state_ = 2;
        params_.clear();
        return;
      }
      state_ = 0;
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
    switch (b) {
      case 27: state_ = 1; return;
      case '\r': col_ = 0; wrap_ = false; return;
      case '\n': Down(); return;
      case '\b': if (col_ > 0) --col_; wrap_ = false; return;
      case 7: case 0: return;
      case 12:  // form feed: BBS terminals clear the screen
        Blank(0, rows_ * 80);
        row_ = col_ = 0;
        wrap_ = false;
        return;
      default:
        if (b < 32) {
          unknown.push_back("control " + std::to_string(b));
          return;
        }
        if (wrap_) {
          col_ = 0;
          Down();
        }
        cells_[static_cast<size_t>(row_ * 80 + col_)] = Cell{b, fg_, bg_, bold_, blink_};
        if (col_ == 79) wrap_ = true; else ++col_;
    }
  }


  void Command(unsigned char final) {
    const std::vector<int> n = CsiNumbers(params_);
    auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
    auto clampTo = [&](int r, int c) {
      row_ = std::max(0, std::min(rows_ - 1, r));
      col_ = std::max(0, std::min(79, c));
      wrap_ = false;
    };
    if (!params_.empty() && params_[0] == '?') {
      unknown.push_back("private " + params_ + static_cast<char>(final));
      return;
    }
    switch (final) {
      case 'A': clampTo(row_ - arg(0, 1), col_); break;
      case 'B': clampTo(row_ + arg(0, 1), col_); break;
      case 'C': clampTo(row_, col_ + arg(0, 1)); break;
      case 'D': clampTo(row_, col_ - arg(0, 1)); break;
      case 'H': case 'f': clampTo(arg(0, 1) - 1, arg(1, 1) - 1); break;
      case 'J':
        if (n[0] == 2) {
          Blank(0, rows_ * 80);
          clampTo(0, 0);
        } else {
          unknown.push_back("J " + params_);
        }
        break;
      case 'K':
        if (n[0] <= 0) Blank(row_ * 80 + col_, row_ * 80 + 80);
        else unknown.push_back("K " + params_);
        wrap_ = false;
        break;
      case 'm':
        for (int p : n) {
          if (p <= 0) { fg_ = 7; bg_ = 0; bold_ = blink_ = false; }
          else if (p == 1) bold_ = true;
          else if (p == 5) blink_ = true;
          else if (p >= 30 && p <= 37) fg_ = kPcOrder[p - 30];
          else if (p >= 40 && p <= 47) bg_ = kPcOrder[p - 40];
          else unknown.push_back("m " + std::to_string(p));
        }
        break;
      case 'n': break;
      case 's': savedRow_ = row_; savedCol_ = col_; break;
      case 'u': clampTo(savedRow_, savedCol_); break;
      case 'r':  // the whole screen as the scroll region (the only one this terminal has)
        if (n.size() == 1 && n[0] < 0) clampTo(0, 0);
        else unknown.push_back("r " + params_);
        break;
      default: unknown.push_back(std::string("final ") + static_cast<char>(final));
    }
  }

  void Down() {
    wrap_ = false;
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + 80);
    cells_.insert(cells_.end(), 80, Cell{' ', fg_, bg_, false, false});
  }
  void Blank(int from, int to) {
    for (int i = from; i < to; ++i) cells_[static_cast<size_t>(i)] = Cell{' ', fg_, bg_, false, false};
  }

  // SGR colour numbers to the PC's (blue 1, green 2, cyan 3, red 4, ...).
  static constexpr int kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int rows_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  int savedRow_ = 0, savedCol_ = 0;
  bool wrap_ = false;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false;
  int state_ = 0;
  std::string params_;
};

}  // namespace vx::test
