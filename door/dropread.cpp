// Choosing and running the drop-file reader: the file's name picks the
// format, the file seam fetches the bytes, dropfiles.cpp takes them apart.
#include <algorithm>

#include "door/dropfiles.h"
#include "door/portico.h"
#include "platform/descriptors.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// Fills the door's session from the drop file, choosing the reader by how the upper-cased path
// ends. ReadDropFile dispatches: the two PCBoard formats read fixed-size records and then the
// users file, while the text formats go through ReadTextFile, which hands the whole file to a
// parser. Readers share no return value; their results land in door.session, whose DropFilePath
// also tells them what to open. Each runs inside RunReader, so a run-time error becomes a fatal
// report, and a path matching no format ends in ConfigurationError.
bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A reader's error trap: a run-time failure inside it goes to the fatal
// report with the reader's location number.
template <typename Body>
void RunReader(Portico& door, int location, Body&& body) {
  try {
    body();
  } catch (const RunTimeError& e) {
    // An error carrying location 0 has no place of its own and takes the reader's. ReportError
    // leaves by throwing SessionEnded, so a failed reader never falls through to its caller with a
    // half-filled session.
    door.ReportError(e.code, e.location != 0 ? e.location : location, e.what());
  }
}

// Stops the run when the drop file cannot be opened for reading.
void RequireFile(Portico& door, const std::string& path, int location) {
  // Returning at all means the file was readable: the failure path below ends in ReportError,
  // which throws.
  if (door.platform().files.Readable(path)) return;
  ScreenModel& screen = door.local();
  screen.SetWindow(1, ScreenModel::kRows);
  screen.ClearWindow();
  door.LocalPrint(19, 20, "Error reading System File!!", 12, 0);
  door.MessagePause(4, true);
  door.ReportError(kFileNotFound, location, door.DropFileProblem(path, "is not there or cannot be read"));
}

std::string ReadText(Portico& door, const std::string& path, int location) {
  RequireFile(door, path, location);
  return door.platform().files.ReadAll(path);
}

// Synchronet and WWIV write PCBOARD.SYS and USERS.SYS without PCBoard's own
// PCBOARD.DAT and users file: the caller then plays from the drop files
// alone, and only they go back.
void PlayWithoutUsersFile(Portico& door, const std::string& missing) {
  // The flag only picks the wording; the missing file is no error here, and the reader carries on
  // with what it has parsed.
  bool users = door.session.DropFileType == kUsersSys;
  Portico::ReportOnStderr(missing + " is not there: the caller plays from " +
                          (users ? "PCBOARD.SYS and USERS.SYS alone, and only they are" : "PCBOARD.SYS alone, and only it is") +
                          " written back.");
}

// PCBOARD.DAT names the users file; false when there is no PCBOARD.DAT.
bool ReadPcboardDat(Portico& door) {
  DoorSession& s = door.session;
  // The PCBDAT variable wins. Without it the path is built from the drop file's own: PCBOARD.SYS
  // swaps its last 3 characters for DAT, and USERS.SYS its 9 for PCBOARD.DAT.
  s.PcbDatPath = door.platform().env.Get("PCBDAT");
  if (s.PcbDatPath.empty())
    s.PcbDatPath = s.DropFileType == kPcboardSys ? PathBeside(Trim(s.DropFilePath), 3, "DAT")
                                                 : PathBeside(s.DropFilePath, 9, "PCBOARD.DAT");
  if (!door.platform().files.Exists(s.PcbDatPath)) return false;
  s.UsersFilePath = UsersFilePathOf(door.platform().files.ReadAll(s.PcbDatPath));
  // PCBOARD.DAT line 78 would only matter for a sysop flag of one blank,
  // which the PCBOARD.SYS readers have already trimmed to nothing.
  return true;
}

// The caller's record of the users file that PCBOARD.DAT names.
void ReadUsersFileRecord(Portico& door, bool allFields) {
  DoorSession& s = door.session;
  FileSystem& files = door.platform().files;
  if (!ReadPcboardDat(door)) return PlayWithoutUsersFile(door, s.PcbDatPath);
  if (!files.Exists(s.UsersFilePath)) return PlayWithoutUsersFile(door, s.UsersFilePath);
  // Records count from 1, so record 3 starts at twice the record size. Widening to 64 bits before
  // multiplying keeps a high record number from overflowing.
  int64_t offset = (static_cast<int64_t>(s.UserRecord) - 1) * static_cast<int64_t>(kUsersFileRecordSize);
  // The caller's record must be there: the write-back puts it back in place,
  // and must never add a made-up record to the BBS's users file.
  if (s.UserRecord < 1 || files.Size(s.UsersFilePath) < offset + static_cast<int64_t>(kUsersFileRecordSize))
    throw RunTimeError(kBadRecordNumber, 0, "no users-file record for the caller");
  ParseUsersFileRecord(s, files.ReadAt(s.UsersFilePath, offset, kUsersFileRecordSize), allFields);
}

void ReadPcboardSys(Portico& door) {
  DoorSession& s = door.session;
  RunReader(door, kLocPcboardSys, [&] {
    RequireFile(door, s.DropFilePath, kLocPcboardSys);
    std::string record = door.platform().files.ReadAt(s.DropFilePath, 0, kPcboardSysSize);
    // A blank speed field ends the run with code 0 before anything is parsed, and by throwing
    // directly it skips DoorExit and its write-back.
    if (PcboardSysSpeedBlank(record)) throw SessionEnded{0};
    ParsePcboardSys(s, record, true);
    // The users-file offset comes from s.UserRecord, so this call has to stay after the
    // PCBOARD.SYS parse.
    ReadUsersFileRecord(door, true);
  });
}

void ReadUsersSys(Portico& door) {
  DoorSession& s = door.session;
  RunReader(door, kLocUsersSys, [&] {
    FileSystem& files = door.platform().files;
    std::string beside = PathBeside(s.DropFilePath, 9, "PCBOARD.SYS");
    // USERS.SYS cannot be used alone: a full PCBOARD.SYS record must lie beside it. This path
    // throws SessionEnded itself instead of calling ReportError, so the sysop is told but
    // PORTICO.ERR gets no line.
    if (files.Size(beside) < static_cast<int64_t>(kPcboardSysSize)) {
      ScreenModel& screen = door.local();
      screen.SetWindow(1, ScreenModel::kRows);
      screen.PutText("Error reading PCBOARD.SYS");
      screen.LineEnd();
      door.TellSysop("Error reading PCBOARD.SYS: " +
                     door.DropFileProblem(beside, "is not there or shorter than a PCBOARD.SYS record"));
      door.MessagePause(4, true);
      throw SessionEnded{1};
    }
    std::string record = files.ReadAt(beside, 0, kPcboardSysSize);
    if (PcboardSysSpeedBlank(record)) throw SessionEnded{0};
    ParsePcboardSys(s, record, false);
    ReadUsersFileRecord(door, false);
    std::string users = files.ReadAt(s.DropFilePath, 0, kUsersSysShortSize);
    // The short record is enough to tell which size the file uses; a long one is then read again
    // from offset 0, not appended to the first part.
    if (UsersSysRecordSize(users) == kUsersSysLongSize) users = files.ReadAt(s.DropFilePath, 0, kUsersSysLongSize);
    // Parsed last, so its values stand wherever it sets a field the earlier two sources also set.
    ParseUsersSys(s, users);
  });
}

template <typename Parse>
void ReadTextFile(Portico& door, int location, Parse&& parse) {
  // The text is a temporary that lives only until parse returns, so a parser must copy whatever it
  // keeps from its string_view. The path is looked up at call time, which lets ReadDropFile point
  // the session at another file first.
  RunReader(door, location, [&] { parse(ReadText(door, door.session.DropFilePath, location)); });
}

void ConfigurationError(Portico& door) {
  ScreenModel& screen = door.local();
  screen.SetWindow(1, ScreenModel::kRows);
  screen.LineEnd();
  for (std::string_view line : {"Configuration error!  You must specify the path to one of the following:",
                                "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                                "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, TRIBBS.SYS or DOOR32.SYS"}) {
    screen.PutText(line);
    screen.LineEnd();
  }
  // The true holds the message for the sysop while the console is attached; LogProblem also
  // appends it to PORTICO.ERR.
  door.LogProblem("Configuration error: " +
                 door.DropFileProblem(door.session.DropFilePath,
                                      "is no drop file the door reads: its name must end in USERS.SYS, PCBOARD.SYS, "
                                      "DOOR.SYS, CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, "
                                      "TRIBBS.SYS or DOOR32.SYS"),
                  true);
  door.MessagePause(3);
  throw SessionEnded{1};
}

}  // namespace

std::string Portico::DropFileProblem(const std::string& path, std::string_view what) {
  std::string text = "the drop file " + ResolvedPath(path) + " " + std::string(what);
  // With no configuration line recorded there is nothing to trace the path back to, so the plain
  // sentence is returned.
  if (dropFileLine_.empty()) return text;
  text += " (line 1 of " + ResolvedPath(session.ConfigPath) + ": " + dropFileLine_;
  // Upper-casing lets %pcbdir% match too. A line holding it adds ", PCBDIR=" and the value, or ",
  // PCBDIR unset" when the value is empty, showing why the path came out wrong.
  const std::string line = Upper(dropFileLine_);
  for (const char* name : {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"})
    if (line.find("%" + std::string(name) + "%") != std::string::npos) {
      std::string value = platform_.env.Get(name);
      text += std::string(", ") + name + (value.empty() ? " unset" : "=" + value);
    }
  return text + ")";
}

void Portico::ReadDropFile(const std::vector<std::string>& configLines) {
  DoorSession& s = session;
  // Used for matching only; files are opened by the path as given, since case can matter there.
  const std::string name = Upper(s.DropFilePath);
  const LocalTime now = Now();
  auto read = [&](int location, auto parse) { ReadTextFile(*this, location, parse); };

  if (EndsWith(name, "PCBOARD.SYS")) {
    ReadPcboardSys(*this);
  } else if (EndsWith(name, "USERS.SYS")) {
    ReadUsersSys(*this);
  } else if (EndsWith(name, "DOOR.SYS")) {
    read(kLocDoorSys, [&](std::string_view t) { ParseDoorSys(s, t, now); });
  } else if (EndsWith(name, "CALLINFO.BBS")) {
    read(kLocCallInfo, [&](std::string_view t) { ParseCallInfo(s, t); });
  } else if (name.substr(name.size() - std::min<size_t>(12, name.size())).find("DORINFO") != std::string::npos) {
    // DORINFO1.DEF is 12 characters, so searching the last 12 finds the name whatever stands for
    // x. The min keeps a shorter path from wrapping the start position below zero.
    read(kLocDorInfo, [&](std::string_view t) { ParseDorInfo(s, t, now); });
  } else if (EndsWith(name, "SFDOORS.DAT")) {
    read(kLocSfDoors, [&](std::string_view t) { ParseSfDoors(s, t, now); });
  } else if (EndsWith(name, "USERINFO.DAT")) {
    // Two files make up this format: DOOR.SYS beside it is read first, then USERINFO.DAT on top.
    // The session's path is swapped for the first read and must be restored before the second.
    const std::string path = s.DropFilePath;
    s.DropFilePath = PathBeside(path, 12, "DOOR.SYS");
    read(kLocDoorSys, [&](std::string_view t) { ParseDoorSys(s, t, now); });
    s.DropFilePath = path;
    read(kLocUserInfo, [&](std::string_view t) { ParseUserInfo(s, t); });
  } else if (EndsWith(name, "GTUSER.BBS")) {
    // Port and node come from the fifth and sixth configuration lines, and are set before the
    // parser runs. Missing, zero or negative values fall back to 1.
    if (configLines.size() >= 5) {
      s.ComPortText = Trim(configLines[4]);
      s.ComPort = RoundToInt16(TextValue(s.ComPortText));
    }
    if (configLines.size() >= 6) s.NodeNumber = RoundToInt16(TextValue(configLines[5]));
    if (s.ComPort <= 0) s.ComPort = 1;
    if (s.NodeNumber <= 0) s.NodeNumber = 1;
    read(kLocGtUser, [&](std::string_view t) { ParseGtUser(s, t, now); });
  } else if (EndsWith(name, "TRIBBS.SYS")) {
    read(kLocTriBbs, [&](std::string_view t) { ParseTriBbs(s, t, now); });
  } else if (EndsWith(name, "DOOR32.SYS")) {
    // The sysop's PORTICO_LINK names the link; otherwise the file does.
    std::function<DescriptorKind(int)> kindOf;
    // Left empty when the link is named, so the parser has to test kindOf before calling it;
    // calling an empty std::function throws.
    if (!platform_.namedLink.Named()) kindOf = KindOfDescriptor;
    read(kLocDoor32, [&](std::string_view t) { ParseDoor32Sys(s, t, now, kindOf); });
  } else {
    ConfigurationError(*this);
  }
}

}  // namespace vx
