// The caller's terminal as it is today: code page 437 or UTF-8, found by a
// probe after ANSI detection; keys that are escape sequences taken whole;
// reports that come when none is awaited dropped.
#include <algorithm>
#include <string>
#include <utility>

#include "door/portico.h"

namespace vx {

namespace {

constexpr std::string_view kPositionQuery = "\x1b[6n";

}  // namespace

bool Portico::CallerByteWaiting() {
  if (charset_ == Charset::kCp437) return link_->InputWaiting();
  // UTF-8 and Latin-1 are read back here, so a character's bytes come as one byte.
  while (!decoded_ && link_->InputWaiting()) {
    const auto byte = static_cast<uint8_t>(link_->ReadByte());
    decoded_ = charset_ == Charset::kLatin1 ? Latin1ToCp437(byte) : utf8_.Take(byte);
  }
  return decoded_.has_value();
}

int Portico::TakeCallerByte() {
  if (charset_ == Charset::kCp437) return link_->ReadByte();
  if (!CallerByteWaiting()) return 0;
  const int b = *decoded_;
  decoded_.reset();
  return b;
}

std::optional<CallerKey> Portico::ReadCallerKey() {
  const int64_t now = platform_.clock.Millis();
  while (callerKeys_.empty() && InputWaiting()) keys_.Take(static_cast<uint8_t>(ReadByte()), now, callerKeys_);
  // Only a look that found nothing more ends a wait for the rest of a key.
  if (callerKeys_.empty()) keys_.Expire(now, callerKeys_);
  if (callerKeys_.empty()) return std::nullopt;
  CallerKey key = std::move(callerKeys_.front());
  callerKeys_.pop_front();
  return key;
}

void Portico::DrainReports() {
  if (!LinkInUse()) return;
  const int64_t now = platform_.clock.Millis();
  while (InputWaiting()) keys_.Take(static_cast<uint8_t>(ReadByte()), now, callerKeys_);
  keys_.Expire(now, callerKeys_);
  callerKeys_.erase(std::remove_if(callerKeys_.begin(), callerKeys_.end(),
                                   [](const CallerKey& k) { return k.kind == CallerKey::Kind::kSequence; }),
                    callerKeys_.end());
}

void Portico::DetectCharset(int row, int col, int64_t deadline) {
  if (charsetSet_ || !LinkInUse()) return;
  Clock& clock = platform_.clock;
  // The probe's bytes go as they are, whatever the set is taken for so far.
  const bool known = std::exchange(charsetKnown_, true);
  SendVerbatim(std::string(kCharsetProbe) + std::string(kPositionQuery) + std::string(kCharsetProbeC1) +
               std::string(kPositionQuery));
  charsetKnown_ = known;
  // Both answers come in the one round trip.
  std::optional<int> first, second;
  for (;;) {
    if (auto key = ReadCallerKey()) {
      int r = 0, c = 0;
      if (!key->IsPositionReport(&r, &c)) continue;
      if (r != row) break;  // the line wrapped: no judging from columns
      (first ? second : first) = c;
      if (second) break;
      continue;
    }
    TakeLocalKeys();
    const int64_t until = std::max(deadline, KeyDeadline().value_or(0));
    if (clock.Millis() >= until) break;
    WaitForInput(std::min(until, KeyDeadline().value_or(until)));
  }
  if (first) charset_ = JudgeProbe(col, *first, second);
  // The probe's marks go: back to where the cursor was, the rest of the row erased.
  SendText("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[K");
}

}  // namespace vx
