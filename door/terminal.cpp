// The caller's terminal: code page 437, UTF-8 (ambiguous widths narrow or
// wide) or Latin-1, found by a probe after ANSI detection (the line,
// callerline.h, converts and reads back the set).
#include <algorithm>
#include <optional>
#include <string>

#include "door/portico.h"

namespace vx {

namespace {

constexpr std::string_view kPositionQuery = "\x1b[6n";

}  // namespace

void Portico::DetectCharset(int row, int col, int64_t deadline) {
  if (charsetSet_ || !LinkInUse()) return;
  Clock& clock = platform_.clock;
  // The probe's bytes go as they are; no answer keeps code page 437.
  line_.SetCharset(Charset::kCp437);
  SendVerbatim(std::string(kCharsetProbe) + std::string(kPositionQuery) + std::string(kCharsetProbeC1) +
               std::string(kPositionQuery));
  // Both answers come in the one round trip.
  std::optional<int> first, second;
  for (;;) {
    if (auto key = ReadCallerKey()) {
      int r = 0, c = 0;
      if (!key->IsPositionReport(&r, &c)) {
        // Keys that never stop coming do not hold the probe past its time.
        if (clock.Millis() >= deadline) break;
        continue;
      }
      if (r != row) break;  // the line wrapped: no judging from columns
      (first ? second : first) = c;
      if (second) break;
      continue;
    }
    desk_.TakeKeys(session);
    const int64_t until = std::max(deadline, line_.KeyDeadline().value_or(0));
    if (clock.Millis() >= until) break;
    WaitForInput(std::min(until, line_.KeyDeadline().value_or(until)));
  }
  if (first) line_.SetCharset(JudgeProbe(col, *first, second));
  // The probe's marks go: back to where the cursor was, the rest of the row erased.
  SendText("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[K");
}

namespace {

// The whole screen as the scroll region; the cursor stays where it is
// (setting a region homes it).
constexpr std::string_view kWholeScreen = "\x1b[s\x1b[r\x1b[u";

}  // namespace

// A BBS may leave a scroll region (a status bar below it): line ends at its
// foot would scroll only the rows above. The game has the whole screen.
void Portico::TakeTheWholeScreen() {
  if (LinkInUse() && session.HasAnsi()) SendVerbatim(kWholeScreen);
}

void Portico::NoteASmallWindow() {
  if (smallWindowNoted_ || !LinkInUse() || !session.HasAnsi()) return;
  const std::optional<CallerSize> size = line_.WindowSize();
  if (!size || (size->columns >= 80 && size->rows >= 24)) return;
  smallWindowNoted_ = true;
  SendText("\x1b[s\x1b[24;1H" + ColourEscape(12, 0, false) + "Your window is " + std::to_string(size->columns) +
           " x " + std::to_string(size->rows) + "; this game needs 80 x 24." + "\x1b[0m\x1b[u");
  FlushOutput();
}

// The BBS gets its terminal back as a shared terminal expects it: no region
// of the door's, the cursor where the door left it.
void Portico::HandBackTheScreen() {
  if (LinkInUse() && session.HasAnsi()) SendVerbatim(kWholeScreen);
}

}  // namespace vx
