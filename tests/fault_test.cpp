// Faults injected through the file and link seams: a full disk or a refused
// write at every change a session makes, the caller hanging up at every
// question, a caller who stops reading, a flood of bytes at the prompt, and a
// write that the disk cuts short. Whatever happens, the session ends, the
// node lock goes, and no record is left half written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "door/dropfiles.h"
#include "support/door_fixture.h"
#include "support/pty_caller.h"
#include "support/session_rig.h"

namespace vx::test {
namespace {

// A returning caller's session that writes every kind of record: a buy, a
// deposit (the caller's and a computer trader's records), a sell, an offer
// on the trade board and buying it back, and the quit with its ranking and
// the drop-file write-back.
const std::vector<Step> kSession = {
    {"\x1b[6n", "\x1b[1;1R"},
    {"to Continue", "\r"},
    {"High Scores", "n"},
    {"For HELP : ", "b"},
    {"to Buy From Above List : ", "1\r"},
    {"Wish To Purchase  : ", "5\r"},
    {"For HELP : ", "d"},
    {"Into Bank : ", "100\r"},
    {"For HELP : ", "s"},
    {"to SELL From Above List : ", "1\r"},
    {"Shares To Sell : ", "2\r"},
    {"For HELP : ", "t"},
    {"TRADE SELL From Above List : ", "1\r"},
    {"Shares To Trade : ", "1\r"},
    {"BLOCK of stock : ", "10\r"},
    {"for Trade Sell : ", "3\r"},
    {"For HELP : ", "a"},
    {"[Q]uit", "b"},
    {"to Continue", "\r"},
    {"No more Stocks for Trade!", "\r"},
    {"For HELP : ", "Q"},
    {"to Continue", "\r"},
};

TEST(FaultSession, TheScriptedSessionPlaysThrough) {
  SessionRig rig;
  rig.Answer(kSession, kSession.size());
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_TRUE(rig.link.scriptDone());
  EXPECT_TRUE(rig.ErrorLog().empty());
  PlayerRecord jane = PlayerRecord::Decode(rig.dir.Read("player.dat").substr(3 * PlayerRecord::kSize));
  EXPECT_EQ(jane.SharesOf(1), 3);
  EXPECT_EQ(jane.MoneyInBank, 600);
  EXPECT_EQ(rig.dir.Read("trade.dat").size(), TradeRecord::kSize);  // the offer, closed
  EXPECT_TRUE(TradeRecord::Decode(rig.dir.Read("trade.dat")).Closed());
  // Every kind of record write is among the session's changes.
  for (const char* change : {"WriteAt player.dat", "WriteAt trade.dat", "ReplaceWhole trade.jnl", "TryLock node.use",
                             "Unlink node.use", "WriteScratch DOOR.$$$", "RenameOver DOOR.$$$"})
    EXPECT_NE(std::find(rig.files.changes.begin(), rig.files.changes.end(), change), rig.files.changes.end())
        << change;
}

// Each change of the session fails in turn, with a full disk and with a
// refused write. A failed record write is the fatal error report with its
// code, one line in PORTICO.ERR and no lock left; the record files are
// exactly as they were before the failed change (as a crash at that very
// change leaves them). Removing the lock or the ranking's scratch list may
// fail without ending the session: the lock dies with the session anyway.
TEST(FaultSession, FullDiskOrRefusedWriteAtEveryChange) {
  size_t changes = 0;
  {
    SessionRig reference;
    reference.Answer(kSession, kSession.size());
    ASSERT_EQ(reference.Run(), 0);
    changes = reference.files.changes.size();
  }
  ASSERT_GT(changes, 5u);
  struct Fault {
    int err;
    int code;
    const char* text;
  };
  for (Fault fault : {Fault{ENOSPC, 61, "Disk Full"}, Fault{EACCES, 70, "Permission denied"}}) {
    for (size_t n = 1; n <= changes; ++n) {
      SessionRig crash;
      crash.Answer(kSession, kSession.size());
      crash.faulty.CrashAtChange(static_cast<int>(n));
      crash.Run();
      ASSERT_TRUE(crash.crashed);
      const std::string what = crash.files.changes.at(n - 1);
      SCOPED_TRACE(fault.text + std::string(" at change ") + std::to_string(n) + ": " + what);

      SessionRig rig;
      rig.Answer(kSession, kSession.size());
      rig.faulty.FailChange(static_cast<int>(n), fault.err);
      rig.Run();
      ASSERT_FALSE(rig.crashed);
      rig.ExpectWholeRecords();
      if (what == "Unlink node.use" || what == "Remove SCORES.FMT") {
        EXPECT_EQ(rig.status, 0);
        EXPECT_TRUE(rig.ErrorLog().empty());
        // A lock file left behind is no live lock: the next caller takes it over.
        EXPECT_NE(rig.files.TryLock("node.use", " 1\r\n"), nullptr);
        continue;
      }
      EXPECT_EQ(rig.status, 1);
      std::vector<std::string> log = rig.ErrorLog();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("Portico: ERROR # " + NumberText(fault.code) + "  in Line", 0), 0u) << log[0];
      EXPECT_NE(ScreenText(rig.door).find(std::string(fault.text) + "  Aborting......."), std::string::npos);
      EXPECT_FALSE(rig.dir.Exists("node.use"));
      EXPECT_EQ(rig.Records(), crash.Records());
    }
  }
}

// The caller hangs up at each question in turn. The session ends within two
// seconds of the hang-up, the drop file goes back to the BBS, the lock goes
// and every record is whole.
TEST(FaultSession, HangUpAtEveryQuestion) {
  for (size_t i = 0; i < kSession.size(); ++i) {
    SCOPED_TRACE("hang-up at \"" + kSession[i].trigger + "\" (question " + std::to_string(i) + ")");
    SessionRig rig;
    rig.Answer(kSession, i);
    rig.link.HangUp(50, kSession[i].trigger);
    rig.Watch(kSession, i);
    EXPECT_EQ(rig.Run(), 0);
    ASSERT_NE(rig.watched, nullptr);
    ASSERT_GE(rig.watched->watchSeenAt, 0);
    EXPECT_LE(rig.endedAt - rig.watched->watchSeenAt, 50 + 2000);
    EXPECT_TRUE(rig.ErrorLog().empty());
    EXPECT_EQ(rig.dir.Read("DOOR.SYS"), FormatTextDropFile(rig.door.session));
    EXPECT_NE(rig.files.changes.end(),
              std::find(rig.files.changes.begin(), rig.files.changes.end(), "RenameOver DOOR.$$$"));
    EXPECT_FALSE(rig.dir.Exists("node.use"));
    rig.ExpectWholeRecords();
    EXPECT_FALSE(rig.dir.Exists("trade.jnl"));  // hang-ups come between write groups
    EXPECT_FALSE(rig.link.open);  // the link was handed back
  }
}

// A caller who stops reading stalls every write; the link gives up after its
// write time-out (60 seconds) and the session ends as on a hang-up.
TEST(FaultSession, CallerWhoStopsReadingEndsTheSession) {
  for (size_t i : {size_t{3}, size_t{5}, size_t{11}}) {
    SCOPED_TRACE("stops reading at \"" + kSession[i].trigger + "\"");
    SessionRig rig;
    rig.Answer(kSession, kSession.size());
    rig.Watch(kSession, i, true);
    EXPECT_EQ(rig.Run(), 0);
    ASSERT_GE(rig.watched->watchSeenAt, 0);
    EXPECT_LE(rig.endedAt - rig.watched->watchSeenAt, 60000 + 2000);
    EXPECT_EQ(rig.dir.Read("DOOR.SYS"), FormatTextDropFile(rig.door.session));
    EXPECT_FALSE(rig.dir.Exists("node.use"));
    rig.ExpectWholeRecords();
  }
}

// A megabyte of random bytes at the market prompt. Bytes that mean nothing
// there change nothing: the records end exactly as in the same session
// without them, and the door sends nothing for them. Bytes that are keys
// (printable ones: commands, or unknown commands that redraw the screen)
// are only what they mean: the session goes on and ends whole.
TEST(FaultSession, MegabyteFloodAtThePrompt) {
  std::mt19937 gen(15);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string meaningless;
  while (meaningless.size() < (1u << 20)) {
    int b = byte(gen);
    bool key = (b >= 32 && b <= 127) || b == 8 || b == 10 || b == 13;
    if (!key) meaningless.push_back(static_cast<char>(b));
  }
  const std::vector<Step> quit = {kSession[0], kSession[1], kSession[2], {"For HELP : ", "Q"}, {"to Continue", "\r"}};

  SessionRig reference;
  reference.Answer(quit, quit.size());
  ASSERT_EQ(reference.Run(), 0);

  SessionRig rig;
  rig.Answer(quit, 3);
  // In 1 kB pieces, as a line delivers them.
  rig.link.TypeWhen("For HELP : ", meaningless.substr(0, 1024));
  for (size_t at = 1024; at < meaningless.size(); at += 1024) rig.link.Type(meaningless.substr(at, 1024), 0);
  rig.link.Type("Q");
  rig.link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(rig.Records(), reference.Records());
  EXPECT_EQ(rig.dir.Read("DOOR.SYS"), reference.dir.Read("DOOR.SYS"));
  // Nothing was echoed, beeped or redrawn for the flood: the output is the
  // reference session's, byte for byte.
  EXPECT_TRUE(rig.link.sent == reference.link.sent)
      << rig.link.sent.size() << " bytes sent, " << reference.link.sent.size() << " without the flood";

  // Printable junk is typed as keys; whatever they did, the session ends whole.
  std::string printable;
  while (printable.size() < (1u << 20)) {
    char c = static_cast<char>(byte(gen));
    if (c != 'q' && c != 'Q') printable.push_back(c);
  }
  SessionRig flood;
  flood.link.hangUpWhenIdle = 60 * 1000;
  flood.Answer(quit, 3);
  flood.link.TypeWhen("For HELP : ", printable.substr(0, 1024));
  for (size_t at = 1024; at < printable.size(); at += 1024) flood.link.Type(printable.substr(at, 1024), 0);
  flood.link.Type("Q");
  flood.link.TypeWhen("to Continue", "\r");
  flood.Run();
  EXPECT_FALSE(flood.crashed);
  EXPECT_FALSE(flood.dir.Exists("node.use"));
  flood.ExpectWholeRecords();
}

// A NUL from the caller means nothing, and must not hold up the keys behind
// it: they are in the link's buffer already, where no wait sees them.
class FaultInput : public DoorFixture {};

TEST_F(FaultInput, NulBytesDoNotHoldUpTheKeysBehindThem) {
  RemoteAnsiCaller();
  door.session.MinutesLeft = 60;
  link.Type(std::string(100, '\0') + "ab\r");
  door.DoorInput({.fg = 11, .timeout = 10, .answerFg = 10});
  EXPECT_EQ(door.session.InputText, "ab");
}

// The real file seam on a disk that runs out in the middle of a write: the
// write fails as "Disk Full" and the file keeps its old content and length,
// never half of the new. (The file-size limit stands for the full disk: the
// kernel writes up to it and refuses the rest.)
TEST(FaultFiles, WriteCutShortLeavesTheOldContent) {
  TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  std::string players;
  for (auto name : kComputerTraders) players += NewComputerTrader(name).Encode();
  const std::string jane = NewCaller("Jane Doe", 2461207).Encode();
  const std::string doorSys = "COM1:\r\n38400\r\n";

  struct Case {
    const char* what;
    const char* file;
    std::function<void()> write;
  } cases[] = {
      {"a record appended", "player.dat", [&] { files->WriteAt("player.dat", 3 * 127, jane); }},
      {"the last record and one past it", "player.dat", [&] { files->WriteAt("player.dat", 2 * 127, jane + jane); }},
      {"a drop file written back longer", "DOOR.SYS", [&] { files->Overwrite("DOOR.SYS", std::string(4096, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("player.dat", players);
    dir.Write("DOOR.SYS", doorSys);
    const std::string before = dir.Read(c.file);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = before.size() + 60;  // room for part of the write only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int code = 0;
    try {
      c.write();
    } catch (const RunTimeError& e) {
      code = e.code;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, kDiskFull);
    EXPECT_TRUE(dir.Read(c.file) == before) << dir.Read(c.file).size() << " bytes, " << before.size() << " before";
  }
}

// The same hang-ups with the built program, the caller on a pseudo-terminal,
// at a few of the questions: the run ends within two seconds of the line
// dropping, gives the drop file back, frees the node and leaves whole records.
TEST(FaultEndToEnd, HangUpAtQuestionsOfTheBuiltProgram) {
  struct Case {
    const char* question;
    std::vector<std::pair<std::string, std::string>> before;  // (wait for, then type)
    std::string hangUpAt;
  } cases[] = {
      {"the high-score question", {{"to Continue", "\r"}}, "High Scores"},
      {"the market prompt", {{"to Continue", "\r"}, {"High Scores", "n"}}, "For HELP : "},
      {"the bulletin's pause", {{"to Continue", "\r"}, {"High Scores", "n"}, {"For HELP : ", "Q"}}, "Current High Scores"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    TempDir game, node;
    WriteGameFiles(game);
    std::vector<PlayerRecord> players;
    for (auto name : kComputerTraders) players.push_back(NewComputerTrader(name));
    players.push_back(NewCaller("Hal Hangs", TodayNumber()));
    WritePlayers(game, players);
    const std::vector<std::string> door = DoorSysLines("Hal Hangs", 1, 60);
    node.Write("DOOR.SYS", JoinLines(door, "\n"));
    PtyCaller caller(CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))}));
    for (const auto& [text, keys] : c.before) {
      ASSERT_TRUE(caller.WaitFor(text));
      ASSERT_TRUE(caller.Type(keys));
    }
    ASSERT_TRUE(caller.WaitFor(c.hangUpAt));
    const auto dropped = std::chrono::steady_clock::now();
    caller.HangUp();
    std::optional<int> status = caller.WaitExit(2000);
    EXPECT_LE(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(2));
    ASSERT_TRUE(status.has_value()) << "still running 2 seconds after the hang-up";
    EXPECT_EQ(*status, 0) << caller.Errors();
    EXPECT_TRUE(WrittenBack(node.Read("DOOR.SYS"), door, {{19, {"60", "59"}}}, "\n"));
    EXPECT_FALSE(game.Exists("node.use"));
    EXPECT_FALSE(game.Exists("PORTICO.ERR"));
    EXPECT_EQ(game.Read("player.dat").size(), 4 * PlayerRecord::kSize);
    EXPECT_EQ(game.Read("stocks.dat").size() % StockRecord::kSize, 0u);
  }
}

}  // namespace
}  // namespace vx::test
