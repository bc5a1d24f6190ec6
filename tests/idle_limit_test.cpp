// The sysop's idle limit over whole sessions on the virtual clock: it counts
// from the caller's last key, and neither the market prompt's own time-out
// nor a new market day's question sets it back.
#include <gtest/gtest.h>

#include "support/session_rig.h"

namespace vx::test {
namespace {

constexpr int64_t kMinute = 60 * 1000;
constexpr const char* kIdleEnding = "Keyboard timeout after 1.0 minutes . . .";

// A session whose market moves every 5 seconds, with a limit of one minute.
// The caller gets through the opening screens and then leaves the line open; a
// caller who had hung up would be found 30 minutes on.
struct IdleRig : SessionRig {
  IdleRig() {
    dir.Write("config.dat", "5\r\n3\r\n");
    env.values["PORTICO_IDLE_MINUTES"] = "1";
    link.hangUpWhenIdle = 30 * kMinute;
    const std::vector<Step> opening = {{"\x1b[6n", "\x1b[1;1R"}, {"to Continue", "\r"}, {"High Scores", "n"}};
    Answer(opening, opening.size());
    Watch(opening, opening.size() - 1);
  }
  // When the caller's answer to the high scores arrived.
  int64_t FirstKeyAt() const { return watched->watchSeenAt + 50; }
  size_t IdleEndings() const {
    size_t n = 0;
    for (size_t at = link.sent.find(kIdleEnding); at != std::string::npos; at = link.sent.find(kIdleEnding, at + 1))
      ++n;
    return n;
  }
};

TEST(IdleLimit, EndsASessionLeftAtTheMarketPrompt) {
  IdleRig rig;
  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.Run(), 0);
  // One line for the BBS's log.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Portico: nothing came from the caller for 61 seconds (the limit is 60): the session ends.\n");
  ASSERT_NE(rig.watched, nullptr);
  ASSERT_GE(rig.watched->watchSeenAt, 0);
  // The limit, the ending's 3-second pause, and no more.
  EXPECT_LE(rig.endedAt - rig.FirstKeyAt(), 65 * 1000);
  EXPECT_GT(rig.endedAt - rig.FirstKeyAt(), kMinute);
  EXPECT_EQ(rig.IdleEndings(), 1u);
  EXPECT_FALSE(rig.dir.Exists("node.use"));
  // Written back: the minutes left went down from the BBS's 60.
  std::vector<std::string> back = SplitLines(rig.dir.Read("DOOR.SYS"));
  ASSERT_GE(back.size(), 19u);
  EXPECT_NE(back[18], "60");
  EXPECT_FALSE(rig.dir.Exists("PORTICO.ERR"));
}

// The market day's last question ("Play Another Round") times out after
// 180 seconds into a new day; a limit of 4 minutes still ends the session.
TEST(IdleLimit, AMarketDayAndItsUnansweredQuestionDoNotResetIt) {
  IdleRig rig;
  rig.env.values["PORTICO_IDLE_MINUTES"] = "4";
  rig.Run();
  ASSERT_GE(rig.watched->watchSeenAt, 0);
  EXPECT_LE(rig.endedAt - rig.FirstKeyAt(), 4 * kMinute + 5000);
  EXPECT_NE(rig.link.sent.find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
  EXPECT_NE(rig.link.sent.find("Would you Like to Play Another Round"), std::string::npos);
  EXPECT_FALSE(rig.dir.Exists("node.use"));
}

// A key every 50 seconds keeps the caller playing; the limit counts from
// the last one, whatever key it was.
TEST(IdleLimit, AKeyEveryFiftySecondsKeepsTheCallerPlaying) {
  for (const std::string key : {"\r", "\x1b[A", "X"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    IdleRig rig;
    for (int i = 0; i < 5; ++i) rig.link.Type(key, 50 * 1000);
    rig.Run();
    ASSERT_GE(rig.watched->watchSeenAt, 0);
    const int64_t lastKeyAt = rig.FirstKeyAt() + 5 * 50 * 1000;
    EXPECT_GT(rig.endedAt - lastKeyAt, kMinute) << rig.Seen().substr(rig.Seen().size() - 1500);
    EXPECT_LE(rig.endedAt - lastKeyAt, 65 * 1000);
    EXPECT_EQ(rig.IdleEndings(), 1u);
    EXPECT_FALSE(rig.dir.Exists("node.use"));
  }
}

}  // namespace
}  // namespace vx::test
