#include "rankgen/rankgen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <exception>
#include <random>
#include <string_view>
#include <utility>

#include "game/records.h"
#include "platform/casefile.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr size_t kNameWidth = 30;
constexpr size_t kNetWorthWidth = 15;
constexpr size_t kScoreWidth = 10;  // only this much of NetWorth counts
constexpr size_t kListLineWidth = kNameWidth + kNetWorthWidth + 2;
constexpr std::string_view kLineEnd = "\r\n";

// A stdio stream over a close-on-exec descriptor, closed when it goes.
class Stream {
 public:
  Stream(const std::string& path, int flags, const char* mode) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) Adopt(fd, mode);
  }
  Stream(int fd, const char* mode) { Adopt(fd, mode); }
  ~Stream() {
    if (f_) std::fclose(f_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  explicit operator bool() const { return f_ != nullptr; }
  FILE* get() const { return f_; }
  bool Put(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size(); }
  // Flushes and closes; false when any write failed.
  bool Close() {
    FILE* f = std::exchange(f_, nullptr);
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok;
  }

 private:
  void Adopt(int fd, const char* mode) {
    f_ = ::fdopen(fd, mode);
    if (!f_) {
      int saved = errno;
      ::close(fd);
      errno = saved;
    }
  }
  FILE* f_ = nullptr;
};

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

bool WriteScoreList(const std::string& playerFile, const std::string& listFile) {
  // Opening a missing player file leaves an empty one behind, as the game
  // expects; an existing one is only read, so it need not be writable.
  int fd = ::open(playerFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ::open(playerFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  Stream players(fd, "r");
  if (!players) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const int64_t count = RecordCount(S_ISREG(st.st_mode) ? st.st_size : 0, PlayerRecord::kSize);

  // The list is appended to, but a list left over from an interrupted run
  // must not join this one, so it starts empty.
  Stream list(listFile, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, "a");
  if (!list) return false;
  std::string bytes(PlayerRecord::kSize, ' ');
  for (int64_t n = 0; n < count; ++n) {
    // A cut last record (or one the file lost meanwhile) reads as blanks.
    size_t got = std::fread(bytes.data(), 1, bytes.size(), players.get());
    if (got < bytes.size()) {
      if (std::ferror(players.get())) return false;
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), ' ');
    }
    PlayerRecord p = PlayerRecord::Decode(bytes);
    if (!list.Put(p.Name) || !list.Put(p.NetWorth) || !list.Put(kLineEnd)) return false;
  }
  if (!list.Put(kLineEnd)) return false;
  return list.Close();
}

bool ReadScoreList(const std::string& listFile, std::vector<RankEntry>& entries) {
  entries.clear();
  Stream list(listFile, O_RDONLY, "r");
  if (!list) return false;
  // Names may hold any byte, line ends included, so the list is read by its
  // fixed widths rather than split at line ends: 45 bytes and CR LF per
  // player, then the closing empty line.
  char line[kListLineWidth];
  for (;;) {
    size_t got = std::fread(line, 1, sizeof line, list.get());
    if (got < sizeof line) {
      if (std::ferror(list.get())) return false;
      if (std::string_view(line, got) == kLineEnd) return true;
      errno = EINVAL;  // not the list this program wrote
      return false;
    }
    if (std::string_view(line + kNameWidth + kNetWorthWidth, 2) != kLineEnd) {
      errno = EINVAL;
      return false;
    }
    RankEntry e;
    e.Name.assign(line, kNameWidth);
    e.Score = RoundToInt32(TextValue(std::string_view(line + kNameWidth, kScoreWidth)));
    entries.push_back(std::move(e));
  }
}

void SortByScore(std::vector<RankEntry>& entries, uint64_t seed) {
  std::mt19937_64 rng(seed);
  SortRange(entries, 0, entries.size(), rng);
}

bool WriteBulletin(const std::string& bulletinFile, const std::vector<RankEntry>& entries) {
  Stream out(bulletinFile, O_WRONLY | O_CREAT | O_TRUNC, "w");
  if (!out) return false;
  if (!out.Put(BulletinHeading())) return false;
  const std::string nameColour = Escape("[0;32;40m"), scoreColour = Escape("[1;33;40m");
  for (const RankEntry& e : entries) {
    if (!out.Put(nameColour) || !out.Put(e.Name) || !out.Put(scoreColour) || !out.Put(PlainNumber(e.Score)) ||
        !out.Put(kLineEnd))
      return false;
  }
  return out.Close();
}

int RankGen(const std::string& folder) {
  auto place = [&](const char* name) { return ResolveCase(folder.empty() ? std::string(name) : folder + "/" + name); };
  const std::string list = place("scores.fmt");
  bool ok = false;
  try {
    std::vector<RankEntry> entries;
    ok = WriteScoreList(place(kPlayerFile), list) && ReadScoreList(list, entries);
    // The bulletin is replaced only once the ranking is complete, so that a
    // failure leaves the earlier one for the game to show.
    if (ok) {
      SortByScore(entries, PivotSeed());
      ok = WriteBulletin(place("scores.blt"), entries);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // The scratch list never outlives the run, not even a failed one.
  if (::unlink(list.c_str()) != 0 && errno != ENOENT) ok = false;
  return ok ? 0 : 1;
}

}  // namespace vx
