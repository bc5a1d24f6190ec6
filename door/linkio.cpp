// The caller's line as the framework sees it: nothing goes out in local mode
// or before the port is open, the carrier watch acts once it is armed, and
// every wait sleeps in the kernel (or on the virtual clock) instead of spinning.
#include <cmath>
#include <vector>

#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

Portico::Portico(Platform platform)
    : platform_(std::move(platform)),
      line_(platform_.clock, platform_.hangup ? *platform_.hangup : ProcessHangupSignal()),
      desk_(platform_.console, platform_.watchSockets, [](std::string_view line) { ReportOnStderr(line); }) {}
Portico::~Portico() = default;

bool Portico::LinkInUse() const { return PortOpen() && !session.IsLocal(); }

void Portico::SendText(std::string_view bytes) {
  if (LinkInUse()) line_.Print(bytes, session.HasAnsi());
}

void Portico::SendVerbatim(std::string_view bytes) {
  if (LinkInUse()) line_.Verbatim(bytes);
}

void Portico::FlushOutput() {
  if (!LinkInUse()) return;
  line_.Flush();
  if (carrierWatch && line_.Gone()) CarrierLost();
}

// PORTICO_OUTPUT names the output, "full" or "lean"; unnamed, a serial line
// whose caller connected slower than 19,200 bit/s gets lean output.
bool Portico::LeanOutputWanted() const {
  const PorticoOptions::Output named = Options().output;
  if (named != PorticoOptions::Output::kAuto) return named == PorticoOptions::Output::kLean;
  const double speed = TextValue(session.ConnectSpeed);
  return line_.IsSerialDevice() && speed > 0 && speed < 19200;
}

void Portico::PurgeInput() {
  if (LinkInUse()) line_.PurgeInput();
}

void Portico::OpenPort() {
  if (!line_.Attached()) {
    LinkChoice choice;
    if (platform_.namedLink.Named()) {
      choice.link = platform_.namedLink;
    } else {
      choice.link = ParseLinkSetting(session.Door32Link);
      // DOOR32.SYS's telnet socket: the BBS negotiated it, and may have
      // taken the telnet off altogether.
      choice.link.telnetOpening = false;
    }
    choice.comPort = session.ComPort;
    line_.Attach(platform_.makeLink(choice), choice.link);
    line_.SetLean(LeanOutputWanted());
    // PORTICO_CHARSET chooses the set at the first open; auto leaves it to the probe.
    const PorticoOptions::Charset set = Options().charset;
    charsetSet_ = set != PorticoOptions::Charset::kAuto;
    if (set == PorticoOptions::Charset::kCp437) line_.SetCharset(Charset::kCp437);
    if (set == PorticoOptions::Charset::kUtf8) line_.SetCharset(Charset::kUtf8);
    if (set == PorticoOptions::Charset::kLatin1) line_.SetCharset(Charset::kLatin1);
  }
  if (session.UsesFossil()) {
    // There is no FOSSIL driver here: the open answers its signature when
    // the link opened, and the start-up's "not initialized" stop otherwise.
    session.FossilStatus = 0;
    try {
      line_.Open();
    } catch (const RunTimeError&) {
      return;
    }
    session.FossilStatus = kFossilSignature;
    return;
  }
  line_.Open();
}

void Portico::ClosePort() {
  // What output still holds goes first (no carrier test: every ending comes here).
  if (LinkInUse()) line_.Flush();
  line_.Close();
}

void Portico::RefreshPort() { line_.Refresh(); }

LocalTime Portico::Now() { return platform_.clock.Now(); }
int32_t Portico::Seconds() { return SecondsOf(Now()); }
int Portico::Minutes() { return MinutesOf(Now()); }

void Portico::WaitForInput(int64_t deadline) {
  // After SIGHUP/SIGTERM every wait would return at once: act on it here
  // (or, once an ending has disarmed the watch, let the caller finish).
  if (line_.HungUp()) {
    if (carrierWatch) CarrierLost();
    return;
  }
  FlushOutput();
  NoteASmallWindow();
  desk_.Show(local(), session.ShowsLocally());
  std::vector<Waitable*> watch;
  desk_.Waitables(watch);
  if (LinkInUse()) line_.Waitables(watch);
  platform_.clock.Wait(deadline, watch);
}

void Portico::PauseSeconds(double seconds, bool localKeyEnds) {
  // n seconds are n x 18 ticks of the 18.2 Hz PC clock.
  int64_t ticks = std::llround(seconds * 18);
  int64_t deadline = platform_.clock.Millis() + ticks * 10000 / 182;
  for (;;) {
    if (carrierWatch && NoCarrier()) CarrierLost();
    // A hang-up signal ends the pause (and would wake every wait at once).
    if (line_.HungUp()) return;
    desk_.TakeKeys(session);
    if (localKeyEnds && desk_.KeyWaiting()) {
      ReadLocalKey();
      return;
    }
    if (platform_.clock.Millis() >= deadline) return;
    WaitForInput(deadline);
    // Take what the caller sent, so that the next wait sleeps again.
    if (LinkInUse()) line_.Pump();
  }
}

}  // namespace vx
