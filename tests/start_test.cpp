// Start-up: the command line, the door configuration file, the drop file's
// name and what it says about the call, and the stops of a bad start.
#include <filesystem>
#include <initializer_list>

#include "door/dropfiles.h"
#include "platform/numbers.h"
#include "support/door_fixture.h"
#include "support/drop_bytes.h"

namespace vx::test {
namespace {

// Every line ends in CR LF, the last one too, as the configuration and drop files built here need.
// Lines({"a", "b"}) gives "a\r\nb\r\n".
std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A DORINFO file of a remote caller on COM1.
const std::string kDorInfo = Lines({"Test BBS", "Sysop", "Name", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE",
                                    "Springfield", "1", "100", "45"});

// Brings text to the full 80 columns so it can equal a whole row from RowText. A longer text would
// be cut at 80, not kept.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A test gets its own door, folder and clock, but the cases looped over inside one test share
// them. That is why the loops put a new DoorSession in place and reset counters and captured
// output before each start.
class StartTest : public DoorFixture {
 protected:
  // Assigning a fresh DoorSession wipes these values, so tests that replace the session and still
  // depend on them call SetUp again by hand. KeyTimeout is in seconds: 18000 is 300 minutes.
  void SetUp() override {
    door.session.DoorName = "Larkwell's Varnex ";
    door.session.DoorVersion = "4.0.0";
    door.session.KeyTimeout = 18000;
  }
  // A door configuration file naming `dropFile`, with optional lines 5 and 6.
  void WriteConfig(const std::string& name, const std::string& dropFile, std::initializer_list<std::string> more = {}) {
    // The blanks around the names are deliberate: the tests expect them trimmed, "  Test BBS "
    // becoming "Test BBS".
    std::string text = Lines({dropFile, "  Test BBS ", " Jane ", " Sysop  "});
    for (const std::string& l : more) text += l + "\r\n";
    dir.Write(name, text);
  }
  // Gives nullopt when DoorStart returned and the session may go on, or the exit status when the
  // start ended the run.
  std::optional<int> Start(const std::string& commandLine) {
    return Ends([&] { door.DoorStart(commandLine); });
  }
};

TEST_F(StartTest, LocalAsAWordInAnyCaseStartsALocalSession) {
  // The configuration names a drop file that must not be read.
  WriteConfig("door.cfg", "DORINFO1.DEF");
  dir.Write("DORINFO1.DEF", kDorInfo);
  // The word counts in any case, behind blanks, after a configuration path and before an option.
  // In "door.cfg local" it wins over a configuration that exists and could be read.
  for (const char* commandLine : {"LOCAL", "local", "   LoCaL", "door.cfg local", "LOCAL /FD"}) {
    SCOPED_TRACE(commandLine);
    door.session = DoorSession{};
    door.session.DoorName = "Larkwell's Varnex ";
    // The link counts its opens over all the cases, so the check compares with the count before
    // this start.
    int opensBefore = link.opens;
    ASSERT_EQ(Start(commandLine), std::nullopt);
    const DoorSession& s = door.session;
    EXPECT_TRUE(door.StartedLocal());
    EXPECT_EQ(s.LocalMode, 1);
    EXPECT_EQ(s.LocalDisplay, -1);
    EXPECT_EQ(s.CallerName, "SysOp");
    EXPECT_EQ(s.FirstName, "SysOp");
    EXPECT_EQ(s.TimeLimit, 999);
    EXPECT_EQ(s.TimesOn, 1);
    EXPECT_EQ(s.BbsName, "Local");
    EXPECT_EQ(s.ComPort, 1);
    EXPECT_EQ(s.NodeNumber, 1);
    EXPECT_EQ(s.LogonTime, "10:00");
    // 10:00 on the virtual clock is 10 * 60 = 600 minutes after midnight. LastActivity below
    // counts seconds instead, 10 * 3600 = 36000.
    EXPECT_EQ(s.LogonMinute, 600);
    EXPECT_EQ(s.LastCallDate, "061526");
    EXPECT_EQ(s.ConnectSpeed, "LOCAL");
    EXPECT_EQ(s.PortSpeed, "LOCAL");
    EXPECT_EQ(s.AnsiMode, -1);
    EXPECT_EQ(s.ColourMode, -1);
    EXPECT_EQ(s.DropFileType, kNoDropFile);
    EXPECT_EQ(s.DropFilePath, "");
    EXPECT_EQ(s.DoorStartMinute, 600);
    EXPECT_EQ(s.LastActivity, 36000);
    EXPECT_EQ(s.CrLf, "\r\n");
    EXPECT_EQ(s.EscChar, "\x1b");
    EXPECT_EQ(s.SpaceChar, " ");
    EXPECT_EQ(link.opens, opensBefore);
    EXPECT_FALSE(door.carrierWatch);
    // Counts only changes made through the door's file system. The files this test wrote with
    // dir.Write go straight to disk and do not show here.
    EXPECT_EQ(files.changes(), 0);
  }
}

TEST_F(StartTest, ConfigurationUnderAFolderNamedLocalIsARemoteSession) {
  // dir.Write makes no folders, so the path has to exist before WriteConfig puts the file there.
  std::filesystem::create_directories(dir.File("usr/Local/bbs"));
  std::string config = dir.File("usr/Local/bbs/Door.CFG");
  WriteConfig("usr/Local/bbs/Door.CFG", "DORINFO1.DEF");
  // The drop file lies in the game folder, not beside the configuration, because its relative name
  // is resolved from the game folder.
  dir.Write("DORINFO1.DEF", kDorInfo);

  // "Local" is only part of a path here. If the word were searched for anywhere in the command
  // line, this start would become a local session and never open the link.
  ASSERT_EQ(Start(config), std::nullopt);
  const DoorSession& s = door.session;
  EXPECT_FALSE(door.StartedLocal());
  EXPECT_EQ(s.ConfigPath, config);  // the case as typed
  EXPECT_EQ(s.DropFilePath, "DORINFO1.DEF");
  EXPECT_EQ(s.BbsName, "Test BBS");
  EXPECT_EQ(s.SysopFirstName, "Jane");
  EXPECT_EQ(s.SysopLastName, "Sysop");
  EXPECT_EQ(s.SysopName, "Jane Sysop");
  EXPECT_EQ(s.DropFileType, kDorInfoDef);
  EXPECT_EQ(s.LocalMode, 0);
  EXPECT_EQ(s.UseFossil, 0);
  EXPECT_EQ(link.opens, 1);
  EXPECT_TRUE(door.PortOpen());
  EXPECT_TRUE(door.carrierWatch);
  EXPECT_EQ(link.sent, "");  // nothing reaches the caller from start-up
}

TEST_F(StartTest, FdOptionOpensTheLinkAsTheFossilDriver) {
  WriteConfig("door.cfg", "DORINFO1.DEF");
  dir.Write("DORINFO1.DEF", kDorInfo);
  ASSERT_EQ(Start("door.cfg /fd"), std::nullopt);
  // The option is taken off before the path is stored, and its lower case is accepted.
  EXPECT_EQ(door.session.ConfigPath, "door.cfg");
  EXPECT_EQ(door.session.UseFossil, 1);
  EXPECT_EQ(door.session.FossilStatus, 6484);
  EXPECT_EQ(link.opens, 1);
  EXPECT_TRUE(door.carrierWatch);
}

TEST_F(StartTest, FdOptionWithoutALinkIsAFossilDriverThatDidNotAnswer) {
  WriteConfig("door.cfg", "DORINFO1.DEF");
  dir.Write("DORINFO1.DEF", kDorInfo);
  // Open now throws the device error a missing link gives. With /FD that must become the driver's
  // own message on the local screen and status 0, with no entry in the error log.
  link.refuseOpen = true;
  int64_t before = clock.Millis();
  EXPECT_EQ(Start("door.cfg /fd"), 0);
  EXPECT_NE(door.session.FossilStatus, 6484);
  EXPECT_NE(door.local().RowText(10).find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_EQ(clock.Millis() - before, 0);  // no caller is connected to wait for
  EXPECT_EQ(dir.Exists("PORTICO.ERR"), false);
}

TEST_F(StartTest, EmptyCommandLineStopsWithTheBanner) {
  // A command line of blanks alone must be treated like an empty one.
  for (const char* commandLine : {"", "    "}) {
    SCOPED_TRACE(std::string("\"") + commandLine + "\"");
    ASSERT_EQ(Start(commandLine), 1);
    // The message is 41 characters long, so centring it in 80 columns leaves (80 - 41) / 2 = 19
    // blanks before it.
    EXPECT_EQ(door.local().RowText(20), Padded(std::string(19, ' ') + "No Configuration file has been specified!"));
    // The banner is the one DrawErrorBanner draws.
    std::vector<std::string> drawn;
    // The rows are kept before the screen is cleared, since the banner is then drawn again on the
    // same screen for comparison.
    for (int row = 8; row <= 15; ++row) drawn.push_back(door.local().RowText(row));
    // The window is opened to all 25 rows first so that the clear reaches every row. Otherwise
    // remains of the first banner could make the comparison pass.
    door.local().SetWindow(1, 25);
    door.local().ClearWindow();
    door.DrawErrorBanner();
    for (int row = 8; row <= 15; ++row) EXPECT_EQ(drawn[static_cast<size_t>(row - 8)], door.local().RowText(row));
    // Two blank screens would also be equal, so this makes sure that something was drawn.
    EXPECT_NE(drawn[0], Padded(""));
    EXPECT_EQ(link.opens, 0);
    EXPECT_EQ(files.changes(), 0);  // no write-back, no error log
  }
}

TEST_F(StartTest, StopsWithoutAConsoleSayWhyOnStandardError) {
  // With no console the screen model is seen by nobody, so the reason has to go to standard error.
  // A local session cannot run at all then and ends with status 1.
  console.attached = false;
  struct Case {
    const char* commandLine;
    const char* message;
  } cases[] = {
      {"", "No Configuration file has been specified!"},
      {"LOCAL", "a local session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    testing::internal::CaptureStderr();
    std::optional<int> status = Start(c.commandLine);
    // The capture is taken back before any check, because GoogleTest allows only one capture of
    // standard error at a time and the next case starts another.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(link.opens, 0);
  }
}

TEST_F(StartTest, ConfigurationFileThatCannotBeReadIsARunTimeError) {
  // Two lines where four are needed: the file opens and reads, but ends too early. That gives
  // error 62, where a missing file gives 53.
  dir.Write("short.cfg", Lines({"DORINFO1.DEF", "Test BBS"}));
  struct Case {
    // A relative path is reported with the game folder in front, as for missing.cfg. "/FD" begins
    // with a slash, so it is reported as it stands.
    const char* commandLine;
    int16_t useFossil;
    std::string logLine;  // the fixed fields (no pause without a caller), then what failed
  } cases[] = {
      // "/FD" alone is taken as the configuration path too.
      {"/FD", 1,
       "Portico: ERROR #  53  in Line 101  ON 06-15-2026 AT 10:00:00  the door configuration file /FD: No such file or "
       "directory\r\n"},
      {"missing.cfg", 0,
       "Portico: ERROR #  53  in Line 101  ON 06-15-2026 AT 10:00:00  the door configuration file " +
           dir.File("missing.cfg") + ": No such file or directory\r\n"},
      {"short.cfg", 0,
       "Portico: ERROR #  62  in Line 101  ON 06-15-2026 AT 10:00:00  the door configuration file " +
           dir.File("short.cfg") +
           " has 2 lines; it needs 4: the drop file's path, the BBS name, the sysop's first and last name\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // The log line holds the date and time, so each case starts from the same moment, whatever the
    // one before did to the clock.
    clock.Set({2026, 6, 15, 10, 0, 0, 0});
    // Emptied so that the file holds this case's entry alone when it is compared whole.
    dir.Write("PORTICO.ERR", "");
    door.session = DoorSession{};
    ASSERT_EQ(Start(c.commandLine), 1);
    // The option is taken from the command line before the file is read, so it is set although the
    // start failed.
    EXPECT_EQ(door.session.UseFossil, c.useFossil);
    EXPECT_EQ(dir.Read("PORTICO.ERR"), c.logLine);
    EXPECT_EQ(link.opens, 0);
  }
}

TEST_F(StartTest, InterruptLineFromTheCommandLine) {
  env.values["IRQ"] = "7";
  // The number follows a "/" that begins an option, after environment values are put in: "/%IRQ%"
  // becomes "/7" and gives 7. Text that is no number, such as "FD", gives 0.
  struct Case {
    std::string commandLine;
    int16_t irq;
  } cases[] = {
      {"door.cfg /5", 5},
      {"door.cfg /FD", 0},
      {"door.cfg /12", 12},
      {"door.cfg /%IRQ%", 7},
      {"door.cfg %IRQ%", 0},  // no "/" or "*": no interrupt line at all
      {"3door.cfg *", 3},     // "*" without "/": the first two characters
      {"/bbs/door.cfg /4", 4},
      {"/12bbs/door.cfg", 0},  // the slashes of a path are no option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    door.session = DoorSession{};
    // No door.cfg exists in this test, so these starts fail. The interrupt line is set before
    // that, which is why the result is ignored.
    Start(c.commandLine);
    EXPECT_EQ(door.session.IrqLine, c.irq);
  }
}

TEST_F(StartTest, DropFilePathTakesTheEnvironmentValues) {
  // An unset variable leaves nothing behind, so NODE%PCBNODE% becomes NODE. Names match in any
  // case, as %pcbnode% takes the 2 of PCBNODE, and blanks around the line go. Only the first use
  // of the same variable is replaced: %WCNODEID%/%WCNODEID% becomes 3/%WCNODEID%.
  struct Case {
    std::string line1;
    std::map<std::string, std::string> vars;
    std::string path;
  } cases[] = {
      {"NODE%PCBNODE%/DORINFO1.DEF", {}, "NODE/DORINFO1.DEF"},
      {"  %PCBDRIVE%%PCBDIR%/node%pcbnode%/Door.Sys  ",
       {{"PCBDRIVE", ""}, {"PCBDIR", "/bbs/Main"}, {"PCBNODE", "2"}},
       "/bbs/Main/node2/Door.Sys"},
      {"%WCNODEID%/%WCNODEID%/DOOR.SYS", {{"WCNODEID", "3"}}, "3/%WCNODEID%/DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    // Replaces the whole environment, so no variable of an earlier case is still set.
    env.values = c.vars;
    door.session = DoorSession{};
    WriteConfig("door.cfg", c.line1);
    // No drop file is written here, so only the path that was worked out is checked, not how the
    // start ended.
    Start("door.cfg");
    EXPECT_EQ(door.session.DropFilePath, c.path);
  }
}

TEST_F(StartTest, DorInfoNamesPickTheDorInfoReader) {
  // The digit in the name is the node, so DORINFO9.DEF means node 9; a name without a digit means
  // node 1.
  struct Case {
    const char* line1;
    const char* onDisk;
    int16_t node;
  } cases[] = {
      {"DORINFO1.DEF", "DORINFO1.DEF", 1},
      {"DORINFO.DEF", "DORINFO.DEF", 1},
      {"dorinfo9.def", "DORINFO9.DEF", 9},  // matched without regard to case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    door.session = DoorSession{};
    WriteConfig("door.cfg", c.line1);
    dir.Write(c.onDisk, kDorInfo);
    ASSERT_EQ(Start("door.cfg"), std::nullopt);
    EXPECT_EQ(door.session.DropFileType, kDorInfoDef);
    EXPECT_EQ(door.session.NodeNumber, c.node);
    EXPECT_EQ(door.session.CallerName, "JOHN DOE");
    EXPECT_EQ(door.session.FirstName, "JOHN");
    EXPECT_EQ(door.session.LocalMode, 0);
  }
}

TEST_F(StartTest, DoorSysReportingALocalCall) {
  // Line 1 names no port: the BBS reports a local call.
  std::string doorSys = Lines({"COM0:", "0", "8", "1", "38400", "Y", "N", "N", "N", "John Doe", "Springfield",
                               "555-1234", "555-5678", "SECRET", "100", "12", "06/14/26", "0", "60", "GR"});
  // The same drop file gives three outcomes. A link named by the sysop overrides the local call
  // and makes the session remote. Without one the session is local, which needs a console and
  // otherwise ends with status 1.
  struct Case {
    const char* link;  // PORTICO_LINK
    bool console;
    std::optional<int> ends;
    int16_t localMode;
    int opens;
  } cases[] = {
      {"", true, std::nullopt, 1, 0},
      {"fd:5", true, std::nullopt, 0, 1},  // the sysop named the caller's link
      {"", false, 1, 1, 0},                // nobody could see or play it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + (c.console ? " console" : " headless"));
    door.session = DoorSession{};
    // Set back to zero because the expected opens are given for each case alone.
    link.opens = 0;
    door.platform().namedLink = ParseLinkSetting(c.link);
    console.attached = c.console;
    WriteConfig("door.cfg", "DOOR.SYS");
    dir.Write("DOOR.SYS", doorSys);
    testing::internal::CaptureStderr();
    std::optional<int> status = Start("door.cfg");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.ends);
    EXPECT_EQ(door.session.DropFileType, kDoorSys);
    EXPECT_EQ(door.session.LocalMode, c.localMode);
    EXPECT_EQ(link.opens, c.opens);
    // The fixture records a choice only when the door asks for a link, so without an open the
    // record says nothing about this case.
    if (c.opens) {
      EXPECT_EQ(lastLinkChoice.link.text, c.link);
    }
    // Standard error must be silent when there is a console, and must say something when there is
    // none.
    EXPECT_EQ(err.empty(), c.console) << err;
    if (status == std::nullopt && c.localMode == 1) {
      EXPECT_EQ(door.session.LocalDisplay, -1);
      EXPECT_FALSE(door.carrierWatch);
    }
  }
}

TEST_F(StartTest, GtUserTakesPortAndNodeFromTheConfiguration) {
  dir.Write("GTUSER.BBS", "A John Doe x 38400 ANSI 06-14-26 60 60 09:30\r\n");
  struct Case {
    std::vector<std::string> more;
    int16_t port, node;
  } cases[] = {
      {{}, 1, 1},  // a four-line configuration
      {{"2", "3"}, 2, 3},
      {{"0", "-4"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more.size());
    door.session = DoorSession{};
    // WriteConfig takes its optional lines as an initializer list, which cannot be made from a
    // vector at run time, so the text is put together here.
    std::string text = Lines({"GTUSER.BBS", "Test BBS", "Jane", "Sysop"});
    for (const std::string& l : c.more) text += l + "\r\n";
    dir.Write("door.cfg", text);
    Start("door.cfg");
    EXPECT_EQ(door.session.DropFileType, kGtUserBbs);
    EXPECT_EQ(door.session.ComPort, c.port);
    EXPECT_EQ(door.session.NodeNumber, c.node);
  }
}

// A DOOR.SYS of a remote caller with the name in line 10 and the alias in line 36.
std::string DoorSysNamed(const std::string& name, const std::string& alias) {
  std::vector<std::string> lines = RemoteDoorSysLines(name);
  lines[35] = alias;
  return Crlf(lines);
}

TEST_F(StartTest, TheNameTheCallerPlaysUnder) {
  // A name counts only by what is left once control characters and blanks are gone: "\x1b\x07
  // \x01" leaves nothing, so the alias is used even with the setting "real". The setting itself is
  // trimmed and matched in any case, as " ALIAS " shows.
  struct Case {
    std::string name, alias, setting, player, note;
  };
  const std::string nameless = "Portico: the drop file gives the caller neither a name nor an alias: the session ends.\n";
  const Case cases[] = {
      {"John Doe", "JD", "", "John Doe", ""},
      {"John Doe", "JD", "real", "John Doe", ""},
      {"John Doe", "JD", " ALIAS ", "JD", ""},
      {"John Doe", "", "alias", "John Doe", ""},  // no alias: the real name
      {"", "JD", "", "JD", ""},                   // no name: the alias
      {"\x1b\x07 \x01", "JD", "real", "JD", ""},
      {"John Doe", "JD", "handle", "John Doe", ""},  // main refuses it first; here the default
      {"", "", "", "", nameless},
      {"\x1b", "\x07", "alias", "", nameless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.name + "] [" + c.alias + "] " + c.setting);
    door.session = DoorSession{};
    SetUp();
    // Output gathers over the cases, so it is cleared or an earlier apology could satisfy the
    // check below.
    link.sent.clear();
    env.values["PORTICO_NAME"] = c.setting;
    WriteConfig("door.cfg", "DOOR.SYS");
    dir.Write("DOOR.SYS", DoorSysNamed(c.name, c.alias));
    testing::internal::CaptureStderr();
    std::optional<int> status = Start("door.cfg");
    // An exact comparison, so a case with an empty note also proves that nothing was written to
    // standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.note);
    EXPECT_EQ(door.session.PlayerName, c.player);
    if (!c.player.empty()) {
      EXPECT_EQ(status, std::nullopt);
      continue;
    }
    // The caller is told; the BBS gets its file back with no name put in.
    EXPECT_EQ(status, 0);
    EXPECT_NE(link.sent.find("The BBS did not give this door your name, so you cannot play. Sorry!\r\n"),
              std::string::npos);
    std::vector<std::string> back = SplitLines(dir.Read("DOOR.SYS"));
    // The file must come back with all 52 lines it was given, not just those the door used.
    ASSERT_EQ(back.size(), 52u);
    EXPECT_EQ(back[9], CleanName(c.name));
    EXPECT_EQ(back[35], CleanName(c.alias));
  }
}

TEST_F(StartTest, TheSysopsIdleLimit) {
  // Minutes become seconds in a 16-bit field, whose largest value is 32767. 546 * 60 = 32760 still
  // fits, while 547 * 60 = 32820 does not, so 547 falls back to the default. Zero, negative,
  // fractional and non-numeric values do the same.
  struct Case {
    std::string minutes;
    int16_t keyTimeout;
    bool note;
  };
  // A value out of range main refuses first (OptionsTest); here it is the default.
  const Case cases[] = {{"", 18000, false},   {"10", 600, false}, {" 20 ", 1200, false}, {"546", 32760, false},
                        {"547", 18000, false}, {"0", 18000, false}, {"-5", 18000, false},  {"ten", 18000, false},
                        {"10.5", 18000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    door.session = DoorSession{};
    // Puts back the 18000 seconds that the refused values are expected to leave in place.
    SetUp();
    env.values["PORTICO_IDLE_MINUTES"] = c.minutes;
    WriteConfig("door.cfg", "DOOR.SYS");
    dir.Write("DOOR.SYS", DoorSysNamed("John Doe", ""));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Start("door.cfg"), std::nullopt);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(door.session.KeyTimeout, c.keyTimeout);
    EXPECT_EQ(err.empty(), !c.note) << err;
  }
}

}  // namespace
}  // namespace vx::test
