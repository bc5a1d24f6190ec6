// The write-back: each format read from a real-world file and written back,
// compared whole against what the BBS must get.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "door/dropfiles.h"
#include "platform/numbers.h"
#include "support/door_fixture.h"
#include "support/drop_bytes.h"

namespace vx::test {
namespace {

// Reads drop files into a door session, writes them back, and compares the result whole with the
// bytes a BBS should find. Text formats start as lists of lines that are joined with a chosen line
// end, and the expected text is the same list with a few numbered lines replaced. Binary formats
// start as filled records, and the expected record is a copy with bytes patched at fixed offsets.
// A read has to come before each write-back, because the write works from the session the read
// filled. The shared `files` object counts changes to files and can fail, tear or crash a chosen
// one, so tests reset it before they count or arm it.
std::string Join(const std::vector<std::string>& lines, const char* eol) {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}
// Mixed line ends: LF after even lines, CR LF after odd ones, none after the last.
std::string Mixed(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 == lines.size() ? "" : i % 2 ? "\n" : "\r\n");
  return out;
}
// Works on its own copy of the lines, so the shared samples stay unchanged. Keys are line numbers
// from 1; a key of 0 would index before the start. A key past the end pads with empty lines first:
// 31 lines with {35, "1"} and {36, ""} become 36 lines, where 32 to 34 are empty.
std::vector<std::string> With(std::vector<std::string> lines, const std::map<int, std::string>& changes) {
  for (const auto& [n, text] : changes) {
    if (lines.size() < static_cast<size_t>(n)) lines.resize(n);
    lines[n - 1] = text;
  }
  return lines;
}

const std::vector<std::string> kDoorSys = {
    "COM2:", "38400", "8", "1", "115200", "Y", "N", "Y", "Y", "JOHN DOE", "SPRINGFIELD, IL", "217 555-1212",
    "217 555-1213", "SECRET", "100", "42", "12/31/94", "3600", "60", "gr", "24", "N", "1,2,3,4,5   ", "1",
    "12/31/99", "17", "Z", "5", "10", "100", "1024", "01/01/70", "C:\\BBS\\MAIN\\", "C:\\BBS\\FILES\\", "Big Sysop",
    "JD", "00:05", "Y", "Y", "Y", "14", "2", "12/30/94", "10:30", "00:00", "12", "2", "300", "4000",
    "Comment here", "1", "3"};

const std::vector<std::string> kCallInfo = {
    "JOHN DOE", "3", "SPRINGFIELD", "50", "45", "COLOR", "SECRET", "17", "5", "1", "10:30:00", "1,2",
    "0", "1024", "12", "0", "217-555-1212", "12/31/94 10:00", "N", "Z", "12/01/94", "42", "24", "0", "5", "10",
    "x", "REMOTE", "COM2", "01/01/70", "38400", "RELIABLE", "V42BIS/MNP", "NORMAL", "2", "NONE"};

const std::vector<std::string> kDorInfo = {"PORTICO TEST BBS", "BIG", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                                           "JOHN", "DOE", "SPRINGFIELD", "1", "100", "60", "-1"};

const std::vector<std::string> kSfDoors = {
    "17", "JOHN DOE", "SECRET", "JOHN", "38400", "2", "60", "3600", "C:\\SF\\", "TRUE", "100", "5", "10", "90",
    "37800", "0", "x", "y", "z", "w", "TRUE", "a", "b", "1", "0", "2", "1024", "12", "300", "4000",
    "217-555-1212", "SPRINGFIELD", "extra info"};

const std::vector<std::string> kTriBbs = {
    "17", "John Doe", "SECRET", "100", "Y", "Y", "60", "217-555-1212", "Springfield   ", "01/01/70",
    "2", "1", "14400", "0", "RELIABLE", "Y", "x", "Big Sysop", "Johnny"};

const std::vector<std::string> kUserInfo = {"John Doe", "38400", "a", "b", "Y", "10:30 x", "c", "60", "d",
                                            "10", "11", "e", "13", "f", "Johnny", "g", "170000", "18",
                                            "121294"};

// Base of all the write-back tests, the binary ones included. Each round trip goes through the one
// `door` object of the fixture, so what a case leaves in the session or the folder is there for
// the next case unless it is reset.
class WriteBackTest : public DoorFixture {
 protected:
  // Reads `name` from `text`, lets the time run as the status line would see
  // it at once (nothing used in the door yet), and writes it back.
  std::string RoundTrip(const std::string& name, const std::string& text,
                        const std::function<void(DoorSession&)>& change = nullptr) {
    dir.Write(name, text);
    // A fresh session for each call, or values from the format tried before would show up in this
    // one's output.
    door.session = DoorSession{};
    door.session.DropFilePath = dir.File(name);
    // std::nullopt is the result expected of a call that succeeds; the failure tests below expect
    // 1 instead.
    EXPECT_EQ(Ends([&] { door.ReadDropFile({"x", "BBS", "Sys", "Op"}); }), std::nullopt);
    door.session.MinutesLeft = door.session.TimeLimit;
    // Runs after MinutesLeft is set to the limit, so a change may overwrite the minutes, as the 12
    // in TheSessionsChangesGoBack does.
    if (change) change(door.session);
    EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);
    return dir.Read(name);
  }
  // The log keeps growing within a test, so a loop that provokes several errors has to compare
  // from the length it had before, as ByteFieldsOutOfRangeWriteNothing does.
  std::string ErrorLog() { return dir.Read("PORTICO.ERR"); }
};

TEST_F(WriteBackTest, TextFormatsRoundTrip) {
  // The sizes are checked first because a lost comma between two string literals would join them
  // without a compiler error and move every later line up by one.
  ASSERT_EQ(kDoorSys.size(), 52u);
  ASSERT_EQ(kCallInfo.size(), 36u);
  ASSERT_EQ(kDorInfo.size(), 13u);
  ASSERT_EQ(kSfDoors.size(), 33u);
  ASSERT_EQ(kTriBbs.size(), 19u);
  ASSERT_EQ(kUserInfo.size(), 19u);
  struct Case {
    std::string name, text, written;
  };
  // The short forms drop only trailing lines, so the numbers of those that remain still hold.
  const std::vector<std::string> doorShort(kDoorSys.begin(), kDoorSys.begin() + 31);
  const std::vector<std::string> callShort(kCallInfo.begin(), kCallInfo.begin() + 31);
  const std::vector<std::string> dorShort(kDorInfo.begin(), kDorInfo.begin() + 12);
  const std::vector<std::string> sfShort(kSfDoors.begin(), kSfDoors.begin() + 32);
  const std::vector<std::string> dorBlanks = With(kDorInfo, {{11, " 100"}, {12, " 60"}});
  const Case cases[] = {
      // Every line as read: the date with its slashes, graphics in lower
      // case, the blanks after the conference flags.
      {"DOOR.SYS", Crlf(kDoorSys), Crlf(kDoorSys)},
      // The 31-line short form comes back with line 32, LF-only as it came.
      {"door.sys", Join(doorShort, "\n"), Join(With(doorShort, {{32, ""}}), "\n")},
      {"CALLINFO.BBS", Mixed(kCallInfo), Crlf(kCallInfo)},
      // Lines 32-36 filled in; the node number defaults to 1.
      {"CALLINFO.BBS", Crlf(callShort), Crlf(With(callShort, {{35, "1"}, {36, ""}}))},
      // Unchanged numbers as the BBS wrote them, with or without the blank
      // the door writes; no final line end in the file read.
      {"DORINFO1.DEF", Mixed(kDorInfo), Crlf(kDorInfo)},
      {"dorinfo1.def", Join(dorShort, "\n"), Join(dorShort, "\n")},
      {"DORINFO1.DEF", Crlf(dorBlanks), Crlf(dorBlanks)},
      {"SFDOORS.DAT", Crlf(kSfDoors), Crlf(kSfDoors)},
      {"SFDOORS.DAT", Join(sfShort, "\n"), Join(sfShort, "\n")},
      {"SFDOORS.DAT", Join(kSfDoors, "\r"), Join(kSfDoors, "\r")},
      // Blanks kept, the alias of line 19 kept, port speed "0" is the connect speed.
      {"TRIBBS.SYS", Join(kTriBbs, "\n"), Join(With(kTriBbs, {{14, "14400"}}), "\n")},
      {"USERINFO.DAT", Mixed(kUserInfo), Crlf(kUserInfo)},
  };
  dir.Write("DOOR.SYS", Crlf(kDoorSys));  // beside USERINFO.DAT
  for (const Case& c : cases) {
    // The line count tells apart cases that share a file name, such as the three for SFDOORS.DAT.
    SCOPED_TRACE(c.name + " of " + std::to_string(SplitLines(c.text).size()) + " lines");
    EXPECT_EQ(RoundTrip(c.name, c.text), c.written);
    // The DOOR.SYS cases leave their own text in that file, so the full sample is put back for the
    // USERINFO.DAT case, which reads it too.
    dir.Write("DOOR.SYS", Crlf(kDoorSys));
  }
  EXPECT_EQ(dir.Read("DOOR.SYS"), Crlf(kDoorSys));  // read beside USERINFO.DAT, never written
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(WriteBackTest, TheSessionsChangesGoBack) {
  auto sysopChanges = [](DoorSession& s) {
    s.MinutesLeft = 12;
    s.MinutesUsed = 40;
    s.SecurityLevel += 1;
    s.LocalDisplay = 0;
    s.PrinterOn = -1;
  };
  struct Case {
    std::string name, text, written;
  };
  const Case cases[] = {
      {"DOOR.SYS", Crlf(kDoorSys),
       Crlf(With(kDoorSys, {{6, "N"}, {7, "Y"}, {15, "101"}, {19, "12"}}))},
      {"CALLINFO.BBS", Crlf(kCallInfo), Crlf(With(kCallInfo, {{4, "51"}, {5, "12"}, {9, "40"}}))},
      {"DORINFO1.DEF", Crlf(kDorInfo), Crlf(With(kDorInfo, {{11, " 101"}, {12, " 12"}}))},
      {"SFDOORS.DAT", Crlf(kSfDoors), Crlf(With(kSfDoors, {{7, "12"}, {11, "101"}}))},
      {"TRIBBS.SYS", Crlf(kTriBbs), Crlf(With(kTriBbs, {{4, "101"}, {7, "12"}, {14, "14400"}}))},
      {"USERINFO.DAT", Crlf(kUserInfo), Crlf(With(kUserInfo, {{8, "12"}}))},
  };
  dir.Write("DOOR.SYS", Crlf(kDoorSys));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoundTrip(c.name, c.text, sysopChanges), c.written);
    dir.Write("DOOR.SYS", Crlf(kDoorSys));
  }
}

TEST_F(WriteBackTest, ConvertedLinesAndLocalCalls) {
  // A session at 14400 keeps its speed and the 36 lines.
  EXPECT_EQ(RoundTrip("CALLINFO.BBS", Crlf(With(kCallInfo, {{2, "14400"}}))), Crlf(With(kCallInfo, {{2, "14400"}})));
  // A local DORINFO call writes COM0 whatever the file said.
  EXPECT_EQ(RoundTrip("DORINFO2.DEF", Crlf(With(kDorInfo, {{4, "LOCAL"}}))), Crlf(With(kDorInfo, {{4, "COM0"}})));
  // DOOR.SYS line 1 "LOCAL" comes back as COM0:.
  EXPECT_EQ(RoundTrip("DOOR.SYS", Crlf(With(kDoorSys, {{1, "LOCAL"}}))), Crlf(With(kDoorSys, {{1, "COM0:"}})));
  // SFDOORS.DAT and TRIBBS.SYS write a local call as "0".
  EXPECT_EQ(RoundTrip("SFDOORS.DAT", Crlf(With(kSfDoors, {{5, "LOCAL"}}))), Crlf(With(kSfDoors, {{5, "0"}})));
  EXPECT_EQ(RoundTrip("TRIBBS.SYS", Crlf(With(kTriBbs, {{13, "0"}}))), Crlf(With(kTriBbs, {{13, "0"}})));
  // Names lose their control characters on the way in.
  EXPECT_EQ(RoundTrip("DOOR.SYS", Crlf(With(kDoorSys, {{10, "JOHN\x1b[2J DOE"}}))),
            Crlf(With(kDoorSys, {{10, "JOHN[2J DOE"}})));
}

TEST_F(WriteBackTest, DoorSysLineCounts) {
  // Takes the list by value and needs n to be no larger than its size, since it copies up to
  // begin() + n unchecked.
  auto first = [](size_t n, std::vector<std::string> l) { return std::vector<std::string>(l.begin(), l.begin() + n); };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    const char* eol;
  };
  // Every line the BBS wrote comes back, the empty ones too; lines after
  // line 52 are kept, each line before them in its place; LF stays LF, and
  // CR CR LF becomes CR LF.
  const Case cases[] = {
      {"33 lines", first(33, kDoorSys), "\r\n"},
      {"line 33 empty", With(kDoorSys, {{33, ""}}), "\r\n"},
      {"line 34 empty", With(kDoorSys, {{34, ""}}), "\r\n"},
      {"lines 33 and 34 empty", With(kDoorSys, {{33, ""}, {34, ""}}), "\r\n"},
      {"40 lines, line 33 empty", first(40, With(kDoorSys, {{33, ""}})), "\r\n"},
      {"after line 52", With(kDoorSys, {{33, ""}, {34, ""}, {53, " extra  "}, {54, "more"}}), "\n"},
      {"CR CR LF", kDoorSys, "\r\r\n"},
      {"CR CR LF, 31 lines", first(31, kDoorSys), "\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> back = c.lines;
    // Only files shorter than 32 lines grow: 31 lines come back as 32 with the last one empty,
    // while 33 or 40 keep their count.
    if (back.size() < 32) back.resize(32);
    // The std::string makes this compare the characters; two const char pointers would compare
    // addresses, and equal literals need not share one.
    EXPECT_EQ(RoundTrip("DOOR.SYS", Join(c.lines, c.eol)), Join(back, c.eol == std::string("\n") ? "\n" : "\r\n"));
  }
}

// Where the door may make files beside the drop file, a new file takes its
// name (keeping its owner, group and mode); elsewhere it is rewritten in place.
TEST_F(WriteBackTest, ReplacedWhereTheFolderAllowsInPlaceElsewhere) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "folder closed to the door" : "folder open to the door");
    // The closed folder is simulated through `files`, not by folder permissions, which would not
    // hold back a test run as root.
    files.foldersClosed = closed;
    dir.Write("DOOR.SYS", Crlf(With(kDoorSys, {{19, "45"}})));
    // 0604 is an unlikely default mode, so a new file that did not copy the old one's mode would
    // be noticed.
    ASSERT_EQ(::chmod(dir.File("DOOR.SYS").c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    // Only root may give a file to another owner. For other users the owner and group checks below
    // still run, but with the ids the file already had.
    if (root) {
      ASSERT_EQ(::chown(dir.File("DOOR.SYS").c_str(), 1234, 2345), 0);
    }
    struct stat before{}, after{};
    ASSERT_EQ(::stat(dir.File("DOOR.SYS").c_str(), &before), 0);
    EXPECT_EQ(RoundTrip("DOOR.SYS", Crlf(kDoorSys)), Crlf(kDoorSys));
    ASSERT_EQ(::stat(dir.File("DOOR.SYS").c_str(), &after), 0);
    // The inode number tells the two ways apart: it stays the same when the file is rewritten in
    // place and differs when a new file takes the name. RoundTrip writes the sample between the
    // two stat calls, so this also relies on dir.Write keeping the inode of an existing file.
    EXPECT_EQ(after.st_ino == before.st_ino, closed);
    // The mask drops the file type bits from st_mode and leaves the permission bits to compare.
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_FALSE(dir.Exists("DOOR.$$$"));
  }
}

// Killed before or in the middle of any step of the write-back, the BBS
// finds its drop file whole: the old one or the new one, nothing between.
TEST_F(WriteBackTest, TheDropFileIsOldOrNewAfterAKillAtAnyStep) {
  const std::string old = Crlf(With(kDoorSys, {{19, "45"}, {23, "1,2,3,4,5"}})) + std::string(300, 'x') +
                          "\r\n";  // a long tail a torn rewrite would leave behind
  const std::string updated = Crlf(With(kDoorSys, {{23, "1,2,3,4,5"}}));
  for (bool tear : {false, true}) {
    // No step count is written down: n rises until a write-back finishes before reaching change n.
    // That last run has to produce the new file, and then the loop ends. If the write-back gains a
    // step, the loop covers it by itself.
    for (int n = 1;; ++n) {
      SCOPED_TRACE((tear ? "torn at change " : "killed at change ") + std::to_string(n));
      dir.Write("DOOR.SYS", old);
      door.session = DoorSession{};
      door.session.DropFilePath = dir.File("DOOR.SYS");
      ASSERT_EQ(Ends([&] { door.ReadDropFile({"x", "BBS", "Sys", "Op"}); }), std::nullopt);
      door.session.MinutesLeft = 60;
      door.session.ExtraLines.clear();  // the tail goes: the new file is shorter
      // Counting starts here, so change 1 is the first change of the write-back and not one made
      // while preparing the case.
      files.Reset();
      tear ? files.TearAtChange(n) : files.CrashAtChange(n);
      bool killed = false;
      try {
        // Called directly and not through Ends, so that the simulated crash reaches the handler
        // here.
        door.WriteDropFile();
      } catch (const SimulatedCrash&) {
        killed = true;
      }
      // Disarms the crash, so that it cannot strike in the next round's preparation.
      files.Reset();
      const std::string now = dir.Read("DOOR.SYS");
      EXPECT_TRUE(now == old || now == updated) << now;
      if (!killed) {
        EXPECT_EQ(now, updated);
        break;
      }
    }
  }
}

TEST_F(WriteBackTest, ReadOnlyFormatsWriteNothing) {
  struct Case {
    std::string name, text;
  };
  const Case cases[] = {{"GTUSER.BBS", "A JOHN DOE X 2400 ANSI 06-14-26 60 45 09:30\n"},
                        {"DOOR32.SYS", "2\n5\n38400\nBBS\n1\nJohn Doe\nJD\n30\n45\n1\n1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.Reset();
    EXPECT_EQ(RoundTrip(c.name, c.text), c.text);
    // Equal text alone would also pass if the file were rewritten with the same bytes; the count
    // of changes shows that it was not touched.
    EXPECT_EQ(files.changes(), 0);
  }
}

TEST_F(WriteBackTest, AFailedWriteIsReported) {
  dir.Write("DOOR.SYS", Crlf(kDoorSys));
  door.session.DropFilePath = dir.File("DOOR.SYS");
  ASSERT_EQ(Ends([&] { door.ReadDropFile({}); }), std::nullopt);
  // Lets the very first change fail as on a full disk. The call must then end with 1 and log
  // number 61; the tests below expect 53 for a missing USERS file, 70 for EACCES and 5 for a value
  // out of range.
  files.FailChange(1, ENOSPC);
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), 1);
  // Compares only the start of the log, as long as the expected line, so text after it does not
  // matter.
  EXPECT_EQ(ErrorLog().substr(0, LogLine(61, kLocWriteBack).size()), LogLine(61, kLocWriteBack));
}

// --- PCBoard binary formats -------------------------------------------------------

std::string UsersSys(int version, size_t size) {
  // Builds a USERS.SYS record of the given size, which must reach past byte 221 for the fields set
  // below.
  std::string r(size, '\0');
  // Fills everything after the two version bytes with a repeating alphabet, so a byte the
  // write-back disturbs by mistake differs from the expected record. Byte 2 is 'C', and so is byte
  // 28.
  for (size_t i = 2; i < size; ++i) r[i] = static_cast<char>('A' + i % 26);
  Put(r, 0, Le16(version));
  // Text fields are padded with blanks to their full width: 10 letters and 16 blanks fill bytes 40
  // to 65, and the next field starts at 66.
  Put(r, 40, "JANE SMITH" + std::string(16, ' '));
  Put(r, 66, "TOWN" + std::string(21, ' '));
  Put(r, 91, "PW" + std::string(11, ' '));
  Put(r, 104, "555-1234" + std::string(6, ' '));
  Put(r, 118, "555-9876" + std::string(6, ' '));
  Put(r, 134, "09:00 ");
  r[140] = 1;
  Put(r, 141, "Z");
  Put(r, 145, Le16(110));
  Put(r, 147, Le16(77));
  r[149] = 25;
  Put(r, 150, Le16(3));
  Put(r, 152, Le16(4));
  Put(r, 158, "Plays often" + std::string(20, ' '));
  Put(r, 220, Le16(12));
  // Only the 285-byte form has this tail: 4 characters and 23 blanks are 27 bytes, 258 to 284, up
  // to the very end of the record.
  if (size == 285) Put(r, 258, "1Jay" + std::string(23, ' '));
  return r;
}

// Adds the files that the binary formats lean on: PCBOARD.DAT, which names the path of the USERS
// file, and USERS with the caller's record.
class PcboardWriteBackTest : public WriteBackTest {
 protected:
  // Loops also call this by hand, because a case changes or removes these files and the next one
  // needs them as they were.
  void SetUp() override {
    dir.Write("PCBOARD.DAT", PcboardDat(dir.File("USERS")));
    dir.Write("USERS", UsersFile());
  }
  void ReadAs(const std::string& path) {
    door.session = DoorSession{};
    door.session.DropFilePath = path;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on with a half-filled session.
    ASSERT_EQ(Ends([&] { door.ReadDropFile({}); }), std::nullopt);
    door.session.MinutesLeft = door.session.TimeLimit;
  }
};

TEST_F(PcboardWriteBackTest, PcboardSysUntouchedSessionKeepsEveryByte) {
  // The 16 bytes follow a record of 128; they have to survive although no session field stands for
  // them.
  const std::string pcboard = PcboardSys("ENG ") + "EXTENSION BYTES!";  // 144 bytes
  dir.Write("PCBOARD.SYS", pcboard);
  ReadAs(dir.File("PCBOARD.SYS"));
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);
  EXPECT_EQ(dir.Read("PCBOARD.SYS"), pcboard);
  EXPECT_EQ(dir.Read("USERS"), UsersFile());
}

TEST_F(PcboardWriteBackTest, PcboardSysCarriesTheSessionsChanges) {
  const std::string pcboard = PcboardSys("ENG ") + "EXTENSION BYTES!";
  dir.Write("PCBOARD.SYS", pcboard);
  ReadAs(dir.File("PCBOARD.SYS"));
  DoorSession& s = door.session;
  s.SecurityLevel = 21;  // the sysop raised it
  s.PcbSysopFlag = "X";
  s.PageBell = -1;
  s.MinutesUsed = 25;
  s.MinutesLeft = 30;
  s.Language = "FR";
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);
  std::string wantPcboard = pcboard;
  Put(wantPcboard, 4, "-1");
  Put(wantPcboard, 8, "X");
  Put(wantPcboard, 54, Le16(25));
  Put(wantPcboard, 80, "FR  ");
  Put(wantPcboard, 109, Le16(30));
  EXPECT_EQ(dir.Read("PCBOARD.SYS"), wantPcboard);
  // The raised level goes to USERS and not to PCBOARD.SYS. The caller's record starts at byte 400,
  // so the level is byte 107 within it, a single byte.
  std::string wantUsers = UsersFile();
  wantUsers[400 + 107] = 21;
  EXPECT_EQ(dir.Read("USERS"), wantUsers);
}

TEST_F(PcboardWriteBackTest, UsersSysUpdatesAllThreeFiles) {
  struct Case {
    int version;
    size_t size, written;
  };
  const Case cases[] = {{1499, 258, 258}, {1500, 285, 285}, {1530, 258, 258}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.size));
    SetUp();
    dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
    const std::string users = UsersSys(c.version, c.size);
    dir.Write("USERS.SYS", users);
    ReadAs(dir.File("USERS.SYS"));
    DoorSession& s = door.session;
    s.SecurityLevel = 111;
    s.MinutesUsed = 7;
    s.MinutesLeft = 45;
    s.TimeAdjust = -5;
    // Fixes the clock so that the time written at byte 134 of USERS.SYS is known: "10:42 ".
    clock.Set({2026, 6, 15, 10, 42, 0, 0});
    EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);

    std::string wantUsersFile = UsersFile();
    // A reference, so every change to r is a change to wantUsersFile.
    std::string& r = wantUsersFile;
    // The users record takes USERS.SYS's caller fields.
    Put(r, 400 + 25, "TOWN" + std::string(20, ' '));
    // The fields are one byte narrower in USERS than in USERS.SYS: a phone has 13 bytes instead of
    // 14, the town 24 instead of 25 and the comment 30 instead of 31. Copying at the wider size
    // would run into the next field.
    Put(r, 400 + 61, "555-1234" + std::string(5, ' '));
    Put(r, 400 + 74, "555-9876" + std::string(5, ' '));
    Put(r, 400 + 98, "Y");
    r[400 + 107] = 111;
    Put(r, 400 + 108, Le16(77));
    r[400 + 110] = 25;
    Put(r, 400 + 111, Le16(3));
    Put(r, 400 + 113, Le16(4));
    Put(r, 400 + 123, "Plays often" + std::string(19, ' '));
    EXPECT_EQ(dir.Read("USERS"), r);

    std::string wantPcboard = PcboardSys("ENG ");  // its language is not USERS.SYS's to write
    Put(wantPcboard, 54, Le16(7));
    Put(wantPcboard, 109, Le16(45));
    EXPECT_EQ(dir.Read("PCBOARD.SYS"), wantPcboard);

    std::string wantUsersSys = users;
    wantUsersSys.resize(c.written, '\0');
    wantUsersSys[39] = 1;
    Put(wantUsersSys, 134, "10:42 ");
    Put(wantUsersSys, 145, Le16(111));
    // The 7 matches the 12 read from this place plus the TimeAdjust of -5. MinutesUsed is 7 here
    // as well, but the test without PCBOARD.DAT or USERS sets that alone and expects the 12 to
    // stay.
    Put(wantUsersSys, 220, Le16(7));
    Put(wantUsersSys, 222, Le16(35063));  // 951231
    if (c.written == 285) Put(wantUsersSys, 259, (c.size == 285 ? "Jay" : "") + std::string(c.size == 285 ? 23 : 26, ' '));
    EXPECT_EQ(dir.Read("USERS.SYS"), wantUsersSys);
  }
}

TEST_F(PcboardWriteBackTest, UsersSysGivesTheUsersFileOnlyWhatItCarries) {
  // As some BBS packages write it: phones padded with NULs, no home phone,
  // no protocol and no comment.
  std::string users = UsersSys(1000, 258);
  // The length of 14 is needed because the text holds NULs: built from the pointer alone, the
  // string would end after the 8 characters of the number.
  Put(users, 104, std::string("555-1234\0\0\0\0\0\0", 14));
  Put(users, 118, std::string(14, '\0'));
  users[141] = '\0';
  Put(users, 158, std::string(31, '\0'));
  dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
  dir.Write("USERS.SYS", users);
  ReadAs(dir.File("USERS.SYS"));
  EXPECT_EQ(door.session.DataPhone, "555-1234");
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);
  // The home phone at 74 and the comment at 123 are left out on purpose: a field that is all NULs
  // in USERS.SYS must not wipe what the users record holds.
  std::string want = UsersFile();
  Put(want, 400 + 25, "TOWN" + std::string(20, ' '));
  Put(want, 400 + 61, "555-1234" + std::string(5, ' '));
  Put(want, 400 + 98, "Y");
  want[400 + 107] = 110;
  Put(want, 400 + 108, Le16(77));
  want[400 + 110] = 25;
  Put(want, 400 + 111, Le16(3));
  Put(want, 400 + 113, Le16(4));
  EXPECT_EQ(dir.Read("USERS"), want);
  std::string wantUsersSys = users;
  wantUsersSys[39] = 1;
  Put(wantUsersSys, 134, HourMinuteText(clock.Now()) + " ");
  Put(wantUsersSys, 222, Le16(35063));
  EXPECT_EQ(dir.Read("USERS.SYS"), wantUsersSys);
}

TEST_F(PcboardWriteBackTest, WithoutPcboardDatOrUsersFileOnlyTheDropFilesGoBack) {
  struct Case {
    std::string drop, missing;
  };
  const Case cases[] = {{"PCBOARD.SYS", "PCBOARD.DAT"}, {"PCBOARD.SYS", "USERS"},
                        {"USERS.SYS", "PCBOARD.DAT"}, {"USERS.SYS", "USERS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop + " without " + c.missing);
    SetUp();
    ASSERT_EQ(std::remove(dir.File(c.missing).c_str()), 0);
    dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
    dir.Write("USERS.SYS", UsersSys(1500, 285));
    // The note appears during the read, so the capture has to surround ReadAs and end before the
    // text is compared.
    testing::internal::CaptureStderr();
    ReadAs(dir.File(c.drop));
    std::string note = testing::internal::GetCapturedStderr();
    std::string alone = c.drop == "USERS.SYS" ? "PCBOARD.SYS and USERS.SYS alone, and only they are"
                                              : "PCBOARD.SYS alone, and only it is";
    EXPECT_EQ(note, "Portico: " + dir.File(c.missing) + " is not there: the caller plays from " + alone +
                        " written back.\n");
    DoorSession& s = door.session;
    EXPECT_EQ(s.CallerName, c.drop == "USERS.SYS" ? "JANE SMITH" : "JOHN DOE");
    EXPECT_EQ(s.TimeLimit, 50);
    s.MinutesUsed = 7;
    s.MinutesLeft = 45;
    files.Reset();
    EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), std::nullopt);
    // One change for each drop file written: PCBOARD.SYS and USERS.SYS when the caller came in
    // through USERS.SYS, otherwise PCBOARD.SYS alone.
    EXPECT_EQ(files.changes(), c.drop == "USERS.SYS" ? 2 : 1);
    EXPECT_FALSE(dir.Exists(c.missing));
    // Without PCBOARD.DAT the USERS file is still in the folder but nothing names its path, so it
    // must stay as it was.
    if (c.missing != "USERS") {
      EXPECT_EQ(dir.Read("USERS"), UsersFile());
    }
    std::string wantPcboard = PcboardSys("ENG ");
    Put(wantPcboard, 54, Le16(7));
    Put(wantPcboard, 109, Le16(45));
    EXPECT_EQ(dir.Read("PCBOARD.SYS"), wantPcboard);
    std::string wantUsersSys = UsersSys(1500, 285);
    // When PCBOARD.SYS is the drop file, a USERS.SYS lying beside it is not written at all.
    if (c.drop == "USERS.SYS") {
      wantUsersSys[39] = 1;
      Put(wantUsersSys, 134, HourMinuteText(clock.Now()) + " ");
      // The expiration day at 222 stays USERS.SYS's own.
    }
    EXPECT_EQ(dir.Read("USERS.SYS"), wantUsersSys);
    EXPECT_EQ(ErrorLog(), "");
  }
}

TEST_F(PcboardWriteBackTest, ByteFieldsOutOfRangeWriteNothing) {
  struct Case {
    std::string path;
    int32_t level;
    int16_t lines;
  };
  // The level and the screen lines are stored in single bytes, which hold 0 to 255. 256 is the
  // first level too large, and -1 is below the range for the lines.
  const Case cases[] = {{"PCBOARD.SYS", 256, 24}, {"PCBOARD.SYS", 20, -1}, {"USERS.SYS", 300, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.level));
    dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
    dir.Write("USERS.SYS", UsersSys(1500, 285));
    ReadAs(dir.File(c.path));
    door.session.SecurityLevel = c.level;
    door.session.ScreenLines = c.lines;
    // Makes the session differ from the file, so an early write of PCBOARD.SYS would show. All
    // three files must stay unchanged, which means the ranges have to be checked before the first
    // write.
    door.session.MinutesLeft = 1;
    files.Reset();
    std::string log = ErrorLog();
    EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), 1);
    EXPECT_EQ(dir.Read("USERS"), UsersFile());
    EXPECT_EQ(dir.Read("PCBOARD.SYS"), PcboardSys("ENG "));
    EXPECT_EQ(dir.Read("USERS.SYS"), UsersSys(1500, 285));
    EXPECT_EQ(ErrorLog().substr(log.size(), LogLine(5, kLocWriteBack).size()), LogLine(5, kLocWriteBack));
  }
}

TEST_F(PcboardWriteBackTest, AMissingUsersFileIsReportedNotCreated) {
  dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
  ReadAs(dir.File("PCBOARD.SYS"));
  // Removed after the read, unlike in the test before last: a session that began with a USERS file
  // must not quietly go on without it, and the write-back ends with 1.
  ASSERT_EQ(std::remove(dir.File("USERS").c_str()), 0);
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), 1);
  EXPECT_FALSE(dir.Exists("USERS"));
  EXPECT_EQ(dir.Read("PCBOARD.SYS"), PcboardSys("ENG "));
  EXPECT_EQ(ErrorLog().substr(0, LogLine(53, kLocWriteBack).size()), LogLine(53, kLocWriteBack));
}

TEST_F(PcboardWriteBackTest, AFailedUsersFileWriteStopsTheRest) {
  dir.Write("PCBOARD.SYS", PcboardSys("ENG "));
  ReadAs(dir.File("PCBOARD.SYS"));
  door.session.MinutesLeft = 1;
  // USERS is written first, so failing change 1 hits it. PCBOARD.SYS must then keep its old
  // minutes, although the session now has 1 left.
  files.FailChange(1, EACCES);
  EXPECT_EQ(Ends([&] { door.WriteDropFile(); }), 1);
  EXPECT_EQ(dir.Read("PCBOARD.SYS"), PcboardSys("ENG "));
  EXPECT_EQ(ErrorLog().substr(0, LogLine(70, kLocWriteBack).size()), LogLine(70, kLocWriteBack));
}

}  // namespace
}  // namespace vx::test
