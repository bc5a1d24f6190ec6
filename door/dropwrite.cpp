// The write-back: the BBS gets its drop file back, updated, in the file it
// wrote (rewritten in place: the BBS owns the name and the permissions).
#include "door/dropfiles.h"
#include "door/portico.h"

namespace vx {

void Portico::WriteDropFile() {
  DoorSession& s = session;
  FileSystem& files = platform_.files;
  try {
    switch (WriteBackOf(s.DropFileType)) {
      case WriteBack::kRecords: {
        // Nothing is written unless every byte field fits.
        CheckByteFields(s);
        // A users file gone since the start is reported, never made anew.
        if (!files.Exists(s.UsersFilePath)) throw RunTimeError(kFileNotFound, 0, s.UsersFilePath + " is missing");
        UpdateUsersFileRecord(s, s.UsersFileRecord);
        files.WriteAt(s.UsersFilePath,
                      (static_cast<int64_t>(s.UserRecord) - 1) * static_cast<int64_t>(kUsersFileRecordSize),
                      s.UsersFileRecord);
        bool pcboard = s.DropFileType == kPcboardSys;
        UpdatePcboardSys(s, s.PcboardSysRecord, pcboard);
        // Only the record: bytes after it (a 144-byte PCBOARD.SYS) stay as they are.
        files.WriteAt(pcboard ? s.DropFilePath : PathBeside(s.DropFilePath, 9, "PCBOARD.SYS"), 0,
                      s.PcboardSysRecord);
        if (!pcboard) {
          UpdateUsersSys(s, s.UsersSysRecord, Now());
          files.WriteAt(s.DropFilePath, 0, s.UsersSysRecord);
        }
        break;
      }
      case WriteBack::kText:
        files.Overwrite(s.DropFilePath, FormatTextDropFile(s));
        break;
      case WriteBack::kNone:
      case WriteBack::kUnknown:
        break;
    }
  } catch (const RunTimeError& e) {
    ReportError(e.code, e.location != 0 ? e.location : kLocWriteBack);
  }
}

}  // namespace vx
