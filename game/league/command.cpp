#include "game/league/command.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "game/records.h"
#include "game/league/bulletin.h"
#include "game/league/ledger.h"
#include "game/league/settings.h"
#include "game/league/wire.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace vx::league {

namespace {

constexpr const char* kUsage = "usage: varnex LEAGUE KEYS|SEND|RECEIVE";
constexpr size_t kMaxTradersSent = 1000;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Seconds since 1970 of the local time.
int64_t EpochSeconds(const LocalTime& t) {
  const int64_t days = static_cast<int64_t>(DayNumber(t)) - 2440588;
  return days * 86400 + SecondsOf(t);
}

// A league file as a mailer saves it: NAME.vxl; a second file of a name
// already in the inbound binkd saves as NAME.vxl.1, NAME.vxl.2, ..., other
// mailers change the extension's last letter (NAME.vx0).
bool IsLeagueFileName(const std::string& name) {
  const std::string lower = Lower(name);
  size_t end = lower.size();
  while (end > 0 && lower[end - 1] >= '0' && lower[end - 1] <= '9') --end;
  if (end < lower.size() && end > 4 && lower[end - 1] == '.' && lower.compare(end - 5, 4, ".vxl") == 0) return true;
  return lower.size() > 4 && lower.compare(lower.size() - 4, 3, ".vx") == 0;
}

class League {
 public:
  League(MailSeams& seams, std::ostream& out, std::ostream& err) : s_(seams), out_(out), err_(err) {}

  int Keys();
  int Send();
  int Receive();

 private:
  // Takes in the league files of the inbound (the state saved when it
  // changed): the good ones removed, the refused ones to bad/.
  int TakeIn(const Settings& settings, State& state);
  Settings LoadSettings();
  SecretKey LoadKey(const Settings& settings);
  State LoadState();
  void SaveState(const State& state) { s_.files.ReplaceWhole(kStateFile, EncodeState(state)); }
  Standings OurStandings();
  uint64_t NextSequence(State& state);
  void AttachFor(const Settings& settings, const LeagueFile& file, const SecretKey& key);
  void WriteBulletins(const Settings& settings, const State& state);
  void Refuse(const Settings& settings, const std::string& name, const std::string& reason);
  std::string GameFolder() { return s_.files.FolderOf(kSettingsFile).path; }

  MailSeams& s_;
  std::ostream& out_;
  std::ostream& err_;
};

Settings League::LoadSettings() {
  if (!s_.files.Exists(kSettingsFile))
    throw LeagueError("there is no league.cfg in " + GameFolder() + ": this board is in no league");
  if (s_.files.Size(kSettingsFile) > static_cast<int64_t>(kMaxSettingsBytes))
    throw LeagueError("league.cfg is longer than 1 MiB");
  auto parsed = ParseSettings(s_.files.ReadAll(kSettingsFile));
  if (auto* bad = std::get_if<SettingsError>(&parsed))
    throw LeagueError(s_.files.PathOf(kSettingsFile) + (bad->line ? " line " + std::to_string(bad->line) : "") + ": " +
                      bad->reason);
  return std::get<Settings>(parsed);
}

SecretKey League::LoadKey(const Settings& settings) {
  if (!s_.files.Exists(kKeyFile))
    throw LeagueError("there is no league.key: make the board's keys with varnex LEAGUE KEYS");
  const std::string bytes = s_.files.ReadAt(kKeyFile, 0, 65);
  SecretKey key{};
  if (bytes.size() != key.size())
    throw LeagueError("league.key is damaged: it is not the 64 bytes varnex LEAGUE KEYS made");
  std::copy(bytes.begin(), bytes.end(), key.begin());
  const Member* me = FindMember(settings.members, settings.address);
  if (!me || me->key != PublicHalf(key))
    throw LeagueError("league.key does not match the key of this board's Member line (" +
                      AddressText(settings.address) + ") in league.cfg");
  return key;
}

State League::LoadState() {
  if (!s_.files.Exists(kStateFile)) return {};
  if (s_.files.Size(kStateFile) > static_cast<int64_t>(kMaxFileBytes))
    throw LeagueError("league.dat is larger than 16 MiB");
  std::string why;
  auto state = ParseState(s_.files.ReadAll(kStateFile), &why);
  if (!state) throw LeagueError("league.dat is damaged (" + why + "): nothing was changed");
  return *state;
}

Standings League::OurStandings() {
  Standings standings;
  if (s_.files.Exists(kPlayerFile)) {
    // With several callers at once, rankgen's way: read under the shared lock.
    std::unique_ptr<HeldLock> lock;
    if (s_.files.Exists(kSharedLockFile)) lock = s_.files.WaitLock(kSharedLockFile, true);
    const std::string bytes = s_.files.ReadAll(kPlayerFile);
    lock.reset();
    for (size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize) {
      const PlayerRecord p = PlayerRecord::Decode(std::string_view(bytes).substr(at, PlayerRecord::kSize));
      const std::string name = TrimRight(p.Name);
      if (!name.empty()) standings.traders.push_back({name, p.NetWorthValue()});
    }
    std::stable_sort(standings.traders.begin(), standings.traders.end(),
                     [](const Trader& a, const Trader& b) { return a.netWorth > b.netWorth; });
    if (standings.traders.size() > kMaxTradersSent) standings.traders.resize(kMaxTradersSent);
  }
  if (s_.files.Exists("FAME.ASC")) {
    for (const std::string& line : SplitLines(s_.files.ReadAll("FAME.ASC"))) {
      const std::string name = Trim(line);
      if (name.empty() || name == "HALL OF FAME" || name.find_first_not_of('-') == std::string::npos) continue;
      standings.hallOfFame.push_back(name.substr(0, kMaxTraderName));
    }
  }
  standings.gameNumber = static_cast<uint32_t>(standings.hallOfFame.size());
  return standings;
}

uint64_t League::NextSequence(State& state) {
  // The clock in milliseconds: a board that lost league.dat still writes
  // sequences above those it sent before.
  const LocalTime now = s_.clock.Now();
  const uint64_t byClock = static_cast<uint64_t>(EpochSeconds(now)) * 1000 + static_cast<uint64_t>(now.millisecond);
  state.lastWritten = std::max(state.lastWritten + 1, byClock);
  return state.lastWritten;
}

void League::AttachFor(const Settings& settings, const LeagueFile& file, const SecretKey& key) {
  const std::string bytes = EncodeFile(file, key);
  // A name of its own per sender and sequence (FNV-1a of the header's
  // addresses and sequence), so that files from two boards never meet in
  // one inbound under one name.
  uint32_t hash = 2166136261u;
  for (size_t i = 8; i < 32; ++i) hash = (hash ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
  char name[16];
  std::snprintf(name, sizeof name, "%08x.vxl", hash);
  const std::string folder = GameFolder() + "/" + kWaitingFolder;
  s_.folders.MakeFolder(folder);
  const std::string path = folder + "/" + name;
  s_.files.WriteScratch(path, bytes);
  const Address& to = file.header.addressee;
  try {
    Attach(s_, OutboundFor(settings.outbound, settings.address.zone, to), to, path, folder);
  } catch (...) {
    // Not attached, never sent: it would wait in league.out for ever.
    s_.files.Remove(path);
    throw;
  }
  out_ << "varnex: " << name << " (" << bytes.size() << " bytes) waits for " << AddressText(to) << "\n";
}

void League::WriteBulletins(const Settings& settings, const State& state) {
  LeagueTable table = state.table;
  table.members = MembersOf(settings, state);
  s_.files.ReplaceWhole(kBulletinFile, LeagueBulletin(settings.leagueName, table));
  s_.files.ReplaceWhole(kPageFile, LeaguePage(settings.leagueName, table));
}

void League::Refuse(const Settings& settings, const std::string& name, const std::string& reason) {
  const std::string bad = settings.inbound + "/" + kBadFolder;
  s_.folders.MakeFolder(bad);
  std::string target = bad + "/" + name;
  for (int n = 1; s_.files.Exists(target); ++n) target = bad + "/" + name + "." + std::to_string(n);
  s_.files.RenameOver(settings.inbound + "/" + name, target);
  const LocalTime now = s_.clock.Now();
  const std::string line = "League: refused " + Printable(target) + ": " + reason;
  s_.files.Append(kErrorLog, line + "  ON " + DateText(now) + " AT " + TimeText(now) + "\r\n");
  err_ << "varnex: " << line << "\n";
}

int League::Keys() {
  std::optional<Settings> settings;
  if (s_.files.Exists(kSettingsFile)) {
    auto parsed = ParseSettings(s_.files.ReadAt(kSettingsFile, 0, kMaxSettingsBytes + 1));
    if (auto* good = std::get_if<Settings>(&parsed)) settings = *good;
  }
  PublicKey publicKey{};
  int status = 0;
  const KeyPair pair = MakeKeyPair();
  if (s_.folders.CreateExclusive(kKeyFile, std::string_view(reinterpret_cast<const char*>(pair.secretKey.data()), 64),
                                 0600)) {
    publicKey = pair.publicKey;
  } else {
    const std::string bytes = s_.files.ReadAt(kKeyFile, 0, 65);
    if (bytes.size() != 64) throw LeagueError("league.key is there already but damaged; it is never overwritten");
    SecretKey secret{};
    std::copy(bytes.begin(), bytes.end(), secret.begin());
    publicKey = PublicHalf(secret);
    err_ << "varnex: league.key is there already and is never overwritten; its Member line:\n";
    status = 1;
  }
  std::string address = "ZONE:NET/NODE", name = "Your Board's Name";
  if (settings) {
    address = AddressText(settings->address);
    if (const Member* me = FindMember(settings->members, settings->address)) name = me->name;
  }
  out_ << "Member " << address << " " << KeyText(publicKey) << " " << name << "\n";
  return status;
}

int League::Send() {
  const Settings settings = LoadSettings();
  const SecretKey key = LoadKey(settings);
  State state = LoadState();
  LeagueFile file;
  file.header.league = settings.league;
  file.header.sender = settings.address;
  file.header.writtenAt = EpochSeconds(s_.clock.Now());
  const uint64_t sequence = NextSequence(state);
  file.header.sequence = sequence;
  if (!settings.IsCoordinator()) {
    // The sequence is spent before the file exists: never two files with one.
    SaveState(state);
    file.header.kind = Kind::kStandings;
    file.header.addressee = settings.coordinator;
    file.standings = OurStandings();
    AttachFor(settings, file, key);
    return 0;
  }
  // What arrived since the last RECEIVE goes out with tonight's league.
  int status = TakeIn(settings, state);
  SetBoard(state.table, Board{settings.address, sequence, file.header.writtenAt, OurStandings()});
  state.table.members = settings.members;
  // A board taken off the member list leaves the league with its standings.
  std::erase_if(state.table.boards, [&](const Board& b) { return !FindMember(settings.members, b.address); });
  SaveState(state);
  WriteBulletins(settings, state);
  file.header.kind = Kind::kLeague;
  file.table = state.table;
  for (const Member& m : settings.members) {
    if (m.address == settings.address) continue;
    file.header.addressee = m.address;
    try {
      AttachFor(settings, file, key);
    } catch (const LeagueError& e) {
      // One busy node keeps the others waiting for nothing.
      err_ << "varnex: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}

int League::Receive() {
  const Settings settings = LoadSettings();
  State state = LoadState();
  const int status = TakeIn(settings, state);
  WriteBulletins(settings, state);
  return status;
}

int League::TakeIn(const Settings& settings, State& state) {
  struct Arrival {
    std::string name;
    std::string bytes;
    uint64_t sequence = 0;
  };
  std::vector<Arrival> arrivals;
  int status = 0;
  for (const std::string& name : s_.folders.RegularFiles(settings.inbound)) {
    if (!IsLeagueFileName(name)) continue;
    const std::string path = settings.inbound + "/" + name;
    // The size bound comes before the first byte is read; a file that grew
    // since is read one byte past the bound, and the parser refuses it.
    const int64_t size = s_.files.Size(path);
    if (size > static_cast<int64_t>(kMaxFileBytes)) {
      Refuse(settings, name, "larger than the 16 MiB a league file may be");
      status = 1;
      continue;
    }
    Arrival a{name, s_.files.ReadAt(path, 0, static_cast<size_t>(std::max<int64_t>(size, 0)) + 1)};
    a.bytes.shrink_to_fit();
    std::string why;
    if (auto parsed = ParseFile(a.bytes, &why)) a.sequence = parsed->file.header.sequence;
    arrivals.push_back(std::move(a));
  }
  // Oldest first, so that each sender's newest file is the one that stays.
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.sequence < b.sequence; });
  State next = state;
  std::vector<std::string> done;
  std::vector<std::pair<std::string, std::string>> refused;
  for (const Arrival& a : arrivals) {
    Verdict v = TakeFile(settings, next, a.bytes);
    if (v.outcome == Verdict::Outcome::kRefused)
      refused.emplace_back(a.name, v.reason);
    else
      done.push_back(a.name);
  }
  if (settings.IsCoordinator()) {
    // The coordinator's own board as its players stand now.
    Board own{settings.address, next.lastWritten, EpochSeconds(s_.clock.Now()), OurStandings()};
    for (const Board& b : next.table.boards)
      if (b.address == settings.address) own.sequence = b.sequence, own.writtenAt = b.writtenAt;
    SetBoard(next.table, own);
  }
  // One rename takes in everything at once: a kill before it leaves the
  // old state, after it the new; files taken but not yet removed are known
  // by their sequence next time.
  if (!(next == state)) SaveState(next);
  state = std::move(next);
  for (const std::string& name : done) s_.files.Remove(settings.inbound + "/" + name);
  for (const auto& [name, reason] : refused) {
    Refuse(settings, name, reason);
    status = 1;
  }
  out_ << "varnex: " << done.size() << " league file" << (done.size() == 1 ? "" : "s") << " taken, " << refused.size()
       << " refused\n";
  return status;
}

}  // namespace

bool IsLeagueCommand(const std::string& commandLine) {
  const auto words = Words(commandLine);
  return !words.empty() && Upper(words[0]) == "LEAGUE";
}

int LeagueCommand(const std::string& commandLine, MailSeams& seams, std::ostream& out, std::ostream& err) {
  const auto words = Words(commandLine);
  if (words.size() != 2) {
    err << kUsage << "\n";
    return 2;
  }
  League league(seams, out, err);
  const std::string what = Upper(words[1]);
  try {
    // The board's secret key and the league's state are no files for
    // anybody to plant or swap.
    if (std::string problem = OpenFolderProblem(seams.files, {""}); !problem.empty()) {
      err << "varnex: " << Printable(problem) << "\n";
      return 1;
    }
    if (what == "KEYS") return league.Keys();
    if (what != "SEND" && what != "RECEIVE") {
      err << kUsage << "\n";
      return 2;
    }
    // Two sessions of the mailer end at once and run two RECEIVEs: each
    // would take in its files over the state the other had not yet written.
    auto held = seams.files.WaitLock(kLockFile, false);
    return what == "SEND" ? league.Send() : league.Receive();
  } catch (const LeagueError& e) {
    err << "varnex: " << e.what() << "\n";
    return 1;
  } catch (const RunTimeError& e) {
    err << "varnex: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vx::league
