#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/owned_fd.h"
#include "platform/program_trust.h"

extern char** environ;

namespace vx {

namespace {

std::optional<int> WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Every descriptor of ours is close-on-exec, so the child gets only the three
// standard ones that the file actions set up.
std::optional<int> Spawn(const std::string& program, const std::vector<std::string>& args, int in, int out,
                         int err, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  auto status = WaitFor(pid);
  // posix_spawnp reports a missing program as exit status 127 of the child.
  if (status && *status == 127) return std::nullopt;
  return status;
}

class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(std::string shell) : shell_(std::move(shell)) {}
  std::optional<int> Run(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, std::string* why) override {
    if (std::string changed = WhyOthersMayChange(program); !changed.empty()) {
      if (why) *why = changed;
      return std::nullopt;
    }
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return std::nullopt;
    auto status = Spawn(program, args, null, null, null, folder);
    ::close(null);
    return status;
  }

  std::unique_ptr<ShellProcess> StartShell(int ttyFd, std::string* why) override;

 private:
  std::string shell_;
};

// The sysop's shell with job control on its terminal. On our own
// controlling terminal it is a process group of its own in the terminal's
// foreground; on any other terminal it leads a new session whose
// controlling terminal that is (refused when another session has it).
class PosixShell : public ShellProcess {
 public:
  PosixShell(pid_t pid, int ttyFd, bool ownTerminal) : pid_(pid), ttyFd_(ttyFd), ownTerminal_(ownTerminal) {
    pidFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }
  ~PosixShell() override { End(); }
  PosixShell(const PosixShell&) = delete;
  PosixShell& operator=(const PosixShell&) = delete;

  // Without a pidfd the wait still wakes every second and looks again.
  int PollFd() const override { return ended_ ? -1 : pidFd_.get(); }

  bool Ended() override {
    if (ended_) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) Finish();
    return ended_;
  }

  void End() override {
    if (Ended()) return;
    ::kill(-pid_, SIGHUP);
    ::kill(-pid_, SIGCONT);
    for (int i = 0; i < 50 && !Ended(); ++i) {
      pollfd p{pidFd_.get(), POLLIN, 0};
      if (!pidFd_.valid() || ::poll(&p, 1, 10) < 0) ::usleep(10000);
    }
    if (ended_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Finish();
  }

 private:
  void Finish() {
    ended_ = true;
    if (!ownTerminal_) return;
    // The terminal's foreground comes back to us; we are in the background
    // until then, where tcsetpgrp would stop us.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(ttyFd_, ::getpgrp());
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  pid_t pid_;
  int ttyFd_;
  bool ownTerminal_;
  OwnedFd pidFd_;
  bool ended_ = false;
};

std::unique_ptr<ShellProcess> PosixProcesses::StartShell(int ttyFd, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::unique_ptr<ShellProcess> {
    if (why) *why = reason;
    return nullptr;
  };
  if (ttyFd < 0 || isatty(ttyFd) != 1) return fail("no terminal");
  const char* shell = std::getenv("SHELL");
  const std::string program = !shell_.empty() ? shell_ : (shell && *shell) ? shell : "/bin/sh";
  // The sysop's shell runs with the BBS user's rights, like rankgen.
  if (std::string changed = WhyOthersMayChange(program); !changed.empty()) return fail(changed);
  const bool ownTerminal = tcgetsid(ttyFd) == getsid(0);
  // Everything the child needs is made before fork: it only calls what is
  // safe there.
  std::string name = program.substr(program.rfind('/') + 1);
  char* argv[] = {name.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) {
    int err = 0;
    if (ownTerminal) {
      if (::setpgid(0, 0) != 0) err = errno;
      if (!err && ::tcsetpgrp(ttyFd, ::getpid()) != 0) err = errno;
    } else {
      if (::setsid() < 0) err = errno;
      if (!err && ::ioctl(ttyFd, TIOCSCTTY, 0) != 0) err = errno;
    }
    for (int fd = 0; !err && fd < 3; ++fd)
      if (::dup2(ttyFd, fd) < 0) err = errno;
    if (!err) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(program.c_str(), argv);
      err = errno;
    }
    [[maybe_unused]] ssize_t n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fail(std::strerror(errno));
  }
  if (ownTerminal) ::setpgid(pid, pid);  // whichever of the two runs first
  int err = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (err == EPERM && !ownTerminal) return fail("the terminal belongs to another session");
    return fail(program + ": " + std::strerror(err));
  }
  return std::make_unique<PosixShell>(pid, ttyFd, ownTerminal);
}

}  // namespace

std::unique_ptr<Processes> MakeProcesses(std::string shell) { return std::make_unique<PosixProcesses>(std::move(shell)); }

std::string ProgramBesideUs(const std::string& name) {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string beside = path.substr(0, slash + 1) + name;
      if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
  }
  return name;
}

}  // namespace vx
