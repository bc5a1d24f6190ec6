// Whole sessions from the drop files Synchronet writes, where Synchronet
// itself cannot run: DOOR.SYS with LF-only lines, slashes in its dates and
// the alias on line 10, DOOR32.SYS with the real name on line 6.
#include <gtest/gtest.h>

#include "support/session_rig.h"

namespace vx::test {
namespace {

// DOOR.SYS as Synchronet writes it for a telnet caller: the alias on lines
// 10 and 36, dates with slashes, LF after every line.
std::vector<std::string> SynchronetDoorSys() {
  std::vector<std::string> l = {"COM0:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "alice", "Springfield",
                                "", "", "", "50", "3", "01/03/27", "3600", "60", "GR", "24", "N", "", "1",
                                "12/31/99", "2", "X", "0", "0", "0", "99999", "01/01/90", "../data/", "../data/",
                                "Sysop", "alice", "00:00", "Y", "Y", "Y", "7", "0", "01/03/27", "11:00", "11:00",
                                "0", "0", "0", "0", "", "0", "0"};
  return l;
}

// DOOR32.SYS as Synchronet writes it: comm type 2, the socket, the real name.
std::string SynchronetDoor32() { return "2\n5\n38400\nSynchronet 3.20\n7\nAlice Smith\nalice\n50\n60\n1\n1\n"; }

std::string Lf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

const std::vector<Step> kQuit = {{"\x1b[6n", "\x1b[1;1R"}, {"to Continue", "\r"}, {"For HELP : ", "Q"},
                                 {"to Continue", "\r"}};

// Plays a session from `dropFile` under PORTICO_NAME=alias (the README's
// setting for Synchronet); the file as it was given back.
std::string Play(SessionRig& rig, const std::string& dropFile, const std::string& bytes,
                 const std::vector<PlayerRecord>& players) {
  rig.WritePlayers(players);
  rig.dir.Write(dropFile, bytes);
  rig.dir.Write("door.cfg", rig.dir.File(dropFile) + "\r\nTest BBS\r\nSam\r\nSysop\r\n");
  rig.env.values["PORTICO_NAME"] = "alias";
  // Synchronet's link as the sysop names it (fd:%H): the bytes as they are.
  rig.door.platform().namedLink = ParseLinkSetting("fd:5");
  rig.NoEvents();
  rig.Answer(kQuit, kQuit.size());
  EXPECT_EQ(rig.Run(), 0) << rig.Seen();
  return rig.dir.Read(dropFile);
}

TEST(Synchronet, OneTraderPerCallerFromEitherDropFileAndDoorSysBackAsRead) {
  std::vector<PlayerRecord> players;
  for (auto name : kComputerTraders) players.push_back(NewComputerTrader(name));

  SessionRig first;
  Play(first, "DOOR32.SYS", SynchronetDoor32(), players);
  players = first.Players();
  ASSERT_EQ(players.size(), 4u);
  EXPECT_EQ(TrimRight(players[3].Name), "alice");

  SessionRig second;
  const std::vector<std::string> doorSys = SynchronetDoorSys();
  const std::string back = Play(second, "DOOR.SYS", Lf(doorSys), players);
  // The same trader, not a second one.
  ASSERT_EQ(second.Players().size(), 4u);
  EXPECT_EQ(TrimRight(second.Players()[3].Name), "alice");
  // Every line as Synchronet wrote it, LF-only; only the minutes left go down.
  std::vector<std::string> expected = doorSys;
  const std::vector<std::string> got = SplitLines(back);
  ASSERT_EQ(got.size(), expected.size()) << back;
  expected[18] = got[18];
  EXPECT_TRUE(got[18] >= "50" && got[18] <= "60") << got[18];
  EXPECT_EQ(back, Lf(expected));
}

}  // namespace
}  // namespace vx::test
