// One real run of varnex for each kind of drop file a BBS writes: the door
// reads the caller from it, plays (the caller quits at once), files the
// caller as record 4 after the three computer traders and gives the BBS its
// drop file back. All runs go at the same time, each in its own game folder
// with the BBS's files in a node folder beside it.
#include <functional>
#include <map>
#include <memory>

#include "door/dropfiles.h"
#include "platform/numbers.h"
#include "support/drop_bytes.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

constexpr int kLimit = 60;  // minutes left when the door starts

std::string Field(std::string_view text, size_t width, char fill = ' ') {
  std::string out(text.substr(0, std::min(width, text.size())));
  out.resize(width, fill);
  return out;
}
Lines With(Lines lines, int n, const std::string& text) {
  lines[static_cast<size_t>(n) - 1] = text;
  return lines;
}

// What the clock can have done while a run lasted (well under a minute):
// the minutes left and used may have crossed one minute boundary.
struct Moment {
  int left;        // minutes left as the door writes them back
  int used;        // minutes used since the logon
  std::string hhmm;  // the time of day of the write-back
};

// --- The PCBoard family: PCBOARD.SYS, PCBOARD.DAT, the users file, USERS.SYS ----

struct PcbCaller {
  std::string name = "JOHN Q PUBLIC";
  std::string city = "SPRINGFIELD";
  std::string dataPhone = "217-555-0001", homePhone = "217-555-0002";
  bool expert = true;
  char protocol = 'Z';
  int level = 20, timesOn = 321, screenLines = 24, uploads = 5, downloads = 6;
  std::string comment = "Likes the stock market";
  int node = 7;
};

// PCBOARD.SYS of a remote caller (users-file record 2), every field in the
// form the write-back gives it; the minutes used hold 999 until then.
std::string PcboardSys(const PcbCaller& c, int logonMinute, int used = 999, int left = kLimit) {
  std::string r(128, ' ');
  Put(r, 0, "-1 0 0-1");  // local display, printer, page bell, caller alarm
  r[8] = ' ';            // sysop flag
  Put(r, 9, "-1");        // error correcting
  Put(r, 11, "YN");       // graphics, node chat
  Put(r, 13, "38400");
  Put(r, 18, "28800");
  Put(r, 23, Le16(2));
  Put(r, 25, Field("JOHN", 15));
  Put(r, 40, Field("SECRET", 12));
  Put(r, 52, Le16(logonMinute));
  Put(r, 54, Le16(used));
  Put(r, 56, "09:50");
  Put(r, 61, Le16(kLimit));
  Put(r, 63, Le16(1024));
  Put(r, 65, "0");
  Put(r, 84, Field(c.name, 25));
  Put(r, 109, Le16(left));
  r[111] = static_cast<char>(c.node);
  r[125] = '1';
  return r;
}

// Three 400-byte records of patterned bytes; the caller's is record 2.
std::string UsersFile(const PcbCaller& c) {
  std::string file(1200, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 % 251);
  std::string r = file.substr(400, 400);
  Put(r, 25, Field(c.city, 24));
  Put(r, 61, Field(c.dataPhone, 13));
  Put(r, 74, Field(c.homePhone, 13));
  Put(r, 87, "260614");
  r[98] = c.expert ? 'Y' : 'N';
  r[99] = c.protocol;
  Put(r, 101, "260601");
  r[107] = static_cast<char>(c.level);
  Put(r, 108, Le16(c.timesOn));
  r[110] = static_cast<char>(c.screenLines);
  Put(r, 111, Le16(c.uploads));
  Put(r, 113, Le16(c.downloads));
  Put(r, 123, Field(c.comment, 30));
  Put(r, 183, Le16(15));
  Put(r, 185, "951231");
  Put(file, 400, r);
  return file;
}

std::string PcboardDat(const std::string& usersPath) {
  Lines lines(80, "dat line");
  lines[28] = usersPath;
  return JoinLines(lines, "\r\n");
}

// USERS.SYS (258 bytes, version 1000) of the same caller; the door sets
// byte 39 and the time of day at 134 on the way back.
std::string UsersSys(const PcbCaller& c, char byte39 = 0, const std::string& hhmm = "00:00") {
  std::string r(258, '\0');
  Put(r, 0, Le16(1000));
  r[39] = byte39;
  Put(r, 40, Field(c.name, 26, '\0'));
  Put(r, 66, Field(c.city, 25, '\0'));
  Put(r, 91, Field("PW", 13, '\0'));
  Put(r, 104, Field(c.dataPhone, 14));
  Put(r, 118, Field(c.homePhone, 14));
  Put(r, 134, Field(hhmm, 6));
  r[140] = c.expert ? 1 : 0;
  r[141] = c.protocol;
  Put(r, 145, Le16(c.level));
  Put(r, 147, Le16(c.timesOn));
  r[149] = static_cast<char>(c.screenLines);
  Put(r, 150, Le16(c.uploads));
  Put(r, 152, Le16(c.downloads));
  Put(r, 158, Field(c.comment, 31, '\0'));
  Put(r, 220, Le16(12));
  Put(r, 222, Le16(35063));  // 951231 as a day number
  return r;
}

struct DropCase {
  std::string label;
  bool socket = false;
  std::string dropName;  // the end of the path in the door configuration file
  std::function<Files(const TempDir& node, int logonMinute, const std::string& logonTime)> files;
  std::string caller;  // the name filed in player.dat
  int node = 1;
  Lines configExtra;
  // The node folder's files that change, as the door leaves them; every
  // other file must come back as it was.
  std::function<Files(const TempDir& node, int logonMinute, const std::string& logonTime, const Moment&)> after;
  std::vector<std::pair<std::string, std::string>> env = {};  // the sysop's settings
  std::string note = "";  // what the door says on standard error
};

std::vector<DropCase> Cases() {
  std::vector<DropCase> cases;
  const std::string n60 = std::to_string(kLimit);

  {
    Lines door = DoorSysLines("Ada Lovelace", 2, kLimit);
    cases.push_back({"DOOR.SYS", false, "DOOR.SYS",
                     [door](const TempDir&, int, const std::string&) { return Files{{"DOOR.SYS", JoinLines(door, "\n")}}; },
                     "Ada Lovelace", 2, {},
                     [door](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"DOOR.SYS", JoinLines(With(door, 19, PlainNumber(m.left)), "\n")}};
                     }});
  }
  {
    // As some Windows writers leave it: CR CR LF, lines 33 and 34 empty, no
    // name but the alias. Every line comes back, the alias plays.
    Lines door = With(With(With(DoorSysLines("", 12, kLimit), 33, ""), 34, ""), 36, "Lady Ada");
    cases.push_back({"DOOR.SYS with CR CR LF, lines 33 and 34 empty and only an alias", false, "DOOR.SYS",
                     [door](const TempDir&, int, const std::string&) { return Files{{"DOOR.SYS", JoinLines(door, "\r\r\n")}}; },
                     "Lady Ada", 12, {},
                     [door](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"DOOR.SYS", JoinLines(With(door, 19, PlainNumber(m.left)), "\r\n")}};
                     }});
  }
  {
    Lines door = DoorSysLines("Ada Lovelace", 13, kLimit);
    cases.push_back({"DOOR.SYS with PORTICO_NAME=alias", false, "DOOR.SYS",
                     [door](const TempDir&, int, const std::string&) { return Files{{"DOOR.SYS", JoinLines(door, "\r\n")}}; },
                     "the alias", 13, {},
                     [door](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"DOOR.SYS", JoinLines(With(door, 19, PlainNumber(m.left)), "\r\n")}};
                     },
                     {{"PORTICO_NAME", "alias"}}});
  }
  {
    Lines door32 = Door32SysLines("Bob Telnet", 5, 3, kLimit);
    cases.push_back({"DOOR32.SYS on a socket", true, "door32.sys",
                     [door32](const TempDir&, int, const std::string&) {
                       return Files{{"door32.sys", JoinLines(door32, "\r\n")}};
                     },
                     "Bob Telnet", 3, {}, [](const TempDir&, int, const std::string&, const Moment&) { return Files{}; }});
  }
  {
    // The short form of 12 lines, names in upper case, the file in lower case.
    Lines dorinfo = {"HARBOUR LIGHTS", "MONA", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "CHARLES",
                     "BABBAGE", "LONDON", "1", " 30", " " + n60};
    cases.push_back({"DORINFO4.DEF", false, "DORINFO4.DEF",
                     [dorinfo](const TempDir&, int, const std::string&) {
                       return Files{{"dorinfo4.def", JoinLines(dorinfo, "\n")}};
                     },
                     "CHARLES BABBAGE", 4, {},
                     [dorinfo](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"dorinfo4.def", JoinLines(With(dorinfo, 12, NumberText(m.left)), "\n")}};
                     }});
  }
  {
    auto callinfo = [](const std::string& logonTime, int left, int used) {
      return Lines{"Dorothy Vaughan", "38400", "Hampton", "40", PlainNumber(left), "COLOR", "PW", "9",
                   PlainNumber(used), "x10", logonTime + " up", "1,2", "0", "1000", "0", "0", "555-0199",
                   "06/14/26 12:00", "Y", "Z", "260601", "12", "24", "x24", "1", "2", "x27", "x28", "COM1",
                   "01-01-70", "57600", "x32", "MNP", "x34", "5", "x36"};
    };
    cases.push_back({"CALLINFO.BBS", false, "CALLINFO.BBS",
                     [callinfo](const TempDir&, int, const std::string& logonTime) {
                       return Files{{"CALLINFO.BBS", JoinLines(callinfo(logonTime, kLimit, 0), "\r\n")}};
                     },
                     "Dorothy Vaughan", 5, {},
                     [callinfo](const TempDir&, int, const std::string& logonTime, const Moment& m) {
                       return Files{{"CALLINFO.BBS", JoinLines(callinfo(logonTime, m.left, m.used), "\r\n")}};
                     }});
  }
  {
    Lines sfdoors = {"11", "Katherine Johnson", "PW", "Katherine", "38400", "1", n60, "0", "x9", "TRUE", "30",
                     "1", "2", "90", "36000", "0", "x17", "x18", "x19", "x20", "FALSE", "x22", "x23", "6",
                     "0", "0", "0", "0", "0", "0", "555-0111", "White Sulphur Springs"};
    cases.push_back({"SFDOORS.DAT", false, "SFDOORS.DAT",
                     [sfdoors](const TempDir&, int, const std::string&) {
                       return Files{{"SFDOORS.DAT", JoinLines(sfdoors, "\n")}};
                     },
                     "Katherine Johnson", 6, {},
                     [sfdoors](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"SFDOORS.DAT", JoinLines(With(sfdoors, 7, PlainNumber(m.left)), "\n")}};
                     }});
  }
  {
    Lines door = DoorSysLines("DOOR SYS NAME", 8, kLimit);
    Lines userinfo = {"Margaret Hamilton", "14400", "x3", "x4", "Y", "09:30 up", "x7", n60, "x9", "1", "2", "x12",
                      "3", "x14", "the alias", "x16", "4", "5", "260601"};
    cases.push_back({"USERINFO.DAT with DOOR.SYS", false, "USERINFO.DAT",
                     [door, userinfo](const TempDir&, int, const std::string&) {
                       return Files{{"DOOR.SYS", JoinLines(door, "\r\n")}, {"USERINFO.DAT", JoinLines(userinfo, "\n")}};
                     },
                     "Margaret Hamilton", 8, {},
                     [userinfo](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"USERINFO.DAT", JoinLines(With(userinfo, 8, PlainNumber(m.left)), "\n")}};
                     }});
  }
  {
    // WWIV names the port by its number alone.
    auto callinfo = [](const std::string& logonTime, int left, int used) {
      return Lines{"Wendell Wwiv", "3", "Tulsa", "30", PlainNumber(left), "COLOR", "PW", "4", PlainNumber(used),
                   "x10", logonTime + " up", "1", "0", "1000", "0", "0", "555-0142", "06/14/26 12:00", "N", "Z",
                   "260601", "3", "24", "x24", "0", "0", "x27", "x28", "1", "01-01-70", "38400", "x32", "x33",
                   "x34", "14", "x36"};
    };
    cases.push_back({"CALLINFO.BBS with the port as a bare number", false, "CALLINFO.BBS",
                     [callinfo](const TempDir&, int, const std::string& logonTime) {
                       return Files{{"CALLINFO.BBS", JoinLines(callinfo(logonTime, kLimit, 0), "\r\n")}};
                     },
                     "Wendell Wwiv", 14, {},
                     [callinfo](const TempDir&, int, const std::string& logonTime, const Moment& m) {
                       return Files{{"CALLINFO.BBS", JoinLines(callinfo(logonTime, m.left, m.used), "\r\n")}};
                     }});
  }
  {
    // With the 19th line some BBS software adds: it goes back as it came.
    Lines tribbs = {"12", "Grace Hopper", "PW", "20", "Y", "Y", n60, "555-0123", "Arlington", "12/09/06", "9",
                    "1", "38400", "57600", "x15", "N", "x17", "Mona Sysop", "Amazing Grace"};
    cases.push_back({"TRIBBS.SYS", false, "TRIBBS.SYS",
                     [tribbs](const TempDir&, int, const std::string&) {
                       return Files{{"TRIBBS.SYS", JoinLines(tribbs, "\n")}};
                     },
                     "Grace Hopper", 9, {},
                     [tribbs](const TempDir&, int, const std::string&, const Moment& m) {
                       return Files{{"TRIBBS.SYS", JoinLines(With(tribbs, 7, PlainNumber(m.left)), "\n")}};
                     }});
  }
  cases.push_back({"GTUSER.BBS", false, "GTUSER.BBS",
                   [](const TempDir&, int, const std::string& logonTime) {
                     return Files{{"GTUSER.BBS", "A ALAN TURING X 28800 ANSI 06-14-26 60 45 " + logonTime + "\r\n"}};
                   },
                   "ALAN TURING", 10, {"1", "10"},
                   [](const TempDir&, int, const std::string&, const Moment&) { return Files{}; }});
  {
    PcbCaller c;
    cases.push_back({"PCBOARD.SYS with PCBOARD.DAT and the users file", false, "PCBOARD.SYS",
                     [c](const TempDir& node, int logonMinute, const std::string&) {
                       return Files{{"PCBOARD.SYS", PcboardSys(c, logonMinute)},
                                    {"PCBOARD.DAT", PcboardDat(node.File("USERS"))},
                                    {"USERS", UsersFile(c)}};
                     },
                     "JOHN Q PUBLIC", c.node, {},
                     [c](const TempDir&, int logonMinute, const std::string&, const Moment& m) {
                       return Files{{"PCBOARD.SYS", PcboardSys(c, logonMinute, m.used, m.left)}};
                     }});
  }
  {
    PcbCaller c;
    c.name = "JANE SMITH";
    c.node = 11;
    cases.push_back({"USERS.SYS with PCBOARD.SYS, PCBOARD.DAT and the users file", false, "USERS.SYS",
                     [c](const TempDir& node, int logonMinute, const std::string&) {
                       PcbCaller other = c;
                       other.name = "NOT THE CALLER";  // beside USERS.SYS the name is not read
                       return Files{{"USERS.SYS", UsersSys(c)},
                                    {"PCBOARD.SYS", PcboardSys(other, logonMinute)},
                                    {"PCBOARD.DAT", PcboardDat(node.File("USERS"))},
                                    {"USERS", UsersFile(c)}};
                     },
                     "JANE SMITH", c.node, {},
                     [c](const TempDir&, int logonMinute, const std::string&, const Moment& m) {
                       PcbCaller other = c;
                       other.name = "NOT THE CALLER";
                       return Files{{"USERS.SYS", UsersSys(c, 1, m.hhmm)},
                                    {"PCBOARD.SYS", PcboardSys(other, logonMinute, m.used, m.left)}};
                     }});
  }
  {
    // As Synchronet writes them: PCBOARD.SYS and USERS.SYS alone, phones and
    // texts padded with NULs, no comment.
    PcbCaller c;
    c.name = "SYNC USER";
    c.node = 15;
    auto usersSys = [c](char byte39, const std::string& hhmm) {
      std::string r = UsersSys(c, byte39, hhmm);
      Put(r, 104, Field(c.dataPhone, 14, '\0'));
      Put(r, 118, std::string(14, '\0'));
      Put(r, 158, std::string(31, '\0'));
      return r;
    };
    cases.push_back({"USERS.SYS and PCBOARD.SYS without PCBOARD.DAT", false, "USERS.SYS",
                     [c, usersSys](const TempDir&, int logonMinute, const std::string&) {
                       return Files{{"USERS.SYS", usersSys(0, "00:00")}, {"PCBOARD.SYS", PcboardSys(c, logonMinute)}};
                     },
                     "SYNC USER", c.node, {},
                     [c, usersSys](const TempDir&, int logonMinute, const std::string&, const Moment& m) {
                       return Files{{"USERS.SYS", usersSys(1, m.hhmm)},
                                    {"PCBOARD.SYS", PcboardSys(c, logonMinute, m.used, m.left)}};
                     },
                     {},
                     "Portico: PCBOARD.DAT is not there: the caller plays from PCBOARD.SYS and USERS.SYS alone, and "
                     "only they are written back.\n"});
  }
  return cases;
}

struct DoorRun {
  const DropCase& c;
  TempDir game, node;
  Files before;
  std::unique_ptr<PtyCaller> caller;
};

TEST(EndToEndDropFiles, EachKindOfDropFileNamesTheCallerAndGoesBack) {
  const LocalTime start = NowLocal();
  const int32_t dayBefore = TodayNumber();
  const int logonMinute = MinutesOf(start);
  const std::string logonTime = HourMinuteText(start);

  const std::vector<DropCase> cases = Cases();
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (const DropCase& c : cases) {
    std::unique_ptr<DoorRun> run(new DoorRun{c, {}, {}, {}, {}});
    WriteGameFiles(run->game);
    run->before = c.files(run->node, logonMinute, logonTime);
    for (const auto& [name, bytes] : run->before) run->node.Write(name, bytes);
    std::string config = WriteDoorConfig(run->game, run->node.File(c.dropName), c.configExtra);
    CallerSetup setup = c.socket ? CallerSetup::OnSocket(run->game.path(), {config}, 5)
                                 : CallerSetup::OnTerminal(run->game.path(), {config});
    setup.env = c.env;
    run->caller = std::make_unique<PtyCaller>(setup);
    runs.push_back(std::move(run));
  }

  // Each step for every run before the next step, so that the runs' pauses overlap.
  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    ASSERT_TRUE(run->caller->WaitFor("to Continue"));  // the title
    ASSERT_TRUE(run->caller->Type("\r"));
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    ASSERT_TRUE(run->caller->WaitFor("For HELP : "));
    // The node lock names the node the drop file gave.
    EXPECT_EQ(run->game.Read("node.use"), NumberText(run->c.node) + "\r\n");
    ASSERT_TRUE(run->caller->Type("Q"));
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    ASSERT_TRUE(run->caller->WaitFor("Current High Scores"));
    ASSERT_TRUE(run->caller->WaitFor("to Continue"));
    ASSERT_TRUE(run->caller->Type("\r"));
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    EXPECT_TRUE(run->caller->WaitFor("Thank you for using Larkwell's Varnex"));
    EXPECT_EQ(run->caller->WaitExit(), 0) << run->caller->Errors();
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    std::string note = run->c.note;
    if (!note.empty()) note.replace(note.find("PCBOARD.DAT"), 11, run->node.File("PCBOARD.DAT"));
    EXPECT_EQ(run->caller->Errors(), note);
  }

  const LocalTime end = NowLocal();
  const int32_t dayAfter = TodayNumber();
  std::vector<Moment> moments;
  for (int left : {kLimit, kLimit - 1})
    for (int used : {0, 1})
      for (const std::string& hhmm : {HourMinuteText(start), HourMinuteText(end)})
        moments.push_back({left, used, hhmm});

  for (auto& run : runs) {
    SCOPED_TRACE(run->c.label);
    EXPECT_FALSE(run->game.Exists("node.use"));

    // The three computer traders, then the caller; the ranking at the end
    // brought every net worth up to date.
    std::vector<PlayerRecord> players = ReadPlayers(run->game);
    ASSERT_EQ(players.size(), 4u);
    std::vector<PlayerRecord> expected;
    for (auto name : kComputerTraders) expected.push_back(NewComputerTrader(name));
    int32_t day = players[3].LastPlayDay;
    EXPECT_TRUE(day == dayBefore || day == dayAfter) << day;
    expected.push_back(NewCaller(run->c.caller, day));
    for (auto& p : expected) p.SetNetWorth(NumberText(int64_t{p.MoneyOnHand} + p.MoneyInBank));
    EXPECT_EQ(Describe(players), Describe(expected));

    // The drop file as the BBS gets it back.
    Files afterFirst = run->c.after(run->node, logonMinute, logonTime, moments[0]);
    for (const auto& [name, bytes] : run->before) {
      SCOPED_TRACE(name);
      const std::string actual = run->node.Read(name);
      if (!afterFirst.count(name)) {
        EXPECT_EQ(actual, bytes) << "changed, but the door gives nothing back in it";
        continue;
      }
      bool matched = false;
      for (const Moment& m : moments) matched = matched || actual == run->c.after(run->node, logonMinute, logonTime, m)[name];
      if (!matched) {
        EXPECT_EQ(actual, afterFirst[name]) << "(or the same at another minute)";
      }
    }
  }
}

}  // namespace
}  // namespace vx::test
