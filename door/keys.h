// The caller's keys from the caller's bytes. A terminal sends a cursor or
// function key as an escape sequence (CSI: ESC [ parameters final byte;
// SS3: ESC O letter), and answers a cursor-position query the same way; each
// is one key here, never letters; the keypad's keys in application mode
// (ESC O p .. ESC O y, ESC O M) are the digits and Enter they show. A sequence split across reads gets a short
// wait for its rest; an ESC with nothing after it is a lone ESC key.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vx {

struct CallerKey {
  enum class Kind { kByte, kSequence, kEscape };
  Kind kind = Kind::kByte;
  uint8_t byte = 0;      // kByte: the byte
  std::string sequence;  // kSequence: the whole sequence, ESC included
  bool IsByte() const { return kind == Kind::kByte; }
  // A cursor-position report: CSI row ; column R. Gives the row and column.
  bool IsPositionReport(int* row = nullptr, int* col = nullptr) const;
  bool operator==(const CallerKey&) const = default;
};

class KeyAssembler {
 public:
  // How long the rest of a split sequence may take to come.
  static constexpr int64_t kSequenceWaitMs = 300;
  // Longer is no key of any terminal: the sequence is dropped whole.
  static constexpr size_t kLongestSequence = 32;

  // One byte, read at `nowMs`; keys made whole by it go to `keys`. A byte
  // goes on what is held however late it is read: it may have waited for a
  // busy door. A byte that cannot go on a sequence ends it (a broken one is
  // dropped, a lone ESC is a key) and then counts by itself.
  void Take(uint8_t byte, int64_t nowMs, std::deque<CallerKey>& keys);
  // Called when nothing more is waiting: what is held once its wait is over
  // at `nowMs` goes, a lone ESC as a key, an unfinished sequence dropped.
  void Expire(int64_t nowMs, std::deque<CallerKey>& keys);
  // When the held bytes expire; nullopt when nothing is held.
  std::optional<int64_t> Deadline() const;
  void Reset();

 private:
  enum class State { kIdle, kEscape, kCsi, kCsiBracket, kSs3 };
  void Finish(std::deque<CallerKey>& keys);
  State state_ = State::kIdle;
  std::string held_;
  int64_t startedMs_ = 0;
};

}  // namespace vx
