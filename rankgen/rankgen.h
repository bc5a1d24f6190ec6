// rankgen: ranks the traders of player.dat by recorded net worth and writes
// the high-score bulletin scores.blt.
//
// The job goes through the scratch list scores.fmt: one line per player
// record, the 30-byte Name and the 15-byte NetWorth exactly as stored, then an
// empty line. The list is read back, sorted highest score first and written
// out as the bulletin; the list is deleted at the end.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vx {

// One line of the ranking: the name as stored (30 bytes, padding kept) and
// the score read from the first 10 characters of its NetWorth text.
struct RankEntry {
  std::string Name;
  int32_t Score = 0;
  bool operator==(const RankEntry&) const = default;
};

// The steps of the job, on files of the game folder through the same file
// seam as the game (so that tests reach them with faults). A file error
// throws RunTimeError.

// Writes the scratch list of every record of `playerFile` into `listFile`.
// A missing player file is created empty. An earlier list is replaced.
void WriteScoreList(FileSystem& files, const std::string& playerFile, const std::string& listFile);

// Reads the scratch list back; a list this program did not write is error 62.
std::vector<RankEntry> ReadScoreList(FileSystem& files, const std::string& listFile);

// Sorts highest score first; equal scores end up in no particular order.
// `seed` drives the pivot choice.
void SortByScore(std::vector<RankEntry>& entries, uint64_t seed);

// Replaces the bulletin whole: the six heading lines, then one line per entry.
void WriteBulletin(FileSystem& files, const std::string& bulletinFile, const std::vector<RankEntry>& entries);

// Runs the whole job; the exit status: 0 when the bulletin is written, 1 on
// a file error. A journal of the game's found under the game's lock is
// finished first; why one was set aside instead goes to `err`.
int RankGen(FileSystem& files, std::ostream& err = std::cerr);
// The same on the real files of `folder` ("" = the current folder).
int RankGen(const std::string& folder, std::ostream& err = std::cerr);

}  // namespace vx
