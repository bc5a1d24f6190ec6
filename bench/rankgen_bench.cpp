// rankgen_bench: what ranking the traders costs as the player file grows.
//
// Runs the built rankgen on player files of 200, 10,000 and 100,000 records
// (and on an empty one, the fixed cost of starting the program) and prints
// the wall time and peak memory of each, and the time above the empty run
// per n log2 n, which stays level when the cost grows no faster than n log n.
//
//   rankgen_bench [--rankgen PATH] [--runs N (9)]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "game/records.h"
#include "platform/numbers.h"

#ifndef RANKGEN_BIN
#define RANKGEN_BIN "rankgen"
#endif

namespace {

using bench::Now;

// Net worths as a live game has them: most players spread out, many still at
// the 1,500 of a new or reset trader, a few in debt.
std::string PlayerFile(size_t n) {
  std::mt19937 draw(20240601);
  std::uniform_int_distribution<int32_t> worth(0, 999'999'999);
  std::string out;
  out.reserve(n * vx::PlayerRecord::kSize);
  for (size_t i = 0; i < n; ++i) {
    vx::PlayerRecord p;
    char name[32];
    std::snprintf(name, sizeof name, "Trader %06zu", i + 1);
    p.SetName(name);
    int32_t w = worth(draw);
    if (w % 10 == 0) w = 1500;
    if (w % 97 == 1) w = -(w / 1000);
    p.SetNetWorth(vx::NumberText(w));  // " 1500", "-20"
    p.MoneyOnHand = 1000;
    p.MoneyInBank = 500;
    out += p.Encode();
  }
  return out;
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  bool exact = false;  // the peak read as it exited, not ru_maxrss
  std::vector<double> times;  // every timed run (seconds is their median)
};

Run RunRankgen(const std::string& rankgen, const std::string& folder, bool watchExit) {
  double start = Now();
  pid_t pid = bench::StartChild(
      [&] {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execl(rankgen.c_str(), "rankgen", static_cast<char*>(nullptr));
      },
      watchExit);
  auto ended = bench::AwaitChild(pid, 300);
  double seconds = Now() - start;
  if (!ended) throw std::runtime_error("rankgen did not end within 300 s");
  if (!WIFEXITED(ended->status))
    throw std::runtime_error("rankgen was ended by signal " + std::to_string(WTERMSIG(ended->status)));
  if (WEXITSTATUS(ended->status) != 0)
    throw std::runtime_error("rankgen ended with exit status " + std::to_string(WEXITSTATUS(ended->status)) +
                             (WEXITSTATUS(ended->status) == 127 ? " (could it be started?)" : ""));
  // ru_maxrss also counts what this program had when it forked; VmHWM at the
  // exit is rankgen's own.
  if (ended->exitPeakKiB) return {seconds, *ended->exitPeakKiB, true, {}};
  return {seconds, ended->usage.ru_maxrss, false, {}};
}

// The times of `runs` runs on n records, and the peak of one more.
Run Measure(const std::string& rankgen, size_t n, int runs) {
  std::string folder = bench::MakeScratchFolder("rankgen");
  struct Cleanup {
    const std::string& folder;
    ~Cleanup() { bench::RemoveTree(folder); }
  } cleanup{folder};
  bench::WriteFile(folder + "/player.dat", PlayerFile(n));
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(RunRankgen(rankgen, folder, false).seconds);
  Run memory = RunRankgen(rankgen, folder, true);
  // The bulletin must hold every player, or the figure measures something else.
  std::string bulletin = bench::ReadFile(folder + "/scores.blt");
  size_t lines = static_cast<size_t>(std::count(bulletin.begin(), bulletin.end(), '\n'));
  if (lines != n + 6)
    throw std::runtime_error("the bulletin of " + std::to_string(n) + " players has " + std::to_string(lines) +
                             " lines");
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  return {sorted[sorted.size() / 2], memory.peakKiB, memory.exact, times};
}

std::string Peak(const Run& r) {
  return "peak resident " + bench::MiB(r.peakKiB) + (r.exact ? "" : " (ru_maxrss)");
}

std::string Thousands(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rankgen = RANKGEN_BIN;
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rankgen" && i + 1 < argc) rankgen = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: rankgen_bench [--rankgen PATH] [--runs N]\n");
      return 2;
    }
  }
  try {
    Run empty = Measure(rankgen, 0, runs);
    std::printf("rankgen, empty player file (the cost of starting it): %s, %s\n",
                bench::MillisSpread(empty.times).c_str(), Peak(empty).c_str());
    std::vector<std::pair<double, double>> grown;  // n log2 n, time above the empty run
    for (size_t n : {size_t{200}, size_t{10'000}, size_t{100'000}}) {
      Run r = Measure(rankgen, n, runs);
      double nlogn = static_cast<double>(n) * std::log2(static_cast<double>(n));
      double above = std::max(0.0, r.seconds - empty.seconds);
      std::printf("rankgen, %s player records: %s, %s; ", Thousands(n).c_str(), bench::MillisSpread(r.times).c_str(),
                  Peak(r).c_str());
      if (above > 0)
        std::printf("above the empty run %s = %.1f ns per n log2 n\n", bench::Millis(above).c_str(), above / nlogn * 1e9);
      else
        std::printf("no more than the empty run\n");
      grown.emplace_back(nlogn, above);
    }
    // The two large files, where the fixed cost of starting no longer hides the work.
    double nlognRatio = grown[2].first / grown[1].first, timeRatio = grown[2].second / grown[1].second;
    std::printf("rankgen growth from 10,000 to 100,000 records: time above the empty run x%.1f, n log2 n x%.1f,"
                " n x10, n squared x100: %s\n",
                timeRatio, nlognRatio,
                timeRatio <= nlognRatio * 1.25 ? "no faster than n log n" : "FASTER than n log n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rankgen_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
