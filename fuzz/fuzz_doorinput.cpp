// DoorInput fed arbitrary caller bytes (and, when asked, arbitrary local
// keys: the sysop's function keys, chat and shell), on the virtual clock.
//
// Input: four header bytes (maxLen; flags; time-out; start place), then the
// caller's bytes, a separator line, the local keys, a separator line, the
// prompt. Flags: 1 autoReturn, 2 echo, 4 ANSI, 8 local session, 16 FOSSIL,
// 32 local display, 64 local keys, 128 a time-out.
//
// Every answer that comes back holds only printable characters, no more of
// them than maxLen allows; the tracked cursor stays on the screen; and the
// run ends (answer, time-out, hang-up, keyboard time-out), never hangs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_common.h"

namespace {

using namespace vx;

void Check(const DoorSession& s, int maxLen, bool localKeys) {
  if (s.CursorRow < 1 || s.CursorRow > 25 || s.CursorCol < 1 || s.CursorCol > 80) abort();
  if (localKeys || s.InputText == "-1") return;  // the sysop's chat shares InputText
  if (maxLen > 0 && s.InputText.size() > static_cast<size_t>(maxLen)) abort();
  for (unsigned char c : s.InputText)
    if (c < 32 || c > 126) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int maxLen = data[0];
  const uint8_t flags = data[1];
  const int32_t timeout = flags & 128 ? data[2] : 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const bool localKeys = (flags & 64) != 0;

  fuzz::FakeDoor f(3600 * 1000);
  f.link.hangUpWhenIdle = 5000;
  f.door.platform().namedLink = ParseLinkSetting("stdio");
  DoorSession& s = f.door.session;
  s.CallerName = "Fuzz Caller";
  s.BbsName = "Fuzz BBS";
  s.DropFileType = kDoor32Sys;  // nothing to write back
  s.LocalMode = flags & 8 ? 1 : 0;
  s.ConnectSpeed = s.LocalMode ? "LOCAL" : "38400";
  s.LocalDisplay = flags & 32 ? -1 : 0;
  s.AnsiMode = s.ColourMode = flags & 4 ? -1 : 0;
  s.UseFossil = flags & 16 ? 1 : 0;
  s.NodeNumber = 1;
  s.TimeLimit = 60;
  s.MinutesLeft = 60;
  s.KeyTimeout = 60;
  s.CursorRow = static_cast<int16_t>(1 + data[3] % 24);
  s.CursorCol = static_cast<int16_t>(1 + (data[3] * 7) % 80);
  s.DoorStartMinute = static_cast<int16_t>(f.door.Minutes());
  s.LastActivity = f.door.Seconds();

  std::string_view caller = fuzz::Part(rest, 0);
  // The caller's bytes arrive in pieces, cut after each CR.
  while (!caller.empty()) {
    size_t cut = caller.find('\r');
    cut = cut == std::string_view::npos ? caller.size() : cut + 1;
    f.link.Type(std::string(caller.substr(0, cut)), 20);
    caller.remove_prefix(cut);
  }
  if (localKeys) {
    std::string_view keys = fuzz::Part(rest, 1);
    while (!keys.empty()) {
      size_t n = keys[0] == '\0' && keys.size() >= 2 ? 2 : 1;
      f.console.Press(std::string(keys.substr(0, n)), 30);
      keys.remove_prefix(n);
    }
  }
  const std::string prompt(fuzz::Part(rest, 2));

  try {
    f.door.OpenPort();
    f.door.carrierWatch = true;
    f.door.StatusLine();
    // Answer after answer until the caller has said everything.
    for (int call = 0; call < 64; ++call) {
      f.door.DoorInput({.text = prompt,
                        .fg = 11,
                        .maxLength = maxLen,
                        .autoReturn = (flags & 1) != 0,
                        .timeout = timeout,
                        .answerFg = 10,
                        .echo = (flags & 2) != 0});
      Check(s, maxLen, localKeys);
      if (f.link.scriptDone() && !localKeys) break;
    }
  } catch (const SessionEnded&) {
    // Hung up, timed out or thrown out by the sysop: the run is over.
  }
  return 0;
}
