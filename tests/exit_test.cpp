// The endings of a run: the farewell, the write-back by drop-file type,
// carrier loss, and the fatal error report with its line in PORTICO.ERR.
#include <cerrno>
#include <initializer_list>

#include "support/door_fixture.h"

namespace vx::test {
namespace {

// Checks how a run ends: each test sets up a caller or a local run, calls DoorExit, ReportError or
// a pause through Ends, and compares the returned status with what reached the link, the local
// screen and the files. The fixture's door, link, files, dir and clock are shared by the cases
// inside a test, so loops clear or rewrite what they compare and count link closes relative to the
// start of the case. Expected screen rows are full 80-column strings, and expected files are built
// with CR LF line ends.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// RowText returns a whole row, so an expected text must be filled out to 80 columns before the two
// can be equal. A text longer than 80 would be cut off without notice.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

const std::string kEsc = "\x1b";

// The "ERROR!" banner from row 8, column 20.
const char* const kBannerRows[8] = {
    "######  #####   #####    ####   #####     ##    ",
    "##      ##  ##  ##  ##  ##  ##  ##  ##    ##    ",
    "##      ##  ##  ##  ##  ##  ##  ##  ##    ##    ",
    "#####   #####   #####   ##  ##  #####     ##    ",
    "##      ## ##   ## ##   ##  ##  ## ##     ##    ",
    "##      ##  ##  ##  ##  ##  ##  ##  ##          ",
    "######  ##  ##  ##  ##   ####   ##  ##    ##    ",
    "                                                ",
};

// Exit and Report pass on what Ends returns: the exit status if the call ended the run, or nullopt
// if it simply returned, as a successful DoorStart does.
class ExitTest : public DoorFixture {
 protected:
  void SetUp() override {
    // The blank at the end of the name counts in the centring: "Thank you for using " is 20
    // characters and the name 18, which gives the 38 used below.
    door.session.DoorName = "Larkwell's Varnex ";
    door.session.BbsName = "Test BBS";
  }
  // Rows 8 to 15 map to kBannerRows[0] to [7]. Nineteen blanks put the first of the 48 banner
  // characters in column 20, so the last one falls in column 67.
  void ExpectBanner() {
    for (int row = 8; row <= 15; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(door.local().RowText(row), Padded(std::string(19, ' ') + kBannerRows[row - 8]));
      for (int col = 20; col <= 67; ++col)
        if (door.local().At(row, col).ch == '#') {
          // 207 is 0xCF, blinking bright white on red. Only the '#' cells are checked, so the
          // colour of the gaps is left open.
          EXPECT_EQ(door.local().At(row, col).attr, 207) << col;
        }
    }
  }
  std::optional<int> Exit(const std::string& answer) {
    return Ends([&] { door.DoorExit(answer); });
  }
  std::optional<int> Report(int code, int location) {
    return Ends([&] { door.ReportError(code, location); });
  }
};

// An ANSI caller's terminal goes back with the whole screen as its scroll region.
const std::string kHandBack = "\x1b[s\x1b[r\x1b[u";

// Only "y" and "Y" bring the farewell. "yes" behaves like "N", so the whole answer counts and not
// just its first letter. An ANSI caller gets kHandBack whatever the answer, a plain caller never.
TEST_F(ExitTest, FarewellForAnsiAndPlainCallers) {
  // The markup of both texts and the number of blanks that centre them
  // without ANSI: (80 - 38) / 2 = 21, (80 - 35) / 2 = 22.5 -> 22, (80 - 37) / 2 = 21.5 -> 22.
  std::string ansiThanks = kEsc + "[2;21f" + kEsc + "[1;33;40mThank you for using " + kEsc + "[0;37;40m" + kEsc +
                           "[1;31;40mLarkwell's Varnex " + kEsc + "[0;37;40m" + kEsc + "[1;33;40m" + kEsc + "[0;37;40m\r\n";
  std::string plainThanks = std::string(21, ' ') + "Thank you for using Larkwell's Varnex \r\n";
  // With ANSI the half column is dropped, where the plain text rounds it to the even number: "Test
  // BBS!!" gives 21.5, hence column 21 with ANSI but 22 blanks without. The last cursor move goes
  // just past the text, 22 + 35 = 57 and 21 + 37 = 58. The blanks around "  Test BBS " are trimmed
  // before it is measured and sent.
  struct Case {
    bool ansi;
    const char* answer;
    const char* bbs;
    std::string sent;
  } cases[] = {
      {true, "y", "  Test BBS ",
       "\r\n" + ansiThanks + "\r\n" + kEsc + "[4;22f" + kEsc + "[1;36;40mPlease wait while " + kEsc + "[0;37;40m" + kEsc +
           "[1;35;40mTest BBS" + kEsc + "[0;37;40m" + kEsc + "[1;36;40m reloads." + kEsc + "[0;37;40m" + kEsc + "[4;57f" + kEsc +
           "[1;37;40m " + kEsc + "[0;37;40m\r\n" + kHandBack},
      {true, "Y", "Test BBS!!",
       "\r\n" + ansiThanks + "\r\n" + kEsc + "[4;21f" + kEsc + "[1;36;40mPlease wait while " + kEsc + "[0;37;40m" + kEsc +
           "[1;35;40mTest BBS!!" + kEsc + "[0;37;40m" + kEsc + "[1;36;40m reloads." + kEsc + "[0;37;40m" + kEsc + "[4;58f" + kEsc +
           "[1;37;40m " + kEsc + "[0;37;40m\r\n" + kHandBack},
      {false, "y", "Test BBS",
       "\r\n" + plainThanks + "\r\n" + std::string(22, ' ') + "Please wait while Test BBS reloads. \r\n"},
      {false, "Y", "Test BBS!!",
       "\r\n" + plainThanks + "\r\n" + std::string(22, ' ') + "Please wait while Test BBS!! reloads. \r\n"},
      {true, "N", "Test BBS", kHandBack},
      {false, "N", "Test BBS", ""},
      {true, "yes", "Test BBS", kHandBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ansi ? "ANSI " : "plain ") + c.answer + " " + c.bbs);
    if (c.ansi)
      RemoteAnsiCaller();
    else
      RemotePlainCaller();
    door.session.BbsName = c.bbs;
    door.session.DropFileType = kGtUserBbs;  // nothing to write back
    // Cleared after the caller is set up, so that sent holds nothing but the output of the exit
    // itself.
    link.sent.clear();
    int closes = link.closes;
    ASSERT_EQ(Exit(c.answer), 0);
    EXPECT_EQ(link.sent, c.sent);
    EXPECT_EQ(link.closes, closes + 1);
    EXPECT_FALSE(door.PortOpen());
  }
}

TEST_F(ExitTest, LocalRunReturnsToDosWithoutWriteBack) {
  ASSERT_EQ(Ends([&] { door.DoorStart("LOCAL"); }), std::nullopt);
  door.session.DropFileType = kDoorSys;  // even so: nothing is written
  door.session.DropFilePath = "DOOR.SYS";
  ASSERT_EQ(Exit("Y"), 0);
  bool shown = false;
  // The row may be any of the 25, but the text must start in column 1 and stand alone on it.
  for (int row = 1; row <= 25; ++row) shown |= door.local().RowText(row) == Padded("Returning you to DOS");
  EXPECT_TRUE(shown);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(link.opens, 0);
  EXPECT_EQ(files.changes(), 0);
  EXPECT_FALSE(dir.Exists("DOOR.SYS"));
}

// The injected fault serves as the detector: a type that writes back runs into it and ends with
// status 1, while a type that writes nothing never meets it and ends with 0.
TEST_F(ExitTest, WriteBackByDropFileType) {
  struct Case {
    int16_t type;
    const char* file;
    bool writes;
  } cases[] = {
      {kPcboardSys, "PCBOARD.SYS", true}, {kUsersSys, "USERS.SYS", true},    {kDoorSys, "DOOR.SYS", true},
      {kCallInfoBbs, "CALLINFO.BBS", true}, {kDorInfoDef, "DORINFO1.DEF", true}, {kSfDoorsDat, "SFDOORS.DAT", true},
      {kUserInfoDat, "USERINFO.DAT", true}, {kTriBbsSys, "TRIBBS.SYS", true},  {5, "", false},
      {kGtUserBbs, "GTUSER.BBS", false},    {kDoor32Sys, "DOOR32.SYS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RemoteAnsiCaller();
    DoorSession& s = door.session;
    s.DropFileType = c.type;
    s.DropFilePath = c.file;
    s.PcboardSysRecord = std::string(128, ' ');
    s.UsersFileRecord = std::string(400, ' ');
    s.UsersSysRecord = std::string(258, '\0');
    s.UsersFilePath = "USERS";
    s.UserRecord = 1;
    // Every drop file exists beforehand, whatever the type, so a missing file cannot be what ends
    // a case.
    for (const char* f : {"PCBOARD.SYS", "USERS.SYS", "DOOR.SYS", "CALLINFO.BBS", "DORINFO1.DEF", "SFDOORS.DAT",
                          "USERINFO.DAT", "TRIBBS.SYS", "GTUSER.BBS", "DOOR32.SYS"})
      dir.Write(f, "");
    dir.Write("USERS", std::string(400, ' '));
    // Emptied for each case, because the log is appended to and the check below expects a single
    // line.
    dir.Write("PORTICO.ERR", "");
    // The write-back's first write finds the disk full.
    files.Reset();
    // Only the first change fails. The log line is a later change and must still get through, or
    // there would be nothing to read in PORTICO.ERR.
    files.FailChange(1, ENOSPC);
    link.sent.clear();
    int closes = link.closes;
    // Wipes the banner that an earlier failing case left on the screen; the check for a blank row
    // 8 depends on it.
    door.local().SetWindow(1, 25);
    door.local().ClearWindow();

    std::optional<int> status = Exit("N");
    // A failed write-back is reported on the sysop's side and ends at once.
    EXPECT_EQ(link.sent, c.writes ? "" : kHandBack);
    if (c.writes) {
      EXPECT_EQ(status, 1);
      std::string log = dir.Read("PORTICO.ERR");
      EXPECT_EQ(log.rfind("Portico: ERROR #  61  in Line", 0), 0u) << log;
      // The first CR LF is also the end of the file, so the log holds exactly one line.
      EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
      EXPECT_EQ(link.closes, closes);  // the fatal report leaves the link to main
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(files.changes(), 0);
      EXPECT_EQ(door.local().RowText(8), Padded(""));  // no banner
      EXPECT_EQ(link.closes, closes + 1);
    }
  }
}

// No drop-file type is set here. The banner appears, yet the exit still has status 0, hands the
// screen back, closes the link and adds no line to the log.
TEST_F(ExitTest, NoDropFileReadShowsTheErrorBanner) {
  RemoteAnsiCaller();
  ASSERT_EQ(Exit("N"), 0);
  ExpectBanner();
  EXPECT_EQ(door.local().RowText(20), Padded(std::string(19, ' ') + "Error writing System File!!"));
  EXPECT_EQ(link.sent, kHandBack);
  EXPECT_EQ(link.closes, 1);
  EXPECT_EQ(files.changes(), 0);
}

TEST_F(ExitTest, CarrierLossWritesBackAsANormalExitWithoutFarewell) {
  const std::string dorInfo = Lines({"Test BBS", "Sysop", "Name", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                                     "Springfield", "1", "100", "45"});
  // What the BBS gets back: the level the sysop raised, in the door's number
  // text, and every other line as it wrote them.
  const std::string writtenBack = Lines({"Test BBS", "Sysop", "Name", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                                         "Springfield", "1", " 101", "45"});
  // Both ways out must leave the same drop file, so they share one set of expectations.
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "caller hangs up" : "DoorExit N");
    dir.Write("door.cfg", Lines({"DORINFO1.DEF", "Test BBS", "Jane", "Sysop"}));
    dir.Write("DORINFO1.DEF", dorInfo);
    // A fresh session keeps values of the first pass, such as the raised level, out of the second.
    // It also wipes the door name, which is therefore set again.
    door.session = DoorSession{};
    door.session.DoorName = "Larkwell's Varnex ";
    ASSERT_EQ(Ends([&] { door.DoorStart("door.cfg"); }), std::nullopt);
    ASSERT_TRUE(door.carrierWatch);
    // Differs from the 100 in the drop file, so the " 101" written back can only come from the
    // session.
    door.session.SecurityLevel = 101;
    int closes = link.closes;
    std::optional<int> status;
    if (hangUp) {
      // The line drops 100 ms into the ten-second pause, so it is PauseSeconds itself that has to
      // notice the loss and end the run.
      link.HangUp(100);
      status = Ends([&] { door.PauseSeconds(10); });
      EXPECT_EQ(door.local().RowText(10), Padded(std::string(19, ' ') + "Carrier lost ... Loading Test BBS"));
    } else {
      status = Exit("N");
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.Read("DORINFO1.DEF"), writtenBack);
    EXPECT_EQ(link.sent, "");
    EXPECT_EQ(link.closes, closes + 1);
    EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
  }
}

TEST_F(ExitTest, ErrorReportOnTheLocalScreenAndInTheLog) {
  struct Case {
    int code, location;
    const char* text;
    const char* logLine;
  } cases[] = {
      {53, 40, "File not found", "Portico: ERROR #  53  in Line 40  ON 06-15-2026 AT 10:00:01\r\n"},
      {8, kLocGame, "Undefined error", "Portico: ERROR #  8  in Line 200  ON 06-15-2026 AT 10:00:01\r\n"},
      {0, kLocDoorStart, "Undefined error", "Portico: ERROR #  0  in Line 100  ON 06-15-2026 AT 10:00:01\r\n"},
      {-1, -7, "Undefined error", "Portico: ERROR # -1  in Line-7  ON 06-15-2026 AT 10:00:01\r\n"},
      {76, kLocConfigFile, "Path not found", "Portico: ERROR #  76  in Line 101  ON 06-15-2026 AT 10:00:01\r\n"},
      {75, 75, "Path/File access error", "Portico: ERROR #  75  in Line 75  ON 06-15-2026 AT 10:00:01\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Set back for each case. The report pauses a second while a caller is connected, which is why
    // the lines say 10:00:01.
    clock.Set({2026, 6, 15, 10, 0, 0, 0});
    RemoteAnsiCaller();
    dir.Write("PORTICO.ERR", "");
    link.sent.clear();
    int closes = link.closes;
    files.Reset();
    ASSERT_EQ(Report(c.code, c.location), 1);
    ExpectBanner();
    std::string text = c.text;
    EXPECT_EQ(door.local().RowText(20), Padded(std::string(19, ' ') + text + "  Aborting......."));
    EXPECT_EQ(door.local().At(20, 20).attr, 0x8C);                                    // blinking bright red
    // The colour changes right after the text: "File not found" has 14 characters, so white starts
    // in column 34.
    EXPECT_EQ(door.local().At(20, 20 + static_cast<int>(text.size())).attr, 0x0F);  // white
    EXPECT_EQ(dir.Read("PORTICO.ERR"), c.logLine);
    EXPECT_EQ(files.changes(), 1);  // the log line, no write-back
    EXPECT_EQ(link.sent, "");
    EXPECT_EQ(link.closes, closes);
  }
}

// Of the locations tried, 10, 20, 40, 60 and 70 switch LocalMode to 1 and LocalDisplay to -1.
// Close neighbours such as 45, 73 and 75 leave both at 0.
TEST_F(ExitTest, ReadersLocationsMakeTheSessionLocal) {
  struct Case {
    int location;
    int16_t localMode;
  } cases[] = {{10, 1}, {20, 1}, {40, 1}, {60, 1}, {70, 1}, {45, 0}, {73, 0}, {75, 0}, {80, 0}, {100, 0}, {120, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    RemoteAnsiCaller();
    // Starts from 0 so that a -1 afterwards is the report's doing.
    door.session.LocalDisplay = 0;
    ASSERT_EQ(Report(53, c.location), 1);
    EXPECT_EQ(door.session.LocalMode, c.localMode);
    EXPECT_EQ(door.session.LocalDisplay, c.localMode == 1 ? -1 : 0);
  }
}

// The log is found whatever the case of its name: both lines join the lower-case file, the earlier
// line stays, and no second PORTICO.ERR appears.
TEST_F(ExitTest, EveryErrorAddsALineToTheLog) {
  // A line from an earlier run, in a log spelt in lower case.
  const std::string earlier = "Portico: ERROR #  53  in Line 40  ON 01-02-2025 AT 03:04:05\r\n";
  dir.Write("portico.err", earlier);
  ASSERT_EQ(Report(8, kLocGame), 1);
  clock.Set({2026, 6, 16, 23, 59, 58, 0});
  ASSERT_EQ(Report(61, kLocWriteBack), 1);
  // No caller is connected: the report does not pause before its line.
  EXPECT_EQ(dir.Read("portico.err"), earlier +
                                         "Portico: ERROR #  8  in Line 200  ON 06-15-2026 AT 10:00:00\r\n"
                                         "Portico: ERROR #  61  in Line 111  ON 06-16-2026 AT 23:59:58\r\n");
  EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
}

TEST_F(ExitTest, ErrorReportWithoutAConsoleGoesToStandardErrorToo) {
  console.attached = false;
  testing::internal::CaptureStderr();
  std::optional<int> status = Report(61, kLocWriteBack);
  // Ends the capture before the checks, so that their own failure messages are not swallowed.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Disk Full"), std::string::npos) << err;
  EXPECT_EQ(dir.Read("PORTICO.ERR"), "Portico: ERROR #  61  in Line 111  ON 06-15-2026 AT 10:00:00\r\n");
}

}  // namespace
}  // namespace vx::test
