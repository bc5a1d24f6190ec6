#include "platform/stderr_line.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vx {

void WriteStderrLine(std::string_view line) {
  // A pipe that shows room for writing takes PIPE_BUF bytes in one piece.
  std::string out(line.substr(0, PIPE_BUF - 1));
  out += '\n';
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  if (ready != 1 || (p.revents & POLLOUT) == 0) return;
  while (::write(STDERR_FILENO, out.data(), out.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace vx
