// Door output byte for byte: DoorPrint's markup, positioning and centring,
// the screen operations, and the local mirror cell by cell.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "support/door_fixture.h"

namespace vx::test {
namespace {

// Runs a door session's print and screen calls and compares two results: the exact bytes that went
// out to the caller, and the cells left in the local screen model. The fixture starts a test with
// an ANSI caller; tests for a plain caller, a caller without colour or a local session change the
// session before they print. Reading the sent bytes also takes them away, so a comparison covers
// what went out since the previous read. The small helpers build the expected bytes piece by
// piece, and they share this reset with the print calls they describe.
const std::string kReset = "\x1b[0;37;40m";

// Rows and columns count from 1, row first: Place(23, 26) gives ESC[23;26f.
std::string Place(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f"; }
std::string Colour(const std::string& sgr) { return "\x1b[" + sgr + "m"; }
// One DoorPrint to an ANSI colour caller: placement, colour, text, reset.
std::string Piece(int row, int col, const std::string& sgr, const std::string& text) {
  // With empty text the placement, colour and reset still remain, which is what a bare cursor move
  // looks like on the line.
  return Place(row, col) + Colour(sgr) + text + kReset;
}
// What ClearToEol sends to an ANSI caller.
std::string Erase(int row, int col) {
  // The erase sits between two empty black-on-black prints at the same spot, so the cursor is
  // placed again afterwards. The middle colour is for background 0; another background needs its
  // own expected string.
  return Piece(row, col, "0;30;40", "") + Colour("1;37;40") + "\x1b[0K" + Piece(row, col, "0;30;40", "");
}

class Display : public DoorFixture {
 protected:
  void SetUp() override {
    RemoteAnsiCaller();
    door.session.MinutesLeft = 60;
    // Rows 24 and 25 stay outside the window, because the caller's text area ends at row 23.
    door.local().SetWindow(1, 23);
  }
  // Hands over the bytes since the last call. A test that prints twice without reading in between
  // gets both prints in one string.
  std::string Sent() { return link.TakeSent(); }
};

TEST_F(Display, PressEnterExampleOfTheMarkup) {
  // Centring counts the 27 visible characters, not the markup: (80 - 27) / 2 is 26, the column in
  // the placement, and 26 + 27 leaves the tracked cursor at 53.
  door.DoorPrint(" Press (%}ENTER}) to Continue ", {.fg = 12, .row = 23, .col = 1, .centre = true, .markup = true});
  // The span is reset, bright white, then a second sequence for the blink, the word and a reset.
  // After it the call's own bright red has to be sent again, or the rest of the line would stay in
  // the reset colour.
  EXPECT_EQ(Sent(), "\x1b[23;26f\x1b[1;31;40m Press (\x1b[0;37;40m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0;37;40m"
                    "\x1b[1;31;40m) to Continue \x1b[0;37;40m");
  EXPECT_EQ(door.session.CursorRow, 23);
  EXPECT_EQ(door.session.CursorCol, 53);
}

TEST_F(Display, MarkupSpansAndModifiers) {
  struct Case {
    const char* what;
    std::string text;
    int fg, bg;
    bool blink, markup;
    std::string body;  // between the placement and the final reset
    int endCol;
  };
  // A closing marker sends this pair: the reset also clears brightness and blinking, which a new
  // colour alone would leave to the terminal.
  const std::string back7 = kReset + Colour("0;37;40");  // back to the call's colour 7 on 0
  // A marker opens a span when the same marker follows later; otherwise it prints as text, as in
  // "x@y". Directly before an opening marker, "*" picks the dark form and "%" adds blinking, in
  // either order. A bright colour that blinks takes two sequences, a dark one takes one. The end
  // column is 1 plus the visible length: "%*@a@" with markup off is five characters and ends at 6.
  const Case cases[] = {
      {"a span", "@a@", 7, 0, 0, 1, Colour("0;37;40") + kReset + Colour("1;36;40") + "a" + back7, 2},
      {"unmatched marker", "x@y", 7, 0, 0, 1, Colour("0;37;40") + "x@y", 4},
      {"a pair and a lone marker", "^a^ ^", 7, 0, 0, 1,
       Colour("0;37;40") + kReset + Colour("1;31;40") + "a" + back7 + " ^", 4},
      {"two spans", "~a~-`b`", 7, 0, 0, 1,
       Colour("0;37;40") + kReset + Colour("1;34;40") + "a" + back7 + "-" + kReset + Colour("1;32;40") + "b" + back7,
       4},
      {"dark", "*{a{", 7, 0, 0, 1, Colour("0;37;40") + kReset + Colour("0;33;40") + "a" + back7, 2},
      {"blinking dark colour", "%*|a|", 7, 0, 0, 1, Colour("0;37;40") + kReset + Colour("5;35;40") + "a" + back7, 2},
      {"the other order", "*%|a|", 7, 0, 0, 1, Colour("0;37;40") + kReset + Colour("5;35;40") + "a" + back7, 2},
      {"blinking bright colour", "%@a@", 7, 0, 0, 1,
       Colour("0;37;40") + kReset + Colour("1;36;40") + Colour("5;36;40") + "a" + back7, 2},
      {"a modifier that is text", "**@a@", 7, 0, 0, 1,
       Colour("0;37;40") + "*" + kReset + Colour("0;36;40") + "a" + back7, 3},
      {"back to the call's colour, not the enclosing span's", "@a^b^c@", 7, 0, 0, 1,
       Colour("0;37;40") + kReset + Colour("1;36;40") + "a" + kReset + Colour("1;31;40") + "b" + back7 + "c" + back7,
       4},
      {"span on the call's background", "@a@", 7, 4, 0, 1,
       Colour("0;37;41") + kReset + Colour("1;36;41") + "a" + kReset + Colour("0;37;41"), 2},
      {"the call blinks, after the span too", "@a@b", 2, 0, 1, 1,
       Colour("5;32;40") + kReset + Colour("1;36;40") + "a" + kReset + Colour("5;32;40") + "b", 3},
      {"bright call blinking", "x", 12, 0, 1, 1, Colour("1;31;40") + Colour("5;31;40") + "x", 2},
      {"markup off", "%*@a@", 7, 0, 0, 0, Colour("0;37;40") + "%*@a@", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The call gets a copy, since it can rewrite the text it is handed (see the letter case test)
    // and the table is const.
    door.DoorPrint(std::string(c.text),
                   {.fg = c.fg, .bg = c.bg, .blink = c.blink, .row = 1, .col = 1, .markup = c.markup});
    EXPECT_EQ(Sent(), Place(1, 1) + c.body + kReset);
    EXPECT_EQ(door.session.CursorCol, c.endCol);
  }
}

TEST_F(Display, VisibleTextOfMarkup) {
  EXPECT_EQ(Portico::VisibleText(" Press (%}ENTER}) to Continue "), " Press (ENTER) to Continue ");
  EXPECT_EQ(Portico::VisibleText("x@y ^a^ ^"), "x@y a ^");
  // Of the two leading stars the first is text and the second belongs to the span, so one star
  // survives; "*%" before the backquote vanishes completely.
  EXPECT_EQ(Portico::VisibleText("**@a@ *%`b`"), "*a b");
}

TEST_F(Display, AnsiColourTable) {
  struct Case {
    int fg, bg;
    const char* fgPart;
    const char* bgPart;
  };
  // The two parts join into one sequence: the first lacks the escape character and ends in a
  // semicolon, the second adds the background and the closing m. PC and ANSI number the colours
  // differently, so PC 1 (blue) becomes 34 and PC 4 (red) becomes 31. From 8 up the foreground is
  // the bright form. A foreground outside 0 to 15 falls back to bright white, and background -1 to
  // black.
  const Case cases[] = {{0, 0, "[0;30;", "40m"},  {1, 1, "[0;34;", "44m"},  {2, 2, "[0;32;", "42m"},
                        {3, 3, "[0;36;", "46m"},  {4, 4, "[0;31;", "41m"},  {5, 5, "[0;35;", "45m"},
                        {6, 6, "[0;33;", "43m"},  {7, 7, "[0;37;", "47m"},  {8, 8, "[1;30;", "40m"},
                        {9, -1, "[1;34;", "40m"}, {10, 0, "[1;32;", "40m"}, {11, 0, "[1;36;", "40m"},
                        {12, 0, "[1;31;", "40m"}, {13, 0, "[1;35;", "40m"}, {14, 0, "[1;33;", "40m"},
                        {15, 0, "[1;37;", "40m"}, {16, 0, "[1;37;", "40m"}, {-3, 0, "[1;37;", "40m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fg);
    std::string f, b;
    door.AnsiColour(c.fg, c.bg, f, b);
    EXPECT_EQ(f, c.fgPart);
    EXPECT_EQ(b, c.bgPart);
  }
  EXPECT_EQ(door.ColourEscape(12, 1, false), "\x1b[1;31;44m");
  EXPECT_EQ(door.ColourEscape(4, 0, true), "\x1b[5;31;40m");
  // Bright and blinking go out as two sequences, while dark red above needs just one.
  EXPECT_EQ(door.ColourEscape(12, 0, true), "\x1b[1;31;40m\x1b[5;31;40m");

  door.session.ColourMode = 0;  // no colour wanted: always white on black
  std::string f, b;
  door.AnsiColour(4, 3, f, b);
  EXPECT_EQ(f + b, "[1;37;40m");
}

TEST_F(Display, PlainCallerGetsOnlyTheVisibleText) {
  RemotePlainCaller();
  // Placement, colours and blink are dropped, and the bell follows the text. The tracked column
  // still moves from 7 by the seven visible characters to 14; the bell does not count.
  door.DoorPrint("%}Hi} @x ^y^", {.fg = 12, .blink = true, .bell = true, .row = 5, .col = 7, .markup = true});
  EXPECT_EQ(Sent(), "Hi @x y\a");
  EXPECT_EQ(door.session.CursorCol, 14);
  // ClearScreen writes the reduced background back into its argument, so it needs a variable and
  // not a literal.
  int bg = 2;
  door.ClearScreen(bg);
  EXPECT_EQ(Sent(), "\f");
  door.ClearToEol(5, 1, 0);
  EXPECT_EQ(Sent(), "\x1b[1;37;40m\x1b[0K");  // the erase goes out all the same
  door.NewLines(1);
  EXPECT_EQ(Sent(), "\r\n");
}

TEST_F(Display, AnsiWithoutColourGetsPlacementAndPlainText) {
  door.session.ColourMode = 0;
  door.DoorPrint("@a@b", {.fg = 12, .bg = 3, .blink = true, .row = 2, .col = 3, .markup = true});
  // Without colour the markup is still stripped, but placement and reset stay. The colour and
  // blink of the call leave no trace.
  EXPECT_EQ(Sent(), Place(2, 3) + "ab" + kReset);
  int bg = 3;
  door.ClearScreen(bg);
  // The requested background 3 is replaced by black here.
  EXPECT_EQ(Sent(), "\x1b[1;37;40m\x1b[2J\x1b[H");
}

TEST_F(Display, EmptyTextStillPlacesTheCursor) {
  door.DoorPrint("", {.fg = 0, .row = 5, .col = 7});
  EXPECT_EQ(Sent(), Piece(5, 7, "0;30;40", ""));
  door.session.ColourMode = 0;
  door.DoorPrint("", {.fg = 0, .row = 6, .col = 8});
  EXPECT_EQ(Sent(), Place(6, 8) + kReset);
  // In local mode nothing goes to the link, not even the bell or the line end.
  door.session.LocalMode = 1;
  door.DoorPrint("local", {.fg = 0, .bell = true, .row = 6, .col = 8, .newline = true});
  EXPECT_EQ(Sent(), "");
}

TEST_F(Display, CentringAndClamping) {
  struct Case {
    int length, col;
    int expectCol;
  };
  // The column is (80 - length) / 2, at least 1: length 40 gives 20, and length 79 gives 0, raised
  // to 1. A text of 81 does not fit the line, so it keeps the column asked for.
  const Case cases[] = {{40, 5, 20}, {78, 5, 1}, {79, 5, 1}, {80, 5, 1}, {81, 5, 5}, {0, 5, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    door.DoorPrint(std::string(static_cast<size_t>(c.length), 'x'), {.fg = 7, .row = 3, .col = c.col, .centre = true});
    EXPECT_EQ(Sent(), Piece(3, c.expectCol, "0;37;40", std::string(static_cast<size_t>(c.length), 'x')));
    // The tracked cursor stops at column 80: the text of 80 from column 1 would otherwise leave it
    // at 81.
    EXPECT_EQ(door.session.CursorCol, std::min(80, c.expectCol + c.length));
  }
  // The visible text is centred, not the markup.
  door.DoorPrint(std::string(36, 'x') + "%}ENTER}", {.fg = 7, .row = 3, .col = 1, .centre = true, .markup = true});
  // 36 letters and ENTER make 41 visible characters, so the column is 39 / 2, rounded down to 19.
  EXPECT_EQ(Sent().substr(0, 7), Place(3, 19));

  // Row 30 and column 99 are clamped to 23 and 80. Printing there leaves the cursor at column 80,
  // so the next print without a position lands on the same cell.
  door.DoorPrint("x", {.fg = 7, .row = 30, .col = 99});
  EXPECT_EQ(Sent(), Piece(23, 80, "0;37;40", "x"));
  door.DoorPrint("y", {.fg = 7});  // continues at the tracked cursor
  EXPECT_EQ(Sent(), Piece(23, 80, "0;37;40", "y"));
}

TEST_F(Display, CaseConvertsTheCallersText) {
  std::string text = "Mixed @Case@";
  // The caller's own string is changed in place, and the next calls work on the changed text.
  // Markup is off, so the @ signs are plain text.
  door.DoorPrint(text, {.fg = 7, .row = 1, .col = 1, .letterCase = LetterCase::kUpper});
  EXPECT_EQ(text, "MIXED @CASE@");
  door.DoorPrint(text, {.fg = 7, .row = 1, .col = 1, .letterCase = LetterCase::kLower});
  EXPECT_EQ(text, "mixed @case@");
  door.DoorPrint(text, {.fg = 7, .row = 1, .col = 1, .letterCase = LetterCase::kAsIs});
  EXPECT_EQ(text, "mixed @case@");
}

TEST_F(Display, NewLinesScrollTheCallersScreenPastRow23) {
  door.session.CursorRow = 22;
  door.session.CursorCol = 30;
  door.NewLines(3);
  // From row 22 three line ends would reach row 25, two rows past 23. Those two are sent on top of
  // the three asked for, which makes five, while the tracked row stops at 23.
  EXPECT_EQ(Sent(), "\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(door.session.CursorRow, 23);
  EXPECT_EQ(door.session.CursorCol, 1);
  door.session.CursorCol = 30;
  // A count of zero or less sends nothing and, unlike a real line end, leaves the column alone.
  door.NewLines(0);
  door.NewLines(-2);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(door.session.CursorCol, 30);
}

TEST_F(Display, ClearScreenReducesTheBackground) {
  struct Case {
    int bg, reduced;
  };
  // The expected backgrounds are the low three bits: 9 gives 1, 23 gives 7 and 200 gives 0. The
  // high bits of a colour number must not reach the escape sequence.
  const Case cases[] = {{3, 3}, {9, 1}, {15, 7}, {16, 0}, {23, 7}, {24, 0}, {31, 7}, {32, 0}, {200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bg);
    door.session.CursorRow = 9;
    door.session.CursorCol = 9;
    int bg = c.bg;
    door.ClearScreen(bg);
    EXPECT_EQ(bg, c.reduced);
    EXPECT_EQ(door.session.CursorRow, 1);
    EXPECT_EQ(door.session.CursorCol, 1);
    std::string f, b;
    door.AnsiColour(15, c.reduced, f, b);
    EXPECT_EQ(Sent(), "\x1b" + f + b + "\x1b[2J\x1b[H");
  }
}

TEST_F(Display, ClearToEolSendsPlacementAndErase) {
  door.session.CursorRow = 4;
  door.ClearToEol(23, 1, 0);
  EXPECT_EQ(Sent(), Erase(23, 1));
  EXPECT_EQ(door.session.CursorRow, 23);
  EXPECT_EQ(door.session.CursorCol, 1);
  door.ClearToEol(21, 7, 2);
  EXPECT_EQ(Sent(), Piece(21, 7, "0;30;40", "") + Colour("1;37;42") + "\x1b[0K" + Piece(21, 7, "0;30;40", ""));
  // Rows outside 1 to 23 and columns outside 1 to 80 are ignored rather than clamped as in a
  // print, so an erase cannot hit the wrong line.
  for (auto [row, col] : std::initializer_list<std::pair<int, int>>{{0, 1}, {24, 1}, {5, 0}, {5, 81}}) {
    door.ClearToEol(row, col, 0);
    EXPECT_EQ(Sent(), "");
  }
  // Still the row of the last accepted call; the rejected ones did not move the cursor.
  EXPECT_EQ(door.session.CursorRow, 21);
}

// Box pieces in frame colour 11 on 0.
std::string Frame(int row, int col, const std::string& text) { return Piece(row, col, "1;36;40", text); }

TEST_F(Display, DrawBoxWithoutTitleOrFill) {
  std::string title;
  door.DrawBox({.top = 2, .left = 10, .bottom = 5, .right = 20, .frameFg = 11, .titleBg = 1}, title);
  // The edge between the corners is right - left - 1 wide: 20 - 10 - 1 is 9. Without a fill the
  // sides go out as two separate prints per row and the inside stays as it was.
  const std::string across(9, '\xc4');
  EXPECT_EQ(Sent(), Frame(2, 10, "\xda" + across + "\xbf") + Frame(3, 10, "\xb3") + Frame(3, 20, "\xb3") +
                        Frame(4, 10, "\xb3") + Frame(4, 20, "\xb3") + Frame(5, 10, "\xc0" + across + "\xd9"));
}

TEST_F(Display, DrawBoxTitlesThatFitAndThatDoNot) {
  struct Case {
    std::string title;
    std::string top;  // expected bytes of the top edge (inner width 9)
    std::string titleAfter;
  };
  const std::string across(9, '\xcd');
  // A title needs its length plus two blanks and two brackets. "Hi" takes 6 of the 9 inner cells
  // and splits the remaining 3 into 1 left and 2 right; "ABCDE" takes exactly 9. "ABCDEF" would
  // need 10, so the edge is drawn plain and the caller's title string is emptied.
  const Case cases[] = {
      {"Hi", Frame(2, 10, "\xc9\xcd\xb5") + Piece(2, 13, "1;37;44", " Hi ") + Frame(2, 17, "\xc6\xcd\xcd\xbb"), "Hi"},
      {"ABCDE", Frame(2, 10, "\xc9\xb5") + Piece(2, 12, "1;37;44", " ABCDE ") + Frame(2, 19, "\xc6\xbb"), "ABCDE"},
      {"ABCDEF", Frame(2, 10, "\xc9" + across + "\xbb"), ""},  // w - 3 characters: no title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string title = c.title;
    // The bottom row follows the top directly, so there are no side pieces to expect.
    door.DrawBox({.top = 2, .left = 10, .bottom = 3, .right = 20, .border = 2, .frameFg = 11, .titleBg = 1}, title);
    EXPECT_EQ(title, c.titleAfter);
    EXPECT_EQ(Sent(), c.top + Frame(3, 10, "\xc8" + across + "\xbc"));
  }
}

TEST_F(Display, DrawBoxFillAndOtherStyles) {
  std::string title;
  door.DrawBox({.top = 1,
                .left = 1,
                .bottom = 3,
                .right = 5,
                .border = 9,
                .frameFg = 11,
                .fillFg = 7,
                .fillBg = 1,
                .fillChar = 176,
                .titleBg = 1},
               title);
  // A border style of 9 draws the frame with blanks in the frame colour. The inner cells hold
  // character 176, byte b0.
  EXPECT_EQ(Sent(), Frame(1, 1, "     ") + Frame(2, 1, " ") + Piece(2, 2, "0;37;44", "\xb0\xb0\xb0") +
                        Frame(2, 5, " ") + Frame(3, 1, "     "));
  EXPECT_EQ(door.local().Attribute(), 0x17);  // left at the fill colour
  EXPECT_EQ(door.local().At(2, 3), (Cell{0xb0, 0x17}));
}

TEST_F(Display, DrawBoxShadowsReprintWhatTheLocalScreenShows) {
  ScreenModel& screen = door.local();
  // What lies under the shadow: the side columns 21-22, and row 6 from column 12.
  screen.Set(3, 21, Cell{'a', 0x07});
  // The two side cells of a row go out as one print in the colour of the right-hand cell, which is
  // why the white "a" turns brown with its neighbour.
  screen.Set(3, 22, Cell{'b', 0x0E});  // yellow dims to brown
  screen.Set(4, 21, Cell{'c', 0x0F});
  screen.Set(4, 22, Cell{'d', 0x03});  // cyan has no darker form: dark grey
  screen.Set(5, 22, Cell{'e', 0x09});
  // The bottom shadow starts two columns in from the box's left edge and runs to column 22, eleven
  // cells, A to K.
  for (int c = 12; c <= 22; ++c) screen.Set(6, c, Cell{static_cast<uint8_t>('A' + c - 12), 0x08});
  std::string title;
  door.DrawBox({.top = 2, .left = 10, .bottom = 5, .right = 20, .frameFg = 11, .shadow = 1, .titleBg = 1}, title);
  const std::string across(9, '\xc4');
  EXPECT_EQ(Sent(), Frame(2, 10, "\xda" + across + "\xbf") +                                   //
                        Frame(3, 10, "\xb3") + Frame(3, 20, "\xb3") + Piece(3, 21, "0;33;44", "ab") +  //
                        Frame(4, 10, "\xb3") + Frame(4, 20, "\xb3") + Piece(4, 21, "1;30;44", "cd") +  //
                        Frame(5, 10, "\xc0" + across + "\xd9") + Piece(5, 21, "0;34;44", " e") +
                        Piece(6, 12, "1;30;44", "ABCDEFGHIJK"));
}

TEST_F(Display, DrawBoxShadowStopsAtTheScreenEdges) {
  std::string title;
  // Column 80 is the last one; the caller's screen has text rows 1-23 only.
  door.DrawBox({.top = 21, .left = 70, .bottom = 23, .right = 79, .frameFg = 11, .shadow = 0, .titleBg = 1}, title);
  const std::string across(8, '\xc4');
  EXPECT_EQ(Sent(), Frame(21, 70, "\xda" + across + "\xbf") + Frame(22, 70, "\xb3") + Frame(22, 79, "\xb3") +
                        Piece(22, 80, "1;30;40", " ") + Frame(23, 70, "\xc0" + across + "\xd9") +
                        Piece(23, 80, "1;30;40", " "));
}

TEST_F(Display, LocalMirrorOfDoorPrint) {
  ScreenModel& screen = door.local();
  door.DoorPrint("Hi @there@", {.fg = 12, .bg = 1, .row = 5, .col = 10, .markup = true});
  EXPECT_EQ(screen.RowText(5).substr(9, 9), "Hi there ");
  // An attribute holds the background in the high digit and the foreground in the low one: 1 and
  // 12 make 0x1C, and the bright cyan span makes 0x1B.
  EXPECT_EQ(screen.At(5, 10), (Cell{'H', 0x1C}));
  EXPECT_EQ(screen.At(5, 13), (Cell{'t', 0x1B}));
  EXPECT_EQ(screen.At(5, 18), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.Attribute(), 0x0F);  // the local colour goes back to white on black
  door.DoorPrint("%^B^", {.fg = 7, .row = 6, .col = 1, .markup = true});
  // Blinking is the top bit: 0x80 plus bright red 12 gives 0x8C.
  EXPECT_EQ(screen.At(6, 1), (Cell{'B', 0x8C}));

  // A plain caller's text is mirrored at the tracked cursor in the local colour.
  RemotePlainCaller();
  door.local().SetWindow(1, 23);
  door.DoorPrint("@ok@", {.fg = 12, .row = 7, .col = 3, .markup = true});
  EXPECT_EQ(screen.At(7, 3), (Cell{'o', 0x0F}));
  EXPECT_EQ(screen.At(7, 4), (Cell{'k', 0x0F}));

  // Without the mirror the model still follows the caller's screen (it is
  // only not shown), so that a chat or shell can save the real one.
  door.session.LocalDisplay = 0;
  door.DoorPrint("zz", {.fg = 12, .row = 8, .col = 1});
  EXPECT_EQ(screen.RowText(8).substr(0, 3), "zz ");
}

TEST_F(Display, ClearScreenClearsTheLocalWindowInTheBackground) {
  ScreenModel& screen = door.local();
  door.DoorPrint("text", {.fg = 7, .row = 10, .col = 10});
  int bg = 2;
  door.ClearScreen(bg);
  // Bright white 15 on background 2. The corner cell at row 23, column 80 shows that the whole
  // window is cleared, not just the old text.
  EXPECT_EQ(screen.At(10, 10), (Cell{' ', 0x2F}));
  EXPECT_EQ(screen.At(23, 80), (Cell{' ', 0x2F}));
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST_F(Display, ScreenSaveAndRestoreAPicture) {
  Portico::SavedScreen saved;
  saved.fill(static_cast<uint16_t>(0x0700 | ' '));
  auto put = [&](int row, int col, char ch, uint8_t attr) {
    // Cells lie row by row with the attribute in the high byte: row 2, column 80 is index 159.
    saved[static_cast<size_t>((row - 1) * 80 + col - 1)] = static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch));
  };
  put(1, 1, 'A', 0x1E);  // yellow on blue
  put(1, 2, 'B', 0x1E);
  put(2, 80, 'Z', 0x8C);  // blinking bright red
  put(24, 1, 'S', 0x70);  // the sysop's rows are not the caller's

  door.RestoreScreen(saved);
  std::string expect = Colour("1;37;40") + "\x1b[2J\x1b[H";
  // The inner "m" and escape are there because Colour wraps the string just once, while blinking
  // bright red takes two sequences.
  const std::string grey = "0;37;40", zed = "1;31;40m\x1b[5;31;40";
  // A row goes out in runs of one colour, but the cell where the colour changes is sent alone and
  // the rest follows from the next column: "AB", one blank, then 77 blanks, 80 in all.
  expect += Piece(1, 1, "1;33;44", "AB") + Piece(1, 3, grey, " ") + Piece(1, 4, grey, std::string(77, ' ')) + "\r\n";
  // Nothing follows the Z, yet the rest of its run is still sent as an empty print, held at column
  // 80.
  expect += Piece(2, 1, grey, std::string(79, ' ')) + Piece(2, 80, zed, "Z") + Piece(2, 80, zed, "") + "\r\n";
  // The colour carries over from row to row. Row 3 starts in the red of the Z, so an empty red
  // print comes before the change to grey; later rows stay grey and need one print of 80.
  expect += Piece(3, 1, zed, "") + Piece(3, 1, grey, " ") + Piece(3, 2, grey, std::string(79, ' ')) + "\r\n";
  for (int r = 4; r <= 23; ++r) {
    expect += Piece(r, 1, grey, std::string(80, ' '));
    // Row 23 gets no line end, as that would move the finished picture on.
    if (r < 23) expect += "\r\n";
  }
  EXPECT_EQ(Sent(), expect);

  // Both sides get the picture: saving the local screen gives rows 1-23 back.
  Portico::SavedScreen again;
  door.ScreenSave(again, 0, 1);
  // The comparison stops at 23 rows because the "S" on row 24 was not restored.
  for (size_t i = 0; i < 23 * 80; ++i) ASSERT_EQ(again[i], saved[i]) << "cell " << i;
}

TEST_F(Display, ScreenSaveCopiesAllCells) {
  door.local().Set(1, 1, Cell{'x', 0x1F});
  door.local().Set(25, 80, Cell{'y', 0x70});
  Portico::SavedScreen cells{};
  door.ScreenSave(cells, 0, 1);
  EXPECT_EQ(cells[0], 0x1F00 | 'x');
  // Index 1999 is 24 * 80 + 79, the last cell of row 25: unlike a restore, a save takes in the
  // rows below the caller's 23.
  EXPECT_EQ(cells[1999], 0x7000 | 'y');
  EXPECT_EQ(cells[1], 0x0700 | ' ');
}

TEST_F(Display, PlainCallerRestoreIsTheTextWithLineEnds) {
  RemotePlainCaller();
  Portico::SavedScreen saved;
  saved.fill(static_cast<uint16_t>(0x0700 | ' '));
  saved[0] = 0x0F00 | 'H';
  saved[1] = 0x0F00 | 'i';
  door.RestoreScreen(saved);
  // A form feed clears the plain caller's screen and the attributes are dropped. The line ends
  // stand before rows 2 to 23, so none follows the last row.
  std::string expect = "\fHi" + std::string(78, ' ');
  for (int r = 2; r <= 23; ++r) expect += "\r\n" + std::string(80, ' ');
  EXPECT_EQ(Sent(), expect);
}

}  // namespace
}  // namespace vx::test
