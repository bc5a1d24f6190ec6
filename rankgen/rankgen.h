// rankgen: ranks the traders of player.dat by recorded net worth and writes
// the high-score bulletin scores.blt.
//
// The job goes through the scratch list scores.fmt: one line per player
// record, the 30-byte Name and the 15-byte NetWorth exactly as stored, then an
// empty line. The list is read back, sorted highest score first and written
// out as the bulletin; the list is deleted at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// One line of the ranking: the name as stored (30 bytes, padding kept) and
// the score read from the first 10 characters of its NetWorth text.
struct RankEntry {
  std::string Name;
  int32_t Score = 0;
  bool operator==(const RankEntry&) const = default;
};

// The steps of the job on named files. Each returns false on a file error,
// with errno telling which.

// Writes the scratch list of every record of `playerFile` into `listFile`.
// A missing player file is created empty. An earlier list is replaced.
bool WriteScoreList(const std::string& playerFile, const std::string& listFile);

// Reads the scratch list back into `entries`.
bool ReadScoreList(const std::string& listFile, std::vector<RankEntry>& entries);

// Sorts highest score first; equal scores end up in no particular order.
// `seed` drives the pivot choice.
void SortByScore(std::vector<RankEntry>& entries, uint64_t seed);

// Writes the bulletin anew: the six heading lines, then one line per entry.
bool WriteBulletin(const std::string& bulletinFile, const std::vector<RankEntry>& entries);

// Runs the whole job in `folder` ("" = the current folder); the exit status:
// 0 when the bulletin is written, 1 on a file error.
int RankGen(const std::string& folder);

}  // namespace vx
