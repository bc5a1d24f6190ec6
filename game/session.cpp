// Program entry and session start: one caller at a time, ANSI required, the
// trade board tidied, the settings read, the caller's trader found or made.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

#include "game/journal.h"
#include "game/varnex.h"
#include "platform/numbers.h"

namespace vx {

namespace {

// The first record whose name, trailing blanks aside, is exactly `name`.
std::optional<std::pair<int64_t, PlayerRecord>> RecordNamed(PlayerFile& players, const std::string& name) {
  for (int64_t n = 1, count = players.Count(); n <= count; ++n) {
    auto p = players.Read(n);
    if (!p) break;
    if (IsTradersName(*p, name)) return std::pair{n, *p};
  }
  return std::nullopt;
}

}  // namespace

// The one comparison of a caller with a trader, wherever the caller's record
// is looked for: exact, trailing blanks aside. "ALICE EXAMPLE" is not "Alice
// Example"; a lookup that ignored case would play one's record for the other.
bool IsTradersName(const PlayerRecord& trader, const std::string& key) { return TrimRight(trader.Name) == key; }

std::string TraderKeyOf(std::string_view playerName) {
  const std::string name = TrimRight(std::string(playerName));
  if (name.size() <= 30) return name;
  // FNV-1a: the same four characters on every machine and build.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string mark = "~";
  for (int i = 0; i < 4; ++i, hash /= 36) mark += kDigits[hash % 36];
  return TrimRight(name.substr(0, 25)) + mark;
}

bool LooksLikeALongNamesKey(std::string_view playerName) {
  const std::string name = TrimRight(std::string(playerName));
  if (name.size() > 30 || name.size() < 5 || name[name.size() - 5] != '~') return false;
  return std::all_of(name.end() - 4, name.end(),
                     [](unsigned char c) { return std::isdigit(c) || (c >= 'A' && c <= 'Z'); });
}

bool IsEditorCommand(const std::string& commandLine) { return Upper(TrimLeft(commandLine)) == "EDITOR"; }

namespace {

constexpr int32_t kMostCallersAtOnce = 250;

// config.dat's third line: how many callers may play at once in this game
// folder. Missing, empty, unreadable or below 2 is one, as it always was;
// the settings' own reading reports a config.dat that is not there.
int32_t CallersAtOnce(FileSystem& files) {
  try {
    if (!files.Exists(kConfigFile)) return 1;
    std::vector<std::string> lines = SplitLines(files.ReadAll(kConfigFile));
    if (lines.size() < 3) return 1;
    return std::clamp(RoundToInt32(TextValue(lines[2])), int32_t{1}, kMostCallersAtOnce);
  } catch (const RunTimeError&) {
    return 1;
  }
}

// The lock file of caller's place n: node.use is the first, as with one caller.
std::string PlaceFile(int32_t n) { return n == 1 ? kNodeLockFile : "node" + PlainNumber(n) + ".use"; }

}  // namespace

Varnex::Varnex(Portico& door, Random& random)
    : door_(door), s_(door.session), sharedFiles_(door.platform().files), files_(sharedFiles_), random_(random) {
  sharedFiles_.OnJournalSetAside([this](const std::string& why) { door_.LogProblem(why); });
  // A caller who hangs up while another session holds the game's files
  // (stalled, say) is let go at once, as at any other wait.
  sharedFiles_.OnLockWait([this] {
    if (door_.line().HungUp() || door_.NoCarrier()) door_.CarrierLost();
  });
}

Varnex::~Varnex() = default;

int Varnex::Run(const std::string& commandLine) {
  s_.DoorName = kDoorName;
  s_.DoorVersion = kDoorVersion;
  s_.KeyTimeout = kKeyTimeout;
  // The game's error handler, for every run-time failure of the session:
  // the node lock (when this session holds it) goes first, then the report.
  auto report = [&](int code, int location, std::string_view detail) {
    ReleaseNodeLock();
    try {
      door_.ReportError(code, location ? location : kLocGame, detail);
    } catch (const SessionEnded& end) {
      return end.exit_status;
    }
    return 1;
  };
  // Where every user may write, anyone could plant or change the game's
  // files; the door does not run there at all.
  if (std::string problem = OpenFolderProblem(files_, {""}); !problem.empty()) {
    door_.LogProblem(problem, true);
    return 1;
  }
  try {
    try {
      StartSession(commandLine);
      DayLoop();
    } catch (const TraderGone&) {
      EndForAnotherWinner();
    }
  } catch (const SessionEnded& end) {
    // Every ending releases the lock this session took: EndSession, the
    // error handler, and the framework's own (carrier, time, sysop keys).
    ReleaseNodeLock();
    return end.exit_status;
  } catch (const RunTimeError& e) {
    return report(e.code, e.location, e.what());
  } catch (const std::bad_alloc&) {
    return report(7, kLocGame, {});  // "Out of Memory"
  } catch (...) {
    ReleaseNodeLock();
    throw;
  }
  ReleaseNodeLock();
  return 0;
}

void Varnex::StartSession(const std::string& commandLine) {
  door_.local().ClearWindow();
  door_.DoorStart(commandLine);
  door_.ClearScreen(0);
  ShowLine(std::string(1, static_cast<char>(254)), 8, false);
  ShowLine("Detecting Graphics..", 3);
  door_.DetectGraphics();
  if (s_.HasAnsi()) s_.ColourMode = -1;

  door_.ClearScreen(0);
  marketClock_ = 1;

  TakeNodeLock();
  RequireAnsi();

  today_ = DayNumber(door_.Now());

  // A group of record writes that a stopped run left half done is finished
  // first (with several callers, every hold of the lock does this too).
  {
    auto hold = sharedFiles_.Lock();
    ReplayJournal(files_, [&](const std::string& why) { door_.LogProblem(why); });
  }
  if (files_.Exists(kTradeFile)) {
    ShowLine("Performing Online Maintenance... One Moment...", 12);
    auto hold = sharedFiles_.Lock();
    CompactTradeBoard();
  }

  ShowTitle();
  ReadSettings();
  SeedComputerTraders();
  newsStage_ = {1, 1, 1, 1};
  MeetTheCaller();
  door_.ClearScreen(0);
  FindPlayerRecord();
}

void Varnex::RequireAnsi() {
  if (s_.HasAnsi()) return;
  ShowLine("Sorry, but this door requires ANSI graphics capability to be played.", 12);
  ShowLine("If you Do Indeed have Ansi Graphics Capability press Y now : ", 12, false);
  ReadAnswer(1);
  if (Upper(s_.InputText) != "Y") EndSession();
}

void Varnex::ShowTitle() {
  door_.ClearScreen(0);
  door_.StreamFile("stocks.ans", 0, 0);
  ShowLine(std::string(77, '='), 8);
  ShowLine("            Varnex, the Stock Market Trading Game, version 4.0", 10);
  ShowLine("         Written by Larkwell Software - comments to your SysOp's board", 10);
  ShowLine(std::string(77, '='), 8);
  door_.PressEnter();
  door_.ClearScreen(0);
}

namespace {

// A player file without one whole record (left empty by a ranking that
// found none, or cut short) holds no traders either: without them a caller
// would take record 1 or 2, a computer trader's place, and the SEC rule
// would judge the caller.
bool NoTraders(FileSystem& files) {
  return !files.Exists(kPlayerFile) || files.Size(kPlayerFile) < static_cast<int64_t>(PlayerRecord::kSize);
}

}  // namespace

void Varnex::SeedComputerTraders() {
  // Only the sysop's notice: the traders are made in the hold that finds or
  // makes the caller's trader.
  if (!NoTraders(files_)) return;
  door_.ClearScreen(0);
  if (s_.ShowsLocally())
    door_.LocalPrint(door_.local().CursorRow(), 1, "Initializing Artificial Intelligent Players...", 3, 0);
}

void Varnex::MeetTheCaller() {
  if (LooksLikeALongNamesKey(s_.PlayerName)) {
    ShowLine(" Sorry, your name has the form this game keeps for another trader's long name,", 12);
    ShowLine(" so it cannot be played here. Please ask the sysop.", 12);
    door_.PressEnter();
    EndSession();
  }
  ShowLine(" Checking to see if you've played before.....", 15);
  PlayerFile players(files_, kPlayerFile);
  int64_t found = 0;
  {
    // The traders of a new game, the look-up and a new caller's record in
    // one hold: a win elsewhere starts the game again only before or after
    // all of it, so a new caller never takes a computer trader's place.
    auto hold = sharedFiles_.Lock();
    if (NoTraders(files_))
      for (size_t i = 0; i < kComputerTraders.size(); ++i)
        players.Write(static_cast<int64_t>(i) + 1, NewComputerTrader(kComputerTraders[i]));
    auto named = RecordNamed(players, CallerKey());
    // A long name's trader kept under its plain first 30 characters, as
    // earlier versions kept it, takes the key from now on.
    const std::string cut = TrimRight(FixedText(s_.PlayerName, 30));
    bool rekeyed = false;
    if (!named && cut != CallerKey() && (named = RecordNamed(players, cut))) {
      named->second.SetName(CallerKey());
      rekeyed = true;
    }
    if (named) {
      found = named->first;
      player_ = named->second;
      today_ = DayNumber(door_.Now());
      if (rekeyed) players.Write(found, player_);
      if (player_.LastPlayDay < today_) {
        player_.LastPlayDay = RoundToInt32(today_);
        player_.RoundsPlayed = 1;
        players.Write(found, player_);
      }
      callerRecord_ = static_cast<int32_t>(found);
    } else {
      callerRecord_ = static_cast<int32_t>(players.Count() + 1);
      player_ = NewCaller(CallerKey(), RoundToInt32(DayNumber(door_.Now())));
      players.Write(callerRecord_, player_);
    }
    // A hall of fame longer than this at the end means a caller won meanwhile.
    fameAtStart_ = files_.Exists(kHallOfFame) ? files_.Size(kHallOfFame) : 0;
  }

  if (found) {
    if (player_.LastPlayDay <= today_ && player_.RoundsPlayed > roundsPerDay_) {
      RefuseMoreRounds();
    }
    ShowLine(" ^Welcome back^ " + s_.PlayerName + " ! ", 14);
    if (files_.Exists(kHallOfFame)) {
      ShowLine(" The Following People have Gotten a Score of 1 Billion and are in the HOF!", 14);
      door_.PressEnter();
      door_.ShowPagedFile(kHallOfFame, 1, 1);
      door_.ClearScreen(0);
    }
    door_.DoorInput({.text = " Do You Want To See The Current High Scores (^Y^/[^N^]) ?",
                     .fg = 3,
                     .maxLength = 1,
                     .autoReturn = true,
                     .timeout = 180,
                     .answerFg = 14,
                     .answerBg = 1});
    if (Upper(s_.InputText) == "Y") RankPlayers();
  } else {
    door_.ClearScreen(0);
    ShowLine(" Initializing New Player...", 8);
  }
}

std::string Varnex::CallerKey() const { return TraderKeyOf(s_.PlayerName); }

// node.use exists exactly while a session plays. The session also holds an
// advisory lock on it, so a lock file left by a session that died (killed,
// crashed, machine restarted) is known stale and taken over.
void Varnex::TakeNodeLock() {
  callersAtOnce_ = CallersAtOnce(files_);
  if (callersAtOnce_ > 1) {
    TakeCallerPlace();
    return;
  }
  nodeLock_ = files_.TryLock(kNodeLockFile, NumberText(s_.NodeNumber) + "\r\n");
  // Callers who came in while several were allowed (config.dat's third
  // line changed since) play on under the game's lock, which this mode does
  // not take: nobody comes in beside them.
  if (nodeLock_ && OthersPlaceHeld()) ReleaseNodeLock();
  if (!nodeLock_) {
    ShowLine("Somone else is playing at the moment. Please Try again in a few Minutes.", 12);
    door_.PressEnter();
    door_.DoorExit("Y");
  }
}

// Each caller playing holds one place, node.use, node2.use and so on up to
// the number allowed; each place file names the node and the trader. The
// places are looked at under the shared lock, so two starts never both see
// a place free or a trader away.
void Varnex::TakeCallerPlace() {
  sharedFiles_.SetShared(true);
  const std::string me = Upper(CallerKey());
  const std::string content = NumberText(s_.NodeNumber) + "\r\n" + CallerKey() + "\r\n";
  bool playingElsewhere = false, aloneThere = false;
  {
    auto hold = sharedFiles_.Lock();
    for (int32_t n = 1; n <= callersAtOnce_; ++n) {
      const std::string place = PlaceFile(n);
      if (nodeLock_ && !files_.Exists(place)) continue;  // nobody there
      if (std::unique_ptr<HeldLock> lock = files_.TryLock(place, content)) {
        // Free, or left by a session that died.
        if (nodeLock_)
          lock->Unlink();
        else
          nodeLock_ = std::move(lock);
        continue;
      }
      std::string held;
      try {
        held = files_.ReadAll(place);
      } catch (const RunTimeError&) {
        if (files_.Exists(place)) throw;
        continue;  // its session ended meanwhile: nobody is there
      }
      std::vector<std::string> lines = SplitLines(held);
      if (lines.size() >= 2 && Upper(TrimRight(lines[1])) == me) playingElsewhere = true;
      // A place without a trader is a session of the one-caller mode (the
      // third line was missing when it came in): it takes no game lock, so
      // nobody plays beside it.
      if (lines.size() < 2 || TrimRight(lines[1]).empty()) aloneThere = true;
    }
  }
  if (playingElsewhere) {
    ReleaseNodeLock();
    ShowLine("You are already playing on another Node. Please Try again in a few Minutes.", 12);
    door_.PressEnter();
    door_.DoorExit("Y");
  }
  if (aloneThere) ReleaseNodeLock();
  if (!nodeLock_) {
    ShowLine("Somone else is playing at the moment. Please Try again in a few Minutes.", 12);
    door_.PressEnter();
    door_.DoorExit("Y");
  }
}

bool Varnex::OthersPlaceHeld() {
  for (int32_t n = 2; n <= kMostCallersAtOnce; ++n) {
    const std::string place = PlaceFile(n);
    if (!files_.Exists(place)) continue;
    std::unique_ptr<HeldLock> lock = files_.TryLock(place, "");
    if (!lock) return true;
    lock->Unlink();  // left by a session that died
  }
  return false;
}

void Varnex::ReleaseNodeLock() {
  if (!nodeLock_) return;
  try {
    nodeLock_->Unlink();
  } catch (const RunTimeError&) {
    // The lock goes with the process anyway; a stale file is taken over.
  }
  nodeLock_.reset();
}

void Varnex::ReadSettings() {
  std::vector<std::string> lines = SplitLines(files_.ReadAll(kConfigFile));
  if (lines.size() < 2) throw RunTimeError(kInputPastEnd, kLocGame + 1, std::string(kConfigFile) + ": fewer than two lines");
  promptTimeout_ = RoundToInt32(TextValue(lines[0]));
  roundsPerDay_ = RoundToInt32(TextValue(lines[1]));
  roundsText_ = lines[1];
  // The number of callers at once was taken with the node lock and holds
  // for the whole session, whatever the file says now.
}

void Varnex::FindPlayerRecord() {
  PlayerFile players(files_, kPlayerFile);
  if (auto named = RecordNamed(players, CallerKey())) {
    callerRecord_ = static_cast<int32_t>(named->first);
    return;
  }
  // Only another session (a win) or the sysop takes the caller's trader away.
  if (sharedFiles_.shared()) throw TraderGone{};
}

void Varnex::RefuseMoreRounds() {
  door_.ClearScreen(0);
  ShowLine("Sorry.. But The SysOp has Defined " + roundsText_ + " Rounds can be Played Per Day.", 15);
  ShowLine("Please Play Again Tomorrow!", 15);
  door_.PressEnter();
  RankPlayers();
  EndSession();
}

void Varnex::EndSession() {
  door_.ClearScreen(0);
  ReleaseNodeLock();
  door_.DoorExit("Y");
}

}  // namespace vx
