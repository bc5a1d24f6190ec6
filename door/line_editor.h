// The line editor of DoorInput: one answer typed key by key, with backspace
// (back into a wrapped line too), word wrap at column 80 and the length
// limit. It holds only the answer; the screen it draws on is passed in, so
// tests drive it with keys and a recording screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The caller's screen as the editor draws on it: the tracked cursor, and
// the few things an edit shows there.
class EditorScreen {
 public:
  virtual ~EditorScreen() = default;
  virtual int Row() const = 0;
  virtual int Col() const = 0;
  // Text at the cursor, in the answer's colours.
  virtual void Echo(std::string_view text) = 0;
  // Text at (row, col) in the answer's colours, and a line end after it when asked.
  virtual void EchoAt(int row, int col, std::string_view text, bool lineEnd) = 0;
  // A beep at the cursor: the answer is full.
  virtual void Beep() = 0;
  // The cursor has moved back to (row, col): the character there is blanked.
  virtual void RubOut(int row, int col) = 0;
  // The cursor goes to (row, col), nothing shown.
  virtual void MoveTo(int row, int col) = 0;
};

class LineEditor {
 public:
  static constexpr int kEnter = 13;
  static constexpr int kBackspace = 8;
  static constexpr int kDelete = 127;  // what most clients send for Backspace

  struct Settings {
    int maxLength = 0;        // 0: no limit
    bool autoReturn = false;  // a full answer ends the line; otherwise more keys beep
    bool echo = true;         // false: nothing is shown, nothing wraps
  };
  // `firstLineCol` is where the answer's first line begins (after the prompt).
  LineEditor(Settings settings, int firstLineCol) : settings_(settings), firstLineCol_(firstLineCol) {}

  // A printable character, as opposed to an editing key or an ignored one.
  static bool IsCharacter(int code) { return code > 31 && code < 127; }

  // One key code (a line end already read as Enter); true when the answer
  // is complete. Control codes and 128-255 are ignored.
  bool Key(int code, EditorScreen& screen);

  // The line being typed now (after a wrap, the part on the cursor's row).
  const std::string& line() const { return line_; }
  // The whole answer: the wrapped lines, then the current one.
  std::string Answer() const;

 private:
  static constexpr size_t kMostWrappedLines = 20;
  int64_t Length() const { return wrappedLength_ + static_cast<int64_t>(line_.size()); }
  void Backspace(EditorScreen& screen);
  bool Character(char ch, EditorScreen& screen);

  Settings settings_;
  int firstLineCol_;
  std::string line_;
  std::vector<std::string> wrapped_;  // earlier lines, each ending with its space
  int64_t wrappedLength_ = 0;
};

}  // namespace vx
