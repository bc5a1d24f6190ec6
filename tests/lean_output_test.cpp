// Lean output, print by print: after a screen is drawn, what one more print
// costs, byte for byte; and the screen a terminal of the tests' own makes of
// the lean bytes must be the one it makes of the full bytes.
#include <gtest/gtest.h>

#include <cctype>

#include "door/calleroutput.h"
#include "support/caller_bytes.h"
#include "support/door_fixture.h"
#include "support/terminal_model.h"

namespace vx::test {
namespace {

// "ABCD" in bright yellow at row 5, column 10; the cursor after it.
const std::string kAbcd = kClearScreen + Placed(5, 10, 14, "ABCD");
// What ClearToEol(5, 1) sends.
const std::string kRowFiveCleared = Placed(5, 1, 0, "") + "\x1b[1;37;40m\x1b[0K" + Placed(5, 1, 0, "");

struct LeanCase {
  const char* name;
  std::string before;  // drawn and sent first
  std::string print;   // then this, as full output sends it
  std::string lean;    // and lean output sends this for it
  bool file = false;   // the print is a screen file's bytes
  bool forget = false;  // the caller's screen is forgotten first
};
void PrintTo(const LeanCase& c, std::ostream* os) { *os << c.name; }

std::string TwentyRowsOfText() {
  std::string s = kClearScreen;
  for (int r = 1; r <= 20; ++r) s += Placed(r, 1, 7, std::string(60, static_cast<char>('a' + r)));
  return s;
}

const LeanCase kCases[] = {
    {"the same text at the same place sends nothing", kAbcd, Placed(5, 10, 14, "ABCD"), ""},
    {"text where the cursor is needs no placement", kAbcd, Placed(5, 14, 14, "E"), "E"},
    {"a new colour is the shortest change", kAbcd, Placed(5, 14, 12, "E"), "\x1b[31mE"},
    {"bright to dark takes a reset", kAbcd, Placed(5, 14, 6, "E"), "\x1b[0;33;40mE"},
    {"a carriage return goes to column 1, printing a blank again beats a move", kAbcd, Placed(5, 2, 14, "Z"),
     "\r Z"},
    {"a line feed goes down a row", kAbcd, Placed(6, 14, 14, "Z"), "\nZ"},
    {"CR LF starts the next row", kAbcd, Placed(6, 1, 14, "Z"), "\r\nZ"},
    {"far along the row: cursor forward", kAbcd, Placed(5, 40, 14, "Z"), "\x1b[26CZ"},
    {"a short way along: the cells printed again", kAbcd, Placed(5, 10, 14, "X") + Placed(5, 13, 14, "Y"),
     "\x1b[4DXBCY"},
    {"a short way back: backspaces", kAbcd, Placed(5, 12, 14, "Q"), "\b\bQ"},
    {"up: cursor up", kAbcd, Placed(2, 14, 14, "Z"), "\x1b[3AZ"},
    {"blanks to the end of a row: an erase", kAbcd, kRowFiveCleared, "\x1b[4D\x1b[K\r"},
    {"a clear where it is shorter than the changes", TwentyRowsOfText(), kClearScreen + Placed(1, 1, 14, "Hi"),
     "\x1b[2J\x1b[H\x1b[1;33mHi"},
    {"no clear where the screen shows the picture already", kAbcd, kClearScreen + Placed(5, 10, 14, "ABCD"), ""},
    {"after column 80 the cursor is placed in full", kAbcd, Placed(5, 71, 14, "0123456789") + Placed(6, 1, 14, "Z"),
     "\x1b[57C0123456789\x1b[6HZ"},
    {"a line end on the last row scrolls any height of screen alike", kAbcd,
     Placed(23, 1, 14, "Z") + "\r\n\r\n", "\x1b[23HZ\r\n\x1b[24B\n\x1b[24H"},
    {"a bell rings once its text shows", kAbcd, Placed(7, 1, 14, "Hi") + "\a", "\r\n\nHi\a"},
    {"a cursor query goes at once, after what came before it", kAbcd, Placed(7, 1, 14, "Hi") + "\x1b[6n",
     "\r\n\nHi\x1b[6n"},
    {"what the model cannot follow passes as it is until a clear", kAbcd,
     "\x1b[?25l" + Placed(5, 10, 14, "ABCD") + kClearScreen + Placed(5, 10, 14, "ABCD"),
     "\x1b[0;37;40m\x1b[?25l" + Placed(5, 10, 14, "ABCD") + "\x1b[1;37;40m" + "\x1b[0;1;37;40m\x1b[2J" + "\x1b[5;10H\x1b[33mABCD"},
    // What the model cannot follow after column 80 goes as it is from where full output left the
    // caller: the wrap still to come, and the line ends since then.
    {"a cursor move after column 80 goes as it is, and only once", kAbcd,
     Placed(5, 71, 14, "0123456789") + "\x1b[DZ", "\x1b[57C0123456789\x1b[5;80H9\x1b[0;37;40m\x1b[DZ"},
    {"text after a line end that followed column 80 goes as it is, and only once", kAbcd,
     Placed(5, 71, 14, "0123456789") + "\r\nZ", "\x1b[57C0123456789\x1b[5;80H9\x1b[0;37;40m\r\nZ"},
    {"a forgotten screen is cleared and drawn whole", kAbcd, "", "\x1b[0;37;40m\x1b[2J\x1b[5;10H\x1b[1;33mABCD", false,
     true},
    {"a screen file goes as it is, from the door's cursor and colour", kAbcd, "\x1b[0;36mhi",
     "\x1b[0;37;40m\x1b[0;36mhi", true},
    {"a screen file after column 80 starts with the wrap still to come", kAbcd + Placed(5, 71, 14, "0123456789"),
     "Z", "9\x1b[0;37;40mZ", true},
};

class LeanPrint : public ::testing::TestWithParam<LeanCase> {};

TEST_P(LeanPrint, SendsOnlyTheChange) {
  const LeanCase& c = GetParam();
  std::string sent;
  CallerOutput output([&](std::string_view b) { sent += b; });
  output.SetLean(true);
  output.Print(c.before, true);
  output.Flush();
  const std::string drawn = sent;
  sent.clear();
  if (c.forget) output.Forget();
  if (c.file)
    output.Verbatim(c.print);
  else
    output.Print(c.print, true);
  output.Flush();
  EXPECT_EQ(sent, c.lean);

  ReferenceTerminal full, lean;
  full.Feed(c.before + c.print);
  lean.Feed(drawn + sent);
  EXPECT_EQ(lean.Picture(), full.Picture());
}

INSTANTIATE_TEST_SUITE_P(Cases, LeanPrint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeanCase>& param) {
                           std::string n;
                           for (const char* p = param.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(LeanPrint, WhatFollowsAFileEndingInALineEndAfterColumn80GoesAsItIs) {
  // The row of that line end depends on the terminal: no placement of the model's guess.
  std::string sent;
  CallerOutput output([&](std::string_view b) { sent += b; });
  output.SetLean(true);
  output.Print(kAbcd, true);
  output.Flush();
  sent.clear();
  output.Verbatim("\x1b[5;71H0123456789\r\n");
  output.Print("Z", true);
  output.Flush();
  EXPECT_EQ(sent, "\x1b[0;37;40m\x1b[5;71H0123456789\r\nZ");
}

TEST(LeanPrint, FullOutputAndPlainCallersGetTheBytesAsTheyAre) {
  const std::string bytes = kAbcd + Placed(5, 10, 14, "ABCD") + "\a\x1b[?25l";
  for (bool lean : {false, true}) {
    std::string sent;
    CallerOutput output([&](std::string_view b) { sent += b; });
    output.SetLean(lean);
    output.Print(bytes, !lean);  // lean output, but a caller without ANSI
    output.Flush();
    EXPECT_EQ(sent, bytes) << (lean ? "plain caller" : "full output");
  }
}

// Lean output by the sysop's word, or by itself on a slow serial line.
class OutputChoice : public DoorFixture {};

TEST_F(OutputChoice, ThePorticoOutputSettingAndTheSpeedOfASerialLine) {
  struct Choice {
    const char* setting;
    bool serial;
    const char* speed;
    bool lean;
  };
  const Choice kChoices[] = {
      {"", false, "2400", false},    {"", true, "2400", true},       {"", true, "14400", true},
      {"", true, "19200", false},    {"", true, "LOCAL", false},     {"full", true, "2400", false},
      {" Lean ", false, "38400", true}, {"LEAN", true, "19200", true}, {"fast", true, "9600", true},
  };
  for (const Choice& c : kChoices) {
    SCOPED_TRACE(std::string("PORTICO_OUTPUT=\"") + c.setting + "\" on " + (c.serial ? "serial " : "") + c.speed);
    // A door of its own per line, each deciding as it opens the link.
    Portico lineDoor(Platform{clock, files, console, processes, env,
                          [&](const LinkChoice&) { return std::make_unique<LinkProxy>(link); }});
    env.values["PORTICO_OUTPUT"] = c.setting;
    link.serialDevice = c.serial;
    lineDoor.session.ConnectSpeed = c.speed;
    lineDoor.OpenPort();
    EXPECT_EQ(lineDoor.LeanOutput(), c.lean);
  }
}

TEST_F(OutputChoice, TheLineSetUpAgainDrawsTheNextScreenWhole) {
  env.values["PORTICO_OUTPUT"] = "lean";
  link.serialDevice = true;
  RemoteAnsiCaller();
  TextStyle yellow{.fg = 14, .row = 5, .col = 10};
  door.ClearScreen(0);
  door.DoorPrint("ABCD", yellow);
  door.FlushOutput();
  link.TakeSent();
  door.RefreshPort();  // the idle refresh of a serial line
  yellow.col = 14;
  door.DoorPrint("E", yellow);
  door.FlushOutput();
  EXPECT_EQ(link.TakeSent(), "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[5;10H\x1b[1;33mABCDE");
}

}  // namespace
}  // namespace vx::test
