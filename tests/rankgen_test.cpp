#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/journal.h"
#include "game/records.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "rankgen/rankgen.h"
#include "support/fakes.h"

namespace vx {
namespace {

using test::TempDir;
using namespace std::string_literals;

// A player record with the two fields the ranking reads set exactly as given.
std::string Player(std::string_view name, std::string_view netWorth) {
  PlayerRecord p;
  p.Name = FixedText(name, 30);
  p.NetWorth = FixedText(netWorth, 15);
  // Values in fields the ranking must not use. They differ from the scores the tests expect, so a
  // score read from the wrong place shows up in the bulletin.
  p.MoneyOnHand = 1000;
  p.MoneyInBank = 500;
  p.Shares[3] = 77;
  p.RoundsPlayed = 2;
  p.LastPlayDay = 2451545;
  return p.Encode();
}

const std::string kRule(76, '-');
// The bulletin's fixed top, colour codes included. It is written even when there is nobody to
// rank.
const std::string kHeading = "\r\n"
                             "\x1b[1;32;40m" + std::string(22, ' ') + "Current High Scores\r\n"
                             "\x1b[1;30;40m" + kRule + "\r\n"
                             "\x1b[1;32;40m  PLAYER                      SCORE\r\n"
                             "\x1b[1;30;40m" + kRule + "\r\n"
                             "\r\n";

// One ranked line of the bulletin; `name` is padded to its 30 bytes.
std::string Ranked(std::string_view name, std::string_view digits) {
  // The score follows the 30 name bytes without padding, so all the scores start in the same
  // column and are aligned on the left.
  return "\x1b[0;32;40m" + FixedText(name, 30) + "\x1b[1;33;40m" + std::string(digits) + "\r\n";
}

// Collects the bare names in a set, so the order in which the folder is read does not matter and a
// leftover scratch file makes the comparison fail.
std::set<std::string> Entries(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

struct ProgramRun {
  // Stays -1 when the pipe could not be made, and is set to -1 when a signal ended the program, so
  // neither can pass for an exit status.
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs the built program in `dir` the way the game does: no arguments, its
// own folder current, nothing on its input.
ProgramRun RunRankgen(const std::string& dir) {
  ProgramRun run;
  int out[2];
  // Close-on-exec keeps the child's original pipe ends out of the program. The copies dup2 makes
  // on 1 and 2 do not inherit the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A failed setup leaves with 126 and a failed exec with 127, so a test can tell both from the
    // program's own 0 or 1. _exit skips the exit handlers and buffers copied from the test
    // process.
    if (::chdir(dir.c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(out[1], 2) < 0)
      ::_exit(126);
    ::execl(RANKGEN_BIN, "rankgen", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now. With that still open, the read loop would
  // never see the end of the output.
  char buf[4096];
  ssize_t got;
  // Reads to the end of the output before waiting: a child that filled the pipe would block and
  // never exit. An interrupted read is tried again.
  while ((got = ::read(out[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) run.output.append(buf, static_cast<size_t>(got));
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(RankgenProgram, RanksThreePlayersHighestFirst) {
  TempDir dir;
  // Neither the file order nor a comparison as text gives the right ranking: as text "70" would
  // come before "2000000". Only the numeric order puts Bob Rich first.
  const std::string players =
      Player("VOROZ VEZUZOZ", " 1500") + Player("Jane Trader", " 70") + Player("Bob Rich", " 2000000");
  dir.Write("player.dat", players);

  ProgramRun run = RunRankgen(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");  // nothing shown
  EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Bob Rich", "2000000") + Ranked("VOROZ VEZUZOZ", "1500") +
                                        Ranked("Jane Trader", "70"));
  EXPECT_EQ(dir.Read("player.dat"), players);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"player.dat", "scores.blt"}));  // scores.fmt gone
}

TEST(RankgenProgram, NoPlayersGiveTheHeadingAlone) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
  };
  const Case cases[] = {
      {"missing player.dat", false, ""},
      {"empty player.dat", true, ""},
      {"less than half a record", true, std::string(63, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.present) dir.Write("player.dat", c.bytes);
    // An earlier bulletin is in place, so the test also shows that a run without players replaces
    // it and does not leave old scores standing.
    dir.Write("scores.blt", "yesterday's bulletin");
    ProgramRun run = RunRankgen(dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(dir.Read("scores.blt"), kHeading);
    EXPECT_TRUE(dir.Exists("player.dat"));  // left behind, empty when it was missing
    EXPECT_EQ(dir.Read("player.dat"), c.bytes);
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"player.dat", "scores.blt"}));
  }
}

TEST(RankgenProgram, ReadsTheScoreFromTheFirstTenCharactersOfNetWorth) {
  struct Case {
    std::string netWorth;  // as stored, padded to 15
    const char* shown;
  };
  // The cut counts characters, a leading blank or minus included: " 1234567890" keeps nine digits
  // and "-2147483648" loses its last. Reading stops at the first character that cannot belong to
  // the number, so " 70 dollars" is 70, and text that starts with none is 0.
  const Case cases[] = {
      {" 999999999", "999999999"},   // ten characters with the blank: whole
      {" 1234567890", "123456789"},  // eleven: the last digit is cut off
      {"-2147483648", "-214748364"},
      {" 1500", "1500"},
      {"1500", "1500"},
      {"-20", "-20"},
      {"", "0"},  // blank
      {"abc", "0"},
      {"  12.5", "12"},  // rounded, halves to even
      {"  13.5", "14"},
      {" 70 dollars", "70"},
      {"         1500", "1"},  // only "         1" lies in the first ten
      {" 1e5", "1"},  // no exponent
      {" 9e99", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NetWorth \"" + c.netWorth + "\"");
    TempDir dir;
    dir.Write("player.dat", Player("Jane Trader", c.netWorth));
    EXPECT_EQ(RankGen(dir.path()), 0);
    EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Jane Trader", c.shown));
  }
}

TEST(RankgenProgram, NegativeLastAndNamesKeepTheirWidth) {
  TempDir dir;
  // Fills the name field to its last byte, so the colour code of the score follows the name with
  // no blank between.
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30 characters
  // " 1234567890" is read as 123456789, so Mid ranks below 999999999 although its stored worth is
  // larger.
  dir.Write("player.dat", Player("Below Zero", "-35000") + Player(full, " 999999999") + Player("Al", " 0") +
                              Player("Mid", " 1234567890"));
  EXPECT_EQ(RankGen(dir.path()), 0);
  const std::string bulletin = dir.Read("scores.blt");
  EXPECT_EQ(bulletin, kHeading + "\x1b[0;32;40m" + full + "\x1b[1;33;40m999999999\r\n" +
                          "\x1b[0;32;40mMid                           \x1b[1;33;40m123456789\r\n" +
                          "\x1b[0;32;40mAl                            \x1b[1;33;40m0\r\n" +
                          "\x1b[0;32;40mBelow Zero                    \x1b[1;33;40m-35000\r\n");
}

TEST(RankgenProgram, ListsTheCutLastRecordOnlyWhenMostOfItIsThere) {
  const std::string two = Player("Alpha", " 300") + Player("Beta", " 100");
  struct Case {
    size_t tail;  // bytes of a third record
    bool listed;
  };
  // 64 bytes of the third record are enough for it to be listed and 63 are not. Those 64 already
  // hold the name and the part of NetWorth that is read, so the score of 200 is complete and Gamma
  // ranks between the other two.
  for (Case c : {Case{64, true}, Case{63, false}, Case{126, true}}) {
    SCOPED_TRACE(c.tail);
    TempDir dir;
    dir.Write("player.dat", two + Player("Gamma", " 200").substr(0, c.tail));
    EXPECT_EQ(RankGen(dir.path()), 0);
    EXPECT_EQ(dir.Read("scores.blt"),
              kHeading + Ranked("Alpha", "300") + (c.listed ? Ranked("Gamma", "200") : "") + Ranked("Beta", "100"));
  }
}

// Every caller who asks for the high scores is sent the bulletin as it is,
// so no control byte of a name (from a drop file, or planted in player.dat)
// may reach it: each becomes "?" as in the league's bulletin, and the name
// keeps its 30 columns. Code page 437's letters above 127 are letters.
TEST(RankgenProgram, ControlBytesOfNamesReachNoCaller) {
  TempDir dir;
  const std::string odd = "Ex\r\nLine\x1b[5m\xb0\xdb\0Z\n"s;
  const std::string letters = "J\x80rg \x82\x9a\x9f\xa0\xe1\xff\x7f\x07\x1b]0;pwn\x07"s;
  dir.Write("player.dat", Player(odd, " 10") + Player("\r\n", " 5") + Player("After", " 7") + Player(letters, " 8"));
  ProgramRun run = RunRankgen(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Ex??Line?[5m\xb0\xdb?Z?", "10") +
                                        Ranked("J\x80rg \x82\x9a\x9f\xa0\xe1\xff???]0;pwn?", "8") +
                                        Ranked("After", "7") + Ranked("??", "5"));
  EXPECT_FALSE(dir.Exists("scores.fmt"));
  // The records keep their names: a trader is found by the name as stored.
  EXPECT_EQ(dir.Read("player.dat"),
            Player(odd, " 10") + Player("\r\n", " 5") + Player("After", " 7") + Player(letters, " 8"));
}

TEST(RankgenProgram, FindsItsFilesWithoutRegardToCaseAndIgnoresAStaleList) {
  TempDir dir;
  dir.Write("PLAYER.DAT", Player("Jane Trader", " 70") + Player("Bob Rich", " 2000000"));
  dir.Write("SCORES.BLT", "old");
  // Left by a run that was cut short: none of it may reach the ranking.
  dir.Write("SCORES.FMT", "Ghost                          999999\r\n\r\nGhost 2\r\n");
  ProgramRun run = RunRankgen(dir.path());
  EXPECT_EQ(run.status, 0);
  // Read back under the upper-case name: the existing file was replaced, and the folder check
  // below shows that no lower-case twin appeared beside it.
  EXPECT_EQ(dir.Read("SCORES.BLT"), kHeading + Ranked("Bob Rich", "2000000") + Ranked("Jane Trader", "70"));
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"PLAYER.DAT", "SCORES.BLT"}));
}

TEST(RankgenProgram, FileErrorsEndTheRunWithoutTheScratchList) {
  {
    SCOPED_TRACE("bulletin cannot be written");
    TempDir dir;
    dir.Write("player.dat", Player("Jane Trader", " 70"));
    // A folder with the bulletin's name makes writing the bulletin fail while player.dat can still
    // be read. The run must then report 1 and still remove the scratch list.
    ASSERT_EQ(::mkdir(dir.File("scores.blt").c_str(), 0755), 0);
    ProgramRun run = RunRankgen(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"player.dat", "scores.blt"}));
  }
  {
    SCOPED_TRACE("player file cannot be read");
    TempDir dir;
    // The same trick on the input: a folder cannot be read as the player file, so the run fails
    // before it touches the bulletin.
    ASSERT_EQ(::mkdir(dir.File("player.dat").c_str(), 0755), 0);
    dir.Write("scores.blt", "old");
    EXPECT_EQ(RankGen(dir.path()), 1);
    EXPECT_EQ(dir.Read("scores.blt"), "old");  // the earlier bulletin stays for the game to show
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"player.dat", "scores.blt"}));
  }
}

TEST(RankgenSteps, ScratchListHoldsNameAndNetWorthAsStored) {
  TempDir dir;
  const std::string odd = "A\r\nB\0C"s;
  // The last record is cut to 70 bytes, enough for it to be listed. Its NetWorth must still come
  // out padded to 15.
  dir.Write("player.dat", Player("VOROZ VEZUZOZ", "1500") + Player(odd, " 1234567890") +
                              Player("Cut", "-5").substr(0, 70));
  auto files = MakePosixFileSystem(dir.path());
  ASSERT_NO_THROW(WriteScoreList(*files, "player.dat", "scores.fmt"));
  // A list line is 30 name bytes, 15 NetWorth bytes and a line end, and an empty line closes the
  // list. The name "A\r\nB\0C" is written with its own line break, so the list can only be read
  // back by width.
  EXPECT_EQ(dir.Read("scores.fmt"), "VOROZ VEZUZOZ                 1500           \r\n" + FixedText(odd, 30) +
                                        " 1234567890    \r\n"
                                        "Cut                           -5             \r\n"
                                        "\r\n");
  std::vector<RankEntry> entries;
  ASSERT_NO_THROW(entries = ReadScoreList(*files, "scores.fmt"));
  // The cut to ten characters happens on reading: the list still holds " 1234567890" whole, and
  // the entry has 123456789.
  EXPECT_EQ(entries, (std::vector<RankEntry>{
                         {FixedText("VOROZ VEZUZOZ", 30), 1500}, {FixedText(odd, 30), 123456789}, {FixedText("Cut", 30), -5}}));
}

TEST(RankgenSteps, ScratchListOfNoPlayersIsOneEmptyLine) {
  TempDir dir;
  dir.Write("scores.fmt", "stale\r\n");
  auto files = MakePosixFileSystem(dir.path());
  ASSERT_NO_THROW(WriteScoreList(*files, "player.dat", "scores.fmt"));
  EXPECT_EQ(dir.Read("scores.fmt"), "\r\n");
  EXPECT_TRUE(dir.Exists("player.dat"));
  // Starts with an entry in it, so the empty result must come from ReadScoreList and not from a
  // vector that was never filled.
  std::vector<RankEntry> entries{{"x", 1}};
  ASSERT_NO_THROW(entries = ReadScoreList(*files, "scores.fmt"));
  EXPECT_TRUE(entries.empty());
}

TEST(RankgenSteps, AListItDidNotWriteIsAnError) {
  TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  const std::string line = FixedText("Jane Trader", 30) + FixedText(" 70", 15) + "\r\n";
  // In turn: an empty file, a line without the closing empty line, text after the closing line, a
  // line of 40 bytes where 45 are due, and a bare line feed. A list that was cut short is thus
  // reported and not ranked in part.
  for (const std::string& list : {""s, line, line + "\r\nmore", line.substr(0, 40) + "\r\n", "\n"s}) {
    SCOPED_TRACE(list);
    dir.Write("scores.fmt", list);
    try {
      ReadScoreList(*files, "scores.fmt");
      // Reached only if the damaged list was accepted. An exception of another type is not caught
      // here and fails the test too.
      ADD_FAILURE() << "read";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code, kInputPastEnd);
    }
  }
}

// Every change rankgen makes goes through the file seam: each one failing
// in turn ends the run with status 1, leaves the earlier bulletin or the new
// one whole, and no scratch list unless its own removal was what failed.
TEST(RankgenFaults, EachFailedChangeEndsTheRunAndKeepsABulletinWhole) {
  auto folder = [](TempDir& dir) {
    dir.Write("player.dat", Player("Jane Trader", " 70") + Player("Bob Rich", " 2000000"));
    dir.Write("scores.blt", "old");
  };
  // A run without failures counts the changes first, so the loop below covers each of them even if
  // the number of steps changes later.
  int changes = 0;
  {
    TempDir dir;
    folder(dir);
    auto real = MakePosixFileSystem(dir.path());
    test::FaultyFileSystem faulty(*real);
    ASSERT_EQ(RankGen(faulty), 0);
    changes = faulty.changes();
  }
  ASSERT_GE(changes, 3);  // the list, the bulletin, the list's removal
  const std::string fresh = kHeading + Ranked("Bob Rich", "2000000") + Ranked("Jane Trader", "70");
  for (int n = 1; n <= changes; ++n) {
    for (int err : {ENOSPC, EACCES}) {
      SCOPED_TRACE("change " + std::to_string(n) + ", errno " + std::to_string(err));
      TempDir dir;
      folder(dir);
      auto real = MakePosixFileSystem(dir.path());
      test::FaultyFileSystem faulty(*real);
      // Makes change n, counted from 1, fail with the given error: a full disk or a refused
      // access.
      faulty.FailChange(n, err);
      EXPECT_EQ(RankGen(faulty), 1);
      const std::string bulletin = dir.Read("scores.blt");
      // The bulletin is either the old one or the complete new one. Any mixture or a partly
      // written file fails here.
      EXPECT_TRUE(bulletin == "old" || bulletin == fresh) << bulletin;
      // Removing the list is the last change of a run, so only its failure may leave the list
      // behind. After an earlier failure the run still has to clean up.
      EXPECT_EQ(dir.Exists("scores.fmt"), n == changes);
      EXPECT_FALSE(dir.Exists("scores.blt.new"));
    }
  }
}

// While several callers play, another caller's ranking may start at any
// moment: it clears the list (as the game does before starting rankgen)
// whenever it can take the game's lock. It must wait for this run's end.
TEST(RankgenProgram, AnotherRankingWaitsUntilThisOneIsDone) {
  TempDir dir;
  dir.Write("player.dat", Player("Jane Trader", " 70") + Player("Bob Rich", " 2000000"));
  dir.Write("game.lck", "");
  auto real = MakePosixFileSystem(dir.path());
  test::FaultyFileSystem faulty(*real);
  int cleared = 0;
  // Runs as this ranking works on its files and plays the part of the other caller at each of
  // those moments.
  faulty.beforeWork = [&](char, const std::string& name, int64_t, size_t) {
    // Skips the lock file itself, because the ranking has to work on it before it can hold the
    // lock.
    if (name == "game.lck") return;
    int fd = ::open(dir.File("game.lck").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A shared lock is granted only while nobody holds the exclusive one, and LOCK_NB returns at
    // once where waiting would hang the test. The separate open() matters: flock treats it as
    // another holder even within the same process.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      ++cleared;
      ::unlink(dir.File("scores.fmt").c_str());
    }
    ::close(fd);
  };
  EXPECT_EQ(RankGen(faulty), 0);
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Bob Rich", "2000000") + Ranked("Jane Trader", "70"));
  EXPECT_FALSE(dir.Exists("scores.fmt"));
}

// More than the old table's 200 entries: every record is ranked.
TEST(RankgenProgram, RanksEveryRecordBeyondTwoHundred) {
  TempDir dir;
  std::vector<int> scores(250);
  // 250 different scores, from -20 to 229. With no ties there is exactly one right order, so the
  // whole bulletin can be compared.
  std::iota(scores.begin(), scores.end(), -20);
  // The fixed seed gives the same shuffled file on each run with the same library, so a failure
  // can be repeated.
  std::shuffle(scores.begin(), scores.end(), std::mt19937(7));
  std::string players;
  for (int s : scores) players += Player("Trader " + std::to_string(s), NumberText(s * 1000));
  dir.Write("player.dat", players);
  EXPECT_EQ(RankGen(dir.path()), 0);
  std::string expected = kHeading;
  // Counts down from 229, so the expected lines run from 229000 to -20000 with the negative scores
  // at the end.
  for (int s = 229; s >= -20; --s) expected += Ranked("Trader " + std::to_string(s), PlainNumber(s * 1000));
  EXPECT_EQ(dir.Read("scores.blt"), expected);
}

// Every new and every reset trader stands at 1500, so equal scores are the
// common case; 50,000 of them must all be listed, between the others.
TEST(RankgenProgram, ListsManyEqualScores) {
  TempDir dir;
  constexpr int kEqual = 50000;
  std::string players = Player("Low", " 70");
  std::vector<std::string> equalLines;
  for (int i = 0; i < kEqual; ++i) {
    std::string name = "Trader " + std::to_string(i);
    players += Player(name, " 1500");
    equalLines.push_back(Ranked(name, "1500"));
  }
  players += Player("High", " 2000000") + Player("Minus", "-1");
  dir.Write("player.dat", players);

  ProgramRun run = RunRankgen(dir.path());
  ASSERT_EQ(run.status, 0);
  const std::string bulletin = dir.Read("scores.blt");
  const std::string top = kHeading + Ranked("High", "2000000");
  const std::string bottom = Ranked("Low", "70") + Ranked("Minus", "-1");
  // Guards the subtractions below: a bulletin shorter than its two ends would make the unsigned
  // sizes wrap around.
  ASSERT_GT(bulletin.size(), top.size() + bottom.size());
  EXPECT_EQ(bulletin.substr(0, top.size()), top);
  EXPECT_EQ(bulletin.substr(bulletin.size() - bottom.size()), bottom);
  // The equal ones in any order, each exactly once.
  std::vector<std::string> middle;
  const std::string body = bulletin.substr(top.size(), bulletin.size() - top.size() - bottom.size());
  // Cuts the middle into lines, each kept with its line end so that it equals a Ranked() line.
  // This works because none of the names here contains a line break.
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    middle.push_back(body.substr(at, end + 2 - at));
    at = end + 2;
  }
  // The ranking promises no order among equal scores, so both sides are sorted before they are
  // compared. A missing or doubled line still shows.
  std::sort(middle.begin(), middle.end());
  std::sort(equalLines.begin(), equalLines.end());
  EXPECT_EQ(middle, equalLines);
  EXPECT_FALSE(dir.Exists("scores.fmt"));
}

// A caller killed inside a purchase from the trade board while others play:
// the seller's record is written, the buyer's and the offer's are not, and
// the journal of the whole group is on disk. The game's lock is there.
struct HalfDoneBuy {
  PlayerRecord seller = Decode(Player("Sally Seller", " 5000"));
  PlayerRecord buyer = Decode(Player("Bob Buyer", " 9000"));
  TradeRecord offer;
  PlayerRecord paid = seller, charged = buyer;
  TradeRecord closed;

  static PlayerRecord Decode(const std::string& bytes) { return PlayerRecord::Decode(bytes); }
  HalfDoneBuy() {
    offer.StockNumber = 4;
    offer.Abbreviation = FixedText("BBSA", 6);
    offer.SellerRecord = 1;
    offer.AskingPrice = 500;
    offer.BlockShares = 10;
    offer.ExpiryDay = 2451550;
    closed = offer;
    closed.Abbreviation = FixedText("DELETE", 6);
    paid.MoneyOnHand += 500;
    charged.MoneyOnHand -= 500;
    charged.Shares[3] += 10;
  }
  std::vector<JournalWrite> Group() const {
    return {{"player.dat", 0, paid.Encode()}, {"player.dat", 127, charged.Encode()}, {"trade.dat", 0, closed.Encode()}};
  }
  // The folder as the killed caller left it, with `journal` as trade.jnl.
  void Leave(const TempDir& dir, const std::string& journal) const {
    dir.Write("player.dat", paid.Encode() + buyer.Encode());
    dir.Write("trade.dat", offer.Encode());
    dir.Write("trade.jnl", journal);
    dir.Write("game.lck", "");
  }
};

TEST(RankgenJournal, AGroupLeftHalfDoneIsFinishedBeforeTheRanking) {
  const HalfDoneBuy buy;
  // The group may hold any whole records: here one more that ranks otherwise
  // and a trader added at the end, which the ranking must see.
  PlayerRecord richer = buy.charged, added = HalfDoneBuy::Decode(Player("Late Comer", " 7000"));
  richer.SetNetWorth(" 12000");
  std::vector<JournalWrite> withRanks = buy.Group();
  withRanks[1].bytes = richer.Encode();
  withRanks.push_back({"player.dat", 2 * 127, added.Encode()});
  struct Case {
    const char* what;
    std::vector<JournalWrite> group;
    std::string players;
    std::string bulletin;
  };
  const Case cases[] = {
      {"a purchase", buy.Group(), buy.paid.Encode() + buy.charged.Encode(),
       kHeading + Ranked("Bob Buyer", "9000") + Ranked("Sally Seller", "5000")},
      {"records that rank otherwise", withRanks, buy.paid.Encode() + richer.Encode() + added.Encode(),
       kHeading + Ranked("Bob Buyer", "12000") + Ranked("Late Comer", "7000") + Ranked("Sally Seller", "5000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    buy.Leave(dir, EncodeJournal(c.group));
    std::ostringstream err;
    EXPECT_EQ(RankGen(dir.path(), err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(dir.Read("scores.blt"), c.bulletin);
    EXPECT_EQ(dir.Read("player.dat"), c.players);
    EXPECT_EQ(dir.Read("trade.dat"), buy.closed.Encode());
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"game.lck", "player.dat", "scores.blt", "trade.dat"}));
  }
}

// A journal the game would not apply (damaged, or aimed at anything but
// whole records of its record files) is set aside as the game sets it
// aside; rankgen says why in one line and ranks the records as they are.
TEST(RankgenJournal, AJournalTheGameWouldNotApplyIsSetAsideAndTheRankingGoesOn) {
  const HalfDoneBuy buy;
  std::string flipped = EncodeJournal(buy.Group());
  flipped[20] = static_cast<char>(flipped[20] ^ 1);
  const std::string whole = EncodeJournal(buy.Group());
  struct Case {
    const char* what;
    std::string journal;
    std::string said;
  };
  const Case cases[] = {
      {"a flipped byte", flipped, "it is damaged"},
      {"cut short", whole.substr(0, whole.size() - 1), "it is damaged"},
      {"the bulletin", EncodeJournal({{"scores.blt", 0, std::string(127, 'x')}}),
       "it names scores.blt, which is none of the game's record files"},
      {"a name with control bytes", EncodeJournal({{"x\x1b[2J\ny", 0, "z"}}),
       "it names x\\x1b[2J\\x0ay, which is none of the game's record files"},
      {"half a record", EncodeJournal({{"player.dat", 127, std::string(60, 'x')}}),
       "it writes 60 bytes at byte 127 of player.dat, which is not a record of that file"},
      {"past the end", EncodeJournal({{"player.dat", 3 * 127, buy.charged.Encode()}}),
       "it writes 127 bytes at byte 381 of player.dat, which is not a record of that file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    buy.Leave(dir, c.journal);
    std::ostringstream err;
    EXPECT_EQ(RankGen(dir.path(), err), 0);
    EXPECT_EQ(err.str(), "rankgen: trade.jnl was not applied: " + c.said + "; it is kept as trade.jnl.bad\n");
    EXPECT_EQ(dir.Read("trade.jnl.bad"), c.journal);
    EXPECT_EQ(dir.Read("player.dat"), buy.paid.Encode() + buy.buyer.Encode());
    EXPECT_EQ(dir.Read("trade.dat"), buy.offer.Encode());
    EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Bob Buyer", "9000") + Ranked("Sally Seller", "5000"));
    EXPECT_EQ(Entries(dir),
              (std::set<std::string>{"game.lck", "player.dat", "scores.blt", "trade.dat", "trade.jnl.bad"}));
  }
}

// A change of the replay (or of the ranking after it) failing ends the run
// with status 1; whatever it left, the next holder of the lock still
// finishes the group whole.
TEST(RankgenFaults, AFailedReplayLeavesTheGroupForTheNextHolder) {
  const HalfDoneBuy buy;
  const std::string journal = EncodeJournal(buy.Group());
  int changes = 0;
  {
    TempDir dir;
    buy.Leave(dir, journal);
    auto real = MakePosixFileSystem(dir.path());
    test::FaultyFileSystem faulty(*real);
    ASSERT_EQ(RankGen(faulty), 0);
    changes = faulty.changes();
  }
  ASSERT_GE(changes, 6);  // two record runs, two flushes, the journal's removal, the ranking's
  for (int n = 1; n <= changes; ++n) {
    SCOPED_TRACE("change " + std::to_string(n));
    TempDir dir;
    buy.Leave(dir, journal);
    {
      auto real = MakePosixFileSystem(dir.path());
      test::FaultyFileSystem faulty(*real);
      faulty.FailChange(n, ENOSPC);
      std::ostringstream err;
      EXPECT_EQ(RankGen(faulty, err), 1);
      EXPECT_EQ(err.str(), "");
    }
    std::ostringstream err;
    EXPECT_EQ(RankGen(dir.path(), err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(dir.Read("player.dat"), buy.paid.Encode() + buy.charged.Encode());
    EXPECT_EQ(dir.Read("trade.dat"), buy.closed.Encode());
    EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Bob Buyer", "9000") + Ranked("Sally Seller", "5000"));
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"game.lck", "player.dat", "scores.blt", "trade.dat"}));
  }
}

// With one caller at a time there is no lock to hold: a journal may be the
// playing session's own, in the middle of its group, and is its to finish.
TEST(RankgenJournal, WithoutTheGameLockAJournalIsLeftAlone) {
  const HalfDoneBuy buy;
  TempDir dir;
  const std::string journal = EncodeJournal(buy.Group());
  buy.Leave(dir, journal);
  ASSERT_EQ(::unlink(dir.File("game.lck").c_str()), 0);
  std::ostringstream err;
  EXPECT_EQ(RankGen(dir.path(), err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(dir.Read("trade.jnl"), journal);
  EXPECT_EQ(dir.Read("player.dat"), buy.paid.Encode() + buy.buyer.Encode());
  EXPECT_EQ(dir.Read("trade.dat"), buy.offer.Encode());
}

// The built program: a half-done group finished, then a planted journal set
// aside with its one line on standard error.
TEST(RankgenProgram, FinishesAHalfDoneGroupAndSaysWhyOneIsSetAside) {
  const HalfDoneBuy buy;
  TempDir dir;
  buy.Leave(dir, EncodeJournal(buy.Group()));
  ProgramRun run = RunRankgen(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(dir.Read("player.dat"), buy.paid.Encode() + buy.charged.Encode());
  EXPECT_EQ(dir.Read("trade.dat"), buy.closed.Encode());
  EXPECT_FALSE(dir.Exists("trade.jnl"));

  const std::string planted = EncodeJournal({{"run-door.sh", 0, "#!/bin/sh\n"}});
  dir.Write("trade.jnl", planted);
  run = RunRankgen(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "rankgen: trade.jnl was not applied: it names run-door.sh, which is none of the game's record files; "
            "it is kept as trade.jnl.bad\n");
  EXPECT_EQ(dir.Read("trade.jnl.bad"), planted);
  EXPECT_FALSE(dir.Exists("run-door.sh"));
  EXPECT_EQ(dir.Read("scores.blt"), kHeading + Ranked("Bob Buyer", "9000") + Ranked("Sally Seller", "5000"));
}

TEST(RankgenSort, SortsHighestFirstKeepingEveryEntry) {
  struct Shape {
    const char* what;
    size_t n;
    std::function<int32_t(size_t)> score;
  };
  // Each shape gives the score of entry i. "organ pipe" climbs to 500 in the middle and falls back
  // to 0, "few values" holds only -1, 0 and 1, and "extremes" mixes in both ends of the 32-bit
  // range, where a comparison by subtraction would overflow.
  const Shape shapes[] = {
      {"empty", 0, [](size_t) { return 0; }},
      {"one", 1, [](size_t) { return 5; }},
      {"two rising", 2, [](size_t i) { return static_cast<int32_t>(i); }},
      {"two falling", 2, [](size_t i) { return -static_cast<int32_t>(i); }},
      {"three equal", 3, [](size_t) { return 1500; }},
      {"rising", 1000, [](size_t i) { return static_cast<int32_t>(i); }},
      {"falling", 1000, [](size_t i) { return 1000 - static_cast<int32_t>(i); }},
      {"organ pipe", 1001, [](size_t i) { return static_cast<int32_t>(i < 500 ? i : 1000 - i); }},
      {"few values", 5000, [](size_t i) { return static_cast<int32_t>((i * 7919) % 3) - 1; }},
      {"extremes", 300,
       [](size_t i) { return i % 3 == 0 ? INT32_MIN : (i % 3 == 1 ? INT32_MAX : static_cast<int32_t>(i)); }},
      {"all equal", 20000, [](size_t) { return 1500; }},
  };
  for (const Shape& s : shapes) {
    // The seed is handed to the sort itself, and the result must be right for each of them.
    for (uint64_t seed : {1ULL, 42ULL, 0xdeadbeefULL}) {
      SCOPED_TRACE(std::string(s.what) + " seed " + std::to_string(seed));
      std::vector<RankEntry> entries;
      // The name is the entry's index and so unique, which lets the last check find each entry
      // again after the sort.
      for (size_t i = 0; i < s.n; ++i) entries.push_back({std::to_string(i), s.score(i)});
      std::vector<RankEntry> sorted = entries;
      SortByScore(sorted, seed);
      // With > as the order, is_sorted rejects only a later entry with a higher score; equal
      // neighbours pass.
      EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                 [](const RankEntry& a, const RankEntry& b) { return a.Score > b.Score; }));
      // Same entries, each name still with its own score.
      auto byName = [](const RankEntry& a, const RankEntry& b) { return a.Name < b.Name; };
      // Sorting both lists by the unique names undoes the ranking. They are then equal only if no
      // entry was lost, doubled or given another's score.
      std::sort(entries.begin(), entries.end(), byName);
      std::sort(sorted.begin(), sorted.end(), byName);
      EXPECT_EQ(sorted, entries);
    }
  }
}

}  // namespace
}  // namespace vx
