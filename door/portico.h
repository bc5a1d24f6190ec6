// Portico, the door framework: everything between the game and the BBS, the
// caller's terminal and the sysop. One object owns the session record and the
// platform seams; the game reads and writes `session` directly.
//
// Where each behaviour lives:
//   display.cpp   DoorPrint, colours and markup, ClearScreen, NewLines,
//                 ClearToEol, DrawBox, ScreenSave, RestoreScreen
//   linkio.cpp    the caller's line as the framework sees it (local mode,
//                 carrier watch), waiting and pauses; the line itself is
//                 callerline.h (link, telnet, character set, keys, output)
//                 and the sysop's console and watchers sysopdesk.h
//   input.cpp     DoorInput (the wait; the line editor is line_editor.h),
//                 PressEnter, PressEnterOrExit
//   start.cpp     DoorStart, the door configuration file, the "ERROR!" banner
//   settings.cpp  the sysop's PORTICO_NAME and PORTICO_IDLE_MINUTES
//   exit.cpp      DoorExit, CarrierLost, ReportError, the error log
//   sysop.cpp     StatusLine, SysopHelpLine, TimeCheck, local keys, shell, chat
//   watch.cpp     SysopWatch: the watch socket of `varnex WATCH`, its screens and keys
//   dropread.cpp  choosing and running the drop-file readers (parsers in dropfiles.h)
//   dropwrite.cpp the write-back (formatters in dropfiles.h)
//   textfiles.cpp DetectGraphics, ShowPagedFile, StreamFile
//   terminal.cpp  the caller's terminal: the character-set probe
//   calleroutput.cpp  full or lean output: lean sends only what changes the
//                 caller's screen, kept as a model in callerscreen.cpp
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/callerline.h"
#include "door/session.h"
#include "door/sysopdesk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/options.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/watch.h"

namespace vx {

// The seams the framework runs on.
struct Platform {
  Clock& clock;
  FileSystem& files;  // the game folder; absolute paths reach the BBS's files
  LocalConsole& console;
  Processes& processes;
  Environment& env;
  // Makes the caller's link when DoorStart opens it.
  std::function<std::unique_ptr<Link>(const LinkChoice&)> makeLink;
  // The link the sysop named in PORTICO_LINK, as main read it; when nothing
  // is named, the one DOOR32.SYS names, or stdio.
  LinkSetting namedLink = {};
  // The watch sockets (`varnex WATCH`); none: the session cannot be watched.
  WatchSockets* watchSockets = nullptr;
  // SIGHUP/SIGTERM; none: the process's.
  HangupSignal* hangup = nullptr;
  // The sysop's settings as main read and checked them; none: read from
  // `env` when needed (the tests set variables there).
  std::optional<PorticoOptions> options = {};
};

// Location numbers of run-time failures, one per operation, so that a line
// of PORTICO.ERR tells where it happened. The drop-file readers' own numbers
// (20-75, 120, and 80 for DOOR32.SYS) are listed with RequireFile.
enum Location : int16_t {
  kLocDoorStart = 100,
  kLocConfigFile = 101,
  kLocOpenPort = 102,
  kLocDoorExit = 110,
  kLocWriteBack = 111,
  kLocCarrierLost = 112,
  kLocDisplay = 130,
  kLocInput = 140,
  kLocSysop = 150,
  kLocTextFile = 160,
  kLocErrorLog = 170,
  kLocGame = 200,         // the game's own operations number from here
};

// The screen rows of the caller's text: rows 24 and 25 of the local screen
// are the sysop's status lines.
constexpr int kLastTextRow = 23;

enum class LetterCase { kAsIs, kUpper, kLower };

// How DoorPrint shows a text. Left out: bright white on black at the
// tracked cursor, nothing after it, markers shown as they are.
struct TextStyle {
  int fg = 15;
  int bg = 0;
  bool blink = false;
  bool bell = false;     // a beep after the text
  int row = 0;           // 0: the cursor's row
  int col = 0;           // 0: the cursor's column
  bool newline = false;  // a line end after the text
  bool centre = false;   // centred on the row (when it fits)
  LetterCase letterCase = LetterCase::kAsIs;
  bool markup = false;   // the colour markers (^...^, `...` and the rest) colour their spans
};

// What DoorInput shows and how it takes the answer.
struct Prompt {
  std::string_view text = "";  // shown first, with markup
  int fg = 15, bg = 0;    // the prompt's colours
  int row = 0, col = 0;   // where the prompt goes; 0: the cursor's place
  int maxLength = 0;      // 0: no limit
  bool autoReturn = false;  // a full answer ends itself; otherwise more keys beep
  int32_t timeout = 0;    // seconds (the sign is ignored); 0 waits for ever; on time-out the answer is "-1"
  int answerFg = 15, answerBg = 0;
  bool echo = true;       // the answer is shown as typed
};

// A frame drawn by DrawBox, corners included.
struct Box {
  int top = 1, left = 1, bottom = 1, right = 1;
  int border = 1;  // 1 single, 2 double, 3 double sides, 4 double top and bottom; others blank
  int frameFg = 15, frameBg = 0;
  int fillFg = 0, fillBg = 0;  // both 0: the inside is left as it is
  int fillChar = ' ';
  int shadow = -1;  // 0-7: a shadow on that background colour; others none
  int titleFg = 15, titleBg = 0;
};

// The name the caller plays under: the real name, or with `alias` the alias;
// either falls back to the other when it is empty (settings.cpp).
std::string PlayerNameOf(const DoorSession& s, bool alias);

class Portico {
 public:
  explicit Portico(Platform platform);
  ~Portico();

  DoorSession session;
  Platform& platform() { return platform_; }
  ScreenModel& local() { return platform_.console.screen(); }

  // --- Output (display.cpp) -------------------------------------------------
  // The text variable itself takes the letter case.
  void DoorPrint(std::string& text, const TextStyle& style);
  void DoorPrint(std::string&& text, const TextStyle& style) { DoorPrint(text, style); }
  void AnsiColour(int fg, int bg, std::string& fgPart, std::string& bgPart) const;
  // ESC + the two parts of AnsiColour, in its blinking form when asked.
  std::string ColourEscape(int fg, int bg, bool blink) const;
  // bg is reduced in the caller's variable (9 leaves 1).
  void ClearScreen(int& bg);
  void ClearScreen(int&& bg) { ClearScreen(bg); }
  void NewLines(int count);
  void ClearToEol(int row, int col, int bg);
  // A title that does not fit is emptied in the caller's variable.
  void DrawBox(const Box& box, std::string& title);
  void DrawBox(const Box& box, std::string&& title) { DrawBox(box, title); }
  using SavedScreen = std::array<uint16_t, 2000>;  // character low byte, attribute high byte
  void ScreenSave(SavedScreen& cells, int page, int fast);
  void RestoreScreen(const SavedScreen& cells);
  // The visible text of markup: modifier groups and paired markers removed.
  static std::string VisibleText(std::string_view text);
  // Text printed on the local screen only (sysop messages), at a place and colour.
  void LocalPrint(int row, int col, std::string_view text, int fg, int bg);

  // --- The caller's line (linkio.cpp) ---------------------------------------
  CallerLine& line() { return line_; }
  SysopDesk& desk() { return desk_; }
  // Each does nothing in local mode or before the link is open. Output is
  // held until the door waits (or runs a program: FlushOutput first).
  void SendText(std::string_view bytes);
  // Bytes that go out as they are with full and lean output alike (screen
  // files, the character-set probe).
  void SendVerbatim(std::string_view bytes);
  // What output holds goes to the caller; a line found gone is acted on
  // once the carrier watch is armed.
  void FlushOutput();
  // After a chat, a shell or the line set up again the caller's screen is
  // not trusted: the next lean frame draws it whole.
  void ForgetCallerScreen() { line_.Forget(); }
  bool LeanOutput() const { return line_.Lean(); }
  void PurgeInput();
  // The open line is gone: carrier lost or a hang-up signal.
  bool NoCarrier() { return PortOpen() && line_.Gone(); }
  void OpenPort();   // DoorStart and the idle refresh
  void ClosePort();
  void RefreshPort();
  bool PortOpen() const { return line_.IsOpen(); }
  bool carrierWatch = false;  // the carrier-loss signal is enabled

  // Seconds after midnight, minutes after midnight, the date.
  int32_t Seconds();
  int Minutes();
  LocalTime Now();
  // Sleeps until caller input, a local key, a hang-up, the next whole second
  // or `deadline` (on the clock's Millis timeline), showing the local screen
  // first. Never spins.
  void WaitForInput(int64_t deadline);
  // Waits n seconds counted as n x 18 ticks of the PC clock; a local key
  // ends it early when `localKeyEnds`. A hang-up ends it and is acted on at
  // once when the carrier watch is armed.
  void PauseSeconds(double seconds, bool localKeyEnds = false);
  // The next local key, kept for DoorInput when a wait saw it ("" none):
  // the console's keys first, then those of the attached watcher.
  std::string ReadLocalKey() { return desk_.ReadKey(session); }

  // --- The caller's terminal (terminal.cpp) ----------------------------------
  // The set the caller's bytes are in; PORTICO_CHARSET chooses it at the
  // first open, or the probe after ANSI detection finds it.
  Charset CallerCharset() const { return line_.charset(); }
  // The caller's next key (none in local mode). Never waits.
  // Any key counts as the caller's activity for the idle limit.
  std::optional<CallerKey> ReadCallerKey();
  // After an ANSI answer at (row, col): finds the caller's set unless the
  // sysop set it, waiting until `deadline` at most.
  void DetectCharset(int row, int col, int64_t deadline);
  // The scroll region made the whole screen: once ANSI is found, and after
  // the caller's screen was left to others (a chat, a shell).
  void TakeTheWholeScreen();
  // At the end, before the link goes back to the BBS.
  void HandBackTheScreen();
  // A caller's window smaller than the game's 80 x 24 is told so, once, on
  // the bottom row (the cursor kept), as soon as the door learns of it.
  void NoteASmallWindow();

  // --- Input (input.cpp) ----------------------------------------------------
  // Shows the prompt and reads the answer into session.InputText.
  void DoorInput(const Prompt& prompt);
  // The sysop chat's line: as DoorInput, except that Escape on the sysop's
  // keyboard ends it at once, with no line end; false then.
  bool ChatInput(const Prompt& prompt);
  void PressEnter();
  void PressEnterOrExit();

  // --- Start-up (start.cpp) -------------------------------------------------
  void DoorStart(const std::string& commandLine);
  // The "ERROR!" banner on the local screen.
  void DrawErrorBanner();
  // True when the command line holds "LOCAL" as a word.
  bool StartedLocal() const { return startedLocal_; }
  // PORTICO_NAME and PORTICO_IDLE_MINUTES (settings.cpp): PlayerName and KeyTimeout.
  void TakeSysopSettings();
  // The sysop's settings (settings.cpp).
  PorticoOptions Options() const;

  // --- Endings (exit.cpp): none returns; each unwinds with SessionEnded -----
  [[noreturn]] void DoorExit(std::string answer);
  [[noreturn]] void CarrierLost();
  // `detail` names what failed (the file as resolved, the setting or the
  // line); it follows the report on standard error and in PORTICO.ERR.
  [[noreturn]] void ReportError(int code, int location, std::string_view detail = {});
  [[noreturn]] void ReportError(const RunTimeError& e) { ReportError(e.code, e.location, e.what()); }
  // The framework's one way to standard error, where a BBS keeps what its
  // doors say: "Portico: " and the message, for what the local screen cannot
  // show (no sysop's terminal) or cannot keep.
  static void ReportOnStderr(std::string_view message);
  // A problem the sysop must hear of that is no run-time failure: one line
  // in PORTICO.ERR and on standard error (`held`: as TellSysop holds it).
  void LogProblem(const std::string& text, bool held = false);
  // A start-up failure for the sysop, one line on standard error; while a
  // sysop's terminal is attached it is held for main to print once the
  // terminal is given back (curses would wipe it).
  void TellSysop(const std::string& line);
  std::vector<std::string> TakeHeldReports() { return std::move(heldReports_); }
  // The pause that lets a message of the endings be read: only while a
  // caller is connected; with none, the message is in its line on
  // standard error and nobody is kept waiting.
  void MessagePause(double seconds, bool localKeyEnds = false);
  // A file name as the door reaches it: the existing spelling, absolute.
  std::string ResolvedPath(const std::string& name);
  // "the drop file PATH (line 1 of CONFIG: LINE) " + what: where the path came from.
  std::string DropFileProblem(const std::string& path, std::string_view what);

  // --- Sysop controls (sysop.cpp) -------------------------------------------
  void StatusLine();
  // MinutesUsed and MinutesLeft as of `clock`.
  void CountMinutes(const LocalTime& clock);
  void SysopHelpLine();
  void TimeCheck(int32_t& lastActivity);
  void HandleLocalKey(const std::string& key);

  // --- Drop files (dropread.cpp, dropwrite.cpp) ------------------------------
  // Picks the reader by the end of DropFilePath and runs it; `configLines`
  // are the door configuration file's lines (GTUSER.BBS takes 5 and 6).
  void ReadDropFile(const std::vector<std::string>& configLines);
  // The write-back for DropFileType.
  void WriteDropFile();

  // --- Text files (textfiles.cpp) --------------------------------------------
  void DetectGraphics();
  void ShowPagedFile(std::string name, int pause, int mode);
  void StreamFile(std::string name, int after, int nonStop);

 private:
  Platform platform_;
  CallerLine line_;
  SysopDesk desk_;
  bool startedLocal_ = false;
  std::vector<std::string> heldReports_;
  std::string dropFileLine_;  // line 1 of the door configuration file, as written
  // The pieces of DoorStart (start.cpp).
  void StartLocalSession(const LocalTime& now);
  void NoteSmallConsole();
  void ReadDoorConfiguration();
  void RequireClosedFolder(const std::string& name);
  void OpenCallerLink();
  bool LinkInUse() const;     // open, and not a local session
  bool LeanOutputWanted() const;
  // DoorInput and ChatInput: the answer, or false when Escape ended a chat line.
  bool ReadLine(const Prompt& prompt, bool escapeEnds);
  // What every turn of the wait does first: the time check, the status
  // refresh every 30 seconds, the carrier watch.
  void InputDuties();
  bool statusRefreshed_ = false;  // the 30-second refresh flag
  // The last byte from each side was a CR, so that the LF of CR LF is not a second Enter.
  bool callerCrSeen_ = false;
  bool charsetSet_ = false;    // PORTICO_CHARSET named a set
  bool smallWindowNoted_ = false;
  bool localCrSeen_ = false;
};

}  // namespace vx
