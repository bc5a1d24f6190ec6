// Reading the drop file the BBS left: the reader chosen by the file's name,
// the files beside it, the stops when something is missing, and the link a
// DOOR32.SYS names.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "door/dropfiles.h"
#include "platform/descriptors.h"
#include "platform/numbers.h"
#include "support/door_fixture.h"
#include "support/drop_bytes.h"

namespace vx::test {
namespace {

// Keys are line numbers counted from 1, so key 10 lands in lines[9]; a key of 0 would index before
// the start of the vector. Lines without a key stay empty but are still written, which keeps the
// later ones at their numbers.
std::string Lines(size_t n, const std::map<int, std::string>& set) {
  std::vector<std::string> lines(n);
  for (const auto& [k, v] : set) {
    // A key past n lengthens the file instead of failing: Lines(52, {{53, "x"}}) gives 53 lines.
    // UserInfoReadsTheDoorSysBesideIt depends on this for its one extra line.
    if (lines.size() < static_cast<size_t>(k)) lines.resize(k);
    lines[k - 1] = v;
  }
  return Crlf(lines);
}

// Builds a binary record of exactly size bytes, with NUL in every position not set below, so the
// fields sit at fixed offsets. The tests use sizes 258 and 285. The two words at 145 and 147
// differ (110 and 77) so that a reader taking the wrong one shows up: SecurityLevel must come out
// as 110.
std::string UsersSys(int version, size_t size) {
  std::string r(size, '\0');
  Put(r, 0, Le16(version));
  Put(r, 40, "JANE SMITH");
  Put(r, 66, "TOWN");
  Put(r, 91, "PW");
  Put(r, 104, "555-1234");
  Put(r, 118, "555-9876");
  r[140] = 0;
  Put(r, 141, "Z");
  Put(r, 145, Le16(110));
  Put(r, 147, Le16(77));
  r[149] = 25;
  Put(r, 220, Le16(12));
  // Offset 258 is the first byte past the shorter form, so only the 285-byte record has room for
  // this field. The test expects the alias "Jay", without the leading "1".
  if (size == 285) Put(r, 258, "1Jay");
  return r;
}

// Row 19 as each Present showed it: the RequireFile message appears there
// during its pause, before the fatal report clears the screen.
class WatchingConsole : public FakeConsole {
 public:
  using FakeConsole::FakeConsole;
  // The base class presents first, then the row is copied. Copies are needed because the screen is
  // cleared later, and a check made after the run would find the message gone.
  void Present() override {
    FakeConsole::Present();
    rows.emplace_back(screen().RowText(19), screen().At(19, 20).attr);
  }
  // One entry for each Present: the text of row 19 and the colour attribute of its column 20,
  // where the message starts.
  std::vector<std::pair<std::string, uint8_t>> rows;
};

class DropReadTest : public DoorFixture {
 protected:
  // Reads the drop file at `path` as DoorStart does.
  std::optional<int> Read(const std::string& path, const std::vector<std::string>& config = {"x", "BBS", "Sys", "Op"}) {
    // The path travels in the session, not as an argument. A test that resets door.session
    // therefore has to do so before calling Read, which then puts the path into the fresh session.
    door.session.DropFilePath = path;
    // The tests expect nullopt where reading finishes and the session is filled, and a number
    // where the run stops: 1 after a reported error, 0 for the silent end.
    return Ends([&] { door.ReadDropFile(config); });
  }
  // Reads the log in the fixture's own folder. Tests that put their drop files in a separate
  // TempDir but still use door find the log here, not beside the drop file.
  std::string ErrorLog() { return dir.Read("PORTICO.ERR"); }
  void WritePcboardFamily() {
    // PCBOARD.DAT carries the path of the users file, so the two must agree: the reader reaches
    // USERS through this path.
    dir.Write("PCBOARD.DAT", PcboardDat(dir.File("USERS")));
    dir.Write("USERS", UsersFile());
  }
};

TEST_F(DropReadTest, TheNameChoosesTheReader) {
  const std::string doorSys = Lines(52, {{1, "COM1:"}, {10, "DOOR SYS"}});
  struct Case {
    std::string onDisk, asked, text;
    int type;
    std::string caller;
  };
  const Case cases[] = {
      {"DOOR.SYS", "DOOR.SYS", doorSys, kDoorSys, "DOOR SYS"},
      {"door.sys", "DOOR.SYS", doorSys, kDoorSys, "DOOR SYS"},
      {"CALLINFO.BBS", "CALLINFO.BBS", Lines(36, {{1, "CALL INFO"}, {29, "COM1"}}), kCallInfoBbs, "CALL INFO"},
      {"DORINFO1.DEF", "DORINFO1.DEF", Lines(13, {{4, "COM1"}, {7, "DOR"}, {8, "INFO"}}), kDorInfoDef, "DOR INFO"},
      {"dorinfo1.def", "DORINFO1.DEF", Lines(13, {{4, "COM1"}, {7, "DOR"}, {8, "ONE"}}), kDorInfoDef, "DOR ONE"},
      {"DORINFO.DEF", "dorinfo.def", Lines(12, {{4, "COM1"}, {7, "NO"}, {8, "DIGIT"}}), kDorInfoDef, "NO DIGIT"},
      {"SFDOORS.DAT", "SFDOORS.DAT", Lines(32, {{2, "SF DOORS"}}), kSfDoorsDat, "SF DOORS"},
      {"TRIBBS.SYS", "tribbs.sys", Lines(18, {{2, "Tri Bbs"}}), kTriBbsSys, "Tri Bbs"},
      {"GTUSER.BBS", "GTUSER.BBS", "A GT USER X 2400 ANSI 06-14-26 60 45 09:30\r\n", kGtUserBbs, "GT USER"},
      {"DOOR32.SYS", "DOOR32.SYS", "2\r\n5\r\n38400\r\nBBS\r\n1\r\nDoor Thirtytwo\r\n", kDoor32Sys, "Door Thirtytwo"},
      {"door32.sys", "DOOR32.SYS", "2\n5\n38400\nBBS\n1\n\nHandle\n", kDoor32Sys, "Handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onDisk + " as " + c.asked);
    // A new folder for each row, because names match without regard to case: a DOOR.SYS left by
    // the first row could answer for the door.sys of the second.
    TempDir folder;
    folder.Write(c.onDisk, c.text);
    // Neighbouring rows expect the same type and caller, so values left in the session could make
    // a reader that did nothing appear to pass.
    door.session = DoorSession{};
    ASSERT_EQ(Read(folder.File(c.asked)), std::nullopt);
    EXPECT_EQ(door.session.DropFileType, c.type);
    EXPECT_EQ(door.session.CallerName, c.caller);
  }
}

TEST_F(DropReadTest, PathsInUpperCaseReachLowerCaseFiles) {
  // Every component is matched without regard to case.
  dir.Write("dorinfo3.def", Lines(13, {{4, "COM2"}, {7, "JOHN"}, {8, "DOE"}}));
  ASSERT_EQ(Read(Upper(dir.File("dorinfo3.def"))), std::nullopt);
  EXPECT_EQ(door.session.CallerName, "JOHN DOE");
  EXPECT_EQ(door.session.NodeNumber, 3);
  EXPECT_EQ(door.session.ComPort, 2);
}

// Two files fill one session, and USERINFO.DAT wins where both have a value: the name is "Info
// Name" over "DOOR NAME", the time 30 over 90. City and port come from DOOR.SYS alone and must
// survive the second read.
TEST_F(DropReadTest, UserInfoReadsTheDoorSysBesideIt) {
  dir.Write("door.sys", Lines(52, {{1, "COM1:"}, {10, "DOOR NAME"}, {11, "DOOR CITY"}, {19, "90"}, {53, "x"}}));
  dir.Write("userinfo.dat", Lines(19, {{1, "Info Name"}, {2, "14400"}, {8, "30"}}));
  const std::string path = dir.File("USERINFO.DAT");
  ASSERT_EQ(Read(path), std::nullopt);
  const DoorSession& s = door.session;
  // Reading DOOR.SYS on the way must not leave its path or its type behind in the session.
  EXPECT_EQ(s.DropFilePath, path);
  EXPECT_EQ(s.DropFileType, kUserInfoDat);
  EXPECT_EQ(s.CallerName, "Info Name");
  EXPECT_EQ(s.City, "DOOR CITY");
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.ConnectSpeed, "14400");
  EXPECT_EQ(s.TimeLimit, 30);
  // DOOR.SYS has a 53rd line, "x", yet nothing of it may remain in ExtraLines once USERINFO.DAT
  // has been read.
  EXPECT_EQ(s.ExtraLines, "");
}

// The fifth configuration entry is the port and the sixth the node. Missing entries give 1 for
// both. " 2 " is trimmed to "2", and "0" with "-2" falls back to port 1 and node 1 while
// ComPortText still keeps the "0" as given.
TEST_F(DropReadTest, GtUserTakesPortAndNodeFromTheConfiguration) {
  dir.Write("GTUSER.BBS", "A JOHN DOE X 2400 ANSI 06-14-26 60 45 09:30\r\n");
  struct Case {
    std::vector<std::string> config;
    std::string portText;
    int port, node;
  };
  const Case cases[] = {
      {{"x", "BBS", "Sys", "Op"}, "", 1, 1},
      {{"x", "BBS", "Sys", "Op", " 2 ", "3"}, "2", 2, 3},
      {{"x", "BBS", "Sys", "Op", "4"}, "4", 4, 1},
      {{"x", "BBS", "Sys", "Op", "0", "-2"}, "0", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.size());
    door.session = DoorSession{};
    ASSERT_EQ(Read(dir.File("GTUSER.BBS"), c.config), std::nullopt);
    EXPECT_EQ(door.session.ComPortText, c.portText);
    EXPECT_EQ(door.session.ComPort, c.port);
    EXPECT_EQ(door.session.NodeNumber, c.node);
    EXPECT_EQ(door.session.SecurityLevel, 52);
  }
}

TEST_F(DropReadTest, AnUnknownNameIsAConfigurationError) {
  dir.Write("NODE1.TXT", "JOHN\r\n");
  EXPECT_EQ(Read(dir.File("NODE1.TXT")), 1);
  EXPECT_EQ(TrimRight(door.local().RowText(2)),
            "Configuration error!  You must specify the path to one of the following:");
  EXPECT_EQ(TrimRight(door.local().RowText(3)), "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  EXPECT_EQ(TrimRight(door.local().RowText(4)), "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, TRIBBS.SYS or DOOR32.SYS");
  // The file holds a plausible caller name, but the choice rests on the file's name, so no reader
  // runs and the type stays unset.
  EXPECT_EQ(door.session.DropFileType, kNoDropFile);
  // The log names the file the door was given.
  EXPECT_EQ(ErrorLog().rfind("Portico: Configuration error: the drop file " + dir.File("NODE1.TXT") + " is no drop file", 0),
            0u)
      << ErrorLog();
}

TEST_F(DropReadTest, AMissingDropFileIsReportedWithTheReadersLocation) {
  struct Case {
    std::string name;
    std::string present;  // a file beside it that exists
    int location;
  };
  const Case cases[] = {
      {"CALLINFO.BBS", "", 20}, {"DOOR.SYS", "", 30},   {"DORINFO1.DEF", "", 40},
      {"GTUSER.BBS", "", 45},   {"PCBOARD.SYS", "", 50}, {"TRIBBS.SYS", "", 73},
      {"USERINFO.DAT", "", 30},  // the DOOR.SYS beside it is read first
      {"USERINFO.DAT", "DOOR.SYS", 75}, {"DOOR32.SYS", "", 80}, {"SFDOORS.DAT", "", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.present);
    TempDir folder;
    auto folderFiles = MakePosixFileSystem(folder.path());
    // This test builds its own Portico so that the watching console can be plugged in. The file
    // system and console are declared before it and so are destroyed after it. Its log lands in
    // folder, not in the fixture's dir.
    WatchingConsole watching(clock);
    Portico watched(Platform{clock, *folderFiles, watching, processes, env,
                             [](const LinkChoice&) { return std::unique_ptr<Link>(); }});
    if (!c.present.empty()) folder.Write(c.present, Lines(52, {{1, "COM1:"}}));
    watched.session.DropFilePath = folder.File(c.name);
    // A fatal stop leaves ReadDropFile as a SessionEnded exception. The flag tells that apart from
    // a normal return, which would otherwise go unnoticed.
    bool ended = false;
    try {
      watched.ReadDropFile({"x", "BBS", "Sys", "Op"});
    } catch (const SessionEnded&) {
      ended = true;
    }
    EXPECT_TRUE(ended);
    bool shown = false;
    // One matching Present is enough, since later ones show the cleared screen. Index 19 of the
    // text is column 20, the message is 27 characters long, and attribute 0x0c is colour 12 on
    // background 0.
    for (const auto& [row, attr] : watching.rows)
      shown = shown || (row.substr(19, 27) == "Error reading System File!!" && attr == 0x0c);
    EXPECT_TRUE(shown) << "no message at row 19, column 20 in 12 on 0";
    // Only the start of the log is compared, as far as the code and location reach; whatever
    // follows them is left open.
    EXPECT_EQ(folder.Read("PORTICO.ERR").substr(0, LogLine(53, c.location).size()), LogLine(53, c.location));
  }
}

TEST_F(DropReadTest, PcboardSysReadsPcboardDatAndTheUsersFile) {
  // 128 bytes plus these 16 make 144. The session keeps just the first 128, as the check on
  // PcboardSysRecord shows.
  std::string pcboard = PcboardSys("    ") + "EXTENSION BYTES!";  // today's 144-byte form
  dir.Write("pcboard.sys", pcboard);
  WritePcboardFamily();
  ASSERT_EQ(Read(dir.File("PCBOARD.SYS")), std::nullopt);
  const DoorSession& s = door.session;
  EXPECT_EQ(s.DropFileType, kPcboardSys);
  EXPECT_EQ(s.PcbDatPath, dir.File("PCBOARD.DAT"));
  EXPECT_EQ(s.UsersFilePath, dir.File("USERS"));
  EXPECT_EQ(s.PcboardSysRecord, pcboard.substr(0, 128));
  // Records in the users file are 400 bytes long, so bytes 400 to 799 are record 2, the one this
  // caller's PCBOARD.SYS leads to.
  EXPECT_EQ(s.UsersFileRecord, UsersFile().substr(400, 400));
  EXPECT_EQ(s.CallerName, "JOHN DOE");
  EXPECT_EQ(s.FirstName, "JOHN");
  EXPECT_EQ(s.ConnectSpeed, "28800");
  EXPECT_EQ(s.TimeLimit, 50);
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.City, "SPRINGFIELD");
  EXPECT_EQ(s.LastCallDate, "12-31-94");
  EXPECT_EQ(s.SecurityLevel, 20);
  EXPECT_EQ(s.TimesOn, 321);
  EXPECT_EQ(s.UsedTodayBefore, 15);
  EXPECT_EQ(s.PcbSysopFlag, "");  // line 78 of PCBOARD.DAT changes nothing
}

// No PCBOARD.DAT is written here, so the city, which comes from the users file, can be reached
// only through the file PCBDAT names.
TEST_F(DropReadTest, PcbdatNamesPcboardDatElsewhere) {
  dir.Write("PCBOARD.SYS", PcboardSys("    "));
  dir.Write("main.dat", PcboardDat(dir.File("USERS")));
  dir.Write("USERS", UsersFile());
  env.values["PCBDAT"] = dir.File("main.dat");
  ASSERT_EQ(Read(dir.File("PCBOARD.SYS")), std::nullopt);
  EXPECT_EQ(door.session.PcbDatPath, dir.File("main.dat"));
  EXPECT_EQ(door.session.City, "SPRINGFIELD");
}

TEST_F(DropReadTest, ABlankConnectSpeedEndsTheRunSilently) {
  for (std::string record : {PcboardSys("    "), std::string()}) {
    SCOPED_TRACE(record.size());
    // The connect speed is the five bytes at offset 18. The second pass keeps its record empty,
    // because an empty PCBOARD.SYS must end the run in the same way.
    if (!record.empty()) Put(record, 18, "     ");
    dir.Write("PCBOARD.SYS", record);
    EXPECT_EQ(Read(dir.File("PCBOARD.SYS")), 0);  // no PCBOARD.DAT needed
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(TrimRight(door.local().RowText(1)), "");
  }
}

TEST_F(DropReadTest, PcboardFamilyFailuresAreReported) {
  // Record 2 ends at byte 800, so 700 bytes leave only 300 of its 400.
  std::string shortUsers = UsersFile().substr(0, 700);
  struct Case {
    const char* name;
    bool dat, users;
    std::string usersFile;
    int code;
  };
  const Case cases[] = {
      {"record 2 cut short", true, true, shortUsers, 63},
      {"an empty users file", true, true, "", 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("PCBOARD.SYS", PcboardSys("    "));
    if (c.dat) folder.Write("PCBOARD.DAT", PcboardDat(folder.File("USERS")));
    if (c.users) folder.Write("USERS", c.usersFile);
    door.session = DoorSession{};
    // Every case logs to the same file in dir, so its length beforehand marks where the new entry
    // starts. Without this the second case would be checked against the first one's entry.
    std::string log = dir.Read("PORTICO.ERR");
    EXPECT_EQ(Read(folder.File("PCBOARD.SYS")), 1);
    std::string added = dir.Read("PORTICO.ERR").substr(log.size());
    EXPECT_EQ(added.substr(0, LogLine(c.code, 50).size()), LogLine(c.code, 50));
    // The caller's password is never shown.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(door.local().RowText(row).find("SECRET"), std::string::npos);
    EXPECT_EQ(added.find("SECRET"), std::string::npos);
  }
  dir.Write("PCBOARD.SYS", PcboardSys("    "));
  // A PCBOARD.DAT with nothing but empty lines fails with code 62, where a short users file gives
  // 63. The location is 50 for both.
  dir.Write("PCBOARD.DAT", Lines(28, {}));
  std::string log = ErrorLog();
  EXPECT_EQ(Read(dir.File("PCBOARD.SYS")), 1);
  EXPECT_EQ(ErrorLog().substr(log.size(), LogLine(62, 50).size()), LogLine(62, 50));
}

TEST_F(DropReadTest, UsersSysWithPcboardSysBesideIt) {
  struct Case {
    int version;
    size_t size, kept;
    std::string alias;
  };
  const Case cases[] = {{1499, 258, 258, ""}, {1500, 285, 285, "Jay"}, {1530, 258, 258, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.size));
    std::string pcboard = PcboardSys("    ");
    // PCBOARD.SYS gets a different caller, so JANE SMITH below can only have come from USERS.SYS.
    Put(pcboard, 84, "SOMEONE ELSE");
    dir.Write("pcboard.sys", pcboard);
    WritePcboardFamily();
    std::string users = UsersSys(c.version, c.size);
    dir.Write("users.sys", users);
    door.session = DoorSession{};
    ASSERT_EQ(Read(dir.File("USERS.SYS")), std::nullopt);
    const DoorSession& s = door.session;
    EXPECT_EQ(s.DropFileType, kUsersSys);
    EXPECT_EQ(s.PcbDatPath, dir.File("PCBOARD.DAT"));
    users.resize(c.kept, '\0');
    EXPECT_EQ(s.UsersSysRecord, users);
    EXPECT_EQ(s.CallerName, "JANE SMITH");  // not PCBOARD.SYS's
    EXPECT_EQ(s.Password, "PW");
    EXPECT_EQ(s.Language, "");
    EXPECT_EQ(s.MinutesUsed, 0);
    EXPECT_EQ(s.City, "TOWN");
    EXPECT_EQ(s.SecurityLevel, 110);
    EXPECT_EQ(s.ExpertMode, "N");
    EXPECT_EQ(s.LastCallDate, "12-31-94");  // from the users file
    EXPECT_EQ(s.ExpirationDate, "951231");
    EXPECT_EQ(s.TimeLimit, 50);            // from PCBOARD.SYS
    EXPECT_EQ(s.AliasName, c.alias);
    EXPECT_EQ(ErrorLog(), "");
  }
}

TEST_F(DropReadTest, UsersSysWithoutAWholePcboardSysStops) {
  // Once with no PCBOARD.SYS and once with 127 bytes, one short of the 128-byte record. Both stop
  // with code 1 and a message on the screen, but with no entry in the log.
  for (std::string pcboard : {std::string(), PcboardSys("    ").substr(0, 127)}) {
    SCOPED_TRACE(pcboard.size());
    TempDir folder;
    if (!pcboard.empty()) folder.Write("PCBOARD.SYS", pcboard);
    folder.Write("USERS.SYS", UsersSys(1000, 258));
    door.session = DoorSession{};
    // Both passes share one screen, so it is wiped first; otherwise the message from the first
    // pass could satisfy the check in the second.
    door.local().SetWindow(1, 25);
    door.local().ClearWindow();
    EXPECT_EQ(Read(folder.File("USERS.SYS")), 1);
    EXPECT_EQ(TrimRight(door.local().RowText(1)), "Error reading PCBOARD.SYS");
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(folder.Exists("PCBOARD.SYS"), !pcboard.empty());  // nothing is created
  }
}

TEST_F(DropReadTest, GtUserWithTooFewFieldsIsReported) {
  dir.Write("GTUSER.BBS", "A JOHN DOE\r\n");
  EXPECT_EQ(Read(dir.File("GTUSER.BBS")), 1);
  // The location is the same 45 as for a missing GTUSER.BBS, but the code is 5 instead of 53,
  // which keeps the two failures apart in the log.
  EXPECT_EQ(ErrorLog().substr(0, LogLine(5, 45).size()), LogLine(5, 45));
}

// --- DOOR32.SYS and the descriptors the BBS hands over ----------------------------

class Descriptors {
 public:
  // A call that fails leaves its fields at -1, and the tests assert the ones they need before
  // using them. Close-on-exec keeps the descriptors from passing to a program started by exec.
  Descriptors() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      socket = sv[0];
      peer = sv[1];
    }
    // O_NOCTTY keeps this pseudoterminal from becoming the controlling terminal of the test
    // process.
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      pipeRead = p[0];
      pipeWrite = p[1];
    }
    // Opened last and closed at once, to get a number that was just valid and no longer is. Done
    // earlier, the next open would receive the same number, and closed would name a live
    // descriptor.
    closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(closed);
  }
  ~Descriptors() {
    // closed is left out on purpose: its number may since have been given to another file, which a
    // second close would shut.
    for (int fd : {socket, peer, terminal, pipeRead, pipeWrite})
      if (fd >= 0) ::close(fd);
  }
  int socket = -1, peer = -1, terminal = -1, pipeRead = -1, pipeWrite = -1, closed = -1;
};

TEST(DescriptorKinds, SocketTerminalPipeAndClosed) {
  Descriptors fds;
  ASSERT_GE(fds.socket, 0);
  ASSERT_GE(fds.terminal, 0);
  ASSERT_GE(fds.pipeRead, 0);
  EXPECT_EQ(KindOfDescriptor(fds.socket), DescriptorKind::kSocket);
  EXPECT_EQ(KindOfDescriptor(fds.terminal), DescriptorKind::kTerminal);
  EXPECT_EQ(KindOfDescriptor(fds.pipeRead), DescriptorKind::kOther);
  EXPECT_EQ(KindOfDescriptor(fds.closed), DescriptorKind::kClosed);
  EXPECT_EQ(KindOfDescriptor(-1), DescriptorKind::kClosed);
}

// The descriptor's real kind decides along with the type line. A socket under type 2 or 0 gives
// "fd:N:telnet" and a terminal under type 1 gives "fd:N". A socket under type 1, a pipe, a closed
// number or an empty handle falls back to "stdio". With a Portico link set, Door32Link stays
// empty.
TEST_F(DropReadTest, Door32NamesTheLinkUnlessThePorticoLinkIsSet) {
  Descriptors fds;
  ASSERT_GE(fds.socket, 0);
  ASSERT_GE(fds.terminal, 0);
  auto n = [](int fd) { return std::to_string(fd); };
  struct Case {
    std::string type, handle, portico, link;
  };
  const Case cases[] = {
      {"2", n(fds.socket), "", "fd:" + n(fds.socket) + ":telnet"},
      {"0", n(fds.socket), "", "fd:" + n(fds.socket) + ":telnet"},
      {"1", n(fds.terminal), "", "fd:" + n(fds.terminal)},
      {"1", n(fds.socket), "", "stdio"},
      {"2", n(fds.pipeRead), "", "stdio"},
      {"2", n(fds.closed), "", "stdio"},
      {"0", "", "", "stdio"},
      {"2", n(fds.socket), "fd:0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "/" + c.handle + "/" + c.portico);
    // The setting lives in the platform, not the session, so resetting the session does not clear
    // it; it is assigned anew for each row.
    door.platform().namedLink = ParseLinkSetting(c.portico);
    dir.Write("DOOR32.SYS", c.type + "\r\n" + c.handle + "\r\n38400\r\nBBS 1.0\r\n7\r\nJohn Doe\r\nJD\r\n30\r\n45\r\n1\r\n2\r\n");
    door.session = DoorSession{};
    ASSERT_EQ(Read(dir.File("DOOR32.SYS")), std::nullopt);
    EXPECT_EQ(door.session.Door32Link, c.link);
    // Type "0" does not turn on local mode, whether or not a usable handle comes with it.
    EXPECT_EQ(door.session.LocalMode, 0);
    EXPECT_EQ(door.session.NodeNumber, 2);
  }
}

}  // namespace
}  // namespace vx::test
