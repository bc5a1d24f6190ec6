// league_bench: what varnex LEAGUE RECEIVE costs in a league of 255 boards
// of 200 players each, as the built varnex runs it.
//
//   the coordinator takes in 255 members' standings files at once;
//   a member takes in the league file of all 255 boards.
//
// Prints the best wall time of a few runs, the peak resident memory, and
// the size of one board's standings file and of the league file.
//
//   league_bench [--varnex PATH] [--runs N (3)]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "game/league/address.h"
#include "game/league/settings.h"
#include "game/league/wire.h"

#ifndef VARNEX_BIN
#define VARNEX_BIN "varnex"
#endif

namespace {

using namespace vx::league;

constexpr int kBoards = 255;
constexpr int kPlayers = 200;
// The second number, 1 here and 2 in BoardAddress, keeps the hub apart from the boards: board 100
// is {21, 2, 100, 0}.
const Address kHub{21, 1, 100, 0};

Address BoardAddress(int n) { return {21, 2, static_cast<uint16_t>(n), 0}; }

// Derives the key pair from n alone, so main and MakeBoard get matching keys without passing them
// around. Index 0 is the hub and 1 to 255 are the boards; the low byte goes in seed[0] and the
// next in seed[1], so 255 gives 255 and 0.
KeyPair KeyOf(int n) {
  std::array<uint8_t, 32> seed{};
  seed[0] = static_cast<uint8_t>(n), seed[1] = static_cast<uint8_t>(n >> 8), seed[2] = 0x5a;
  return KeyPairFromSeed(seed);
}

// Seeding the generator with n gives a board the same traders on each call. The game number also
// sets the length of the hall of fame: board 6 has game number 2 and so Winner 1 and Winner 2,
// while board 4 has none.
Standings BoardStandings(int n) {
  std::mt19937 draw(static_cast<unsigned>(n));
  std::uniform_int_distribution<int64_t> worth(-1000, 999'999'999);
  Standings s;
  s.gameNumber = static_cast<uint32_t>(n % 4);
  for (int i = 0; i < kPlayers; ++i) {
    char name[32];
    // The longest name, "Trader 200 of Board 255", takes 24 bytes with its terminator.
    std::snprintf(name, sizeof name, "Trader %03d of Board %03d", i + 1, n);
    s.traders.push_back({name, worth(draw)});
  }
  for (uint32_t w = 0; w < s.gameNumber; ++w) s.hallOfFame.push_back("Winner " + std::to_string(w + 1));
  return s;
}

struct Folder {
  std::string top, game, in;
};

// Builds a board's folders, its league.cfg with the hub and all boards as members, and its key
// file. selfIndex must be the KeyOf index that belongs to self, or league.key would not match the
// public key listed for that address.
Folder MakeBoard(const Address& self, int selfIndex) {
  Folder f;
  f.top = bench::MakeScratchFolder("league");
  f.game = f.top + "/game", f.in = f.top + "/in";
  ::mkdir(f.game.c_str(), 0777), ::mkdir(f.in.c_str(), 0777), ::mkdir((f.top + "/out").c_str(), 0777);
  // League number 7 is repeated in the file headers that main builds; change them together.
  std::string cfg = "League 7 Bench League\nAddress " + AddressText(self) + "\nCoordinator " + AddressText(kHub) +
                    "\nOutbound " + f.top + "/out\nInbound " + f.in + "\nMember " + AddressText(kHub) + " " +
                    KeyText(KeyOf(0).publicKey) + " The Hub\n";
  for (int n = 1; n <= kBoards; ++n)
    cfg += "Member " + AddressText(BoardAddress(n)) + " " + KeyText(KeyOf(n).publicKey) + " Board " +
           std::to_string(n) + "\n";
  bench::WriteFile(f.game + "/league.cfg", cfg);
  const KeyPair key = KeyOf(selfIndex);
  bench::WriteFile(f.game + "/league.key", std::string(reinterpret_cast<const char*>(key.secretKey.data()), 64));
  return f;
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  bool exact = false;  // the peak read as it exited, not ru_maxrss
};

// Runs one RECEIVE in the board's game folder and throws unless it exits with status 0. The clock
// starts before the fork, so the time includes starting the program.
Run Receive(const std::string& varnex, const Folder& f, bool watchExit) {
  const double start = bench::Now();
  pid_t pid = bench::StartChild(
      [&] {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        // The copies on 0 and 1 survive the exec, while O_CLOEXEC closes the descriptor they came
        // from. The chdir comes before execl, so a relative program path is resolved from the game
        // folder.
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::chdir(f.game.c_str()) != 0) ::_exit(126);
        ::execl(varnex.c_str(), "varnex", "LEAGUE", "RECEIVE", static_cast<char*>(nullptr));
      },
      watchExit);
  auto ended = bench::AwaitChild(pid, 300);
  const double seconds = bench::Now() - start;
  // The empty result is tested first, since the later tests dereference it.
  if (!ended || !WIFEXITED(ended->status) || WEXITSTATUS(ended->status) != 0)
    throw std::runtime_error("varnex LEAGUE RECEIVE failed in " + f.game);
  // ru_maxrss also counts what this program had when it forked.
  if (ended->exitPeakKiB) return {seconds, *ended->exitPeakKiB, true};
  return {seconds, ended->usage.ru_maxrss, false};
}

// Best time of `runs`, each with the inbound filled anew and no state yet.
Run Measure(const std::string& varnex, const Folder& f,
            const std::vector<std::pair<std::string, std::string>>& arrivals, int runs, const std::string& expect) {
  Run best{1e9, 0, false};
  // One pass more than runs: with 3, passes 0 to 2 are timed and pass 3 only supplies the peak, so
  // watching the exit cannot distort the best time.
  for (int i = 0; i <= runs; ++i) {
    ::unlink((f.game + "/league.dat").c_str());
    for (const auto& [name, bytes] : arrivals) bench::WriteFile(f.in + "/" + name, bytes);
    Run r = Receive(varnex, f, i == runs);
    // An exit status of 0 alone does not show that the standings were ranked, so the bulletin must
    // hold the expected text too.
    if (bench::ReadFile(f.game + "/league.blt").find(expect) == std::string::npos)
      throw std::runtime_error("league.blt does not rank the boards' traders");
    if (i < runs)
      best.seconds = std::min(best.seconds, r.seconds);
    else
      best.peakKiB = r.peakKiB, best.exact = r.exact;
  }
  return best;
}

std::string Peak(const Run& r) { return "peak resident " + bench::MiB(r.peakKiB) + (r.exact ? "" : " (ru_maxrss)"); }

}  // namespace

int main(int argc, char** argv) {
  std::string varnex = VARNEX_BIN;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--varnex" && i + 1 < argc)
      varnex = argv[++i];
    else if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: league_bench [--varnex PATH] [--runs N]\n");
      return 2;
    }
  }
  try {
    std::vector<std::pair<std::string, std::string>> standings;
    LeagueTable table;
    table.members.push_back({kHub, KeyOf(0).publicKey, "The Hub"});
    // Each board's standings serve twice: encoded as an arrival for the hub, and as a row of the
    // table that the member receives.
    for (int n = 1; n <= kBoards; ++n) {
      LeagueFile file;
      file.header = {Kind::kStandings, 7, BoardAddress(n), kHub, 1000 + static_cast<uint64_t>(n), 1'800'000'000};
      file.standings = BoardStandings(n);
      char name[16];
      // Eight hex digits keep the names distinct: board 255 becomes 000000ff.vxl.
      std::snprintf(name, sizeof name, "%08x.vxl", n);
      standings.emplace_back(name, EncodeFile(file, KeyOf(n).secretKey));
      table.members.push_back({BoardAddress(n), KeyOf(n).publicKey, "Board " + std::to_string(n)});
      table.boards.push_back({BoardAddress(n), file.header.sequence, file.header.writtenAt, file.standings});
    }
    LeagueFile league;
    // Addressed to board 1, which is why the member folder below is made for that board with key
    // index 1.
    league.header = {Kind::kLeague, 7, kHub, BoardAddress(1), 5000, 1'800'000'000};
    league.table = table;
    const std::string leagueBytes = EncodeFile(league, KeyOf(0).secretKey);

    Folder hub = MakeBoard(kHub, 0), member = MakeBoard(BoardAddress(1), 1);
    Run atHub = Measure(varnex, hub, standings, runs, "Board 1");
    // Hex 1388 is 5000, the sequence number in the league file's header.
    Run atMember = Measure(varnex, member, {{"00001388.vxl", leagueBytes}}, runs, "Board 1");
    std::printf(
        "league, %d boards of %d players: one board's standings file %zu bytes, the league file %zu bytes (%.2f MiB)\n",
        kBoards, kPlayers, standings[0].second.size(), leagueBytes.size(),
        static_cast<double>(leagueBytes.size()) / 1048576.0);
    std::printf("varnex LEAGUE RECEIVE at the coordinator, %d standings files: %s (best of %d), %s\n", kBoards,
                bench::Millis(atHub.seconds).c_str(), runs, Peak(atHub).c_str());
    std::printf("varnex LEAGUE RECEIVE at a member, the league file: %s (best of %d), %s\n",
                bench::Millis(atMember.seconds).c_str(), runs, Peak(atMember).c_str());
    bench::RemoveTree(hub.top);
    bench::RemoveTree(member.top);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "league_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
