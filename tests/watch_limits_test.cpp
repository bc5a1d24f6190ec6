// The door's watch socket under load, with real sockets: connections in a
// loop, connections that say nothing, a message that says it is 4 GiB long,
// a flood of keys, and a standard error nobody reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "door/session.h"
#include "door/watch.h"
#include "platform/stderr_line.h"
#include "platform/watch.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

class WatchLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto listener = MakeWatchSockets()->Listen(dir.File("node1.watch"), &why);
    ASSERT_NE(listener, nullptr) << why;
    watch = std::make_unique<SysopWatch>(std::move(listener), clock);
    s.NodeNumber = 1;
  }
  void Poll(int times = 1) {
    for (int i = 0; i < times; ++i) watch->Poll(s, keys, refusals);
  }
  int Connect() { return ConnectWatchSocket(dir.File("node1.watch")); }
  static bool SeesEnd(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }
  static void SendAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  TempDir dir;
  VirtualClock clock;
  DoorSession s;
  std::unique_ptr<SysopWatch> watch;
  std::deque<std::string> keys;
  std::vector<std::string> refusals;
};

// Watchers that connect and say nothing never take every descriptor of the
// door: the ones that waited longest are let go.
TEST_F(WatchLimits, SilentConnectionsAreBoundedAndTheOldestLetGo) {
  std::vector<int> silent;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 6; ++i) silent.push_back(Connect());
    Poll();
  }
  for (int i = 0; i < 18; ++i) EXPECT_EQ(SeesEnd(silent[i]), i < 10) << i;
  // Nor do the few left keep theirs: ten seconds of silence and they go too,
  // while one that has just come stays.
  clock.Advance(10'001);
  int late = Connect();
  Poll();
  for (int i = 10; i < 18; ++i) EXPECT_TRUE(SeesEnd(silent[i])) << i;
  EXPECT_FALSE(SeesEnd(late));
  for (int fd : silent) ::close(fd);
  ::close(late);
}

// The attached watcher floods keys: the door keeps a few, not all; a
// message that says it is 4 GiB long ends that watcher, at once.
TEST_F(WatchLimits, AKeyFloodIsDroppedAndAnOverlongMessageEndsTheWatcher) {
  int fd = Connect();
  SendAll(fd, EncodeWatchMessage(WatchMessage::kAttach, ""));
  Poll();
  ASSERT_TRUE(watch->Attached());
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += EncodeWatchMessage(WatchMessage::kKey, "x");
  SendAll(fd, flood);
  Poll(10);
  EXPECT_EQ(keys.size(), 64u);
  SendAll(fd, std::string("K\xff\xff\xff\xff", 5));
  Poll();
  EXPECT_FALSE(watch->Attached());
  ::close(fd);

  // Nor does one that is waiting to be let in.
  fd = Connect();
  SendAll(fd, std::string("A\x00\x00\x00\x01", 5));
  Poll();
  EXPECT_FALSE(watch->Attached());
  ::close(fd);
}

// Another user connecting in a loop: each is refused, and the refusal is
// told the first time, the 10th and the 100th.
TEST_F(WatchLimits, RefusalsOfOneUserAreToldFewerAndFewer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_EQ(::chmod(dir.File("node1.watch").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  constexpr int kTries = 120;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(5001) != 0 || ::setuid(5001) != 0) _exit(100);
    for (int i = 0; i < kTries; ++i) {
      int fd = ConnectWatchSocket(dir.File("node1.watch"));
      if (fd < 0) _exit(101);
      char c;
      while (::recv(fd, &c, 1, 0) > 0) {
      }
      ::close(fd);
    }
    _exit(0);
  }
  int status = -1;
  while (::waitpid(child, &status, WNOHANG) == 0) Poll();
  Poll(20);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(refusals.size(), 3u);
  EXPECT_EQ(refusals[0].find("a watcher (user 5001, process "), 0u);
  EXPECT_NE(refusals[1].find(") was refused on node 1 (10 times so far)"), std::string::npos) << refusals[1];
  EXPECT_NE(refusals[2].find(") was refused on node 1 (100 times so far)"), std::string::npos) << refusals[2];
}

// Standard error a pipe nobody drains: a line that does not fit is dropped,
// and the door goes on.
TEST(StandardError, AFullPipeDropsTheLineAndNeverWaits) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
  while (::write(pipe[1], "x", 1) == 1) {
  }
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_EQ(::dup2(pipe[1], STDERR_FILENO), STDERR_FILENO);
  // The pipe's own end is blocking for the door, as a BBS hands it over.
  ASSERT_EQ(::fcntl(STDERR_FILENO, F_SETFL, 0), 0);
  WriteStderrLine("Portico: a line nobody reads");
  ASSERT_EQ(::dup2(saved, STDERR_FILENO), STDERR_FILENO);
  ::close(saved);
  char buf[65536];
  ssize_t n = ::read(pipe[0], buf, sizeof buf);
  EXPECT_GT(n, 0);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

}  // namespace
}  // namespace vx::test
