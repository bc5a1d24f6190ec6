// `varnex WATCH` (the built program) against sockets that are not a
// session's, or that send what no door sends: a link to a socket elsewhere,
// a socket another user bound in the session's place, an answer full of
// terminal controls, a message that says it is 4 GiB long.
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/watch.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

int Listen(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
    return -1;
  return fd;
}

// Takes one connection (within a bound), answers `reply`, and returns what
// the watcher sent until it closed; "(none)" when nobody connected.
std::string ServeOnce(int listener, const std::string& reply) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return "(none)";
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return "(none)";
  ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  for (pollfd q{fd, POLLIN, 0}; ::poll(&q, 1, 5000) > 0;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

// The built varnex with these words in `folder`: what it wrote, both
// streams, and its exit status.
std::pair<std::string, int> Watch(const std::string& folder, const std::string& words) {
  std::string out;
  FILE* p = ::popen(("cd '" + folder + "' && '" VARNEX_BIN "' " + words + " 2>&1 </dev/null").c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = p ? ::pclose(p) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The list prints what a session says without the controls in it: no
// window title, no clipboard write, no clear of the sysop's screen.
TEST(WatchClient, WhatASessionSaysIsPrintedWithoutItsControls) {
  TempDir game;
  int listener = Listen(game.File("node1.watch"));
  ASSERT_GE(listener, 0);
  std::string seen;
  std::thread server([&] {
    seen = ServeOnce(listener, EncodeWatchMessage(WatchMessage::kEntry,
                                                  "1\tEvil\x1b]52;c;Zm9v\x07\x1b[2J\x9b" "31m\t2\t58"));
  });
  auto [said, status] = Watch(game.path(), "WATCH");
  server.join();
  ::close(listener);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "Node  Caller                                    Used  Left\n"
                  "   1  Evil]52;c;Zm9v[2J31m                         2    58\n"
                  "Watch one with: varnex WATCH <node>\n");
  EXPECT_EQ(seen, EncodeWatchMessage(WatchMessage::kList, ""));
}

// A link in the socket's place to a socket elsewhere is not followed.
TEST(WatchClient, ALinkInTheSocketsPlaceIsNotFollowed) {
  TempDir game, elsewhere;
  int listener = Listen(elsewhere.File("server"));
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::symlink(elsewhere.File("server").c_str(), game.File("node1.watch").c_str()), 0);
  std::string seen;
  std::thread server([&] { seen = ServeOnce(listener, ""); });
  auto [said, status] = Watch(game.path(), "WATCH 1");
  ::shutdown(listener, SHUT_RDWR);
  server.join();
  ::close(listener);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "varnex: node 1: node1.watch is not the session's socket (a link to another place); nothing was "
                  "sent to it\n");
  EXPECT_EQ(seen, "(none)");
}

// A door that says its next message is 4 GiB long is not read any further.
TEST(WatchClient, AMessageLongerThanAnyADoorSendsEndsTheWatch) {
  TempDir game;
  int listener = Listen(game.File("node1.watch"));
  ASSERT_GE(listener, 0);
  size_t sent = 0;
  std::thread server([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const std::string chunk = std::string("S\xff\xff\xff\xff", 5) + std::string(65531, 'x');
    // Sends until the watcher stops reading and leaves, at most 64 MiB.
    for (pollfd q{fd, POLLOUT, 0}; sent < (64u << 20) && ::poll(&q, 1, 3000) > 0;) {
      ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  auto [said, status] = Watch(game.path(), "WATCH 1");
  server.join();
  ::close(listener);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "varnex: node 1 did not answer\n");
  EXPECT_LT(sent, 4u << 20);
}

// A member of the game folder's group bound a socket in the session's place
// (the door's user owns the folder): the sysop's watcher connects, finds it
// is not the session's user at the other end, and sends nothing to it.
TEST(WatchClient, ASocketAnotherUserBoundThereGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  constexpr gid_t kGroup = 54321;
  constexpr uid_t kMember = 5001;
  TempDir game;
  ASSERT_EQ(::chown(game.path().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(game.path().c_str(), 02770), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {kGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) _exit(100);
    ::umask(0);
    int listener = Listen(game.File("node1.watch"));
    if (listener < 0) _exit(101);
    ::close(ready[0]);
    [[maybe_unused]] ssize_t w = ::write(ready[1], "!", 1);
    const std::string seen = ServeOnce(listener, EncodeWatchMessage(WatchMessage::kScreen, std::string(4003, ' ')));
    _exit(seen == "(none)" ? 102 : static_cast<int>(std::min<size_t>(seen.size(), 99)));
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  auto [said, status] = Watch(game.path(), "WATCH 1");
  int childStatus = 0;
  ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said, "varnex: node 1: node1.watch is not the session's socket (listened on by user 5001, not the "
                  "session's); nothing was sent to it\n");
  ASSERT_TRUE(WIFEXITED(childStatus));
  EXPECT_EQ(WEXITSTATUS(childStatus), 0);  // it was reached, and sent no byte
}

}  // namespace
}  // namespace vx::test
