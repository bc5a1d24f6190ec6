// The caller's terminal: code page 437 or UTF-8, found by a probe after ANSI
// detection (the line, callerline.h, converts and reads back the set).
#include <algorithm>
#include <string>

#include "door/portico.h"

namespace vx {

namespace {

constexpr std::string_view kPositionQuery = "\x1b[6n";

}  // namespace

void Portico::DetectCharset(int row, int col, int64_t deadline) {
  if (charsetSet_ || !LinkInUse()) return;
  Clock& clock = platform_.clock;
  SendVerbatim(std::string(kCharsetProbe) + std::string(kPositionQuery));
  for (;;) {
    if (auto key = ReadCallerKey()) {
      int r = 0, c = 0;
      if (key->IsPositionReport(&r, &c)) {
        if (r == row) line_.SetCharset(JudgeProbe(col, c));
        break;
      }
      continue;
    }
    desk_.TakeKeys(session);
    const int64_t until = std::max(deadline, line_.KeyDeadline().value_or(0));
    if (clock.Millis() >= until) break;
    WaitForInput(std::min(until, line_.KeyDeadline().value_or(until)));
  }
  // The probe's marks go: back to where the cursor was, the rest of the row erased.
  SendText("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[K");
}

}  // namespace vx
