// The drop-file formats as data: conversions of each reader and the bytes of
// each writer, from tables, without files.
#include <gtest/gtest.h>

#include <map>

#include "door/dropfiles.h"
#include "platform/errors.h"
#include "platform/numbers.h"
#include "support/drop_bytes.h"

namespace vx {
namespace {

using test::Crlf;
using test::Le16;
using test::Put;

// Feeds made-up drop files to the reader of each BBS format and checks the session fields that
// come out, then fills sessions and checks the lines or bytes the writers produce. Text formats
// start from a table of numbered lines, the binary ones from a whole record with fields put in at
// byte offsets. A fixed clock of 10:07 (minute 607) on 15 June 2026 is passed in, so values taken
// from the time of day have exact answers. Sessions are mostly fresh for each case; where one is
// filled beforehand, the test is about what a reader overwrites or keeps.
const LocalTime kNow{2026, 6, 15, 10, 7, 0, 0};

// A table of n lines, all empty but the given ones.
std::string Lines(size_t n, const std::map<int, std::string>& set, const char* eol = "\r\n") {
  // Keys are line numbers counted from 1, as the formats are described. An entry above n is
  // silently left out, so n has to cover the highest line a case sets.
  std::string out;
  for (size_t i = 1; i <= n; ++i) {
    auto it = set.find(static_cast<int>(i));
    out += (it == set.end() ? "" : it->second) + eol;
  }
  return out;
}

TEST(DropLines, AnyLineEndsAndCounts) {
  struct Case {
    const char* name;
    std::string text;
    size_t count;
    bool trim;
    std::vector<std::string> lines;
    std::string extra;
  };
  // A line may end in LF, CR LF or CR CR LF, and the last one may lack its end. Missing lines come
  // back empty up to the count, so "a\r\nb\r\n" with count 3 gives a, b and an empty line. Lines
  // past the count are not trimmed, but they are joined again with CR LF.
  const Case cases[] = {
      {"crlf", "a\r\nb\r\n", 3, true, {"a", "b", ""}, ""},
      {"lf only", "a\nb\n", 2, true, {"a", "b"}, ""},
      {"mixed", "a\r\nb\nc\r\n", 3, true, {"a", "b", "c"}, ""},
      {"cr cr lf", "a\r\r\n\r\r\nb\r\r\n", 4, true, {"a", "", "b", ""}, ""},
      {"no final line end", "a\r\nb", 2, true, {"a", "b"}, ""},
      {"trailing blanks trimmed", "  a  \r\nflags of 26 chars         \r\n", 2, true, {"a", "flags of 26 chars"}, ""},
      {"untrimmed", "  a  \nb \n", 2, false, {"  a  ", "b "}, ""},
      {"empty file", "", 2, true, {"", ""}, ""},
      {"extra lines kept as read", "a\nb\n alias \n\nlast", 2, true, {"a", "b"}, " alias \r\n\r\nlast\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content must be replaced even when there are no extra lines, or a second read would
    // pass on those of the first.
    std::string extra = "stale";
    EXPECT_EQ(TakeLines(c.text, c.count, c.trim, extra), c.lines);
    EXPECT_EQ(extra, c.extra);
  }
}

TEST(DropConversions, NamesTimesPortsAndPaths) {
  // Control bytes, the tab and DEL are removed, which disarms an escape sequence but leaves its
  // printable rest "[2J" in the name.
  EXPECT_EQ(CleanName("Jo\x1b[2Jhn\tDoe\x7f\x01"), "Jo[2JhnDoe");
  EXPECT_EQ(CleanName("J\xf6rg \x8e"), "J\xf6rg \x8e");  // code page 437 letters stay
  // Hours times 60 plus minutes: 9:05 is 545. Empty text counts as midnight.
  const std::pair<const char*, int> minutes[] = {{"10:30", 630}, {"9:05", 545}, {"00:00", 0}, {"", 0}, {"23:59", 1439}};
  for (auto [text, value] : minutes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MinutesOfText(text), value);
  }
  // The number after COM is read with or without a colon, and a bare number works too. Text
  // without a number gives 0, which the readers take for a local call.
  const std::pair<const char*, int> ports[] = {{"COM2", 2}, {"COM2:", 2}, {"COM15", 15}, {"COM0:", 0}, {"LOCAL", 0}, {"COM", 0}, {"", 0},
                                               {"COM1234:", 1234}, {"1", 1}, {" 2 ", 2}, {"0", 0}};
  for (auto [text, value] : ports) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PortOfText(text), value);
  }
  // The second argument is how many characters of file name to cut from the end, 9 for
  // "users.sys". A path shorter than that leaves just the new name.
  EXPECT_EQ(PathBeside("/bbs/node1/users.sys", 9, "PCBOARD.SYS"), "/bbs/node1/PCBOARD.SYS");
  EXPECT_EQ(PathBeside("X", 9, "PCBOARD.DAT"), "PCBOARD.DAT");
}

// --- CALLINFO.BBS ------------------------------------------------------------

TEST(CallInfoRead, SpeedCodesAndLocalCalls) {
  struct Case {
    std::string line2, line28, line29;
    std::string speed;
    int local;
    int port;
  };
  const Case cases[] = {
      {"0", "", "COM1", "2400", 0, 1},      {"1", "", "COM1", "300", 0, 1},
      {"2", "", "COM1", "1200", 0, 1},      {"3", "", "COM1", "9600", 0, 1},
      {"4", "", "COM1", "19200", 0, 1},     {"5", "", "COM1", "LOCAL", 1, 1},
      {"6", "", "COM2", "6", 0, 2},         {"14400", "", "COM2", "14400", 0, 2},
      {"0", "local", "COM1", "LOCAL", 1, 1}, {"0", "", "COM0", "LOCAL", 1, 0},
      {"0", "", "COM16", "2400", 0, 16},     {"3", "", "1", "9600", 0, 1},
      {"3", "", "0", "LOCAL", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2 + "/" + c.line28 + "/" + c.line29);
    DoorSession s;
    ParseCallInfo(s, Lines(36, {{2, c.line2}, {28, c.line28}, {29, c.line29}}));
    EXPECT_EQ(s.ConnectSpeed, c.speed);
    EXPECT_EQ(s.LocalMode, c.local);
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.DropFileType, kCallInfoBbs);
    EXPECT_EQ(s.LocalDisplay, -1);
  }
}

TEST(CallInfoRead, OptionalLinesNodeAndErrorCorrection) {
  DoorSession s;
  s.PortSpeed = "kept";
  ParseCallInfo(s, Lines(31, {{6, "COLOR"}, {11, "10:30 extra"}, {18, "12/31/94 trailing"}, {29, "COM1"}}));
  EXPECT_EQ(s.PortSpeed, "kept");  // line 31 empty
  EXPECT_EQ(s.NodeNumber, 1);      // line 35 missing
  EXPECT_EQ(s.ErrorCorrecting, 0);
  EXPECT_EQ(s.ColourMode, -1);
  EXPECT_EQ(s.LogonTime, "10:30");
  EXPECT_EQ(s.LogonMinute, 630);
  EXPECT_EQ(s.LastCallDate, "12-31-94");
  EXPECT_EQ(s.CallInfo18, "12/31/94 trailing");
  // Node numbers below 1 are raised to 1, so later code can count on a positive node.
  const std::pair<const char*, int> nodes[] = {{"0", 1}, {"-3", 1}, {"4", 4}};
  for (auto [line, node] : nodes) {
    SCOPED_TRACE(line);
    DoorSession t;
    ParseCallInfo(t, Lines(36, {{33, "V.42bis/MNP5"}, {35, line}, {29, "COM1"}}));
    EXPECT_EQ(t.NodeNumber, node);
    // This reader marks error correction with -1, where the DOOR.SYS reader uses 1. Code that
    // tests the field must allow for both.
    EXPECT_EQ(t.ErrorCorrecting, -1);
  }
}

// --- DOOR.SYS ------------------------------------------------------------------

TEST(DoorSysRead, PortDatesAndGraphics) {
  struct Case {
    std::string line1, line2, line17, line20;
    std::string portText;
    int port, local;
    std::string speed, lastCall;
    int colour;
  };
  // LOCAL in either case and COM0: both mean a local call; the port text becomes "COM0:" and the
  // speed LOCAL. Dates take dashes and a two-digit year, so 12/31/1994 becomes 12-31-94, and an
  // empty date leaves just the two dashes. GR and RIP turn colour on in either case, NG and an
  // empty line turn it off.
  const Case cases[] = {
      {"COM1:", "38400", "12/31/94", "GR", "COM1:", 1, 0, "38400", "12-31-94", -1},
      {"LOCAL", "38400", "12-31-94", "rip", "COM0:", 0, 1, "LOCAL", "12-31-94", -1},
      {"local", "0", "12/31/1994", "ng", "COM0:", 0, 1, "LOCAL", "12-31-94", 0},
      {"COM0:", "2400", "01/02/94", "NG", "COM0:", 0, 1, "LOCAL", "01-02-94", 0},
      {"COM16:", "2400", "", "", "COM16:", 16, 0, "2400", "--", 0},
      {"COM1234:", "38400", "", "", "COM1234:", 1234, 0, "38400", "--", 0},
      {"2", "38400", "", "", "2", 2, 0, "38400", "--", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1 + " " + c.line17 + " " + c.line20);
    DoorSession s;
    ParseDoorSys(s, Lines(52, {{1, c.line1}, {2, c.line2}, {17, c.line17}, {20, c.line20}}), kNow);
    EXPECT_EQ(s.ComPortText, c.portText);
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.LocalMode, c.local);
    EXPECT_EQ(s.ConnectSpeed, c.speed);
    // The speed line is kept as read, even for a local call where the session's speed is replaced
    // by LOCAL.
    EXPECT_EQ(s.DoorSys2, c.line2);
    EXPECT_EQ(s.LastCallDate, c.lastCall);
    EXPECT_EQ(s.GraphicsText, Upper(c.line20));
    EXPECT_EQ(s.ColourMode, c.colour);
  }
}

TEST(DoorSysRead, FlagsLogonTimeAndNames) {
  DoorSession s;
  ParseDoorSys(s,
               Lines(52, {{1, "COM2:"}, {6, "Y"}, {7, "N"}, {8, "y"}, {9, "Y"}, {10, "JOHN \x1b[5mDOE"},
                          {36, "Johnny\x07"}, {38, "Y"}, {44, "09:45"}}),
               kNow);
  EXPECT_EQ(s.LocalDisplay, -1);
  EXPECT_EQ(s.PrinterOn, 0);
  EXPECT_EQ(s.PageBell, 0);  // only "Y" counts
  EXPECT_EQ(s.CallerAlarm, -1);
  // The escape byte is gone but "[5m" stays, as CleanName leaves printable characters alone.
  EXPECT_EQ(s.CallerName, "JOHN [5mDOE");
  EXPECT_EQ(s.AliasName, "Johnny");
  EXPECT_EQ(s.ErrorCorrecting, 1);
  EXPECT_EQ(s.LogonTime, "09:45");
  EXPECT_EQ(s.LogonMinute, 585);
  DoorSession shortForm;
  ParseDoorSys(shortForm, Lines(31, {{1, "COM1:"}}), kNow);
  EXPECT_EQ(shortForm.LogonTime, "10:07");  // no line 44: the time of day
  EXPECT_EQ(shortForm.LogonMinute, 607);
}

// --- DORINFOx.DEF ----------------------------------------------------------------

TEST(DorInfoRead, SpeedPortAndNode) {
  struct Case {
    std::string path, line4, line5;
    std::string speed;
    int local, port, node;
  };
  // The node is the digit before the extension, or 1 without one: DORINFO9.DEF gives 9,
  // DORINFO.DEF gives 1. The speed is the text before the first blank, so "2400 BAUD,N,8,1" gives
  // 2400 while "2400" alone gives an empty speed. A port of 0 makes the call local.
  const Case cases[] = {
      {"/bbs/DORINFO1.DEF", "COM1", "2400 BAUD,N,8,1", "2400", 0, 1, 1},
      {"/bbs/DORINFO.DEF", "COM2", "2400", "", 0, 2, 1},
      {"/bbs/DORINFO9.DEF", "COM1", "38400 BAUD,N,8,1", "38400", 0, 1, 9},
      {"/bbs/node3/dorinfo3.def", "COM1", "19200 BAUD", "19200", 0, 1, 3},
      {"DORINFO2.DEF", "COM0", "0 BAUD,N,8,1", "LOCAL", 1, 0, 2},
      {"DORINFO.DEF", "LOCAL", "", "LOCAL", 1, 0, 1},
      {"DORINFO3.DEF", "COM20", "57600 BAUD", "57600", 0, 20, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.line5);
    DoorSession s;
    // Starts as local so that the remote cases prove the reader clears the flag and does not
    // merely leave it.
    s.LocalMode = 1;
    s.DropFilePath = c.path;
    ParseDorInfo(s, Lines(13, {{4, c.line4}, {5, c.line5}}), kNow);
    EXPECT_EQ(s.ConnectSpeed, c.speed);
    EXPECT_EQ(s.PortSpeed, c.speed);
    EXPECT_EQ(s.LocalMode, c.local);
    EXPECT_EQ(s.ComPort, c.port);
    EXPECT_EQ(s.NodeNumber, c.node);
  }
}

TEST(DorInfoRead, NamesAndFixedValues) {
  DoorSession s;
  s.DropFilePath = "DORINFO1.DEF";
  ParseDorInfo(s, Lines(12, {{4, "COM1"}, {7, " JOHN "}, {8, "DOE"}, {10, "0"}, {11, "100"}, {12, "45"}}), kNow);
  EXPECT_EQ(s.FirstName, "JOHN");
  // First and last name are trimmed before they are joined with one blank.
  EXPECT_EQ(s.CallerName, "JOHN DOE");
  EXPECT_EQ(s.ColourMode, 0);
  EXPECT_EQ(s.SecurityLevel, 100);
  EXPECT_EQ(s.TimeLimit, 45);
  // The count of calls and the last call date are fixed values here, not read from the lines.
  EXPECT_EQ(s.TimesOn, 1);
  EXPECT_EQ(s.LastCallDate, "01-01-80");
  EXPECT_EQ(s.LogonTime, "10:07");
  EXPECT_EQ(s.LocalDisplay, -1);
  DoorSession single;
  single.DropFilePath = "DORINFO1.DEF";
  ParseDorInfo(single, Lines(13, {{4, "COM1"}, {7, "Zed"}, {10, "1"}}), kNow);
  EXPECT_EQ(single.CallerName, "Zed");  // no dangling blank without a last name
  EXPECT_EQ(single.ColourMode, -1);
}

// --- SFDOORS.DAT -------------------------------------------------------------------

TEST(SfDoorsRead, SpeedLogonTimeAndFlags) {
  struct Case {
    std::string line5, line15;
    std::string speed, logon;
  };
  const Case cases[] = {{"2400", "32400", "2400", "9:0"},
                        {"0", "37815", "LOCAL", "10:30"},
                        {"", "", "LOCAL", "0:0"},
                        {"38400", "86399", "38400", "23:59"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line5 + " " + c.line15);
    DoorSession s;
    // TRUE is accepted in either case for ANSI, and the same line also turns colour on.
    ParseSfDoors(s, Lines(33, {{5, c.line5}, {15, c.line15}, {10, "true"}, {21, "TRUE"}}), kNow);
    EXPECT_EQ(s.ConnectSpeed, c.speed);
    EXPECT_EQ(s.LogonTime, c.logon);
    EXPECT_EQ(s.LogonMinute, 607);  // from the clock
    EXPECT_EQ(s.LastCallDate, "06-15-26");
    EXPECT_EQ(s.AnsiMode, -1);
    EXPECT_EQ(s.ColourMode, -1);
    EXPECT_EQ(s.ErrorCorrecting, 1);
    EXPECT_EQ(s.TimesOn, 1);
  }
}

// --- TRIBBS.SYS --------------------------------------------------------------------

TEST(TriBbsRead, UntrimmedLinesAndConversions) {
  DoorSession s;
  s.SysopName = "From Config";
  ParseTriBbs(s,
              Lines(19, {{1, "12"}, {2, "John Doe "}, {4, " 50"}, {5, " Y "}, {6, "Y "}, {7, "30"}, {9, " Town "},
                         {11, "2"}, {12, "1"}, {13, "0"}, {14, "0"}, {16, " Y"}, {18, " Big Sysop Person "},
                         {19, "Jonny"}},
                    "\n"),
              kNow);
  // Unlike in the other text formats the caller's name and the town keep their outer blanks, while
  // numbers, flags and the sysop's name are read without them.
  EXPECT_EQ(s.CallerName, "John Doe ");
  EXPECT_EQ(s.FirstName, "John");
  EXPECT_EQ(s.City, " Town ");
  EXPECT_EQ(s.SecurityLevel, 50);
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.AnsiMode, -1);
  // A connect speed of 0 makes the call local, and the port speed, being 0 too, follows it.
  EXPECT_EQ(s.ConnectSpeed, "LOCAL");
  EXPECT_EQ(s.PortSpeed, "LOCAL");
  EXPECT_EQ(s.ErrorCorrecting, -1);
  EXPECT_EQ(s.SysopName, "Big Sysop Person");
  EXPECT_EQ(s.SysopFirstName, "Big");
  EXPECT_EQ(s.SysopLastName, "Sysop Person");
  EXPECT_EQ(s.LastCallDate, "01-01-80");
  // The extra line keeps the LF it was read with; it is not turned into CR LF.
  EXPECT_EQ(s.ExtraLines, "Jonny\n");
  DoorSession t;
  ParseTriBbs(t, Lines(18, {{13, "2400"}, {14, "0"}}), kNow);
  EXPECT_EQ(t.PortSpeed, "2400");  // "0" takes the connect speed
  EXPECT_EQ(t.ErrorCorrecting, 0);
}

// --- USERINFO.DAT --------------------------------------------------------------------

TEST(UserInfoRead, OverwritesTheDoorSysBesideIt) {
  DoorSession s;
  // The order matters: DOOR.SYS fills the session first, then USERINFO.DAT overrides the fields
  // both carry. The name, error correction and extra line set here must all be gone afterwards.
  ParseDoorSys(s, Lines(53, {{1, "COM1:"}, {10, "Door Name"}, {19, "99"}, {38, "Y"}, {53, "door extra"}}), kNow);
  ParseUserInfo(s, Lines(19, {{1, "Info Name"}, {2, "14400"}, {5, "N"}, {6, "08:15 am"}, {8, "20"},
                              {15, "Alias\x1b"}, {19, " 061526 "}}));
  EXPECT_EQ(s.DropFileType, kUserInfoDat);
  EXPECT_EQ(s.CallerName, "Info Name");
  EXPECT_EQ(s.ConnectSpeed, "14400");
  EXPECT_EQ(s.ErrorCorrecting, 0);
  EXPECT_EQ(s.LogonTime, "08:15");
  // 8 * 60 + 15; the "am" after the time is cut off.
  EXPECT_EQ(s.LogonMinute, 495);
  EXPECT_EQ(s.TimeLimit, 20);
  EXPECT_EQ(s.AliasName, "Alias");
  EXPECT_EQ(s.ScanDate, "061526");
  EXPECT_EQ(s.ExtraLines, "");  // the DOOR.SYS is not written back
}

// --- GTUSER.BBS ------------------------------------------------------------------------

TEST(GtUserRead, SecurityFromTheFirstCharacter) {
  // Letters and digits count downwards: z to a are 1 to 26, Z to A are 27 to 52, 9 to 0 are 53 to
  // 62, and another character such as "#" gives 63.
  const std::pair<char, int> cases[] = {{'a', 26}, {'z', 1}, {'A', 52}, {'Z', 27}, {'0', 62}, {'9', 53}, {'#', 63}};
  for (auto [c, level] : cases) {
    SCOPED_TRACE(std::string(1, c));
    DoorSession s;
    ParseGtUser(s, std::string(1, c) + " JOHN DOE X 2400 ANSI 06-14-26 60 45 09:30\r\n", kNow);
    EXPECT_EQ(s.SecurityLevel, level);
  }
}

TEST(GtUserRead, Fields) {
  struct Case {
    std::string line;
    std::string caller, connect, port;
    int local, colour, limit;
  };
  // The name is everything between the first field and the X, with a semicolon turned into a
  // blank, so its number of words may vary. A pair of speeds is port speed, then connect speed; a
  // single one leaves the port speed empty. Blanks around the whole line do not matter.
  const Case cases[] = {
      {"A JOHN DOE X 2400 ANSI 06-14-26 60 45 09:30", "JOHN DOE", "2400", "", 0, -1, 8},
      {"A Mary Ann;Lee X 38400,28800 TTY 06-14-26 30 90 10:00", "Mary Ann Lee", "28800", "38400", 0, 0, 23},
      {"  A JOHN DOE X LOCAL ANSI 06-14-26 60 45 10:07  ", "JOHN DOE", "LOCAL", "", 1, -1, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DoorSession s;
    ParseGtUser(s, c.line, kNow);
    EXPECT_EQ(s.DropFileType, kGtUserBbs);
    EXPECT_EQ(s.CallerName, c.caller);
    EXPECT_EQ(s.ConnectSpeed, c.connect);
    EXPECT_EQ(s.PortSpeed, c.port);
    EXPECT_EQ(s.LocalMode, c.local);
    EXPECT_EQ(s.ColourMode, c.colour);
    EXPECT_EQ(s.LastCallDate, "06-14-26");
    // First case: the smaller of 60 and 45 is 45, and 09:30 to 10:07 is 37 minutes, so 8 are left.
    // Second: 30 less 7 gives 23.
    EXPECT_EQ(s.TimeLimit, c.limit);  // the smaller limit less the minutes since logon
    EXPECT_EQ(s.LocalDisplay, -1);
  }
}

TEST(GtUserRead, TooFewFieldsIsAnIllegalFunctionCall) {
  // A full line with a two-word name has ten fields. The second line here stops two short, so the
  // reader must refuse it rather than take fields from the wrong places.
  for (const char* line : {"", "A JOHN DOE X 2400 ANSI 06-14-26 60", "A JOHN DOE"}) {
    SCOPED_TRACE(line);
    DoorSession s;
    try {
      ParseGtUser(s, line, kNow);
      // Reached just when the reader returns normally; without it a missing error would pass the
      // test.
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code, kIllegalFunctionCall);
    }
  }
}

// --- DOOR32.SYS ------------------------------------------------------------------------

TEST(Door32Read, FieldsAndNeverLocal) {
  DoorSession s;
  // With no function to inspect descriptors, the reader leaves the link choice empty, although the
  // file names type 0 and handle 7.
  ParseDoor32Sys(s, "0\n7\n115200\nMystic 1.12\n42\nJohn Doe\nJD\n30\n87\n1\n3\n", kNow, nullptr);
  EXPECT_EQ(s.DropFileType, kDoor32Sys);
  EXPECT_EQ(s.Door32Link, "");  // the sysop named the link
  EXPECT_EQ(s.ConnectSpeed, "115200");
  EXPECT_EQ(s.PortSpeed, "115200");
  EXPECT_EQ(s.UserRecord, 42);
  EXPECT_EQ(s.CallerName, "John Doe");
  EXPECT_EQ(s.AliasName, "JD");
  EXPECT_EQ(s.SecurityLevel, 30);
  EXPECT_EQ(s.TimeLimit, 87);
  EXPECT_EQ(s.AnsiMode, -1);
  EXPECT_EQ(s.ColourMode, -1);
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_EQ(s.LogonTime, "10:07");
  EXPECT_EQ(s.LastCallDate, "01-01-80");
  EXPECT_EQ(s.LocalMode, 0);
  EXPECT_EQ(s.LocalDisplay, -1);

  struct Case {
    std::string text;
    std::string caller, speed;
    int ansi, node;
  };
  // A real name that is empty or holds just control characters gives way to the alias. A speed
  // that is no number becomes 0, not a local call. Emulation 0 turns ANSI off and the other values
  // shown turn it on; a node of 0 or a missing line gives node 1. LF and CR LF both work, with or
  // without a final line end.
  const Case cases[] = {
      {"2\r\n5\r\n38400\r\nX\r\n1\r\n\r\nHandle\r\n10\r\n5\r\n0\r\n0", "Handle", "38400", 0, 1},
      {"0\n0\nLOCAL\nX\n1\n\x1b\nHandle\n10\n5\n4\n2", "Handle", "0", -1, 2},
      {"2\n5\n38400\nX\n1\nREAL NAME\n\n10\n5\n2\n", "REAL NAME", "38400", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    DoorSession t;
    ParseDoor32Sys(t, c.text, kNow, nullptr);
    EXPECT_EQ(t.CallerName, c.caller);
    EXPECT_EQ(t.ConnectSpeed, c.speed);
    EXPECT_EQ(t.AnsiMode, c.ansi);
    EXPECT_EQ(t.NodeNumber, c.node);
  }
}

TEST(Door32Read, LinkChoice) {
  // Descriptor 5 a socket, 6 a terminal, 7 a pipe, the rest closed.
  auto kindOf = [](int fd) {
    switch (fd) {
      case 5: return DescriptorKind::kSocket;
      case 6: return DescriptorKind::kTerminal;
      case 7: return DescriptorKind::kOther;
      default: return DescriptorKind::kClosed;
    }
  };
  struct Case {
    const char* type;
    const char* handle;
    const char* link;
  };
  // The type and the real kind of the descriptor must agree: 0 or 2 with a socket gives a telnet
  // link, 1 with a terminal a plain one. A mismatch, a pipe, a closed descriptor or an unknown
  // type falls back to standard input and output. So does a handle that is not entirely a number
  // in range, such as "5x" or 99999999999.
  const Case cases[] = {
      {"2", "5", "fd:5:telnet"}, {"0", "5", "fd:5:telnet"}, {"1", "6", "fd:6"},  {"1", "5", "stdio"},
      {"2", "6", "stdio"},       {"0", "6", "stdio"},       {"2", "7", "stdio"}, {"2", "9", "stdio"},
      {"0", "0", "stdio"},       {"0", "", "stdio"},        {"2", "-5", "stdio"}, {"2", "5x", "stdio"},
      {"3", "5", "stdio"},       {"2", "99999999999", "stdio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.handle);
    EXPECT_EQ(Door32LinkFor(c.type, c.handle, kindOf), c.link);
    DoorSession s;
    // The blanks around the handle in the file must be trimmed before the choice, or they would
    // make a good number fail.
    ParseDoor32Sys(s, std::string(c.type) + "\n " + c.handle + " \n2400\n", kNow, kindOf);
    EXPECT_EQ(s.Door32Link, c.link);
  }
}

// --- PCBoard binary formats ------------------------------------------------------------

std::string PcboardSysRecord() {
  // Builds a record of 128 blanks and fills in fields at offsets counted from 0. Whatever is not
  // set stays blank, as in a text record, so an unset numeric field would hold blanks and not
  // zero.
  std::string r(128, ' ');
  Put(r, 0, "-1");
  Put(r, 2, " 0");
  Put(r, 4, "-1");
  Put(r, 6, " 0");
  Put(r, 8, "X");
  Put(r, 9, "-1");
  Put(r, 11, "Y");
  Put(r, 12, "N");
  Put(r, 13, "38400");
  Put(r, 18, "local");
  Put(r, 23, Le16(513));
  Put(r, 25, "JOHN");
  Put(r, 40, "SECRET");
  Put(r, 52, Le16(600));
  Put(r, 54, Le16(7));
  Put(r, 56, "10:00");
  Put(r, 61, Le16(90));
  Put(r, 63, Le16(2048));
  Put(r, 65, "3");
  Put(r, 80, "ENG ");
  Put(r, 84, "JOHN \x1b" "DOE");
  Put(r, 109, Le16(-2));
  // Above 127 on purpose: the byte must be read as unsigned, or node 200 would turn negative.
  r[111] = static_cast<char>(200);
  r[125] = '2';
  return r;
}

TEST(PcboardSysRead, EveryField) {
  DoorSession s;
  std::string rec = PcboardSysRecord();
  // The last argument asks for the caller's fields too; with false they are left to the users
  // record, as the second half shows.
  ParsePcboardSys(s, rec, true);
  EXPECT_EQ(s.PcboardSysRecord, rec);
  EXPECT_EQ(s.LocalDisplay, -1);
  EXPECT_EQ(s.PrinterOn, 0);
  EXPECT_EQ(s.PageBell, -1);
  EXPECT_EQ(s.CallerAlarm, 0);
  EXPECT_EQ(s.PcbSysopFlag, "X");
  EXPECT_EQ(s.ErrorCorrecting, 1);
  EXPECT_EQ(s.GraphicsText, "Y");
  EXPECT_EQ(s.ColourMode, -1);
  EXPECT_EQ(s.NodeChatFlag, "N");
  EXPECT_EQ(s.PortSpeed, "38400");
  EXPECT_EQ(s.ConnectSpeed, "LOCAL");
  EXPECT_EQ(s.UserRecord, 513);
  EXPECT_EQ(s.FirstName, "JOHN");
  EXPECT_EQ(s.Password, "SECRET");
  EXPECT_EQ(s.LogonMinute, 600);
  EXPECT_EQ(s.MinutesUsed, 7);
  EXPECT_EQ(s.LogonTime, "10:00");
  EXPECT_EQ(s.MinutesAllowed, 90);
  // The record holds the limit in units of 1024 bytes, while the session counts bytes.
  EXPECT_EQ(s.ByteLimit, 2048 * 1024);
  EXPECT_EQ(s.Conference, "3");
  // The language keeps its trailing blank, unlike the names and speeds.
  EXPECT_EQ(s.Language, "ENG ");
  EXPECT_EQ(s.CallerName, "JOHN DOE");
  EXPECT_EQ(s.TimeLimit, -2);
  EXPECT_EQ(s.NodeNumber, 200);
  EXPECT_EQ(s.ComPort, 2);

  DoorSession beside;  // next to USERS.SYS: no caller fields from here
  Put(rec, 8, " ");
  Put(rec, 11, "n");
  ParsePcboardSys(beside, rec, false);
  EXPECT_EQ(beside.PcbSysopFlag, "");
  EXPECT_EQ(beside.GraphicsText, "N");
  EXPECT_EQ(beside.Password, "");
  EXPECT_EQ(beside.MinutesUsed, 0);
  EXPECT_EQ(beside.Language, "");
  EXPECT_EQ(beside.CallerName, "");

  EXPECT_FALSE(PcboardSysSpeedBlank(rec));
  // Blanks all five bytes of the connect speed; an empty record counts as blank as well.
  Put(rec, 18, "     ");
  EXPECT_TRUE(PcboardSysSpeedBlank(rec));
  EXPECT_TRUE(PcboardSysSpeedBlank(""));
}

TEST(PcboardUsersFile, DatesAndFields) {
  std::string r(400, '\0');
  Put(r, 25, "SPRINGFIELD             ");
  Put(r, 61, "217-555-0001 ");
  Put(r, 74, "217-555-0002 ");
  Put(r, 87, "941231");
  Put(r, 98, "Y");
  Put(r, 99, "Z");
  Put(r, 101, "940101");
  // 250 checks an unsigned byte, while the uploads of -1 below check a signed 16-bit number.
  r[107] = static_cast<char>(250);
  Put(r, 108, Le16(1234));
  r[110] = 24;
  Put(r, 111, Le16(-1));
  Put(r, 113, Le16(300));
  Put(r, 123, "A comment of thirty bytes.....");
  Put(r, 183, Le16(15));
  Put(r, 185, "951231");
  DoorSession s;
  ParseUsersFileRecord(s, r, true);
  EXPECT_EQ(s.UsersFileRecord, r);
  EXPECT_EQ(s.City, "SPRINGFIELD");
  EXPECT_EQ(s.DataPhone, "217-555-0001");
  EXPECT_EQ(s.HomePhone, "217-555-0002");
  // Stored as year, month, day and turned round for the session; the scan and expiration dates
  // keep their stored order.
  EXPECT_EQ(s.LastCallDate, "12-31-94");
  EXPECT_EQ(s.ExpertMode, "Y");
  EXPECT_EQ(s.Protocol, "Z");
  EXPECT_EQ(s.ScanDate, "940101");
  EXPECT_EQ(s.SecurityLevel, 250);
  EXPECT_EQ(s.TimesOn, 1234);
  EXPECT_EQ(s.ScreenLines, 24);
  EXPECT_EQ(s.Uploads, -1);
  EXPECT_EQ(s.Downloads, 300);
  EXPECT_EQ(s.Comment, "A comment of thirty bytes.....");
  EXPECT_EQ(s.UsedTodayBefore, 15);
  EXPECT_EQ(s.ExpirationDate, "951231");
  DoorSession few;
  // With false the last call date is still taken, but the caller's other fields stay at their
  // defaults.
  ParseUsersFileRecord(few, r, false);
  EXPECT_EQ(few.LastCallDate, "12-31-94");
  EXPECT_EQ(few.City, "");
  EXPECT_EQ(few.SecurityLevel, 0);
}

std::string UsersSysRecord(int version, size_t size) {
  std::string r(size, '\0');
  Put(r, 0, Le16(version));
  // The length is given because the first name ends in a NUL inside the field; without it the
  // literal would stop after JANE. The reader joins both parts into "JANE SMITH".
  Put(r, 40, std::string("JANE\0SMITH", 10));
  Put(r, 66, "TOWN");
  Put(r, 91, "PW");
  Put(r, 104, "555-1234      ");
  Put(r, 118, "555-9876      ");
  r[140] = 1;
  Put(r, 141, "Z");
  Put(r, 145, Le16(110));
  Put(r, 147, Le16(77));
  r[149] = 25;
  Put(r, 150, Le16(3));
  Put(r, 152, Le16(4));
  Put(r, 158, "Comment");
  Put(r, 220, Le16(12));
  // Low byte first: 01 02 03 00 is 0x030201.
  Put(r, 254, std::string("\x01\x02\x03\x00", 4));
  return r;
}

TEST(UsersSysRead, RecordSizesAndAlias) {
  struct Case {
    int version;
    size_t stored;
    std::string aliasPart;
    size_t kept;
    std::string alias;
  };
  // From version 1500 on the header promises 285 bytes, otherwise 258. The version is signed, so
  // -1 counts as old and not as 65535. A "1" at offset 258 switches the alias on, and the name
  // runs from 259 to the NUL; with "0" the text after it is ignored.
  const Case cases[] = {
      {1499, 258, "", 258, ""},
      {1500, 285, std::string("1Jay\0", 5) + std::string(22, ' '), 285, "Jay"},
      {1500, 285, "0Jay", 285, ""},
      {1500, 258, "", 258, ""},  // the header promises more than the file holds: kept as written
      {1530, 258, "", 258, ""},
      {-1, 258, "", 258, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::string r = UsersSysRecord(c.version, c.stored);
    if (!c.aliasPart.empty()) Put(r, 258, c.aliasPart);
    // This is the size the header calls for and not the size at hand: for version 1530 it is 285
    // although 258 bytes are stored.
    EXPECT_EQ(UsersSysRecordSize(r), c.version >= 1500 ? 285u : 258u);
    DoorSession s;
    ParseUsersSys(s, r);
    std::string kept = r;
    kept.resize(c.kept, '\0');
    // A record shorter than its header promises must be kept at its real length, so a later write
    // does not make the file grow.
    EXPECT_EQ(s.UsersSysRecord, kept);
    EXPECT_EQ(s.AliasName, c.alias);
    EXPECT_EQ(s.CallerName, "JANE SMITH");
    EXPECT_EQ(s.City, "TOWN");
    EXPECT_EQ(s.Password, "PW");
    EXPECT_EQ(s.DataPhone, "555-1234");
    EXPECT_EQ(s.HomePhone, "555-9876");
    EXPECT_EQ(s.ExpertMode, "Y");
    EXPECT_EQ(s.Protocol, "Z");
    EXPECT_EQ(s.SecurityLevel, 110);
    EXPECT_EQ(s.TimesOn, 77);
    EXPECT_EQ(s.ScreenLines, 25);
    EXPECT_EQ(s.Uploads, 3);
    EXPECT_EQ(s.Downloads, 4);
    EXPECT_EQ(s.Comment, "Comment");
    EXPECT_EQ(s.UsedTodayBefore, 12);
    EXPECT_EQ(s.MessagesLeft, 0x030201);
  }
}

TEST(PcboardDat, UsersFileIsLine29) {
  std::vector<std::string> lines(80, "x");
  lines[28] = "  /bbs/main/USERS  ";
  EXPECT_EQ(UsersFilePathOf(Crlf(lines)), "/bbs/main/USERS");
  // With just 28 lines the wanted one is missing, and that must raise the read-past-end error
  // instead of giving an empty path.
  lines.resize(28);
  try {
    UsersFilePathOf(Crlf(lines));
    ADD_FAILURE() << "no failure";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, kInputPastEnd);
  }
}

// --- The write-back --------------------------------------------------------------------

TEST(ExpirationDay, YearsOfQuarterDaysAndMonthOffsets) {
  // The year times 365.25, rounded down, plus the days before the month plus the day: 95 gives
  // 34698, and 334 + 31 for December 31 makes 35063. Month 13 adds no month days, so 951301 equals
  // 950101. Missing digits count as 0: "99" is 36159, and blanks for the year leave 31 + 15, or
  // 46.
  const std::pair<const char*, int> cases[] = {
      {"951231", 35063}, {"950101", 34699}, {"000101", 1},  {"990301", 36219},
      {"951301", 34699}, {"", 0},           {"99", 36159},  {"  0215", 46},
  };
  for (auto [date, day] : cases) {
    SCOPED_TRACE(date);
    EXPECT_EQ(ExpirationDayNumber(date), day);
  }
}

TEST(TextWriteBack, DorInfoNumbersWithBlankAndLocalPort) {
  DoorSession s;
  s.DropFileType = kDorInfoDef;
  s.DorInfo1 = " BBS ";
  s.ComPortText = "COM2";
  s.FirstName = "JOHN";
  s.SecurityLevel = 100;
  s.MinutesLeft = -3;
  EXPECT_EQ(FormatTextDropFile(s), Crlf({"BBS", "", "", "COM2", "", "", "JOHN", "", "", "", " 100", "-3"}));
  // A local session writes COM0 instead of its port, so that reading the file again gives a local
  // call.
  s.LocalMode = 1;
  s.DorInfo13 = "-1";
  s.MinutesLeft = 0;
  EXPECT_EQ(FormatTextDropFile(s), Crlf({"BBS", "", "", "COM0", "", "", "JOHN", "", "", "", " 100", " 0", "-1"}));
}

TEST(TextWriteBack, CallInfoSpeedCodes) {
  // The reverse of the reader's speed table. A speed without a code is written as it is, so "6"
  // and "14400" survive a read and a write unchanged.
  const std::pair<const char*, const char*> cases[] = {{"2400", "0"},   {"300", "1"},   {"1200", "2"},
                                                       {"9600", "3"},   {"19200", "4"}, {"LOCAL", "5"},
                                                       {"14400", "14400"}, {"6", "6"}, {"", ""}};
  for (auto [speed, code] : cases) {
    SCOPED_TRACE(speed);
    DoorSession s;
    s.ConnectSpeed = speed;
    std::vector<std::string> lines = SplitLines(FormatCallInfo(s));
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[1], code);
  }
}

TEST(TextWriteBack, ErrorCorrectingInEachFormatsOwnEncoding) {
  struct Case {
    int16_t type;
    size_t line;
    int16_t value;
    const char* written;
  };
  // The first three formats write yes for 1 and no for -1, TRIBBS.SYS the other way round,
  // matching the values their readers set. A test for non-zero would therefore write the wrong
  // flag.
  const Case cases[] = {
      {kDoorSys, 38, 1, "Y"},       {kDoorSys, 38, -1, "N"},         {kUserInfoDat, 5, 1, "Y"},
      {kUserInfoDat, 5, -1, "N"},   {kSfDoorsDat, 21, 1, "TRUE"},    {kSfDoorsDat, 21, -1, "FALSE"},
      {kTriBbsSys, 16, -1, "Y"},    {kTriBbsSys, 16, 1, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.value));
    DoorSession s;
    s.DropFileType = c.type;
    s.DoorSys33 = s.DoorSys34 = "x";
    s.ErrorCorrecting = c.value;
    std::vector<std::string> lines = SplitLines(FormatTextDropFile(s));
    ASSERT_GE(lines.size(), c.line);
    EXPECT_EQ(lines[c.line - 1], c.written);
  }
}

TEST(TextWriteBack, LineCountsOfTheShortForms) {
  struct Case {
    int16_t type;
    std::string optional1, optional2, extra;
    size_t lines;
  };
  const Case cases[] = {
      {kDoorSys, "", "", "", 32},        {kDoorSys, "x", "", "", 33},      {kDoorSys, "", "x", "", 32},
      {kDoorSys, "x", "x", "", 52},      {kDoorSys, "", "", "more\r\n", 53},
      {kDorInfoDef, "", "", "", 12},     {kDorInfoDef, "x", "", "", 13},   {kDorInfoDef, "", "", "more\r\n", 14},
      {kSfDoorsDat, "", "", "", 32},     {kSfDoorsDat, "x", "", "", 33},   {kSfDoorsDat, "", "", "more\r\n", 34},
      {kCallInfoBbs, "", "", "", 36},    {kTriBbsSys, "", "", "", 18},     {kTriBbsSys, "", "", "alias\r\n", 19},
      {kUserInfoDat, "", "", "", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " [" + c.optional1 + "][" + c.optional2 + "][" + c.extra + "]");
    DoorSession s;
    s.DropFileType = c.type;
    // Fills the optional line of three formats at once; the type decides which one is written.
    s.DoorSys33 = s.DorInfo13 = s.SfDoors33 = c.optional1;
    s.DoorSys34 = c.optional2;
    s.ExtraLines = c.extra;
    std::string text = FormatTextDropFile(s);
    EXPECT_EQ(SplitLines(text).size(), c.lines);
    // The last line is ended too, so extra lines start on a line of their own when the file is
    // read back.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    if (!c.extra.empty()) {
      EXPECT_EQ(text.substr(text.size() - c.extra.size()), c.extra);
    }
  }
  DoorSession gt;
  gt.DropFileType = kGtUserBbs;
  // GTUSER.BBS is read but not written back, so its text is empty.
  EXPECT_EQ(FormatTextDropFile(gt), "");
}

TEST(BinaryWriteBack, ByteFieldsMustFit) {
  // Level and screen lines are one byte each in the record. One too high and one too low are tried
  // for each field while the other one is valid.
  const std::pair<int32_t, int16_t> bad[] = {{256, 24}, {-1, 24}, {100, 256}, {100, -1}};
  for (auto [level, lines] : bad) {
    SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(lines));
    DoorSession s;
    s.SecurityLevel = level;
    s.ScreenLines = lines;
    std::string rec(400, 'k');
    try {
      UpdateUsersFileRecord(s, rec);
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code, kIllegalFunctionCall);
    }
    // The check comes before the first change, so a failed update leaves the record whole and not
    // half written.
    EXPECT_EQ(rec, std::string(400, 'k'));
  }
  DoorSession fine;
  // The two ends of the allowed range, 255 and 0, must pass.
  fine.SecurityLevel = 255;
  fine.ScreenLines = 0;
  EXPECT_NO_THROW(CheckByteFields(fine));
}

TEST(BinaryWriteBack, UsersFileRecordWholeRecord) {
  std::string before(400, '\0');
  // Fills the record with a running pattern of printable characters, so that a byte written
  // outside its field shows up in the final comparison.
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>('!' + i % 90);
  DoorSession s;
  s.City = "A VERY LONG CITY NAME THAT DOES NOT FIT";
  s.DataPhone = "1";
  s.HomePhone = "";
  s.LastCallDate = "12-31-94";
  s.ExpertMode = "N";
  s.Protocol = "";
  s.ScanDate = "940101";
  s.SecurityLevel = 200;
  s.TimesOn = -2;
  s.ScreenLines = 23;
  s.Uploads = 0x12345;
  s.Downloads = 7;
  s.Comment = "hi";
  s.ExpirationDate = "991231";
  std::string rec = before;
  UpdateUsersFileRecord(s, rec);
  std::string want = before;
  // Long text is cut to the 24 bytes of the field, and short text such as the phone number below
  // is padded with blanks, so that nothing of the old value remains.
  Put(want, 25, "A VERY LONG CITY NAME TH");
  Put(want, 61, "1            ");
  Put(want, 74, "             ");
  Put(want, 87, "941231");
  Put(want, 98, "N");
  Put(want, 99, " ");
  Put(want, 101, "940101");
  want[107] = static_cast<char>(200);
  // -2 as a 16-bit number, low byte first.
  Put(want, 108, "\xfe\xff");
  want[110] = 23;
  // Uploads of 0x12345 do not fit in 16 bits; the low part 0x2345 is stored and, unlike the level
  // and screen lines, raises no error.
  Put(want, 111, "\x45\x23");
  Put(want, 113, Le16(7));
  Put(want, 123, "hi" + std::string(28, ' '));
  Put(want, 185, "991231");
  EXPECT_EQ(rec, want);
}

TEST(BinaryWriteBack, PcboardSysWholeRecord) {
  std::string before = PcboardSysRecord();
  DoorSession s;
  s.LocalDisplay = 0;
  s.PrinterOn = -1;
  s.PageBell = 0;
  s.CallerAlarm = -1;
  s.PcbSysopFlag = "";
  s.GraphicsText = "N";
  s.NodeChatFlag = "Y";
  s.MinutesUsed = 12;
  // The extra 1023 bytes are less than one unit of 1024, so they are dropped and 4096 is stored.
  s.ByteLimit = 4096 * 1024 + 1023;
  s.Language = " FR";
  s.MinutesLeft = 300;
  // With false the old language in the record has to stay as it is, while the other fields are
  // still updated.
  for (bool language : {true, false}) {
    SCOPED_TRACE(language);
    std::string rec = before;
    UpdatePcboardSys(s, rec, language);
    std::string want = before;
    Put(want, 0, " 0-1 0-1 ");  // four flags and a blank sysop flag
    Put(want, 11, "NY");
    Put(want, 54, Le16(12));
    Put(want, 63, Le16(4096));
    // The leading blank of " FR" is removed and the text padded to four bytes.
    if (language) Put(want, 80, "FR  ");
    Put(want, 109, Le16(300));
    EXPECT_EQ(rec, want);
  }
}

TEST(BinaryWriteBack, UsersSysWholeRecord) {
  // Both record sizes take the same update; the shorter one has no room for an alias, so its
  // expected bytes must end at 258.
  for (size_t size : {size_t{258}, size_t{285}}) {
    SCOPED_TRACE(size);
    std::string before = UsersSysRecord(size == 285 ? 1500 : 1000, size);
    DoorSession s;
    s.Protocol = "X";
    s.SecurityLevel = 0x10064;  // low 16 bits
    s.ScreenLines = 40;
    s.Uploads = 9;
    s.Downloads = 70000;
    s.TimeAdjust = -5;
    s.UsedTodayBefore = 20;
    s.ExpirationDate = "951231";
    s.UsersFileRecord = std::string(400, ' ');  // the expiration date came from the users file
    s.AliasName = "Jay";
    std::string rec = before;
    UpdateUsersSys(s, rec, kNow);
    std::string want = before;
    want[39] = 1;
    // The time comes from the clock passed in and is padded to six bytes.
    Put(want, 134, "10:07 ");
    Put(want, 141, "X");
    Put(want, 145, Le16(100));
    want[149] = 40;
    Put(want, 150, Le16(9));
    Put(want, 152, Le16(70000 & 0xffff));
    // Minutes used before plus the adjustment: 20 - 5 is 15.
    Put(want, 220, Le16(15));
    // 951231 as a day number. It is above 32767, so it fits the two bytes just as an unsigned
    // value.
    Put(want, 222, Le16(35063));
    // The alias text is replaced over its 26 bytes, but the flag in front of it at 258 stays as it
    // was.
    if (size == 285) Put(want, 259, "Jay" + std::string(23, ' '));
    EXPECT_EQ(rec, want);
  }
}

}  // namespace
}  // namespace vx
