// Reading a link text into a LinkSpec.
#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/link.h"
#include "platform/numbers.h"

namespace vx {

namespace {

std::optional<int> ParseDescriptor(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// A last ":telnet" (any case) sets the telnet flag and leaves `rest`
// without it; any other last part is a fault.
bool TakeTelnet(std::string_view& rest, LinkSpec& spec) {
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return true;
  if (Upper(rest.substr(colon + 1)) != "TELNET") {
    spec.fault = "unknown";
    return false;
  }
  spec.telnet = true;
  rest = rest.substr(0, colon);
  return true;
}

// What follows "fd:" (in the text's own case): N, or N:telnet.
void ReadDescriptor(std::string_view rest, LinkSpec& spec) {
  if (!TakeTelnet(rest, spec)) return;
  auto fd = ParseDescriptor(rest);
  if (!fd) {
    spec.fault = "not a descriptor";
    return;
  }
  spec.fd = *fd;
}

// What follows "tcp:": HOST:PORT or HOST:PORT:telnet; an IPv6 address
// goes in brackets ("[::1]:2323").
void ReadTcp(std::string_view rest, LinkSpec& spec) {
  size_t hostEnd = 0;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      spec.fault = "no closing ] after the address";
      return;
    }
    spec.host = std::string(rest.substr(1, close - 1));
    hostEnd = close + 1;
  } else {
    hostEnd = std::min(rest.find(':'), rest.size());
    spec.host = std::string(rest.substr(0, hostEnd));
  }
  rest.remove_prefix(hostEnd);
  if (spec.host.empty() || rest.empty() || rest[0] != ':') {
    spec.fault = "not HOST:PORT";
    return;
  }
  rest.remove_prefix(1);
  if (!TakeTelnet(rest, spec)) return;
  auto port = ParseDescriptor(rest);
  if (!port || *port < 1 || *port > 65535) {
    spec.fault = "not a port number";
    return;
  }
  spec.port = *port;
}

// The kinds named by a word; a word ending in ':' is followed by the rest
// its reader takes, any other stands alone. Anything else with a '/' is a
// device path.
struct KindWord {
  std::string_view word;  // upper case
  LinkSpec::Kind kind;
  void (*readRest)(std::string_view rest, LinkSpec& spec);
};
constexpr KindWord kKindWords[] = {
    {"STDIO", LinkSpec::Kind::kStdio, nullptr},
    {"SERIAL", LinkSpec::Kind::kSerial, nullptr},
    {"FD:", LinkSpec::Kind::kDescriptor, ReadDescriptor},
    {"TCP:", LinkSpec::Kind::kTcp, ReadTcp},
};

}  // namespace

LinkSpec ParseLinkSpec(std::string_view text) {
  LinkSpec spec;
  spec.text = Trim(text);
  if (spec.text.empty()) return spec;
  const std::string upper = Upper(spec.text);
  for (const KindWord& k : kKindWords) {
    if (k.readRest ? upper.rfind(k.word, 0) != 0 : upper != k.word) continue;
    spec.kind = k.kind;
    if (k.readRest) k.readRest(std::string_view(spec.text).substr(k.word.size()), spec);
    return spec;
  }
  if (spec.text.find('/') != std::string::npos) {
    spec.kind = LinkSpec::Kind::kDevice;
    spec.path = spec.text;
    return spec;
  }
  spec.fault = "unknown";
  return spec;
}

int LinkSpec::Descriptor() const {
  if (!fault.empty()) return -1;
  switch (kind) {
    case Kind::kStdio: return 0;
    case Kind::kDescriptor: return fd;
    case Kind::kDevice:
    case Kind::kSerial:
    case Kind::kTcp: return -1;
  }
  return -1;
}

}  // namespace vx
