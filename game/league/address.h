// FidoNet-style addresses (zone:net/node[.point][@domain]) and where the
// BinkleyTerm-style outbound keeps what is waiting for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::league {

struct Address {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  auto operator<=>(const Address&) const = default;
};

// nullopt unless the whole text is an address: each number 0-65535, the
// zone 1-32767; a domain after "@" is allowed and dropped.
std::optional<Address> ParseAddress(std::string_view text);
// "21:1/100", "21:1/100.5".
std::string AddressText(const Address& a);

// The outbound's files for `to`, without their extension: the zone's folder
// (`outbound`, or for another zone than `defaultZone` its sibling
// `outbound.zzz`), then NNNNnnnn, or NNNNnnnn.pnt/0000pppp for a point.
struct OutboundPlace {
  std::string folder;  // where the flow and busy files are
  std::string stem;    // their name without the extension
};
OutboundPlace OutboundFor(const std::string& outbound, uint16_t defaultZone, const Address& to);

}  // namespace vx::league
