// What an ANSI-BBS terminal does of itself, said outright for the terminals
// of the VT family, which do otherwise: a clear of the whole screen homes the
// cursor (ESC [ H follows it), and a reset is grey on black (ESC [ 0 m, and
// the default colours of SGR 39 and 49, name 37 and 40), whatever theme the
// caller's terminal has. On an ANSI-BBS terminal the bytes added change
// nothing. Every byte for the caller passes here, the door's prints and its
// screen files alike; a sequence split between two sends is held until its
// end comes.
#pragma once

#include <string>
#include <string_view>

namespace vx {

class BbsLook {
 public:
  // The bytes to send for `bytes`; a sequence not yet ended is kept back.
  std::string Pass(std::string_view bytes);
  // The caller's terminal starts afresh (nothing of a sequence is under way).
  void Reset() { held_.clear(); }

 private:
  std::string Finished(const std::string& sequence) const;
  std::string held_;  // an escape sequence under way, ESC included
};

}  // namespace vx
