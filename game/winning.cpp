// Placeholder until ranking and winning land.
#include "game/varnex.h"

namespace vx {

void Varnex::RankPlayers() {}
void Varnex::CheckForWinner() {}
void Varnex::DeclareWinner(const PlayerRecord&) { EndSession(); }

}  // namespace vx
