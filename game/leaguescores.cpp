// The league's standings for callers: league.blt, which varnex LEAGUE
// RECEIVE (and SEND on the coordinator) writes, shown after the board's own
// high scores. Without league.cfg nothing is shown.
#include "game/varnex.h"

namespace vx {

void Varnex::ShowLeagueScores() {
  if (!files_.Exists("league.cfg") || !files_.Exists("league.blt")) return;
  door_.ClearScreen(0);
  door_.StreamFile("league.blt", 0, 0);
  door_.PressEnter();
}

}  // namespace vx
