// What a board makes of a league file: every check a file must pass before
// it changes anything, and the change. No files here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/league/settings.h"
#include "game/league/wire.h"

namespace vx::league {

// The members this board goes by: the coordinator's own list from
// league.cfg; a member's, the last list the coordinator sent (league.cfg's
// until the first one came).
const std::vector<Member>& MembersOf(const Settings& settings, const State& state);

struct Verdict {
  enum class Outcome { kTaken, kAlreadyTaken, kRefused };
  Outcome outcome = Outcome::kRefused;
  std::string reason;  // why it was refused
  uint64_t sequence = 0;
};

// Checks the file (format, league, addressee, sender a member, signature,
// kind, sequence) and, when it passes, applies it to `state`. A refused
// file leaves `state` as it was.
Verdict TakeFile(const Settings& settings, State& state, std::string_view bytes);

// Puts a board's latest standings into the table, in place of its older ones.
void SetBoard(LeagueTable& table, Board board);

}  // namespace vx::league
