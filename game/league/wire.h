// The league file (".vxl"), the one thing boards send each other, and the
// board's league state (league.dat), both little-endian binary.
//
// League file:
//   off   size  field
//     0      4  magic "VXL1"
//     4      1  kind: 1 standings (a member to the coordinator),
//                     2 league (the coordinator to a member)
//     5      1  0
//     6      2  league number (1-65535)
//     8      8  sender: zone, net, node, point (2 bytes each)
//    16      8  addressee: zone, net, node, point
//    24      8  sequence: grows with every file the sender writes
//    32      8  written at: the sender's local time, as seconds since 1970
//    40      4  body length n (at most kMaxFileBytes in all)
//    44      n  body
//  44+n     64  Ed25519 signature of bytes 0 to 43+n by the sender's key
//   Nothing may follow the signature.
//
// Pieces of a body:
//   text       1 byte length, then the bytes (code page 437, as stored)
//   address    8 bytes as above
//   standings  4 game number (wins so far), 2 player count, per player
//              a text name (at most 30) and 8 net worth (signed);
//              2 hall of fame count, per winner a text name (at most 30)
//   board      address, 8 sequence of its last standings, 8 written at,
//              standings
// Kind 1's body is one standings. Kind 2's: 2 member count, per member an
// address, 32 public key and a text board name (at most 40); then 2 board
// count and the boards.
//
// league.dat, the state (never sent):
//     0      4  magic "VXS1"
//     4      8  the last sequence this board wrote
//    12      8  the coordinator's sequence the member list came from
//               (0: no list taken yet, league.cfg's members count)
//    20      2  sender count, per sender an address and 8 last sequence taken
//    ..         member count and members, board count and boards, as in kind 2
//
// Every count is checked against the bytes left before anything is made of
// it, so no length in a file can make the reader allocate more than the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/league/settings.h"
#include "game/league/signature.h"

namespace vx::league {

inline constexpr size_t kMaxFileBytes = 16 << 20;
inline constexpr size_t kHeaderBytes = 44;
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kMaxTraderName = 30;
inline constexpr size_t kMaxBoards = 1000;

enum class Kind : uint8_t { kStandings = 1, kLeague = 2 };

struct Trader {
  std::string name;
  int64_t netWorth = 0;
  bool operator==(const Trader&) const = default;
};

struct Standings {
  uint32_t gameNumber = 0;
  std::vector<Trader> traders;
  std::vector<std::string> hallOfFame;
  bool operator==(const Standings&) const = default;
};

struct Board {
  Address address;
  uint64_t sequence = 0;
  int64_t writtenAt = 0;
  Standings standings;
  bool operator==(const Board&) const = default;
};

struct LeagueTable {
  std::vector<Member> members;
  std::vector<Board> boards;
  bool operator==(const LeagueTable&) const = default;
};

struct Header {
  Kind kind = Kind::kStandings;
  uint16_t league = 0;
  Address sender, addressee;
  uint64_t sequence = 0;
  int64_t writtenAt = 0;
  bool operator==(const Header&) const = default;
};

struct LeagueFile {
  Header header;
  Standings standings;  // kind 1
  LeagueTable table;    // kind 2
};

// The whole signed file.
std::string EncodeFile(const LeagueFile& file, const SecretKey& secret);

// The parts of a file as read, before its signature is checked.
struct ParsedFile {
  LeagueFile file;
  std::string_view signedBytes;
  Signature signature{};
};
// nullopt and `why` when the bytes are no well-formed league file.
std::optional<ParsedFile> ParseFile(std::string_view bytes, std::string* why);

struct SenderSequence {
  Address sender;
  uint64_t sequence = 0;
  bool operator==(const SenderSequence&) const = default;
};

struct State {
  uint64_t lastWritten = 0;
  uint64_t membersFrom = 0;
  std::vector<SenderSequence> taken;
  LeagueTable table;
  bool operator==(const State&) const = default;
  uint64_t LastTaken(const Address& sender) const;
  void Took(const Address& sender, uint64_t sequence);
};

std::string EncodeState(const State& state);
std::optional<State> ParseState(std::string_view bytes, std::string* why);

}  // namespace vx::league
