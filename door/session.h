// DoorSession: the door framework's one record of shared state. There is one
// instance for the life of the program; the framework and the game read and
// write its fields directly.
//
// Flags keep their own encodings: fields marked (-1) hold -1 or 0 and are
// tested against -1; fields marked (1) hold 1 or 0 and are tested against 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// DropFileType codes.
enum DropFileKind : int16_t {
  kNoDropFile = 0,
  kPcboardSys = 1,
  kUsersSys = 2,
  kDoorSys = 3,
  kCallInfoBbs = 4,
  kDorInfoDef = 6,
  kSfDoorsDat = 7,
  kUserInfoDat = 8,  // read together with the DOOR.SYS beside it
  kGtUserBbs = 9,
  kTriBbsSys = 10,
  kDoor32Sys = 11,
};

// What a FOSSIL driver answers when it is there.
inline constexpr int16_t kFossilSignature = 6484;

struct DoorSession {
  // Start-up and file locations.
  std::string CommandLine;  // the command line as typed, leading blanks removed
  std::string ConfigPath;
  std::string DropFilePath;
  int16_t DropFileType = kNoDropFile;
  std::string BbsName;
  std::string SysopFirstName, SysopLastName, SysopName;
  std::string PcbDatPath;
  std::string UsersFilePath;

  // Connection.
  int16_t ComPort = 0;
  std::string ComPortText;
  int16_t UseFossil = 0;  // (1)
  int16_t IrqLine = 0;
  int16_t FossilStatus = 0;  // kFossilSignature when the driver answered
  int16_t LocalMode = 0;  // (1)
  std::string ConnectSpeed;  // exactly "LOCAL" for a local session
  std::string PortSpeed;
  int16_t ErrorCorrecting = 0;  // nonzero = yes; 1 or -1 by the format read

  // The caller.
  std::string CallerName;
  std::string FirstName, LastName;
  std::string AliasName;
  // The name the game files and shows the caller under (PORTICO_NAME); empty
  // only when the drop file gave neither a name nor an alias.
  std::string PlayerName;
  std::string City, HomePhone, DataPhone;
  std::string Password;  // only ever written back to the file it came from
  std::string BirthDate;
  int16_t UserRecord = 0;
  int32_t SecurityLevel = 0;
  int16_t TimesOn = 0;
  std::string LastCallDate;
  std::string ExpertMode, Protocol, Comment, ExpirationDate, ScanDate;
  int32_t Uploads = 0, Downloads = 0;
  int32_t FilesToday = 0, DailyKLimit = 0, DailyKUsed = 0, UploadK = 0, DownloadK = 0, MessagesLeft = 0;
  int16_t ScreenLines = 0;
  int16_t NodeNumber = 0;
  std::string Conference, Conferences;
  int16_t UsedTodayBefore = 0;
  int32_t ByteLimit = 0;
  int16_t MinutesAllowed = 0;

  // Terminal and local console.
  int16_t AnsiMode = 0;      // (-1)
  int16_t ColourMode = 0;    // (-1)
  std::string GraphicsText;
  int16_t LocalDisplay = 0;  // (-1)
  int16_t CursorRow = 1, CursorCol = 1;
  int16_t PrinterOn = 0, PageBell = 0, CallerAlarm = 0;  // (-1)
  std::string PcbSysopFlag;  // "", " ", "N" or "X"
  std::string NodeChatFlag;
  std::string Language;
  std::string InputText;

  // Time keeping (minutes and seconds after midnight).
  std::string LogonTime;  // HH:MM
  int16_t LogonMinute = 0;
  int16_t DoorStartMinute = 0;
  int16_t TimeLimit = 0;
  int16_t TimeAdjust = 0;
  int16_t MinutesUsed = 0;
  int16_t MinutesLeft = 0;
  int32_t LastActivity = 0;
  int16_t KeyTimeout = 0;

  // Door identity and constant texts.
  std::string DoorName;
  std::string DoorVersion;
  std::string CrLf, EscChar, SpaceChar;

  // Raw drop-file records, rewritten whole by the write-back.
  std::string PcboardSysRecord;  // 128 bytes (a longer file keeps its tail on disk)
  std::string UsersFileRecord;   // 400 bytes
  std::string UsersSysRecord;    // 258 or 285 bytes

  // Pass-through slots: values that travel from a drop file line back into it.
  std::string CallInfo10, CallInfo11, CallInfo18, CallInfo24, CallInfo27, CallInfo28, CallInfo32,
      CallInfo33, CallInfo34, CallInfo36;
  int32_t CallInfo16 = 0;
  std::string DoorSys2, DoorSys18, DoorSys33, DoorSys34, DoorSys35, DoorSys37, DoorSys39, DoorSys40,
      DoorSys45;
  int16_t DoorSys3 = 0, DoorSys41 = 0, DoorSys42 = 0, DoorSys51 = 0;
  int32_t DoorSys46 = 0;
  std::string DorInfo1, DorInfo2, DorInfo3, DorInfo5, DorInfo6, DorInfo13;
  std::string SfDoors9, SfDoors10, SfDoors17, SfDoors18, SfDoors19, SfDoors20, SfDoors22, SfDoors23,
      SfDoors33;
  int32_t SfDoors8 = 0, SfDoors15 = 0, SfDoors16 = 0, SfDoors25 = 0;
  std::string TriBbs15, TriBbs17;
  std::string UserInfo3, UserInfo4, UserInfo6, UserInfo7, UserInfo9, UserInfo12, UserInfo14, UserInfo16;
  int16_t UserInfo10 = 0, UserInfo11 = 0, UserInfo13 = 0;
  int32_t UserInfo17 = 0, UserInfo18 = 0;
  // Lines after a format's last line (TRIBBS.SYS with the alias in line 19),
  // written back after the format's lines exactly as read.
  std::string ExtraLines;
  // The format's lines of a text drop file as read, blanks included: the
  // write-back keeps each line whose value did not change, and every line.
  std::vector<std::string> DropFileText;
  // The line end the BBS wrote it with; the write-back uses the same.
  std::string DropFileLineEnd = "\r\n";
  // The link that a DOOR32.SYS names ("fd:5:telnet"), when PORTICO_LINK is unset.
  std::string Door32Link;

  // The framework's own one-shot flags (1).
  int16_t NoNewlineOnce = 0;
  int16_t HelpLineShown = 0;
  int16_t InChat = 0;

  // The flags as what they mean; each keeps its stored encoding above.
  bool IsLocal() const { return LocalMode == 1; }
  bool UsesFossil() const { return UseFossil == 1; }
  bool HasAnsi() const { return AnsiMode == -1; }
  bool HasColour() const { return ColourMode == -1; }
  bool ShowsLocally() const { return LocalDisplay == -1; }
  bool PrinterIsOn() const { return PrinterOn == -1; }
  bool PageBellIsOn() const { return PageBell == -1; }
  bool CallerAlarmIsOn() const { return CallerAlarm == -1; }
  bool NoNewlineIsDue() const { return NoNewlineOnce == 1; }
  bool HelpLineIsShown() const { return HelpLineShown == 1; }
  bool IsInChat() const { return InChat == 1; }
};

}  // namespace vx
