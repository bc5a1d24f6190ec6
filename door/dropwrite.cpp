// The write-back: the BBS gets its drop file back, updated, in the file it
// wrote. A text drop file is replaced whole through a scratch file beside it
// (the old or the new file, whatever stops the door), keeping the owner,
// group and mode the BBS gave it; where the door may not make files in that
// folder it is rewritten in place.
#include "door/dropfiles.h"
#include "door/portico.h"

namespace vx {

namespace {

// "DOOR.SYS" -> "DOOR.$$$", in the drop file's folder.
std::string ScratchBeside(const std::string& path) {
  size_t base = path.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = path.rfind('.');
  return (dot == std::string::npos || dot < base ? path : path.substr(0, dot)) + ".$$$";
}

void ReplaceDropFile(FileSystem& files, const std::string& path, const std::string& bytes) {
  if (!files.FolderOf(path).writable) {
    files.Overwrite(path, bytes);
    return;
  }
  const std::string scratch = ScratchBeside(files.PathOf(path));
  files.WriteScratch(scratch, bytes);
  try {
    files.RenameOver(scratch, path);
  } catch (const RunTimeError&) {
    try {
      files.Remove(scratch);
    } catch (const RunTimeError&) {
      // The failure to report is the rename's.
    }
    throw;
  }
}

}  // namespace

void Portico::WriteDropFile() {
  DoorSession& s = session;
  FileSystem& files = platform_.files;
  try {
    switch (WriteBackOf(s.DropFileType)) {
      case WriteBack::kRecords: {
        // Nothing is written unless every byte field fits.
        CheckByteFields(s);
        // Without a users file at the start there is none to write; one
        // gone since the start is reported, never made anew.
        if (!s.UsersFileRecord.empty()) {
          if (!files.Exists(s.UsersFilePath)) throw RunTimeError(kFileNotFound, 0, s.UsersFilePath + " is missing");
          UpdateUsersFileRecord(s, s.UsersFileRecord);
          files.WriteAt(s.UsersFilePath,
                        (static_cast<int64_t>(s.UserRecord) - 1) * static_cast<int64_t>(kUsersFileRecordSize),
                        s.UsersFileRecord);
        }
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
        ReplaceDropFile(files, s.DropFilePath, FormatTextDropFile(s));
        break;
      case WriteBack::kNone:
      case WriteBack::kUnknown:
        break;
    }
  } catch (const RunTimeError& e) {
    ReportError(e.code, e.location != 0 ? e.location : kLocWriteBack, e.what());
  }
}

}  // namespace vx
