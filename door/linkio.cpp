// The caller's link as the framework sees it: nothing goes out in local mode
// or before the port is open, the carrier watch acts once it is armed, and
// every wait sleeps in the kernel (or on the virtual clock) instead of spinning.
#include <cctype>
#include <cmath>
#include <vector>

#include "door/watch.h"

#include "door/portico.h"
#include "platform/numbers.h"
#include "platform/signals.h"

namespace vx {

Portico::Portico(Platform platform)
    : platform_(std::move(platform)), output_([this](std::string_view bytes) { ToLink(bytes); }) {}
Portico::~Portico() = default;

bool Portico::LinkInUse() const { return PortOpen() && session.LocalMode != 1; }

void Portico::SendText(std::string_view bytes) {
  if (!LinkInUse() || bytes.empty()) return;
  output_.Print(bytes, session.AnsiMode == -1);
  if (carrierWatch && NoCarrier()) CarrierLost();
}

void Portico::ToLink(std::string_view bytes) {
  const std::string said = look_.Pass(bytes);
  // The caller's character set is the last stage before the link.
  if (said.empty()) return;
  const Charset set = charsetKnown_ ? charset_ : Charset::kAscii;
  if (set == Charset::kCp437)
    link_->SendText(said);
  else
    link_->SendText(EncodeForCaller(said, set));
}

void Portico::SendVerbatim(std::string_view bytes) {
  if (!LinkInUse() || bytes.empty()) return;
  output_.Verbatim(bytes);
  if (carrierWatch && NoCarrier()) CarrierLost();
}

void Portico::FlushOutput() {
  if (!LinkInUse()) return;
  output_.Flush();
  if (carrierWatch && NoCarrier()) CarrierLost();
}

// PORTICO_OUTPUT names the output, "full" or "lean"; unnamed, a serial line
// whose caller connected slower than 19,200 bit/s gets lean output.
bool Portico::LeanOutputWanted() const {
  std::string named = Trim(platform_.env.Get("PORTICO_OUTPUT"));
  for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (named == "lean") return true;
  if (named == "full") return false;
  const double speed = TextValue(session.ConnectSpeed);
  return link_->IsSerialDevice() && speed > 0 && speed < 19200;
}

bool Portico::InputWaiting() {
  if (!LinkInUse()) return false;
  bool waiting = CallerByteWaiting();
  if (carrierWatch && NoCarrier()) CarrierLost();
  return waiting;
}

int Portico::ReadByte() {
  if (!LinkInUse()) return 0;
  return TakeCallerByte();
}

void Portico::PurgeInput() {
  if (!LinkInUse()) return;
  link_->PurgeInput();
  utf8_.Reset();
  decoded_.reset();
  keys_.Reset();
  callerKeys_.clear();
}

bool Portico::NoCarrier() {
  if (!PortOpen()) return false;
  return link_->NoCarrier() || HangupRequested();
}

void Portico::OpenPort() {
  if (!link_) {
    LinkChoice choice;
    choice.link = platform_.namedLink.Named() ? platform_.namedLink : ParseLinkSetting(session.Door32Link);
    choice.comPort = session.ComPort;
    link_ = platform_.makeLink(choice);
    output_.SetLean(LeanOutputWanted());
  }
  if (!charsetRead_) {
    charsetRead_ = true;
    if (auto set = ParseCharsetSetting(platform_.env.Get("PORTICO_CHARSET"))) {
      charset_ = *set;
      charsetSet_ = true;
    }
  }
  if (session.UseFossil == 1) {
    // There is no FOSSIL driver here: the open answers its signature when
    // the link opened, and the start-up's "not initialized" stop otherwise.
    session.FossilStatus = 0;
    try {
      link_->Open();
    } catch (const RunTimeError&) {
      return;
    }
    portOpen_ = true;
    session.FossilStatus = kFossilSignature;
    return;
  }
  link_->Open();
  portOpen_ = true;
}

void Portico::ClosePort() {
  // What lean output still holds goes first (no carrier test: every ending comes here).
  if (LinkInUse()) output_.Flush();
  if (link_ && portOpen_) link_->Close();
  portOpen_ = false;
}

void Portico::RefreshPort() {
  if (link_ && portOpen_) link_->Refresh();
  output_.Forget();
}

LocalTime Portico::Now() { return platform_.clock.Now(); }
int32_t Portico::Seconds() { return SecondsOf(Now()); }
int Portico::Minutes() { return MinutesOf(Now()); }

void Portico::WaitForInput(int64_t deadline) {
  // After SIGHUP/SIGTERM every wait would return at once: act on it here
  // (or, once an ending has disarmed the watch, let the caller finish).
  if (HangupRequested()) {
    if (carrierWatch) CarrierLost();
    return;
  }
  FlushOutput();
  const bool mirror = session.LocalDisplay == -1;
  platform_.console.ShowMirror(mirror);
  platform_.console.Present();
  std::vector<Waitable*> watch{&platform_.console};
  // A link whose carrier is gone would wake every wait at once.
  if (LinkInUse() && !link_->NoCarrier()) watch.push_back(link_.get());
  if (watch_) {
    watch_->Show(local(), mirror);
    watch_->Waitables(watch);
  }
  platform_.clock.Wait(deadline, watch);
}

void Portico::TakeLocalKeys() {
  for (std::string key = platform_.console.ReadKey(); !key.empty(); key = platform_.console.ReadKey())
    pendingKeys_.push_back(std::move(key));
  if (!watch_) return;
  std::vector<std::string> refusals;
  watch_->Poll(session, watchKeys_, refusals);
  for (const std::string& line : refusals) ReportOnStderr(line);
}

std::string Portico::ReadLocalKey() {
  TakeLocalKeys();
  std::deque<std::string>& from = pendingKeys_.empty() ? watchKeys_ : pendingKeys_;
  if (from.empty()) return "";
  keyFromWatcher_ = &from == &watchKeys_;
  std::string key = std::move(from.front());
  from.pop_front();
  return key;
}

void Portico::OpenWatch() {
  if (!platform_.watchSockets || watch_) return;
  std::string why;
  auto listener = platform_.watchSockets->Listen(platform_.files.PathOf(WatchSocketName(session.NodeNumber)), &why);
  if (!listener) {
    ReportOnStderr("this session cannot be watched: " + why);
    return;
  }
  watch_ = std::make_unique<SysopWatch>(std::move(listener));
}

void Portico::PauseSeconds(double seconds, bool localKeyEnds) {
  // n seconds are n x 18 ticks of the 18.2 Hz PC clock.
  int64_t ticks = std::llround(seconds * 18);
  int64_t deadline = platform_.clock.Millis() + ticks * 10000 / 182;
  for (;;) {
    if (carrierWatch && NoCarrier()) CarrierLost();
    // A hang-up signal ends the pause (and would wake every wait at once).
    if (HangupRequested()) return;
    TakeLocalKeys();
    if (localKeyEnds && !(pendingKeys_.empty() && watchKeys_.empty())) {
      ReadLocalKey();
      return;
    }
    if (platform_.clock.Millis() >= deadline) return;
    WaitForInput(deadline);
    // Take what the caller sent, so that the next wait sleeps again.
    if (LinkInUse()) link_->InputWaiting();
  }
}

}  // namespace vx
