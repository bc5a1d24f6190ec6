// The caller's line: everything between the link and the screens. It owns
// the link and its stages (telnet on the link; the character set, the keys
// and full or lean output here), holds the caller's output until the door
// waits, and keeps the one state of the line: up, hung up (SIGHUP/SIGTERM),
// or lost (the carrier gone).
//
// Output goes out whole before every wait (Flush), and at once when it asks
// something of the caller's terminal (a bell, a cursor query), so that the
// caller sees one send per screen between two waits.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/bbslook.h"
#include "door/calleroutput.h"
#include "door/charset.h"
#include "door/keys.h"
#include "platform/clock.h"
#include "platform/link.h"
#include "platform/signals.h"

namespace vx {

class CallerLine {
 public:
  enum class State { kUp, kHungUp, kLost };

  CallerLine(Clock& clock, HangupSignal& hangup);
  ~CallerLine();

  // --- The link ------------------------------------------------------------
  // Takes the link the factory made for `setting` (not yet open).
  void Attach(std::unique_ptr<Link> link, const LinkSetting& setting);
  bool Attached() const { return link_ != nullptr; }
  // Opens the link (RunTimeError 68 when it cannot be).
  void Open();
  // Hands the link back (after a Flush, unless what is held is to be dropped).
  void Close();
  bool IsOpen() const { return link_ != nullptr && open_; }
  bool IsSerialDevice() const { return link_ != nullptr && link_->IsSerialDevice(); }
  // The idle refresh: a serial line gets its settings again, and the caller's
  // screen is drawn whole by the next lean frame.
  void Refresh();

  // --- The state -------------------------------------------------------------
  // Looks at the signal and the link once; a line once gone stays gone.
  State state();
  bool Gone() { return state() != State::kUp; }
  // A hang-up signal came (with or without a link).
  bool HungUp() const { return hangup_.Raised(); }

  // --- Output ----------------------------------------------------------------
  void SetLean(bool lean) { output_.SetLean(lean); }
  bool Lean() const { return output_.lean(); }
  void SetCharset(Charset set) { charset_ = set; }
  Charset charset() const { return charset_; }
  // A print as full output makes it (`ansiCaller`: the caller has ANSI).
  void Print(std::string_view bytes, bool ansiCaller);
  // Bytes that go out as they are with full and lean output alike.
  void Verbatim(std::string_view bytes);
  // Everything held goes to the caller: before any wait. When the caller's
  // window changed size since the last screen, this one is drawn whole.
  void Flush();
  // The caller's window as last seen (nullopt: the link does not know it).
  std::optional<CallerSize> WindowSize() const { return size_; }
  // The caller's screen is no longer known (a chat, a shell): the next
  // lean frame draws it whole.
  void Forget() { output_.Forget(); }

  // --- Input -----------------------------------------------------------------
  // The caller's next key, escape sequences whole; nullopt when none is whole
  // by now. Never waits.
  std::optional<CallerKey> NextKey();
  // When bytes held for the rest of a sequence give up waiting.
  std::optional<int64_t> KeyDeadline() const { return keys_.Deadline(); }
  // Takes what the caller sent into the key queue, so that a wait sleeps again.
  void Pump();
  // Drops the terminal's reports (late answers to queries) from what waits;
  // true when anything came from the caller.
  bool DropReports();
  // Everything received and not yet taken is dropped.
  void PurgeInput();
  // What a wait sleeps on: the link while it is up (a gone one would wake
  // every wait at once), and the hang-up signal.
  void Waitables(std::vector<Waitable*>& out);

 private:
  void ToLink(std::string_view bytes);
  bool ByteWaiting();
  uint8_t TakeByte();
  void SendHeld();
  bool ReadsBytesAsTheyAre() const;

  Clock& clock_;
  HangupSignal& hangup_;
  std::unique_ptr<Link> link_;
  bool open_ = false;
  State state_ = State::kUp;
  Charset charset_ = Charset::kCp437;
  CallerOutput output_;
  BbsLook look_;  // clears that home and resets that are grey on black, on every terminal
  std::string held_;  // output not yet sent
  Utf8Reader utf8_;
  std::optional<uint8_t> decoded_;  // a byte read back from UTF-8, not yet taken
  KeyAssembler keys_;
  std::deque<CallerKey> queue_;
  std::optional<CallerSize> size_;
};

}  // namespace vx
