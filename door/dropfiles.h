// The BBS drop files as data: parsers that fill a DoorSession from a file's
// bytes, and formatters that give the bytes the BBS gets back. No file or
// screen is touched here (dropread.cpp and dropwrite.cpp do that), so every
// format can be tested from tables and fed arbitrary bytes.
//
// Text files are taken whatever their line ends (CR LF, LF, a mix, a last
// line without one); a file with fewer lines than its format reads the
// missing lines as empty; lines after the format's last line are kept in
// ExtraLines and go back after the format's lines as they were read. Binary
// records are read and written at explicit offsets, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/descriptors.h"

namespace vx {

// Location numbers of the readers, as RequireFile and their error traps
// report them. A failure at 20, 30, 40, 50 or 60 also makes the session local.
enum DropLocation : int16_t {
  kLocCallInfo = 20,
  kLocDoorSys = 30,
  kLocDorInfo = 40,
  kLocGtUser = 45,
  kLocPcboardSys = 50,
  kLocUsersSys = 60,
  kLocTriBbs = 73,
  kLocUserInfo = 75,
  kLocDoor32 = 80,
  kLocSfDoors = 120,
};

// Lines of each text format's table.
constexpr size_t kCallInfoLines = 36;
constexpr size_t kDoorSysLines = 52;
constexpr size_t kDorInfoLines = 13;
constexpr size_t kSfDoorsLines = 33;
constexpr size_t kTriBbsLines = 18;
constexpr size_t kUserInfoLines = 19;
constexpr size_t kDoor32Lines = 11;

// Binary record sizes.
constexpr size_t kPcboardSysSize = 128;
constexpr size_t kUsersFileRecordSize = 400;
constexpr size_t kUsersSysShortSize = 258;  // header version below 1500
constexpr size_t kUsersSysLongSize = 285;   // 1500 and above: with the alias

// --- Small conversions shared by the readers --------------------------------

// A name without control characters (0-31, 127): names are shown to other
// callers, and an escape sequence in one would run on their terminals.
std::string CleanName(std::string_view name);
// Minutes after midnight of an "HH:MM" text: the first two characters x 60
// plus the last two ("9:05" gives 545).
int16_t MinutesOfText(std::string_view hhmm);
// The port number of "COM2", "COM2:" (the value after the first three
// characters) or of a bare number ("2").
int16_t PortOfText(std::string_view text);
// `path` with its last `count` characters replaced by `name`.
std::string PathBeside(const std::string& path, size_t count, std::string_view name);

// The first `count` lines of a text drop file (missing lines empty), trimmed
// of blanks unless `trim` is false; the lines after them, each with
// `lineEnd`, into `extra`; the lines of the file among the first `count`,
// untrimmed, into `asRead`.
std::vector<std::string> TakeLines(std::string_view text, size_t count, bool trim, std::string& extra,
                                   std::vector<std::string>* asRead = nullptr, std::string_view lineEnd = "\r\n");
// The same for a drop file that is written back: the session keeps the
// lines as read, the lines after the format's and the file's line end.
std::vector<std::string> TakeLines(std::string_view text, size_t count, bool trim, DoorSession& s);
// The line end a BBS wrote a text file with, that of its first line: LF, CR
// or CR LF (also for CR CR LF, and for a file of one line without one).
std::string LineEndOf(std::string_view text);

// --- Text readers: each sets DropFileType and its fields ---------------------

void ParseCallInfo(DoorSession& s, std::string_view text);
void ParseDoorSys(DoorSession& s, std::string_view text, const LocalTime& now);
// The node number comes from DropFilePath ("DORINFO3.DEF" is node 3).
void ParseDorInfo(DoorSession& s, std::string_view text, const LocalTime& now);
void ParseSfDoors(DoorSession& s, std::string_view text, const LocalTime& now);
void ParseTriBbs(DoorSession& s, std::string_view text, const LocalTime& now);
// Runs after ParseDoorSys on the DOOR.SYS beside it and overwrites its fields.
void ParseUserInfo(DoorSession& s, std::string_view text);
// ComPort and NodeNumber come from the door configuration, not from here.
// A line with fewer fields than the format throws RunTimeError 5.
void ParseGtUser(DoorSession& s, std::string_view text, const LocalTime& now);
// DOOR32.SYS. With `kindOf` (what descriptor n is), Door32Link is chosen from
// lines 1 and 2; without it (the sysop named the link), Door32Link is empty.
void ParseDoor32Sys(DoorSession& s, std::string_view text, const LocalTime& now,
                    const std::function<DescriptorKind(int)>& kindOf);
// The link of a DOOR32.SYS: "fd:<n>:telnet" when line 2 names an open socket
// (comm types 0 and 2), "fd:<n>" when it names a terminal (comm type 1),
// else "stdio".
std::string Door32LinkFor(std::string_view commType, std::string_view handle,
                          const std::function<DescriptorKind(int)>& kindOf);

// --- Binary readers -----------------------------------------------------------

// True when PCBOARD.SYS's connect-speed field is blank: no caller is online.
bool PcboardSysSpeedBlank(std::string_view record);
// Keeps the record (padded with zeros to 128 bytes) and takes its fields;
// without `callerFields` (beside USERS.SYS) Password, MinutesUsed,
// Language and CallerName are left alone.
void ParsePcboardSys(DoorSession& s, std::string_view record, bool callerFields);
// Keeps the caller's 400-byte users-file record; `allFields` false takes
// only the last call date, ScanDate and ExpirationDate (USERS.SYS sessions).
void ParseUsersFileRecord(DoorSession& s, std::string_view record, bool allFields);
// 258 or 285, by the version in the record's first two bytes.
size_t UsersSysRecordSize(std::string_view record);
// Keeps the record (padded with zeros to its size) and takes its fields.
void ParseUsersSys(DoorSession& s, std::string_view record);
// Line 29 of PCBOARD.DAT, trimmed; throws RunTimeError 62 when it has fewer lines.
std::string UsersFilePathOf(std::string_view pcboardDat);

// --- The write-back ---------------------------------------------------------------

// How a drop file goes back to the BBS at the end of the session.
enum class WriteBack {
  kRecords,  // PCBOARD.SYS, USERS.SYS: their binary records, in place
  kText,     // the text formats, rewritten whole (FormatTextDropFile)
  kNone,     // read only: GTUSER.BBS, DOOR32.SYS and type 5
  kUnknown,  // no drop file of a known type was read
};
WriteBack WriteBackOf(int16_t dropFileType);

// The whole file of a text format (types 3, 4, 6, 7, 8, 10), CR LF line ends,
// ExtraLines after the format's lines; "" for the other types. Never fewer
// lines than DropFileText; a line whose value is unchanged goes back as read.
std::string FormatTextDropFile(const DoorSession& s);
std::string FormatCallInfo(const DoorSession& s);
std::string FormatDoorSys(const DoorSession& s);
std::string FormatDorInfo(const DoorSession& s);
std::string FormatSfDoors(const DoorSession& s);
std::string FormatTriBbs(const DoorSession& s);
std::string FormatUserInfo(const DoorSession& s);

// Throws RunTimeError 5 when SecurityLevel or ScreenLines cannot be stored
// in a byte; checked before anything of the PCBoard formats is written.
void CheckByteFields(const DoorSession& s);
// Each updates the kept record in place; bytes they do not set keep their value.
void UpdateUsersFileRecord(const DoorSession& s, std::string& record);
void UpdatePcboardSys(const DoorSession& s, std::string& record, bool withLanguage);
void UpdateUsersSys(const DoorSession& s, std::string& record, const LocalTime& now);
// The day number of a YYMMDD date: YY years of 365.25 days, the month's
// offset and the day (951231 gives 35063), in 16 bits.
uint16_t ExpirationDayNumber(std::string_view yymmdd);

}  // namespace vx
