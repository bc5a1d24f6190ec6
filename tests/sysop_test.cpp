// The sysop's controls in virtual time: the status and help rows cell by
// cell on the local screen model, the local keys, the shell and chat, and
// the idle and time-limit endings.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "door/dropfiles.h"
#include "support/door_fixture.h"

namespace vx::test {
namespace {

constexpr uint8_t kGrey = 0x70;       // black on light grey
constexpr uint8_t kNodeTag = 0x4E;    // yellow on red
constexpr uint8_t kBlinkGrey = 0xF0;  // blinking black on light grey

// The arguments are PC scan codes, which name keys that have no character of their own: 0x48 is
// cursor up, 0x3D is F3, 0x31 is N pressed with ALT.
const std::string kUp = FakeConsole::Key(0x48);
const std::string kDown = FakeConsole::Key(0x50);
const std::string kRight = FakeConsole::Key(0x4D);
const std::string kLeft = FakeConsole::Key(0x4B);
const std::string kHome = FakeConsole::Key(0x47);
const std::string kF3 = FakeConsole::Key(0x3D);
const std::string kF4 = FakeConsole::Key(0x3E);
const std::string kF5 = FakeConsole::Key(0x3F);
const std::string kF7 = FakeConsole::Key(0x41);
const std::string kF8 = FakeConsole::Key(0x42);
const std::string kF9 = FakeConsole::Key(0x43);
const std::string kF10 = FakeConsole::Key(0x44);
const std::string kAltX = FakeConsole::Key(0x2D);
const std::string kAltN = FakeConsole::Key(0x31);

using Row = std::array<Cell, ScreenModel::kCols>;
// The column counts from 1 as on the screen, and the text must start on the row: SysopRow
// subtracts 1 for the index, so column 0 would fall before the array.
struct Piece {
  int col;
  std::string text;
  uint8_t attr = kGrey;
};

// A sysop row: blank in black on grey, with the pieces laid over it.
Row SysopRow(std::initializer_list<Piece> pieces) {
  Row row;
  row.fill(Cell{' ', kGrey});
  // Pieces are laid in list order, so a later one wins where two overlap. Text that would run past
  // the last column is dropped instead of wrapping. "10:00" at column 75 fills indexes 74 to 78
  // and leaves the last cell blank.
  for (const Piece& p : pieces)
    for (size_t i = 0; i < p.text.size() && p.col + static_cast<int>(i) <= ScreenModel::kCols; ++i)
      row[p.col - 1 + i] = Cell{static_cast<uint8_t>(p.text[i]), p.attr};
  return row;
}

// The model counts rows and columns from 1 while the array counts from 0, hence c - 1.
Row ScreenRow(const ScreenModel& screen, int r) {
  Row row;
  for (int c = 1; c <= ScreenModel::kCols; ++c) row[c - 1] = screen.At(r, c);
  return row;
}

// Characters on one line, attributes in hex below, so a failure shows where.
std::string Describe(const Row& row) {
  static const char* hex = "0123456789ABCDEF";
  std::string chars, attrs;
  for (const Cell& c : row) {
    // Bytes outside 32 to 126 become '?', so that control codes such as the arrows cannot upset
    // the terminal the failure is printed on.
    chars += (c.ch >= 32 && c.ch < 127) ? static_cast<char>(c.ch) : '?';
    // Two hex digits per cell, background first: 0x4E prints as "4E". The attribute of column c
    // therefore starts at offset 2 * (c - 1) of the second line.
    attrs += hex[c.attr >> 4];
    attrs += hex[c.attr & 15];
  }
  return chars + "\n" + attrs;
}

// Needs a door in scope, so it works inside the fixture's tests. Comparing the described text
// instead of the cells makes gtest print both rows one under the other.
#define EXPECT_ROW(r, expected) EXPECT_EQ(Describe(ScreenRow(door.local(), r)), Describe(expected))

// Two ways lead to the sysop keys. Key() hands one straight to the handler, with no waiting and no
// time passing; console.Press() queues keys that are picked up while Input() waits, which also
// runs the timers. Code that may end the session is wrapped in Ends().
class Sysop : public DoorFixture {
 protected:
  // A remote caller at 10:00 who logged on at 09:45 and entered the door at
  // 09:55 with an hour left: 15 minutes used, 55 left.
  void Caller() {
    RemoteAnsiCaller("Test Caller");
    DoorSession& s = door.session;
    s.NodeNumber = 12;
    s.ErrorCorrecting = 1;
    s.DoorName = "Larkwell's Varnex ";
    s.DoorVersion = "4.0.0";
    s.LogonTime = "09:45";
    s.LogonMinute = 9 * 60 + 45;
    s.DoorStartMinute = 9 * 60 + 55;
    s.LastCallDate = "06-14-26";
    s.SecurityLevel = 110;
    s.TimesOn = 1234;
    s.Uploads = 3;
    s.Downloads = 17;
    // GTUSER.BBS: nothing is written back when a test ends the session.
    s.DropFileType = kGtUserBbs;
    // In seconds, so five minutes: long enough that tests of shorter waits do not run into the
    // keyboard timeout.
    s.KeyTimeout = 300;
    // Set by hand because TimeCheck goes by this stored value and StatusLine is what recomputes
    // it. A test that checks the time without drawing the status line first would otherwise depend
    // on what was left here.
    s.MinutesLeft = 55;
    s.EscChar = "\x1b";
    s.CrLf = "\r\n";
    s.SpaceChar = " ";
  }
  // Without ANSI and colour no escape sequences are mixed into the text, so tests can compare the
  // bytes sent to the caller with plain strings.
  void PlainCaller() {
    Caller();
    door.session.AnsiMode = 0;
    door.session.ColourMode = 0;
  }
  // Row 25 of the status line for the caller above.
  Row InfoRow(const std::string& left = " 55") {
    // The minutes left are right-aligned in three columns from 71, and the padding is up to the
    // test: pass " 65", not "65".
    return SysopRow({{1, "G"},
                     {3, "(06-14-26)  "},
                     {15, "Sec(0)=110"},
                     {27, "Times On=1,234  Up:Dn=3:17"},
                     {60, "HOME=Help"},
                     {71, left},
                     {75, "10:00"}});
  }
  // Counts back from the current second of the day without wrapping at midnight. At 10:00:00 that
  // is second 36000, so Idle(301) stores 35699. A test that crosses midnight sets LastActivity
  // itself.
  void Idle(int seconds) { door.session.LastActivity = door.Seconds() - seconds; }
  // Empty when the session goes on, otherwise the exit code it ended with.
  std::optional<int> Check() {
    return Ends([&] { door.TimeCheck(door.session.LastActivity); });
  }
  void Key(const std::string& key) { door.HandleLocalKey(key); }
  // A line read as the game reads one, with no time-out.
  void Input() { door.DoorInput({.fg = 11}); }
};

// --- The status rows ----------------------------------------------------------

TEST_F(Sysop, StatusLineRowsCellByCell) {
  Caller();
  door.StatusLine();
  EXPECT_ROW(24, SysopRow({{1, "12", kNodeTag},
                           {3, "(38400E) Test Caller"},
                           {28, "Larkwell's Varnex 4.0.0"},
                           {71, " 15"},
                           {75, "09:45"}}));
  EXPECT_ROW(25, InfoRow());
  const ScreenModel& screen = door.local();
  // The scrolling window stops at row 23, so game output cannot scroll the two sysop rows away.
  EXPECT_EQ(screen.WindowTop(), 1);
  EXPECT_EQ(screen.WindowBottom(), 23);
  // The grey used for the rows must not stay current, or the next game text on the local screen
  // would be drawn with it.
  EXPECT_EQ(screen.Attribute(), 0x0F);
  EXPECT_TRUE(screen.CursorVisible());
  // Drawing moves the local cursor to the bottom rows; it has to come back to where the caller's
  // cursor is, or the next output would land in the wrong place on the mirror.
  EXPECT_EQ(screen.CursorRow(), door.session.CursorRow);
  EXPECT_EQ(screen.CursorCol(), door.session.CursorCol);
  EXPECT_EQ(door.session.HelpLineShown, 0);
  // Nothing of it goes to the caller.
  EXPECT_EQ(link.sent, "");
}

TEST_F(Sysop, StatusLineTopRowVariants) {
  struct Case {
    const char* what;
    int node;
    std::string name;
    int16_t localMode, errorCorrecting;
    Row expected;
  };
  const std::string longName(70, 'N');
  // The name starts at column 12 after "(38400E) ". The door name stands at column 28, or two
  // blanks after a longer name: 30 letters end at column 41, so it moves to 44. Text stops at
  // column 68 to keep clear of the minutes: a 40-letter name leaves columns 54 to 68, which hold
  // 15 letters of the door name, and a 70-letter name is cut to 57.
  const Case cases[] = {
      {"node 3 gets a space before the parenthesis", 3, "Test Caller", 0, 1,
       SysopRow({{1, "3 ", kNodeTag},
                 {3, "(38400E) Test Caller"},
                 {28, "Larkwell's Varnex 4.0.0"},
                 {71, " 15"},
                 {75, "09:45"}})},
      {"no E without error correction", 12, "Test Caller", 0, 0,
       SysopRow({{1, "12", kNodeTag},
                 {3, "(38400) Test Caller"},
                 {28, "Larkwell's Varnex 4.0.0"},
                 {71, " 15"},
                 {75, "09:45"}})},
      {"a long name pushes the door name two columns after it", 12, std::string(30, 'L'), 0, 1,
       SysopRow({{1, "12", kNodeTag},
                 {3, "(38400E) " + std::string(30, 'L')},
                 {44, "Larkwell's Varnex 4.0.0"},
                 {71, " 15"},
                 {75, "09:45"}})},
      {"a 40-character name: the door name is cut before the minutes", 12, std::string(40, 'F'), 0, 1,
       SysopRow({{1, "12", kNodeTag},
                 {3, "(38400E) " + std::string(40, 'F')},
                 {54, "Larkwell's Varn"},
                 {71, " 15"},
                 {75, "09:45"}})},
      {"a longer name is cut before the minutes, and the door name is gone", 12, longName, 0, 1,
       SysopRow({{1, "12", kNodeTag}, {3, "(38400E) " + longName.substr(0, 57)}, {71, " 15"}, {75, "09:45"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caller() runs again for each case, so a case starts from the same session and not from the
    // one before.
    Caller();
    door.session.NodeNumber = static_cast<int16_t>(c.node);
    door.session.CallerName = c.name;
    door.session.ErrorCorrecting = c.errorCorrecting;
    door.StatusLine();
    EXPECT_ROW(24, c.expected);
    // The bottom row is never touched by what overflows the top one.
    EXPECT_ROW(25, InfoRow());
  }
}

TEST_F(Sysop, PcboardSysopFlagBlinksAtColumn74AndAltKeysToggleIt) {
  Caller();
  door.session.DropFileType = kPcboardSys;
  door.session.PcbSysopFlag = "";
  struct Step {
    std::string key;
    std::string flag;
  };
  // A key sets its own letter, clears it when it is already set, and replaces the other key's
  // letter. ALT-X twice gives "X" then a blank; ALT-N after ALT-X gives "N" straight away. A
  // cleared flag is a single blank, not the empty string the test starts with.
  const Step steps[] = {{kAltX, "X"}, {kAltX, " "}, {kAltN, "N"}, {kAltX, "X"}, {kAltN, "N"}, {kAltN, " "}};
  for (const Step& st : steps) {
    SCOPED_TRACE("flag " + st.flag);
    Key(st.key);
    EXPECT_EQ(door.session.PcbSysopFlag, st.flag);
    // The cleared flag is still drawn as a blank with the blinking attribute, whereas other drop
    // file types leave column 74 plain grey.
    EXPECT_ROW(24, SysopRow({{1, "12", kNodeTag},
                             {3, "(38400E) Test Caller"},
                             {28, "Larkwell's Varnex 4.0.0"},
                             {71, " 15"},
                             {74, st.flag, kBlinkGrey},
                             {75, "09:45"}}));
  }
}

TEST_F(Sysop, AltKeysLeaveOtherDropFilesAlone) {
  const int16_t types[] = {kDoorSys, kCallInfoBbs, kDorInfoDef, kTriBbsSys};
  for (int16_t type : types) {
    SCOPED_TRACE(type);
    Caller();
    door.session.DropFileType = type;
    // Preset to "N" so that either key would show if it worked here: ALT-X would replace the
    // letter and ALT-N would clear it.
    door.session.PcbSysopFlag = "N";
    Key(kAltX);
    Key(kAltN);
    EXPECT_EQ(door.session.PcbSysopFlag, "N");
    // No flag cell on the status line either.
    EXPECT_EQ(door.local().At(24, 74), (Cell{' ', kGrey}));
  }
}

TEST_F(Sysop, TimesOnPictures) {
  struct Case {
    int16_t timesOn;
    std::string shown;
  };
  // One digit is centred in three places, two digits take just two, and from 1000 on a comma is
  // added. The field has no fixed width, so the Up:Dn text after it moves with the number.
  const Case cases[] = {{0, " 0 "}, {7, " 7 "}, {10, "10"}, {99, "99"}, {100, "100"}, {999, "999"},
                        {1000, "1,000"}, {9999, "9,999"}, {10000, "10,000"}, {32767, "32,767"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timesOn);
    Caller();
    door.session.TimesOn = c.timesOn;
    door.StatusLine();
    // Offset 26 is column 27. The length is the 9 characters of "Times On=", the number, and the 8
    // of "  Up:Dn=", so a misplaced blank on either side of the number fails.
    EXPECT_EQ(door.local().RowText(25).substr(26, 9 + c.shown.size() + 8),
              "Times On=" + c.shown + "  Up:Dn=");
  }
}

TEST_F(Sysop, StatusLineTimeValues) {
  struct Case {
    const char* what;
    LocalTime now;
    int logon, doorStart, limit, adjust;
    int used, left;
    std::string usedShown, leftShown;
  };
  // Used is now minus logon; left is the limit minus the minutes in the door minus the adjustment,
  // with 0 as the floor. A negative difference gains 1440: at 00:03 with logon at 1430 and entry
  // at 1438, used is 3 - 1430 + 1440 = 13, time in the door is 5, and 60 - 5 leaves 55.
  const Case cases[] = {
      {"plain", {2026, 6, 15, 10, 0, 0, 0}, 585, 595, 60, 0, 15, 55, " 15", " 55"},
      {"sysop took 10 minutes", {2026, 6, 15, 10, 0, 0, 0}, 585, 595, 60, 10, 15, 45, " 15", " 45"},
      {"over midnight in the door", {2026, 6, 16, 0, 3, 0, 0}, 1430, 1438, 60, 0, 13, 55, " 13", " 55"},
      {"logged on before midnight, door after", {2026, 6, 15, 0, 5, 0, 0}, 1430, 2, 60, 0, 15, 57, " 15", " 57"},
      {"exactly one minute left", {2026, 6, 15, 10, 0, 0, 0}, 585, 595, 6, 0, 15, 1, " 15", "  1"},
      {"never below 0", {2026, 6, 15, 10, 0, 0, 0}, 585, 595, 3, 5, 15, 0, " 15", "  0"},
      {"four places above 999", {2026, 6, 15, 10, 0, 0, 0}, 0, 595, 1500, 0, 600, 1495, "600", "1495"},
      {"over midnight since logon", {2026, 6, 16, 0, 30, 0, 0}, 1380, 10, 2000, 0, 90, 1980, " 90", "1980"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Caller();
    // Must come after Caller() and before StatusLine(), which takes the current minute from this
    // clock.
    clock.Set(c.now);
    DoorSession& s = door.session;
    s.LogonMinute = static_cast<int16_t>(c.logon);
    s.DoorStartMinute = static_cast<int16_t>(c.doorStart);
    s.TimeLimit = static_cast<int16_t>(c.limit);
    s.TimeAdjust = static_cast<int16_t>(c.adjust);
    door.StatusLine();
    EXPECT_EQ(s.MinutesUsed, c.used);
    EXPECT_EQ(s.MinutesLeft, c.left);
    // Columns 70 to 73, one more than the usual three, because a value such as 1495 grows to the
    // left into column 70 while its last digit stays at 73.
    EXPECT_EQ(door.local().RowText(24).substr(69, 4), std::string(4 - c.usedShown.size(), ' ') + c.usedShown);
    EXPECT_EQ(door.local().RowText(25).substr(69, 4), std::string(4 - c.leftShown.size(), ' ') + c.leftShown);
    EXPECT_EQ(door.local().RowText(25).substr(74, 5), HourMinuteText(c.now));
  }
}

TEST_F(Sysop, LocalDisplayOffRecomputesButDrawsNothing) {
  Caller();
  door.session.LocalDisplay = 0;
  door.session.TimeAdjust = 20;
  Row before = ScreenRow(door.local(), 24);
  door.StatusLine();
  // 60 - 5 - 20 = 35. The time must be kept up even when no row is drawn, since the time limit is
  // checked against MinutesLeft.
  EXPECT_EQ(door.session.MinutesLeft, 35);
  EXPECT_EQ(Describe(ScreenRow(door.local(), 24)), Describe(before));
}

// --- The help line --------------------------------------------------------------

TEST_F(Sysop, HelpLineRowsCellByCell) {
  struct Case {
    int16_t type;
    std::string keys;
  };
  const Case cases[] = {
      {kPcboardSys, "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-"},
      {kUsersSys, "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-"},
      {kDoorSys, " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Caller();
    door.session.NodeNumber = 4;
    door.session.DropFileType = c.type;
    // Flags are -1 for on and 0 for off, so the expected row shows [Y] for the printer and alarm
    // and [N] for the page bell.
    door.session.PrinterOn = -1;
    door.session.PageBell = 0;
    door.session.CallerAlarm = -1;
    // Drawing the help line sets this to 1, so it is cleared for each case to prove that the call
    // itself sets it.
    door.session.HelpLineShown = 0;
    door.SysopHelpLine();
    EXPECT_EQ(door.session.HelpLineShown, 1);
    EXPECT_EQ(c.keys.size(), 77u);  // 79 with the node number
    EXPECT_ROW(24, SysopRow({{1, "4 ", kNodeTag}, {3, c.keys}}));
    EXPECT_ROW(25, SysopRow({{1, "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat"}}));
    EXPECT_EQ(door.local().WindowBottom(), 23);
    EXPECT_TRUE(door.local().CursorVisible());
  }
}

TEST_F(Sysop, HomeTogglesBetweenHelpAndStatus) {
  Caller();
  door.StatusLine();
  Key(kHome);
  EXPECT_EQ(door.session.HelpLineShown, 1);
  EXPECT_EQ(door.local().RowText(25).substr(0, 13), "  F3=Print[N]");
  Key(kHome);
  EXPECT_EQ(door.session.HelpLineShown, 0);
  EXPECT_ROW(25, InfoRow());
}

TEST_F(Sysop, HomeWithLocalDisplayOffOnlyFlipsTheFlag) {
  Caller();
  door.session.LocalDisplay = 0;
  Row top = ScreenRow(door.local(), 24), bottom = ScreenRow(door.local(), 25);
  // Three presses show that the flag goes both ways while neither sysop row changes on the model.
  for (int shown : {1, 0, 1}) {
    Key(kHome);
    EXPECT_EQ(door.session.HelpLineShown, shown);
    EXPECT_EQ(Describe(ScreenRow(door.local(), 24)), Describe(top));
    EXPECT_EQ(Describe(ScreenRow(door.local(), 25)), Describe(bottom));
  }
}

TEST_F(Sysop, FlagKeysToggleAndRedrawTheHelpLine) {
  struct Case {
    std::string key;
    // A pointer to member lets one loop read a different session flag for each key.
    int16_t DoorSession::*flag;
    // Where the key's Y or N stands on row 25, counted from 1: "  F3=Print[" is 11 characters
    // long, so its letter is at 12.
    int col;
  };
  const Case cases[] = {{kF3, &DoorSession::PrinterOn, 12},
                        {kF4, &DoorSession::PageBell, 24},
                        {kF7, &DoorSession::CallerAlarm, 47}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    Caller();
    // Brings the status line back and HelpLineShown to 0, since the case before ended with the
    // help line up.
    door.StatusLine();
    // From the status line, and again while the help line is up: both times
    // the help line shows the new setting.
    for (int want : {-1, 0}) {
      Key(c.key);
      EXPECT_EQ(door.session.*c.flag, want);
      EXPECT_EQ(door.session.HelpLineShown, 1);
      EXPECT_EQ(door.local().At(25, c.col), (Cell{static_cast<uint8_t>(want == -1 ? 'Y' : 'N'), kGrey}));
    }
  }
}

// --- Time and level keys --------------------------------------------------------

TEST_F(Sysop, ArrowKeysAdjustTimeAndLevel) {
  struct Case {
    std::string key;
    int16_t adjust;
    int32_t level;
    std::string left;
  };
  // TimeAdjust counts minutes taken away, so cursor up stores -5 and 55 left becomes 60, while
  // cursor down stores 5 and gives 50. The level moves by one and leaves the time alone.
  const Case cases[] = {
      {kUp, -5, 110, " 60"}, {kDown, 5, 110, " 50"}, {kRight, 0, 111, " 55"}, {kLeft, 0, 109, " 55"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    Caller();
    // Caller() does not reset the adjustment, so the five minutes of the case before would carry
    // over into this one.
    door.session.TimeAdjust = 0;
    door.session.SecurityLevel = 110;
    Key(c.key);
    EXPECT_EQ(door.session.TimeAdjust, c.adjust);
    EXPECT_EQ(door.session.SecurityLevel, c.level);
    // The two blanks after the level are part of the check: ten characters from column 15 plus two
    // reach the start of "Times On=" at 27.
    EXPECT_EQ(door.local().RowText(25).substr(14, 12), "Sec(0)=" + std::to_string(c.level) + "  ");
    EXPECT_EQ(door.local().RowText(25).substr(70, 3), c.left);
  }
}

TEST_F(Sysop, CursorUpTwiceWhileWaitingGivesTenMinutes) {
  Caller();
  door.StatusLine();
  console.Press(kUp).Press(kUp);
  // The caller's Enter comes two seconds later, so both local keys are handled while the prompt
  // still waits.
  link.Type("\r", 2000);
  Input();
  EXPECT_EQ(door.session.TimeAdjust, -10);
  EXPECT_EQ(door.session.MinutesLeft, 65);
  EXPECT_ROW(25, InfoRow(" 65"));
}

TEST_F(Sysop, OtherKeysDoNothing) {
  Caller();
  door.StatusLine();
  DoorSession before = door.session;
  // Ordinary characters, two extended keys without a function (F1 and Page Up) and a lone zero
  // byte. The last is built with a count because the literal "\0" would turn into an empty string.
  for (const std::string& key : {std::string("a"), std::string("\x1b"), std::string("\r"), FakeConsole::Key(0x3B),
                                 FakeConsole::Key(0x49), std::string(1, '\0')}) {
    Key(key);
  }
  EXPECT_EQ(door.session.InputText, before.InputText);
  EXPECT_EQ(door.session.TimeAdjust, before.TimeAdjust);
  EXPECT_EQ(door.session.SecurityLevel, before.SecurityLevel);
  EXPECT_EQ(door.session.HelpLineShown, 0);
  EXPECT_EQ(processes.shells, 0);
  EXPECT_EQ(link.sent, "");
}

TEST_F(Sysop, F8ThrowsTheCallerOut) {
  Caller();
  // Comes after Caller(), which picks a drop file type that is not written back; here the written
  // DOOR.SYS is part of the check.
  StartedFromDoorSys();
  // Taken before the key is pressed, so that just the closing caused by F8 is counted.
  const int closes = link.closes;
  EXPECT_EQ(Ends([&] { Key(kF8); }), 0);
  EXPECT_NE(link.sent.find("Thank you for using"), std::string::npos);  // DoorExit with "Y"
  EXPECT_EQ(dir.Read("DOOR.SYS"), FormatTextDropFile(door.session));
  EXPECT_EQ(link.closes, closes + 1);
  EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
}

// --- Local mirror ---------------------------------------------------------------

TEST_F(Sysop, F9SwitchesTheMirrorOffAndOn) {
  Caller();
  door.StatusLine();
  door.DoorPrint("Market", {.fg = 14, .row = 3, .col = 5});
  // Discards what the DoorPrint above sent, so the empty link at the end speaks for the two F9
  // presses alone.
  link.TakeSent();
  // A cursor position away from the printed text, so that finding the cursor there again shows it
  // was put back from the session.
  door.session.CursorRow = 5;
  door.session.CursorCol = 7;
  const ScreenModel& screen = door.local();
  std::vector<Row> before;
  for (int r = 1; r <= 25; ++r) before.push_back(ScreenRow(screen, r));
  Key(kF9);
  EXPECT_EQ(door.session.LocalDisplay, 0);
  // Nothing is shown, but the model keeps the caller's screen.
  EXPECT_FALSE(console.MirrorShown());
  for (int r = 1; r <= 25; ++r) {
    SCOPED_TRACE(r);
    EXPECT_ROW(r, before[static_cast<size_t>(r - 1)]);
  }
  EXPECT_EQ(screen.WindowBottom(), 23);

  Key(kF9);
  EXPECT_EQ(door.session.LocalDisplay, -1);
  EXPECT_TRUE(console.MirrorShown());
  EXPECT_ROW(25, InfoRow());
  EXPECT_EQ(screen.WindowBottom(), 23);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorCol(), 7);
  // The caller's screen is not touched either way.
  EXPECT_EQ(link.sent, "");
}

// --- Idle and time limit ----------------------------------------------------------

struct TimeoutCase {
  int16_t keyTimeout;
  int idle;
  // TimeCheck writes the limit it settles on back into the session: 0 and 30 are replaced by 300,
  // while 60 and above are kept in these cases.
  int16_t keptTimeout;
  const char* minutes;  // "" when the session goes on
};
// gtest finds this by its name and argument type and uses it to describe the parameter in failure
// messages.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
  *os << "timeout " << c.keyTimeout << " idle " << c.idle;
}

class SysopIdle : public Sysop, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(SysopIdle, KeyboardTimeout) {
  const TimeoutCase& c = GetParam();
  PlainCaller();
  door.session.KeyTimeout = c.keyTimeout;
  Idle(c.idle);
  auto ended = Check();
  EXPECT_EQ(door.session.KeyTimeout, c.keptTimeout);
  if (std::string(c.minutes).empty()) {
    EXPECT_FALSE(ended.has_value());
    EXPECT_EQ(link.sent, "");
  } else {
    EXPECT_TRUE(ended.has_value());
    // The minutes are those of the limit, not of the time idled: limit 60 with 61 seconds idle
    // reports 1.0, and limit 90 reports 1.50.
    std::string message = "\r\n\r\nKeyboard timeout after " + std::string(c.minutes) + " minutes . . .\a\r\n";
    // The start alone is compared, because more text may follow as the session ends.
    EXPECT_EQ(link.sent.substr(0, message.size()), message);
  }
}

// The limit itself is still allowed: 300 idle seconds pass and 301 end the session. 63 seconds are
// 1.05 minutes, which checks that two decimals are shown where one would lose something.
INSTANTIATE_TEST_SUITE_P(Limits, SysopIdle,
                         ::testing::Values(TimeoutCase{30, 300, 300, ""}, TimeoutCase{30, 301, 300, "5.0"},
                                           TimeoutCase{0, 301, 300, "5.0"}, TimeoutCase{60, 60, 60, ""},
                                           TimeoutCase{60, 61, 60, "1.0"}, TimeoutCase{90, 91, 90, "1.50"},
                                           TimeoutCase{63, 64, 63, "1.05"}, TimeoutCase{600, 601, 600, "10.0"}));

TEST_F(Sysop, IdleSixtyOneSecondsEndsAWaitingPrompt) {
  PlainCaller();
  door.session.KeyTimeout = 60;
  auto ended = Ends([&] { Input(); });
  ASSERT_TRUE(ended.has_value());
  EXPECT_NE(link.sent.find("\r\n\r\nKeyboard timeout after 1.0 minutes . . .\a\r\n"), std::string::npos);
  // The virtual clock starts at 0, and the timeout needs more than 60 seconds, so the prompt
  // cannot have ended before second 61.
  EXPECT_GE(clock.Millis(), 61000);
}

TEST_F(Sysop, IdleIsCountedAcrossMidnight) {
  PlainCaller();
  clock.Set({2026, 6, 16, 0, 0, 30, 0});
  door.session.KeyTimeout = 60;
  // From 23:59:29 to 00:00:30 is 31 + 30 = 61 seconds, one over the limit. The plain difference of
  // the two seconds of the day would be negative.
  door.session.LastActivity = 23 * 3600 + 59 * 60 + 29;
  EXPECT_TRUE(Check().has_value());
  EXPECT_NE(link.sent.find("Keyboard timeout after 1.0 minutes"), std::string::npos);
}

TEST_F(Sysop, TimeLimitEndsAtOneMinuteLeft) {
  PlainCaller();
  door.session.DoorStartMinute = static_cast<int16_t>(door.Minutes());
  door.session.TimeLimit = 2;
  door.StatusLine();
  // Keeps the keyboard timeout out of the picture, so the time limit is the one thing that could
  // end the session.
  Idle(0);
  EXPECT_FALSE(Check().has_value());
  EXPECT_EQ(link.sent, "");
  clock.Advance(60000);
  // Still 2 until the status line is recomputed.
  Idle(0);
  EXPECT_FALSE(Check().has_value());
  door.StatusLine();
  EXPECT_EQ(door.session.MinutesLeft, 1);
  // The session ends with one minute left, not at 0.
  EXPECT_TRUE(Check().has_value());
  const std::string message = "\r\nSorry, but your time has expired!\a\r\n";
  EXPECT_EQ(link.sent.substr(0, message.size()), message);
}

TEST_F(Sysop, TimeLimitEndsAWaitingPromptAtTheNextStatusRefresh) {
  PlainCaller();
  door.session.DoorStartMinute = static_cast<int16_t>(door.Minutes());
  door.session.TimeLimit = 2;
  door.StatusLine();
  // Nobody types. The wait itself has to refresh the status line, which brings 2 minutes down to 1
  // at 10:01, well before the 300-second keyboard timeout.
  auto ended = Ends([&] { Input(); });
  ASSERT_TRUE(ended.has_value());
  EXPECT_NE(link.sent.find("Sorry, but your time has expired!"), std::string::npos);
  EXPECT_EQ(door.Minutes(), 10 * 60 + 1);
}

// --- Port refresh while idle ------------------------------------------------------

TEST_F(Sysop, IdleRefreshOfASerialLine) {
  Caller();
  link.serialDevice = true;
  struct Case {
    int idle;
    bool refresh;
  };
  // The refresh falls in seconds 50 to 55 of an idle minute, both ends included, and comes again a
  // minute later at 110 to 115.
  const Case cases[] = {{49, false}, {50, true}, {55, true}, {56, false},
                        {109, false}, {110, true}, {115, true}, {116, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idle);
    // Cleared for each case, since the expected count is for one check and not a running total.
    link.refreshes = 0;
    Idle(c.idle);
    int64_t before = clock.Millis();
    EXPECT_FALSE(Check().has_value());
    EXPECT_EQ(link.refreshes, c.refresh ? 1 : 0);
    // The refresh pauses 2 seconds; without it no time passes.
    EXPECT_NEAR(static_cast<double>(clock.Millis() - before), c.refresh ? 2000 : 0, 100);
    // The caller's connection stays open, and the carrier watch armed.
    EXPECT_EQ(link.closes, 0);
    EXPECT_TRUE(link.open);
    EXPECT_TRUE(door.carrierWatch);
  }
}

TEST_F(Sysop, NoRefreshForSocketsOrLocalSessions) {
  Caller();
  Idle(50);
  EXPECT_FALSE(Check().has_value());
  EXPECT_EQ(link.refreshes, 0);
  EXPECT_EQ(clock.Millis(), 0);

  // The line is now a serial one, so being a local session is what has to hold the refresh back.
  link.serialDevice = true;
  door.session.ConnectSpeed = "LOCAL";
  door.session.LocalMode = 1;
  Idle(50);
  EXPECT_FALSE(Check().has_value());
  EXPECT_EQ(link.refreshes, 0);
  EXPECT_EQ(door.session.LocalMode, 1);
}

class SysopCarrier : public Sysop, public ::testing::WithParamInterface<bool> {};

TEST_P(SysopCarrier, GoneAtTheIdleCheckEndsTheSession) {
  Caller();
  // Runs for both kinds of line: the lost carrier must be noticed inside the refresh window even
  // where no refresh is made.
  link.serialDevice = GetParam();
  link.HangUp(0);
  link.InputWaiting();  // the hang-up arrives
  // Outside the refresh windows the idle check leaves the carrier to DoorInput.
  Idle(30);
  EXPECT_FALSE(Check().has_value());
  Idle(52);
  EXPECT_TRUE(Check().has_value());
  EXPECT_EQ(link.refreshes, GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(SerialOrNot, SysopCarrier, ::testing::Bool());

// --- DOS shell --------------------------------------------------------------------

TEST_F(Sysop, F5RunsTheShellOnTheConsoleAndComesBack) {
  PlainCaller();
  door.session.CursorRow = 7;
  door.session.CursorCol = 12;
  door.session.InputText = "ab";
  // After the shell the caller is asked to press a key. The Enter is sent once that message
  // appears; typed earlier it could be taken by something else.
  link.TypeWhen("I'm back. Thanks for waiting!", "\r");
  Key(kF5);
  EXPECT_EQ(processes.shells, 1);
  EXPECT_EQ(console.suspends, 1);
  EXPECT_EQ(console.resumes, 1);
  const std::string messages =
      "\r\nSysop has exited to DOS ...\r\n\r\n"
      "\x0c\r\n\r\nI'm back. Thanks for waiting!\r\n";
  EXPECT_EQ(link.sent.substr(0, messages.size()), messages);
  // The caller goes on where the shell interrupted: same cursor position, and the half-typed
  // answer kept.
  EXPECT_EQ(door.session.CursorRow, 7);
  EXPECT_EQ(door.session.CursorCol, 12);
  EXPECT_EQ(door.session.InputText, "ab");
  EXPECT_TRUE(link.scriptDone());
}

TEST_F(Sysop, F5RefusedWhenTheShellCannotHaveTheTerminal) {
  PlainCaller();
  door.StatusLine();
  // An empty result stands for a shell that could not be started, as opposed to one that ran and
  // returned an exit code.
  processes.shellResult = std::nullopt;
  Key(kF5);
  EXPECT_EQ(processes.shells, 1);
  // The console is handed over before the shell is tried, so it has to be taken back on refusal
  // too.
  EXPECT_EQ(console.suspends, 1);
  EXPECT_EQ(console.resumes, 1);
  // Only the sysop is told; the caller's game goes on untouched.
  EXPECT_EQ(link.sent, "");
  const std::string why = "Shell refused: the terminal belongs to another session";
  Row expected = InfoRow();
  // The message is laid over the info row from column 1 in white on red. Its 54 characters cover
  // the date, level and call counts, while HOME=Help, the minutes and the clock stay readable.
  for (size_t i = 0; i < why.size(); ++i) expected[i] = Cell{static_cast<uint8_t>(why[i]), 0x4F};
  EXPECT_ROW(25, expected);
}

TEST_F(Sysop, F5WithoutASysopConsoleDoesNothing) {
  PlainCaller();
  console.attached = false;
  Key(kF5);
  EXPECT_EQ(processes.shells, 0);
  EXPECT_EQ(console.suspends, 0);
  EXPECT_EQ(link.sent, "");
}

// --- Chat -----------------------------------------------------------------------

TEST_F(Sysop, ChatBothSidesTypeAndEscapeEndsIt) {
  PlainCaller();
  door.StatusLine();
  // "ab" arrives at 50 ms, before F10 is pressed, so the chat starts with an unfinished answer at
  // the prompt.
  link.Type("ab", 50)
      .TypeWhen("Sysop CHAT active at 10:00", "Hello\r")
      .TypeWhen("Sysop CHAT ended at 10:03", "\r")
      .Type("\r", 1000);
  // Escape comes three minutes after the last chat key, which is why the chat that began at 10:00
  // ends at 10:03.
  console.Press(kF10, 100).Press("H", 500).Press("i").Press("\r").Press("\x1b", 180000);
  Input();
  EXPECT_EQ(door.session.InputText, "ab");  // the game's answer survives the chat
  EXPECT_NE(link.sent.find("\x0cSysop CHAT active at 10:00\r\n"), std::string::npos);
  EXPECT_NE(link.sent.find("Hello"), std::string::npos);
  EXPECT_NE(link.sent.find("Hi"), std::string::npos);
  EXPECT_NE(link.sent.find("\r\n\r\nSysop CHAT ended at 10:03\r\n"), std::string::npos);
  // The three minutes of chat are given back.
  EXPECT_EQ(door.session.TimeAdjust, -3);
  EXPECT_EQ(door.session.InChat, 0);
  EXPECT_EQ(door.session.LocalDisplay, -1);
  EXPECT_TRUE(link.scriptDone());
}

TEST_F(Sysop, ChatAfterF9GivesTheCallerTheRealScreenBackAndLeavesTheMirrorOff) {
  Caller();
  door.ClearScreen(0);
  door.DoorPrint("Market screen", {.fg = 14, .row = 4, .col = 10});
  door.DoorPrint("For HELP : ", {.fg = 11, .row = 22, .col = 1});
  link.TakeSent();
  link.TypeWhen("Sysop CHAT ended at", "\r");
  // The mirror goes off first, so the chat starts with LocalDisplay at 0 and must return to that
  // state when it ends.
  console.Press(kF9, 100).Press(kF10, 100).Press("\x1b", 1000);
  link.Type("\r", 2000);
  Input();
  EXPECT_EQ(door.session.LocalDisplay, 0);
  EXPECT_EQ(door.session.InChat, 0);
  EXPECT_FALSE(console.MirrorShown());
  // The caller gets the market screen back, not the blank one the sysop saw.
  const std::string sent = link.TakeSent();
  ScreenModel callers;
  // Replays what was sent from the last screen clear onward into an empty model, which gives the
  // screen as the caller's terminal shows it after the chat.
  callers.Write(sent.substr(sent.rfind("\x1b[2J")));
  // The whole 80-column row is compared (9 + 13 + 58), so leftovers of the chat beside the text
  // would fail.
  EXPECT_EQ(callers.RowText(4), std::string(9, ' ') + "Market screen" + std::string(58, ' '));
  EXPECT_EQ(callers.RowText(22), "For HELP : " + std::string(69, ' '));
  EXPECT_EQ(door.local().RowText(4).substr(9, 13), "Market screen");
  EXPECT_EQ(door.local().RowText(22).substr(0, 11), "For HELP : ");
}

TEST_F(Sysop, F10IsIgnoredInChatAndF8StillEndsIt) {
  PlainCaller();
  StartedFromDoorSys();
  // The second F10 and the F8 are pressed while the chat is running, so both are handled by the
  // chat and not by the prompt.
  console.Press(kF10, 100).Press(kF10, 500).Press(kF8, 500);
  EXPECT_EQ(Ends([&] { Input(); }), 0);
  EXPECT_EQ(dir.Read("DOOR.SYS"), FormatTextDropFile(door.session));
  EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
  size_t first = link.sent.find("Sysop CHAT active at");
  ASSERT_NE(first, std::string::npos);
  // Looking past the first match shows that the second F10 did not open another chat.
  EXPECT_EQ(link.sent.find("Sysop CHAT active at", first + 1), std::string::npos);
}

TEST_F(Sysop, ChatMinutesAreCountedAcrossMidnight) {
  PlainCaller();
  clock.Set({2026, 6, 15, 23, 58, 0, 0});
  Idle(0);  // the caller's last key came just before
  door.session.DoorStartMinute = 23 * 60 + 50;
  // Eight minutes are used by 23:58, so 112 are left and the time limit cannot end the session
  // during the chat.
  door.session.TimeLimit = 120;
  link.TypeWhen("Sysop CHAT ended at 00:02", "\r").Type("\r", 1000);
  // Escape after 240 seconds takes the chat from 23:58 to 00:02. The four minutes must come out as
  // 4 although the minute of the day drops from 1438 to 2.
  console.Press(kF10, 100).Press("\x1b", 240000);
  Input();
  EXPECT_EQ(door.session.TimeAdjust, -4);
}

}  // namespace
}  // namespace vx::test
