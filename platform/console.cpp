#include "platform/console.h"

#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>

#include <curses.h>

#include "platform/cp437.h"

namespace vx {

namespace {

class HeadlessConsole : public LocalConsole {
 public:
  bool Attached() const override { return false; }
  std::string ReadKey() override { return ""; }
  void Present() override {}
  void Suspend() override {}
  void Resume() override {}
  void Close() override {}
};

// How long a lone Escape waits for the rest of a key's sequence.
constexpr int kEscapeDelayMs = 40;

// The PC's scan codes of the letters A-Z, for Alt-letters.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// PC colour numbers to the terminal's (curses) colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string Extended(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// The key code of a function or cursor key, as the PC keyboard gave it.
std::string TranslateKeypad(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) return Extended(static_cast<uint8_t>(0x3B + (key - KEY_F(1))));
  switch (key) {
    case KEY_UP: return Extended(0x48);
    case KEY_DOWN: return Extended(0x50);
    case KEY_LEFT: return Extended(0x4B);
    case KEY_RIGHT: return Extended(0x4D);
    case KEY_HOME: case KEY_A1: return Extended(0x47);
    case KEY_END: case KEY_C1: return Extended(0x4F);
    case KEY_PPAGE: case KEY_A3: return Extended(0x49);
    case KEY_NPAGE: case KEY_C3: return Extended(0x51);
    case KEY_IC: return Extended(0x52);
    case KEY_DC: return Extended(0x53);
    case KEY_ENTER: return "\r";
    case KEY_BACKSPACE: return "\b";
    default: return "";
  }
}

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Box lines and blocks need a UTF-8 terminal. A program starts in the "C"
// locale: take the sysop's own setting, and when that says nothing (plain
// ASCII), assume the UTF-8 that every terminal of today speaks.
void ChooseCharacterSet() {
  if (Utf8Locale()) return;
  std::setlocale(LC_CTYPE, "");
  if (Utf8Locale()) return;
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) return;  // the sysop chose another one
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) && Utf8Locale()) return;
  std::setlocale(LC_CTYPE, "");
}

std::string TerminalNotPrivate(int fd);

class TerminalConsole : public LocalConsole {
 public:
  TerminalConsole() = default;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
  ~TerminalConsole() override { Close(); }

  // Takes over `fd` (a terminal); false when curses cannot run on it, and
  // then the descriptor is closed and nothing is changed.
  bool Open(int fd, const std::string& type, bool keepLastScreen) {
    keepLastScreen_ = keepLastScreen;
    if (tcgetattr(fd, &found_) != 0) {
      ::close(fd);
      return false;
    }
    // Curses reads and writes through streams of its own: one for each way.
    int outFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    in_ = fdopen(fd, "r");
    if (!in_) ::close(fd);
    out_ = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    if (!out_ && outFd >= 0) ::close(outFd);
    if (!in_ || !out_) {
      ReleaseFiles();
      return false;
    }
    fd_ = fd;
    const char* saved = std::setlocale(LC_CTYPE, nullptr);
    savedLocale_ = saved ? saved : "C";
    ChooseCharacterSet();

    std::string term = type;
    if (term.empty()) {
      const char* env = std::getenv("TERM");
      term = env && *env ? env : "xterm";
    }
    screenPtr_ = newterm(term.c_str(), out_, in_);
    if (!screenPtr_) {
      ReleaseFiles();
      std::setlocale(LC_CTYPE, savedLocale_.c_str());
      return false;
    }
    set_term(screenPtr_);
    raw();  // Ctrl-C and Ctrl-Z are keys here, never the end of the caller's session
    noecho();
    nonl();  // Enter reads as 13
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    // A Backspace key that sends a single byte passes it as it is (8, or
    // 127, which the line editor also takes as a backspace).
    if (const char* kbs = tigetstr("kbs"); kbs && kbs != reinterpret_cast<char*>(-1) && std::strlen(kbs) == 1)
      keyok(KEY_BACKSPACE, FALSE);
    SetUpColours();
    for (int ch = 0; ch < 256; ++ch) glyph_[ch] = Glyph(static_cast<uint8_t>(ch));
    cursorShown_ = -1;
    repaint_ = true;
    Present();
    return true;
  }

  bool Attached() const override { return screenPtr_ != nullptr; }
  int PollFd() const override { return Live() ? fd_ : -1; }
  int TerminalFd() const override { return screenPtr_ ? fd_ : -1; }
  std::string ShellRefusal() const override { return named && fd_ >= 0 ? TerminalNotPrivate(fd_) : ""; }
  bool named = false;  // PORTICO_CONSOLE named the terminal

  std::string ReadKey() override {
    if (!Live()) return "";
    set_term(screenPtr_);
    for (;;) {
      wint_t ch = 0;
      int kind = NextInput(ch);
      if (kind == ERR) {
        NoteHangUp();
        return "";
      }
      if (kind == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          repaint_ = true;
          continue;
        }
        std::string key = TranslateKeypad(static_cast<int>(ch));
        if (!key.empty()) return key;
        continue;  // a key the PC keyboard did not have
      }
      if (ch == 27) {
        // Terminals send Alt-letter as Escape and the letter, together; an
        // Escape with nothing behind it (curses waited for the rest of a
        // sequence) is the Escape key.
        wint_t next = 0;
        int nextKind = NextInput(next);
        if (nextKind == OK && next < 128 && std::isalpha(static_cast<int>(next)))
          return Extended(kLetterScan[std::toupper(static_cast<int>(next)) - 'A']);
        if (nextKind != ERR) pushedBack_.push_back({nextKind, next});
        return "\x1b";
      }
      if (ch < 128) return std::string(1, static_cast<char>(ch));
      // A character beyond ASCII gives its PC code when the PC had it.
      for (int code = 128; code < 256; ++code)
        if (Cp437ToUnicode(static_cast<uint8_t>(code)) == ch) return std::string(1, static_cast<char>(code));
    }
  }

  void Present() override {
    if (!Live()) return;
    set_term(screenPtr_);
    const ScreenModel& s = screen_;
    if (mirror_ != mirrorShown_) repaint_ = true;
    if (!repaint_ && s.generation() == shownGeneration_) return;
    if (repaint_) clearok(curscr, TRUE);
    mirrorShown_ = mirror_;
    const Cell blank{};
    int rows = std::min(LINES, ScreenModel::kRows), cols = std::min(COLS, ScreenModel::kCols);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const Cell& cell = mirror_ ? s.At(r, c) : blank;
        Cell& shown = shown_[(r - 1) * ScreenModel::kCols + (c - 1)];
        if (!repaint_ && cell == shown) continue;
        Draw(r, c, cell);
        shown = cell;
      }
    }
    int visible = mirror_ && s.CursorVisible() ? 1 : 0;
    if (visible != cursorShown_) {
      curs_set(visible);
      cursorShown_ = visible;
    }
    wmove(stdscr, std::min(s.CursorRow(), rows) - 1, std::min(s.CursorCol(), cols) - 1);
    wnoutrefresh(stdscr);
    doupdate();
    repaint_ = false;
    shownGeneration_ = s.generation();
  }

  void Suspend() override {
    if (!Live()) return;
    set_term(screenPtr_);
    def_prog_mode();
    endwin();
    suspended_ = true;
  }

  void Resume() override {
    if (!screenPtr_ || !suspended_) return;
    set_term(screenPtr_);
    suspended_ = false;
    reset_prog_mode();
    // The shell may have left the window another size.
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
      resizeterm(ws.ws_row, ws.ws_col);
    cursorShown_ = -1;
    repaint_ = true;
    Present();
  }

  std::optional<TerminalExtent> Extent() const override {
    winsize ws{};
    if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalExtent{ws.ws_col, ws.ws_row};
  }

  void Close() override {
    if (!screenPtr_) return;
    set_term(screenPtr_);
    if (!suspended_ && !lost_) endwin();
    delscreen(screenPtr_);
    screenPtr_ = nullptr;
    tcsetattr(fd_, TCSANOW, &found_);  // exactly as found, whatever curses kept
    if (keepLastScreen_ && !lost_) LeaveLastScreen();
    ReleaseFiles();
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
  }

 private:
  struct Input {
    int kind;
    wint_t ch;
  };

  bool Live() const { return screenPtr_ && !suspended_ && !lost_; }

  // The terminal's own screen comes back when curses ends: the door's last
  // rows ("Returning you to DOS") are written onto it, as a DOS program left them.
  void LeaveLastScreen() {
    int last = 0;
    for (int r = 1; r < ScreenModel::kRows - 1; ++r)
      if (screen_.RowText(r).find_first_not_of(' ') != std::string::npos) last = r;
    std::string text;
    // The terminal is back in its own modes: they may turn LF into CR LF.
    const char* end = (found_.c_oflag & OPOST) && (found_.c_oflag & ONLCR) ? "\n" : "\r\n";
    char buf[MB_LEN_MAX];
    for (int r = 1; r <= last; ++r) {
      std::string row;
      for (int c = 1; c <= ScreenModel::kCols; ++c) {
        std::mbstate_t state{};
        size_t n = std::wcrtomb(buf, glyph_[screen_.At(r, c).ch], &state);
        if (n == static_cast<size_t>(-1)) row += '?'; else row.append(buf, n);
      }
      row.erase(row.find_last_not_of(' ') + 1);
      text += row + end;
    }
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }

  int NextInput(wint_t& ch) {
    if (!pushedBack_.empty()) {
      Input in = pushedBack_.front();
      pushedBack_.pop_front();
      ch = in.ch;
      return in.kind;
    }
    return wget_wch(stdscr, &ch);
  }

  // A terminal that hung up reads as nothing forever and would wake every
  // wait at once: from then on the console has no keys and shows nothing.
  void NoteHangUp() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lost_ = true;
  }

  void ReleaseFiles() {
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    in_ = out_ = nullptr;
  }

  void SetUpColours() {
    colours_ = 0;
    if (!has_colors() || start_color() != OK) return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0: light grey on black
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colours_ = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours_ = 8;
    } else {
      return;
    }
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < colours_; ++fg) {
        int pair = Pair(fg, bg);
        if (pair == 0) continue;
        short f = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(pair), f, kCursesColour[bg]);
      }
    }
  }

  // Light grey on black is pair 0, the terminal's own.
  int Pair(int fg, int bg) const { return bg * colours_ + (fg ^ 7); }

  wchar_t Glyph(uint8_t ch) const {
    auto u = static_cast<wchar_t>(Cp437ToUnicode(ch));
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    if (u >= 128 && (std::wcrtomb(buf, u, &state) == static_cast<size_t>(-1) || wcwidth(u) != 1))
      return static_cast<wchar_t>(Cp437ToAscii(ch));
    return u;
  }

  void Draw(int row, int col, const Cell& cell) {
    int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours_ == 16) {
      pair = static_cast<short>(Pair(fg, bg));
    } else if (colours_ == 8) {
      pair = static_cast<short>(Pair(fg & 7, bg));
      if (fg & 8) attrs |= A_BOLD;
    } else {
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0 && fg == 0) attrs |= A_REVERSE;
    }
    wchar_t text[2] = {glyph_[cell.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row - 1, col - 1, &cc);  // the last cell of the screen answers ERR; it is drawn
  }

  int fd_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screenPtr_ = nullptr;
  termios found_{};
  std::string savedLocale_;
  bool suspended_ = false;
  bool lost_ = false;
  bool mirrorShown_ = true;
  bool keepLastScreen_ = false;  // a local session's own terminal
  bool repaint_ = true;
  int cursorShown_ = -1;
  int colours_ = 0;
  uint64_t shownGeneration_ = 0;
  std::array<Cell, ScreenModel::kRows * ScreenModel::kCols> shown_{};
  std::array<wchar_t, 256> glyph_{};
  std::deque<Input> pushedBack_;
};

// True when `fd` is the controlling terminal of this process.
bool IsControllingTerminal(int fd) { return isatty(fd) == 1 && tcgetsid(fd) == getsid(0); }

// The device of the controlling terminal, from the process's status line
// (/dev/tty names it without being it); 0 when there is none.
dev_t ControllingDevice() {
  FILE* f = std::fopen("/proc/self/stat", "re");
  if (!f) return 0;
  char line[1024];
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* rest = got ? std::strrchr(line, ')') : nullptr;
  unsigned long tty = 0;
  // After the name: state, parent, group, session, terminal.
  if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %lu", &tty) != 1 || tty == 0) return 0;
  return makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
}

dev_t TerminalDevice(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  if (st.st_rdev == makedev(5, 0)) return ControllingDevice();
  return st.st_rdev;
}

bool SameTerminal(int a, int b) {
  if (a < 0 || b < 0 || isatty(b) != 1) return false;
  dev_t da = TerminalDevice(a);
  if (da != 0 && da == TerminalDevice(b)) return true;
  return IsControllingTerminal(a) && IsControllingTerminal(b);
}

// The sysop's keys and shell must never reach the caller.
bool IsCallersTerminal(int fd, const ConsoleChoice& choice) {
  if (SameTerminal(fd, 0) || SameTerminal(fd, 1) || SameTerminal(fd, choice.linkFd)) return true;
  // A serial device is only looked at: opening and closing it could drop the line.
  struct stat st {};
  return !choice.linkPath.empty() && ::stat(choice.linkPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == TerminalDevice(fd);
}

// Several nodes started from one terminal: only the one in the foreground
// may take it.
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Why a terminal named by the sysop may not be trusted with the sysop's
// screen, keys and shell; "" when it is the door's own. pty numbers are
// reused lowest first: a name that was the sysop's may now be a stranger's,
// or one a stranger opened to everyone. Only the tty group may write to it
// (the right that mesg gives), nobody else may read it.
std::string TerminalNotPrivate(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "the terminal belongs to user " + std::to_string(st.st_uid) + ", not to this one or root";
  const group* tty = ::getgrnam("tty");
  const mode_t allowed = S_IRUSR | S_IWUSR | (tty && st.st_gid == tty->gr_gid ? S_IWGRP : 0);
  if ((st.st_mode & 0777 & ~allowed) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("others may use the terminal (mode ") + mode + ")";
  }
  return "";
}

// Sets `why` to the reason when the device cannot be used.
int OpenTerminal(const char* path, std::string* why = nullptr) {
  if (!path || !*path) return -1;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && why) *why = std::strerror(errno);
  if (fd >= 0 && isatty(fd) != 1) {
    ::close(fd);
    if (why) *why = "not a terminal";
    return -1;
  }
  return fd;
}

std::unique_ptr<LocalConsole> OnTerminal(int fd, const ConsoleChoice& choice, bool keepLastScreen,
                                         std::string* why = nullptr, bool named = false) {
  if (fd < 0) return MakeHeadlessConsole();
  auto console = std::make_unique<TerminalConsole>();
  console->named = named;
  if (!console->Open(fd, choice.terminalType, keepLastScreen)) {
    if (why) *why = "the terminal type is unknown to curses";
    return MakeHeadlessConsole();
  }
  return console;
}

}  // namespace

std::unique_ptr<LocalConsole> MakeHeadlessConsole() { return std::make_unique<HeadlessConsole>(); }

std::unique_ptr<LocalConsole> MakeConsole(const ConsoleChoice& choice, std::string* why) {
  std::string setting = choice.setting;
  for (char& c : setting) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (setting == "none") return MakeHeadlessConsole();

  // "LOCAL": the sysop typed the command on this very terminal.
  if (choice.localSession) {
    for (int standard : {1, 0}) {
      if (isatty(standard) != 1 || !InForeground(standard)) continue;
      int fd = OpenTerminal(ttyname(standard));
      if (fd < 0) fd = fcntl(standard, F_DUPFD_CLOEXEC, 3);
      if (fd >= 0) return OnTerminal(fd, choice, choice.leaveLastScreen);
    }
  }

  int fd = -1;
  std::string reason;
  const bool named = !setting.empty() && setting != "auto";
  if (!named) {
    fd = OpenTerminal("/dev/tty");
    if (fd >= 0 && !InForeground(fd)) {
      ::close(fd);
      fd = -1;
    }
  } else {
    fd = OpenTerminal(choice.setting.c_str(), &reason);
    if (fd >= 0 && !(reason = TerminalNotPrivate(fd)).empty()) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0 && IsCallersTerminal(fd, choice)) {
    ::close(fd);
    fd = -1;
    reason = "the caller's own terminal";
  }
  auto console = OnTerminal(fd, choice, choice.leaveLastScreen, &reason, named);
  if (named && why && !console->Attached()) *why = "PORTICO_CONSOLE " + choice.setting + ": " + reason;
  return console;
}

}  // namespace vx
