/*
 * Runs child processes for the benchmarks and reads their cost, with helpers for files and figure
 * texts beside that. StartChild forks and may trace the child; its pid then sits in a process-wide
 * set, or its early end in a map, until AwaitChild takes the entry out. Both wait through
 * WaitUntil, which borrows SIGALRM and the real-time timer of the whole process. None of this
 * state is locked, and ptrace obeys only the tracing thread, so a watched child must be started
 * and awaited on one thread.
 */
#include "bench/bench_util.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Reads to the end instead of asking for the size first, since files under /proc report a size of
// 0. An error midway gives the bytes read so far.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string ReadProc(pid_t pid, const char* what) { return ReadAll("/proc/" + std::to_string(pid) + "/" + what); }

// Empty but needed: by default SIGALRM ends the process, and an ignored signal would not interrupt
// wait4.
void OnAlarm(int) {}

// A wait4 that gives up at the deadline (EINTR from the alarm).
pid_t WaitUntil(pid_t pid, int* status, rusage* usage, double deadline) {
  struct sigaction quiet {};
  quiet.sa_handler = OnAlarm;  // no SA_RESTART: the alarm breaks the wait
  sigemptyset(&quiet.sa_mask);
  struct sigaction saved {};
  ::sigaction(SIGALRM, &quiet, &saved);
  // The result is the pid on a change of state, 0 when the deadline passed first, -1 when wait4
  // failed.
  pid_t r = 0;
  for (;;) {
    double left = deadline - Now();
    if (left <= 0) {
      // One last look without blocking, so that a deadline already past still collects a child
      // that has ended.
      r = ::wait4(pid, status, WNOHANG | __WALL, usage);
      break;
    }
    // The alarm repeats, so that one that rang just before the wait began
    // still breaks it a moment later.
    const long micros = static_cast<long>(left * 1e6) + 1;
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(micros / 1'000'000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    timer.it_interval.tv_usec = 50'000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    r = ::wait4(pid, status, __WALL, usage);
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    if (r >= 0 || errno != EINTR) break;
  }
  ::sigaction(SIGALRM, &saved, nullptr);
  return r;
}

std::set<pid_t>& Watched() {
  static std::set<pid_t> watched;
  return watched;
}

// Children that ended before they could be watched (their exec failed).
std::map<pid_t, Ended>& EndedEarly() {
  static std::map<pid_t, Ended> ended;
  return ended;
}

}  // namespace

double Now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double StatCpuSeconds(pid_t pid, long* ticks) {
  std::string stat = ReadProc(pid, "stat");
  // The name may itself hold spaces and parentheses, so only the last one ends it.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < stat.size()) {
    size_t sp = stat.find(' ', pos);
    if (sp == std::string::npos) sp = stat.size();
    fields.push_back(stat.substr(pos, sp - pos));
    pos = sp + 1;
  }
  // Fields after the name start at "state" (field 3): utime is 14, stime 15.
  if (fields.size() < 13) return 0;
  // Field n sits at index n - 3. At 100 ticks a second, a sum of 250 gives 2.5 s.
  long t = std::strtol(fields[11].c_str(), nullptr, 10) + std::strtol(fields[12].c_str(), nullptr, 10);
  if (ticks) *ticks = t;
  return static_cast<double>(t) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<double> SchedCpuSeconds(pid_t pid) {
  std::string text = ReadProc(pid, "schedstat");
  if (text.empty()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr) / 1e9;
}

std::optional<long> PeakResidentKiB(pid_t pid) {
  std::string status = ReadProc(pid, "status");
  size_t at = status.find("VmHWM:");
  // A process that has exited but is not yet reaped has no such line.
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

pid_t StartChild(const std::function<void()>& exec, bool watchExit) {
  int report[2] = {-1, -1};
  if (watchExit && ::pipe2(report, O_CLOEXEC) != 0) watchExit = false;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (watchExit) {
      // Asked for before exec, so that exec itself stops the child; the byte tells the parent
      // whether to expect that stop.
      char watched = ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 'w' : 'n';
      [[maybe_unused]] ssize_t w = ::write(report[1], &watched, 1);
    }
    exec();
    ::_exit(127);
  }
  if (!watchExit) return pid;
  ::close(report[1]);
  char watched = 'n';
  // With the parent's write end closed, a child that dies before writing gives end of file here
  // instead of a hang.
  ssize_t got = ::read(report[0], &watched, 1);
  ::close(report[0]);
  if (got == 1 && watched == 'w') {
    // The stop at exec; from there on it runs until it exits.
    Ended e;
    if (WaitUntil(pid, &e.status, &e.usage, Now() + 30) == pid) {
      if (WIFSTOPPED(e.status)) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        Watched().insert(pid);
      } else {
        // This wait has reaped the child, so a later wait4 would fail; AwaitChild takes the end
        // from here.
        EndedEarly()[pid] = e;
      }
    }
  }
  return pid;
}

std::optional<Ended> AwaitChild(pid_t pid, double seconds) {
  if (auto early = EndedEarly().find(pid); early != EndedEarly().end()) {
    Ended e = early->second;
    EndedEarly().erase(early);
    return e;
  }
  const bool watched = Watched().erase(pid) > 0;
  double deadline = Now() + seconds;
  bool killed = false;
  Ended e;
  for (;;) {
    pid_t r = WaitUntil(pid, &e.status, &e.usage, deadline);
    if (r < 0) return std::nullopt;
    if (r == 0) {  // the deadline passed
      ::kill(pid, SIGKILL);
      // The killed child must still be reaped, so the loop goes on; the result stays a failure
      // however it ended.
      killed = true;
      deadline = Now() + 30;
      continue;
    }
    if (WIFEXITED(e.status) || WIFSIGNALED(e.status)) break;
    if (watched && WIFSTOPPED(e.status)) {
      // A traced child stops before a signal reaches it, so the signal is handed back when it
      // continues.
      int signal = WSTOPSIG(e.status);
      // The event number lies above the signal: 5 | 6 << 8 is 0x605. Its memory is still there to
      // read, and no real signal is due, hence the 0.
      if (e.status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        e.exitPeakKiB = PeakResidentKiB(pid);
        signal = 0;
      }
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
    }
  }
  if (killed) return std::nullopt;
  return e;
}

std::string MakeScratchFolder(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnex-bench-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the Xs, so it needs a writable buffer ending in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
  return name.data();
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Errors go unreported: what cannot be removed stays behind.
  std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    // A write may take only part of the bytes; the next one starts after them.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) { return ReadAll(path); }

std::string Millis(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
  return text;
}

std::string MillisSpread(std::vector<double> seconds) {
  if (seconds.empty()) return "no runs";
  std::sort(seconds.begin(), seconds.end());
  char text[128];
  // Nine runs give the fifth as median; four give the third, the upper of the middle two.
  std::snprintf(text, sizeof text, "median %.3f ms (%.3f-%.3f ms over %zu runs)", seconds[seconds.size() / 2] * 1000,
                seconds.front() * 1000, seconds.back() * 1000, seconds.size());
  return text;
}

std::string MiB(long kib) {
  char text[64];
  // 1536 KiB gives "1.50 MiB".
  std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(kib) / 1024);
  return text;
}

}  // namespace bench
