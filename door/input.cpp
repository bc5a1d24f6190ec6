// DoorInput: the one way the caller is read. It edits one line (backspace,
// word wrap at column 80), and while it waits it runs the door's background
// duties: the time check, the status refresh, the carrier watch and the
// sysop's keys. Waiting sleeps until a key, the next whole second or the
// time-out; it never spins.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/portico.h"
#include "platform/signals.h"

namespace vx {

namespace {

constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr size_t kMostWrappedLines = 20;
const std::string kEscape = "\x1b";

// Seconds from `from` to `to`, both after midnight, across one midnight.
int64_t Elapsed(int32_t from, int32_t to) {
  int64_t d = static_cast<int64_t>(to) - from;
  return d < 0 ? d + 86400 : d;
}

}  // namespace

void Portico::DoorInput(const Prompt& prompt) {
  WithLocation(kLocInput, [&] {
    const int maxLen = prompt.maxLength;
    const bool echo = prompt.echo;
    const TextStyle answer{.fg = prompt.answerFg, .bg = prompt.answerBg};
    DoorSession& s = session;
    Clock& clock = platform_.clock;
    local().ShowCursor(true);
    s.InputText.clear();
    // A terminal's late answer to a query is no key for this question.
    DrainReports();
    s.LastActivity = Seconds();
    const int32_t start = Seconds();
    const int64_t limit = std::llabs(static_cast<int64_t>(prompt.timeout));
    // The moment the clock shows limit + 1 seconds since the start.
    const int64_t timeoutAt = clock.Millis() - Now().millisecond + (limit + 1) * 1000;
    statusRefreshed_ = false;

    std::vector<std::string> wrapped;  // earlier lines, each ending with its space
    int64_t wrappedTotal = 0;
    DoorPrint(std::string(prompt.text),
              {.fg = prompt.fg, .bg = prompt.bg, .row = prompt.row, .col = prompt.col, .markup = true});
    // Where the answer's first line begins, for backspacing back into it.
    const int firstLineCol = s.CursorCol;

    auto answerLength = [&] { return wrappedTotal + static_cast<int64_t>(s.InputText.size()); };

    auto normalEnd = [&] {
      if (s.NoNewlineOnce == 1)
        s.NoNewlineOnce = 0;
      else
        NewLines(1);
      if (!wrapped.empty()) {
        std::string whole;
        for (const std::string& line : wrapped) whole += line;
        s.InputText = whole + s.InputText;
      }
    };

    auto backspace = [&] {
      if (!echo) {
        // Nothing was shown, so nothing is erased (the prompt stays whole).
        if (!s.InputText.empty()) s.InputText.pop_back();
        return;
      }
      if (!s.InputText.empty()) {
        if (s.CursorCol > 1) {
          --s.CursorCol;
        } else if (s.CursorRow > 1) {
          --s.CursorRow;
          s.CursorCol = 80;
        }
        if (s.LocalDisplay == -1) {
          local().MoveCursor(s.CursorRow, s.CursorCol);
          local().PutText(" ");
        }
        if (s.LocalMode != 1) SendText("\b \b");
        s.InputText.pop_back();
        local().MoveCursor(s.CursorRow, s.CursorCol);
      }
      if (s.InputText.empty() && !wrapped.empty()) {
        // Back into the line above, just after the space it was wrapped at.
        s.InputText = std::move(wrapped.back());
        wrapped.pop_back();
        s.CursorRow = static_cast<int16_t>(std::max(1, s.CursorRow - 1));
        const int lineCol = wrapped.empty() ? firstLineCol : 1;
        s.CursorCol = static_cast<int16_t>(std::min<int64_t>(80, static_cast<int64_t>(s.InputText.size()) + lineCol));
        DoorPrint("", {.row = s.CursorRow, .col = s.CursorCol});
        wrappedTotal = 0;
        for (const std::string& line : wrapped) wrappedTotal += static_cast<int64_t>(line.size());
      }
    };

    // A printable character; true when it completes the answer.
    auto character = [&](char ch) {
      s.LastActivity = Seconds();
      if (maxLen > 0 && answerLength() >= maxLen && !prompt.autoReturn) {
        DoorPrint("", {.bell = true});  // full: a beep, and the character is dropped
        return false;
      }
      if (echo) DoorPrint(std::string(1, ch), answer);
      s.InputText.push_back(ch);
      // Past 20 wrapped lines the answer simply grows on the current line.
      if (echo && s.CursorCol >= 80 && wrapped.size() < kMostWrappedLines) {
        const size_t space = s.InputText.rfind(' ');
        if (space != std::string::npos) {
          const size_t kept = space + 1;
          std::string word = s.InputText.substr(kept);
          const int wordCol = std::max<int>(1, s.CursorCol - static_cast<int>(word.size()));
          wrapped.push_back(s.InputText.substr(0, kept));
          wrappedTotal += static_cast<int64_t>(kept);
          DoorPrint(std::string(word.size(), ' '),
                    {.fg = answer.fg, .bg = answer.bg, .row = s.CursorRow, .col = wordCol, .newline = true});
          DoorPrint(word, answer);
          s.InputText = std::move(word);
        }
      }
      return maxLen > 0 && answerLength() >= maxLen && prompt.autoReturn;
    };

    // One key from either side; true when it ends the call normally.
    auto edit = [&](int code, char ch) {
      if (code == kBackspace || code == 127) {  // most clients send 127 for Backspace
        backspace();
        return false;
      }
      if (code == kEnter) return true;
      if (code > 31 && code < 127) return character(ch);
      return false;  // control codes and 128-255 are ignored
    };

    // A bare LF is an Enter; the LF of a CR LF pair is not a second one.
    auto lineEnds = [](int code, bool& crSeen) {
      const bool afterCr = crSeen;
      crSeen = code == kEnter;
      if (code == 10) return afterCr ? 0 : kEnter;
      return code;
    };

    for (;;) {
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
      // terminal closed, the BBS stopping us) still ends it: every wait
      // would wake at once from then on.
      if (s.LocalMode != 1 ? NoCarrier() : HangupRequested()) CarrierLost();

      bool arrived = false;
      const std::optional<CallerKey> callerKey = s.LocalMode != 1 ? ReadCallerKey() : std::nullopt;
      if (callerKey) {
        // A NUL is never acted on, but it came, and more may wait behind it
        // in the link's buffer, where no wait would see them. Cursor and
        // function keys, and reports nobody asked for, do nothing here.
        arrived = true;
        int code = callerKey->IsByte() ? callerKey->byte : 0;
        if (code != 0) {
          if (s.UseFossil == 1 && code == '*') {
            callerCrSeen_ = false;  // a FOSSIL line drops it
          } else {
            code = lineEnds(code, callerCrSeen_);
            if (edit(code, static_cast<char>(code))) return normalEnd();
          }
        }
      }

      // Read after the caller's key, so that a local key is never lost when
      // the caller's Enter ended the call: it stays for the next one.
      const std::string key = ReadLocalKey();
      if (!key.empty()) {
        arrived = true;
        const int code = lineEnds(static_cast<unsigned char>(key[0]), localCrSeen_);
        if (edit(code, key[0])) return normalEnd();
        s.LastActivity = Seconds();
        HandleLocalKey(key);
        // Escape in the sysop chat ends the chat's line at once.
        if (s.InChat == 1 && s.InputText == kEscape) return;
      }

      if (limit != 0 && Elapsed(start, Seconds()) > limit) {
        s.InputText = "-1";
        return;
      }
      if (!arrived) {
        const int64_t now = clock.Millis();
        // A wall clock set back must not turn a passed deadline into a spin.
        int64_t wake = limit != 0 && timeoutAt > now ? timeoutAt : now + 3600 * 1000;
        // The rest of a split sequence is waited for only so long.
        if (const std::optional<int64_t> held = KeyDeadline()) wake = std::min(wake, std::max(*held, now + 1));
        WaitForInput(wake);
      }
    }
  });
}

void Portico::PressEnter() {
  DoorSession& s = session;
  if (s.CursorRow == kLastTextRow) NewLines(1);
  const int16_t row = s.CursorRow, col = s.CursorCol;
  if (s.AnsiMode == -1) {
    ClearToEol(kLastTextRow, 1, 0);
    DoorPrint(" Press (%}ENTER}) to Continue ",
              {.fg = 12, .row = kLastTextRow, .col = 1, .centre = true, .markup = true});
  } else {
    if (s.CursorRow < kLastTextRow) NewLines(1);
    DoorPrint(std::string(27, ' ') + " Press (ENTER) to Continue ", {});
  }
  s.NoNewlineOnce = 1;
  DoorInput({.fg = 11, .maxLength = 80, .answerFg = 0, .echo = false});
  if (s.AnsiMode == -1) {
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
  if (s.AnsiMode == -1) {
    DoorPrint(" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
              {.fg = 12, .row = kLastTextRow, .col = 1, .centre = true, .markup = true});
  } else {
    if (s.CursorRow < kLastTextRow) NewLines(1);
    DoorPrint(std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit", {.newline = true});
  }
  s.NoNewlineOnce = 1;
  DoorInput({.fg = 11, .maxLength = 1, .autoReturn = true, .answerFg = 10, .echo = false});
  if (s.AnsiMode == -1) {
    ClearToEol(kLastTextRow, 1, 0);
    s.CursorRow = row;
    s.CursorCol = col;
  }
}

}  // namespace vx
