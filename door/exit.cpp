// The endings of a run: DoorExit (farewell, write-back, link handed back),
// carrier loss, and the fatal error report with its line in PORTICO.ERR.
// None returns: each unwinds to main with SessionEnded, and main puts the
// link and the sysop's terminal back as they were found.
#include <algorithm>

#include "door/dropfiles.h"
#include "door/portico.h"
#include "platform/numbers.h"
#include "platform/stderr_line.h"

namespace vx {

namespace {

const char* ErrorText(int code) {
  switch (code) {
    case 1: return "NEXT without FOR";
    case 2: return "Syntax Error";
    case 3: return "RETURN without GOSUB";
    case 4: return "Out of DATA";
    case 5: return "Illegal Function Call";
    case 6: return "Overflow";
    case 7: return "Out of Memory";
    case 9: return "Subscript out of range";
    case 10: return "Duplicate Definition";
    case 11: return "Division by Zero";
    case 13: return "Type Mismatch";
    case 14: return "Out of String Space";
    case 24: return "Device Timeout";
    case 26: return "FOR without NEXT";
    case 29: return "WHILE without WEND";
    case 30: return "WEND without WHILE";
    case 50: return "FIELD overflow";
    case 52: return "Bad File Number";
    case 53: return "File not found";
    case 54: return "Bad File Mode";
    case 55: return "File already OPEN";
    case 57: return "Device I/O Error";
    case 58: return "File Already Exists";
    case 61: return "Disk Full";
    case 62: return "Input Past End";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Undefined error";
  }
}

// Blanks that centre a text on a terminal without ANSI placement.
std::string Indent(size_t visibleLength) {
  double length = static_cast<double>(std::min<size_t>(visibleLength, 78));
  return std::string(static_cast<size_t>(RoundToInt32((80 - length) / 2)), ' ');
}

}  // namespace

void Portico::DoorExit(std::string answer) {
  DoorSession& s = session;
  // The run is ending either way: a carrier lost from here on only means
  // that less reaches the caller, never a second ending.
  carrierWatch = false;
  try {
    WithLocation(kLocDoorExit, [&] {
      if (startedLocal_) {
        local().LineEnd();
        local().Write("Returning you to DOS");
        local().LineEnd();
        platform_.console.Present();
      } else {
        if (Upper(answer) == "Y") {
          NewLines(1);
          std::string thanks = "Thank you for using ^" + s.DoorName + "^";
          size_t thanksLength = std::string("Thank YOU FOR USING ").size() + s.DoorName.size();
          if (s.HasAnsi())
            DoorPrint(thanks, {.fg = 14, .newline = true, .centre = true, .markup = true});
          else
            DoorPrint(Indent(thanksLength) + thanks, {.fg = 14, .newline = true, .markup = true});
          NewLines(1);
          std::string bbs = Trim(s.BbsName);
          std::string reloads = "Please wait while |" + bbs + "| reloads.";
          size_t reloadsLength = std::string("PLEASE WAIT WHILE ").size() + bbs.size() + std::string(" RELOADS.").size();
          if (s.HasAnsi())
            DoorPrint(reloads, {.fg = 11, .centre = true, .markup = true});
          else
            DoorPrint(Indent(reloadsLength) + reloads, {.fg = 11, .markup = true});
          DoorPrint(" ", {.newline = true});
        }
        switch (WriteBackOf(s.DropFileType)) {
          case WriteBack::kRecords:
          case WriteBack::kText:
            // The BBS gets the minutes as they are now: the last status
            // refresh may be half a minute old, or slept past by a loaded machine.
            CountMinutes(Now());
            WithLocation(kLocWriteBack, [&] { WriteDropFile(); });
            break;
          case WriteBack::kNone:
            break;
          case WriteBack::kUnknown:
            local().SetWindow(1, ScreenModel::kRows);
            local().SetColour(15, 0);
            local().ClearWindow();
            DrawErrorBanner();
            local().MoveCursor(20, 20);
            local().Write("Error writing System File!!");
            MessagePause(4);
            break;
        }
      }
      if (!s.IsLocal()) {
        HandBackTheScreen();
        ClosePort();
      }
    });
  } catch (const RunTimeError& e) {
    ReportError(e);
  }
  throw SessionEnded{0};
}

void Portico::CarrierLost() {
  carrierWatch = false;
  try {
    WithLocation(kLocCarrierLost, [&] {
      if (session.ShowsLocally()) {
        ClearScreen(0);
        local().MoveCursor(10, 20);
        local().SetColour(12, 0);
        local().Write("Carrier lost ...");
        local().SetColour(11, 0);
        local().Write(" Loading " + session.BbsName);
        local().SetColour(15, 0);
      }
    });
  } catch (const RunTimeError& e) {
    ReportError(e);
  }
  DoorExit("N");
}

void Portico::ReportError(int code, int location, std::string_view detail) {
  DoorSession& s = session;
  carrierWatch = false;
  // The drop-file readers' own locations: the link is not to be trusted.
  if (location >= 10 && location <= 70 && location % 10 == 0) {
    s.LocalMode = 1;
    s.LocalDisplay = -1;
  }
  const char* text = ErrorText(code);
  try {
    ScreenModel& screen = local();
    screen.SetColour(15, 0);
    screen.ClearWindow();
    screen.SetWindow(1, ScreenModel::kRows);
    DrawErrorBanner();
    screen.MoveCursor(20, 20);
    screen.SetColour(28, 0);
    screen.Write(text);
    screen.SetColour(15, 0);
    screen.Write("  Aborting.......");
    screen.LineEnd();
    MessagePause(2, true);
  } catch (const RunTimeError&) {
    // The report goes on to the log whatever became of the screen.
  }

  TellSysop(std::string(text) + " (error " + std::to_string(code) + " at location " + std::to_string(location) + ")" +
            (detail.empty() ? "" : ": " + std::string(detail)));

  LocalTime now = Now();
  std::string line = "Portico: ERROR # " + NumberText(code) + " " + " in Line" + NumberText(location) + " " + " ON " +
                     DateText(now) + " AT " + TimeText(now);
  // What failed follows the fixed fields, so a reader of the old line still finds them.
  if (!detail.empty()) line += "  " + Printable(detail);
  line += "\r\n";
  try {
    platform_.files.Append("PORTICO.ERR", line);
  } catch (const RunTimeError& e) {
    ReportOnStderr("PORTICO.ERR cannot be written (" + std::string(e.what()) + "): " +
                   line.substr(0, line.size() - 2));
  }
  throw SessionEnded{1};
}

void Portico::TellSysop(const std::string& line) {
  if (platform_.console.Attached())
    heldReports_.push_back(line);
  else
    ReportOnStderr(line);
}

void Portico::MessagePause(double seconds, bool localKeyEnds) {
  // A BBS that has hung up or asked us to stop wants the node back now.
  if (PortOpen() && !line().HungUp())
    PauseSeconds(seconds, localKeyEnds);
  else
    platform_.console.Present();
}

std::string Portico::ResolvedPath(const std::string& name) {
  std::string path = platform_.files.PathOf(name);
  if (!path.empty() && path[0] == '/') return path;
  std::string folder = platform_.files.FolderOf("").path;
  if (folder.empty()) return path;
  return folder + (folder.back() == '/' ? "" : "/") + path;
}

void Portico::ReportOnStderr(std::string_view message) { WriteStderrLine("Portico: " + Printable(message)); }

void Portico::LogProblem(const std::string& text, bool held) {
  LocalTime now = Now();
  if (held)
    TellSysop(text);
  else
    ReportOnStderr(text);
  try {
    platform_.files.Append("PORTICO.ERR",
                           "Portico: " + Printable(text) + " ON " + DateText(now) + " AT " + TimeText(now) + "\r\n");
  } catch (const RunTimeError& e) {
    ReportOnStderr(std::string("PORTICO.ERR cannot be written (") + e.what() + ")");
  }
}

}  // namespace vx
