// The table of bad input, from the caller, the game files and the BBS, and
// what each gets: a refusal (and the session goes on), or the fatal error
// report with its line in PORTICO.ERR - never a crash, a hang, a damaged
// record or a lock left behind. One whole session per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "door/dropfiles.h"
#include "support/session_rig.h"

namespace vx::test {
namespace {

const Step kAnsi = {"\x1b[6n", "\x1b[1;1R"};
const char* const kNoName = "The BBS did not give this door your name, so you cannot play. Sorry!";
const Step kTitle = {"to Continue", "\r"};
const Step kNoScores = {"High Scores", "n"};
const Step kQuit = {"For HELP : ", "Q"};
const Step kBulletin = {"to Continue", "\r"};
const Step kRefused = {"to Continue", "\r"};

// The returning caller's start, the keys of one command, the quit.
std::vector<Step> Command(std::vector<Step> keys) {
  std::vector<Step> steps = {kAnsi, kTitle, kNoScores};
  steps.insert(steps.end(), keys.begin(), keys.end());
  steps.push_back(kQuit);
  steps.push_back(kBulletin);
  return steps;
}

struct Case {
  const char* input;
  std::vector<Step> script;
  // What the caller is shown (visible text); empty when nothing particular.
  std::string shown;
  std::function<void(SessionRig&)> setup = [](SessionRig&) {};
  // Jane's record afterwards, apart from the ranking's NetWorth; unset: as it started.
  std::function<void(PlayerRecord&)> changes = [](PlayerRecord&) {};
};

PlayerRecord Jane(int32_t today, int32_t shares1 = 0) {
  PlayerRecord p = NewCaller("Jane Doe", today);
  p.Shares[0] = shares1;
  return p;
}

void WithShares(SessionRig& rig, int32_t shares) {
  std::vector<PlayerRecord> players;
  for (auto name : kComputerTraders) players.push_back(NewComputerTrader(name));
  players.push_back(Jane(rig.Today(), shares));
  rig.WritePlayers(players);
}

// A hand-made table of 18 stocks, and 5 shares in Jane's 17th slot made by hand too.
void EighteenStocks(SessionRig& rig) {
  std::string stocks;
  for (int k = 1; k <= 18; ++k) {
    StockRecord r;
    r.Abbreviation = FixedText("S" + std::to_string(k), 6);
    r.Kind = 3;
    r.PercentChange = FixedText("+1", 4);
    r.Low = r.High = r.Last = r.Current = 10;
    stocks += r.Encode();
  }
  rig.dir.Write("stocks.dat", stocks);
  std::vector<PlayerRecord> players = rig.Players();
  players[3].Shares[16] = 5;
  rig.WritePlayers(players);
}
void FiveInSlot17(PlayerRecord& p) { p.Shares[16] = 5; }

const char* kNoStock = "No Such Stock Exists! ";
const char* kNoMoney = " None Dollar Amount Specified - Returning...";

// Bad answers at the market prompt's questions: each is refused (or does
// nothing), the session goes on to the quit, and Jane's record holds only
// what her valid keys meant.
TEST(BadInput, AnswersToTheCommands) {
  const Case cases[] = {
      {"buy: a stock number past the 32-bit range", Command({{"For HELP : ", "b"}, {"From Above List : ", "99999999999\r"}, kRefused}), kNoStock},
      {"buy: a negative stock number", Command({{"For HELP : ", "b"}, {"From Above List : ", "-1\r"}, kRefused}), kNoStock},
      {"buy: text for the stock number", Command({{"For HELP : ", "b"}, {"From Above List : ", "abc\r"}, kRefused}), kNoStock},
      {"buy: a line longer than the field", Command({{"For HELP : ", "b"}, {"From Above List : ", std::string(40, '1') + "\r"}, kRefused}), kNoStock},
      {"buy: a quantity past the 32-bit range", Command({{"For HELP : ", "b"}, {"From Above List : ", "1\r"}, {"Wish To Purchase  : ", "99999999999\r"}, kRefused}),
       "Not Enough Money On Hand. Sell Some Stocks OR Withdraw From Bank!"},
      {"buy: a negative quantity", Command({{"For HELP : ", "b"}, {"From Above List : ", "1\r"}, {"Wish To Purchase  : ", "-5\r"}, kRefused}),
       "You can't trade a negative number of shares!"},
      {"buy: a quantity below the 32-bit range", Command({{"For HELP : ", "b"}, {"From Above List : ", "1\r"}, {"Wish To Purchase  : ", "-99999999999\r"}, kRefused}),
       "You can't trade a negative number of shares!"},
      {"buy: no shares", Command({{"For HELP : ", "b"}, {"From Above List : ", "1\r"}, {"Wish To Purchase  : ", "0\r"}}), ""},
      {"buy: text for the quantity", Command({{"For HELP : ", "b"}, {"From Above List : ", "1\r"}, {"Wish To Purchase  : ", "lots\r"}}), ""},
      {"sell: more than held, past the 32-bit range", Command({{"For HELP : ", "s"}, {"From Above List : ", "1\r"}, {"Shares To Sell : ", "99999999999\r"}, kRefused}),
       "You Haven't That Many Shares!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"sell: a negative quantity", Command({{"For HELP : ", "s"}, {"From Above List : ", "1\r"}, {"Shares To Sell : ", "-5\r"}, kRefused}),
       "You can't trade a negative number of shares!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"sell: a stock past the table", Command({{"For HELP : ", "s"}, {"From Above List : ", "17\r"}, {"Shares To Sell : ", "0\r"}, kRefused}), kNoStock},
      {"deposit: nothing", Command({{"For HELP : ", "d"}, {"Into Bank : ", "0\r"}, kRefused}), kNoMoney},
      {"deposit: a negative amount", Command({{"For HELP : ", "d"}, {"Into Bank : ", "-100\r"}, kRefused}), kNoMoney},
      {"deposit: text for the amount", Command({{"For HELP : ", "d"}, {"Into Bank : ", "all of it\r"}, kRefused}), kNoMoney},
      {"deposit: past the 32-bit range", Command({{"For HELP : ", "d"}, {"Into Bank : ", "99999999999\r"}, kRefused}), " You don't have that much money! "},
      {"withdraw: past the 32-bit range", Command({{"For HELP : ", "w"}, {"From Bank : ", "99999999999\r"}, kRefused}), " You don't have that much money in the Bank! "},
      {"withdraw: a negative amount", Command({{"For HELP : ", "w"}, {"From Bank : ", "-5\r"}, kRefused}), kNoMoney},
      {"offer: no shares", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "1\r"}, {"Shares To Trade : ", "0\r"}, {"BLOCK of stock : ", "100\r"}, {"for Trade Sell : ", "3\r"}, kRefused}),
       "You Must Offer at Least One Share!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"offer: a negative price", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "1\r"}, {"Shares To Trade : ", "5\r"}, {"BLOCK of stock : ", "-100\r"}, {"for Trade Sell : ", "3\r"}, kRefused}),
       "The Asking Price can't be Less than 0!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"offer: negative days", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "1\r"}, {"Shares To Trade : ", "5\r"}, {"BLOCK of stock : ", "100\r"}, {"for Trade Sell : ", "-3\r"}, kRefused}),
       "The Number of Days can't be Less than 0!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"offer: a block past 16 bits", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "1\r"}, {"Shares To Trade : ", "40000\r"}, {"BLOCK of stock : ", "100\r"}, {"for Trade Sell : ", "3\r"}, kRefused}),
       "A Block can Hold at Most 32767 Shares!", [](SessionRig& r) { WithShares(r, 50000); }, [](PlayerRecord& p) { p.Shares[0] = 50000; }},
      {"offer: more shares than held, past the 32-bit range", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "1\r"}, {"Shares To Trade : ", "99999999999\r"}, kRefused}),
       "You Haven't That Many Shares!", [](SessionRig& r) { WithShares(r, 10); }, [](PlayerRecord& p) { p.Shares[0] = 10; }},
      {"buy: stock 17 of a table of 18", Command({{"For HELP : ", "b"}, {"From Above List : ", "17\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"buy: stock 18 of a table of 18", Command({{"For HELP : ", "b"}, {"From Above List : ", "18\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"sell: stock 17 of a table of 18", Command({{"For HELP : ", "s"}, {"From Above List : ", "17\r"}, {"Shares To Sell : ", "0\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"sell: stock 18 of a table of 18", Command({{"For HELP : ", "s"}, {"From Above List : ", "18\r"}, {"Shares To Sell : ", "0\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"offer: stock 17 of a table of 18", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "17\r"}, {"Shares To Trade : ", "0\r"}, {"BLOCK of stock : ", "1\r"}, {"for Trade Sell : ", "1\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"offer: stock 18 of a table of 18", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "18\r"}, {"Shares To Trade : ", "0\r"}, {"BLOCK of stock : ", "1\r"}, {"for Trade Sell : ", "1\r"}, kRefused}), kNoStock, EighteenStocks, FiveInSlot17},
      {"offer: text for the stock number", Command({{"For HELP : ", "t"}, {"TRADE SELL From Above List : ", "x\r"}, {"Shares To Trade : ", "0\r"}, {"BLOCK of stock : ", "1\r"}, {"for Trade Sell : ", "1\r"}, kRefused}), kNoStock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SessionRig rig;
    rig.NoEvents();
    c.setup(rig);
    PlayerRecord expected = rig.Players().at(3);
    c.changes(expected);
    rig.Answer(c.script, c.script.size());
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(rig.link.scriptDone());
    if (!c.shown.empty()) {
      EXPECT_NE(rig.Seen().find(c.shown), std::string::npos) << c.shown;
    }
    EXPECT_TRUE(rig.ErrorLog().empty());
    std::vector<PlayerRecord> players = rig.Players();
    ASSERT_EQ(players.size(), 4u);
    players[3].NetWorth = expected.NetWorth;
    EXPECT_EQ(players[3], expected);
    EXPECT_FALSE(rig.dir.Exists("trade.dat"));
    EXPECT_FALSE(rig.dir.Exists("node.use"));
    rig.ExpectWholeRecords();
  }
}


// Bad game files and drop files at the start. Each ends one of two ways: the
// session plays (the bad part refused or read as the rules say) and ends
// with the lock gone, or the fatal error report with its code, one line in
// PORTICO.ERR, and the lock gone. Records stay whole either way.
TEST(BadInput, GameFilesAndDropFiles) {
  struct Start {
    const char* input;
    std::function<void(SessionRig&)> setup;
    std::vector<Step> script;
    int status;       // 0 played or refused, 1 the fatal error report
    int errorCode;    // the code in PORTICO.ERR, 0 for none
    std::string shown;  // on the caller's screen (visible), or on the local one for a fatal report
    std::function<void(SessionRig&)> check = [](SessionRig&) {};
  };
  const std::vector<Step> newCaller = {kAnsi, kTitle, kQuit, kBulletin};
  const std::vector<Step> returning = {kAnsi, kTitle, kNoScores, kQuit, kBulletin};
  const std::vector<Step> toTheTitle = {kAnsi, kTitle};
  const std::string traders = [] {
    std::string t;
    for (auto name : kComputerTraders) t += NewComputerTrader(name).Encode();
    return t;
  }();
  const Start cases[] = {
      {"config.dat missing", [](SessionRig& r) { r.files.Remove("config.dat"); }, toTheTitle, 1, 53,
       "File not found  Aborting......."},
      {"config.dat of one line", [](SessionRig& r) { r.dir.Write("config.dat", "30\r\n"); }, toTheTitle, 1, 62,
       "Input Past End  Aborting......."},
      {"config.dat empty", [](SessionRig& r) { r.dir.Write("config.dat", ""); }, toTheTitle, 1, 62,
       "Input Past End  Aborting......."},
      {"config.dat with text for the numbers: no time-out, no rounds",
       [](SessionRig& r) { r.dir.Write("config.dat", "soon\r\nmany\r\n"); }, {kAnsi, kTitle, kRefused, kBulletin}, 0, 0,
       "Sorry.. But The SysOp has Defined many Rounds can be Played Per Day."},
      {"config.dat with numbers past the 32-bit range",
       [](SessionRig& r) { r.dir.Write("config.dat", "99999999999\r\n99999999999\r\n"); }, returning, 0, 0, "Welcome back"},
      {"config.dat with negative numbers",
       [](SessionRig& r) { r.dir.Write("config.dat", "-30\r\n-3\r\n"); }, {kAnsi, kTitle, kRefused, kBulletin}, 0, 0,
       "Sorry.. But The SysOp has Defined -3 Rounds can be Played Per Day."},
      {"config.dat without line ends", [](SessionRig& r) { r.dir.Write("config.dat", "30 3"); }, toTheTitle, 1, 62,
       "Input Past End  Aborting......."},
      {"player.dat with a cut last record (rounds down)",
       [&](SessionRig& r) { r.dir.Write("player.dat", traders + std::string(60, 'x')); }, newCaller, 0, 0, "",
       [&](SessionRig& r) {
         // Jane is new: her record is written over the cut one, and the file is whole again.
         ASSERT_EQ(r.Players().size(), 4u);
         for (size_t i = 0; i < kComputerTraders.size(); ++i) EXPECT_EQ(TrimRight(r.Players()[i].Name), kComputerTraders[i]);
         EXPECT_EQ(TrimRight(r.Players()[3].Name), "Jane Doe");
       }},
      {"player.dat with a cut last record (rounds up)",
       [&](SessionRig& r) { r.dir.Write("player.dat", traders + std::string(100, 'x')); }, newCaller, 0, 0, "",
       [&](SessionRig& r) {
         // The cut record counts as record 4 (read with zeros for its missing bytes); Jane is record 5.
         ASSERT_EQ(r.Players().size(), 5u);
         EXPECT_EQ(r.Players()[3].Name, std::string(30, 'x'));
         EXPECT_EQ(TrimRight(r.Players()[4].Name), "Jane Doe");
       }},
      // It holds no record: the computer traders come first, as for a new file.
      {"player.dat shorter than half a record", [](SessionRig& r) { r.dir.Write("player.dat", std::string(50, '\0')); },
       newCaller, 0, 0, "",
       [](SessionRig& r) {
         ASSERT_EQ(r.Players().size(), 4u);
         EXPECT_EQ(TrimRight(r.Players()[0].Name), kComputerTraders[0]);
         EXPECT_EQ(TrimRight(r.Players()[3].Name), "Jane Doe");
       }},
      {"player.dat of 63 bytes", [](SessionRig& r) { r.dir.Write("player.dat", std::string(63, 'x')); }, newCaller, 0, 0, "",
       [](SessionRig& r) {
         ASSERT_EQ(r.Players().size(), 4u);
         EXPECT_EQ(TrimRight(r.Players()[0].Name), kComputerTraders[0]);
         EXPECT_EQ(TrimRight(r.Players()[3].Name), "Jane Doe");
       }},
      {"player.dat of one byte less than a record", [](SessionRig& r) { r.dir.Write("player.dat", std::string(126, 'x')); },
       newCaller, 0, 0, "",
       [](SessionRig& r) {
         ASSERT_EQ(r.Players().size(), 4u);
         EXPECT_EQ(TrimRight(r.Players()[0].Name), kComputerTraders[0]);
         EXPECT_EQ(TrimRight(r.Players()[3].Name), "Jane Doe");
       }},
      {"stale node.use left by a session that died", [](SessionRig& r) { r.dir.Write("node.use", "garbage\x1b[2J"); },
       returning, 0, 0, "Welcome back"},
      {"DOOR.SYS missing", [](SessionRig& r) { r.files.Remove("DOOR.SYS"); }, {}, 1, 53,
       "File not found  Aborting......."},
      // A drop file without the caller's name (or any name) ends the session
      // before it plays, with the write-back, and no trader is made.
      {"DOOR.SYS empty", [](SessionRig& r) { r.dir.Write("DOOR.SYS", ""); }, {kAnsi}, 0, 0, kNoName,
       [](SessionRig& r) { EXPECT_EQ(r.Players().size(), 4u); }},
      {"DOOR.SYS without line ends", [](SessionRig& r) { r.dir.Write("DOOR.SYS", "COM1: 38400 8 1 38400 Y N Y Y Jane Doe"); },
       {kAnsi}, 0, 0, kNoName, [](SessionRig& r) { EXPECT_EQ(r.Players().size(), 4u); }},
      // A drop file without the time line gives the caller no time: the
      // session ends at the first question, with the write-back, and no trader is made.
      {"DOOR.SYS cut after the caller's name",
       [](SessionRig& r) { r.dir.Write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJane Doe\r\n"); },
       {kAnsi}, 0, 0, "Sorry, but your time has expired!", [](SessionRig& r) { EXPECT_EQ(r.Players().size(), 4u); }},
      {"DOOR.SYS cut after the time line",
       [](SessionRig& r) {
         std::string text = "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJane Doe\r\n";
         for (int line = 11; line <= 18; ++line) text += "\r\n";
         r.dir.Write("DOOR.SYS", text + "60");
       },
       returning, 0, 0, "Welcome back"},
      {"a caller's name of control characters only", [](SessionRig& r) { r.WriteDoorSys("\x1b\x07 \x1b"); }, {}, 0, 0,
       kNoName, [](SessionRig& r) { EXPECT_EQ(r.Players().size(), 4u); }},
      {"a caller's name with control characters",
       [](SessionRig& r) { r.WriteDoorSys("Jane\x1b[5m\x07 Doe\x7f"); }, newCaller, 0, 0, "",
       [](SessionRig& r) {
         ASSERT_EQ(r.Players().size(), 5u);
         EXPECT_EQ(TrimRight(r.Players()[4].Name), "Jane[5m Doe");
       }},
      {"a caller's name longer than the field",
       [](SessionRig& r) { r.WriteDoorSys("Jane Doe of the Very Long Name Family"); }, newCaller, 0, 0, "",
       [](SessionRig& r) {
         ASSERT_EQ(r.Players().size(), 5u);
         EXPECT_EQ(r.Players()[4].Name, FixedText(TraderKeyOf("Jane Doe of the Very Long Name Family"), 30));
       }},
      {"a caller whose long name was cut before: the same trader",
       [](SessionRig& r) {
         r.WriteDoorSys("Jane Doe of the Very Long Name Family");
         std::vector<PlayerRecord> p = r.Players();
         p.push_back(NewCaller("Jane Doe of the Very Long Name", r.Today()));
         r.WritePlayers(p);
       },
       returning, 0, 0, "Welcome back", [](SessionRig& r) {
         // The record now has the long name's key, so a name that begins alike is not this trader.
         ASSERT_EQ(r.Players().size(), 5u);
         EXPECT_EQ(TrimRight(r.Players()[4].Name), TraderKeyOf("Jane Doe of the Very Long Name Family"));
       }},
  };
  for (const Start& c : cases) {
    SCOPED_TRACE(c.input);
    SessionRig rig;
    rig.NoEvents();
    c.setup(rig);
    rig.Answer(c.script, c.script.size());
    EXPECT_EQ(rig.Run(), c.status);
    EXPECT_FALSE(rig.crashed);
    std::vector<std::string> log = rig.ErrorLog();
    if (c.errorCode != 0) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("Portico: ERROR # " + NumberText(c.errorCode) + "  in Line", 0), 0u) << log[0];
      EXPECT_NE(ScreenText(rig.door).find(c.shown), std::string::npos) << c.shown;
    } else {
      if (c.status == 0) {
        EXPECT_TRUE(log.empty());
      }
      if (!c.shown.empty()) {
        EXPECT_NE(rig.Seen().find(c.shown), std::string::npos) << c.shown;
      }
    }
    EXPECT_FALSE(rig.dir.Exists("node.use"));
    rig.ExpectWholeRecords();
    c.check(rig);
  }
}

// The BBS's drop files empty, cut short, or without line ends: every reader
// takes the missing lines as empty (or the missing bytes as zeros) and the
// write-back gives the BBS whole lines again; only GTUSER.BBS, whose one
// line must hold every field, and PCBOARD.DAT without the users file's line
// are refused, as run-time errors for the fatal report.
TEST(BadInput, DropFilesEmptyCutOrWithoutLineEnds) {
  const LocalTime now{2026, 6, 15, 10, 0, 0, 0};
  using Parse = std::function<void(DoorSession&, std::string_view)>;
  struct Format {
    const char* name;
    Parse parse;
    std::string whole;  // a good file, cut and joined below
    int refusal;        // error code for an empty file, 0 when read
  };
  auto lines = [](int n) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += (i == 1 ? "COM1" : std::to_string(i)) + "\r\n";
    return t;
  };
  const Format formats[] = {
      {"CALLINFO.BBS", [](DoorSession& s, std::string_view t) { ParseCallInfo(s, t); }, lines(36), 0},
      {"DOOR.SYS", [&](DoorSession& s, std::string_view t) { ParseDoorSys(s, t, now); }, lines(52), 0},
      {"DORINFO1.DEF", [&](DoorSession& s, std::string_view t) { ParseDorInfo(s, t, now); }, lines(13), 0},
      {"SFDOORS.DAT", [&](DoorSession& s, std::string_view t) { ParseSfDoors(s, t, now); }, lines(33), 0},
      {"TRIBBS.SYS", [&](DoorSession& s, std::string_view t) { ParseTriBbs(s, t, now); }, lines(18), 0},
      {"USERINFO.DAT", [](DoorSession& s, std::string_view t) { ParseUserInfo(s, t); }, lines(19), 0},
      {"DOOR32.SYS", [&](DoorSession& s, std::string_view t) { ParseDoor32Sys(s, t, now, nullptr); }, lines(11), 0},
      {"GTUSER.BBS", [&](DoorSession& s, std::string_view t) { ParseGtUser(s, t, now); },
       "A JOHN DOE X 2400 ANSI 06-14-26 60 45 09:30\r\n", kIllegalFunctionCall},
      {"PCBOARD.SYS", [](DoorSession& s, std::string_view t) { ParsePcboardSys(s, t, true); }, std::string(128, ' '), 0},
      {"USERS.SYS", [](DoorSession& s, std::string_view t) { ParseUsersSys(s, t); }, std::string(258, '\0'), 0},
      {"PCBOARD.DAT", [](DoorSession& s, std::string_view t) { s.UsersFilePath = UsersFilePathOf(t); }, lines(29),
       kInputPastEnd},
  };
  for (const Format& f : formats) {
    std::string noLineEnds = f.whole;
    std::replace(noLineEnds.begin(), noLineEnds.end(), '\r', ' ');
    std::replace(noLineEnds.begin(), noLineEnds.end(), '\n', ' ');
    const struct {
      const char* how;
      std::string bytes;
      int refusal;
    } inputs[] = {
        {"empty", "", f.refusal},
        {"cut in the middle", f.whole.substr(0, f.whole.size() / 2), f.name == std::string("GTUSER.BBS") ? kIllegalFunctionCall : f.refusal},
        {"without line ends", noLineEnds, f.name == std::string("GTUSER.BBS") ? 0 : f.refusal},
    };
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(f.name) + ", " + in.how);
      DoorSession s;
      s.DropFilePath = "DORINFO1.DEF";
      int code = 0;
      try {
        f.parse(s, in.bytes);
      } catch (const RunTimeError& e) {
        code = e.code;
      }
      EXPECT_EQ(code, in.refusal);
      if (code != 0) continue;
      // What goes back to the BBS is whole: lines with CR LF, records at their
      // length (USERS.SYS at the length the BBS wrote).
      const std::string back = FormatTextDropFile(s);
      if (!back.empty()) {
        EXPECT_EQ(back.substr(back.size() - 2), "\r\n");
        EXPECT_EQ(back.find('\n'), back.find("\r\n") + 1);
      }
      EXPECT_TRUE(s.PcboardSysRecord.empty() || s.PcboardSysRecord.size() == kPcboardSysSize);
      EXPECT_TRUE(s.UsersSysRecord.empty() || s.UsersSysRecord == in.bytes.substr(0, kUsersSysShortSize));
    }
  }
}

}  // namespace
}  // namespace vx::test
