/*
 * Runs the door as a child process and plays the caller at the other end of its line, which can be
 * a pseudo-terminal, a socket pair or a TCP connection, or a descriptor whose far end the test
 * keeps. A pump thread reads what the door sends, turns it into searchable text, answers cursor
 * queries and reaps the child; the test's thread waits on changed_ for text or for the exit. mu_
 * guards the text, marks and status, linkMu_ guards linkFd_, and where both are held mu_ is taken
 * first. The rest kills a running door at a chosen system call and builds, reads and compares game
 * folders and drop files.
 */
#include "support/pty_caller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "game/recordfile.h"
#include "support/caller_bytes.h"
#include "platform/numbers.h"
#include "platform/program_trust.h"

extern char** environ;

namespace vx::test {

namespace {

// Both the window size given to the pseudo-terminal and the bounds of the cursor that Feed and
// ControlSequence track, so the positions reported to the door fit the screen it was told about.
constexpr int kRows = 24, kCols = 80;

// Variables of the test's own environment that would change how the door runs.
bool Inherited(std::string_view entry) {
  // Each name ends in its equals sign, so PCBDIR= drops that variable and not a longer one that
  // begins the same way.
  static constexpr std::string_view kDropped[] = {"PCBDRIVE=", "PCBDIR=", "PCBNODE=", "WCNODEID=", "IRQ=", "PCBDAT="};
  if (entry.rfind("PORTICO_", 0) == 0) return false;
  return std::none_of(std::begin(kDropped), std::end(kDropped),
                      [&](std::string_view name) { return entry.rfind(name, 0) == 0; });
}

void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// A pidfd becomes readable when the process ends, which lets Pump wait for the exit and for output
// in one poll. -1 means the system has none, and Pump then looks for the exit on a timer.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  return -1;
}

// Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137. A test can
// so tell a killed door from one that returned a small status.
int ExitCode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

std::string Quoted(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned, or those from 128 up could be negative and be mistaken for
  // control characters. An escape byte, 27, is shown as \x1b: 27 >> 4 is 1 and 27 & 15 is 11, the
  // digit b.
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 32 || c == 127)
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

PtyCaller::PtyCaller(const CallerSetup& setup) : setup_(setup) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argStore{setup.program};
  argStore.insert(argStore.end(), setup.args.begin(), setup.args.end());
  // The run's own variables come first: the first of a name is the one read.
  std::vector<std::string> envStore;
  for (const auto& [name, value] : setup.env) envStore.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e)
    if (Inherited(*e)) envStore.emplace_back(*e);
  // It stands last, so a PORTICO_CONSOLE in setup.env is found first and wins. One from the test's
  // own environment cannot, because Inherited drops the whole PORTICO_ family.
  envStore.emplace_back("PORTICO_CONSOLE=none");
  int listener = -1;
  if (setup.line == CallerSetup::Line::kTcp) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is still zero at bind, so the kernel picks a free one and
    // getsockname reads it back. Test runs side by side therefore do not fight over a fixed port.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      Fail("listen");
    // The port goes where the command line asks for it, as a BBS fills in
    // its {srvPort}; else into PORTICO_LINK.
    const std::string port = std::to_string(ntohs(a.sin_port));
    bool named = false;
    for (std::string& arg : argStore) {
      for (size_t at = arg.find("{srvPort}"); at != std::string::npos; at = arg.find("{srvPort}")) {
        // 9 is the length of {srvPort}. The search starts over after each replacement and comes to
        // an end because a port is digits only.
        arg.replace(at, 9, port);
        named = true;
      }
    }
    if (!named) envStore.push_back("PORTICO_LINK=tcp:127.0.0.1:" + port + (setup.telnet ? ":telnet" : ""));
  }
  // These arrays point into the strings of argStore and envStore, so both stores must have their
  // final contents by now; a later push_back could move the strings and leave the pointers
  // dangling.
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Non-blocking, so that Pump can empty the pipe by reading until a read fails.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  const std::string errPath = scratch_.File("stderr.txt");
  // Standard error goes to a file, not a pipe: nobody has to drain it while the door runs, and
  // Errors and Diagnosis can read it at any time.
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errFd < 0) Fail("open stderr file");
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) Fail("open /dev/null");

  int childEnd = -1;  // the slave of the terminal, or the door's end of the socket
  if (setup.line == CallerSetup::Line::kTerminal) {
    // O_NOCTTY keeps the test process from taking the terminal as its own controlling terminal;
    // the child claims the slave after setsid.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) Fail("posix_openpt");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) Fail("ptsname_r");
    childEnd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (childEnd < 0) Fail("open pty slave");
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kCols;
    ::ioctl(master, TIOCSWINSZ, &size);
    linkFd_ = master;
  } else if (setup.line == CallerSetup::Line::kSocket) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
    linkFd_ = pair[0];
    childEnd = pair[1];
  } else if (setup.line == CallerSetup::Line::kGiven) {
    // The door gets a duplicate, so closing childEnd below leaves the test's own descriptor open.
    // linkFd_ stays -1 here, since the test holds the other end: nothing is read into visible_,
    // and Type fails.
    childEnd = ::fcntl(setup.givenFd, F_DUPFD_CLOEXEC, 0);
    if (childEnd < 0) Fail("dup the given socket");
  }
  // Pump must not hang in a read, nor Type in a write past its deadline. The flag belongs to this
  // end of the line, so the door's end keeps its blocking mode.
  if (linkFd_ >= 0) ::fcntl(linkFd_, F_SETFL, ::fcntl(linkFd_, F_GETFL) | O_NONBLOCK);

  const bool terminal = setup.line == CallerSetup::Line::kTerminal;
  const bool inherits = setup.line == CallerSetup::Line::kSocket || setup.line == CallerSetup::Line::kGiven;
  const int socketFd = setup.socketFd;
  const char* folder = setup.folder.c_str();
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // A blocked signal mask and an ignored SIGPIPE would both survive execve, so they are reset;
    // otherwise the door's reaction to signals would depend on the test runner.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // A session of its own: the terminal becomes its controlling terminal,
    // so that dropping the line sends it SIGHUP as a modem hang-up would.
    ::setsid();
    // On the other kinds of line, standard input and output are /dev/null, so what the door prints
    // there does not reach the caller's text.
    if (terminal) {
      ::ioctl(childEnd, TIOCSCTTY, 0);
      ::dup2(childEnd, 0);
      ::dup2(childEnd, 1);
    } else {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
    }
    ::dup2(errFd, 2);
    if (inherits) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, closing the
      // socket at execve. In that case the flag is cleared by hand; a real dup2 yields a copy
      // without it.
      if (childEnd == socketFd)
        ::fcntl(socketFd, F_SETFD, 0);
      else
        ::dup2(childEnd, socketFd);
    }
    // 126 tells a folder that could not be entered from 127, a program that could not be started.
    // WaitExit hands either number to the test as the door's status.
    if (::chdir(folder) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // While the parent kept a copy of the door's end, the line would show no end of file after the
  // door was gone, and outputEnded_ would not be set.
  if (childEnd >= 0) ::close(childEnd);
  ::close(errFd);
  ::close(devNull);
  // Nothing reaps the child before the pump starts, so pid_ still names this child even if it has
  // already ended.
  pidFd_ = OpenPidFd(pid_);
  if (listener >= 0) {
    // The door connects as it starts; a door that never does leaves the caller without a line.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) == 1) linkFd_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(listener);
  }
  // Started last, because the pump uses the line, the pid and the wake pipe set up above. It also
  // keeps the fork ahead of this object's own thread.
  pump_ = std::thread([this] { Pump(); });
}

// Kills a door that is still running and gives Pump up to ten seconds to record its status; the
// wait releases mu_, which Pump needs for that. Then it stops the pump and joins it before closing
// the descriptors, since Pump polls them until it returns.
PtyCaller::~PtyCaller() {
  {
    std::unique_lock lock(mu_);
    if (!status_) {
      ::kill(pid_, SIGKILL);
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return status_.has_value(); });
    }
    stop_ = true;
  }
  // The byte's value is not looked at. It just ends Pump's poll, after which Pump reads stop_ and
  // hangUp_.
  char wake = 's';
  (void)!::write(wake_[1], &wake, 1);
  pump_.join();
  if (linkFd_ >= 0) ::close(linkFd_);
  if (pidFd_ >= 0) ::close(pidFd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Each round collects the descriptors worth waiting for, polls them, and then handles a wake-up,
// output from the door and the door's exit in that order. A reply to the door is gathered on the
// way and written at the end, when mu_ has been released.
void PtyCaller::Pump() {
  bool linkReadable = true;
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wake_[0], POLLIN, 0};
    // Indexes into fds for this round; -1 means that descriptor was not polled, so its revents
    // must not be read.
    int linkAt = -1, pidAt = -1;
    bool exited;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      exited = status_.has_value();
    }
    {
      std::lock_guard lock(linkMu_);
      // After end of file the line stays open but is no longer polled. It would report the hang-up
      // at once in each round, and the loop would spin.
      if (linkFd_ >= 0 && linkReadable) {
        linkAt = static_cast<int>(n);
        fds[n++] = {linkFd_, POLLIN, 0};
      }
    }
    if (!exited && pidFd_ >= 0) {
      pidAt = static_cast<int>(n);
      fds[n++] = {pidFd_, POLLIN, 0};
    }
    // Without a pidfd the exit is looked for every 20 ms.
    int timeout = !exited && pidFd_ < 0 ? 20 : -1;
    int ready = ::poll(fds, n, timeout);
    if (ready < 0 && errno != EINTR) return;

    std::string reply;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      // The pipe is emptied before the flags are read. HangUp and the destructor set their flag
      // before they write, so a wake-up that comes after this loop brings another round and is not
      // lost.
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::lock_guard lock(mu_);
      if (stop_) return;
      // The line is closed here, on the thread that polls it, so that its number is not closed and
      // reused under a running poll. hangUp_ stays set, and later wake-ups find linkFd_ at -1 and
      // close nothing twice.
      if (hangUp_) {
        std::lock_guard link(linkMu_);
        if (linkFd_ >= 0) ::close(linkFd_);
        linkFd_ = -1;
        outputEnded_ = true;
        changed_.notify_all();
      }
    }
    if (linkAt >= 0 && (fds[linkAt].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t got = ::read(fds[linkAt].fd, buf, sizeof buf);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        // nothing after all
      } else {
        std::lock_guard lock(mu_);
        // A socket announces the end with a read of 0, a pseudo-terminal's master with the error
        // EIO once the slave is closed. Both count as the end; the passing errors were sorted out
        // above.
        if (got <= 0) {
          // The door's side is closed (it ended, or the line is down).
          linkReadable = false;
          outputEnded_ = true;
        } else {
          raw_.append(buf, static_cast<size_t>(got));
          // Raw and visible text grow under one lock, so a waiting test sees whole chunks. Feed
          // puts an answer into reply and does not write it, which keeps linkMu_ out of this step.
          for (ssize_t i = 0; i < got; ++i) Feed(static_cast<unsigned char>(buf[i]), reply);
        }
        changed_.notify_all();
      }
    }
    // Without a pidfd, pidAt is -1 and the exit is checked in each round. WNOHANG makes that a
    // quick look which leaves the line being served.
    if (!exited && (pidAt < 0 || (fds[pidAt].revents & POLLIN))) {
      int wstatus = 0;
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        std::lock_guard lock(mu_);
        status_ = ExitCode(wstatus);
        changed_.notify_all();
      }
    }
    if (!reply.empty()) {
      std::lock_guard link(linkMu_);
      if (linkFd_ >= 0) (void)!::write(linkFd_, reply.data(), reply.size());
    }
  }
}

// Takes one byte at a time and keeps its place in state_ and params_, so a sequence cut in two by
// a read goes on with the next chunk. visible_ is a running log for searching, not a picture of
// the screen; row_ and col_ are kept so that a cursor query can be answered.
void PtyCaller::Feed(unsigned char b, std::string& reply) {
  const bool socket = setup_.line == CallerSetup::Line::kSocket;
  auto put = [&](unsigned char c) {
    visible_.push_back(static_cast<char>(c));
    // A character written in column 80 moves the cursor to column 1 of the next row; on row 24 it
    // stays there, as a scrolling screen would. No line break is logged for the wrap, so text
    // running over the margin can still be found in one piece.
    if (++col_ > kCols) {
      col_ = 1;
      row_ = std::min(row_ + 1, kRows);
    }
  };
  switch (state_) {
    case State::kText:
      if (b == 0x1b) {
        state_ = State::kEscape;
      } else if (socket && b == 255) {
        state_ = State::kTelnet;
      } else if (b == '\r') {
        // A carriage return leaves no trace in visible_, so the door's CR LF is a single \n to a
        // test that searches for it.
        col_ = 1;
      } else if (b == '\n') {
        row_ = std::min(row_ + 1, kRows);
        visible_.push_back('\n');
      } else if (b == 12) {  // form feed: a plain terminal's clear screen
        row_ = col_ = 1;
        visible_.push_back('\n');
      } else if (b == 8) {
        // The cursor steps back, but visible_ keeps the character: text the door rubs out can
        // still be matched.
        if (col_ > 1) --col_;
      } else if (b >= 32) {
        put(b);
      }
      break;
    case State::kEscape:
      // Of an escape sequence without the bracket, just the one byte after the escape is
      // swallowed.
      if (b == '[') {
        params_.clear();
        state_ = State::kControl;
      } else {
        state_ = State::kText;
      }
      break;
    case State::kControl:
      // Bytes from @ to ~ end a control sequence; what comes before, such as the 1;33 of a colour,
      // is collected for ControlSequence.
      if (b >= 0x40 && b <= 0x7e) {
        ControlSequence(static_cast<char>(b), reply);
        state_ = State::kText;
      } else {
        params_.push_back(static_cast<char>(b));
      }
      break;
    case State::kTelnet:
      // Telnet doubles a data byte of 255, so the second one is text. 251 to 254 are followed by
      // one option byte, and 250 opens a block that runs to 255 240; none of these reach visible_.
      if (b == 255) {
        put(b);
        state_ = State::kText;
      } else if (b >= 251 && b <= 254) {
        state_ = State::kTelnetOption;
      } else if (b == 250) {
        state_ = State::kTelnetSub;
      } else {
        state_ = State::kText;
      }
      break;
    case State::kTelnetOption: state_ = State::kText; break;
    case State::kTelnetSub:
      if (b == 255) state_ = State::kTelnetSubIac;
      break;
    // A 255 followed by something other than 240 does not end the block, so a doubled 255 inside
    // it is skipped with the rest.
    case State::kTelnetSubIac: state_ = b == 240 ? State::kText : State::kTelnetSub; break;
  }
}

void PtyCaller::ControlSequence(char final, std::string& reply) {
  std::vector<int> n;
  std::string part;
  // The added semicolon closes the last number: 12;5 gives 12 and 5, and empty parameters give a
  // single 0. Characters that are not digits are passed over, so ?25 reads as 25.
  for (char c : params_ + ";") {
    if (c == ';') {
      n.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
      part.clear();
    } else if (c >= '0' && c <= '9') {
      part.push_back(c);
    }
  }
  // A parameter that is missing or zero takes the fallback, as terminals do: ;5 before an H means
  // row 1, column 5.
  auto arg = [&](size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
  // A jump of the cursor becomes a line break in the log, unless one is there already, so that
  // texts drawn at different places do not run together into a false match. The relative moves A
  // to D add none.
  auto separate = [&] {
    if (!visible_.empty() && visible_.back() != '\n') visible_.push_back('\n');
  };
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(arg(0, 1), 1, kRows);
      col_ = std::clamp(arg(1, 1), 1, kCols);
      separate();
      break;
    case 'J':
      // Clearing the whole screen, parameter 2, also homes the tracked cursor; the partial forms
      // leave it where it is.
      if (arg(0, 0) == 2) row_ = col_ = 1;
      separate();
      break;
    case 'A': row_ = std::max(1, row_ - arg(0, 1)); break;
    case 'B': row_ = std::min(kRows, row_ + arg(0, 1)); break;
    case 'C': col_ = std::min(kCols, col_ + arg(0, 1)); break;
    case 'D': col_ = std::max(1, col_ - arg(0, 1)); break;
    // After ABC is written from the home position row_ is 1 and col_ is 4, so the answer is 1;4
    // between the escape bracket and the R.
    case 'n':
      // The cursor-position report, as a terminal answers it.
      if (arg(0, 0) == 6) reply += "\x1b[" + std::to_string(row_) + ";" + std::to_string(col_) + "R";
      break;
    default: break;  // colours, erasing: nothing visible
  }
}

::testing::AssertionResult PtyCaller::WaitFor(std::string_view text, int timeoutMs) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The search starts behind the previous match, so text is used up once found and a second wait
    // for the same prompt needs the prompt to come again. In ab>cd> two waits for > set mark_ to 3
    // and then to 6, and Seen then gives cd>.
    size_t at = visible_.find(text, mark_);
    if (at != std::string::npos) {
      lastMark_ = mark_;
      mark_ = seenEnd_ = at + text.size();
      return ::testing::AssertionSuccess();
    }
    // Both conditions are needed. The exit can be noticed while output is still unread, and output
    // can end before the door does; with both true no more text can come, and waiting out the time
    // would be pointless.
    if (outputEnded_ && status_) break;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Text may have arrived just as the time ran out, so there is one more look, and continue
      // lets the top of the loop take the match.
      if (visible_.find(text, mark_) != std::string::npos) continue;
      break;
    }
  }
  return ::testing::AssertionFailure() << "the caller never saw \"" << Quoted(text) << "\" (within " << timeoutMs
                                       << " ms)\n"
                                       << Diagnosis();
}

// Gives the index of the text that appears first, or -1 on a timeout or when the run is over. As
// in WaitFor, the match is used up.
int PtyCaller::WaitForAny(const std::vector<std::string_view>& texts, int timeoutMs) {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The earliest of the texts after the last match.
    int found = -1;
    size_t foundAt = std::string::npos;
    for (size_t i = 0; i < texts.size(); ++i) {
      size_t at = visible_.find(texts[i], mark_);
      // npos is the largest size_t, so a text that was not found loses this comparison. When two
      // texts begin at the same place the one listed earlier wins, so a longer text should stand
      // before its own beginning.
      if (at < foundAt) {
        foundAt = at;
        found = static_cast<int>(i);
      }
    }
    if (found >= 0) {
      lastMark_ = mark_;
      mark_ = seenEnd_ = foundAt + texts[static_cast<size_t>(found)].size();
      return found;
    }
    if (outputEnded_ && status_) return -1;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
  }
}

std::string PtyCaller::Seen() const {
  std::lock_guard lock(mu_);
  // From the end of the match before last to the end of the last one, the matched text included.
  // Before the first match it is empty.
  return visible_.substr(lastMark_, seenEnd_ - lastMark_);
}

::testing::AssertionResult PtyCaller::Type(std::string_view keys) {
  // One deadline covers the whole of keys, however many writes they take.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  std::string failure;
  {
    // Held over all the writes, so that a cursor report from Pump cannot land in the middle of the
    // keys.
    std::lock_guard link(linkMu_);
    while (!keys.empty() && failure.empty()) {
      if (linkFd_ < 0) {
        failure = "typed after the hang-up";
        break;
      }
      ssize_t n = ::write(linkFd_, keys.data(), keys.size());
      if (n > 0) {
        // The line may take part of the keys; the rest goes round again, and a failure message
        // quotes just what was not taken.
        keys.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        failure = std::string("the door's line is gone: ") + std::strerror(errno);
      } else if (n < 0 && errno == EAGAIN) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          failure = "the door took no keys for " + std::to_string(kWaitMs) + " ms";
        } else {
          pollfd p{linkFd_, POLLOUT, 0};
          ::poll(&p, 1, static_cast<int>(left.count()));
        }
      }
    }
  }
  if (failure.empty()) return ::testing::AssertionSuccess();
  // Taken after linkMu_ has been released, as Pump takes the two in the opposite order. Diagnosis
  // needs it held.
  std::lock_guard lock(mu_);
  return ::testing::AssertionFailure() << failure << " (\"" << Quoted(keys) << "\" not typed)\n" << Diagnosis();
}

void PtyCaller::Signal(int sig) {
  std::lock_guard lock(mu_);
  if (!status_) ::kill(pid_, sig);  // not yet reaped, so the pid is still the run's
}

// Asks the pump to drop the line and waits until the output is over; the wait releases mu_ so that
// Pump can act. If the door's output had already ended, it returns at once.
void PtyCaller::HangUp() {
  std::unique_lock lock(mu_);
  hangUp_ = true;
  char wake = 'h';
  (void)!::write(wake_[1], &wake, 1);
  // The pump closes the line; from then on the door's output is over.
  changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return outputEnded_; });
}

// An empty result means the door was still running when the time was up; otherwise it is the
// number made by ExitCode.
std::optional<int> PtyCaller::WaitExit(int timeoutMs) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return status_.has_value(); });
  return status_;
}

std::string PtyCaller::Visible() const {
  std::lock_guard lock(mu_);
  return visible_;
}

std::string PtyCaller::Raw() const {
  // The bytes as they came, including the control sequences and Telnet commands that Feed keeps
  // out of visible_.
  std::lock_guard lock(mu_);
  return raw_;
}

std::string PtyCaller::Errors() const { return scratch_.Read("stderr.txt"); }

// Reads visible_, mark_ and status_ without locking, so the caller must hold mu_, as WaitFor and
// Type do.
std::string PtyCaller::Diagnosis() const {
  constexpr size_t kShown = 1500;
  std::string after = visible_.substr(std::min(mark_, visible_.size()));
  // The end of the text is kept, since that is where the door got stuck: of 2000 pending
  // characters the last 1500 are shown after three dots.
  if (after.size() > kShown) after = "..." + after.substr(after.size() - kShown);
  std::ostringstream out;
  out << "seen since the last match:\n" << after << "\n";
  out << (status_ ? "the run ended with status " + std::to_string(*status_) : std::string("the run goes on"));
  std::string errors = scratch_.Read("stderr.txt");
  if (!errors.empty()) out << "\nits standard error:\n" << errors;
  return out.str();
}

// Steps through the screens that may come before the market prompt, answering each with its key,
// until the prompt (index 0) appears. False means that none of the texts came in time or that the
// door ended.
bool ToPrompt(PtyCaller& caller) {
  for (;;) {
    int got = caller.WaitForAny({"For HELP : ", "to Continue", "High Scores", "[Q]uit"});
    if (got <= 0) return got == 0;
    caller.Type(got == 1 ? "\r" : got == 2 ? "N" : "Q");
  }
}

// Attaches strace to the running program and has it inject SIGKILL at the nth call of the given
// kind on the file, so that a test can stop the program at a chosen point of its file work. For
// write and 3 the rule reads inject=write:signal=SIGKILL:when=3. If strace is missing or cannot
// attach, why_ says so and nothing is thrown.
KillAtCall::KillAtCall(pid_t pid, const std::string& call, const std::string& file, int nth) {
  // strace matches descriptors by the path they were opened with, its real one.
  std::error_code error;
  // The weak form also accepts a file that does not exist yet. On an error the path comes out
  // empty, and the name as given is used below.
  const std::string path = std::filesystem::weakly_canonical(file, error).string();
  // Found before the fork: after it, only async-signal-safe calls.
  const std::string strace = ProgramOnPath("strace");
  if (strace.empty()) {
    why_ = "strace cannot be started (is it installed?)";
    return;
  }
  std::vector<std::string> argStore{strace, "-qq", "-o", "/dev/null", "-p", std::to_string(pid),
                                    "-e", "trace=" + call, "-P", path.empty() ? file : path,
                                    "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth)};
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errPath = scratch_.File("strace.txt");
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (errFd < 0 || devNull < 0) Fail("open strace's files");
  strace_ = ::fork();
  if (strace_ < 0) Fail("fork");
  if (strace_ == 0) {
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(errFd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(errFd);
  ::close(devNull);
  // Attached once the kernel names strace as the program's tracer; strace
  // that ends first could not attach.
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  // The line end is part of the search, or a strace with pid 12 would be found in a tracer pid of
  // 123.
  const std::string tracer = "TracerPid:\t" + std::to_string(strace_) + "\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PtyCaller::kWaitMs);
  for (;;) {
    std::ifstream in(status);
    std::stringstream facts;
    facts << in.rdbuf();
    if (facts.str().find(tracer) != std::string::npos) return;
    int wstatus = 0;
    if (::waitpid(strace_, &wstatus, WNOHANG) == strace_) {
      // Already reaped, so the destructor must neither signal nor wait for this number, which the
      // system may give to another process.
      strace_ = -1;
      const std::string said = scratch_.Read("strace.txt");
      // A failed execv exits with 127 and writes nothing, whereas strace itself explains why it
      // could not attach; the empty error file tells the two apart.
      why_ = ExitCode(wstatus) == 127 && said.empty() ? "strace cannot be started (is it installed?)"
                                                      : "strace could not attach: " + said;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // strace_ keeps its value here, so the destructor still ends the strace that was too slow.
      why_ = "strace did not attach within " + std::to_string(PtyCaller::kWaitMs) + " ms";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

KillAtCall::~KillAtCall() {
  if (strace_ < 0) return;
  // SIGTERM: strace detaches, leaving the program running (or ends by
  // itself once the program is dead).
  ::kill(strace_, SIGTERM);
  // Waits until strace has really gone, so that the program is no longer traced and no zombie is
  // left once the object is destroyed.
  while (::waitpid(strace_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// --- The game folder -------------------------------------------------------------

std::vector<StockRecord> TestStocks() {
  struct Spec {
    const char* abbreviation;
    int16_t kind, price;
  } specs[] = {{"AUTOX", 1, 12}, {"VOLTA", 2, 25}, {"CHIPS", 4, 40}, {"BANKR", 7, 60}};
  std::vector<StockRecord> out;
  for (const Spec& s : specs) {
    StockRecord r;
    r.Abbreviation = FixedText(s.abbreviation, 6);
    r.Kind = s.kind;
    r.PercentChange = FixedText("+1", 4);
    // The four prices start out equal, so a later difference between them comes from play.
    r.Low = r.High = r.Last = r.Current = s.price;
    out.push_back(r);
  }
  return out;
}

void WriteGameFiles(const TempDir& game, const std::vector<StockRecord>& stocks) {
  game.Write("config.dat", "0\r\n3\r\n");
  std::string bytes;
  // Records follow one another without a separator, which is the layout ReadRecords decodes again.
  for (const auto& s : stocks) bytes += s.Encode();
  game.Write("stocks.dat", bytes);
  game.Write("stocks.ans", "\x1b[2J\x1b[1;33mVARNEX\x1b[0m\r\n");
  game.Write("instruct.asc", "Buy low, sell high.\r\n");
}

// The drop file's path must be the first line, followed by the three fixed lines; extraLines come
// after those. Returns the path of the written file, ready to be passed to the door.
std::string WriteDoorConfig(const TempDir& game, const std::string& dropFilePath,
                            const std::vector<std::string>& extraLines) {
  std::string text = dropFilePath + "\r\nHarbour Lights BBS\r\nMona\r\nSysop\r\n";
  for (const auto& line : extraLines) text += line + "\r\n";
  game.Write("door.cfg", text);
  return game.File("door.cfg");
}

namespace {

template <typename Record>
std::vector<Record> ReadRecords(const TempDir& game, const char* name) {
  return DecodeAll<Record>(game.Read(name));
}

}  // namespace

std::vector<PlayerRecord> ReadPlayers(const TempDir& game) { return ReadRecords<PlayerRecord>(game, "player.dat"); }
std::vector<StockRecord> ReadStocks(const TempDir& game) { return ReadRecords<StockRecord>(game, "stocks.dat"); }
std::vector<TradeRecord> ReadTrades(const TempDir& game) { return ReadRecords<TradeRecord>(game, "trade.dat"); }

void WritePlayers(const TempDir& game, const std::vector<PlayerRecord>& players) {
  std::string bytes;
  for (const auto& p : players) bytes += p.Encode();
  game.Write("player.dat", bytes);
}

// Gives the records as text, one line each, so that two states can be compared and a difference
// read. The brackets make padding or trailing spaces in the text fields visible.
std::string Describe(const std::vector<PlayerRecord>& players) {
  std::ostringstream out;
  for (const PlayerRecord& p : players) {
    out << "[" << p.Name << "] worth [" << p.NetWorth << "] hand " << p.MoneyOnHand << " bank " << p.MoneyInBank
        << " shares";
    for (int32_t n : p.Shares) out << " " << n;
    out << " rounds " << p.RoundsPlayed << " day " << p.LastPlayDay << "\n";
  }
  return out.str();
}

std::string Describe(const std::vector<TradeRecord>& trades) {
  std::ostringstream out;
  for (const TradeRecord& t : trades)
    out << "stock " << t.StockNumber << " [" << t.Abbreviation << "] seller " << t.SellerRecord << " asking "
        << t.AskingPrice << " block " << t.BlockShares << " until " << t.ExpiryDay << "\n";
  return out.str();
}

std::string Describe(const std::vector<StockRecord>& stocks) {
  std::ostringstream out;
  for (const StockRecord& s : stocks)
    out << "[" << s.Abbreviation << "] kind " << s.Kind << " change [" << s.PercentChange << "] low " << s.Low
        << " high " << s.High << " last " << s.Last << " now " << s.Current << "\n";
  return out.str();
}

// Starts from a new caller dated today and sets just the money and the holding of the first stock,
// which is Shares[0]. NetWorth is left as NewCaller made it and is not worked out from hand and
// stock1.
PlayerRecord Trader(const std::string& name, int32_t hand, int32_t stock1) {
  PlayerRecord p = NewCaller(name, TodayNumber());
  p.MoneyOnHand = hand;
  p.MoneyInBank = 0;
  p.Shares[0] = stock1;
  return p;
}

void WriteTogetherGame(const TempDir& game, const std::vector<PlayerRecord>& callers, int promptSeconds,
                       const std::vector<StockRecord>& stocks) {
  WriteGameFiles(game, stocks);
  // Must come after WriteGameFiles, which writes a config.dat of its own.
  game.Write("config.dat", std::to_string(promptSeconds) + "\r\n99\r\n4\r\n");
  std::vector<PlayerRecord> players;
  // The computer traders take the first records and the callers follow in the order given: with
  // three traders, callers[0] is record 4. The traders' money is set to zero, so at the start the
  // callers hold all the cash in the game.
  for (auto name : kComputerTraders) players.push_back(NewComputerTrader(name));
  for (auto& t : players) t.MoneyOnHand = t.MoneyInBank = 0;
  players.insert(players.end(), callers.begin(), callers.end());
  WritePlayers(game, players);
}

// The drop file and the configuration go into the node's folder while the door runs in the game's
// folder. Several callers can so share one game, as long as each has a node folder of its own; in
// a shared one the second DOOR.SYS would replace the first.
std::unique_ptr<PtyCaller> StartCaller(const TempDir& game, const TempDir& node, const std::string& name,
                                       int nodeNumber) {
  node.Write("DOOR.SYS", JoinLines(DoorSysLines(name, nodeNumber, 60), "\r\n"));
  node.Write("door.cfg", node.File("DOOR.SYS") + "\r\nHarbour Lights BBS\r\nMona\r\nSysop\r\n");
  return std::make_unique<PtyCaller>(CallerSetup::OnTerminal(game.path(), {node.File("door.cfg")}));
}

// The end follows the last line too. WrittenBack relies on this, as it rejects a final line
// without its end.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view end) {
  std::string out;
  for (const auto& line : lines) out += line + std::string(end);
  return out;
}

std::vector<std::string> DoorSysLines(const std::string& name, int node, int minutesLeft) {
  return {"COM1:", "38400", "8", std::to_string(node), "38400", "Y", "N", "Y", "Y", name,  // 1-10
          "Springfield", "555-0100", "555-0101", "SECRET", "100", "5", "06-14-26", "12:00",  // 11-18
          std::to_string(minutesLeft), "GR", "24", "Y", "1,2,3", "1", "12-31-99", "42", "Z",  // 19-27
          "3", "7", "0", "9999", "01-01-70", "C:\\BBS\\MSGS", "x34", "x35", "the alias",   // 28-36
          "x37", "Y", "x39", "x40", "0", "0", "01-01-99", "10:00", "x45", "0", "0", "0", "0",  // 37-49
          "a comment", "0", "0"};                                                            // 50-52
}

std::vector<std::string> Door32SysLines(const std::string& name, int fd, int node, int minutesLeft) {
  return {"2", std::to_string(fd), "38400", "Mystic BBS 1.12", "7", name, "handle", "50",
          std::to_string(minutesLeft), "1", std::to_string(node)};
}

::testing::AssertionResult WrittenBack(const std::string& actual, const std::vector<std::string>& lines,
                                       const std::vector<std::pair<int, std::vector<std::string>>>& allowed,
                                       std::string_view end) {
  // Cuts the file at the expected line end and compares it line by line with what was there
  // before. A last line without that end, or a different number of lines, fails before the texts
  // are compared.
  std::vector<std::string> got;
  size_t at = 0;
  while (at < actual.size()) {
    size_t stop = actual.find(end, at);
    if (stop == std::string::npos)
      return ::testing::AssertionFailure() << "line " << got.size() + 1 << " has not the BBS's line end: "
                                           << actual.substr(at);
    got.push_back(actual.substr(at, stop - at));
    at = stop + end.size();
  }
  if (got.size() != lines.size())
    return ::testing::AssertionFailure() << got.size() << " lines written back, " << lines.size() << " expected:\n"
                                         << actual;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> ok{lines[i]};
    // Line numbers in allowed count from 1. The listed texts replace the old one, so a line that
    // may also stay unchanged must have its old text in the list.
    for (const auto& [n, texts] : allowed)
      if (static_cast<size_t>(n) == i + 1) ok = texts;
    // A stray CR or LF inside a line means mixed line ends: with \n expected, a line written with
    // CR LF would keep its CR and be refused here.
    if (got[i].find_first_of("\r\n") != std::string::npos || std::find(ok.begin(), ok.end(), got[i]) == ok.end())
      return ::testing::AssertionFailure() << "line " << i + 1 << " is \"" << got[i] << "\", expected \"" << ok[0]
                                           << "\"" << (ok.size() > 1 ? " or another allowed text" : "");
  }
  return ::testing::AssertionSuccess();
}

LocalTime NowLocal() { return MakeSystemClock()->Now(); }

// The machine's real date, since the door runs as a separate process that a test's virtual clock
// does not reach. A run across midnight can therefore see two different numbers.
int32_t TodayNumber() { return RoundToInt32(DayNumber(NowLocal())); }

// Copies the door and the ranking program side by side into one folder, once per test process, and
// returns the door's path. Later calls reuse the copies, so a test must not change or delete them.
const std::string& VarnexCopy() {
  static TempDir folder;
  static const std::string varnex = [] {
    namespace fs = std::filesystem;
    ::chmod(folder.path().c_str(), 0755);
    // The modes are set by chmod so that they do not depend on the umask: others may read and run
    // the copies, but just the owner may write.
    for (const char* program : {VARNEX_BIN, RANKGEN_BIN}) {
      const fs::path copy = fs::path(folder.path()) / fs::path(program).filename();
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      ::chmod(copy.c_str(), 0755);
    }
    // The copies keep their file names, so this path holds as long as the file VARNEX_BIN points
    // to is called varnex.
    return folder.File("varnex");
  }();
  return varnex;
}

}  // namespace vx::test
