// The drop-file readers fed arbitrary file contents. The first byte picks
// the reader: the pure parsers of each format with their write-back
// formatters, or the whole reader of the door (file names, the files beside
// the drop file, the fatal report) followed by the write-back.
//
// Input: one selector byte, then the drop file's bytes. For the whole reader
// the rest splits at separator lines into the drop file, PCBOARD.DAT, the
// users file "USERS", the PCBOARD.SYS beside a USERS.SYS, the DOOR.SYS beside
// a USERINFO.DAT and the door configuration lines.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/dropfiles.h"
#include "fuzz_common.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace {

using namespace vx;

const LocalTime kNow{2026, 6, 15, 10, 30, 15, 0};

// A caller's descriptors, without looking at this process's own.
DescriptorKind KindOf(int fd) {
  switch (fd & 3) {
    case 0: return DescriptorKind::kClosed;
    case 1: return DescriptorKind::kSocket;
    case 2: return DescriptorKind::kTerminal;
    default: return DescriptorKind::kOther;
  }
}

// The write-back of whatever was read; a field that does not fit is error 5.
void WriteBack(DoorSession& s) {
  (void)FormatTextDropFile(s);
  try {
    CheckByteFields(s);
  } catch (const RunTimeError& e) {
    if (e.code != kIllegalFunctionCall) abort();
    return;
  }
  if (!s.UsersFileRecord.empty()) {
    std::string record = s.UsersFileRecord;
    UpdateUsersFileRecord(s, record);
    if (record.size() != s.UsersFileRecord.size()) abort();
  }
  if (!s.PcboardSysRecord.empty()) {
    std::string record = s.PcboardSysRecord;
    UpdatePcboardSys(s, record, s.DropFileType == kPcboardSys);
    if (record.size() != s.PcboardSysRecord.size()) abort();
  }
  if (!s.UsersSysRecord.empty()) {
    std::string record = s.UsersSysRecord;
    UpdateUsersSys(s, record, kNow);
    if (record.size() != s.UsersSysRecord.size()) abort();
  }
}

void Parse(uint8_t selector, std::string_view bytes) {
  DoorSession s;
  s.DropFilePath = "C:\\BBS\\DORINFO" + std::string(1, static_cast<char>('0' + selector % 10)) + ".DEF";
  try {
    switch (selector % 12) {
      case 0: ParseCallInfo(s, bytes); break;
      case 1: ParseDoorSys(s, bytes, kNow); break;
      case 2: ParseDorInfo(s, bytes, kNow); break;
      case 3: ParseSfDoors(s, bytes, kNow); break;
      case 4: ParseTriBbs(s, bytes, kNow); break;
      case 5:
        ParseDoorSys(s, "", kNow);
        ParseUserInfo(s, bytes);
        break;
      case 6: ParseGtUser(s, bytes, kNow); break;
      case 7: ParseDoor32Sys(s, bytes, kNow, selector & 0x80 ? std::function<DescriptorKind(int)>(KindOf) : nullptr); break;
      case 8: ParsePcboardSys(s, bytes, (selector & 0x80) != 0); break;
      case 9: ParseUsersFileRecord(s, bytes, (selector & 0x80) != 0); break;
      case 10: ParseUsersSys(s, bytes); break;
      case 11: s.UsersFilePath = UsersFilePathOf(bytes); break;
    }
  } catch (const RunTimeError& e) {
    // Only the short GTUSER.BBS line and the short PCBOARD.DAT are refused this way.
    if (e.code != kIllegalFunctionCall && e.code != kInputPastEnd) abort();
    return;
  }
  WriteBack(s);
}

constexpr std::array<const char*, 11> kNames = {"PCBOARD.SYS", "USERS.SYS",    "DOOR.SYS",   "CALLINFO.BBS",
                                                "DORINFO1.DEF", "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS",
                                                "TRIBBS.SYS",  "DOOR32.SYS",  "dorinfo.def"};

void WholeReader(uint8_t selector, std::string_view data) {
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  scratch.Clear();
  const std::string name = kNames[(selector >> 4) % kNames.size()];
  scratch.Write(name, fuzz::Part(data, 0));
  if (!fuzz::Part(data, 1).empty()) scratch.Write("PCBOARD.DAT", fuzz::Part(data, 1));
  if (!fuzz::Part(data, 2).empty()) scratch.Write("USERS", fuzz::Part(data, 2));
  if (name == "USERS.SYS") scratch.Write("PCBOARD.SYS", fuzz::Part(data, 3));
  if (name == "USERINFO.DAT") scratch.Write("DOOR.SYS", fuzz::Part(data, 4));
  std::vector<std::string> config = SplitLines(fuzz::Part(data, 5));

  fuzz::FakeDoor f(60 * 1000);
  f.door.platform().namedLink = ParseLinkSetting("stdio");
  DoorSession& s = f.door.session;
  s.DropFilePath = scratch.path() + "/" + name;
  try {
    f.door.ReadDropFile(config);
    f.door.WriteDropFile();
  } catch (const SessionEnded&) {
    // A refused drop file ends the run through the fatal report.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  uint8_t selector = data[0];
  if ((selector & 0x0f) == 0x0f)
    WholeReader(selector, bytes);
  else
    Parse(selector, bytes);
  return 0;
}
