#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  std::optional<int> Run(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder) override {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return std::nullopt;
    auto status = Spawn(program, args, null, null, null, folder);
    ::close(null);
    return status;
  }

  std::optional<int> RunShell(int ttyFd) override {
    if (ttyFd < 0) return std::nullopt;
    const char* shell = std::getenv("SHELL");
    std::string program = (shell && *shell) ? shell : "/bin/sh";
    return Spawn(program, {}, ttyFd, ttyFd, ttyFd, "");
  }
};

}  // namespace

std::unique_ptr<Processes> MakeProcesses() { return std::make_unique<PosixProcesses>(); }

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
