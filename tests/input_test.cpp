// DoorInput, the line editor and the two standard pauses, in virtual time:
// every byte the caller gets, the answer, and that waiting sleeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/dropfiles.h"
#include "support/door_fixture.h"

namespace vx::test {
namespace {

// The colour state the door goes back to after a coloured piece; the expected strings below end
// their pieces with it.
const std::string kReset = "\x1b[0;37;40m";

// What one positioned, coloured print puts on the line: the cursor move, the colour, the text, the
// reset. With an empty text the move and the colours still go out, which is how the prompts and
// cursor jumps below show up.
std::string Piece(int row, int col, const std::string& sgr, const std::string& text) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f\x1b[" + sgr + "m" + text + kReset;
}
// The answer's characters in bright green, the empty prompt in bright cyan.
std::string Echo(int row, int col, const std::string& text) { return Piece(row, col, "1;32;40", text); }
// Colour 11 in Ask comes out as 1;36 and colour 10 as 1;32, so the question and its answer can be
// told apart in the bytes.
std::string Prompt(int row, int col) { return Piece(row, col, "1;36;40", ""); }
// Typed characters are echoed one at a time, each with its own cursor move. The column here simply
// counts up and is not held at 80, so a test that reaches the edge must spell out those echoes
// itself.
std::string Echoes(int row, int col, const std::string& text) {
  std::string out;
  for (char c : text) out += Echo(row, col++, std::string(1, c));
  return out;
}
// Clearing the rest of a row: a move in black on black, the erase to the end of the line in bright
// white on black, then the same move again so that the cursor ends where it began.
std::string Erase(int row, int col) {
  return Piece(row, col, "0;30;40", "") + "\x1b[1;37;40m\x1b[0K" + Piece(row, col, "0;30;40", "");
}

class Input : public DoorFixture {
 protected:
  void SetUp() override { Caller(); }
  // Besides SetUp, the tests with several cases or a reset clock call this again, to begin from a
  // fresh caller.
  void Caller() {
    RemoteAnsiCaller();
    door.session.MinutesLeft = 60;
    door.local().SetWindow(1, 23);
  }
  // The game's usual question: input in 10 on 0, the prompt in 11 on 0.
  const std::string& Ask(int maxLen = 0, int32_t timeout = 0, bool autoReturn = false, bool echo = true,
                         std::string_view prompt = "") {
    door.DoorInput({.text = prompt,
                    .fg = 11,
                    .maxLength = maxLen,
                    .autoReturn = autoReturn,
                    .timeout = timeout,
                    .answerFg = 10,
                    .echo = echo});
    // This is a reference to the session's own text, not a copy: the next Ask changes what it
    // refers to, so compare it before asking again. A time-out leaves "-1" here.
    return door.session.InputText;
  }
  // Takes the bytes out of the link, so a second call in the same test sees only what was sent
  // since the first.
  std::string Sent() { return link.TakeSent(); }
};

TEST_F(Input, SeventyNineCharactersThenMoreDoNotWrap) {
  // The 79 characters fill columns 1 to 79 and "b" lands on 80. "c" is drawn over it, yet the
  // answer keeps both: the screen limit does not shorten the text.
  const std::string text(79, 'a');
  link.Type(text + "bc\r");
  EXPECT_EQ(Ask(), text + "bc");
  // Without a space nothing wraps: the rest lands on column 80.
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echoes(1, 1, text) + Echo(1, 80, "b") + Echo(1, 80, "c") + "\r\n");
}

TEST_F(Input, TheCursorStaysAtColumn80) {
  link.Type(std::string(79, 'a') + "b");
  // No Enter is typed, so the 3-second time-out ends the call. An Enter would send a line end and
  // move the cursor away from the column under test.
  EXPECT_EQ(Ask(0, 3), "-1");
  EXPECT_EQ(door.session.CursorRow, 1);
  EXPECT_EQ(door.session.CursorCol, 80);
}

TEST_F(Input, TwoWordsAcrossColumn80AndBackspacingBack) {
  const std::string first(70, 'a');
  // The 70 letters and the space take columns 1 to 71 and the word takes 72 to 79. Filling column
  // 79 triggers the wrap: 8 blanks from column 72, then the word again on row 2. The eighth
  // backspace empties row 2 and also takes the cursor back to row 1, column 72, where the X goes.
  link.Type(first + " bcdefghi" + std::string(8, '\b') + "X\r");
  EXPECT_EQ(Ask(), first + " X");
  std::string expect = Prompt(1, 1) + Echoes(1, 1, first + " bcdefghi");
  expect += Echo(1, 72, std::string(8, ' ')) + "\r\n" + Echo(2, 1, "bcdefghi");  // the word moves down
  for (int i = 0; i < 8; ++i) expect += "\b \b";
  expect += Piece(1, 72, "1;37;40", "");  // back after the space on the line above
  expect += Echo(1, 72, "X") + "\r\n";
  EXPECT_EQ(Sent(), expect);
  EXPECT_EQ(door.local().RowText(1), first + " X" + std::string(8, ' '));
  EXPECT_EQ(door.local().RowText(2), std::string(80, ' '));
}

TEST_F(Input, BackspacingIntoTheFirstLineAfterAPrompt) {
  // The answer starts after the prompt, at column 6; the space lands on 66.
  const std::string first(60, 'a'), word = "bcdefghijklmn";
  link.Type(first + " " + word + std::string(word.size(), '\b') + "X\r");
  // "Say: " takes columns 1 to 5, the 60 letters 6 to 65, and the 13-letter word 67 to 79, so it
  // wraps. The way back must add the prompt's width: counted from column 1 alone, the X would land
  // on 62 instead of 67.
  EXPECT_EQ(Ask(0, 0, false, true, "Say: "), first + " X");
  const std::string sent = Sent();
  const std::string tail = "\b \b" + Piece(1, 67, "1;37;40", "") + Echo(1, 67, "X") + "\r\n";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

TEST_F(Input, MaxLenOneWithAndWithoutAutoReturn) {
  link.Type("x");
  EXPECT_EQ(Ask(1, 0, true), "x");
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echo(1, 1, "x") + "\r\n");

  // The first answer's line end moved the cursor to row 2, and the bytes expected below are for
  // row 1.
  door.session.CursorRow = door.session.CursorCol = 1;
  link.Type("xy\r");
  EXPECT_EQ(Ask(1, 0, false), "x");
  // The second character only beeps.
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echo(1, 1, "x") + Piece(1, 2, "1;37;40", "") + "\a\r\n");
}

TEST_F(Input, TimeOutEndsTheCallEvenWhileTyping) {
  // A negative limit must act like the positive one. The 30 keys at 900 ms would go on for 27
  // seconds, so a limit that restarted at each key would not end the call at this point.
  for (int32_t timeout : {10, -10}) {
    SCOPED_TRACE(timeout);
    clock.Set({2026, 6, 15, 10, 0, 0, 0});
    Caller();
    for (int i = 0; i < 30; ++i) link.Type("a", 900);
    EXPECT_EQ(Ask(0, timeout), "-1");
    // The limit has to be passed, not just reached: 10 seconds end the call at second 11.
    EXPECT_EQ(door.Now().second, 11);
    EXPECT_EQ(door.Now().minute, 0);
    EXPECT_EQ(Sent().find("\r\n"), std::string::npos);  // no line end after a time-out
  }
}

TEST_F(Input, TimeOutAcrossMidnight) {
  // Eleven seconds from 23:59:55 is 00:00:06 on the next day. Elapsed time taken from the time of
  // day alone would go backwards at midnight, and the wait would not end on time.
  clock.Set({2026, 6, 15, 23, 59, 55, 0});
  Caller();
  const int64_t waitsBefore = clock.waits();
  EXPECT_EQ(Ask(0, 10), "-1");
  const LocalTime now = door.Now();
  EXPECT_EQ(now.day, 16);
  EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 6);
  // It slept about once a second.
  EXPECT_GE(clock.waits() - waitsBefore, 11);
  // The upper bound catches a loop that polls without sleeping, which would count far more waits.
  EXPECT_LE(clock.waits() - waitsBefore, 13);
}

TEST_F(Input, AWaitWithoutInputSleeps) {
  link.Type("\r", 20000);
  const int64_t waitsBefore = clock.waits();
  EXPECT_EQ(Ask(), "");
  EXPECT_GE(clock.waits() - waitsBefore, 20);
  EXPECT_LE(clock.waits() - waitsBefore, 22);
}

TEST_F(Input, ImmediateEnterGivesOneLineEnd) {
  link.Type("\r");
  EXPECT_EQ(Ask(), "");
  EXPECT_EQ(Sent(), Prompt(1, 1) + "\r\n");
  EXPECT_EQ(door.session.CursorRow, 2);
  EXPECT_EQ(door.session.CursorCol, 1);
}

TEST_F(Input, BackspaceOnAnEmptyFirstLineDoesNothing) {
  // The answer starts at column 5. Neither kind of backspace may move left of that, or it would
  // rub out whatever the screen shows before the answer.
  door.session.CursorCol = 5;
  link.Type("\b\x7f\r");
  EXPECT_EQ(Ask(), "");
  EXPECT_EQ(Sent(), Prompt(1, 5) + "\r\n");
}

TEST_F(Input, ControlCodesAndHighCharactersAreIgnored) {
  // Built from a list of characters because of the NUL in the middle: a plain literal would end
  // there, and the "a" and the Enter would not be typed.
  link.Type(std::string{'\x80', '\xff', '\xb3', '\x01', '\x1b', '\t', '\x00', '\x07', 'a', '\r'});
  EXPECT_EQ(Ask(), "a");
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echo(1, 1, "a") + "\r\n");
}

// A cursor, editing or function key is one key, whole or split, and does
// nothing: no echo, no part of the answer, no wait beyond its own.
TEST_F(Input, KeysThatAreSequencesDoNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> typed;  // bytes, ms after the previous was read
  };
  // The delays bracket how long an ESC waits for its rest: after 50 ms the bytes still belong to
  // the key, after 400 ms they are new input. In the split case the "1;5" belongs to the key, so
  // its digits must stay out of the answer "12".
  const std::vector<Case> cases = {
      {"between the digits", {{"\x1b[A1\x1b[D\x1b[3~2\x1bOP\r", 100}}},
      {"split, the rest 50 ms later", {{"1\x1b[", 100}, {"1;5C2\r", 50}}},
      {"a lone ESC, then the answer", {{"1\x1b", 100}, {"2\r", 400}}},
      {"a report already waiting", {{"\x1b[12;40R", 0}, {"12\r", 100}}},
      {"a stray report among the keys", {{"1\x1b[24;80R2\r", 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door.session.CursorRow = door.session.CursorCol = 1;
    for (const auto& [bytes, delay] : c.typed) link.Type(bytes, delay);
    EXPECT_EQ(Ask(), "12");
    EXPECT_EQ(Sent(), Prompt(1, 1) + Echoes(1, 1, "12") + "\r\n");
    EXPECT_TRUE(link.scriptDone());
  }
}

TEST_F(Input, Byte127IsABackspace) {
  // The literal is split because a hex escape takes every hex digit that follows, and "c" is one.
  link.Type("ab\x7f" "c\r");
  EXPECT_EQ(Ask(), "ac");
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echoes(1, 1, "ab") + "\b \b" + Echo(1, 2, "c") + "\r\n");
  EXPECT_EQ(door.local().RowText(1).substr(0, 3), "ac ");
}

TEST_F(Input, LineEndsFromTheCaller) {
  struct Case {
    const char* what;
    std::string typed;
    std::string first, second;  // the two answers; "b\r" is typed after the first
  };
  // The first Ask is over at the CR, so an LF or NUL right behind it must not count as an empty
  // answer to the second Ask. A second CR, or an LF that follows another LF, is a real Enter and
  // must count.
  const Case cases[] = {
      {"a bare LF is Enter", "ab\n", "ab", "b"},
      {"CR LF is one Enter", "a\r\n", "a", "b"},
      {"CR NUL is one Enter", std::string("a\r\0", 3), "a", "b"},
      {"two bare LFs are two", "a\n\n", "a", ""},
      {"CR CR is two", "a\r\r", "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Caller();
    link.Type(c.typed);
    EXPECT_EQ(Ask(), c.first);
    link.Type("b\r");
    EXPECT_EQ(Ask(), c.second);
    if (c.second.empty()) {
      EXPECT_EQ(Ask(), "b");  // the second Enter came first
    }
  }
}

TEST_F(Input, EchoOffCollectsWithoutShowing) {
  // The backspace still edits the hidden answer, "ab" to "a" and then "ac", but its usual rub-out
  // must not be sent, since there is nothing on the screen to remove.
  link.Type("ab\bc\r");
  EXPECT_EQ(Ask(0, 0, false, false), "ac");
  EXPECT_EQ(Sent(), Prompt(1, 1) + "\r\n");  // nothing shown, nothing erased
}

TEST_F(Input, FossilDropsTheStar) {
  door.session.UseFossil = 1;
  link.Type("a*b\r");
  EXPECT_EQ(Ask(), "ab");
}

TEST_F(Input, MoreThanTwentyWrappedLinesKeepGrowing) {
  // This makes 2000 characters. With words of five, a wrapped line keeps 75, so the whole text
  // would need 26 wraps. Wrapping stops after 20, the answer still takes everything, and the
  // cursor goes from row 1 to 21, then to 22 with the closing line end.
  std::string text;
  while (text.size() < 25 * 80) text += "abcd ";
  link.Type(text + "\r");
  EXPECT_EQ(Ask(), text);
  const std::string sent = Sent();
  size_t lineEnds = 0;
  for (size_t at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n", at + 2)) ++lineEnds;
  EXPECT_EQ(lineEnds, 21u);  // 20 wraps and the closing line end
  EXPECT_EQ(door.session.CursorRow, 22);
}

TEST_F(Input, LocalKeysTypeIntoTheAnswer) {
  console.Press("h").Press("i").Press("\x7f").Press("o").Press(FakeConsole::Key(0x48)).Press("\r");
  EXPECT_EQ(Ask(), "ho");
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echoes(1, 1, "hi") + "\b \b" + Echo(1, 2, "o") + "\r\n");
  EXPECT_EQ(door.session.TimeAdjust, -5);  // the extended key went to the sysop's keys
}

TEST_F(Input, ALocalKeyIsNotLostWhenTheCallersEnterEndsTheCall) {
  // Both keys arrive at the same moment and the caller's Enter ends the first question. The local
  // "x" must wait for the next Ask instead of being dropped.
  link.Type("\r", 100);
  console.Press("x", 100);
  EXPECT_EQ(Ask(), "");
  link.Type("\r", 500);
  EXPECT_EQ(Ask(), "x");
}

TEST_F(Input, LocalSessionReadsOnlyTheKeyboard) {
  door.session.LocalMode = 1;
  // Bytes waiting on the link must not reach the answer in local mode, and none may be sent back.
  // The LF from the keyboard serves as Enter.
  link.Type("zz\r");
  console.Press("o").Press("k").Press("\n");
  EXPECT_EQ(Ask(), "ok");
  EXPECT_EQ(link.sent, "");
}

TEST_F(Input, EscapeEndsAChatLineAtOnce) {
  console.Press("a").Press("\x1b");
  // False tells the caller of ChatInput that Escape ended the line; what was typed before it is
  // still in InputText.
  EXPECT_FALSE(door.ChatInput({.fg = 11, .answerFg = 10}));
  EXPECT_EQ(door.session.InputText, "a");
  EXPECT_EQ(Sent(), Prompt(1, 1) + Echo(1, 1, "a"));  // no line end
  // Anywhere else the sysop's Escape is no key at all.
  console.Press("\x1b").Press("b").Press("\r");
  EXPECT_EQ(Ask(), "b");
}

TEST_F(Input, CarrierLossWhileWaitingEndsTheSession) {
  StartedFromDoorSys();
  // Closes are counted from here, so that only the one made by the ending is checked.
  const int closes = link.closes;
  link.HangUp(1500);
  EXPECT_EQ(Ends([&] { Ask(); }), 0);
  EXPECT_NE(door.local().RowText(10).find("Carrier lost ..."), std::string::npos);
  EXPECT_EQ(link.sent.find("Thank you for using"), std::string::npos);  // DoorExit with "N"
  EXPECT_EQ(dir.Read("DOOR.SYS"), FormatTextDropFile(door.session));
  EXPECT_EQ(link.closes, closes + 1);
  EXPECT_FALSE(dir.Exists("PORTICO.ERR"));
}

TEST_F(Input, PressEnterForAnAnsiCaller) {
  for (int startRow : {10, 23}) {
    SCOPED_TRACE(startRow);
    door.session.CursorRow = static_cast<int16_t>(startRow);
    door.session.CursorCol = 5;
    link.Type("abc\r");
    door.PressEnter();
    // From row 23 two line ends go out first, so the prompt does not cover the last row's text.
    // The cursor then comes back to column 1 rather than to where it was. The typed "abc" is not
    // echoed in either case.
    std::string expect = startRow == 23 ? "\r\n\r\n" : "";
    expect += Erase(23, 1) +
              "\x1b[23;26f\x1b[1;31;40m Press (\x1b[0;37;40m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0;37;40m"
              "\x1b[1;31;40m) to Continue \x1b[0;37;40m" +
              Prompt(23, 53) + Erase(23, 1);
    EXPECT_EQ(Sent(), expect);
    EXPECT_EQ(door.session.CursorRow, startRow);
    EXPECT_EQ(door.session.CursorCol, startRow == 23 ? 1 : 5);
    EXPECT_EQ(door.session.NoNewlineOnce, 0);
  }
}

TEST_F(Input, PressEnterForAPlainCaller) {
  RemotePlainCaller();
  for (int startRow : {10, 23}) {
    SCOPED_TRACE(startRow);
    door.session.CursorRow = static_cast<int16_t>(startRow);
    door.session.CursorCol = 5;
    link.Type("abc\r");
    door.PressEnter();
    // The 27 blanks and the 27 characters of the prompt leave the cursor at column 55. From row 10
    // the one line end leads to row 11; row 23 is the window's last, so the cursor stays there.
    EXPECT_EQ(Sent(), (startRow == 23 ? "\r\n\r\n" : "\r\n") + std::string(27, ' ') + " Press (ENTER) to Continue ");
    EXPECT_EQ(door.session.CursorRow, startRow == 23 ? 23 : 11);
    EXPECT_EQ(door.session.CursorCol, 55);
  }
}

TEST_F(Input, PressEnterOrExitForAnAnsiCaller) {
  door.session.CursorRow = 10;
  door.session.CursorCol = 5;
  // One key is enough, without Enter, and its case is kept: whoever checks InputText has to accept
  // both "e" and "E".
  link.Type("e");
  door.PressEnterOrExit();
  EXPECT_EQ(door.session.InputText, "e");
  EXPECT_EQ(Sent(), Erase(23, 1) +
                        "\x1b[23;19f\x1b[1;31;40m Press (\x1b[0;37;40m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0;37;40m"
                        "\x1b[1;31;40m) to Continue or (\x1b[0;37;40m\x1b[1;37;40m\x1b[5;37;40mE\x1b[0;37;40m"
                        "\x1b[1;31;40m) to Exit \x1b[0;37;40m" +
                        Prompt(23, 61) + Erase(23, 1));

  door.session.CursorRow = 23;
  door.session.CursorCol = 40;
  link.Type("\r");
  door.PressEnterOrExit();
  EXPECT_EQ(door.session.InputText, "");
  // From the last row the two line ends take the place of the erase: the prompt's cursor move
  // follows them directly, unlike in PressEnter, which erases row 23 in both cases.
  EXPECT_EQ(Sent().substr(0, 12), "\r\n\r\n\x1b[23;19f");
}

TEST_F(Input, PressEnterOrExitForAPlainCaller) {
  RemotePlainCaller();
  door.session.CursorRow = 10;
  door.session.CursorCol = 5;
  link.Type("\r");
  door.PressEnterOrExit();
  // The erase goes out to every caller, and moves the tracked cursor to row 23.
  EXPECT_EQ(Sent(),
            "\x1b[1;37;40m\x1b[0K" + std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit\r\n\r\n");
  EXPECT_EQ(door.session.InputText, "");

  door.session.CursorRow = 23;
  link.Type("E");
  door.PressEnterOrExit();
  EXPECT_EQ(Sent(), "\r\n\r\n" + std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit\r\n\r\n");
  EXPECT_EQ(door.session.InputText, "E");
}

}  // namespace
}  // namespace vx::test
