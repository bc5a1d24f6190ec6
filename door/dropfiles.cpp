/*
 * Reads the caller's data from the text and binary drop files of several BBS programs into a
 * DoorSession, and puts the session back into the layouts that are written back. The text readers
 * share TakeLines, which for those layouts also stores the raw lines, the line end and the surplus
 * lines in the session; Joined later uses them to leave unchanged lines as they were. The binary
 * readers take fields at fixed offsets, and the Update functions change a record in place.
 * DropFileType, set while reading, decides which writer serves the session, so a reader and its
 * writer have to change together.
 */
#include "door/dropfiles.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/little_endian.h"
#include "platform/numbers.h"

namespace vx {

namespace {

int16_t Num16(std::string_view text) { return RoundToInt16(TextValue(text)); }
int32_t Num32(std::string_view text) { return RoundToInt32(TextValue(text)); }

// BASIC's MID$ with a 1-based start, safe at both ends.
std::string Mid(std::string_view s, size_t start, size_t length) {
  // substr throws when its start lies past the end, so such a start answers with an empty text; a
  // length that runs too far is simply cut by substr.
  if (start < 1 || start > s.size()) return "";
  return std::string(s.substr(start - 1, length));
}
std::string Left(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }
std::string Right(std::string_view s, size_t n) {
  return std::string(s.size() <= n ? s : s.substr(s.size() - n));
}

// MinutesOfText takes the last two characters for the minutes, so nothing may follow the fifth
// one.
std::string HourMinuteOfNow(const LocalTime& now) { return Left(HourMinuteText(now), 5); }

// Sets the text and the minute count from the same clock reading, so that the two agree. For
// formats from which no logon time is read.
void SetLogonNow(DoorSession& s, const LocalTime& now) {
  s.LogonTime = HourMinuteOfNow(now);
  s.LogonMinute = MinutesOfText(s.LogonTime);
}

// Runs last in the readers that fill any of these names, after names have been split or joined, so
// that the parts are cleaned too. ParseUsersFileRecord sets none of the seven and does without it.
void CleanNames(DoorSession& s) {
  for (std::string* name : {&s.CallerName, &s.FirstName, &s.LastName, &s.AliasName, &s.SysopName,
                            &s.SysopFirstName, &s.SysopLastName})
    *name = CleanName(*name);
}

// "First Last", without a dangling blank when one of the two is missing.
std::string JoinName(const std::string& first, const std::string& last) {
  return Trim(first + " " + last);
}

// The port test of the DOS formats: BBS drop files give local calls as
// COM0: (or no port at all); any port above 0 is a caller's line.
void PortOrLocal(DoorSession& s) {
  // Call it after ConnectSpeed is set: for a local call it replaces the speed, and a later
  // assignment would undo that. It only ever turns LocalMode on; a reader that wants it off for a
  // real port has to clear it first, as ParseDorInfo does.
  s.ComPort = PortOfText(s.ComPortText);
  if (s.ComPort < 1) {
    s.ComPort = 0;
    s.LocalMode = 1;
    s.ConnectSpeed = "LOCAL";
  }
}

// --- Binary fields ---------------------------------------------------------

std::string Bytes(std::string_view rec, size_t offset, size_t length) {
  // The result always has exactly `length` bytes, with zeros for what the record lacks, so readers
  // can use fixed offsets on a short record without a range check.
  if (offset >= rec.size()) return std::string(length, '\0');
  std::string out(rec.substr(offset, length));
  out.resize(length, '\0');
  return out;
}
uint8_t ByteAt(std::string_view rec, size_t offset) {
  return offset < rec.size() ? static_cast<uint8_t>(rec[offset]) : 0;
}
int16_t WordAt(std::string_view rec, size_t offset) {
  // The cast makes the word signed: the bytes 2C 01 read as 300, FF FF as -1.
  return static_cast<int16_t>(LittleEndianAt(rec, offset, 2));
}
int32_t LongAt(std::string_view rec, size_t offset) {
  return static_cast<int32_t>(LittleEndianAt(rec, offset, 4));
}
// NUL bytes become blanks, then the blanks at both ends go.
std::string Cleaned(std::string_view rec, size_t offset, size_t length) {
  std::string text = Bytes(rec, offset, length);
  std::replace(text.begin(), text.end(), '\0', ' ');
  return Trim(text);
}
// Cuts a longer record and fills a shorter one with zeros. After this, each fixed offset within
// `size` can be indexed and replaced directly.
std::string Padded(std::string_view rec, size_t size) {
  std::string out(rec.substr(0, std::min(size, rec.size())));
  out.resize(size, '\0');
  return out;
}

// Cuts or blank-fills the text to the field's width, so the fields behind it stay in place. The
// field has to lie inside the record: one that runs over the end would lengthen it, and a start
// beyond the end makes replace throw.
void PutFixed(std::string& rec, size_t offset, size_t length, std::string_view text) {
  std::string field(text.substr(0, std::min(length, text.size())));
  field.resize(length, ' ');
  rec.replace(offset, length, field);
}
// A text field goes back only when its value changed: `current` is what its
// bytes read as now, so a field the session left alone keeps every byte.
void PutChanged(std::string& rec, size_t offset, size_t length, const std::string& value,
                const std::string& current) {
  // `current` must be read with the same trimming as the session's value. Otherwise the padding
  // alone would look like a change, and zero bytes used as padding would turn into blanks.
  if (value != current) PutFixed(rec, offset, length, value);
}
// Only the low eight bits are kept: 300 would be stored as 44. Values that can leave 0-255
// therefore go through CheckByte first.
void PutByte(std::string& rec, size_t offset, int64_t v) { rec[offset] = static_cast<char>(v & 0xff); }
void PutWord(std::string& rec, size_t offset, int64_t v) {
  PutLittleEndian(rec, offset, static_cast<uint64_t>(v), 2);
}

// --- Writing text ------------------------------------------------------------

std::string Num(int64_t v) { return PlainNumber(v); }
std::string YesNo(bool yes) { return yes ? "Y" : "N"; }

// A line whose value the door did not change goes back as the BBS wrote it,
// blanks and case included: a "30" stays "30" where the door would write
// " 30", a "gr" stays "gr". Every line ends as the BBS ended its lines.
std::string Joined(const std::vector<std::string>& lines, const DoorSession& s) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Null for a line the file did not have; that one goes out as the door formats it.
    const std::string* asRead = i < s.DropFileText.size() ? &s.DropFileText[i] : nullptr;
    // Lines are matched by position, so the order of `lines` is the file layout itself. Since case
    // and outer blanks do not count, a value that differs in nothing else leaves the old line
    // standing.
    bool same = asRead && Upper(Trim(*asRead)) == Upper(Trim(lines[i]));
    out += (same ? *asRead : lines[i]) + s.DropFileLineEnd;
  }
  // ExtraLines already carries a line end after each of its lines, put there by TakeLines.
  return out + s.ExtraLines;
}

// DOOR.SYS line 17 as the door keeps it: "01/03/27" reads "01-03-27".
std::string DoorSysDate(std::string_view text) {
  const std::string t(text);
  // Works by position and ignores the separators; the year is the last two characters, so
  // "01/03/2027" gives "01-03-27" as well. An empty line gives "--".
  return Mid(t, 1, 2) + "-" + Mid(t, 4, 2) + "-" + Right(t, 2);
}

// The date of the last call goes back as the BBS wrote it unless it changed.
std::string DoorSysDateBack(const DoorSession& s) {
  const size_t line = 16;
  if (line < s.DropFileText.size() && DoorSysDate(Trim(s.DropFileText[line])) == s.LastCallDate)
    return Trim(s.DropFileText[line]);
  return s.LastCallDate;
}

// How many lines a format with optional last lines writes: never fewer than
// the file had, so that no line the BBS wrote is lost.
size_t LinesToWrite(const DoorSession& s, size_t lines) { return std::max(lines, s.DropFileText.size()); }

}  // namespace

// Drops the control codes below 32 and the byte 127. The step through unsigned char matters: where
// char is signed, the bytes from 128 up would be negative, fail the test, and accented letters
// would vanish from names.
std::string CleanName(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code != 127) out.push_back(c);
  }
  return out;
}

int16_t MinutesOfText(std::string_view hhmm) {
  // Looks at the first two and the last two characters only, whatever stands between them: "18:45"
  // gives 18 * 60 + 45 = 1125. The sum is made in 64 bits and then clamped, so odd digits cannot
  // wrap around.
  return ClampToInt16(static_cast<int64_t>(Num16(Left(hhmm, 2))) * 60 + Num16(Right(hhmm, 2)));
}

int16_t PortOfText(std::string_view text) {
  std::string port = Trim(text);
  // WWIV-style files give the port as a bare number.
  if (!port.empty() && port[0] >= '0' && port[0] <= '9') return Num16(port);
  // Skips a three-letter prefix: "COM2:" leaves "2:" to be read as the number. A text of three
  // characters or fewer gives 0, which PortOrLocal takes for a local call.
  return port.size() > 3 ? Num16(port.substr(3)) : 0;
}

// Replaces the last `count` characters, normally the file name, and so keeps the directory with
// its separator: "/bbs/DOOR.SYS" with 8 and "USERS" gives "/bbs/USERS". A count longer than the
// path leaves only the name.
std::string PathBeside(const std::string& path, size_t count, std::string_view name) {
  return path.substr(0, path.size() - std::min(count, path.size())) + std::string(name);
}

// The result always has `count` lines, empty where the file is short, so the readers can index a
// line without testing for it. `asRead` instead gets only the lines that were there, untrimmed;
// its size later tells the writers how long the file was, up to `count`. Lines past `count` are
// gathered in `extra`, each with `lineEnd` after it.
std::vector<std::string> TakeLines(std::string_view text, size_t count, bool trim, std::string& extra,
                                   std::vector<std::string>* asRead, std::string_view lineEnd) {
  std::vector<std::string> all = SplitLines(text);
  std::vector<std::string> lines(count);
  extra.clear();
  if (asRead) asRead->clear();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i < count) {
      lines[i] = trim ? Trim(all[i]) : all[i];
      if (asRead) asRead->push_back(all[i]);
    } else {
      extra += all[i];
      extra += lineEnd;
    }
  }
  return lines;
}

// The form for files that are written back: it replaces the session's raw lines, surplus lines and
// line end together. The line end has to be found first, because the surplus lines are rebuilt
// with it. Readers of formats that are not written back call the other form and throw the surplus
// away.
std::vector<std::string> TakeLines(std::string_view text, size_t count, bool trim, DoorSession& s) {
  s.DropFileLineEnd = LineEndOf(text);
  return TakeLines(text, count, trim, s.ExtraLines, &s.DropFileText, s.DropFileLineEnd);
}

// The first line break decides for the whole file. CR CR LF counts as CR LF, so "A\r\r\nB" gives
// "\r\n"; a CR with neither behind it stands alone. Text without any break gets CR LF.
std::string LineEndOf(std::string_view text) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (text[at] == '\n') return "\n";
  const std::string_view rest = text.substr(at + 1);
  if (rest.substr(0, 1) == "\n" || rest.substr(0, 2) == "\r\n") return "\r\n";
  return "\r";
}

// --- Text readers --------------------------------------------------------------

void ParseCallInfo(DoorSession& s, std::string_view text) {
  auto line = TakeLines(text, kCallInfoLines, true, s);
  // Counts lines from 1, as the numbered field names and the line numbers in the writers do.
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  s.DropFileType = kCallInfoBbs;
  s.CallerName = L(1);
  static const char* const kSpeeds[] = {"2400", "300", "1200", "9600", "19200"};
  // A single digit 0-4 is a code and indexes the table, so "3" means "9600"; FormatCallInfo turns
  // it back. A text that is neither a code nor "5" is taken as the speed itself.
  if (L(2).size() == 1 && L(2)[0] >= '0' && L(2)[0] <= '4') {
    s.ConnectSpeed = kSpeeds[L(2)[0] - '0'];
  } else if (L(2) == "5") {
    s.ConnectSpeed = "LOCAL";
    s.LocalMode = 1;
  } else {
    s.ConnectSpeed = L(2);
  }
  s.City = L(3);
  s.SecurityLevel = Num32(L(4));
  s.TimeLimit = Num16(L(5));
  s.GraphicsText = L(6);
  // -1 is on and 0 is off. The match is exact, so only capitals turn colour on.
  s.ColourMode = L(6) == "COLOR" ? -1 : 0;
  s.Password = L(7);
  s.UserRecord = Num16(L(8));
  s.MinutesUsed = Num16(L(9));
  s.CallInfo10 = L(10);
  s.CallInfo11 = L(11);
  s.LogonTime = Trim(Left(L(11), 5));
  s.LogonMinute = MinutesOfText(s.LogonTime);
  s.Conferences = L(12);
  s.FilesToday = Num32(L(13));
  s.DailyKLimit = Num32(L(14));
  s.DailyKUsed = Num32(L(15));
  s.CallInfo16 = Num32(L(16));
  s.HomePhone = L(17);
  s.CallInfo18 = L(18);
  // LastCallDate is a shortened copy with dashes. The line as it came stays in CallInfo18, and
  // that is what FormatCallInfo writes.
  s.LastCallDate = Left(L(18), 8);
  std::replace(s.LastCallDate.begin(), s.LastCallDate.end(), '/', '-');
  s.ExpertMode = L(19);
  s.Protocol = L(20);
  s.ScanDate = L(21);
  s.TimesOn = Num16(L(22));
  s.ScreenLines = Num16(L(23));
  s.CallInfo24 = L(24);
  s.Uploads = Num32(L(25));
  s.Downloads = Num32(L(26));
  s.CallInfo27 = L(27);
  s.CallInfo28 = L(28);
  if (Upper(L(28)) == "LOCAL") {
    s.ConnectSpeed = "LOCAL";
    s.LocalMode = 1;
  }
  s.ComPortText = L(29);
  PortOrLocal(s);
  s.BirthDate = L(30);
  // From here on an empty line, as in a shorter file, leaves the field with the value the session
  // already had.
  if (!L(31).empty()) s.PortSpeed = L(31);
  if (!L(32).empty()) s.CallInfo32 = L(32);
  if (!L(33).empty()) {
    s.CallInfo33 = L(33);
    if (L(33).find("MNP") != std::string::npos) s.ErrorCorrecting = -1;
  }
  if (!L(34).empty()) s.CallInfo34 = L(34);
  s.NodeNumber = 1;
  if (!L(35).empty()) s.NodeNumber = std::max<int16_t>(Num16(L(35)), 1);
  if (!L(36).empty()) s.CallInfo36 = L(36);
  s.LocalDisplay = -1;
  CleanNames(s);
}

void ParseDoorSys(DoorSession& s, std::string_view text, const LocalTime& now) {
  auto line = TakeLines(text, kDoorSysLines, true, s);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  auto flag = [&](int n) -> int16_t { return L(n) == "Y" ? -1 : 0; };
  s.DropFileType = kDoorSys;
  // "COM0:" yields port 0, so PortOrLocal below makes the session local by the same path as a file
  // that names that port.
  s.ComPortText = Upper(L(1)) == "LOCAL" ? "COM0:" : L(1);
  // Kept apart from ConnectSpeed because PortOrLocal may replace that with "LOCAL"; FormatDoorSys
  // sends this copy back.
  s.DoorSys2 = L(2);
  s.ConnectSpeed = L(2);
  PortOrLocal(s);
  s.DoorSys3 = Num16(L(3));
  s.NodeNumber = Num16(L(4));
  s.PortSpeed = L(5);
  s.LocalDisplay = flag(6);
  s.PrinterOn = flag(7);
  s.PageBell = flag(8);
  s.CallerAlarm = flag(9);
  s.CallerName = L(10);
  s.City = L(11);
  s.HomePhone = L(12);
  s.DataPhone = L(13);
  s.Password = L(14);
  s.SecurityLevel = Num32(L(15));
  s.TimesOn = Num16(L(16));
  s.LastCallDate = DoorSysDate(L(17));
  s.DoorSys18 = L(18);
  s.TimeLimit = Num16(L(19));
  s.GraphicsText = Upper(L(20));
  // GraphicsText is in capitals by now, so "gr" counts too. Joined ignores case, and the BBS's own
  // spelling still goes back if the value stays.
  s.ColourMode = (s.GraphicsText == "GR" || s.GraphicsText == "RIP") ? -1 : 0;
  s.ScreenLines = Num16(L(21));
  s.ExpertMode = L(22);
  s.Conferences = L(23);
  s.Conference = L(24);
  s.ExpirationDate = L(25);
  s.UserRecord = Num16(L(26));
  s.Protocol = L(27);
  s.Uploads = Num32(L(28));
  s.Downloads = Num32(L(29));
  s.DailyKUsed = Num32(L(30));
  s.DailyKLimit = Num32(L(31));
  s.BirthDate = L(32);
  s.DoorSys33 = L(33);
  s.DoorSys34 = L(34);
  s.DoorSys35 = L(35);
  s.AliasName = L(36);
  s.DoorSys37 = L(37);
  // On is 1 here, and FormatDoorSys tests for exactly 1. ParseTriBbs uses -1, as FormatTriBbs
  // expects; mixing the two would write "N" for a caller who has error correction.
  s.ErrorCorrecting = L(38) == "Y" ? 1 : 0;
  s.DoorSys39 = L(39);
  s.DoorSys40 = L(40);
  s.DoorSys41 = Num16(L(41));
  s.DoorSys42 = Num16(L(42));
  s.ScanDate = L(43);
  s.LogonTime = L(44).empty() ? HourMinuteOfNow(now) : L(44);
  s.LogonMinute = MinutesOfText(s.LogonTime);
  s.DoorSys45 = L(45);
  s.DoorSys46 = Num32(L(46));
  s.FilesToday = Num32(L(47));
  s.UploadK = Num32(L(48));
  s.DownloadK = Num32(L(49));
  s.Comment = L(50);
  s.DoorSys51 = Num16(L(51));
  s.MessagesLeft = Num32(L(52));
  CleanNames(s);
}

void ParseDorInfo(DoorSession& s, std::string_view text, const LocalTime& now) {
  auto line = TakeLines(text, kDorInfoLines, true, s);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  s.DropFileType = kDorInfoDef;
  s.DorInfo1 = L(1);
  s.DorInfo2 = L(2);
  s.DorInfo3 = L(3);
  s.DorInfo5 = L(5);
  size_t blank = L(5).find(' ');
  // Only the first word is the speed: "19200 BAUD,N,8,1" gives "19200". Without a blank the
  // session's speed stays as it was. The whole line is kept in DorInfo5 for the write-back.
  if (blank != std::string::npos) s.ConnectSpeed = L(5).substr(0, blank);
  s.ComPortText = L(4);
  // PortOrLocal never clears the mark, so it is cleared before the port is judged.
  s.LocalMode = 0;
  PortOrLocal(s);
  s.DorInfo6 = L(6);
  s.FirstName = L(7);
  s.LastName = L(8);
  s.CallerName = JoinName(s.FirstName, s.LastName);
  s.City = L(9);
  s.GraphicsText = L(10);
  // Anything but "0" turns colour on, an empty line included.
  s.ColourMode = L(10) == "0" ? 0 : -1;
  s.SecurityLevel = Num32(L(11));
  s.TimeLimit = Num16(L(12));
  s.DorInfo13 = L(13);
  std::string name = Right(s.DropFilePath, 12);
  // The node is the eighth character of the file name: the last 12 characters of the path,
  // "DORINFO3.DEF", give "3" at index 7. The size test keeps substr in range for a short path, and
  // the result is never below 1.
  s.NodeNumber = std::max<int16_t>(name.size() >= 8 ? Num16(name.substr(7, 1)) : 0, 1);
  s.LocalDisplay = -1;
  // Taken after PortOrLocal, so a local call has "LOCAL" in both speeds.
  s.PortSpeed = s.ConnectSpeed;
  SetLogonNow(s, now);
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
  CleanNames(s);
}

void ParseSfDoors(DoorSession& s, std::string_view text, const LocalTime& now) {
  auto line = TakeLines(text, kSfDoorsLines, true, s);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  s.DropFileType = kSfDoorsDat;
  s.LocalDisplay = -1;
  s.LastCallDate = ShortDateText(now);
  SetLogonNow(s, now);
  s.TimesOn = 1;
  s.UserRecord = Num16(L(1));
  s.CallerName = L(2);
  s.Password = L(3);
  s.FirstName = L(4);
  // A speed of zero marks a local call; FormatSfDoors turns "LOCAL" back into "0".
  s.ConnectSpeed = TextValue(L(5)) != 0 ? L(5) : "LOCAL";
  s.ComPort = Num16(L(6));
  s.TimeLimit = Num16(L(7));
  s.SfDoors8 = Num32(L(8));
  s.SfDoors9 = L(9);
  s.SfDoors10 = L(10);
  // Only turns the two modes on; any other word leaves them as they were.
  if (Upper(L(10)) == "TRUE") s.AnsiMode = s.ColourMode = -1;
  s.SecurityLevel = Num32(L(11));
  s.Uploads = Num32(L(12));
  s.Downloads = Num32(L(13));
  s.MinutesAllowed = Num16(L(14));
  s.SfDoors15 = Num32(L(15));
  s.LogonTime = PlainNumber(s.SfDoors15 / 3600) + ":" + PlainNumber((s.SfDoors15 % 3600) / 60);
  s.SfDoors16 = Num32(L(16));
  s.SfDoors17 = L(17);
  s.SfDoors18 = L(18);
  s.SfDoors19 = L(19);
  s.SfDoors20 = L(20);
  if (Upper(L(21)) == "TRUE") s.ErrorCorrecting = 1;
  s.SfDoors22 = L(22);
  s.SfDoors23 = L(23);
  s.NodeNumber = Num16(L(24));
  s.SfDoors25 = Num32(L(25));
  s.FilesToday = Num32(L(26));
  s.DailyKLimit = Num32(L(27));
  s.DailyKUsed = Num32(L(28));
  s.UploadK = Num32(L(29));
  s.DownloadK = Num32(L(30));
  s.HomePhone = L(31);
  s.City = L(32);
  if (!L(33).empty()) s.SfDoors33 = L(33);
  CleanNames(s);
}

void ParseTriBbs(DoorSession& s, std::string_view text, const LocalTime& now) {
  // TRIBBS.SYS lines keep their blanks; only the tests look at trimmed text.
  auto line = TakeLines(text, kTriBbsLines, false, s);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  s.DropFileType = kTriBbsSys;
  s.UserRecord = Num16(L(1));
  s.CallerName = L(2);
  size_t blank = L(2).find(' ');
  // Everything before the first blank; a one-word name leaves FirstName as it was.
  if (blank != std::string::npos) s.FirstName = L(2).substr(0, blank);
  s.Password = L(3);
  s.SecurityLevel = Num32(L(4));
  s.ExpertMode = Trim(L(5));
  s.AnsiMode = Trim(L(6)) == "Y" ? -1 : 0;
  s.TimeLimit = Num16(L(7));
  s.HomePhone = L(8);
  s.City = L(9);
  s.BirthDate = L(10);
  s.NodeNumber = Num16(L(11));
  s.ComPort = Num16(L(12));
  // "0" stands for a local call, and FormatTriBbs writes "LOCAL" back as "0". This has to come
  // before the port speed, which falls back on it when its own line is "0".
  s.ConnectSpeed = Trim(L(13)) == "0" ? "LOCAL" : L(13);
  s.PortSpeed = Trim(L(14)) == "0" ? s.ConnectSpeed : L(14);
  s.TriBbs15 = L(15);
  s.ErrorCorrecting = Trim(L(16)) == "Y" ? -1 : 0;
  s.TriBbs17 = L(17);
  s.SysopName = Trim(L(18));
  blank = s.SysopName.find(' ');
  // Splits at the first blank only, so all further words go into the last name. A single word sets
  // neither part.
  if (blank != std::string::npos) {
    s.SysopFirstName = s.SysopName.substr(0, blank);
    s.SysopLastName = s.SysopName.substr(blank + 1);
  }
  s.LocalDisplay = -1;
  SetLogonNow(s, now);
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
  CleanNames(s);
}

void ParseUserInfo(DoorSession& s, std::string_view text) {
  // The DOOR.SYS read before is not written back: only these extra lines count.
  auto line = TakeLines(text, kUserInfoLines, true, s);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  // Replaces the type set by the DOOR.SYS reader, so that FormatTextDropFile chooses
  // FormatUserInfo.
  s.DropFileType = kUserInfoDat;
  s.CallerName = L(1);
  s.ConnectSpeed = L(2);
  s.UserInfo3 = L(3);
  s.UserInfo4 = L(4);
  s.ErrorCorrecting = L(5) == "Y" ? 1 : 0;
  s.UserInfo6 = L(6);
  s.LogonTime = Trim(Left(L(6), 5));
  s.LogonMinute = MinutesOfText(s.LogonTime);
  s.UserInfo7 = L(7);
  s.TimeLimit = Num16(L(8));
  s.UserInfo9 = L(9);
  s.UserInfo10 = Num16(L(10));
  s.UserInfo11 = Num16(L(11));
  s.UserInfo12 = L(12);
  s.UserInfo13 = Num16(L(13));
  s.UserInfo14 = L(14);
  s.AliasName = L(15);
  s.UserInfo16 = L(16);
  s.UserInfo17 = Num32(L(17));
  s.UserInfo18 = Num32(L(18));
  s.ScanDate = L(19);
  CleanNames(s);
}

void ParseGtUser(DoorSession& s, std::string_view text, const LocalTime& now) {
  // This format is not written back, so surplus lines need no keeping.
  std::string unused;
  std::string line = TakeLines(text, 1, true, unused)[0];
  s.DropFileType = kGtUserBbs;
  auto c = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
  // The three ranges form one falling scale without gaps: "0" to "9" give 62 to 53, "A" to "Z" 52
  // to 27, "a" to "z" 26 to 1. Any other character gives 63.
  if (c >= '0' && c <= '9')
    s.SecurityLevel = 110 - c;
  else if (c >= 'A' && c <= 'Z')
    s.SecurityLevel = 117 - c;
  else if (c >= 'a' && c <= 'z')
    s.SecurityLevel = 123 - c;
  else
    s.SecurityLevel = 63;

  // Blank positions, 1-based; 0 when there is none.
  auto blankFrom = [&](size_t start) -> size_t {
    if (start > line.size()) return 0;
    size_t at = line.find(' ', start - 1);
    return at == std::string::npos ? 0 : at + 1;
  };
  // p[k] is the blank that ends field k. Positions count from 1 so that 0 can mean not found.
  size_t p[10] = {};
  p[1] = blankFrom(1);
  for (int k = 2; k <= 6; ++k) p[k] = blankFrom(p[k - 1] + 1);
  // Starts one place further on than the other searches, so a blank directly after the sixth one
  // does not end field 7.
  p[7] = blankFrom(p[6] + 2);
  p[8] = blankFrom(p[7] + 1);
  p[9] = blankFrom(p[8] + 1);
  // All nine are tested, not just the last: after a failed search the next one begins near the
  // start of the line again and may find a blank there, so p[9] alone proves nothing.
  for (int k = 1; k <= 9; ++k)
    if (p[k] == 0) throw RunTimeError(kIllegalFunctionCall, 0, "GTUSER.BBS has too few fields");
  // The cut begins at the blank before the field, which Trim removes: in "A ONE TWO " the blanks
  // are at 2 and 6, and field 2 is the four characters " ONE". Valid from k = 2, since p[0] marks
  // no blank.
  auto field = [&](int k) { return Trim(line.substr(p[k - 1] - 1, p[k] - p[k - 1])); };

  s.FirstName = field(2);
  s.LastName = field(3);
  // A semicolon joins the words of a last name, which would otherwise count as separate fields.
  std::replace(s.LastName.begin(), s.LastName.end(), ';', ' ');
  s.CallerName = JoinName(s.FirstName, s.LastName);
  std::string speed = field(5);
  size_t comma = speed.find(',');
  // With a comma the port speed comes first and the caller's speed after it: "19200,2400" sets
  // 19200 and 2400.
  if (comma != std::string::npos) {
    s.PortSpeed = TrimLeft(speed.substr(0, comma));
    s.ConnectSpeed = TrimRight(speed.substr(comma + 1));
  } else {
    s.ConnectSpeed = speed;
  }
  // Tested after the split, so that "LOCAL" anywhere in the field wins over both ways of setting
  // ConnectSpeed.
  if (speed.find("LOCAL") != std::string::npos) {
    s.ConnectSpeed = "LOCAL";
    s.LocalMode = 1;
  }
  if (field(6) == "ANSI") s.ColourMode = -1;
  s.LastCallDate = field(7);
  // Taken from the end of the trimmed line rather than from a numbered field.
  s.LogonTime = Right(line, 5);
  s.LogonMinute = MinutesOfText(s.LogonTime);
  int used = MinutesOf(now) - s.LogonMinute;
  // The smaller of the two limits counts, less the minutes since logon: limits of 60 and 45, a
  // logon at 18:45 and a clock at 19:00 leave 45 - 15 = 30.
  int limit = std::min(Num16(field(8)), Num16(field(9)));
  s.TimeLimit = ClampToInt16(static_cast<int64_t>(limit) - used);
  s.LocalDisplay = -1;
  CleanNames(s);
}

// Names the link to the caller. A descriptor is used only if its number is plain and its real kind
// fits the stated type: type 2, handle 5 and a socket give "fd:5:telnet", type 1 and a terminal
// "fd:5". Everything else falls back to "stdio".
std::string Door32LinkFor(std::string_view commType, std::string_view handle,
                          const std::function<DescriptorKind(int)>& kindOf) {
  std::string h = Trim(handle);
  // Nine digits at most always fit an int, so std::stoi below can neither throw nor overflow.
  bool digits = !h.empty() && h.size() <= 9 &&
                std::all_of(h.begin(), h.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !kindOf) return "stdio";
  int fd = std::stoi(h);
  DescriptorKind kind = kindOf(fd);
  int16_t type = Num16(commType);
  if ((type == 0 || type == 2) && kind == DescriptorKind::kSocket) return "fd:" + std::to_string(fd) + ":telnet";
  if (type == 1 && kind == DescriptorKind::kTerminal) return "fd:" + std::to_string(fd);
  return "stdio";
}

void ParseDoor32Sys(DoorSession& s, std::string_view text, const LocalTime& now,
                    const std::function<DescriptorKind(int)>& kindOf) {
  std::string unused;
  auto line = TakeLines(text, kDoor32Lines, true, unused);
  auto L = [&](int n) -> const std::string& { return line[n - 1]; };
  s.DropFileType = kDoor32Sys;
  s.Door32Link = kindOf ? Door32LinkFor(L(1), L(2), kindOf) : "";
  // Only "LOCAL" on the command line makes this a local session, so the
  // speed line never reads as the local marker.
  s.ConnectSpeed = Upper(L(3)) == "LOCAL" ? "0" : L(3);
  s.PortSpeed = s.ConnectSpeed;
  s.LocalMode = 0;
  s.UserRecord = Num16(L(5));
  s.AliasName = L(7);
  s.CallerName = CleanName(L(6)).empty() ? L(7) : L(6);
  s.SecurityLevel = Num32(L(8));
  s.TimeLimit = Num16(L(9));
  if (Num16(L(10)) >= 1) s.AnsiMode = s.ColourMode = -1;
  s.NodeNumber = std::max<int16_t>(Num16(L(11)), 1);
  SetLogonNow(s, now);
  s.TimesOn = 1;
  s.LastCallDate = "01-01-80";
  s.LocalDisplay = -1;
  CleanNames(s);
}

// --- Binary readers -------------------------------------------------------------

bool PcboardSysSpeedBlank(std::string_view record) {
  // A zero-filled field (a short or empty file) counts as blank too.
  std::string speed = Bytes(record, 18, 5);
  return std::all_of(speed.begin(), speed.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// With callerFields off, the record only accompanies USERS.SYS: the type is set to kUsersSys, and
// the password, minutes used, language and full name in the session are not touched. The padded
// copy kept here is also what the fields are read from, so direct indexing stays in range.
void ParsePcboardSys(DoorSession& s, std::string_view record, bool callerFields) {
  s.PcboardSysRecord = Padded(record, kPcboardSysSize);
  const std::string& r = s.PcboardSysRecord;
  // The flags are two characters of text, not numbers; anything but "-1" is off.
  auto flag = [&](size_t off) -> int16_t { return Bytes(r, off, 2) == "-1" ? -1 : 0; };
  s.DropFileType = callerFields ? kPcboardSys : kUsersSys;
  s.LocalDisplay = flag(0);
  s.PrinterOn = flag(2);
  s.PageBell = flag(4);
  s.CallerAlarm = flag(6);
  s.PcbSysopFlag = Trim(Bytes(r, 8, 1));
  s.ErrorCorrecting = Bytes(r, 9, 2) == "-1" ? 1 : 0;
  bool graphics = r[11] == 'Y';
  s.GraphicsText = graphics ? "Y" : "N";
  s.ColourMode = graphics ? -1 : 0;
  s.NodeChatFlag = Bytes(r, 12, 1);
  s.PortSpeed = Trim(Bytes(r, 13, 5));
  s.ConnectSpeed = Upper(Trim(Bytes(r, 18, 5)));
  s.UserRecord = WordAt(r, 23);
  s.FirstName = Trim(Bytes(r, 25, 15));
  if (callerFields) s.Password = Trim(Bytes(r, 40, 12));
  s.LogonMinute = WordAt(r, 52);
  if (callerFields) s.MinutesUsed = WordAt(r, 54);
  s.LogonTime = Bytes(r, 56, 5);
  s.MinutesAllowed = WordAt(r, 61);
  // The record counts in units of 1024: 100 becomes 102400. UpdatePcboardSys divides again, and
  // the largest word times 1024 still fits 32 bits.
  s.ByteLimit = static_cast<int32_t>(WordAt(r, 63)) * 1024;
  s.Conference = Bytes(r, 65, 1);
  if (callerFields) s.Language = Bytes(r, 80, 4);
  if (callerFields) s.CallerName = Trim(Bytes(r, 84, 25));
  s.TimeLimit = WordAt(r, 109);
  s.NodeNumber = ByteAt(r, 111);
  // The port is a digit in text, while the node number before it is a binary byte.
  s.ComPort = Num16(Bytes(r, 125, 1));
  CleanNames(s);
}

namespace {

// The users file's last call date, stored YYMMDD, as MM-DD-YY.
std::string UsersFileDate(std::string_view r) {
  std::string date = Trim(Bytes(r, 87, 6));
  // "270103" becomes "01-03-27"; UpdateUsersFileRecord reverses this.
  return Mid(date, 3, 2) + "-" + Mid(date, 5, 2) + "-" + Mid(date, 1, 2);
}

}  // namespace

// Without allFields only the three dates are taken, and the rest of the session stays as another
// record set it. The padded record is kept in either case.
void ParseUsersFileRecord(DoorSession& s, std::string_view record, bool allFields) {
  s.UsersFileRecord = Padded(record, kUsersFileRecordSize);
  const std::string& r = s.UsersFileRecord;
  s.LastCallDate = UsersFileDate(r);
  s.ScanDate = Bytes(r, 101, 6);
  s.ExpirationDate = Bytes(r, 185, 6);
  if (!allFields) return;
  s.City = Trim(Bytes(r, 25, 24));
  s.DataPhone = Trim(Bytes(r, 61, 13));
  s.HomePhone = Trim(Bytes(r, 74, 13));
  s.ExpertMode = Bytes(r, 98, 1);
  s.Protocol = Bytes(r, 99, 1);
  // The level is a single byte here, which is why CheckByteFields limits it to 0-255 before the
  // write-back.
  s.SecurityLevel = ByteAt(r, 107);
  s.TimesOn = WordAt(r, 108);
  s.ScreenLines = ByteAt(r, 110);
  s.Uploads = WordAt(r, 111);
  s.Downloads = WordAt(r, 113);
  s.Comment = Bytes(r, 123, 30);
  s.UsedTodayBefore = WordAt(r, 183);
}

namespace {

// The alias of a 285-byte record, when its flag byte does not say "0".
std::string UsersSysAlias(std::string_view r) {
  // The size is tested first, so a short record never has its flag byte looked at and simply has
  // no alias.
  return r.size() >= kUsersSysLongSize && r[258] != '0' ? CleanName(Cleaned(r, 259, 26)) : "";
}

}  // namespace

size_t UsersSysRecordSize(std::string_view record) {
  // The first word tells the two layouts apart: from 1500 up the record is the long one.
  return WordAt(record, 0) >= 1500 ? kUsersSysLongSize : kUsersSysShortSize;
}

void ParseUsersSys(DoorSession& s, std::string_view record) {
  // The record keeps the length the BBS wrote: a file shorter than its
  // version says reads its missing bytes as zeros and is not lengthened.
  s.UsersSysRecord = std::string(record.substr(0, std::min(record.size(), UsersSysRecordSize(record))));
  const std::string& r = s.UsersSysRecord;
  s.DropFileType = kUsersSys;
  s.CallerName = Cleaned(r, 40, 26);
  s.City = Cleaned(r, 66, 25);
  s.Password = Cleaned(r, 91, 13);
  s.DataPhone = Cleaned(r, 104, 14);
  s.HomePhone = Cleaned(r, 118, 14);
  s.ExpertMode = ByteAt(r, 140) == 1 ? "Y" : "N";
  s.Protocol = Cleaned(r, 141, 1);
  // A word here, not a byte as in the users file, so levels above 255 can be read and written.
  s.SecurityLevel = WordAt(r, 145);
  s.TimesOn = WordAt(r, 147);
  s.ScreenLines = ByteAt(r, 149);
  s.Uploads = WordAt(r, 150);
  s.Downloads = WordAt(r, 152);
  s.Comment = Cleaned(r, 158, 31);
  // Remembered so that UpdateUsersSys can add this session's adjustment to it.
  s.UsedTodayBefore = WordAt(r, 220);
  s.MessagesLeft = LongAt(r, 254);
  s.AliasName = UsersSysAlias(r);
  CleanNames(s);
}

std::string UsersFilePathOf(std::string_view pcboardDat) {
  std::vector<std::string> lines = SplitLines(pcboardDat);
  if (lines.size() < 29) throw RunTimeError(kInputPastEnd, 0, "PCBOARD.DAT has no users file line");
  return Trim(lines[28]);
}

// --- The write-back -------------------------------------------------------------

std::string FormatCallInfo(const DoorSession& s) {
  std::string speed = s.ConnectSpeed;
  static const char* const kCodes[][2] = {{"2400", "0"}, {"300", "1"},   {"1200", "2"},
                                          {"9600", "3"}, {"19200", "4"}, {"LOCAL", "5"}};
  // Needs no break after a match: none of the codes equals a speed further down the table, so a
  // speed is replaced once at most.
  for (const auto& code : kCodes)
    if (speed == code[0]) speed = code[1];
  return Joined({s.CallerName, speed, s.City, Num(s.SecurityLevel),                         // 1-4
                 Num(s.MinutesLeft), s.GraphicsText, s.Password, Num(s.UserRecord),         // 5-8
                 Num(s.MinutesUsed), s.CallInfo10, s.CallInfo11, s.Conferences,             // 9-12
                 Num(s.FilesToday), Num(s.DailyKLimit), Num(s.DailyKUsed), Num(s.CallInfo16),  // 13-16
                 s.HomePhone, s.CallInfo18, s.ExpertMode, s.Protocol,                       // 17-20
                 s.ScanDate, Num(s.TimesOn), Num(s.ScreenLines), s.CallInfo24,              // 21-24
                 Num(s.Uploads), Num(s.Downloads), s.CallInfo27, s.CallInfo28,              // 25-28
                 s.ComPortText, s.BirthDate, s.PortSpeed, s.CallInfo32,                     // 29-32
                 s.CallInfo33, s.CallInfo34, Num(s.NodeNumber), s.CallInfo36},              // 33-36
                s);
}

std::string FormatDoorSys(const DoorSession& s) {
  std::vector<std::string> lines = {
      s.ComPortText, s.DoorSys2, Num(s.DoorSys3), Num(s.NodeNumber), s.PortSpeed,              // 1-5
      YesNo(s.ShowsLocally()), YesNo(s.PrinterIsOn()), YesNo(s.PageBellIsOn()),                // 6-8
      YesNo(s.CallerAlarmIsOn()), s.CallerName, s.City, s.HomePhone, s.DataPhone,              // 9-13
      s.Password, Num(s.SecurityLevel), Num(s.TimesOn), DoorSysDateBack(s), s.DoorSys18,       // 14-18
      Num(s.MinutesLeft), s.GraphicsText, Num(s.ScreenLines), s.ExpertMode, s.Conferences,     // 19-23
      TrimLeft(s.Conference), s.ExpirationDate, Num(s.UserRecord), s.Protocol,                 // 24-27
      Num(s.Uploads), Num(s.Downloads), Num(s.DailyKUsed), Num(s.DailyKLimit), s.BirthDate};   // 28-32
  // The short forms end after line 32 or 33, unless the file had more lines;
  // lines kept from beyond line 52 need every line before them in its place.
  size_t count = s.DoorSys33.empty() ? 32 : s.DoorSys34.empty() ? 33 : kDoorSysLines;
  if (!s.ExtraLines.empty()) count = kDoorSysLines;
  count = LinesToWrite(s, count);
  lines.push_back(s.DoorSys33);
  // The list's elements are const, so the loop takes a copy of each, which can then be moved.
  for (std::string line : {s.DoorSys34, s.DoorSys35, s.AliasName, s.DoorSys37,                 // 34-37
                           YesNo(s.ErrorCorrecting == 1), s.DoorSys39, s.DoorSys40,            // 38-40
                           Num(s.DoorSys41), Num(s.DoorSys42), s.ScanDate, s.LogonTime,        // 41-44
                           s.DoorSys45, Num(s.DoorSys46), Num(s.FilesToday), Num(s.UploadK),   // 45-48
                           Num(s.DownloadK), s.Comment, Num(s.DoorSys51), Num(s.MessagesLeft)})  // 49-52
    lines.push_back(std::move(line));
  // All the lines are built first and the surplus cut here, so each keeps its place whichever form
  // is written.
  lines.resize(count);
  return Joined(lines, s);
}

std::string FormatDorInfo(const DoorSession& s) {
  std::vector<std::string> lines = {
      Trim(s.DorInfo1), s.DorInfo2, s.DorInfo3, s.IsLocal() ? "COM0" : s.ComPortText,          // 1-4
      s.DorInfo5, s.DorInfo6, s.FirstName, s.LastName, s.City, s.GraphicsText,                 // 5-10
      NumberText(s.SecurityLevel), NumberText(s.MinutesLeft)};                                  // 11-12
  if (LinesToWrite(s, !s.DorInfo13.empty() || !s.ExtraLines.empty() ? 13 : 12) == 13) lines.push_back(s.DorInfo13);
  return Joined(lines, s);
}

std::string FormatSfDoors(const DoorSession& s) {
  std::vector<std::string> lines = {
      Num(s.UserRecord), s.CallerName, s.Password, s.FirstName,                                // 1-4
      s.ConnectSpeed == "LOCAL" ? "0" : s.ConnectSpeed, Num(s.ComPort), Num(s.MinutesLeft),    // 5-7
      Num(s.SfDoors8), s.SfDoors9, s.SfDoors10, Num(s.SecurityLevel), Num(s.Uploads),          // 8-12
      Num(s.Downloads), Num(s.MinutesAllowed), Num(s.SfDoors15), Num(s.SfDoors16),             // 13-16
      s.SfDoors17, s.SfDoors18, s.SfDoors19, s.SfDoors20,                                      // 17-20
      s.ErrorCorrecting == 1 ? "TRUE" : "FALSE", s.SfDoors22, s.SfDoors23, Num(s.NodeNumber),  // 21-24
      Num(s.SfDoors25), Num(s.FilesToday), Num(s.DailyKLimit), Num(s.DailyKUsed),              // 25-28
      Num(s.UploadK), Num(s.DownloadK), s.HomePhone, s.City};                                  // 29-32
  if (LinesToWrite(s, !s.SfDoors33.empty() || !s.ExtraLines.empty() ? 33 : 32) == 33) lines.push_back(s.SfDoors33);
  return Joined(lines, s);
}

std::string FormatTriBbs(const DoorSession& s) {
  return Joined({Num(s.UserRecord), s.CallerName, s.Password, Num(s.SecurityLevel), s.ExpertMode,  // 1-5
                 YesNo(s.HasAnsi()), Num(s.MinutesLeft), s.HomePhone, s.City, s.BirthDate,          // 6-10
                 Num(s.NodeNumber), Num(s.ComPort), s.ConnectSpeed == "LOCAL" ? "0" : s.ConnectSpeed,  // 11-13
                 s.PortSpeed == "LOCAL" ? "0" : s.PortSpeed, s.TriBbs15,                            // 14-15
                 YesNo(s.ErrorCorrecting == -1), s.TriBbs17, s.SysopName},                          // 16-18
                s);
}

std::string FormatUserInfo(const DoorSession& s) {
  return Joined({s.CallerName, s.ConnectSpeed, s.UserInfo3, s.UserInfo4,                         // 1-4
                 YesNo(s.ErrorCorrecting == 1), s.UserInfo6, s.UserInfo7, Num(s.MinutesLeft),    // 5-8
                 s.UserInfo9, Num(s.UserInfo10), Num(s.UserInfo11), s.UserInfo12,                // 9-12
                 Num(s.UserInfo13), s.UserInfo14, s.AliasName, s.UserInfo16,                     // 13-16
                 Num(s.UserInfo17), Num(s.UserInfo18), Trim(s.ScanDate)},                        // 17-19
                s);
}

// Tells the caller how a type goes back. The types marked kText must be the ones
// FormatTextDropFile has a case for, because any other type gets an empty text from it.
WriteBack WriteBackOf(int16_t dropFileType) {
  switch (dropFileType) {
    case kPcboardSys:
    case kUsersSys: return WriteBack::kRecords;
    case kDoorSys:
    case kCallInfoBbs:
    case kDorInfoDef:
    case kSfDoorsDat:
    case kUserInfoDat:
    case kTriBbsSys: return WriteBack::kText;
    case 5:
    case kGtUserBbs:
    case kDoor32Sys: return WriteBack::kNone;
    default: return WriteBack::kUnknown;
  }
}

std::string FormatTextDropFile(const DoorSession& s) {
  switch (s.DropFileType) {
    case kDoorSys: return FormatDoorSys(s);
    case kCallInfoBbs: return FormatCallInfo(s);
    case kDorInfoDef: return FormatDorInfo(s);
    case kSfDoorsDat: return FormatSfDoors(s);
    case kUserInfoDat: return FormatUserInfo(s);
    case kTriBbsSys: return FormatTriBbs(s);
    default: return "";
  }
}

namespace {

void CheckByte(int64_t v, const char* what) {
  // Throws instead of letting PutByte cut the value to its low eight bits.
  if (v < 0 || v > 255) throw RunTimeError(kIllegalFunctionCall, 0, std::string(what) + " outside 0-255");
}

}  // namespace

void CheckByteFields(const DoorSession& s) {
  CheckByte(s.SecurityLevel, "security level");
  CheckByte(s.ScreenLines, "screen length");
}

void UpdateUsersFileRecord(const DoorSession& s, std::string& record) {
  // Comes before the first change, so a value out of range leaves the record untouched.
  CheckByteFields(s);
  record = Padded(record, kUsersFileRecordSize);
  // Beside USERS.SYS the texts come from USERS.SYS, and one it leaves empty
  // is not its to blank.
  bool fromUsersSys = s.DropFileType == kUsersSys;
  auto text = [&](size_t offset, size_t length, const std::string& value, const std::string& current) {
    // An empty value here means that USERS.SYS had nothing, not that the caller's entry was
    // cleared.
    if (fromUsersSys && value.empty()) return;
    PutChanged(record, offset, length, value, current);
  };
  text(25, 24, s.City, Trim(Bytes(record, 25, 24)));
  text(61, 13, s.DataPhone, Trim(Bytes(record, 61, 13)));
  text(74, 13, s.HomePhone, Trim(Bytes(record, 74, 13)));
  const std::string& d = s.LastCallDate;  // MM-DD-YY to YYMMDD
  // Puts the year first again: "01-03-27" becomes "27" + "01" + "03". An unchanged date keeps its
  // bytes.
  if (d != UsersFileDate(record)) PutFixed(record, 87, 6, Right(d, 2) + Left(d, 2) + Mid(d, 4, 2));
  text(98, 1, s.ExpertMode, Bytes(record, 98, 1));
  text(99, 1, s.Protocol, Bytes(record, 99, 1));
  // This date and the expiration date are read from this record in both forms of
  // ParseUsersFileRecord, so the rule for texts from USERS.SYS is not applied to them.
  PutChanged(record, 101, 6, s.ScanDate, Bytes(record, 101, 6));
  PutByte(record, 107, s.SecurityLevel);
  PutWord(record, 108, s.TimesOn);
  PutByte(record, 110, s.ScreenLines);
  PutWord(record, 111, s.Uploads);
  PutWord(record, 113, s.Downloads);
  text(123, 30, s.Comment, Bytes(record, 123, 30));
  PutChanged(record, 185, 6, s.ExpirationDate, Bytes(record, 185, 6));
}

// Only the fields set below change; the names, the password and the rest of the record stay as
// they were.
void UpdatePcboardSys(const DoorSession& s, std::string& record, bool withLanguage) {
  record = Padded(record, kPcboardSysSize);
  for (auto [offset, flag] : {std::pair<size_t, int16_t>{0, s.LocalDisplay}, {2, s.PrinterOn}, {4, s.PageBell},
                              {6, s.CallerAlarm}}) {
    int16_t current = Bytes(record, offset, 2) == "-1" ? -1 : 0;
    // Compared as on or off, so a field that reads as off but is spelled in another way keeps its
    // two characters.
    if (flag != current) PutFixed(record, offset, 2, NumberText(flag));
  }
  PutChanged(record, 8, 1, s.PcbSysopFlag, Trim(Bytes(record, 8, 1)));
  // Reads the byte as ParsePcboardSys does, where anything but "Y" is "N". A different letter
  // therefore survives unless the setting changed.
  PutChanged(record, 11, 1, s.GraphicsText, record[11] == 'Y' ? "Y" : "N");
  PutChanged(record, 12, 1, s.NodeChatFlag, Bytes(record, 12, 1));
  PutWord(record, 54, s.MinutesUsed);
  PutWord(record, 63, s.ByteLimit / 1024);
  // Both sides are trimmed, so that the padding of the four characters does not pass for a change.
  if (withLanguage) PutChanged(record, 80, 4, Trim(s.Language), Trim(Bytes(record, 80, 4)));
  // The word read as the time limit now carries the minutes left.
  PutWord(record, 109, s.MinutesLeft);
}

void UpdateUsersSys(const DoorSession& s, std::string& record, const LocalTime& now) {
  CheckByte(s.ScreenLines, "screen length");  // the level is a word here
  // The record keeps its length: a field beyond its end is not there to set.
  auto fits = [&](size_t offset, size_t length) { return offset + length <= record.size(); };
  if (fits(39, 1)) PutByte(record, 39, 1);
  // The time has five characters at most, and PutFixed fills the six-byte field with blanks.
  if (fits(134, 6)) PutFixed(record, 134, 6, HourMinuteOfNow(now));
  if (fits(141, 1)) PutChanged(record, 141, 1, s.Protocol, Cleaned(record, 141, 1));
  if (fits(145, 2)) PutWord(record, 145, s.SecurityLevel);
  if (fits(149, 1)) PutByte(record, 149, s.ScreenLines);
  if (fits(150, 2)) PutWord(record, 150, s.Uploads);
  if (fits(152, 2)) PutWord(record, 152, s.Downloads);
  // Adds to the count read at the start instead of replacing it: 30 minutes used before and an
  // adjustment of -10 store 20.
  if (fits(220, 2)) PutWord(record, 220, static_cast<int64_t>(s.TimeAdjust) + s.UsedTodayBefore);
  // The expiration date comes from the users file; without one, USERS.SYS keeps its own.
  if (fits(222, 2) && !s.UsersFileRecord.empty()) PutWord(record, 222, ExpirationDayNumber(s.ExpirationDate));
  // While the flag byte is "0" the alias reads as empty, so a session without an alias leaves
  // these bytes alone.
  if (fits(259, 26)) PutChanged(record, 259, 26, s.AliasName, UsersSysAlias(record));
}

uint16_t ExpirationDayNumber(std::string_view yymmdd) {
  static const int kMonthOffset[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int32_t yy = Num32(Mid(yymmdd, 1, 2));
  int32_t mm = Num32(Mid(yymmdd, 3, 2));
  int32_t dd = Num32(Mid(yymmdd, 5, 2));
  // Whole days for the years at 365.25 each, rounded down, plus the days before the month and the
  // day itself: "911231" gives 33237 + 31 + 334 = 33602. Multiplying before dividing keeps the
  // quarter days. A month outside 1-12 adds nothing, which also keeps the table index in range.
  int64_t day = static_cast<int64_t>(yy) * 36525 / 100 + dd + (mm >= 1 && mm <= 12 ? kMonthOffset[mm] : 0);
  return static_cast<uint16_t>(day & 0xffff);
}

}  // namespace vx
