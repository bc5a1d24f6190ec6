// What the benchmarks share: the wall clock, a child process's CPU time and
// memory from /proc, bounded waits for a child to end, and a scratch folder.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Monotonic seconds.
double Now();

// User + system CPU seconds of a process from /proc/<pid>/stat, in whole
// clock ticks; `ticks` gets the raw count.
double StatCpuSeconds(pid_t pid, long* ticks = nullptr);
// Time on a CPU in nanoseconds from /proc/<pid>/schedstat, when the kernel keeps it.
std::optional<double> SchedCpuSeconds(pid_t pid);
// VmHWM (peak resident set) of a live process in KiB, from /proc/<pid>/status.
std::optional<long> PeakResidentKiB(pid_t pid);

// What a child left behind.
struct Ended {
  int status = 0;                    // as waitpid reports it
  rusage usage{};                    // of the child (ru_maxrss in KiB)
  std::optional<long> exitPeakKiB;   // VmHWM as it exited, for a watched child
};

// Forks; the child runs `exec` (set up its descriptors and folder, then exec;
// it must not return). With `watchExit` the child is stopped once more as it
// exits, so that AwaitChild can read its VmHWM: only for programs that get no
// signals and start no children of their own. A child that cannot be watched
// runs unwatched.
pid_t StartChild(const std::function<void()>& exec, bool watchExit = false);

// Waits up to `seconds` for the child to end; kills it (by its pid) when it
// does not, and reports that as a failure.
std::optional<Ended> AwaitChild(pid_t pid, double seconds);

// A fresh scratch folder under $TMPDIR (or /tmp); removed again by RemoveTree.
std::string MakeScratchFolder(const std::string& tag);
void RemoveTree(const std::string& path);

void WriteFile(const std::string& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

// The figure texts: "12.3 ms", "4.56 MiB".
std::string Millis(double seconds);
// "median 20.611 ms (19.9-23.1 ms over 9 runs)": the middle run and the spread.
std::string MillisSpread(std::vector<double> seconds);
std::string MiB(long kib);

}  // namespace bench
