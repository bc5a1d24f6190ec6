// DoorInput: the one way the caller is read. The line editor takes the keys;
// this is the wait around it, which also runs the door's background duties:
// the time check, the status refresh, the carrier watch and the sysop's
// keys. Waiting sleeps until a key, the next whole second or the time-out;
// it never spins.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "door/line_editor.h"
#include "door/portico.h"

namespace vx {

namespace {

constexpr int kEscapeKey = 27;

// Seconds from `from` to `to`, both after midnight, across one midnight.
int64_t Elapsed(int32_t from, int32_t to) {
  int64_t d = static_cast<int64_t>(to) - from;
  return d < 0 ? d + 86400 : d;
}

// A bare LF is an Enter; the LF of a CR LF pair is not a second one.
int LineEnds(int code, bool& crSeen) {
  const bool afterCr = crSeen;
  crSeen = code == LineEditor::kEnter;
  if (code == 10) return afterCr ? 0 : LineEditor::kEnter;
  return code;
}

// The editor's screen: the session's tracked cursor, DoorPrint in the
// answer's colours, and the erase on both screens.
class DoorScreen : public EditorScreen {
 public:
  DoorScreen(Portico& door, const Prompt& prompt)
      : door_(door), s_(door.session), fg_(prompt.answerFg), bg_(prompt.answerBg) {}
  int Row() const override { return s_.CursorRow; }
  int Col() const override { return s_.CursorCol; }
  void Echo(std::string_view text) override { door_.DoorPrint(std::string(text), {.fg = fg_, .bg = bg_}); }
  void EchoAt(int row, int col, std::string_view text, bool lineEnd) override {
    door_.DoorPrint(std::string(text), {.fg = fg_, .bg = bg_, .row = row, .col = col, .newline = lineEnd});
  }
  void Beep() override { door_.DoorPrint("", {.bell = true}); }
  void RubOut(int row, int col) override {
    s_.CursorRow = static_cast<int16_t>(row);
    s_.CursorCol = static_cast<int16_t>(col);
    door_.local().MoveCursor(row, col);
    door_.local().PutText(" ");
    if (!s_.IsLocal()) door_.SendText("\b \b");
    door_.local().MoveCursor(row, col);
  }
  void MoveTo(int row, int col) override { door_.DoorPrint("", {.row = row, .col = col}); }

 private:
  Portico& door_;
  DoorSession& s_;
  int fg_, bg_;
};

}  // namespace

std::optional<CallerKey> Portico::ReadCallerKey() {
  if (!LinkInUse()) return std::nullopt;
  std::optional<CallerKey> key = line_.NextKey();
  // A cursor key or a terminal's report shows the caller is there too.
  if (key) session.LastActivity = Seconds();
  return key;
}

void Portico::DoorInput(const Prompt& prompt) { ReadLine(prompt, false); }

bool Portico::ChatInput(const Prompt& prompt) { return ReadLine(prompt, true); }

void Portico::InputDuties() {
  DoorSession& s = session;
  TimeCheck(s.LastActivity);
  if (Seconds() % 30 == 0) {
    if (!statusRefreshed_) {
      StatusLine();
      statusRefreshed_ = true;
    }
  } else {
    statusRefreshed_ = false;
  }
  // A local session has no carrier, but a hang-up signal (the sysop's
  // terminal closed, the BBS stopping us) still ends it: every wait would
  // wake at once from then on.
  if (s.IsLocal() ? line_.HungUp() : NoCarrier()) CarrierLost();
}

bool Portico::ReadLine(const Prompt& prompt, bool escapeEnds) {
  return WithLocation(kLocInput, [&] {
    DoorSession& s = session;
    Clock& clock = platform_.clock;
    local().ShowCursor(true);
    s.InputText.clear();
    // A terminal's late answer to a query is no key for this question.
    // The idle limit counts from the caller's last key, not from this
    // question: a prompt that times out is no sign of a caller.
    if (LinkInUse() && line_.DropReports()) s.LastActivity = Seconds();
    const int32_t start = Seconds();
    const int64_t limit = std::llabs(static_cast<int64_t>(prompt.timeout));
    // The moment the clock shows limit + 1 seconds since the start.
    const int64_t timeoutAt = clock.Millis() - Now().millisecond + (limit + 1) * 1000;
    statusRefreshed_ = false;

    DoorPrint(std::string(prompt.text),
              {.fg = prompt.fg, .bg = prompt.bg, .row = prompt.row, .col = prompt.col, .markup = true});
    LineEditor editor({.maxLength = prompt.maxLength, .autoReturn = prompt.autoReturn, .echo = prompt.echo},
                      s.CursorCol);
    DoorScreen screen(*this, prompt);
    // One key from either side; true when it completes the answer.
    auto key = [&](int code) {
      const bool done = editor.Key(code, screen);
      s.InputText = editor.line();
      return done;
    };
    auto answered = [&] {
      if (s.NoNewlineIsDue())
        s.NoNewlineOnce = 0;
      else
        NewLines(1);
      s.InputText = editor.Answer();
      return true;
    };

    for (;;) {
      InputDuties();
      bool arrived = false;
      const std::optional<CallerKey> callerKey = s.IsLocal() ? std::nullopt : ReadCallerKey();
      if (callerKey) {
        // A NUL is never acted on, but it came, and more may wait behind it
        // in the link's buffer, where no wait would see them. Cursor and
        // function keys, and reports nobody asked for, do nothing here.
        arrived = true;
        const int code = callerKey->IsByte() ? callerKey->byte : 0;
        if (code != 0) {
          if (s.UsesFossil() && code == '*') {
            callerCrSeen_ = false;  // a FOSSIL line drops it
          } else if (key(LineEnds(code, callerCrSeen_))) {
            return answered();
          }
        }
        // The key's echo goes at once with full output (a lean frame waits
        // for the wait): a caller typing sees each key as fast as before.
        if (!line_.Lean()) line_.Flush();
      }

      // Read after the caller's key, so that a local key is never lost when
      // the caller's Enter ended the call: it stays for the next one.
      const std::string typed = ReadLocalKey();
      if (!typed.empty()) {
        arrived = true;
        if (key(LineEnds(static_cast<unsigned char>(typed[0]), localCrSeen_))) return answered();
        s.LastActivity = Seconds();
        // Escape on the sysop's keyboard ends the chat's line at once.
        if (escapeEnds && typed == std::string(1, kEscapeKey)) return false;
        HandleLocalKey(typed);
      }

      if (limit != 0 && Elapsed(start, Seconds()) > limit) {
        s.InputText = "-1";
        return true;
      }
      if (!arrived) {
        const int64_t now = clock.Millis();
        // A wall clock set back must not turn a passed deadline into a spin.
        int64_t wake = limit != 0 && timeoutAt > now ? timeoutAt : now + 3600 * 1000;
        // The rest of a split sequence is waited for only so long.
        if (const std::optional<int64_t> held = line_.KeyDeadline()) wake = std::min(wake, std::max(*held, now + 1));
        WaitForInput(wake);
      }
    }
  });
}

void Portico::PressEnter() {
  DoorSession& s = session;
  if (s.CursorRow == kLastTextRow) NewLines(1);
  const int16_t row = s.CursorRow, col = s.CursorCol;
  if (s.HasAnsi()) {
    ClearToEol(kLastTextRow, 1, 0);
    DoorPrint(" Press (%}ENTER}) to Continue ",
              {.fg = 12, .row = kLastTextRow, .col = 1, .centre = true, .markup = true});
  } else {
    if (s.CursorRow < kLastTextRow) NewLines(1);
    DoorPrint(std::string(27, ' ') + " Press (ENTER) to Continue ", {});
  }
  s.NoNewlineOnce = 1;
  DoorInput({.fg = 11, .maxLength = 80, .answerFg = 0, .echo = false});
  if (s.HasAnsi()) {
    ClearToEol(kLastTextRow, 1, 0);
    s.CursorRow = row;
    s.CursorCol = col;
  }
}

void Portico::PressEnterOrExit() {
  DoorSession& s = session;
  if (s.CursorRow == kLastTextRow)
    NewLines(1);
  else
    ClearToEol(kLastTextRow, 1, 0);
  const int16_t row = s.CursorRow, col = s.CursorCol;
  if (s.HasAnsi()) {
    DoorPrint(" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
              {.fg = 12, .row = kLastTextRow, .col = 1, .centre = true, .markup = true});
  } else {
    if (s.CursorRow < kLastTextRow) NewLines(1);
    DoorPrint(std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit", {.newline = true});
  }
  s.NoNewlineOnce = 1;
  DoorInput({.fg = 11, .maxLength = 1, .autoReturn = true, .answerFg = 10, .echo = false});
  if (s.HasAnsi()) {
    ClearToEol(kLastTextRow, 1, 0);
    s.CursorRow = row;
    s.CursorCol = col;
  }
}

}  // namespace vx
