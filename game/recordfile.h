// A file of fixed-length records, numbered from 1, over the file seam.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/records.h"
#include "platform/files.h"

namespace vx {

class RecordFile {
 public:
  // Opening a missing file creates it empty.
  RecordFile(FileSystem& files, std::string name, size_t recordLength);

  // File length / record length, rounded half to even.
  int64_t Count();
  // Record n; nullopt when it starts at or past the end of the file (a cut
  // last record reads with zeros for its missing bytes). n below 1 is error 63.
  std::optional<std::string> Read(int64_t n);
  // Writes record n; n = Count() + 1 appends. n below 1 is error 63.
  void Write(int64_t n, std::string_view bytes);

  const std::string& name() const { return name_; }

 private:
  FileSystem& files_;
  std::string name_;
  size_t length_;
};

// Typed access to the three game files.
template <typename Record>
class Records {
 public:
  Records(FileSystem& files, std::string name) : file_(files, std::move(name), Record::kSize) {}
  int64_t Count() { return file_.Count(); }
  std::optional<Record> Read(int64_t n) {
    auto bytes = file_.Read(n);
    if (!bytes) return std::nullopt;
    return Record::Decode(*bytes);
  }
  void Write(int64_t n, const Record& r) { file_.Write(n, r.Encode()); }

 private:
  RecordFile file_;
};

using StockFile = Records<StockRecord>;
using PlayerFile = Records<PlayerRecord>;
using TradeFile = Records<TradeRecord>;

}  // namespace vx
