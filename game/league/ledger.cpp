/*
 * Turns the raw bytes of a league file into either a changed State or a refusal with its reason.
 * TakeFile parses the bytes, looks the sender up in the list MembersOf picks, and verifies the
 * signature with that member's key. State is written after the last check, so an early return
 * changes nothing.
 */
#include "game/league/ledger.h"

namespace vx::league {

const std::vector<Member>& MembersOf(const Settings& settings, const State& state) {
  // membersFrom stays 0 until a league table has been taken. The result refers into `settings` or
  // `state`, so replacing either list ends its use.
  if (settings.IsCoordinator() || state.membersFrom == 0) return settings.members;
  return state.table.members;
}

void SetBoard(LeagueTable& table, Board board) {
  for (Board& b : table.boards)
    if (b.address == board.address) {
      b = std::move(board);
      return;
    }
  table.boards.push_back(std::move(board));
}

Verdict TakeFile(const Settings& settings, State& state, std::string_view bytes) {
  Verdict verdict;
  // The outcome is still kRefused from its default, so a reason is enough.
  auto refuse = [&](std::string reason) {
    verdict.reason = std::move(reason);
    return verdict;
  };
  std::string why;
  auto parsed = ParseFile(bytes, &why);
  if (!parsed) return refuse(why);
  const Header& h = parsed->file.header;
  verdict.sequence = h.sequence;
  const std::string from = AddressText(h.sender);
  if (h.league != settings.league)
    return refuse("for league " + std::to_string(h.league) + ", not this league (" + std::to_string(settings.league) +
                  ")");
  const Member* sender = FindMember(MembersOf(settings, state), h.sender);
  if (!sender) return refuse("from " + from + ", which is no member of the league");
  if (!Verifies(parsed->signedBytes, parsed->signature, sender->key))
    return refuse("its signature does not verify against the key of " + from);
  if (h.addressee != settings.address)
    return refuse("addressed to " + AddressText(h.addressee) + ", not to this board");
  if (h.kind == Kind::kLeague && h.sender != settings.coordinator)
    return refuse("a league table and member list from " + from + ", which is not the coordinator");
  if (h.kind == Kind::kStandings && !settings.IsCoordinator())
    return refuse("standings from " + from + ", and only the coordinator takes standings");
  const uint64_t last = state.LastTaken(h.sender);
  // LastTaken gives 0 for an unknown sender, so the first file that can be applied has sequence 1
  // or more. Gaps are fine: after 5, 9 is taken and 7 is then refused.
  if (h.sequence == last) {
    // The same file again (a RECEIVE stopped before it removed what it had
    // taken): the sender signs one content per sequence.
    verdict.outcome = Verdict::Outcome::kAlreadyTaken;
    return verdict;
  }
  if (h.sequence < last)
    return refuse("sequence " + std::to_string(h.sequence) + " is older than " + std::to_string(last) +
                  ", the last taken from " + from + " (a replay)");
  if (h.kind == Kind::kLeague) {
    const LeagueTable& table = parsed->file.table;
    // Without the coordinator in the new list, its next file would be refused as coming from no
    // member.
    if (!FindMember(table.members, settings.coordinator))
      return refuse("its member list leaves out the coordinator " + AddressText(settings.coordinator));
    // `sender` may point into the list replaced here and must not be used afterwards.
    state.table = table;
    state.membersFrom = h.sequence;
  } else {
    SetBoard(state.table, Board{h.sender, h.sequence, h.writtenAt, parsed->file.standings});
  }
  state.Took(h.sender, h.sequence);
  verdict.outcome = Verdict::Outcome::kTaken;
  return verdict;
}

}  // namespace vx::league
