// Start-up: the command line, the door configuration file, the local
// session, the choice of drop file, and opening the caller's link.
//
// Paths keep the case they were typed in; only the option words ("LOCAL",
// "/FD") are tested without regard to case, and only as whole words, so a
// configuration file under /usr/local does not make every session local.
#include <algorithm>
#include <array>

#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// The blank-separated words of a text.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) words.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

// The interrupt line of the direct serial port. "/5" names it; "%IRQ%"
// takes it from the environment. A "/" counts only where it starts an
// option word: the slashes of a path name no interrupt line.
int16_t IrqFromCommandLine(const std::string& upperLine, const std::vector<std::string>& upperWords,
                           const Environment& env) {
  const std::string* option = nullptr;
  for (const std::string& w : upperWords)
    if (w.size() >= 1 && w[0] == '/' && w.find('/', 1) == std::string::npos) {
      option = &w;
      break;
    }
  bool star = upperLine.find('*') != std::string::npos;
  if (!option && !star) return 0;
  if (upperLine.find("%IRQ%") != std::string::npos) return RoundToInt16(TextValue(env.Get("IRQ")));
  std::string digits = option ? option->substr(1, 2) : upperLine.substr(0, 2);
  return RoundToInt16(TextValue(digits));
}

// Replaces the first occurrence of %NAME% (in any case) by the variable's value.
void Substitute(std::string& path, const std::string& name, const Environment& env) {
  std::string token = "%" + name + "%";
  size_t at = Upper(path).find(token);
  if (at != std::string::npos) path.replace(at, token.size(), env.Get(name));
}

// The glyphs of the "ERROR!" banner, 8 x 8, "#" lit.
constexpr std::array<std::array<const char*, 8>, 4> kBannerGlyphs = {{
    {"######  ", "##      ", "##      ", "#####   ", "##      ", "##      ", "######  ", "        "},  // E
    {"#####   ", "##  ##  ", "##  ##  ", "#####   ", "## ##   ", "##  ##  ", "##  ##  ", "        "},  // R
    {" ####   ", "##  ##  ", "##  ##  ", "##  ##  ", "##  ##  ", "##  ##  ", " ####   ", "        "},  // O
    {"  ##    ", "  ##    ", "  ##    ", "  ##    ", "  ##    ", "        ", "  ##    ", "        "},  // !
}};
constexpr std::array<int, 6> kBannerWord = {0, 1, 1, 2, 1, 3};  // E R R O R !
constexpr uint8_t kBannerAttribute = 207;                        // blinking bright white on red

}  // namespace

void Portico::DrawErrorBanner() {
  ScreenModel& screen = local();
  uint8_t before = screen.Attribute();
  screen.SetAttribute(kBannerAttribute);
  for (size_t letter = 0; letter < kBannerWord.size(); ++letter) {
    const auto& glyph = kBannerGlyphs[static_cast<size_t>(kBannerWord[letter])];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (glyph[static_cast<size_t>(y)][x] == '#') {
          screen.MoveCursor(8 + y, 20 + static_cast<int>(letter) * 8 + x);
          screen.PutText("#");
        }
  }
  screen.SetAttribute(before);
}

void Portico::DoorStart(const std::string& commandLine) {
  DoorSession& s = session;
  try {
    WithLocation(kLocDoorStart, [&] {
      // The operating-system version check of the DOS door passes here.
      s.TimeAdjust = 0;
      s.CrLf = "\r\n";
      s.EscChar = "\x1b";
      s.SpaceChar = " ";
      LocalTime now = Now();
      s.DoorStartMinute = static_cast<int16_t>(MinutesOf(now));
      s.LastActivity = SecondsOf(now);
      s.CursorRow = 1;
      s.CursorCol = 1;

      s.CommandLine = TrimLeft(commandLine);
      std::string upperLine = Upper(s.CommandLine);
      std::vector<std::string> upperWords = Words(upperLine);
      s.ConfigPath = s.CommandLine;
      s.IrqLine = IrqFromCommandLine(upperLine, upperWords, platform_.env);
      if (HasWord(upperLine, "/FD")) s.UseFossil = 1;
      if (size_t blank = s.ConfigPath.find(' '); blank != std::string::npos) s.ConfigPath.resize(blank);
      s.ConfigPath = Trim(s.ConfigPath);

      if (HasWord(upperLine, "LOCAL"))
        StartLocalSession(now);
      else
        ReadDoorConfiguration();

      if (s.FirstName.empty())
        if (size_t blank = s.CallerName.find(' '); blank != std::string::npos)
          s.FirstName = s.CallerName.substr(0, blank);

      TakeSysopSettings();

      s.LocalMode = s.ConnectSpeed == "LOCAL" ? 1 : 0;
      // A link named by the sysop carries every caller that was not started
      // as a local session: some BBS software reports network callers as local.
      if (!startedLocal_ && platform_.namedLink.Named()) s.LocalMode = 0;
      if (s.IsLocal()) {
        if (!platform_.console.Attached()) {
          ReportOnStderr(
              "the drop file reports a local call, but no sysop's terminal is attached to play it"
              " on (set PORTICO_LINK to name the caller's link).");
          throw SessionEnded{1};
        }
        // A local session that the sysop cannot see cannot be played.
        s.LocalDisplay = -1;
      }

      desk_.OpenWatch(platform_.files, platform_.clock, s.NodeNumber);
      StatusLine();
      s.CursorRow = static_cast<int16_t>(std::clamp(local().CursorRow(), 1, kLastTextRow));
      s.CursorCol = static_cast<int16_t>(std::clamp(local().CursorCol(), 1, 80));

      if (!s.IsLocal()) OpenCallerLink();

      if (s.PlayerName.empty()) {
        // A nameless caller would play as the one blank trader all such callers share.
        ReportOnStderr("the drop file gives the caller neither a name nor an alias: the session ends.");
        DoorPrint("The BBS did not give this door your name, so you cannot play. Sorry!",
                  {.fg = 12, .newline = true});
        MessagePause(3);
        DoorExit("N");
      }
    });
  } catch (const RunTimeError& e) {
    ReportError(e);
  }
}

// "LOCAL" on the command line: the sysop plays at the console, no drop file.
void Portico::StartLocalSession(const LocalTime& now) {
  DoorSession& s = session;
  startedLocal_ = true;
  if (!platform_.console.Attached()) {
    ReportOnStderr(
        "a local session is played on the sysop's terminal, and none is attached"
        " (no terminal, or PORTICO_CONSOLE=none).");
    throw SessionEnded{1};
  }
  s.CallerName = "SysOp";
  s.FirstName = "SysOp";
  s.TimeLimit = 999;
  s.TimesOn = 1;
  s.BbsName = "Local";
  s.ComPort = 1;
  s.LocalMode = 1;
  s.NodeNumber = 1;
  s.LocalDisplay = -1;
  s.LogonTime = HourMinuteText(now);
  s.LogonMinute = static_cast<int16_t>(MinutesOf(now));
  s.LastCallDate = SixDigitDate(now);
  s.ConnectSpeed = "LOCAL";
  s.PortSpeed = "LOCAL";
  s.AnsiMode = -1;
  s.ColourMode = -1;
  NoteSmallConsole();
}

// The sysop's screen is 80 x 25: on a smaller terminal the status rows, and
// then the prompt, are cut without a word. The sysop is told once, with the
// size, in lines short enough for any terminal, and goes on with a key.
void Portico::NoteSmallConsole() {
  std::optional<TerminalExtent> size = platform_.console.Extent();
  if (!size || (size->cols >= ScreenModel::kCols && size->rows >= ScreenModel::kRows)) return;
  ScreenModel& screen = local();
  screen.SetWindow(1, ScreenModel::kRows);
  screen.SetColour(15, 0);
  screen.ClearWindow();
  const std::string lines[] = {
      "This terminal is " + std::to_string(size->cols) + " x " + std::to_string(size->rows) + ";",
      "the sysop's screen is 80 x 25, and",
      "what is past this terminal is cut.",
      "Make it larger, or press a key.",
  };
  for (int i = 0; i < 4; ++i) {
    screen.MoveCursor(i + 1, 1);
    screen.Write(lines[i]);
  }
  PauseSeconds(60, true);
  screen.ClearWindow();
}

// The door configuration file: the drop file's path, the BBS and the sysop;
// then the drop file itself.
void Portico::ReadDoorConfiguration() {
  DoorSession& s = session;
  if (s.ConfigPath.empty()) {
    local().ClearWindow();
    local().SetWindow(1, ScreenModel::kRows);
    DrawErrorBanner();
    local().SetColour(15, 0);
    local().MoveCursor(20, 20);
    local().Write("No Configuration file has been specified!");
    TellSysop("No Configuration file has been specified!");
    MessagePause(3);
    throw SessionEnded{1};
  }

  RequireClosedFolder(s.ConfigPath);
  std::vector<std::string> lines = WithLocation(kLocConfigFile, [&] {
    const std::string where = "the door configuration file " + ResolvedPath(s.ConfigPath);
    std::vector<std::string> read;
    try {
      read = SplitLines(platform_.files.ReadAll(s.ConfigPath));
    } catch (const RunTimeError& e) {
      std::string why = e.what();
      size_t colon = why.rfind(": ");
      throw RunTimeError(e.code, e.location, where + ": " + (colon == std::string::npos ? why : why.substr(colon + 2)));
    }
    if (read.size() < 4)
      throw RunTimeError(kInputPastEnd, kLocConfigFile,
                         where + " has " + std::to_string(read.size()) + (read.size() == 1 ? " line" : " lines") +
                             "; it needs 4: the drop file's path, the BBS name, the sysop's first and last name");
    return read;
  });
  // The drop-file path keeps its case: the file seam matches each
  // component without regard to case when the file is opened.
  dropFileLine_ = Trim(lines[0]);
  s.DropFilePath = dropFileLine_;
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"})
    Substitute(s.DropFilePath, name, platform_.env);
  s.BbsName = Trim(lines[1]);
  s.SysopFirstName = Trim(lines[2]);
  s.SysopLastName = Trim(lines[3]);
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;

  // The drop file is written back where it is.
  RequireClosedFolder(s.DropFilePath);
  ReadDropFile(lines);
}

// Anyone could have written a file in a folder every user may write to (and
// the drop file goes back there): the door does not run on it.
void Portico::RequireClosedFolder(const std::string& name) {
  const std::string problem = OpenFolderProblem(platform_.files, {name});
  if (problem.empty()) return;
  LogProblem(problem, true);
  throw SessionEnded{1};
}

// The caller's link, and with /FD the FOSSIL driver's answer.
void Portico::OpenCallerLink() {
  DoorSession& s = session;
  try {
    WithLocation(kLocOpenPort, [&] { OpenPort(); });
  } catch (const RunTimeError& e) {
    // Say which setting named the link that failed.
    const char* from = platform_.namedLink.Named() ? "the caller's link PORTICO_LINK=" : "the caller's link ";
    throw RunTimeError(e.code, e.location, from + std::string(e.what()));
  }
  if (s.UsesFossil() && s.FossilStatus != kFossilSignature) {
    // Nothing of this reaches the caller.
    ClosePort();
    ClearScreen(0);
    DoorPrint("Fossil driver not initialized!",
              {.fg = 12, .blink = true, .row = 10, .col = 1, .newline = true, .centre = true});
    MessagePause(5);
    DoorExit("Y");
  }
  carrierWatch = true;
  // Until the probe has found the caller's set, nothing goes out that one
  // of them could not show.
  if (!charsetSet_) line_.SetCharset(Charset::kAscii);
}

}  // namespace vx
