// rankgen with an arbitrary player.dat: the job must succeed on any bytes
// (a cut last record, names with line ends and escapes, a NetWorth that is
// no number), leave no scratch list, rank every record exactly once,
// highest score first, and send callers no control byte of a name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "game/records.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "rankgen/rankgen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx;
  fuzz::Scratch& scratch = fuzz::Scratch::Get();
  scratch.Clear();
  scratch.Write("player.dat", std::string_view(reinterpret_cast<const char*>(data), size));
  if (RankGen(scratch.path()) != 0) abort();
  if (!scratch.Read("scores.fmt").empty()) abort();
  const std::string bulletin = scratch.Read("scores.blt");
  if (bulletin.empty()) abort();

  // The steps again, to see the order.
  auto files = MakePosixFileSystem(scratch.path());
  std::vector<RankEntry> entries;
  try {
    WriteScoreList(*files, "player.dat", "check.fmt");
    entries = ReadScoreList(*files, "check.fmt");
  } catch (const RunTimeError&) {
    abort();
  }
  if (entries.size() != static_cast<size_t>(RecordCount(static_cast<int64_t>(size), PlayerRecord::kSize))) abort();
  std::vector<RankEntry> sorted = entries;
  SortByScore(sorted, size);
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i - 1].Score < sorted[i].Score) abort();
  auto byScoreThenName = [](const RankEntry& a, const RankEntry& b) {
    return a.Score != b.Score ? a.Score < b.Score : a.Name < b.Name;
  };
  std::sort(entries.begin(), entries.end(), byScoreThenName);
  std::sort(sorted.begin(), sorted.end(), byScoreThenName);
  if (entries != sorted) abort();

  // Control bytes only of the bulletin's own: two colours and a line end a
  // player, four colours and six line ends in the heading.
  size_t escapes = 0, returns = 0, feeds = 0;
  for (char c : bulletin) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b)
      ++escapes;
    else if (b == '\r')
      ++returns;
    else if (b == '\n')
      ++feeds;
    else if (b < 0x20 || b == 0x7f)
      abort();
  }
  if (escapes != 4 + 2 * entries.size() || returns != 6 + entries.size() || feeds != returns) abort();
  return 0;
}
