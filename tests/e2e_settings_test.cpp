// The built varnex with the sysop's settings a BBS of today needs: a door
// that connects out to a BBS listening for it (PORTICO_LINK=tcp:...), and
// the inactivity limit (PORTICO_IDLE_MINUTES) that ends a session whose
// caller left the line open.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "game/recordfile.h"
#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;
constexpr int kLimit = 60;  // minutes left in the drop files

// DOOR32.SYS as a BBS writes it for a door that connects to it: no handle.
Lines ListeningBbsDoor32(const std::string& name, int node) {
  return {"2", "-1", "38400", "ENiGMA 0.0.14", "7", name, "handle", "50", std::to_string(kLimit), "1",
          std::to_string(node)};
}

TEST(EndToEndSettings, TheDoorConnectsToTheBbsThatListens) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "tcp:HOST:PORT:telnet" : "tcp:HOST:PORT");
    TempDir game, node;
    WriteGameFiles(game);
    node.Write("door32.sys", JoinLines(ListeningBbsDoor32("Tess Tcp", 4), "\r\n"));
    PtyCaller caller(CallerSetup::OnTcp(game.path(), {WriteDoorConfig(game, node.File("door32.sys"))}, telnet));
    ASSERT_TRUE(caller.WaitFor("to Continue"));
    EXPECT_EQ(game.Read("node.use"), " 4\r\n");
    ASSERT_TRUE(caller.Type("\r"));
    ASSERT_TRUE(caller.WaitFor(" Initializing New Player..."));
    ASSERT_TRUE(caller.WaitFor("For HELP : "));
    ASSERT_TRUE(caller.Type("Q"));
    ASSERT_TRUE(caller.WaitFor("Current High Scores"));
    ASSERT_TRUE(caller.WaitFor("to Continue"));
    ASSERT_TRUE(caller.Type("\r"));
    EXPECT_TRUE(caller.WaitFor("Thank you for using Larkwell's Varnex"));
    EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
    // The telnet variant doubles every data byte 255; the screens have none,
    // so both carry the same text.
    std::vector<PlayerRecord> players = ReadPlayers(game);
    ASSERT_EQ(players.size(), 4u);
    EXPECT_EQ(TrimRight(players[3].Name), "Tess Tcp");
    EXPECT_FALSE(game.Exists("node.use"));
    EXPECT_FALSE(game.Exists("PORTICO.ERR"));
    EXPECT_EQ(caller.Errors(), "");
  }
}

// A setting the door cannot follow is named before anything happens: no
// lock, no log, no byte to the caller, and the BBS sees the run fail.
TEST(EndToEndSettings, ABadSettingStopsTheDoorBeforeAnythingHappens) {
  TempDir game, node;
  WriteGameFiles(game);
  node.Write("door32.sys", JoinLines(ListeningBbsDoor32("Bess Bad", 2), "\r\n"));
  CallerSetup setup = CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("door32.sys"))});
  setup.env.push_back({"PORTICO_OUTPUT", "fast"});
  PtyCaller caller(setup);
  EXPECT_EQ(caller.WaitExit(), 1);
  EXPECT_EQ(caller.Errors(), "varnex: PORTICO_OUTPUT is \"fast\"; it takes full or lean.\n");
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
  EXPECT_FALSE(game.Exists("player.dat"));
}

TEST(EndToEndSettings, AConnectionRefusedIsALinkThatCannotBeOpened) {
  // A port nobody listens on: bound, then closed again.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);

  TempDir game, node;
  WriteGameFiles(game);
  node.Write("door32.sys", JoinLines(ListeningBbsDoor32("Rita Refused", 1), "\r\n"));
  CallerSetup setup = CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("door32.sys"))});
  setup.env = {{"PORTICO_LINK", "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port))}};
  PtyCaller caller(setup);
  EXPECT_EQ(caller.WaitExit(), 1);
  std::vector<std::string> log = SplitLines(game.Read("PORTICO.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Portico: ERROR #  68  in Line 102  ON ", 0), 0u) << log[0];
  EXPECT_NE(caller.Errors().find("Device unavailable (error 68 at location 102)"), std::string::npos)
      << caller.Errors();
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("player.dat"));
}

// The caller reaches the market and leaves the line open: after the
// sysop's limit the door says so, gives the BBS its drop file back and ends.
// The market moves every 5 seconds, and its prompt's time-outs do not set
// the limit back; another caller, who pressed a key 50 seconds in, plays on
// past the minute that ended the first. (Real minutes: labelled slow.)
TEST(EndToEndSettings, TheSysopsIdleLimitEndsASessionNobodyPlays) {
  using Clock = std::chrono::steady_clock;
  struct Game {
    explicit Game(const std::string& name) : door(DoorSysLines(name, 1, kLimit)) {
      WriteGameFiles(game);
      game.Write("config.dat", "5\r\n3\r\n");
      node.Write("DOOR.SYS", JoinLines(door, "\r\n"));
      CallerSetup setup = CallerSetup::OnTerminal(game.path(), {WriteDoorConfig(game, node.File("DOOR.SYS"))});
      setup.env = {{"PORTICO_IDLE_MINUTES", "1"}};
      caller = std::make_unique<PtyCaller>(setup);
    }
    TempDir game, node;
    Lines door;
    std::unique_ptr<PtyCaller> caller;
  };
  Game idle("Ida Idle"), busy("Bea Busy");
  for (Game* g : {&idle, &busy}) {
    ASSERT_TRUE(g->caller->WaitFor("to Continue"));
    ASSERT_TRUE(g->caller->Type("\r"));
  }
  const Clock::time_point lastKey = Clock::now();
  for (Game* g : {&idle, &busy}) ASSERT_TRUE(g->caller->WaitFor("For HELP : "));

  // A loaded machine: the idle door sleeps through every status refresh
  // (each half minute) from 3 s after the key until past its limit, so what
  // it writes back must be counted at the end.
  std::this_thread::sleep_until(lastKey + std::chrono::seconds(3));
  ::kill(idle.caller->pid(), SIGSTOP);
  std::this_thread::sleep_until(lastKey + std::chrono::seconds(50));
  ASSERT_TRUE(busy.caller->Type("\r"));
  std::this_thread::sleep_until(lastKey + std::chrono::seconds(64));
  ::kill(idle.caller->pid(), SIGCONT);

  // The door's own limit is five hours; this one is one minute after the last key.
  ASSERT_TRUE(idle.caller->WaitFor("Keyboard timeout after 1.0 minutes . . .", 70000));
  EXPECT_LT(Clock::now() - lastKey, std::chrono::seconds(70));
  EXPECT_EQ(idle.caller->WaitExit(), 0) << idle.caller->Errors();
  EXPECT_TRUE(WrittenBack(idle.node.Read("DOOR.SYS"), idle.door,
                          {{19, {PlainNumber(kLimit - 1), PlainNumber(kLimit - 2)}}}));
  EXPECT_FALSE(idle.game.Exists("node.use"));
  EXPECT_FALSE(idle.game.Exists("PORTICO.ERR"));
  // One line for the BBS's log.
  // The seconds counted depend on when the door next looked: 61 on a quiet machine.
  const std::string said = idle.caller->Errors();
  EXPECT_EQ(said.find("Portico: nothing came from the caller for 6"), 0u) << said;
  EXPECT_NE(said.find(" seconds (the limit is 60): the session ends."), std::string::npos) << said;

  std::this_thread::sleep_until(lastKey + std::chrono::seconds(75));
  EXPECT_FALSE(busy.caller->WaitExit(0).has_value());
  EXPECT_EQ(busy.caller->Visible().find("Keyboard timeout"), std::string::npos);
  ASSERT_TRUE(busy.caller->Type("Q"));
  ASSERT_TRUE(busy.caller->WaitFor("to Continue"));
  ASSERT_TRUE(busy.caller->Type("\r"));
  EXPECT_EQ(busy.caller->WaitExit(), 0) << busy.caller->Errors();
  EXPECT_FALSE(busy.game.Exists("node.use"));
}

}  // namespace
}  // namespace vx::test
