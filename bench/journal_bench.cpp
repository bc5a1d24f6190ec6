// What an all-or-nothing split costs on a large game: the stock record and
// every player record of a player file of 20,002 traders in one journaled
// group (journal written and flushed, records written and flushed, journal
// removed), and the replay of such a journal at the next start.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "game/journal.h"
#include "game/recordfile.h"
#include "game/records.h"

namespace {

constexpr int kPlayers = 20'002;
constexpr int kRounds = 5;

}  // namespace

int main() {
  const std::string folder = bench::MakeScratchFolder("journal");
  auto files = vx::MakePosixFileSystem(folder);
  std::string players;
  for (int n = 0; n < kPlayers; ++n) {
    vx::PlayerRecord p = vx::NewCaller("Trader " + std::to_string(n), 2461000);
    p.Shares[1] = n;
    players += p.Encode();
  }
  files->WriteScratch(vx::kPlayerFile, players);
  files->WriteScratch(vx::kStocksFile, std::string(16 * vx::StockRecord::kSize, '\0'));

  std::vector<double> groups, replays;
  for (int round = 0; round < kRounds; ++round) {
    double t0 = bench::Now();
    vx::WriteGroup group(*files);
    group.Put(vx::kStocksFile, 2, vx::StockRecord{});
    for (int n = 1; n <= kPlayers; ++n) {
      vx::PlayerRecord p = vx::PlayerRecord::Decode(std::string_view(players).substr(static_cast<size_t>(n - 1) * vx::PlayerRecord::kSize, vx::PlayerRecord::kSize));
      p.Shares[1] *= 2;
      group.Put(vx::kPlayerFile, n, p);
    }
    group.Commit();
    groups.push_back(bench::Now() - t0);

    // A journal left by a run stopped after it was on disk.
    std::vector<vx::JournalWrite> writes;
    for (int n = 1; n <= kPlayers; ++n)
      writes.push_back({vx::kPlayerFile, int64_t{n - 1} * static_cast<int64_t>(vx::PlayerRecord::kSize),
                        players.substr(static_cast<size_t>(n - 1) * vx::PlayerRecord::kSize, vx::PlayerRecord::kSize)});
    files->WriteScratch(vx::kJournalFile, vx::EncodeJournal(writes));
    t0 = bench::Now();
    vx::ReplayJournal(*files);
    replays.push_back(bench::Now() - t0);
  }
  std::printf("split of one stock over %d players, as one journaled group: %s\n", kPlayers,
              bench::MillisSpread(groups).c_str());
  std::printf("replay of that journal at the next start: %s\n", bench::MillisSpread(replays).c_str());
  std::filesystem::remove_all(folder);
  return 0;
}
