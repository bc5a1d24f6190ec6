// Screens from files and the ANSI probe, in virtual time: every byte the
// caller gets, where the paged display stops, and how long the probe waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace vx::test {
namespace {

const std::string kQuery = "\x1b[6n";
// mode 1 clears the caller's screen; mode 0 only homes the cursor.
const std::string kClear = "\x1b[1;37;40m\x1b[2J\x1b[H";
const std::string kHome = "\x1b[1;1f\x1b[1;37;40m\x1b[0;37;40m";
const std::string kNotFound = "\r\n\x1b[2;32f\x1b[1;31;40mFile not found!\x1b[0;37;40m\a\r\n";

// A plain line as the caller gets it.
std::string Sent(const std::string& line) { return line + std::string("\0\r\n", 3); }

std::string NumberedLine(int n) { return "line " + std::string(n < 10 ? "0" : "") + std::to_string(n); }
std::string NumberedFile(int count) {
  std::string f;
  for (int n = 1; n <= count; ++n) f += NumberedLine(n) + "\r\n";
  return f;
}
// Both ends are included: SentLines(1, 21) is a full page, SentLines(43, 43) a single line.
std::string SentLines(int from, int to) {
  std::string s;
  for (int n = from; n <= to; ++n) s += Sent(NumberedLine(n));
  return s;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t k = text.find(part); k != std::string::npos; k = text.find(part, k + 1)) ++n;
  return n;
}

// Starts each test with a remote ANSI caller. Tests that need a local session or a plain caller
// switch over in their own first lines.
class TextFiles : public DoorFixture {
 protected:
  void SetUp() override {
    // A code page 437 terminal the sysop named: the character-set probe
    // after the ANSI answer has tests of its own.
    env.values["PORTICO_CHARSET"] = "cp437";
    RemoteAnsiCaller();
    door.session.MinutesLeft = 60;
    // The stream tests read these bounds back to see that the window is still 1 to 23 when the
    // display returns.
    door.local().SetWindow(1, 23);
  }
  // Virtual milliseconds, so the limits in the tests can be tight without depending on the speed
  // of the machine.
  int64_t Elapsed(int64_t since) { return clock.Millis() - since; }
};

// --- The ANSI probe ---------------------------------------------------------

TEST_F(TextFiles, ASilentTerminalCostsFourSecondsAndKeepsTheDropFileSetting) {
  // Both settings are tried, 0 for off and -1 for on, because a probe that simply wrote "no ANSI"
  // on silence would pass with 0 alone.
  for (int16_t fromDropFile : {int16_t{0}, int16_t{-1}}) {
    SCOPED_TRACE(fromDropFile);
    door.session.AnsiMode = fromDropFile;
    link.purges = 0;
    // The sysop's key falls into the first wait. It must not cut the probe short, which the lower
    // time limit below checks, nor be lost.
    console.Press("k", 500);
    const int64_t start = clock.Millis();
    door.DetectGraphics();
    EXPECT_EQ(door.session.AnsiMode, fromDropFile);
    EXPECT_EQ(door.ReadLocalKey(), "k");  // kept for the next prompt
    EXPECT_EQ(link.TakeSent(), kQuery + kQuery);
    EXPECT_EQ(link.purges, 2);
    // Two waits of 2 seconds, counted in PC ticks.
    EXPECT_GE(Elapsed(start), 3900);
    // A PC tick is about 55 ms, so waits counted in whole ticks needn't come to exactly 4000 ms;
    // the range leaves room for that.
    EXPECT_LE(Elapsed(start), 4000);
  }
}

TEST_F(TextFiles, AnAnsweringTerminalIsFoundAndItsAnswerUsedUp) {
  struct Answer {
    const char* what;
    std::vector<std::pair<std::string, int64_t>> chunks;  // bytes, ms after the previous was read
    std::string sent;
    int64_t longest;  // virtual ms the probe may take
  };
  const std::vector<Answer> cases = {
      {"at once", {{"\x1b[12;40R", 150}}, kQuery, 150},
      {"the answer's tail comes a little later", {{"\x1b[", 150}, {"12;40R", 30}}, kQuery, 180},
      {"noise before the answer", {{"xy", 100}, {"\x1b[1;1R", 200}}, kQuery, 300},
      {"only the second query is answered", {{"\x1b[24;80R", 2500}}, kQuery + kQuery, 2500},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    door.session.AnsiMode = 0;
    link.TypeWhen(kQuery, c.chunks[0].first, c.chunks[0].second);
    for (size_t i = 1; i < c.chunks.size(); ++i) link.Type(c.chunks[i].first, c.chunks[i].second);
    const int64_t start = clock.Millis();
    door.DetectGraphics();
    EXPECT_EQ(door.session.AnsiMode, -1);
    // Then the whole screen as the scroll region, the cursor kept.
    EXPECT_EQ(link.TakeSent(), c.sent + "\x1b[s\x1b[r\x1b[u");
    EXPECT_LE(Elapsed(start), c.longest);
    // Nothing of the answer is left for the next prompt.
    EXPECT_TRUE(link.scriptDone());
    EXPECT_FALSE(link.InputWaiting());
  }
}

TEST_F(TextFiles, ALocalSessionIsAnsiWithoutAsking) {
  door.session.LocalMode = 1;
  door.session.AnsiMode = 0;
  const int64_t start = clock.Millis();
  door.DetectGraphics();
  EXPECT_EQ(door.session.AnsiMode, -1);
  // No query on the link and, below, no time spent: the setting is made without any wait.
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(clock.Millis(), start);
}

// --- The paged display ------------------------------------------------------

TEST_F(TextFiles, APageOf21LinesThenThePrompt) {
  // 43 lines make two full pages of 21 and a last page of one line, so there are two pauses and
  // the end of the file needs none of its own.
  dir.Write("long.txt", NumberedFile(43));
  const std::string kExit = ") to Exit ", kContinue = ") to Continue ";
  // What goes out: exact pieces, each followed by the prompts named (their
  // own bytes are PressEnterOrExit's and PressEnter's).
  struct Piece {
    std::string bytes;
    std::vector<std::string> promptsAfter;
  };
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int pause;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {"Enter at both pauses",
       {"\r", "\r"},
       0,
       {{kClear + SentLines(1, 21), {kExit}}, {kClear + SentLines(22, 42), {kExit}}, {kClear + SentLines(43, 43), {}}}},
      {"Enter at both pauses, then the closing pause",
       {"\r", "\r"},
       1,
       {{kClear + SentLines(1, 21), {kExit}},
        {kClear + SentLines(22, 42), {kExit}},
        {kClear + SentLines(43, 43), {kContinue}}}},
      {"E at the first pause, then the closing pause", {"E"}, 1, {{kClear + SentLines(1, 21), {kExit, kContinue}}}},
      {"e works as well", {"e"}, 0, {{kClear + SentLines(1, 21), {kExit}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& a : c.answers) link.TypeWhen(kExit, a);
    if (c.pause == 1) link.TypeWhen(kContinue, "\r");
    door.ShowPagedFile("long.txt", c.pause, 1);
    const std::string sent = link.TakeSent();
    EXPECT_TRUE(link.scriptDone());

    // Walks through the output once: match a piece exactly, take everything up to the start of the
    // next piece as prompts, check those, then go on from there. After the last piece the prompts
    // run to the end of the output.
    size_t pos = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      SCOPED_TRACE(i);
      ASSERT_EQ(sent.substr(pos, p.bytes.size()), p.bytes);
      pos += p.bytes.size();
      const size_t next = i + 1 < c.pieces.size() ? sent.find(c.pieces[i + 1].bytes, pos) : sent.size();
      ASSERT_NE(next, std::string::npos);
      const std::string prompts = sent.substr(pos, next - pos);
      // A file line here would mean that a page ran past 21 lines or that the listing went on
      // after E.
      EXPECT_EQ(prompts.find("line "), std::string::npos);
      // The prompts in order ("to Continue" after the last "to Exit"), and no others.
      size_t at = 0;
      for (const std::string& prompt : p.promptsAfter) {
        at = prompts.find(prompt, at);
        ASSERT_NE(at, std::string::npos) << prompt;
      }
      // The search above proves the order; the two counts prove that no prompt was repeated or
      // added.
      EXPECT_EQ(Count(prompts, "Press ("), p.promptsAfter.size());
      EXPECT_EQ(Count(prompts, kExit), static_cast<size_t>(std::count(p.promptsAfter.begin(), p.promptsAfter.end(), kExit)));
      if (p.promptsAfter.empty()) {
        EXPECT_EQ(prompts, "");
      }
      pos = next;
    }
  }
}

TEST_F(TextFiles, HowAFileIsReadAndSent) {
  struct Case {
    const char* what;
    std::string file;
    std::string sent;  // after the cursor is homed
  };
  const std::string picture = std::string("\x1b[2J\x1b[1;1H") + "top\x1b[Cright";
  // Its clear homes the cursor on every terminal.
  const std::string pictureSent = std::string("\x1b[2J\x1b[H\x1b[1;1H") + "top\x1b[Cright";
  const std::vector<Case> cases = {
      {"CR LF line ends", "one\r\ntwo\r\n", Sent("one") + Sent("two")},
      {"LF line ends, no line end at the end", "one\ntwo", Sent("one") + Sent("two")},
      {"an empty line", "one\r\n\r\nthree\n", Sent("one") + Sent("") + Sent("three")},
      {"code page 437 unchanged", "\xb0\xb1\xdb \xc9\xcd\xbb\r\n", Sent("\xb0\xb1\xdb \xc9\xcd\xbb")},
      {"nothing after byte 26", "kept\r\n\x1a\x1b[Alost\r\n", Sent("kept")},
      {"an empty file", "", ""},
      {"markup is not interpreted", "@gold@ *^red^ %}x}\r\n", Sent("@gold@ *^red^ %}x}")},
      {"colour escapes do not position", "\x1b[1;33mgold\x1b[0m\r\n", Sent("\x1b[1;33mgold\x1b[0;37;40m")},
      {"a counted move is not looked for", "\x1b[3Cx\r\n", Sent("\x1b[3Cx")},
      {"no escape before the bracket", "[A [B\r\n", Sent("[A [B")},
      {"a line end inside the sequence", "a\x1b\r\n[Ab\r\n", Sent("a\x1b") + Sent("[Ab")},
      // Positioned pictures: joined without their line ends, and a NUL.
      {"cursor right", picture + "\r\nnext\r\n", pictureSent + "next" + std::string(1, '\0')},
      {"cursor up in lower case", "a\r\n\x1b[ab\r\n", "a\x1b[ab" + std::string(1, '\0')},
      {"save cursor", "\x1b[s\x1b[5;5Hx\x1b[u\r\n", "\x1b[s\x1b[5;5Hx\x1b[u" + std::string(1, '\0')},
      {"cursor down and left", "\x1b[B\x1b[D\n", "\x1b[B\x1b[D" + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("screen.asc", c.file);
    door.ShowPagedFile("screen.asc", 0, 0);
    EXPECT_EQ(link.TakeSent(), kHome + c.sent);
  }
}

TEST_F(TextFiles, APlainFileForAPlainCaller) {
  RemotePlainCaller();
  dir.Write("small.txt", "Welcome\r\nto the game\r\n");
  // Set away from 1, so that the column checked at the end must have been put there by the
  // display.
  door.session.CursorCol = 9;
  // The name is padded and in capitals while the file is small.txt: blanks around it are dropped
  // and case doesn't matter.
  door.ShowPagedFile("  SMALL.TXT  ", 0, 1);
  // A caller without ANSI gets a form feed in place of the escape sequences that clear the screen.
  EXPECT_EQ(link.TakeSent(), "\f" + Sent("Welcome") + Sent("to the game"));
  // Two lines from row 1 leave the cursor on row 3.
  EXPECT_EQ(door.session.CursorRow, 3);
  EXPECT_EQ(door.session.CursorCol, 1);
}

TEST_F(TextFiles, APictureGoesOutInOnePieceWithoutPauses) {
  // 30 lines: longer than a page, but a picture is never paged.
  std::string file, joined;
  for (int n = 1; n <= 30; ++n) {
    // The uncounted ESC [ C in each line makes the file a picture; the position before it would
    // not be needed for that.
    const std::string line = "\x1b[" + std::to_string(n) + ";1H\x1b[C" + NumberedLine(n);
    file += line + "\r\n";
    joined += line;
  }
  dir.Write("picture.ans", file);
  door.ShowPagedFile("picture.ans", 0, 1);
  EXPECT_EQ(link.TakeSent(), kClear + joined + std::string(1, '\0'));
  // The row follows the number of lines in the file, not the positions in the picture: 30 here,
  // and 2 for the next file although its last text stands on row 4.
  EXPECT_EQ(door.session.CursorRow, 30);

  // The local screen draws it too.
  dir.Write("picture.ans", "\x1b[3;5Hhi\x1b[Cthere\r\n\x1b[4;5Hsecond\r\n");
  door.ShowPagedFile("picture.ans", 0, 1);
  // "hi" starts in column 5, which is index 4 of the row text, and the cursor move leaves the
  // blank before "there".
  EXPECT_EQ(door.local().RowText(3).substr(4, 8), "hi there");
  EXPECT_EQ(door.local().RowText(4).substr(4, 6), "second");
  EXPECT_EQ(door.session.CursorRow, 2);
}

TEST_F(TextFiles, ALocalSessionShowsTheLinesOnTheLocalScreenOnly) {
  door.session.LocalMode = 1;
  dir.Write("fame.asc", "alpha\r\nbeta\r\n");
  door.ShowPagedFile("FAME.ASC", 0, 1);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(door.local().RowText(1).substr(0, 5), "alpha");
  EXPECT_EQ(door.local().RowText(2).substr(0, 4), "beta");
  // 0x0F is bright white on black, the same colours that 1;37;40 selects for a remote caller.
  EXPECT_EQ(door.local().At(2, 1).attr, 0x0F);
}

TEST_F(TextFiles, AMissingFileIsReportedWithABeepAndAPause) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "StreamFile" : "ShowPagedFile");
    // Both passes start from the same cursor position, whatever the first one left behind.
    door.session.CursorRow = door.session.CursorCol = 1;
    const int64_t start = clock.Millis();
    if (streamed)
      door.StreamFile(" nothere.ans ", 0, 0);
    else
      door.ShowPagedFile(" nothere.asc ", 1, 1);
    // Even with the closing pause asked for, no prompt goes out; the pause is a timed one of about
    // 2 seconds and needs no key.
    EXPECT_EQ(link.TakeSent(), kNotFound);
    EXPECT_GE(Elapsed(start), 1950);
    EXPECT_LE(Elapsed(start), 2000);
  }
}

// --- The stream -------------------------------------------------------------

TEST_F(TextFiles, AFileStreamsIn256BytePiecesUntilTheCallerStopsIt) {
  // Every byte value, so nothing is converted on the way.
  std::string first;
  // Bytes 0 to 239 and a marker of 16 characters fill the first piece to exactly 256. Among them
  // are CR, LF and byte 26, which ends a file in the paged display but not here.
  for (int i = 0; i < 240; ++i) first.push_back(static_cast<char>(i));
  first += "<first piece 1.>";
  const std::string second = std::string(30, '=') + "<end of file.>";
  ASSERT_EQ(first.size(), 256u);
  ASSERT_EQ(second.size(), 44u);
  dir.Write("stocks.ans", first + second);

  struct Case {
    const char* what;
    // The marker is the end of the first piece, so the key arrives between the pieces: a stop
    // leaves exactly the first 256 bytes sent, and a key that doesn't stop the stream lets the
    // other 44 follow.
    std::string trigger, key;  // the caller types key once trigger has gone out
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"nobody stops it", "", "", first + second},
      {"a space after the first piece", "<first piece 1.>", " ", first},
      {"q", "<first piece 1.>", "q", first},
      {"Q", "<first piece 1.>", "Q", first},
      {"x", "<first piece 1.>", "x", first},
      {"X", "<first piece 1.>", "X", first},
      {"another key is taken and ignored", "<first piece 1.>", "a", first + second},
      {"F2 is a key of its own, not a Q", "<first piece 1.>", "\x1bOQ", first + second},
      {"a cursor key", "<first piece 1.>", "\x1b[D", first + second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.key.empty()) link.TypeWhen(c.trigger, c.key, 0);
    // Values the display would not arrive at by chance: the stream must leave the recorded cursor
    // position as it found it.
    door.session.CursorRow = 5;
    door.session.CursorCol = 7;
    door.StreamFile("stocks.ans", 0, 0);
    EXPECT_EQ(link.TakeSent(), c.sent);
    EXPECT_EQ(door.session.CursorRow, 5);
    EXPECT_EQ(door.session.CursorCol, 7);
    EXPECT_EQ(door.local().WindowTop(), 1);
    EXPECT_EQ(door.local().WindowBottom(), 23);
    // A key left over from one case could stop the stream of the next.
    link.PurgeInput();
  }
}

TEST_F(TextFiles, AnEmptyFileStreamsNothing) {
  dir.Write("scores.blt", "");
  const int64_t start = clock.Millis();
  door.StreamFile("scores.blt", 0, 0);
  EXPECT_EQ(link.sent, "");
  // No time passes, so an empty file isn't treated like a missing one, which costs a pause of
  // about 2 seconds.
  EXPECT_EQ(clock.Millis(), start);
}

TEST_F(TextFiles, TheLocalSideOfTheStream) {
  dir.Write("scores.blt", "Hello\r\nWorld\r\n");
  // The text is expected on rows 1 and 2, so the local cursor has to start in the top left corner.
  door.local().MoveCursor(1, 1);

  // A key the sysop pressed stops it before anything goes out, and is used up.
  console.Press("k", 0);
  door.StreamFile("scores.blt", 0, 0);
  EXPECT_EQ(link.TakeSent(), "");
  EXPECT_EQ(door.local().RowText(1), std::string(80, ' '));
  // If the key were still waiting, it would also stop the second stream below.
  EXPECT_EQ(door.ReadLocalKey(), "");

  // A local session: the sysop's screen only, through the ANSI interpreter.
  door.session.LocalMode = 1;
  door.StreamFile("scores.blt", 0, 0);
  EXPECT_EQ(link.sent, "");
  // The blank after the word shows that the line end moved the cursor and was not drawn as
  // characters.
  EXPECT_EQ(door.local().RowText(1).substr(0, 6), "Hello ");
  EXPECT_EQ(door.local().RowText(2).substr(0, 6), "World ");
  EXPECT_EQ(door.local().WindowBottom(), 23);
}

}  // namespace
}  // namespace vx::test
