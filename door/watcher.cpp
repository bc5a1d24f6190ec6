#include "door/watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <optional>
#include <vector>

#include "platform/console.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/watch.h"

namespace vx {

namespace {

constexpr char kDetachKey = 0x1d;  // Ctrl-]
constexpr int kAnswerMs = 2000;    // a session answers a list request at once

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, so nothing is left over after the loop.
  for (char c : line + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error return here, where SIGPIPE would by default end the process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads what has arrived into `buffer`; false at the end of the connection,
// or when the door's next message would be longer than any it sends.
bool ReadSome(int fd, std::string& buffer) {
  char buf[8192];
  for (;;) {
    if (WatchMessageTooLong(buffer, kLongestDoorMessage)) return false;
    // Enough for a whole screen and more: the rest waits in the socket.
    if (buffer.size() > 4 * kLongestDoorMessage) return true;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      buffer.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The node numbers whose sockets are in the folder, in order; nullopt (and
// errno) when the folder cannot be read.
std::optional<std::vector<int>> SocketNodes() {
  std::vector<int> nodes;
  DIR* dir = ::opendir(".");
  if (!dir) return std::nullopt;
  while (dirent* e = ::readdir(dir)) {
    // node<digits>.watch, exactly as the door names it
    const std::string name = e->d_name;
    const size_t end = name.size() >= 6 ? name.size() - 6 : 0;
    if (name.size() < 11 || name.size() > 15 || name.compare(0, 4, "node") != 0 || name.compare(end, 6, ".watch") != 0)
      continue;
    const std::string digits = name.substr(4, end - 4);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    int n = std::atoi(digits.c_str());
    if (WatchSocketName(n) == name) nodes.push_back(n);
  }
  ::closedir(dir);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// Cuts the text to the width first, so the padding's length cannot wrap below zero. "12" in width
// 4, set right, becomes two spaces and 12.
std::string Column(std::string text, size_t width, bool right) {
  if (text.size() > width) text.resize(width);
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// Why a node's socket cannot be used, for a line that names the node; empty
// for a socket nobody listens on any more (left by a session that was killed).
std::string Unreachable(int node, int error) {
  if (error == ECONNREFUSED || error == ENOENT) return "";
  std::string why = "varnex: node " + std::to_string(node) + ": ";
  if (error == EACCES || error == EPERM)
    return why + "a session may be playing, but this user may not use its socket " + WatchSocketName(node) + " (" +
           std::strerror(error) + "); see \"Who may watch\" in the README";
  return why + WatchSocketName(node) + " cannot be reached (" + std::strerror(error) + ")";
}

// A socket in the session's place that is not the session's: nothing is
// sent to it, least of all the sysop's keys.
std::string NotTheSessions(int node, const std::string& distrust) {
  return "varnex: node " + std::to_string(node) + ": " + WatchSocketName(node) + " is not the session's socket (" +
         distrust + "); nothing was sent to it";
}

int List(std::ostream& out, std::ostream& err) {
  const std::optional<std::vector<int>> nodes = SocketNodes();
  if (!nodes) {
    err << "varnex: the sessions of this folder cannot be listed: it cannot be read (" << std::strerror(errno)
        << ")\n";
    return 1;
  }
  std::vector<std::string> lines, problems;
  for (int node : *nodes) {
    std::string distrust;
    int fd = ConnectSessionSocket(WatchSocketName(node), &distrust);
    if (fd < 0) {
      const std::string why = distrust.empty() ? Unreachable(node, errno) : NotTheSessions(node, distrust);
      if (!why.empty()) problems.push_back(why);
      continue;
    }
    std::string buffer;
    std::optional<WatchFrame> frame;
    // A door that refuses us may have closed before this goes out; its
    // answer is still there to read.
    SendAll(fd, EncodeWatchMessage(WatchMessage::kList, ""));
    for (pollfd p{fd, POLLIN, 0}; !frame && ::poll(&p, 1, kAnswerMs) > 0;) {
      bool open = ReadSome(fd, buffer);
      frame = DecodeWatchMessage(buffer);
      if (!open) break;
    }
    ::close(fd);
    if (frame && frame->kind == WatchMessage::kNotice) {
      problems.push_back("varnex: node " + std::to_string(node) + ": " + WithoutControls(frame->payload) +
                         " See \"Who may watch\" in the README.");
      continue;
    }
    if (!frame || frame->kind != WatchMessage::kEntry) {
      problems.push_back("varnex: node " + std::to_string(node) + " did not answer");
      continue;
    }
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = frame->payload.find('\t', start)) != std::string::npos; start = tab + 1)
      f.push_back(frame->payload.substr(start, tab - start));
    f.push_back(frame->payload.substr(start));
    for (std::string& field : f) field = WithoutControls(field);
    if (f.size() != 4) continue;
    lines.push_back(Column(f[0], 4, true) + "  " + Column(f[1], 40, false) + Column(f[2], 6, true) +
                    Column(f[3], 6, true));
  }
  for (const std::string& line : problems) err << line << "\n";
  if (lines.empty()) {
    if (problems.empty()) out << "No session is playing in this folder.\n";
    return problems.empty() ? 0 : 1;
  }
  out << "Node  " << Column("Caller", 40, false) << "  Used  Left\n";
  for (const std::string& line : lines) out << line << "\n";
  out << "Watch one with: varnex WATCH <node>\n";
  return problems.empty() ? 0 : 1;
}

// The door's picture onto our screen model.
void ShowScreen(LocalConsole& console, const std::string& payload) {
  // The door's ScreenPayload sets this layout: three cursor bytes, then two bytes a cell. A
  // payload of any other size is dropped whole, which keeps the indexing below in bounds.
  const size_t cells = static_cast<size_t>(ScreenModel::kRows) * ScreenModel::kCols;
  if (payload.size() != 3 + 2 * cells) return;
  ScreenModel& screen = console.screen();
  for (size_t i = 0; i < cells; ++i) {
    // Rows and columns count from 1. With 80 columns, cell 85 is row 2, column 6, and its bytes
    // are at 173 and 174.
    int r = static_cast<int>(i) / ScreenModel::kCols + 1, c = static_cast<int>(i) % ScreenModel::kCols + 1;
    screen.Set(r, c, Cell{static_cast<uint8_t>(payload[3 + 2 * i]), static_cast<uint8_t>(payload[4 + 2 * i])});
  }
  screen.MoveCursor(static_cast<unsigned char>(payload[0]), static_cast<unsigned char>(payload[1]));
  screen.ShowCursor(payload[2] != 0);
  console.Present();
}

// The shell the door asked for, on our terminal; false when the session
// ended meanwhile.
bool RunShell(LocalConsole& console, int fd, std::string& buffer) {
  auto processes = MakeProcesses();
  // The console lets go of the terminal before the hint and the shell use it, and takes it back
  // only after the shell is done.
  console.Suspend();
  static const char kHint[] = "\r\nThe caller waits; leave the shell (exit) to go back to the session.\r\n";
  [[maybe_unused]] ssize_t n = ::write(console.TerminalFd(), kHint, sizeof kHint - 1);
  std::string why;
  auto shell = processes->StartShell(console.TerminalFd(), &why);
  bool open = true;
  while (shell && !shell->Ended()) {
    // The session's socket is watched along with the shell, so its end is noticed and its messages
    // are gathered while the shell runs. The wait lasts at most a second, so Ended is asked again
    // even if the shell has no descriptor to poll.
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    if (shell->PollFd() >= 0) fds.push_back({shell->PollFd(), POLLIN, 0});
    if (HangupSignalFd() >= 0) fds.push_back({HangupSignalFd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 1000);
    if (fds[0].revents) open = ReadSome(fd, buffer);
    if (!open || HangupRequested()) {
      shell->End();  // the session or this watcher is ending
      break;
    }
  }
  console.Resume();
  // Sent even when no shell could be started: the door drops this watcher's keys until it hears
  // that the shell is done.
  return open && SendAll(fd, EncodeWatchMessage(WatchMessage::kShellDone, ""));
}

int Attach(int node, std::ostream& out, std::ostream& err) {
  const std::string path = WatchSocketName(node);
  std::string distrust;
  int fd = ConnectSessionSocket(path, &distrust);
  if (fd < 0) {
    const int error = errno;
    const std::string why = distrust.empty() ? Unreachable(node, error) : NotTheSessions(node, distrust);
    if (why.empty())
      err << "varnex: no session plays on node " << node << " here (" << path << ": " << std::strerror(error) << ")\n";
    else
      err << why << "\n";
    return 1;
  }
  // A door that refuses us may have closed before this goes out; its
  // answer is still there to read.
  SendAll(fd, EncodeWatchMessage(WatchMessage::kAttach, ""));
  // The door answers with its screen, or with why it refuses us; the
  // terminal is taken only once it has let us in.
  std::string buffer;
  std::optional<WatchFrame> first;
  for (pollfd p{fd, POLLIN, 0}; !first && ::poll(&p, 1, kAnswerMs) > 0;) {
    bool open = ReadSome(fd, buffer);
    first = DecodeWatchMessage(buffer);
    if (!open) break;
  }
  if (!first || first->kind != WatchMessage::kScreen) {
    ::close(fd);
    if (first && first->kind == WatchMessage::kNotice)
      err << WithoutControls(first->payload) << "\n";
    else
      err << "varnex: node " << node << " did not answer\n";
    return 1;
  }
  ConsoleChoice choice;
  choice.localSession = true;
  auto console = MakeConsole(choice);
  if (!console->Attached()) {
    ::close(fd);
    err << "varnex: WATCH shows the sysop's screen on a terminal, and there is none here\n";
    return 1;
  }
  ShowScreen(*console, first->payload);
  std::string farewell = "The session on node " + std::to_string(node) + " has ended.";
  int status = 0;
  for (bool going = true; going;) {
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    if (console->PollFd() >= 0) fds.push_back({console->PollFd(), POLLIN, 0});
    if (HangupSignalFd() >= 0) fds.push_back({HangupSignalFd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 1000);
    if (HangupRequested()) break;
    bool open = ReadSome(fd, buffer);
    while (auto frame = DecodeWatchMessage(buffer)) {
      if (frame->kind == WatchMessage::kScreen) {
        ShowScreen(*console, frame->payload);
      } else if (frame->kind == WatchMessage::kNotice) {
        farewell = WithoutControls(frame->payload);
        status = 1;
        going = false;
        break;
      } else if (frame->kind == WatchMessage::kShell) {
        if (!RunShell(*console, fd, buffer)) open = false;
      }
    }
    if (!going) break;
    if (!open) break;
    for (std::string key = console->ReadKey(); !key.empty(); key = console->ReadKey()) {
      if (key.size() == 1 && key[0] == kDetachKey) {
        farewell = "Detached from node " + std::to_string(node) + "; the session goes on.";
        going = false;
        break;
      }
      if (!SendAll(fd, EncodeWatchMessage(WatchMessage::kKey, key))) break;
    }
  }
  ::close(fd);
  console->Close();
  out << farewell << "\n";
  return status;
}

}  // namespace

bool IsWatchCommand(const std::string& commandLine) {
  std::vector<std::string> words = Words(commandLine);
  return !words.empty() && Upper(words[0]) == "WATCH";
}

int WatchCommand(const std::string& commandLine, std::ostream& out, std::ostream& err) {
  std::vector<std::string> words = Words(commandLine);
  if (words.size() == 1) return List(out, err);
  const std::string& n = words[1];
  if (words.size() > 2 || n.empty() || n.size() > 5 ||
      !std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    err << "varnex: use WATCH to list the sessions, or WATCH <node> to watch one\n";
    return 2;
  }
  return Attach(std::atoi(n.c_str()), out, err);
}

}  // namespace vx
