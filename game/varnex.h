// The Varnex game: program entry, session start, the market day loop and
// everything that happens on it. The framework never calls into it.
//
// Where each behaviour lives:
//   session.cpp     program entry, session start, the node lock, EndSession,
//                   FindPlayerRecord, the game error handler
//   dayloop.cpp     the market screen, the event step and command prompt, the
//                   market clock; the display and input routines every part uses
//   commands.cpp    buy, sell, deposit, withdraw, status, help, instructions
//   market.cpp      MoveMarket, PaySavingsDividends, the sector news stories
//   price_step.cpp  one stock's price move from its draws
//   traders.cpp     computer traders, dividends, splits, the SEC rule
//   tradeboard.cpp  the trade board between players
//   winning.cpp     RankPlayers, CheckForWinner, DeclareWinner
//   leaguescores.cpp  the league's bulletin after the high scores (the
//                   league itself is in league/)
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/portico.h"
#include "game/recordfile.h"
#include "game/records.h"
#include "game/sharedfiles.h"
#include "platform/command_line.h"
#include "platform/random.h"

namespace vx {

class WriteGroup;

inline constexpr const char* kDoorName = "Larkwell's Varnex ";
inline constexpr const char* kDoorVersion = kVarnexVersion;
inline constexpr int16_t kKeyTimeout = 18000;
inline constexpr const char* kNodeLockFile = "node.use";
inline constexpr const char* kConfigFile = "config.dat";
inline constexpr const char* kHallOfFame = "FAME.ASC";

// The market screen: the stock table, stock k on row k + 3, then below it
// the news line, the question line and the status line.
inline constexpr int kFirstStockRow = 4;
inline constexpr int kNewsRow = 21;
inline constexpr int kQuestionRow = 22;
inline constexpr int kStatusRow = 23;
inline constexpr int kNewsCol = 8;  // after the " NEWS: " label
inline constexpr int StockRow(int64_t k) { return static_cast<int>(k) + kFirstStockRow - 1; }

// True when the command line is the single word EDITOR (any case).
bool IsEditorCommand(const std::string& commandLine);
// True when `trader` is the caller whose key (the name as kept, 30 at most) is `key`.
bool IsTradersName(const PlayerRecord& trader, const std::string& key);
// The name a caller's trader is kept under: the name itself when it fits the
// 30 characters of a record; a longer one keeps its first 25 and, after a
// "~", four characters drawn from the whole name, so that two long names
// that begin alike are two traders.
std::string TraderKeyOf(std::string_view playerName);
// True when a name that fits is in that marked form itself: it could meet
// the trader of a long name, so it is not played.
bool LooksLikeALongNamesKey(std::string_view playerName);

class Varnex {
 public:
  Varnex(Portico& door, Random& random);
  ~Varnex();
  // Program entry for a caller's session; the exit status of the run.
  int Run(const std::string& commandLine);

  // Where the day loop goes next: the whole screen again, or the event step.
  enum class Next { kRedraw, kEventStep };

  // Thrown when the caller's trader is found gone from the player file
  // (another session's win started the game again); unwinds every hold of
  // the shared files before the caller is told.
  struct TraderGone {};

 private:
  friend class VarnexTestAccess;

  // --- session.cpp ---
  void StartSession(const std::string& commandLine);
  // The pieces of the start, in order.
  void RequireAnsi();
  void ShowTitle();
  void SeedComputerTraders();
  // Finds the caller's trader (a returning caller is greeted, maybe refused
  // more rounds) or makes a new one.
  void MeetTheCaller();
  void TakeNodeLock();
  // With several callers at once: a free caller's place, never a second
  // place for the same trader.
  void TakeCallerPlace();
  // A place of the several-callers mode is held by a live session.
  bool OthersPlaceHeld();
  void ReleaseNodeLock();
  void ReadSettings();
  void FindPlayerRecord();
  [[noreturn]] void EndSession();
  // The sysop's rounds limit is reached for today: rank and end.
  [[noreturn]] void RefuseMoreRounds();
  // The caller's name as the 30-character Name field holds it, trimmed.
  std::string CallerKey() const;
  // Another session's caller won and the game started again: the caller's
  // trader is gone. Told politely, then the usual ending.
  [[noreturn]] void EndForAnotherWinner();

  // --- dayloop.cpp ---
  void DayLoop();
  Next DrawMarketScreen();
  Next EventStep();
  Next AdvanceMarketClock();
  void ShowMarketOpening();
  void ShowStatusRow();
  void RunEvent(int selector);
  void DrawSelector();
  void ReseedFromTime();
  // ShowLine: the text in fg on bg at the cursor, with a line end unless told otherwise.
  void ShowLine(const std::string& text, int fg, bool lineEnd = true, int bg = 0);
  void ShowAt(int row, int col, const std::string& text, int fg, bool lineEnd = false, int bg = 0);
  // ReadAnswer: a one-key (or `length`-key) answer in InputText.
  void ReadAnswer(int length);
  void ShowStockLine(const StockRecord& stock, int row);
  // The heading, the rule and a row per stock (rows 4 on).
  void ShowStockTable();
  void ShowOwnedColumn();
  void PauseSeconds(int n) { door_.PauseSeconds(n); }
  // Empties the news line after its label.
  void ClearNews() { door_.ClearToEol(kNewsRow, kNewsCol - 1, 0); }
  // Reads the caller's record into player_ (and returns it).
  PlayerRecord& ReadCaller();
  void WriteCaller();
  std::string ClockLabel() const;

  // --- commands.cpp ---
  Next Buy();
  Next Sell();
  Next Deposit();
  Next Withdraw();
  Next Status();
  Next OnlineHelp();
  Next Instructions();
  // The commands' question on row 22 and their refusal on row 22.
  void Ask(const std::string& prompt);
  void Refuse(const std::string& message);
  // The commands' answers as numbers.
  double AnswerValue() const;
  int32_t RoundedAnswer() const;
  int16_t PriceOf(int32_t stockNumber);
  void TellPriceMoved(int16_t price);

  // --- market.cpp ---
  void MoveMarket();
  void PaySavingsDividends();
  void AutoStrikeNews();
  void RetailNews();
  void ChipSupplyNews();
  void BankingNews();
  void EnergyNews();
  void AutoEarningsNews();
  struct StoryTexts;  // the four texts of a three-stage story
  void TellStory(int story, int16_t sector, const StoryTexts& texts);
  void TellSeasonalStory(int firstMonth, int secondMonth, int16_t sector, const char* good, const char* bad);
  // Current of every stock of the sector moves by delta; every row is redrawn.
  void NudgeSector(int16_t sector, int delta);
  void ShowNews(const char* text, int fg);

  // --- traders.cpp ---
  void ComputerTraderBuys();
  void ComputerTraderSells();
  void PayStockDividend();
  // Returns the halved price.
  int32_t SplitStock(int stockNumber, int32_t pendingPrice);
  // A split's two halves: the records (stock and every holding), then the news.
  struct Split {
    int32_t price = 0;
    std::optional<StockRecord> stock;  // none when the stock is not in the file
    bool shortFile = false;            // the player file ended inside a record
  };
  Split SplitRecords(int stockNumber, int32_t pendingPrice);
  void ShowSplit(const Split& split);
  void EnforceSecRule();
  // An event's one line on row 21 from column 8, with the bell, held 4 seconds.
  void ShowEventNews(const std::string& text, int fg);
  // Every table row again from the file, from row 4.
  void RedrawMarketTable();
  // A computer trader's block on the news row, the table and the owned
  // column again ("deal": " ^is BUYING^ " or " ^is SELLING^ ").
  void ShowTraderBlock(const PlayerRecord& trader, const char* deal, int64_t shares, const StockRecord& stock);
  // The end of a trader event: the caller's record read again, the news row
  // cleared and the owned column refreshed.
  void CloseEventScreen();

  // --- tradeboard.cpp ---
  Next OfferOnTradeBoard();
  Next BuyFromTradeBoard();
  void CompactTradeBoard();
  // A split of stock k reaches the board: every open block of it doubles at
  // its asking price; one that would pass 32,767 closes, and its doubled
  // shares go to the seller in `players` (holdings already doubled). All of
  // it staged in the split's group.
  void SplitBlocksOnBoard(int stockNumber, std::vector<PlayerRecord>& players, WriteGroup& group);

  // --- winning.cpp ---
  void RankPlayers();
  void CheckForWinner();
  [[noreturn]] void DeclareWinner(const PlayerRecord& winner);
  void ShowWinner(const std::string& name);
  // The hall of fame entry, the old game's offers closed, the new player file.
  void RecordWin(const PlayerRecord& won);

  // --- leaguescores.cpp ---
  // With a league set up, its bulletin after the board's own high scores.
  void ShowLeagueScores();

  Portico& door_;
  DoorSession& s_;
  SharedFiles sharedFiles_;  // the game files, locked while several callers play
  FileSystem& files_;
  Random& random_;

  std::unique_ptr<HeldLock> nodeLock_;  // held while this session owns its node lock file
  int64_t fameAtStart_ = 0;             // the hall of fame's length when the caller came in
  int32_t callersAtOnce_ = 1;
  int32_t callerRecord_ = 0;
  double today_ = 0;
  int32_t promptTimeout_ = 0;
  int32_t roundsPerDay_ = 0;
  std::string roundsText_;
  int32_t marketClock_ = 1;
  int32_t selector_ = 0;
  std::array<int32_t, 4> newsStage_{1, 1, 1, 1};    // auto strike, retail, chip supply, banking
  std::array<int32_t, 4> newsOutcome_{0, 0, 0, 0};
  PlayerRecord player_;  // the caller's record as last read or written
};

}  // namespace vx
