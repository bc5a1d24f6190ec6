// The local screen: bytes in, cells and cursor out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/screen.h"

namespace vx::test {
namespace {

constexpr char kEsc = '\x1b';
// The body carries the parameters and the final byte, as in "5;10H". An empty body gives just the
// opening, to which a long sequence can be added piece by piece.
std::string Csi(const std::string& body) { return std::string(1, kEsc) + "[" + body; }

// Text expected from (row, col) on, each character in `attr` (-1: any).
struct Run {
  // Both count from 1, as the cursor sequences do.
  int row, col;
  std::string text;
  int attr = -1;
};

// One entry of the table below. Each starts on a fresh screen, sets the window, writes the bytes
// in a single call and then compares the cursor, the runs and, where given, the attribute.
struct ScreenCase {
  const char* name;
  // Bounds clearing and scrolling, not cursor addressing: with a window of 1-23, "99;99H" still
  // lands on row 25, column 80, and a line feed below the window moves down without scrolling it.
  int top, bottom;  // the text window
  std::string bytes;
  // A character in column 80 leaves the cursor there with the wrap still owed. From column 79,
  // "AB" therefore ends at column 80 of the same row, and "ABC" puts the C in column 1 of the next
  // row and ends in column 2. A CR LF after a full line drops the owed wrap, so it advances one
  // row and not two.
  int row, col;  // the cursor afterwards
  std::vector<Run> runs;
  // Laid out as on the PC: foreground in the low three bits, 0x08 for bold, the background shifted
  // left by 4, 0x80 for blinking. ANSI numbers red 1 and blue 4, the PC the other way round, so
  // "1;31;44" becomes 0x10 + 0x08 + 0x04 = 0x1C. A fresh screen starts at 0x07.
  int attr = -1;  // the current attribute afterwards (-1: not checked)
};

// A run stays on its own row: the column just counts up and does not wrap, so text that spans two
// rows needs two runs.
void ExpectRuns(const ScreenModel& s, const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    for (size_t i = 0; i < run.text.size(); ++i) {
      int col = run.col + static_cast<int>(i);
      SCOPED_TRACE("row " + std::to_string(run.row) + " col " + std::to_string(col));
      const Cell& cell = s.At(run.row, col);
      // The cast matters for glyphs from 0x80 up, which would compare as negative numbers where
      // char is signed.
      EXPECT_EQ(cell.ch, static_cast<uint8_t>(run.text[i]));
      if (run.attr >= 0) {
        EXPECT_EQ(cell.attr, run.attr);
      }
    }
  }
}

std::string Blank(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(Screen, BytesInCellsAndCursorOut) {
  // Fills rows 24 and 25, below a window of 1-23, so that a clear or scroll reaching too far shows
  // up as lost text.
  const std::string status = Csi("24;1H") + "STATUS" + Csi("25;1H") + "HELP";
  const std::vector<ScreenCase> cases = {
      {"CUP places the next character", 1, 25, Csi("5;10H") + "X", 5, 11, {{5, 10, "X", 0x07}}},
      {"HVP with the row missing", 1, 25, Csi(";7f") + "A", 1, 8, {{1, 7, "A"}}},
      {"CUP without parameters homes", 1, 25, Csi("9;9H") + Csi("H") + "Z", 1, 2, {{1, 1, "Z"}}},
      {"CUP clamps to the screen", 1, 23, Csi("99;99H"), 25, 80, {}},
      {"relative moves", 1, 25, Csi("10;10H") + Csi("3A") + Csi("2C") + Csi("B") + Csi("5D"), 8, 7, {}},
      {"relative moves clamp at the edges", 1, 25, Csi("2;2H") + Csi("9A") + Csi("9D") + "a" + Csi("90C") +
                                                       Csi("90B") + "b",
       25, 80, {{1, 1, "a"}, {25, 80, "b"}}},
      {"SGR bold red on blue", 1, 25, Csi("1;31;44m") + "A", 1, 2, {{1, 1, "A", 0x1C}}, 0x1C},
      {"SGR black on black", 1, 25, Csi("0;30;40m") + "A", 1, 2, {{1, 1, "A", 0x00}}, 0x00},
      {"SGR blinking white", 1, 25, Csi("5;37;40m") + "A", 1, 2, {{1, 1, "A", 0x87}}, 0x87},
      {"SGR each ANSI colour", 1, 25,
       Csi("30m") + "0" + Csi("31m") + "1" + Csi("32m") + "2" + Csi("33m") + "3" + Csi("34m") + "4" +
           Csi("35m") + "5" + Csi("36m") + "6" + Csi("37m") + "7",
       1, 9,
       {{1, 1, "0", 0x00}, {1, 2, "1", 0x04}, {1, 3, "2", 0x02}, {1, 4, "3", 0x06},
        {1, 5, "4", 0x01}, {1, 6, "5", 0x05}, {1, 7, "6", 0x03}, {1, 8, "7", 0x07}}},
      {"SGR keeps bold and background across colour changes", 1, 25,
       Csi("1m") + Csi("46m") + Csi("35m") + "A", 1, 2, {{1, 1, "A", 0x3D}}},
      {"SGR without parameters resets", 1, 25, Csi("1;33;41m") + "A" + Csi("m") + "B", 1, 3,
       {{1, 1, "A", 0x4E}, {1, 2, "B", 0x07}}, 0x07},
      {"ED clears the window only and homes to its first row", 1, 23,
       status + Csi("5;5H") + "text" + Csi("23;1H") + "last" + Csi("31m") + Csi("2J"), 1, 1,
       {{1, 1, Blank(80), 0x04}, {5, 1, Blank(80), 0x04}, {23, 1, Blank(80), 0x04},
        {24, 1, "STATUS ", 0x07}, {25, 1, "HELP ", 0x07}}},
      {"ED in a window lower down", 5, 10, Csi("2;1H") + "keep" + Csi("6;1H") + "gone" + Csi("2J"), 5, 1,
       {{2, 1, "keep"}, {6, 1, "    "}}},
      {"ED other than 2 does nothing", 1, 25, "abc" + Csi("J") + Csi("1J"), 1, 4, {{1, 1, "abc"}}},
      {"EL erases to the end of the line in the current colour", 1, 25,
       Csi("3;1H") + "ABCDEFGH" + Csi("3;4H") + Csi("44m") + Csi("K"), 3, 4,
       {{3, 1, "ABC", 0x07}, {3, 4, Blank(77), 0x17}}},
      {"EL with 0", 1, 25, "ABCD" + Csi("1;3H") + Csi("0K"), 1, 3, {{1, 1, "AB  "}}},
      {"save and restore the cursor", 1, 25, Csi("4;6H") + Csi("s") + Csi("20;1H") + "X" + Csi("u") + "Y", 4,
       7, {{4, 6, "Y"}, {20, 1, "X"}}},
      {"a cursor report asks nothing here", 1, 25, "A" + Csi("6n") + "B", 1, 3, {{1, 1, "AB"}}},
      {"the wrap at column 80 waits for the next character", 1, 25, Csi("5;79H") + "AB", 5, 80,
       {{5, 79, "AB"}, {6, 1, " "}}},
      {"the next character wraps", 1, 25, Csi("5;79H") + "ABC", 6, 2, {{5, 79, "AB"}, {6, 1, "C"}}},
      {"a full line then CR LF advances one row", 1, 25, Csi("5;1H") + std::string(80, 'x') + "\r\nY", 6, 2,
       {{5, 1, std::string(80, 'x')}, {6, 1, "Y"}}},
      {"LF at the window's bottom scrolls the window only", 1, 23,
       status + Csi("1;1H") + "TOP" + Csi("2;1H") + "SECOND" + Csi("23;1H") + "BOTTOM\n", 23, 7,
       {{1, 1, "SECOND"}, {22, 1, "BOTTOM"}, {23, 1, Blank(80)}, {24, 1, "STATUS"}, {25, 1, "HELP"}}},
      {"the new bottom row takes the current colour", 5, 10, Csi("10;1H") + Csi("42m") + "\n", 10, 1,
       {{10, 1, Blank(80), 0x27}, {11, 1, " ", 0x07}}},
      {"a wrap at the window's bottom scrolls", 1, 23, status + Csi("23;80H") + "AB", 23, 2,
       {{22, 80, "A"}, {23, 1, "B"}, {24, 1, "STATUS"}}},
      {"LF below the window moves down without scrolling", 1, 23, Csi("24;3H") + "\n\nx", 25, 4,
       {{25, 3, "x"}}},
      {"CR LF", 1, 25, Csi("3;5H") + "AB\r\nC", 4, 2, {{3, 5, "AB"}, {4, 1, "C"}}},
      {"LF alone keeps the column", 1, 25, Csi("3;5H") + "A\nB", 4, 7, {{3, 5, "A"}, {4, 6, "B"}}},
      {"BS moves left without erasing", 1, 25, "AB\bC\b\b\b\bD", 1, 2, {{1, 1, "DC"}}},
      {"TAB goes to the next multiple of 8", 1, 25, "A\tB\tC" + Csi("1;79H") + "\t", 1, 80,
       {{1, 1, "A       B       C"}}},
      {"BEL, NUL and other controls print nothing", 1, 25, std::string("A\a\0\x01\x0c" "B", 6), 1, 3,
       {{1, 1, "AB "}}},
      {"glyphs 128-255 and 127 print", 1, 25, "\xc4\xdb\x7f", 1, 4, {{1, 1, "\xc4\xdb\x7f"}}},
      {"a sequence with 100 parameters is dropped whole", 1, 25, [] {
         std::string s = Csi("");
         // 99 ones and the final 31 make 100 parameters. Had part of them been applied, the A
         // would be bold or red; 0x07 shows that the whole sequence went, its final m included.
         for (int i = 0; i < 99; ++i) s += "1;";
         return s + "31mA";
       }(),
       1, 2, {{1, 1, "A ", 0x07}}, 0x07},
      {"16 parameters are still a sequence", 1, 25, [] {
         std::string s = Csi("");
         // 15 zeros and the 31 make 16. The red must take effect, since it comes last and a parser
         // that kept only 15 would leave 0x07.
         for (int i = 0; i < 15; ++i) s += "0;";
         return s + "31mA";
       }(),
       1, 2, {{1, 1, "A", 0x04}}, 0x04},
      {"a parameter above 9999 drops the sequence", 1, 25, Csi("10000;5H") + "B" + Csi("9999;5H") + "C",
       25, 6, {{1, 1, "B"}, {25, 5, "C"}}},
      {"a stray ESC drops the byte after it", 1, 25, std::string("A") + kEsc + "BC", 1, 3, {{1, 1, "AC "}}},
      {"ESC ESC drops both; the rest is text", 1, 25, std::string(1, kEsc) + kEsc + "[31mX", 1, 6,
       {{1, 1, "[31mX", 0x07}}},
      {"an ESC inside a sequence starts a new one", 1, 25, Csi("31") + Csi("32m") + "G", 1, 2,
       {{1, 1, "G", 0x02}}},
      {"a control inside a sequence acts", 1, 25, "AB" + Csi("1\r;5H") + "C", 1, 6, {{1, 1, "AB"}, {1, 5, "C"}}},
      {"private modes are not the PC's", 1, 25, Csi("?25l") + Csi("=7h") + "A", 1, 2, {{1, 1, "A"}}},
      {"a marker after a parameter drops the sequence", 1, 25, Csi("1?m") + "A", 1, 2, {{1, 1, "A", 0x07}}},
      {"unknown commands do nothing", 1, 25, Csi("5L") + Csi("2P") + "A", 1, 2, {{1, 1, "A"}}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case, so that no colour, cursor position or half-read sequence carries
    // over to the next.
    ScreenModel s;
    s.SetWindow(c.top, c.bottom);
    s.Write(c.bytes);
    EXPECT_EQ(s.CursorRow(), c.row);
    EXPECT_EQ(s.CursorCol(), c.col);
    ExpectRuns(s, c.runs);
    if (c.attr >= 0) {
      EXPECT_EQ(s.Attribute(), c.attr);
    }
  }
}

TEST(Screen, SequencesSplitAcrossWrites) {
  ScreenModel s;
  // The parser has to keep its state between calls, since a sequence may arrive in pieces of any
  // size, even cut right after the ESC.
  s.Write(std::string(1, kEsc));
  s.Write("[3");
  s.Write(";4");
  s.Write("H");
  s.Write("Z");
  EXPECT_EQ(s.At(3, 4).ch, 'Z');
  // A blank first row shows that none of the pieces were printed as text on the way.
  EXPECT_EQ(s.RowText(1), Blank(80));
}

TEST(Screen, PutTextShowsRawGlyphsWithTheSameWrap) {
  ScreenModel s;
  s.SetWindow(1, 23);
  // Starting at column 77, the four glyphs fill the row exactly to column 80, so what follows must
  // wrap.
  s.MoveCursor(24, 77);
  s.PutText("\x18\x19\x1a\x1b[2J\r");
  const std::string want = "\x18\x19\x1a\x1b";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.At(24, 77 + i).ch, static_cast<uint8_t>(want[i]));
  // The rest wrapped to row 25 uninterpreted: no clear, no carriage return.
  EXPECT_EQ(s.RowText(25).substr(0, 5), "[2J\r ");
  EXPECT_EQ(s.CursorRow(), 25);
  // Four characters landed on row 25, the carriage return among them as a glyph, which leaves the
  // cursor in column 5.
  EXPECT_EQ(s.CursorCol(), 5);
}

TEST(Screen, LineEndScrollsAtTheWindowBottom) {
  ScreenModel s;
  s.SetWindow(1, 23);
  s.MoveCursor(23, 40);
  s.Write("end");
  s.LineEnd();
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.CursorCol(), 1);
  // The line end at row 23 scrolled the text up one row. Column 40 is index 39 in the row's
  // string.
  EXPECT_EQ(s.RowText(22).substr(39, 3), "end");
}

TEST(Screen, ClearWindowFillsTheWindowInTheCurrentColour) {
  ScreenModel s;
  s.MoveCursor(24, 1);
  s.Write("STATUS");
  s.SetWindow(1, 23);
  // Set after STATUS is written, so the status text keeps 0x07 while the clear uses yellow on
  // blue, 0x10 + 14 = 0x1E.
  s.SetColour(14, 1);
  s.MoveCursor(10, 10);
  s.ClearWindow();
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  ExpectRuns(s, {{1, 1, Blank(80), 0x1E}, {23, 1, Blank(80), 0x1E}, {24, 1, "STATUS ", 0x07}});
}

TEST(Screen, SetColourMapsPcColours) {
  // Foregrounds 0-15 go straight into the low four bits; 16-31 are the same colours with 0x80
  // added, so 20 on 0 is 0x80 + 4 = 0x84. The background fills bits 4-6, and 31 on 4 gives 0x80 +
  // 0x40 + 0x0F = 0xCF. A value out of range is replaced on its own side: white for the
  // foreground, black for the background.
  struct {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {12, 1, 0x1C}, {7, 0, 0x07}, {15, 7, 0x7F}, {20, 0, 0x84},   // 16-31 blink
      {16, 7, 0xF0}, {31, 4, 0xCF}, {40, 9, 0x0F}, {-1, -1, 0x0F},  // out of range: white on black
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    ScreenModel s;
    s.SetColour(c.fg, c.bg);
    EXPECT_EQ(s.Attribute(), c.attr);
    s.Write("x");
    EXPECT_EQ(s.At(1, 1).attr, c.attr);
  }
}

TEST(Screen, EveryChangeBumpsTheGeneration) {
  ScreenModel s;
  // Checks only that the counter grew, not by how much, so one change may bump it more than once.
  auto changes = [&s](auto&& change) {
    uint64_t before = s.generation();
    change();
    return s.generation() > before;
  };
  EXPECT_TRUE(changes([&] { s.Write("a"); }));
  EXPECT_TRUE(changes([&] { s.PutText("b"); }));
  EXPECT_TRUE(changes([&] { s.Set(3, 3, Cell{'c', 0x1F}); }));
  EXPECT_TRUE(changes([&] { s.MoveCursor(5, 5); }));
  // Hiding the cursor alters no cell but still has to count as a change.
  EXPECT_TRUE(changes([&] { s.ShowCursor(false); }));
  EXPECT_TRUE(changes([&] { s.ClearWindow(); }));
  EXPECT_TRUE(changes([&] { s.LineEnd(); }));
}

TEST(Screen, CellsOutsideTheScreenReadBlankAndIgnoreWrites) {
  ScreenModel s;
  s.Set(26, 1, Cell{'x', 0x1F});
  s.Set(1, 81, Cell{'x', 0x1F});
  s.Set(0, 0, Cell{'x', 0x1F});
  EXPECT_EQ(s.At(26, 1), Cell{});
  EXPECT_EQ(s.At(1, 81), Cell{});
  EXPECT_EQ(s.At(0, 5), Cell{});
  // Catches a write that slips into a neighbouring cell: in a flat array of rows, column 81 of row
  // 1 would be column 1 of row 2.
  for (int r = 1; r <= ScreenModel::kRows; ++r) EXPECT_EQ(s.RowText(r), Blank(80));
}

// What the parser reports, as text, for checking it without a screen.
class Recorder : public AnsiHandler {
 public:
  std::string log;
  void Print(uint8_t ch) override { log += static_cast<char>(ch); }
  // Controls are logged as decimal numbers in angle brackets, so CR shows as <13> and cannot be
  // mistaken for printed text.
  void Control(uint8_t ch) override { log += "<" + std::to_string(ch) + ">"; }
  void Sequence(const AnsiSequence& seq) override {
    log += "{";
    // Zero means that the sequence had no private marker such as "?".
    if (seq.private_) log += static_cast<char>(seq.private_);
    // A parameter left empty before a semicolon is reported as 0, so ";5H" logs {0;5H}, while a
    // sequence with none at all has a count of 0 and logs just its final byte, as in {K}.
    for (int i = 0; i < seq.count; ++i) log += (i ? ";" : "") + std::to_string(seq.params[i]);
    log += static_cast<char>(seq.final);
    log += "}";
  }
};

TEST(AnsiParser, ReportsPrintsControlsAndSequences) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"ab\r\n", "ab<13><10>"},
      {Csi("1;31;44m"), "{1;31;44m}"},
      {Csi(";5H"), "{0;5H}"},
      {Csi("K"), "{K}"},
      {Csi("?25h"), "{?25h}"},
      {Csi("[A"), "{[}A"},  // "[" is a final byte inside a sequence
      {Csi("1 q") + "x", "x"},  // intermediates: nothing we know, swallowed to the final byte
      {Csi("2\x80") + "x", "\x80" "x"},  // a high byte aborts; it is never a final byte
      {std::string(1, kEsc) + "7x", "x"},
      {"\x7f\xff", "\x7f\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // A new parser and log for each input, so one entry's state cannot help or spoil the next.
    AnsiParser p;
    Recorder r;
    p.Feed(c.in, r);
    EXPECT_EQ(r.log, c.out);
    // Every input here is complete, so the parser must be back to plain text, also after a
    // sequence it swallowed or broke off.
    EXPECT_EQ(p.state(), AnsiParser::State::kGround);
  }
}

}  // namespace
}  // namespace vx::test
