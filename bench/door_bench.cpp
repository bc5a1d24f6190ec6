// door_bench: what a caller waiting at a prompt costs.
//
// A child process opens the door on one side of a real pseudo-terminal
// (PORTICO_LINK=fd:N) and waits in DoorInput (no length limit, echo on);
// this process is the caller on the other side. It prints the CPU the door
// used while nobody typed, and the time from a key sent to its echo.
//
//   door_bench [idle-seconds (60)] [keys (1000)]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "door/portico.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// User + system CPU seconds of a process, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

[[noreturn]] void RunDoor(int linkFd) {
  setenv("PORTICO_LINK", ("fd:" + std::to_string(linkFd)).c_str(), 1);
  auto clock = vx::MakeSystemClock();
  auto files = vx::MakePosixFileSystem();
  auto console = vx::MakeHeadlessConsole();
  auto processes = vx::MakeProcesses();
  auto env = vx::MakeProcessEnvironment();
  vx::Platform platform{*clock, *files, *console, *processes, *env,
                        [&](const vx::LinkChoice& c) { return vx::MakeLink(c, *clock); }};
  vx::Portico door(platform);
  vx::DoorSession& s = door.session;
  s.CallerName = "Bench Caller";
  s.LocalMode = 0;
  s.LocalDisplay = -1;
  s.AnsiMode = -1;
  s.ColourMode = -1;
  s.TimeLimit = 999;
  s.KeyTimeout = 18000;
  s.ConnectSpeed = "38400";
  s.DoorStartMinute = static_cast<int16_t>(door.Minutes());
  s.LogonMinute = s.DoorStartMinute;
  s.LastActivity = door.Seconds();
  int status = 0;
  try {
    door.OpenPort();
    door.carrierWatch = true;
    door.StatusLine();  // the time left, as DoorStart computes it
    door.DoorInput(0, 0, 15, 0, 0, "", 15, 0, 0, 0, 1);
    door.ClosePort();
  } catch (const vx::SessionEnded& e) {
    status = e.exit_status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "door: %s\n", e.what());
    status = 2;
  }
  _exit(status);
}

// Reads from the caller's side until `want` has arrived or the deadline passes.
bool ReadUntil(int fd, char want, double deadline) {
  char buf[512];
  for (;;) {
    double left = deadline - Now();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (std::find(buf, buf + n, want) != buf + n) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double idleSeconds = argc > 1 ? std::atof(argv[1]) : 60;
  int keys = argc > 2 ? std::atoi(argv[2]) : 1000;

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);  // inherited by the door
  pid_t door = fork();
  if (door == 0) {
    close(master);
    RunDoor(slave);
  }
  close(slave);

  // Let the door settle at its prompt, then measure it waiting.
  ReadUntil(master, '\0', Now() + 0.5);
  double cpu0 = CpuSeconds(door), t0 = Now();
  struct timespec idle{static_cast<time_t>(idleSeconds), static_cast<long>((idleSeconds - static_cast<double>(static_cast<long>(idleSeconds))) * 1e9)};
  nanosleep(&idle, nullptr);
  double cpu1 = CpuSeconds(door), t1 = Now();
  double share = (cpu1 - cpu0) / (t1 - t0) * 100;

  std::vector<double> latencies;
  for (int i = 0; i < keys; ++i) {
    char key = static_cast<char>('a' + i % 26);
    double start = Now();
    if (write(master, &key, 1) != 1 || !ReadUntil(master, key, start + 5)) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      break;
    }
    latencies.push_back((Now() - start) * 1000);
  }
  char enter = '\r';
  [[maybe_unused]] ssize_t w = write(master, &enter, 1);
  int status = 0;
  waitpid(door, &status, 0);

  std::printf("door waiting at a prompt: %.4f %% of one core over %.0f s (target below 0.1 %%)\n", share, t1 - t0);
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) { return latencies[static_cast<size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    std::printf("key to echo over %zu keys: median %.3f ms, 99th percentile %.3f ms (target below 1 ms)\n",
                latencies.size(), at(0.5), at(0.99));
  }
  return 0;
}
