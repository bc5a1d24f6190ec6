/*
 * Turns a 1-based record number into a byte offset and moves one whole record per call through the
 * FileSystem; no position or record is kept between calls.
 */
#include "game/recordfile.h"

#include "platform/errors.h"

namespace vx {

RecordFile::RecordFile(FileSystem& files, std::string name, size_t recordLength)
    : files_(files), name_(std::move(name)), length_(recordLength) {
  files_.CreateIfMissing(name_);
}

int64_t RecordFile::Count() { return RecordCount(files_.Size(name_), length_); }

std::optional<std::string> RecordFile::Read(int64_t n) {
  if (n < 1) throw RunTimeError(kBadRecordNumber, 0, name_ + ": record " + std::to_string(n));
  int64_t offset = (n - 1) * static_cast<int64_t>(length_);
  std::string bytes = files_.ReadAt(name_, offset, length_);
  if (bytes.empty()) return std::nullopt;
  bytes.resize(length_, '\0');
  return bytes;
}

void RecordFile::Write(int64_t n, std::string_view bytes) {
  if (n < 1) throw RunTimeError(kBadRecordNumber, 0, name_ + ": record " + std::to_string(n));
  std::string record(bytes.substr(0, length_));
  // Zero-filling a short record to full length keeps a rewrite from leaving old bytes in its tail;
  // with 20-byte records, record 3 covers bytes 40 to 59.
  record.resize(length_, '\0');
  files_.WriteAt(name_, (n - 1) * static_cast<int64_t>(length_), record);
}

}  // namespace vx
