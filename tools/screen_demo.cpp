// A look at the local screen on a real terminal: colours, box lines,
// arrows, the status rows, and the key codes of what is typed. "q" ends.
// Built as screen_demo in the build folder; not installed.
#include <poll.h>

#include <cstdio>
#include <string>

#include "platform/console.h"

int main() {
  vx::ConsoleChoice choice;
  choice.localSession = true;
  auto console = vx::MakeConsole(choice);
  if (!console->Attached()) {
    std::fprintf(stderr, "no terminal\n");
    return 1;
  }
  vx::ScreenModel& s = console->screen();
  // Keeps ordinary output in rows 1 to 23, away from the two status rows.
  s.SetWindow(1, 23);
  s.Write("\x1b[2J\x1b[1;37;44m\x1b[2;5H\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb");
  s.Write("\x1b[3;5H\xba Varnex   \xba\x1b[4;5H\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc");
  // Fills rows 6 to 21, one for each text colour. There are only eight backgrounds, so fg & 7
  // repeats them: colour 9 is shown beside background 1.
  for (int fg = 0; fg < 16; ++fg) {
    s.MoveCursor(6 + fg, 5);
    s.SetColour(fg, 0);
    s.Write("colour " + std::to_string(fg) + " \xdb\xdb\xb0\xb1\xb2");
    s.SetColour(15, fg & 7);
    s.Write(" on bg " + std::to_string(fg & 7));
  }
  s.Write("\x1b[6;40H\x1b[0;31;40m Press (\x1b[0m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0m\x1b[1;31;40m) to Continue ");
  s.Write("\x1b[8;40H\x1b[1;33m\xda\xc4\xc4\xc2\xc4\xc4\xbf\x1b[9;40H\xb3  \xb3  \xb3\x1b[10;40H\xc0\xc4\xc4\xc1\xc4\xc4\xd9");
  s.SetWindow(1, 25);
  s.SetColour(0, 7);
  s.MoveCursor(24, 1);
  s.PutText(std::string(80, ' '));
  // One cell short of the full row, so the cursor never passes the last cell of the screen.
  s.PutText(std::string(79, ' '));
  s.MoveCursor(24, 1);
  s.SetColour(14, 4);
  s.PutText("1 ");
  s.SetColour(0, 7);
  // PutText shows the byte 0x1b as an arrow, whereas Write would take it as the start of an escape
  // sequence.
  s.PutText("(LOCAL) Sysop   \x18 = Time+  \x19 = Time-  \x1a = Level+  \x1b = Level-");
  s.MoveCursor(25, 1);
  s.PutText("  F3=Print[N]  F4=Page[N]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat");
  // Narrowed again so that long key output cannot run into the status rows.
  s.SetWindow(1, 23);
  s.SetColour(15, 0);
  s.MoveCursor(22, 1);
  s.Write("Keys: ");
  for (;;) {
    console->Present();
    pollfd p{console->PollFd(), POLLIN, 0};
    ::poll(&p, 1, -1);
    // One wake-up may bring several keys, so all are read until an empty string says none is left.
    for (std::string key = console->ReadKey(); !key.empty(); key = console->ReadKey()) {
      if (key == "q") {
        console->Close();
        return 0;
      }
      std::string shown;
      // The unsigned type keeps bytes above 127 positive. An arrow key sent as ESC [ A would show
      // as 27,91,65, here.
      for (unsigned char c : key) shown += std::to_string(c) + ",";
      s.Write(shown + " ");
    }
  }
}
