// Lean output against full output: one program of screen operations played
// on two doors, one with each output, and both sends fed to the tests'
// reference terminal. At every wait the two screens must be the same, cell
// for cell and cursor too.
//
// Input: operations, one byte each, with their arguments in the bytes after
// it: 0 a print (style, place, length, text), 1 a clear, 2 line ends, 3 an
// erase to the end of a row, 4 a wait, 5 a box, 6 the caller's screen no
// longer trusted (after a chat or shell).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "support/terminal_model.h"

namespace {

using namespace vx;

struct Side {
  explicit Side(const char* output) : f(3600 * 1000) {
    f.env.values["PORTICO_OUTPUT"] = output;
    f.door.platform().namedLink = ParseLinkSetting("stdio");
    DoorSession& s = f.door.session;
    s.CallerName = "Fuzz Caller";
    s.LocalMode = 0;
    s.ConnectSpeed = "38400";
    s.AnsiMode = s.ColourMode = -1;
    s.NodeNumber = 1;
    f.door.OpenPort();
  }
  // The wait: what the door holds goes out, and the terminal shows it.
  std::string Screen() {
    f.door.line().Flush();
    terminal.Feed(f.link.sent);
    f.link.sent.clear();
    return terminal.Picture(24);
  }
  fuzz::FakeDoor f;
  test::ReferenceTerminal terminal{24};
};

// The fuzzer's bytes as a reader that gives 0 once they run out.
struct Reader {
  std::string_view data;
  uint8_t Next() {
    if (data.empty()) return 0;
    const auto b = static_cast<uint8_t>(data.front());
    data.remove_prefix(1);
    return b;
  }
  bool Done() const { return data.empty(); }
};

// Text of the door's own kind: printable characters and code page 437
// pictures (controls and escapes are not the door's text).
std::string Text(Reader& in) {
  std::string text;
  for (int n = in.Next() % 48; n > 0; --n) {
    uint8_t c = in.Next();
    if (c < 32 || c == 127 || c == 255) c = static_cast<uint8_t>('a' + c % 26);
    text.push_back(static_cast<char>(c));
  }
  return text;
}

void Play(Portico& door, uint8_t op, Reader& args) {
  switch (op) {
    case 0: {
      const uint8_t style = args.Next(), place = args.Next();
      TextStyle t{.fg = style % 16, .bg = (style >> 4) % 8, .blink = (style & 0x80) != 0};
      if (place & 1) t.row = 1 + args.Next() % 23;
      if (place & 2) t.col = 1 + args.Next() % 80;
      t.newline = (place & 4) != 0;
      t.centre = (place & 8) != 0;
      t.markup = (place & 16) != 0;
      door.DoorPrint(Text(args), t);
      break;
    }
    case 1: door.ClearScreen(args.Next() % 32); break;
    case 2: door.NewLines(1 + args.Next() % 3); break;
    case 3: {
      const int row = 1 + args.Next() % 23, col = 1 + args.Next() % 80;
      door.ClearToEol(row, col, args.Next() % 8);
      break;
    }
    case 5: {
      Box box;
      box.top = 1 + args.Next() % 22;
      box.left = 1 + args.Next() % 78;
      box.bottom = box.top + 1 + args.Next() % (23 - box.top);
      box.right = box.left + 1 + args.Next() % (80 - box.left);
      box.border = args.Next() % 5;
      box.fillBg = args.Next() % 8;
      box.fillFg = 7;
      door.DrawBox(box, Text(args));
      break;
    }
    case 6: door.ForgetCallerScreen(); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Side full("full"), lean("lean");
  if (!lean.f.door.LeanOutput() || full.f.door.LeanOutput()) abort();
  Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
  try {
    for (int ops = 0; ops < 200 && !in.Done(); ++ops) {
      const uint8_t op = in.Next() % 7;
      if (op == 4) {
        if (full.Screen() != lean.Screen()) abort();
        continue;
      }
      // Both doors read the same arguments.
      Reader forLean = in;
      Play(full.f.door, op, in);
      Play(lean.f.door, op, forLean);
    }
  } catch (const SessionEnded&) {
    return 0;
  }
  if (full.Screen() != lean.Screen()) abort();
  return 0;
}
