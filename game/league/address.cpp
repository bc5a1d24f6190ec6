/*
 * Turns address text into numbers and back, and works out where the outbound keeps mail for an
 * address. ParseAddress eats its text from the left: NumberUpTo takes the digits and leaves the
 * separator in front, which the caller must check for and remove before asking for the next
 * number. OutboundFor builds its names from zero-padded hexadecimal.
 */
#include "game/league/address.h"

#include <cstdio>

namespace vx::league {

namespace {

// Digits up to `stop` (or the end); nullopt for none, a stray byte or more than 65535.
std::optional<uint16_t> NumberUpTo(std::string_view& text, char stop) {
  size_t end = stop ? text.find(stop) : text.size();
  if (end == std::string_view::npos) end = text.size();
  std::string_view digits = text.substr(0, end);
  // At most five digits, so the sum cannot overflow before the range check below.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  text.remove_prefix(end);
  return static_cast<uint16_t>(value);
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", digits, value);
  return buf;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  if (size_t at = text.find('@'); at != std::string_view::npos) {
    if (at + 1 == text.size()) return std::nullopt;
    text = text.substr(0, at);
  }
  Address a;
  auto zone = NumberUpTo(text, ':');
  // An empty rest means the colon was missing: NumberUpTo then ran to the end.
  if (!zone || text.empty() || *zone < 1 || *zone > 32767) return std::nullopt;
  text.remove_prefix(1);
  auto net = NumberUpTo(text, '/');
  if (!net || text.empty()) return std::nullopt;
  text.remove_prefix(1);
  const bool hasPoint = text.find('.') != std::string_view::npos;
  auto node = NumberUpTo(text, hasPoint ? '.' : '\0');
  if (!node) return std::nullopt;
  a.zone = *zone, a.net = *net, a.node = *node;
  if (hasPoint) {
    text.remove_prefix(1);
    auto point = NumberUpTo(text, '\0');
    if (!point) return std::nullopt;
    a.point = *point;
  }
  if (!text.empty()) return std::nullopt;
  return a;
}

std::string AddressText(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point) text += "." + std::to_string(a.point);
  return text;
}

OutboundPlace OutboundFor(const std::string& outbound, uint16_t defaultZone, const Address& to) {
  // Trailing slashes go first, so that the zone suffix names a sibling: out/ with zone 21 gives
  // out.015, not out/.015.
  std::string folder = outbound;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (to.zone != defaultZone) folder += "." + Hex(to.zone, 3);
  // Net 1, node 100 gives 00010064; its point 5 gives 00010064.pnt/00000005.
  const std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point) return {folder + "/" + node + ".pnt", "0000" + Hex(to.point, 4)};
  return {folder, node};
}

}  // namespace vx::league
