#include "game/journal.h"

#include <algorithm>
#include <map>

#include "game/records.h"

#include "platform/errors.h"
#include "platform/little_endian.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// Layout, little-endian:
//   "VXREDO01"
//   u32 number of writes
//   per write: u16 name length, the name, i64 offset, u32 length, the bytes
//   u64 FNV-1a of everything before it
constexpr std::string_view kMagic = "VXREDO01";
constexpr size_t kLargestWrite = 1 << 16;

void PutUnsigned(std::string& out, uint64_t v, int bytes) { AppendLittleEndian(out, v, static_cast<size_t>(bytes)); }

uint64_t Checksum(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

class Cursor {
 public:
  explicit Cursor(std::string_view in) : in_(in) {}
  bool Unsigned(uint64_t& v, int bytes) {
    if (in_.size() - pos_ < static_cast<size_t>(bytes)) return false;
    v = LittleEndianAt(in_, pos_, static_cast<size_t>(bytes));
    pos_ += bytes;
    return true;
  }
  bool Bytes(std::string& out, size_t n) {
    if (in_.size() - pos_ < n) return false;
    out.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

// Only plain names in the game folder; anything else is damage.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name != "." && name != "..";
}

// Why the writes reach outside the game's records, or "" when each one is a
// whole record of stocks.dat, player.dat or trade.dat, inside the file or
// just past its end (an append).
std::string Confine(FileSystem& files, const std::vector<JournalWrite>& writes) {
  std::map<std::string, int64_t> records;  // per file: its record count as the writes go
  for (const auto& w : writes) {
    const std::string key = Upper(w.file);
    size_t size = 0;
    if (key == Upper(kStocksFile))
      size = StockRecord::kSize;
    else if (key == Upper(kPlayerFile))
      size = PlayerRecord::kSize;
    else if (key == Upper(kTradeFile))
      size = TradeRecord::kSize;
    else
      return "it names " + w.file + ", which is none of the game's record files";
    auto [at, added] = records.try_emplace(key, 0);
    if (added) at->second = std::max<int64_t>(RecordCount(files.Size(w.file), size), 0);
    const int64_t n = w.offset / static_cast<int64_t>(size);
    if (w.bytes.size() != size || w.offset % static_cast<int64_t>(size) != 0 || n > at->second)
      return "it writes " + std::to_string(w.bytes.size()) + " bytes at byte " + std::to_string(w.offset) + " of " +
             w.file + ", which is not a record of that file";
    at->second = std::max(at->second, n + 1);
  }
  return "";
}

void Apply(FileSystem& files, const std::vector<JournalWrite>& writes) {
  std::map<std::string, std::string> touched;  // one spelling per file
  // Records that follow each other in one file go in one write: a split
  // rewrites every player record, and one write per record would open the
  // file as many times.
  for (size_t i = 0; i < writes.size();) {
    const JournalWrite& first = writes[i];
    const std::string key = Upper(first.file);
    std::string run = first.bytes;
    size_t j = i + 1;
    while (j < writes.size() && writes[j].offset == first.offset + static_cast<int64_t>(run.size()) &&
           Upper(writes[j].file) == key)
      run += writes[j++].bytes;
    files.WriteAt(first.file, first.offset, run);
    touched.emplace(key, first.file);
    i = j;
  }
  for (const auto& [key, name] : touched) files.Sync(name);
}

}  // namespace

std::string EncodeJournal(const std::vector<JournalWrite>& writes) {
  std::string out(kMagic);
  PutUnsigned(out, writes.size(), 4);
  for (const auto& w : writes) {
    PutUnsigned(out, w.file.size(), 2);
    out += w.file;
    PutUnsigned(out, static_cast<uint64_t>(w.offset), 8);
    PutUnsigned(out, w.bytes.size(), 4);
    out += w.bytes;
  }
  PutUnsigned(out, Checksum(out), 8);
  return out;
}

std::optional<std::vector<JournalWrite>> DecodeJournal(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 4 + 8 || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::string_view body = bytes.substr(0, bytes.size() - 8);
  Cursor tail(bytes.substr(body.size()));
  uint64_t sum = 0;
  if (!tail.Unsigned(sum, 8) || sum != Checksum(body)) return std::nullopt;

  Cursor in(body.substr(kMagic.size()));
  uint64_t count = 0;
  if (!in.Unsigned(count, 4)) return std::nullopt;
  std::vector<JournalWrite> writes;
  for (uint64_t i = 0; i < count; ++i) {
    JournalWrite w;
    uint64_t nameLength = 0, offset = 0, length = 0;
    if (!in.Unsigned(nameLength, 2) || !in.Bytes(w.file, nameLength) || !PlainName(w.file)) return std::nullopt;
    if (!in.Unsigned(offset, 8) || static_cast<int64_t>(offset) < 0) return std::nullopt;
    if (!in.Unsigned(length, 4) || length > kLargestWrite || !in.Bytes(w.bytes, length)) return std::nullopt;
    w.offset = static_cast<int64_t>(offset);
    writes.push_back(std::move(w));
  }
  if (in.pos() != body.size() - kMagic.size()) return std::nullopt;
  return writes;
}

void WriteGroup::Stage(const std::string& file, int64_t n, size_t size, std::string bytes) {
  if (n < 1) throw RunTimeError(kBadRecordNumber, 0, file + ": record " + std::to_string(n));
  bytes.resize(size, '\0');
  int64_t offset = (n - 1) * static_cast<int64_t>(size);
  auto [at, added] = staged_.try_emplace({Upper(file), offset}, writes_.size());
  if (!added) {
    writes_[at->second].bytes = std::move(bytes);
    return;
  }
  writes_.push_back({file, offset, std::move(bytes)});
}

void WriteGroup::Commit() {
  if (writes_.empty()) return;
  // A journal here is another writer's unfinished group (one that died): it
  // is finished, never replaced, or its half would stay half.
  ReplayJournal(files_);
  // ReplaceWhole flushes the journal before it takes the name, so the name
  // never reaches a journal that is only half on disk.
  files_.ReplaceWhole(kJournalFile, EncodeJournal(writes_));
  Apply(files_, writes_);
  files_.Remove(kJournalFile);
  writes_.clear();
  staged_.clear();
}

bool ReplayJournal(FileSystem& files, const std::function<void(const std::string&)>& report) {
  if (!files.Exists(kJournalFile)) return false;
  std::string why;
  std::optional<std::vector<JournalWrite>> writes;
  try {
    writes = DecodeJournal(files.ReadAll(kJournalFile));
    why = writes ? Confine(files, *writes) : "it is damaged";
  } catch (const RunTimeError& e) {
    why = std::string("it cannot be read (") + e.what() + ")";
  }
  if (!why.empty()) {
    files.RenameOver(kJournalFile, kSetAsideJournal);
    if (report)
      report(std::string(kJournalFile) + " was not applied: " + why + "; it is kept as " + kSetAsideJournal);
    return false;
  }
  Apply(files, *writes);
  files.Remove(kJournalFile);
  return true;
}

}  // namespace vx
