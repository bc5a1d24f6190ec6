// A group of whole-record writes across the game's files that lands all or
// nothing, whatever stops the program (a crash, a kill, the power).
//
// The new contents of every record of the group go to the redo journal
// first, which is flushed to disk; then they are written to their files,
// which are flushed in turn; then the journal is removed. A journal found
// complete at the next start is applied again: it holds whole records, so
// applying it twice gives what applying it once gave.
//
// The folder may be shared with other users, so a journal found at the start
// is trusted only as far as it is confined: whole records of the game's own
// record files, inside them or one past the end. Any other journal (damaged,
// or aimed elsewhere) is kept aside under another name and not applied.
//
// A group never waits for the caller or prints anything, so a hang-up is
// only acted on before or after it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace vx {

inline constexpr const char* kJournalFile = "trade.jnl";
inline constexpr const char* kSetAsideJournal = "trade.jnl.bad";

struct JournalWrite {
  std::string file;
  int64_t offset = 0;
  std::string bytes;
  bool operator==(const JournalWrite&) const = default;
};

class WriteGroup {
 public:
  explicit WriteGroup(FileSystem& files) : files_(files) {}

  // Record n (from 1) of a record file; a later Put of the same record
  // replaces the earlier one.
  template <typename Record>
  void Put(const std::string& file, int64_t n, const Record& record) {
    Stage(file, n, Record::kSize, record.Encode());
  }
  bool empty() const { return writes_.empty(); }

  // Journal, flush, write the records, flush, remove the journal. A journal
  // already there is replayed first: a group never replaces one it did not write.
  void Commit();

 private:
  void Stage(const std::string& file, int64_t n, size_t size, std::string bytes);
  FileSystem& files_;
  std::vector<JournalWrite> writes_;
  std::map<std::pair<std::string, int64_t>, size_t> staged_;  // (file, offset) -> index in writes_
};

// Finishes the group that a stopped run left behind: a confined journal is
// applied and removed; any other is renamed to kSetAsideJournal and `report`
// hears why. True when one was applied.
bool ReplayJournal(FileSystem& files, const std::function<void(const std::string&)>& report = {});

// The journal's bytes, and back; nullopt for a torn or damaged journal.
std::string EncodeJournal(const std::vector<JournalWrite>& writes);
std::optional<std::vector<JournalWrite>> DecodeJournal(std::string_view bytes);

}  // namespace vx
