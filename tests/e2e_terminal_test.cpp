// The built varnex as today's callers reach it: a real telnet client that
// starts in line mode, on a terminal the test plays.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

constexpr int kLimit = 60;

// A listening socket on the loopback, on a port the system picks.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  // The client's connection, or -1 when none came in time.
  int Accept(int timeoutMs) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// inetutils telnet keeps a line in its own buffer until Enter, unless the
// server offers to echo and to suppress go-ahead: then every key goes out as
// typed, the answer to the ANSI query included, and a whole session plays.
// The door is the telnet server only where the sysop says so (":telnet").
TEST(EndToEndTelnet, LineModeClientPlaysAWholeSession) {
  if (::access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client (.ci/run installs inetutils-telnet)";
  TempDir game, node;
  WriteGameFiles(game);
  node.Write("DOOR32.SYS", JoinLines(Door32SysLines("Tess Telnet", 5, 1, kLimit), "\r\n"));
  Listener listener;
  ASSERT_GT(listener.port, 0);

  PtyCaller terminal(CallerSetup::Running("/usr/bin/telnet", {"127.0.0.1", std::to_string(listener.port)}));
  const int connection = listener.Accept(PtyCaller::kWaitMs);
  ASSERT_GE(connection, 0) << terminal.Visible();
  CallerSetup setup =
      CallerSetup::OnGivenSocket(game.path(), {WriteDoorConfig(game, node.File("DOOR32.SYS"))}, connection, 5);
  setup.env = {{"PORTICO_LINK", "fd:5:telnet"}};
  PtyCaller door(setup);
  ::close(connection);

  ASSERT_TRUE(terminal.WaitFor("to Continue"));
  // ANSI was found: the title's colours and placed rows reached the terminal.
  EXPECT_NE(terminal.Raw().find("\x1b[1;32;40m"), std::string::npos);
  ASSERT_TRUE(terminal.Type("\r"));
  ASSERT_TRUE(terminal.WaitFor(" Initializing New Player..."));
  ASSERT_TRUE(terminal.WaitFor("For HELP : "));
  const int16_t price = ReadStocks(game)[0].Current;
  ASSERT_TRUE(terminal.Type("B"));
  ASSERT_TRUE(terminal.WaitFor("Enter Stock NUMBER to Buy From Above List : "));
  ASSERT_TRUE(terminal.Type("1\r"));
  ASSERT_TRUE(terminal.WaitFor("Shares."));
  ASSERT_TRUE(terminal.Type("3\r"));
  ASSERT_TRUE(terminal.WaitFor("For HELP : "));
  ASSERT_TRUE(terminal.Type("Q"));
  ASSERT_TRUE(terminal.WaitFor("to Continue"));
  ASSERT_TRUE(terminal.Type("\r"));
  ASSERT_TRUE(terminal.WaitFor("Thank you for using Larkwell's Varnex"));
  EXPECT_EQ(door.WaitExit(), 0) << door.Errors();

  const std::vector<PlayerRecord> players = ReadPlayers(game);
  ASSERT_EQ(players.size(), 4u);
  EXPECT_EQ(TrimRight(players[3].Name), "Tess Telnet");
  EXPECT_EQ(players[3].Shares[0], 3);
  EXPECT_EQ(players[3].MoneyOnHand, 1000 - 3 * price);
  EXPECT_FALSE(game.Exists("node.use"));
  EXPECT_FALSE(game.Exists("PORTICO.ERR"));
}

// A BBS that hands over its caller's socket in DOOR32.SYS (comm type 2) has
// negotiated telnet already, and Synchronet takes it off altogether: the
// door starts no negotiation there, so nothing but the game's bytes reach
// the caller, and telnet that does come is still understood.
TEST(EndToEndTelnet, AHandedOverSocketGetsNoNegotiation) {
  TempDir game, node;
  WriteGameFiles(game);
  node.Write("DOOR32.SYS", JoinLines(Door32SysLines("Sid Sync", 5, 1, kLimit), "\n"));
  PtyCaller caller(CallerSetup::OnSocket(game.path(), {WriteDoorConfig(game, node.File("DOOR32.SYS"))}, 5));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  // Not one IAC: no byte 255 at all, the screens have none.
  EXPECT_EQ(caller.Raw().find('\xff'), std::string::npos);
  EXPECT_EQ(caller.Raw().rfind("\x1b[", 0), 0u) << "the first bytes are the game's";
  // A client's own request is answered (WILL SUPPRESS-GO-AHEAD for DO), and
  // its bytes never reach the game as keys.
  ASSERT_TRUE(caller.Type("\xff\xfd\x03\r"));
  ASSERT_TRUE(caller.WaitFor("For HELP : "));
  EXPECT_NE(caller.Raw().find("\xff\xfb\x03"), std::string::npos);
  ASSERT_TRUE(caller.Type("Q"));
  ASSERT_TRUE(caller.WaitFor("to Continue"));
  ASSERT_TRUE(caller.Type("\r"));
  EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
  EXPECT_FALSE(game.Exists("node.use"));
}

}  // namespace
}  // namespace vx::test
