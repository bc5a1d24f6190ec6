// The watch socket's messages and who may watch a session.
#include <gtest/gtest.h>

#include <string>

#include "platform/watch.h"

namespace vx::test {
namespace {

TEST(WatchMessages, EncodeAndDecodeWholeMessagesOnly) {
  const std::string key = EncodeWatchMessage(WatchMessage::kKey, std::string("\0\x48", 2));
  EXPECT_EQ(key, std::string("K\x02\x00\x00\x00\x00\x48", 7));
  EXPECT_EQ(EncodeWatchMessage(WatchMessage::kAttach, ""), std::string("A\0\0\0\0", 5));

  // Two messages in one read, the second cut short.
  std::string buffer = key + EncodeWatchMessage(WatchMessage::kNotice, "bye").substr(0, 6);
  auto first = DecodeWatchMessage(buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, WatchMessage::kKey);
  EXPECT_EQ(first->payload, std::string("\0\x48", 2));
  EXPECT_FALSE(DecodeWatchMessage(buffer).has_value());
  buffer += "ye";
  auto second = DecodeWatchMessage(buffer);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kind, WatchMessage::kNotice);
  EXPECT_EQ(second->payload, "bye");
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

}  // namespace
}  // namespace vx::test
