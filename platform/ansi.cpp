#include "platform/ansi.h"

namespace vx {

// Placeholder parser: printable bytes and controls only, escapes dropped.
void AnsiParser::Feed(std::string_view bytes, AnsiHandler& handler) {
  for (unsigned char c : bytes) {
    if (c == 27) continue;
    if (c < 32) handler.Control(c);
    else handler.Print(c);
  }
}

}  // namespace vx
