// The line editor on its own: keys in, the answer and what it drew out,
// on a screen that tracks the cursor as the door's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/line_editor.h"

namespace vx::test {
namespace {

// Logs every drawing call; the cursor moves as DoorPrint moves it.
class RecordingScreen : public EditorScreen {
 public:
  RecordingScreen(int row, int col) : row_(row), col_(col) {}
  int Row() const override { return row_; }
  int Col() const override { return col_; }
  void Echo(std::string_view text) override {
    log += std::string(text);
    Advance(text);
  }
  void EchoAt(int row, int col, std::string_view text, bool lineEnd) override {
    // The row, column and text are logged before the cursor moves, and " nl]" marks a call that
    // also ends the row, so a test can compare positions or count row ends from the log alone.
    log += "[at " + std::to_string(row) + "," + std::to_string(col) + " '" + std::string(text) + "'" +
           (lineEnd ? " nl]" : "]");
    row_ = row;
    col_ = col;
    Advance(text);
    if (lineEnd) {
      // A row ended on row 23 stays on row 23, with the cursor back at column 1.
      row_ = std::min(23, row_ + 1);
      col_ = 1;
    }
  }
  void Beep() override { log += "[beep]"; }
  void RubOut(int row, int col) override {
    log += "[rub " + std::to_string(row) + "," + std::to_string(col) + "]";
    row_ = row;
    col_ = col;
  }
  void MoveTo(int row, int col) override {
    log += "[move " + std::to_string(row) + "," + std::to_string(col) + "]";
    row_ = row;
    col_ = col;
  }
  std::string log;

 private:
  // The column stops at 80 and never runs on to the next row, so 85 characters from column 1 leave
  // the cursor at column 80.
  void Advance(std::string_view text) { col_ = std::min(80, col_ + static_cast<int>(text.size())); }
  int row_, col_;
};

struct Typed {
  bool done = false;
  size_t keysUsed = 0;  // up to and including the key that completed the answer
};

// Feeds keys until the editor reports the answer complete. Later keys are not delivered, so the
// "c" in "ab\rc" never reaches the editor.
Typed TypeInto(LineEditor& editor, RecordingScreen& screen, const std::string& keys) {
  Typed t;
  for (char k : keys) {
    ++t.keysUsed;
    // Plain char may be signed; the cast keeps bytes such as 0x80 and 0xff from arriving as
    // negative keys.
    if (editor.Key(static_cast<unsigned char>(k), screen)) {
      t.done = true;
      break;
    }
  }
  return t;
}

TEST(LineEditor, KeysTable) {
  struct Case {
    const char* what;
    LineEditor::Settings settings;
    std::string keys;
    bool done;
    std::string answer;
    std::string log;
  };
  // Some literals are split, as in "\x7f" "d", because a hex escape would otherwise take the
  // following "d" or "b" as another digit.
  const Case cases[] = {
      {"Enter ends", {}, "ab\rc", true, "ab", "ab"},
      {"no Enter yet", {}, "ab", false, "ab", "ab"},
      {"backspace and delete rub out", {}, "abc\b\x7f" "d\r", true, "ad", "abc[rub 1,13][rub 1,12]d"},
      {"backspace on nothing", {}, "\bx\r", true, "x", "x"},
      {"control codes and high bytes ignored", {}, "a\x01\x1b\x80\xff" "b\r", true, "ab", "ab"},
      {"full: beeps and drops", {.maxLength = 2}, "abc\r", true, "ab", "ab[beep]"},
      {"full with auto return ends", {.maxLength = 2, .autoReturn = true}, "abc", true, "ab", "ab"},
      {"no echo: nothing drawn, backspace still edits", {.echo = false}, "ab\bc\r", true, "ac", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor editor(c.settings, 11);
    // Screen and editor start at the same column. Three letters from column 11 leave the cursor at
    // 14, so the two rub-outs land on 13 and 12.
    RecordingScreen screen(1, 11);
    Typed t = TypeInto(editor, screen, c.keys);
    EXPECT_EQ(t.done, c.done);
    EXPECT_EQ(editor.Answer(), c.answer);
    EXPECT_EQ(screen.log, c.log);
  }
}

TEST(LineEditor, WrapsTheLastWordAtColumn80AndBackspacesBackIntoIt) {
  // The prompt ends at column 11: 69 columns reach column 80.
  LineEditor editor({}, 11);
  RecordingScreen screen(5, 11);
  const std::string first = std::string(60, 'a') + " " + std::string(7, 'b');  // 68 characters
  TypeInto(editor, screen, first + "c");
  // The space sits in column 71 and the word starts in 72. The "c" brings the cursor to column 80,
  // so eight blanks wipe the word and it is drawn again on row 6.
  EXPECT_EQ(screen.log, first + "c" + "[at 5,72 '        ' nl]bbbbbbbc");
  // line() holds just the row being typed, while Answer() also includes the rows wrapped before
  // it.
  EXPECT_EQ(editor.line(), "bbbbbbbc");
  EXPECT_EQ(screen.Row(), 6);
  EXPECT_EQ(screen.Col(), 9);

  screen.log.clear();
  // The eighth backspace does two things: it rubs out column 1 and returns to the row above, at 11
  // + 61 = 72.
  TypeInto(editor, screen, std::string(8, '\b'));
  // Eight rub-outs empty the new line; the cursor goes back after the space.
  EXPECT_EQ(screen.log, "[rub 6,8][rub 6,7][rub 6,6][rub 6,5][rub 6,4][rub 6,3][rub 6,2][rub 6,1][move 5,72]");
  EXPECT_EQ(editor.line(), std::string(60, 'a') + " ");
  EXPECT_EQ(editor.Answer(), std::string(60, 'a') + " ");
}

TEST(LineEditor, AWordWithNoSpaceBeforeItDoesNotWrap) {
  LineEditor editor({}, 1);
  RecordingScreen screen(1, 1);
  TypeInto(editor, screen, std::string(85, 'x') + "\r");
  EXPECT_EQ(screen.log, std::string(85, 'x'));
  EXPECT_EQ(editor.Answer(), std::string(85, 'x'));
  EXPECT_EQ(screen.Col(), 80);
}

TEST(LineEditor, TheLimitCountsTheWrappedLines) {
  LineEditor editor({.maxLength = 82}, 1);
  RecordingScreen screen(1, 1);
  const std::string words = std::string(70, 'a') + " " + std::string(9, 'b');  // 80: wraps at column 80
  // The wrap leaves 71 characters on the first row and 11 on the second, 82 together, so "d" is
  // refused. Counting the current row alone would let it in.
  Typed t = TypeInto(editor, screen, words + "cc" + "d");
  EXPECT_FALSE(t.done);
  EXPECT_EQ(editor.Answer(), words + "cc");
  EXPECT_EQ(screen.log.substr(screen.log.size() - 6), "[beep]");
}

TEST(LineEditor, AfterTwentyWrappedLinesTheAnswerGrowsOnTheLine) {
  LineEditor editor({}, 1);
  RecordingScreen screen(1, 1);
  // Each round fills the row to column 80 with a space near its end.
  std::string line = std::string(75, 'w') + " ";
  // In the first round 76 + 3 characters bring the cursor to column 80, and "zzz" moves down
  // before the last "z" arrives.
  for (int i = 0; i < 21; ++i) TypeInto(editor, screen, line + "zzzz");
  size_t wraps = 0;
  for (size_t at = screen.log.find(" nl]"); at != std::string::npos; at = screen.log.find(" nl]", at + 1)) ++wraps;
  EXPECT_EQ(wraps, 20u);
  std::string whole;
  for (int i = 0; i < 21; ++i) whole += line + "zzzz";
  // All 21 × 80 = 1680 characters must survive, including those typed after the last permitted
  // wrap.
  EXPECT_EQ(editor.Answer(), whole);
}

}  // namespace
}  // namespace vx::test
