// The watch socket's messages and who may watch a session.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/watch.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

// A message is one kind letter, a four-byte payload length with the lowest byte first, then the
// payload. The decoder takes one whole message off the front of the buffer it is given and leaves
// a partial one there, so a reader can keep appending to the same string.
TEST(WatchMessages, EncodeAndDecodeWholeMessagesOnly) {
  // The explicit length keeps the leading zero byte, which would otherwise end the literal at once
  // and give an empty payload.
  const std::string key = EncodeWatchMessage(WatchMessage::kKey, std::string("\0\x48", 2));
  EXPECT_EQ(key, std::string("K\x02\x00\x00\x00\x00\x48", 7));
  EXPECT_EQ(EncodeWatchMessage(WatchMessage::kAttach, ""), std::string("A\0\0\0\0", 5));

  // Two messages in one read, the second cut short.
  std::string buffer = key + EncodeWatchMessage(WatchMessage::kNotice, "bye").substr(0, 6);
  auto first = DecodeWatchMessage(buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, WatchMessage::kKey);
  EXPECT_EQ(first->payload, std::string("\0\x48", 2));
  // The notice is 8 bytes whole, 5 of header and 3 of text. The cut at 6 left the header and "b",
  // so nothing may be returned yet, and those bytes must stay for the "ye" added next.
  EXPECT_FALSE(DecodeWatchMessage(buffer).has_value());
  buffer += "ye";
  auto second = DecodeWatchMessage(buffer);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kind, WatchMessage::kNotice);
  EXPECT_EQ(second->payload, "bye");
  EXPECT_TRUE(buffer.empty());

  // A length past one byte (a screen is 4,003), lowest byte first.
  const std::string screen(0x0102, 'S');
  // 0x0102 is 258, whose two low bytes differ, so swapped length bytes would show up as 02 01
  // against 01 02.
  buffer = EncodeWatchMessage(WatchMessage::kScreen, screen);
  EXPECT_EQ(buffer, std::string("S\x02\x01\x00\x00", 5) + screen);
  auto whole = DecodeWatchMessage(buffer);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->payload, screen);
  EXPECT_TRUE(buffer.empty());
}

TEST(WatchMessages, WhoMayWatch) {
  constexpr uid_t kDoor = 1000;
  constexpr gid_t kFolder = 500;
  struct Case {
    const char* who;
    PeerCredentials peer;
    bool may;
  };
  // Each row is user, group, process and further groups. Only one condition holds in each allowed
  // row, so dropping any single rule from MayWatch fails a named case.
  const Case cases[] = {
      {"the door's own user", {kDoor, 100, 1, {}}, true},
      {"root", {0, 0, 1, {}}, true},
      {"the folder's group as primary group", {2000, kFolder, 1, {}}, true},
      {"the folder's group among the others", {2000, 100, 1, {7, kFolder}}, true},
      {"another user outside the group", {2000, 100, 1, {7, 8}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayWatch(c.peer, kDoor, kFolder), c.may) << c.who;
}

TEST(WatchMessages, SocketNamePerNode) {
  EXPECT_EQ(WatchSocketName(1), "node1.watch");
  EXPECT_EQ(WatchSocketName(12), "node12.watch");
}

// What a session that was killed leaves: a socket nobody listens on.
void LeaveStaleSocket(const std::string& path) {
  // Binding creates the socket file and closing the descriptor does not remove it. As listen is
  // never called, a connection attempt to the path is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST(WatchSocket, AStaleSocketIsReplacedALiveOneKeptAndOurOwnRemoved) {
  TempDir dir;
  const std::string path = dir.File("node1.watch");
  LeaveStaleSocket(path);
  auto sockets = MakeWatchSockets();
  std::string why;
  auto listener = sockets->Listen(path, &why);
  ASSERT_NE(listener, nullptr) << why;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Octal 0117 is the execute bit of owner and group plus all three bits of everyone else, so
  // modes 0600 and 0660 both pass.
  EXPECT_EQ(st.st_mode & 0117, 0u);  // nobody else, and nothing to execute
  EXPECT_EQ(listener->DoorUser(), ::geteuid());

  // A watcher connects; the kernel vouches for who it is.
  int watcher = ConnectWatchSocket(path);
  // The connection completes before Accept is called because the kernel queues it on the listening
  // socket, which lets one thread play both sides.
  ASSERT_GE(watcher, 0);
  auto peer = listener->Accept();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->Credentials().uid, ::geteuid());
  EXPECT_EQ(peer->Credentials().pid, ::getpid());
  EXPECT_EQ(listener->Accept(), nullptr);  // nobody else waits
  peer->Send("picture");
  char buf[16] = {};
  ASSERT_EQ(::recv(watcher, buf, sizeof buf, 0), 7);
  EXPECT_EQ(std::string(buf, 7), "picture");
  ASSERT_EQ(::send(watcher, "keys", 4, 0), 4);
  std::string got;
  while (got.size() < 4) got += peer->Receive();
  EXPECT_EQ(got, "keys");
  ::close(watcher);
  while (!peer->Closed()) peer->Receive();

  // A second session of the same node does not take a live socket over.
  EXPECT_EQ(sockets->Listen(path, &why), nullptr);
  // The first listener is still held here. Its live socket is what separates this refusal from the
  // stale file replaced above.
  EXPECT_EQ(why, path + ": another session listens there");

  // Destroying the listener has to remove the socket file, so lstat must now fail.
  listener.reset();
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST(WatchSocket, SomethingElseInTheWayIsLeftAlone) {
  TempDir dir;
  dir.Write("node1.watch", "not a socket");
  std::string why;
  EXPECT_EQ(MakeWatchSockets()->Listen(dir.File("node1.watch"), &why), nullptr);
  EXPECT_EQ(why, dir.File("node1.watch") + ": something that is not a socket is in the way");
  // Refusing is not enough: the file in the way must keep its content.
  EXPECT_EQ(dir.Read("node1.watch"), "not a socket");
}

}  // namespace
}  // namespace vx::test
