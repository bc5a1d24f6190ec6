// The last stage before the caller's link: full output sends every print as
// the door made it; lean output keeps a model of the caller's screen and
// sends only what changes it. A lean frame goes out whenever the door is
// about to wait (Flush), and bells, cursor queries and scrolls go out at
// their moment, so that at every wait the caller's screen is cell for cell
// what full output would have made it.
//
// Lean output works in code page 437 cells; any conversion of the bytes for
// the link comes after it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "door/callerscreen.h"

namespace vx {

class CallerOutput : private CallerScreen::ScrollWatch {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit CallerOutput(Sink toLink);

  void SetLean(bool lean) { lean_ = lean; }
  bool lean() const { return lean_; }

  // The bytes of a print as full output sends them. Only a caller with ANSI
  // gets lean output; plain text goes out as it is.
  void Print(std::string_view bytes, bool ansiCaller);
  // Bytes that go out as they are in both modes (screen files).
  void Verbatim(std::string_view bytes);
  // Before the door waits: the caller's screen catches up with the prints
  // (and its cursor goes where they left it, unless `placeCursor` is false).
  void Flush(bool placeCursor = true);
  // The caller's screen can no longer be trusted (a chat, a shell, the line
  // set up again): the next frame clears it and draws everything.
  void Forget();
  // The caller's window changed size, and its rows may have moved: lean
  // output draws the next frame whole; full output draws the picture whole
  // at once, where it has followed it since a clear.
  void WindowChanged();

 private:
  struct Frame;  // a painter on the caller's screen, and taking its work over
  void BeforeScroll() override;
  void Send(std::string_view bytes) {
    if (!bytes.empty()) toLink_(bytes);
  }
  void Resync(std::string_view clear);
  void Follow(std::string_view bytes, bool ansiCaller);  // full output: the picture kept
  void HandOver(std::string bytes);

  Sink toLink_;
  bool lean_ = false;
  // What the prints make the caller's screen (what full output would show).
  CallerScreen target_;
  // What the caller's screen shows; `shownKnown_` false: nothing of it is known.
  CallerScreen shown_;
  bool shownKnown_ = false;
  bool cursorKnown_ = false;
  bool lookKnown_ = false;
  // The prints went where the model cannot follow: they pass as they are
  // until a clear of the whole screen makes the picture known again.
  bool lost_ = true;
  bool pending_ = false;  // prints since the last frame
  bool verbatim_ = false;
  std::string unit_;  // the bytes of the character or sequence under way
  // The picture before the unit under way, kept where the unit may not be
  // followed; and, while the row is in doubt, the picture at column 80 and
  // the bytes since, which go out again when the model gives up.
  CallerScreen before_;
  CallerScreen wrapStart_;
  std::string sinceWrap_;
  // Full output: the picture is known (an ANSI caller's prints followed since a clear).
  bool fullKnown_ = false;
};

}  // namespace vx
