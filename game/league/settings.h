// league.cfg, the board's league settings: text, any line end, ";" starts a
// comment, keys without regard to case, one setting a line:
//
//   League <number> <name>          the league's number (1-65535) and name
//   Address <zone:net/node[.point]> this board
//   Coordinator <address>           the board that gathers and sends the league
//   Outbound <folder>               the mailer's outbound for this board's zone
//   Inbound <folder>                the mailer's protected inbound
//   Member <address> <key> <name>   one per board, the coordinator's included
//
// Parsed without touching a file; a bad line is named with its number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/league/address.h"

namespace vx::league {

inline constexpr const char* kSettingsFile = "league.cfg";
inline constexpr size_t kMaxSettingsBytes = 1 << 20;
inline constexpr size_t kMaxBoardName = 40;
inline constexpr size_t kMaxLeagueName = 60;
inline constexpr size_t kMaxMembers = 1000;

using PublicKey = std::array<uint8_t, 32>;

struct Member {
  Address address;
  PublicKey key{};
  std::string name;  // the board's name, code page 437 as typed
  bool operator==(const Member&) const = default;
};

struct Settings {
  uint16_t league = 0;
  std::string leagueName;
  Address address, coordinator;
  std::string outbound, inbound;
  std::vector<Member> members;
  bool IsCoordinator() const { return address == coordinator; }
};

struct SettingsError {
  int line = 0;  // 0: the file as a whole
  std::string reason;
};

std::variant<Settings, SettingsError> ParseSettings(std::string_view text);

// The key as 64 hexadecimal digits, and back (nullopt unless exactly that).
std::string KeyText(const PublicKey& key);
std::optional<PublicKey> ParseKey(std::string_view text);

// A member by address, or nullptr.
const Member* FindMember(const std::vector<Member>& members, const Address& address);

}  // namespace vx::league
