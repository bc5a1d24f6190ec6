// The caller's line: output held until the door waits and then sent whole,
// a bell at once, and the one state of the line (up, hung up, lost).
#include <gtest/gtest.h>

#include <string>

#include "support/door_fixture.h"

namespace vx::test {
namespace {

class CallerLineTest : public DoorFixture {
 protected:
  // A screen of 16 rows drawn between two waits: nothing goes out while it
  // is drawn, and all of it in one send at the wait.
  void OneSendPerScreen() {
    RemoteAnsiCaller();
    link.TakeSent();
    const int before = link.sends;
    door.ClearScreen(0);
    for (int row = 1; row <= 16; ++row)
      door.DoorPrint("Stock " + std::to_string(row), {.fg = 10, .row = row + 2, .col = 3});
    EXPECT_EQ(link.sends, before);
    EXPECT_EQ(link.sent, "");
    door.PauseSeconds(1);
    EXPECT_EQ(link.sends, before + 1);
    EXPECT_NE(link.sent.find("Stock 16"), std::string::npos);
  }
};

TEST_F(CallerLineTest, FullOutputSendsAScreenOnceAtTheWait) { OneSendPerScreen(); }

TEST_F(CallerLineTest, LeanOutputSendsAScreenOnceAtTheWait) {
  env.values["PORTICO_OUTPUT"] = "lean";
  OneSendPerScreen();
  EXPECT_TRUE(door.LeanOutput());
}

// A bell rings when its text shows, not at the next wait; with the text
// before it, in one send.
TEST_F(CallerLineTest, ABellGoesAtOnceWithWhatCameBefore) {
  for (const char* output : {"full", "lean"}) {
    SCOPED_TRACE(output);
    env.values["PORTICO_OUTPUT"] = output;
    Portico fresh(Platform{clock, files, console, processes, env, [this](const LinkChoice&) {
                             return std::make_unique<LinkProxy>(link);
                           }});
    fresh.session = door.session;
    fresh.session.LocalMode = 0;
    fresh.session.AnsiMode = fresh.session.ColourMode = -1;
    fresh.OpenPort();
    link.sent.clear();
    const int before = link.sends;
    fresh.DoorPrint("First", {.row = 2, .col = 1});
    fresh.DoorPrint("Wrong!", {.bell = true, .row = 3, .col = 1});
    EXPECT_EQ(link.sends, before + 1);
    ASSERT_FALSE(link.sent.empty());
    EXPECT_EQ(link.sent.back(), '\a');
    EXPECT_NE(link.sent.find("First"), std::string::npos);
  }
}

// SIGHUP from the BBS, through the seam: a prompt that waits wakes for it
// and ends the session as a lost carrier does, without spinning.
TEST_F(CallerLineTest, AHangUpSignalEndsTheWaitAndTheSession) {
  RemoteAnsiCaller();
  const int64_t start = clock.Millis();
  hangup.At(start + 1500);
  const int64_t waitsBefore = clock.waits();
  EXPECT_EQ(Ends([&] { door.DoorInput({.text = "Your choice: "}); }), 0);
  EXPECT_EQ(door.line().state(), CallerLine::State::kHungUp);
  EXPECT_EQ(clock.Millis() - start, 1500);
  EXPECT_LE(clock.waits() - waitsBefore, 3);
  EXPECT_NE(link.sent.find("Your choice: "), std::string::npos);
}

TEST_F(CallerLineTest, ACarrierLostIsTheLostStateAndStaysSo) {
  RemoteAnsiCaller();
  EXPECT_EQ(door.line().state(), CallerLine::State::kUp);
  link.HangUp(200);
  EXPECT_EQ(Ends([&] { door.DoorInput({.text = "Your choice: "}); }), 0);
  EXPECT_EQ(door.line().state(), CallerLine::State::kLost);
  // A hang-up signal afterwards changes nothing: the line was lost first.
  hangup.At(clock.Millis());
  EXPECT_EQ(door.line().state(), CallerLine::State::kLost);
}

// Local sessions have no line, but the signal still ends them.
TEST_F(CallerLineTest, AHangUpSignalEndsALocalSessionToo) {
  RemoteAnsiCaller();
  door.session.LocalMode = 1;
  hangup.At(clock.Millis() + 500);
  EXPECT_EQ(Ends([&] { door.DoorInput({.text = "Your choice: "}); }), 0);
  EXPECT_TRUE(door.line().HungUp());
}

}  // namespace
}  // namespace vx::test
