// Ranking and winning: every trader's net worth brought up to date, the
// ranking bulletin made by rankgen and shown, and the first trader over one
// billion declared the winner, which puts the name in the hall of fame and
// starts the game again with a new player file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr int32_t kWinningMark = 1'000'000'000;  // more than this wins; exactly this does not
constexpr const char* kBulletin = "scores.blt";
constexpr const char* kScratchList = "SCORES.FMT";
constexpr int kHeldStocks = PlayerRecord::kShareSlots;

bool OverTheMark(const PlayerRecord& p) { return p.NetWorthValue() > kWinningMark; }

// The winner's record is still in the player file, over the mark.
bool StillToBeWon(FileSystem& files, const PlayerRecord& won) {
  if (!files.Exists(kPlayerFile)) return false;
  PlayerFile players(files, kPlayerFile);
  for (int64_t n = 1, count = players.Count(); n <= count; ++n) {
    auto p = players.Read(n);
    if (!p) break;
    if (p->Name == won.Name && OverTheMark(*p)) return true;
  }
  return false;
}

// The folder the file seam works in, as rankgen must be told it: "" when the
// game files are in the current folder.
std::string GameFolder(FileSystem& files) {
  std::string path = files.PathOf(kPlayerFile);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void Varnex::RankPlayers() {
  door_.ClearScreen(0);
  ShowLine(" Sorting and Ranking Players..... ", 14);
  // Seen while the lock is waited for and the ranking runs, in lean output too.
  door_.FlushOutput();

  // Prices do not move while the ranking runs, so one reading serves every player.
  std::optional<SharedFiles::Hold> hold(sharedFiles_.Lock());
  std::vector<int16_t> prices;
  {
    StockFile stocks(files_, kStocksFile);
    int64_t count = std::min<int64_t>(stocks.Count(), kHeldStocks);
    for (int64_t k = 1; k <= count; ++k) {
      auto stock = stocks.Read(k);
      if (!stock) break;
      prices.push_back(stock->Current);
    }
  }
  {
    PlayerFile players(files_, kPlayerFile);
    for (int64_t n = 1, count = players.Count(); n <= count; ++n) {
      auto p = players.Read(n);
      if (!p) break;
      // Summed wide: a fortune past the 32-bit range is kept at its limit
      // instead of wrapping round to a loss.
      int64_t worth = int64_t{p->MoneyOnHand} + p->MoneyInBank;
      for (size_t k = 0; k < prices.size(); ++k) worth += int64_t{prices[k]} * p->Shares[k];
      p->SetNetWorth(NumberText(ClampToInt32(worth)));
      players.Write(n, *p);
    }
  }
  hold.reset();

  door_.ClearScreen(0);
  try {
    files_.Remove(kScratchList);
  } catch (const RunTimeError&) {
    // rankgen makes its list afresh; a stale one it cannot be rid of is its concern.
  }

  door_.FlushOutput();
  std::string refused;
  std::optional<int> status =
      door_.platform().processes.Run(ProgramBesideUs("rankgen"), {}, GameFolder(files_), &refused);

  // Without a new bulletin the caller sees the last one (or that there is none).
  door_.StreamFile(kBulletin, 0, 0);
  if (status != 0) {
    // Only the sysop is told why; the caller's game goes on.
    const std::string why = (status ? "rankgen ended with exit status " + PlainNumber(*status)
                                    : "rankgen could not be started" + (refused.empty() ? "" : " (" + refused + ")")) +
                            ": the high scores were not renewed";
    ScreenModel& screen = door_.local();
    int row = screen.CursorRow(), col = screen.CursorCol();
    uint8_t attr = screen.Attribute();
    door_.LocalPrint(kQuestionRow, 1, why, 12, 0);
    screen.MoveCursor(row, col);
    screen.SetAttribute(attr);
    // A node without a sysop's screen would otherwise never hear of it (a
    // link in place of scores.blt, say); standard error is the BBS's log.
    if (!door_.platform().console.Attached()) Portico::ReportOnStderr(why);
  }
  door_.PressEnter();
  ShowLeagueScores();
  door_.ClearScreen(0);

  FindPlayerRecord();
  if (callerRecord_ >= 1) ReadCaller();
}

void Varnex::CheckForWinner() {
  if (callerRecord_ < 1) return;
  if (sharedFiles_.shared()) ReadCaller();  // gone after another caller's win
  {
    // The caller first, then the computer traders in their order.
    PlayerFile players(files_, kPlayerFile);
    if (auto me = players.Read(callerRecord_)) {
      player_ = *me;
      if (OverTheMark(player_)) DeclareWinner(player_);
    }
    for (int64_t n = 1; n <= static_cast<int64_t>(kComputerTraders.size()); ++n) {
      auto p = players.Read(n);
      if (!p) break;
      if (OverTheMark(*p)) DeclareWinner(*p);
    }
  }
  ReadCaller();
}

void Varnex::ShowWinner(const std::string& name) {
  door_.ClearScreen(0);
  ShowLine(" Congratulations! ", 11, false);
  // The name as the trader chose it: no colour markup read into it, and no
  // control byte (the loser of a race sees another caller's name here).
  door_.DoorPrint(ShownName(name), {.fg = 11});
  ShowLine(" Has Won the Game! ", 11);
  ShowLine("Their Name Goes into the Hall of Fame And the Game RESTARTS", 11);
}

void Varnex::EndForAnotherWinner() {
  // The hall of fame's last entry is the win that started the game again;
  // without a new entry it was the sysop who started a new game.
  std::string winner;
  if (files_.Exists(kHallOfFame) && files_.Size(kHallOfFame) > fameAtStart_)
    for (const std::string& line : SplitLines(files_.ReadAll(kHallOfFame)))
      if (!TrimRight(line).empty()) winner = Trim(line);
  if (winner.empty()) {
    door_.ClearScreen(0);
    ShowLine(" The SysOp has Restarted the Game! ", 11);
    ShowLine("Your Trader is Gone; Call Again to Play in the New Game", 11);
  } else {
    ShowWinner(winner);
  }
  door_.PressEnter();
  EndSession();
}

void Varnex::DeclareWinner(const PlayerRecord& winner) {
  const PlayerRecord won = winner;  // the caller may pass the buffer that gets reused
  // Decided under the lock, shown after: with several callers, another
  // session may have recorded a win since this one looked; the game it was
  // won in is gone, the win counts once, and this caller is told whose it was.
  // The win is recorded before the caller is asked for anything, so that a
  // hang-up or the time running out now cannot leave the old game in place
  // to be won (and entered in the hall of fame) a second time.
  {
    auto hold = sharedFiles_.Lock();
    if (sharedFiles_.shared() && !StillToBeWon(files_, won)) throw TraderGone{};
    RecordWin(won);
  }
  ShowWinner(TrimRight(won.Name));
  door_.PressEnter();
  door_.ShowPagedFile(kHallOfFame, 1, 1);
  EndSession();
}

void Varnex::RecordWin(const PlayerRecord& won) {
  std::string entry;
  if (!files_.Exists(kHallOfFame))
    entry = std::string(31, ' ') + "HALL OF FAME\r\n" + std::string(75, '-') + "\r\n\r\n";
  // Every caller is shown the hall of fame as it is: a name's control bytes
  // would be commands to their terminals, and a line end would split the entry.
  entry += std::string(7, ' ') + ShownName(FixedText(won.Name, 30)) + "\r\n";
  files_.Append(kHallOfFame, entry);

  // Offers of the old game would otherwise pay, or hand shares back to,
  // whichever new trader takes the seller's record number.
  if (files_.Exists(kTradeFile)) {
    TradeFile trades(files_, kTradeFile);
    for (int64_t n = 1, count = trades.Count(); n <= count; ++n) {
      auto offer = trades.Read(n);
      if (!offer) break;
      if (offer->StockNumber == 0 || offer->Closed()) continue;
      offer->Abbreviation = FixedText("DELETE", 6);
      trades.Write(n, *offer);
    }
  }
  files_.Remove(kPlayerFile);
}

}  // namespace vx
