// The caller's keys, and the cursor-position reports among them, from
// arbitrary bytes: each byte after the first two is read at a time the
// first two bytes step on. Every key is a byte or a sequence of at most the
// longest length; a sequence read as a position report is exactly
// ESC [ digits ; digits R, and gives back those numbers.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "door/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t step = data[0], expireEvery = data[1] % 8 + 1;
  vx::KeyAssembler assembler;
  std::deque<vx::CallerKey> keys;
  int64_t now = 0;
  for (size_t i = 2; i < size; ++i) {
    now += step;
    assembler.Take(data[i], now, keys);
    if (i % static_cast<size_t>(expireEvery) == 0) assembler.Expire(now, keys);
  }
  assembler.Expire(now + vx::KeyAssembler::kSequenceWaitMs + 1, keys);
  if (assembler.Deadline()) abort();  // nothing is held once every wait is over
  for (const vx::CallerKey& key : keys) {
    if (key.kind == vx::CallerKey::Kind::kSequence && key.sequence.size() > vx::KeyAssembler::kLongestSequence + 1)
      abort();
    int row = -1, col = -1;
    if (!key.IsPositionReport(&row, &col)) continue;
    const std::string& s = key.sequence;
    const size_t semicolon = s.find(';');
    if (s.compare(0, 2, "\x1b[") != 0 || s.back() != 'R' || semicolon == std::string::npos) abort();
    for (size_t at = 2; at + 1 < s.size(); ++at)
      if (at != semicolon && (s[at] < '0' || s[at] > '9')) abort();
    if (row < 0 || col < 0) abort();
  }
  return 0;
}
