/*
 * Edits one answer key by key, keeping the stored text and the cursor of the passed-in screen in
 * step. Key sends each code to Backspace or Character; a wrap moves the finished part of line_
 * into wrapped_, and erasing back to the start of a line takes it out again.
 */
#include "door/line_editor.h"

#include <algorithm>

namespace vx {

bool LineEditor::Key(int code, EditorScreen& screen) {
  if (code == kBackspace || code == kDelete) {
    Backspace(screen);
    return false;
  }
  if (code == kEnter) return true;
  if (IsCharacter(code)) return Character(static_cast<char>(code), screen);
  return false;
}

std::string LineEditor::Answer() const {
  std::string whole;
  for (const std::string& l : wrapped_) whole += l;
  return whole + line_;
}

void LineEditor::Backspace(EditorScreen& screen) {
  if (!settings_.echo) {
    // Nothing was shown, so nothing is erased (the prompt stays whole).
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (!line_.empty()) {
    int row = screen.Row(), col = screen.Col();
    if (col > 1) {
      --col;
    } else if (row > 1) {
      --row;
      col = 80;
    }
    screen.RubOut(row, col);
    line_.pop_back();
  }
  // Also reached with line_ empty from the start, as after a wrap right at a space, when no
  // character is erased.
  if (line_.empty() && !wrapped_.empty()) {
    // Back into the line above, just after the space it was wrapped at.
    line_ = std::move(wrapped_.back());
    wrapped_.pop_back();
    const int row = std::max(1, screen.Row() - 1);
    // Tested after the pop: with nothing left, the restored line is the first and begins after the
    // prompt. 20 characters from column 10 put the cursor at 30.
    const int lineCol = wrapped_.empty() ? firstLineCol_ : 1;
    const int col = static_cast<int>(std::min<int64_t>(80, static_cast<int64_t>(line_.size()) + lineCol));
    screen.MoveTo(row, col);
    wrappedLength_ = 0;
    for (const std::string& l : wrapped_) wrappedLength_ += static_cast<int64_t>(l.size());
  }
}

bool LineEditor::Character(char ch, EditorScreen& screen) {
  const int64_t most = settings_.maxLength;
  if (most > 0 && Length() >= most && !settings_.autoReturn) {
    screen.Beep();  // full: the character is dropped
    return false;
  }
  if (settings_.echo) screen.Echo(std::string_view(&ch, 1));
  line_.push_back(ch);
  // Past 20 wrapped lines the answer simply grows on the current line.
  if (settings_.echo && screen.Col() >= 80 && wrapped_.size() < kMostWrappedLines) {
    const size_t space = line_.rfind(' ');
    if (space != std::string::npos) {
      const size_t kept = space + 1;
      std::string word = line_.substr(kept);
      // The word ends just before the cursor: at column 80, a 5-letter word starts at 75. It is
      // blanked there and shown again on the next line.
      const int wordCol = std::max<int>(1, screen.Col() - static_cast<int>(word.size()));
      wrapped_.push_back(line_.substr(0, kept));
      wrappedLength_ += static_cast<int64_t>(kept);
      screen.EchoAt(screen.Row(), wordCol, std::string(word.size(), ' '), true);
      screen.Echo(word);
      line_ = std::move(word);
    }
  }
  // With a limit of 3 and autoReturn, the third character itself completes the answer, without
  // Enter.
  return most > 0 && Length() >= most && settings_.autoReturn;
}

}  // namespace vx
