// The sysop's side of a session: the two status rows at the foot of the local
// screen, the help line, the local function keys (time, level, toggles, the
// shell, the mirror switch, the drop key, chat) and the time checks that end
// a session on keyboard inactivity or when the caller's time is up.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <deque>

#include "door/portico.h"
#include "door/watch.h"
#include "platform/little_endian.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr int kTopSysopRow = 24;
constexpr int kBottomSysopRow = 25;

// Key codes of the local keyboard: an extended key is its scan code x 256.
enum LocalKeyCode : int {
  kKeyAltX = 0x2D00,
  kKeyAltN = 0x3100,
  kKeyF3 = 0x3D00,
  kKeyF4 = 0x3E00,
  kKeyF5 = 0x3F00,
  kKeyF7 = 0x4100,
  kKeyF8 = 0x4200,
  kKeyF9 = 0x4300,
  kKeyF10 = 0x4400,
  kKeyHome = 0x4700,
  kKeyUp = 0x4800,
  kKeyLeft = 0x4B00,
  kKeyRight = 0x4D00,
  kKeyDown = 0x5000,
};

// The first two bytes of a key text as a little-endian number.
int KeyCode(const std::string& key) { return static_cast<int>(LittleEndianAt(key, 0, 2)); }

// Any run-time failure inside a sysop operation ends the run through the
// fatal error report.
template <typename Body>
void Trapped(Portico& door, Body&& body) {
  try {
    body();
  } catch (const RunTimeError& e) {
    door.ReportError(e.code, e.location != 0 ? e.location : kLocSysop, e.what());
  }
}

int FloorHalf(int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

int16_t Toggled(int16_t flag) { return flag == -1 ? 0 : -1; }

// The digits with a comma before the last three ("12,345").
std::string Grouped(int n) {
  std::string digits = PlainNumber(n);
  size_t first = (n < 0) ? 1 : 0;
  if (digits.size() - first > 3) digits.insert(digits.size() - 3, ",");
  return digits;
}

// "Times On=" shows the calls in the old picture formats.
std::string TimesOnText(int timesOn) {
  if (timesOn > 99) return Grouped(timesOn);
  if (timesOn > 9) return PlainNumber(timesOn);
  return NumberText(timesOn) + " ";
}

// Minutes right-aligned so that they end at column 73: four places when
// above 999 (from column 70), else three (from column 71).
std::string MinutesField(int minutes) {
  std::string digits = PlainNumber(minutes);
  size_t width = minutes > 999 ? 4 : 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// Writes the sysop rows straight onto the local screen. Every piece is cut
// at column 80, so a long name never wraps into the row below or scrolls.
class SysopRows {
 public:
  explicit SysopRows(Portico& door) : door_(door), screen_(door.local()) {}

  // Opens rows 24-25 for drawing and blanks them in black on grey.
  void Open() {
    screen_.ShowCursor(false);
    screen_.SetWindow(1, kBottomSysopRow);
    Colour(0, 7);
    std::string blank(ScreenModel::kCols, ' ');
    Put(kTopSysopRow, 1, blank);
    Put(kBottomSysopRow, 1, blank);
  }
  // The node number in yellow on red at the start of row 24; the column after it.
  int NodeTag() {
    const DoorSession& s = door_.session;
    Colour(14, 4);
    int col = Put(kTopSysopRow, 1, PlainNumber(s.NodeNumber) + (s.NodeNumber < 10 ? " " : ""));
    Colour(0, 7);
    return col;
  }
  void Colour(int fg, int bg) { screen_.SetColour(fg, bg); }
  // A field of `width` columns from (row, col): a longer text is cut, so it
  // never runs into the next field.
  void Field(int row, int col, int width, std::string_view text) {
    if (width > 0) Put(row, col, text.substr(0, static_cast<size_t>(width)));
  }
  // Text from (row, col); the column after it, even past the edge.
  int Put(int row, int col, std::string_view text) {
    if (col < 1) col = 1;
    int next = col + static_cast<int>(text.size());
    if (col <= ScreenModel::kCols && !text.empty()) {
      size_t room = static_cast<size_t>(ScreenModel::kCols - col + 1);
      screen_.MoveCursor(row, col);
      screen_.PutText(text.substr(0, room));
    }
    return next;
  }
  // The door's window, colour and cursor again.
  void Close() {
    const DoorSession& s = door_.session;
    screen_.SetWindow(1, kLastTextRow);
    screen_.SetColour(15, 0);
    screen_.MoveCursor(s.CursorRow, s.CursorCol);
    screen_.ShowCursor(true);
  }

 private:
  Portico& door_;
  ScreenModel& screen_;
};

// The game's screen and answer in progress, kept while the sysop has the
// caller's screen (shell, chat) and put back afterwards.
struct SavedPlace {
  Portico::SavedScreen cells{};
  int16_t row = 1, col = 1;
  std::string inputText;

  void Take(Portico& door) {
    door.ScreenSave(cells, 0, 1);
    row = door.session.CursorRow;
    col = door.session.CursorCol;
    inputText = door.session.InputText;
  }
  // After the caller has pressed Enter: the saved screen, cursor and answer.
  void PutBack(Portico& door) {
    door.ForgetCallerScreen();
    door.TakeTheWholeScreen();
    door.PressEnter();
    door.RestoreScreen(cells);
    door.session.CursorRow = row;
    door.session.CursorCol = col;
    door.DoorPrint("", {.row = row, .col = col});
    door.session.InputText = inputText;
  }
};

// While the sysop's shell runs the caller waits; the wait sleeps until the
// shell ends, the watcher comes back, a hang-up signal or the next second
// (for the carrier). `running` tells whether the shell still runs.
// `end` ends the shell first when the session ends; `waitOn` gives what to
// sleep on, afresh each time (a watcher may have gone meanwhile).
template <typename Running, typename End, typename WaitOn>
void WaitForTheShell(Portico& door, Running&& running, End&& end, WaitOn&& waitOn) {
  Clock& clock = door.platform().clock;
  for (;;) {
    // A hang-up ends the session at once, whatever the shell is doing.
    if (door.line().HungUp() || door.NoCarrier()) {
      end();
      door.CarrierLost();
    }
    if (!running()) return;
    std::vector<Waitable*> watch;
    waitOn(watch);
    clock.Wait(clock.Millis() + 1000, watch);
  }
}

void DosShell(Portico& door) {
  LocalConsole& console = door.platform().console;
  SysopWatch* watch = door.desk().watch();
  const bool fromWatcher = door.desk().KeyFromWatcher();
  const bool onWatcher = fromWatcher && watch && watch->Attached();
  // Only a sysop sitting at a terminal can use a shell; a watcher that asked
  // for it and left gets none, least of all on the door's own terminal.
  if (fromWatcher ? !onWatcher : !console.Attached()) return;
  auto saved = std::make_unique<SavedPlace>();
  saved->Take(door);

  ScreenModel& screen = door.local();
  std::unique_ptr<ShellProcess> shell;
  if (!onWatcher) {
    console.Present();
    console.Suspend();
    std::string why = console.ShellRefusal();
    if (why.empty()) shell = door.platform().processes.StartShell(console.TerminalFd(), &why);
    if (!shell) {
      console.Resume();
      // Nothing reached the caller: the game goes on where it was.
      door.LocalPrint(kBottomSysopRow, 1, ("Shell refused: " + why).substr(0, ScreenModel::kCols), 15, 4);
      console.Present();
      return;
    }
  }

  door.NewLines(1);
  door.DoorPrint("Sysop has exited to DOS ...", {.fg = 12, .newline = true});
  door.NewLines(1);

  screen.SetWindow(1, kBottomSysopRow);
  screen.SetColour(7, 0);
  screen.ClearWindow();
  door.FlushOutput();  // the caller reads the message while the sysop is away
  if (onWatcher) {
    // The watcher runs the shell on its own terminal, as its own child.
    watch->Show(screen, true);
    watch->StartShell();
    std::deque<std::string> ignored;
    std::vector<std::string> refusals;
    WaitForTheShell(
        door,
        [&] {
          watch->Poll(door.session, ignored, refusals);
          ignored.clear();
          for (const std::string& line : refusals) Portico::ReportOnStderr(line);
          refusals.clear();
          return watch->ShellRunning();
        },
        [] {}, [&](std::vector<Waitable*>& on) { watch->Waitables(on); });
  } else {
    // Ended with its process group when the session ends meanwhile.
    struct EndOnUnwind {
      ShellProcess& shell;
      ~EndOnUnwind() { shell.End(); }
    } guard{*shell};
    WaitForTheShell(
        door, [&] { return !shell->Ended(); }, [&] { shell->End(); },
        [&](std::vector<Waitable*>& on) { on.push_back(shell.get()); });
    console.Resume();
  }
  screen.SetColour(7, 0);
  screen.ClearWindow();

  DoorSession& s = door.session;
  s.LastActivity = door.Seconds();
  door.ClearScreen(0);
  door.NewLines(2);
  door.DoorPrint("I'm back. Thanks for waiting!", {.fg = 11, .newline = true, .centre = true});
  saved->PutBack(door);
}

// The mirror only stops being shown: the model goes on with the caller's
// screen, so that a chat or shell started meanwhile saves the real one.
void LocalMirror(Portico& door) {
  DoorSession& s = door.session;
  ScreenModel& screen = door.local();
  if (s.LocalDisplay == 0) {
    s.LocalDisplay = -1;
    SysopRows rows(door);
    screen.SetWindow(1, kBottomSysopRow);
    rows.Colour(0, 7);
    std::string blank(ScreenModel::kCols, ' ');
    rows.Put(kTopSysopRow, 1, blank);
    rows.Put(kBottomSysopRow, 1, blank);
    screen.SetColour(7, 0);
    screen.SetWindow(1, kLastTextRow);
    screen.MoveCursor(1, 1);
    screen.ShowCursor(true);
    door.StatusLine();
  } else {
    s.LocalDisplay = 0;
  }
  door.platform().console.ShowMirror(s.ShowsLocally());
}

// Minutes from `start` to `now`, both after midnight, across one midnight.
int MinutesSince(int start, int now) {
  int minutes = now - start;
  return minutes < 0 ? minutes + 1440 : minutes;
}

void Chat(Portico& door) {
  DoorSession& s = door.session;
  int16_t localDisplay = s.LocalDisplay;
  s.LocalDisplay = -1;
  door.platform().console.ShowMirror(true);
  auto saved = std::make_unique<SavedPlace>();
  saved->Take(door);

  door.ClearScreen(0);
  door.DoorPrint("Sysop CHAT active at " + HourMinuteText(door.Now()), {.newline = true});
  int start = door.Minutes();

  s.InChat = 1;
  s.CursorRow = 3;
  s.CursorCol = 1;
  // Sysop and caller type into the same lines until the sysop's Escape.
  for (bool chatting = true;;) {
    door.local().MoveCursor(s.CursorRow, s.CursorCol);
    if (!chatting) break;
    chatting = door.ChatInput({.fg = 11, .autoReturn = true, .answerFg = 10});
  }
  s.InputText = "";
  door.NewLines(2);
  door.DoorPrint("Sysop CHAT ended at " + HourMinuteText(door.Now()), {.newline = true});

  // The time spent chatting is given back to the caller.
  s.TimeAdjust = ClampToInt16(s.TimeAdjust - MinutesSince(start, door.Minutes()));
  door.StatusLine();

  s.InChat = 0;
  s.LocalDisplay = localDisplay;
  door.platform().console.ShowMirror(localDisplay == -1);
  saved->PutBack(door);
}

}  // namespace

void Portico::CountMinutes(const LocalTime& clock) {
  DoorSession& s = session;
  int now = MinutesOf(clock);
  if (now < s.DoorStartMinute) now += 1440;
  int inDoor = now - s.DoorStartMinute;
  int used = now - s.LogonMinute;
  if (used < 0) used += 1440;
  s.MinutesUsed = ClampToInt16(used);
  int left = s.TimeLimit - s.TimeAdjust - inDoor;
  s.MinutesLeft = ClampToInt16(left < 1 ? 0 : left);
}

void Portico::StatusLine() {
  Trapped(*this, [&] {
    DoorSession& s = session;
    LocalTime clock = Now();
    CountMinutes(clock);
    if (!s.ShowsLocally()) return;

    SysopRows rows(*this);
    rows.Open();
    s.HelpLineShown = 0;
    int col = rows.NodeTag();
    std::string who = "(" + s.ConnectSpeed;
    if (s.LocalMode == 0 && s.ErrorCorrecting != 0) who += "E";
    who += ") " + s.CallerName;
    // The caller and the door share the columns before the minutes used,
    // with a blank before them.
    const int firstMinutesCol = 70;
    const int endCaller = firstMinutesCol - 1;
    rows.Field(kTopSysopRow, col, endCaller - col, who);
    col += static_cast<int>(who.size());

    std::string door = s.DoorName + s.DoorVersion;
    int doorCol = FloorHalf(79 - static_cast<int>(door.size()));
    if (col > doorCol) doorCol = col + 2;
    rows.Field(kTopSysopRow, doorCol, endCaller - doorCol, door);

    std::string used3 = MinutesField(s.MinutesUsed);
    int usedCol = std::max(firstMinutesCol, 74 - static_cast<int>(used3.size()));
    rows.Field(kTopSysopRow, usedCol, 74 - usedCol, used3);
    if (s.DropFileType == kPcboardSys || s.DropFileType == kUsersSys) {
      rows.Colour(16, 7);
      rows.Field(kTopSysopRow, 74, 1, s.PcbSysopFlag);
      rows.Colour(0, 7);
    }
    rows.Field(kTopSysopRow, 75, 5, s.LogonTime);

    const int r = kBottomSysopRow;
    rows.Put(r, 1, s.HasAnsi() ? "G" : "A");
    rows.Field(r, 3, 12, "(" + s.LastCallDate + ")  ");
    // The figure between the parentheses has never meant anything but 0.
    rows.Field(r, 15, 12, "Sec(0)=" + PlainNumber(s.SecurityLevel));
    rows.Field(r, 27, 33,
               "Times On=" + TimesOnText(s.TimesOn) + "  Up:Dn=" + PlainNumber(s.Uploads) + ":" +
                   PlainNumber(s.Downloads));
    rows.Put(r, 60, "HOME=Help");
    std::string left3 = MinutesField(s.MinutesLeft);
    int leftCol = std::max(firstMinutesCol, 74 - static_cast<int>(left3.size()));
    rows.Field(r, leftCol, 74 - leftCol, left3);
    rows.Field(r, 75, 5, HourMinuteText(clock));
    rows.Close();
  });
}

void Portico::SysopHelpLine() {
  Trapped(*this, [&] {
    DoorSession& s = session;
    if (s.HelpLineIsShown()) {
      s.HelpLineShown = 0;
      if (s.ShowsLocally()) StatusLine();
      return;
    }
    s.HelpLineShown = 1;
    if (!s.ShowsLocally()) return;

    SysopRows rows(*this);
    rows.Open();
    int col = rows.NodeTag();
    // Codes 24-27 are the arrows up, down, right and left on the PC screen.
    std::string keys;
    if (s.DropFileType == kPcboardSys || s.DropFileType == kUsersSys) {
      keys = "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-";
    } else {
      keys = " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level ";
    }
    rows.Put(kTopSysopRow, col, keys);
    const int r = kBottomSysopRow;
    rows.Put(r, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat");
    auto yesNo = [](int16_t flag) { return flag == -1 ? "Y" : "N"; };
    rows.Put(r, 12, yesNo(s.PrinterOn));
    rows.Put(r, 24, yesNo(s.PageBell));
    rows.Put(r, 47, yesNo(s.CallerAlarm));
    rows.Close();
  });
}

void Portico::TimeCheck(int32_t& lastActivity) {
  Trapped(*this, [&] {
    DoorSession& s = session;
    if (lastActivity < 1) lastActivity = Seconds();
    int32_t idle = Seconds() - lastActivity;
    // The last key may have come before midnight.
    if (idle < 0) idle += 86400;
    if (s.KeyTimeout < 60) s.KeyTimeout = 300;

    if (idle > s.KeyTimeout) {
      // Minutes with their hundredths: 300 seconds read 5.0, 90 read 1.50.
      int hundredths = (s.KeyTimeout % 60) * 100 / 60;
      std::string fraction = PlainNumber(hundredths);
      // 63 seconds are 1.05 minutes, not 1.5.
      if (hundredths > 0 && hundredths < 10) fraction.insert(0, "0");
      NewLines(2);
      DoorPrint("Keyboard timeout after" + NumberText(s.KeyTimeout / 60) + "." + fraction + " minutes . . .",
                {.fg = 12, .bell = true, .newline = true, .centre = true});
      PauseSeconds(3);
      // The BBS's log tells why a node came back with nobody at it.
      ReportOnStderr("nothing came from the caller for " + std::to_string(idle) + " seconds (the limit is " +
                     std::to_string(s.KeyTimeout) + "): the session ends.");
      DoorExit("Y");
    }

    if (s.MinutesLeft < 2) {
      NewLines(1);
      DoorPrint("Sorry, but your time has expired!", {.fg = 12, .bell = true, .newline = true, .centre = true});
      DoorExit("Y");
    }

    local().MoveCursor(s.CursorRow, s.CursorCol);
    bool idleWindow = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
    if (!idleWindow || (s.ConnectSpeed == "LOCAL" && s.LocalMode != 0)) return;
    // The refresh never closes the caller's connection: closing a serial
    // device would drop DTR and hang the caller up. A serial line gets its
    // saved settings again; a socket or standard input has nothing to refresh.
    if (PortOpen() && line_.IsSerialDevice()) {
      carrierWatch = false;
      RefreshPort();
      PauseSeconds(2);
      if (s.UsesFossil() && s.FossilStatus != kFossilSignature) {
        ClearScreen(0);
        DoorPrint("Fossil driver not initialized!",
                  {.fg = 12, .blink = true, .row = 10, .col = 1, .newline = true, .centre = true});
        PauseSeconds(5);
        DoorExit("Y");
      }
    }
    if (NoCarrier()) CarrierLost();
    if (PortOpen()) {
      carrierWatch = true;
      s.LocalMode = 0;
    }
  });
}

void Portico::HandleLocalKey(const std::string& key) {
  Trapped(*this, [&] {
    DoorSession& s = session;
    switch (KeyCode(key)) {
      case kKeyUp:  // the caller gains 5 minutes
        s.TimeAdjust = ClampToInt16(s.TimeAdjust - 5);
        StatusLine();
        break;
      case kKeyDown:
        s.TimeAdjust = ClampToInt16(s.TimeAdjust + 5);
        StatusLine();
        break;
      case kKeyRight:
        s.SecurityLevel = ClampToInt32(int64_t{s.SecurityLevel} + 1);
        StatusLine();
        break;
      case kKeyLeft:
        s.SecurityLevel = ClampToInt32(int64_t{s.SecurityLevel} - 1);
        StatusLine();
        break;
      case kKeyHome:
        SysopHelpLine();
        break;
      case kKeyF3:
      case kKeyF4:
      case kKeyF7: {
        int code = KeyCode(key);
        int16_t& flag = code == kKeyF3 ? s.PrinterOn : code == kKeyF4 ? s.PageBell : s.CallerAlarm;
        flag = Toggled(flag);
        // The help line is drawn afresh with the new setting.
        s.HelpLineShown = 0;
        SysopHelpLine();
        break;
      }
      case kKeyF5:
        DosShell(*this);
        break;
      case kKeyF8:
        DoorExit("Y");
      case kKeyF9:
        LocalMirror(*this);
        break;
      case kKeyF10:
        if (!s.IsInChat()) Chat(*this);
        break;
      case kKeyAltX:
      case kKeyAltN: {
        const char* mark = KeyCode(key) == kKeyAltX ? "X" : "N";
        if (s.DropFileType == kPcboardSys || s.DropFileType == kUsersSys)
          s.PcbSysopFlag = s.PcbSysopFlag == mark ? " " : mark;
        if (s.ShowsLocally()) StatusLine();
        break;
      }
      default:
        break;
    }
  });
}

}  // namespace vx
