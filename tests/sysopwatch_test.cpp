// SysopWatch in-process, on a fake watch socket: who is let in, what a list
// request is answered, the keys and screens of the attached watcher, and a
// take-over. (The e2e tests run the same over real sockets and terminals.)
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "door/watch.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

constexpr uid_t kDoorUser = 1000;
constexpr gid_t kFolderGroup = 500;

// Every whole message the door sent on a connection, in order.
std::vector<WatchFrame> Frames(FakeWatchConnection& c) {
  std::vector<WatchFrame> out;
  while (auto f = DecodeWatchMessage(c.fromDoor)) out.push_back(std::move(*f));
  return out;
}

class SysopWatchTest : public ::testing::Test {
 protected:
  SysopWatchTest() : watch(std::make_unique<FakeWatchListener>(pending, kDoorUser, kFolderGroup), clock) {
    s.NodeNumber = 3;
    s.CallerName = "Ann Caller";
    s.MinutesUsed = 12;
    s.MinutesLeft = 48;
  }
  std::shared_ptr<FakeWatchConnection> Connect(uid_t uid, gid_t gid = 100, std::vector<gid_t> groups = {}) {
    auto c = std::make_shared<FakeWatchConnection>();
    c->who = {uid, gid, 4242, std::move(groups)};
    pending->push_back(c);
    return c;
  }
  void Poll() {
    refusals.clear();
    watch.Poll(s, keys, refusals);
  }

  std::shared_ptr<std::deque<std::shared_ptr<FakeWatchConnection>>> pending =
      std::make_shared<std::deque<std::shared_ptr<FakeWatchConnection>>>();
  VirtualClock clock;
  SysopWatch watch;
  DoorSession s;
  std::deque<std::string> keys;
  std::vector<std::string> refusals;
  ScreenModel screen;
};

TEST_F(SysopWatchTest, WhoIsLetIn) {
  struct Case {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool in;
  };
  const std::vector<Case> cases = {
      {"the door's own user", kDoorUser, 100, {}, true},
      {"root", 0, 0, {}, true},
      {"a member of the folder's group", 1001, 100, {7, kFolderGroup}, true},
      {"the folder's group as the primary group", 1002, kFolderGroup, {}, true},
      {"a stranger", 1003, 100, {7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    auto conn = Connect(c.uid, c.gid, c.groups);
    conn->toDoor = EncodeWatchMessage(WatchMessage::kList, "");
    Poll();
    const std::vector<WatchFrame> got = Frames(*conn);
    ASSERT_EQ(got.size(), 1u);
    if (c.in) {
      EXPECT_TRUE(refusals.empty());
      EXPECT_EQ(got[0].kind, WatchMessage::kEntry);
      EXPECT_EQ(got[0].payload, "3\tAnn Caller\t12\t48");
    } else {
      EXPECT_EQ(got[0].kind, WatchMessage::kNotice);
      EXPECT_EQ(got[0].payload,
                "Refused: only the door's user, root and members of the game folder's group may watch node 3.");
      ASSERT_EQ(refusals.size(), 1u);
      EXPECT_EQ(refusals[0], "a watcher (user 1003, process 4242) was refused on node 3");
    }
  }
  EXPECT_FALSE(watch.Attached());
}

// A connection that has said nothing yet waits; its request may come in pieces.
TEST_F(SysopWatchTest, ARequestInPiecesIsAnsweredOnceWhole) {
  auto conn = Connect(kDoorUser);
  const std::string list = EncodeWatchMessage(WatchMessage::kList, "");
  conn->toDoor = list.substr(0, 2);
  Poll();
  EXPECT_TRUE(conn->fromDoor.empty());
  conn->toDoor = list.substr(2);
  Poll();
  ASSERT_EQ(Frames(*conn).size(), 1u);
}

TEST_F(SysopWatchTest, TheAttachedWatcherGetsTheScreenAndGivesKeys) {
  auto conn = Connect(kDoorUser);
  conn->toDoor = EncodeWatchMessage(WatchMessage::kAttach, "") + EncodeWatchMessage(WatchMessage::kKey, "x") +
                 EncodeWatchMessage(WatchMessage::kKey, std::string("\0\x3f", 2)) +
                 EncodeWatchMessage(WatchMessage::kKey, "too long");  // no key of a keyboard
  Poll();
  EXPECT_TRUE(watch.Attached());
  EXPECT_EQ(keys, (std::deque<std::string>{"x", std::string("\0\x3f", 2)}));

  screen.MoveCursor(5, 7);
  screen.PutText("Hello");
  watch.Show(screen, true);
  std::vector<WatchFrame> got = Frames(*conn);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, WatchMessage::kScreen);
  ASSERT_EQ(got[0].payload.size(), 3u + 2 * 2000);
  EXPECT_EQ(got[0].payload.substr(0, 2), "\x05\x0c");  // the cursor after the text
  EXPECT_EQ(got[0].payload[3 + 2 * (4 * 80 + 6)], 'H');

  // Unchanged: nothing again. Mirror off: a blank picture.
  watch.Show(screen, true);
  EXPECT_TRUE(Frames(*conn).empty());
  watch.Show(screen, false);
  got = Frames(*conn);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload[3 + 2 * (4 * 80 + 6)], ' ');
  EXPECT_EQ(got[0].payload[2], '\0');  // no cursor shown

  // A watcher still reading the last picture gets the newest one later.
  conn->drained = false;
  screen.PutText("!");
  watch.Show(screen, true);
  EXPECT_TRUE(Frames(*conn).empty());
  conn->drained = true;
  watch.Show(screen, true);
  EXPECT_EQ(Frames(*conn).size(), 1u);
}

TEST_F(SysopWatchTest, KeysWaitWhileTheWatchersShellRuns) {
  auto conn = Connect(kDoorUser);
  conn->toDoor = EncodeWatchMessage(WatchMessage::kAttach, "");
  Poll();
  ASSERT_TRUE(watch.StartShell());
  EXPECT_TRUE(watch.ShellRunning());
  std::vector<WatchFrame> got = Frames(*conn);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, WatchMessage::kShell);
  conn->toDoor = EncodeWatchMessage(WatchMessage::kKey, "a");
  Poll();
  EXPECT_TRUE(keys.empty());
  conn->toDoor = EncodeWatchMessage(WatchMessage::kShellDone, "") + EncodeWatchMessage(WatchMessage::kKey, "b");
  Poll();
  EXPECT_FALSE(watch.ShellRunning());
  EXPECT_EQ(keys, std::deque<std::string>{"b"});
  // Its terminal was the shell's: the picture comes whole again.
  watch.Show(screen, true);
  EXPECT_EQ(Frames(*conn).size(), 1u);
}

TEST_F(SysopWatchTest, ASecondSysopTakesOverAndAWatcherThatGoesIsForgotten) {
  auto first = Connect(kDoorUser);
  first->toDoor = EncodeWatchMessage(WatchMessage::kAttach, "");
  Poll();
  ASSERT_TRUE(watch.StartShell());
  Frames(*first);
  auto second = Connect(0);
  second->toDoor = EncodeWatchMessage(WatchMessage::kAttach, "");
  Poll();
  std::vector<WatchFrame> got = Frames(*first);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, WatchMessage::kNotice);
  EXPECT_EQ(got[0].payload, "Another sysop has taken over node 3.");
  EXPECT_FALSE(watch.ShellRunning());  // the old watcher's shell is its own business
  second->toDoor = EncodeWatchMessage(WatchMessage::kKey, "k");
  Poll();
  EXPECT_EQ(keys, std::deque<std::string>{"k"});

  second->closed = true;
  Poll();
  EXPECT_FALSE(watch.Attached());
  EXPECT_FALSE(watch.StartShell());
}

}  // namespace
}  // namespace vx::test
