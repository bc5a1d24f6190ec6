/*
 * Rewrites or extends a node's flow file while holding its busy flag. Attach first wins the flag,
 * then sorts the existing lines into kept and stale, writes the new entry, and last deletes the
 * stale files. BusyFlag gives the flag up on return and on an exception alike.
 */
#include "game/league/outbound.h"

#include <unistd.h>

#include <vector>

#include "platform/errors.h"
#include "platform/numbers.h"

namespace vx::league {

namespace {

// `tail` must be given in lower case, since only the end of `s` is lowered.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

// The busy flag, removed by whoever made it.
class BusyFlag {
 public:
  BusyFlag(MailSeams& seams, std::string name) : seams_(seams), name_(std::move(name)) {}
  // An exception leaving a destructor would end the program, so a failed removal is swallowed.
  ~BusyFlag() {
    try {
      seams_.files.Remove(name_);
    } catch (const RunTimeError&) {
      // kill-old-bsy clears a flag that could not be removed.
    }
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  MailSeams& seams_;
  std::string name_;
};

}  // namespace

void Attach(MailSeams& seams, const OutboundPlace& place, const Address& to, const std::string& path,
            const std::string& ourFolder, int64_t waitMs) {
  seams.folders.MakeFolder(place.folder);
  const std::string base = place.folder + "/" + place.stem;
  const std::string busy = base + ".bsy", flow = base + ".flo";
  const int64_t deadline = seams.clock.Millis() + waitMs;
  // The flag is tried before the clock is checked, and the last wait is cut to end at the
  // deadline, so one more try follows it. A `waitMs` of 0 still tries once.
  while (!seams.folders.CreateExclusive(busy, std::to_string(::getpid()) + "\n", 0666)) {
    if (seams.clock.Millis() >= deadline)
      throw LeagueError("the mailer is busy with " + AddressText(to) + " (" + busy + " stayed for " +
                        std::to_string(waitMs / 1000) + " seconds): nothing was attached; try again later");
    seams.clock.Wait(std::min(deadline, seams.clock.Millis() + 250), {});
  }
  // Made only after the flag was created here; any earlier, a timeout would delete the mailer's
  // own flag.
  BusyFlag held(seams, busy);

  std::string kept;
  std::vector<std::string> stale;
  if (seams.files.Exists(flow)) {
    for (const std::string& line : SplitLines(seams.files.ReadAll(flow))) {
      std::string named = line;
      const bool mark = !named.empty() && (named[0] == '^' || named[0] == '-' || named[0] == '#');
      if (mark) named.erase(0, 1);
      // "~" lines were sent already; the mailer clears them.
      if (!line.empty() && line[0] != '~' && named.starts_with(ourFolder + "/") && EndsWith(named, ".vxl"))
        stale.push_back(named);
      else if (!line.empty())
        kept += line + "\n";
    }
  }
  const std::string entry = "^" + path + "\n";
  if (stale.empty())
    seams.files.Append(flow, entry);
  else
    seams.files.ReplaceWhole(flow, kept + entry);
  // Deleted after the flow file stopped naming them, so a stop in between leaves no line for a
  // missing file. `path` itself may have been listed already and must survive.
  for (const std::string& old : stale)
    if (old != path) seams.files.Remove(old);
}

}  // namespace vx::league
