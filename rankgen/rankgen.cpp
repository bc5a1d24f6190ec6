#include "rankgen/rankgen.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <exception>
#include <iostream>
#include <random>
#include <string_view>
#include <utility>

#include "game/journal.h"
#include "game/records.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr size_t kNameWidth = 30;
constexpr size_t kNetWorthWidth = 15;
constexpr size_t kScoreWidth = 10;  // only this much of NetWorth counts
constexpr size_t kListLineWidth = kNameWidth + kNetWorthWidth + 2;
constexpr std::string_view kLineEnd = "\r\n";
constexpr int64_t kRecordsPerRead = 512;

std::string Escape(std::string_view sequence) { return "\x1b" + std::string(sequence); }

std::string BulletinHeading() {
  const std::string rule(76, '-');
  std::string out;
  out += kLineEnd;
  out += Escape("[1;32;40m") + std::string(22, ' ') + "Current High Scores" + std::string(kLineEnd);
  out += Escape("[1;30;40m") + rule + std::string(kLineEnd);
  out += Escape("[1;32;40m") + "  PLAYER                      SCORE" + std::string(kLineEnd);
  out += Escape("[1;30;40m") + rule + std::string(kLineEnd);
  out += kLineEnd;
  return out;
}

// Sorts the half-open range [lo, hi) highest first. Equal scores, common
// since every new and every reset trader stands at 1500, gather in the middle
// part of a three-way split and are never looked at again; only the smaller
// side is recursed into, so the depth stays logarithmic.
void SortRange(std::vector<RankEntry>& e, size_t lo, size_t hi, std::mt19937_64& rng) {
  while (hi - lo > 2) {
    const int32_t pivot = e[std::uniform_int_distribution<size_t>(lo, hi - 1)(rng)].Score;
    // [lo, higher) above the pivot, [higher, i) equal, [lower, hi) below.
    size_t higher = lo, i = lo, lower = hi;
    while (i < lower) {
      if (e[i].Score > pivot) {
        std::swap(e[higher++], e[i++]);
      } else if (e[i].Score < pivot) {
        std::swap(e[i], e[--lower]);
      } else {
        ++i;
      }
    }
    if (higher - lo < hi - lower) {
      SortRange(e, lo, higher, rng);
      lo = lower;
    } else {
      SortRange(e, lower, hi, rng);
      hi = higher;
    }
  }
  if (hi - lo == 2 && e[lo].Score < e[lo + 1].Score) std::swap(e[lo], e[lo + 1]);
}

uint64_t PivotSeed() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<uint64_t>(now.tv_sec) * 1000000007ULL) ^ static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(::getpid()) << 40);
}

}  // namespace

void WriteScoreList(FileSystem& files, const std::string& playerFile, const std::string& listFile) {
  // Opening a missing player file leaves an empty one behind, as the game
  // expects; an existing one is only read, so it need not be writable.
  if (!files.Exists(playerFile)) files.CreateIfMissing(playerFile);
  const int64_t count = RecordCount(files.Size(playerFile), PlayerRecord::kSize);
  // A list left over from an interrupted run must not join this one; the
  // list is made anew and exclusively, so no planted file is appended to.
  files.WriteScratch(listFile, {});
  // A few hundred records at a time, so that a large file is never held whole.
  constexpr int64_t kSize = static_cast<int64_t>(PlayerRecord::kSize);
  std::string list;
  for (int64_t first = 0; first < count; first += kRecordsPerRead) {
    const int64_t n = std::min(kRecordsPerRead, count - first);
    const std::string bytes = files.ReadAt(playerFile, first * kSize, static_cast<size_t>(n * kSize));
    list.clear();
    for (size_t at = 0; at < static_cast<size_t>(n * kSize); at += PlayerRecord::kSize) {
      // A cut last record (or one the file lost meanwhile) reads as blanks.
      std::string record = at < bytes.size() ? bytes.substr(at, PlayerRecord::kSize) : std::string();
      record.resize(PlayerRecord::kSize, ' ');
      PlayerRecord p = PlayerRecord::Decode(record);
      list += p.Name;
      list += p.NetWorth;
      list += kLineEnd;
    }
    files.Append(listFile, list);
  }
  files.Append(listFile, kLineEnd);
}

std::vector<RankEntry> ReadScoreList(FileSystem& files, const std::string& listFile) {
  const std::string list = files.ReadAll(listFile);
  // Names may hold any byte, line ends included, so the list is read by its
  // fixed widths rather than split at line ends: 45 bytes and CR LF per
  // player, then the closing empty line.
  std::vector<RankEntry> entries;
  std::string_view rest = list;
  while (rest.size() >= kListLineWidth) {
    if (rest.substr(kNameWidth + kNetWorthWidth, 2) != kLineEnd) break;
    RankEntry e;
    e.Name.assign(rest.substr(0, kNameWidth));
    e.Score = RoundToInt32(TextValue(rest.substr(kNameWidth, kScoreWidth)));
    entries.push_back(std::move(e));
    rest.remove_prefix(kListLineWidth);
  }
  if (rest != kLineEnd) throw RunTimeError(kInputPastEnd, 0, listFile + ": not the list rankgen writes");
  return entries;
}

void SortByScore(std::vector<RankEntry>& entries, uint64_t seed) {
  std::mt19937_64 rng(seed);
  SortRange(entries, 0, entries.size(), rng);
}

void WriteBulletin(FileSystem& files, const std::string& bulletinFile, const std::vector<RankEntry>& entries) {
  const std::string nameColour = Escape("[0;32;40m"), scoreColour = Escape("[1;33;40m");
  std::string out = BulletinHeading();
  out.reserve(out.size() + entries.size() * (2 * nameColour.size() + kNameWidth + 11 + kLineEnd.size()));
  for (const RankEntry& e : entries) {
    out += nameColour;
    // The bulletin goes to every caller who asks for the high scores: a name
    // from a drop file must not carry a terminal's commands to them.
    out += ShownName(e.Name);
    out += scoreColour;
    out += PlainNumber(e.Score);
    out += kLineEnd;
  }
  files.ReplaceWhole(bulletinFile, out);
}

int RankGen(FileSystem& files, std::ostream& err) {
  const std::string list = "scores.fmt";
  bool ok = false;
  // While several callers play, the game's sessions change player.dat only
  // under this lock, so the list holds no record half written. It is held to
  // the end: another caller's ranking (or the game clearing the list before
  // one) would otherwise remove or add to this run's list.
  std::unique_ptr<HeldLock> held;
  try {
    if (files.Exists(kSharedLockFile)) held = files.WaitLock(kSharedLockFile, false);
    // A journal lives only while its writer holds the lock: found now, it is
    // a group its writer died inside, finished before any record is read, as
    // every holder of the lock does. Without the lock (one caller at a time)
    // it may be the playing session's own, which its next start finishes.
    if (held)
      ReplayJournal(files, [&](const std::string& why) { err << "rankgen: " << Printable(why) << "\n"; });
    WriteScoreList(files, kPlayerFile, list);
    std::vector<RankEntry> entries = ReadScoreList(files, list);
    SortByScore(entries, PivotSeed());
    // The bulletin is replaced only once the ranking is complete, so that a
    // failure leaves the earlier one for the game to show.
    WriteBulletin(files, "scores.blt", entries);
    ok = true;
  } catch (const std::exception&) {
  }
  // The scratch list never outlives the run, not even a failed one.
  try {
    files.Remove(list);
  } catch (const RunTimeError&) {
    ok = false;
  }
  return ok ? 0 : 1;
}

int RankGen(const std::string& folder, std::ostream& err) {
  auto files = MakePosixFileSystem(folder);
  if (std::string problem = OpenFolderProblem(*files, {""}); !problem.empty()) {
    err << "rankgen: " << Printable(problem) << "\n";
    return 1;
  }
  return RankGen(*files, err);
}

}  // namespace vx
