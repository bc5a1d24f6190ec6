// Reading a link text into a LinkSetting.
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
bool TakeTelnet(std::string_view& rest, LinkSetting& setting) {
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return true;
  if (Upper(rest.substr(colon + 1)) != "TELNET") {
    setting.fault = "unknown";
    return false;
  }
  setting.telnet = true;
  rest = rest.substr(0, colon);
  return true;
}

// What follows "fd:" (in the text's own case): N, or N:telnet.
void ReadDescriptor(std::string_view rest, LinkSetting& setting) {
  if (!TakeTelnet(rest, setting)) return;
  auto fd = ParseDescriptor(rest);
  if (!fd) {
    setting.fault = "not a descriptor";
    return;
  }
  setting.fd = *fd;
}

// What follows "tcp:": HOST:PORT or HOST:PORT:telnet; an IPv6 address
// goes in brackets ("[::1]:2323").
void ReadTcp(std::string_view rest, LinkSetting& setting) {
  size_t hostEnd = 0;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      setting.fault = "no closing ] after the address";
      return;
    }
    setting.host = std::string(rest.substr(1, close - 1));
    hostEnd = close + 1;
  } else {
    hostEnd = std::min(rest.find(':'), rest.size());
    setting.host = std::string(rest.substr(0, hostEnd));
  }
  rest.remove_prefix(hostEnd);
  if (setting.host.empty() || rest.empty() || rest[0] != ':') {
    setting.fault = "not HOST:PORT";
    return;
  }
  rest.remove_prefix(1);
  if (!TakeTelnet(rest, setting)) return;
  auto port = ParseDescriptor(rest);
  if (!port || *port < 1 || *port > 65535) {
    setting.fault = "not a port number";
    return;
  }
  setting.port = *port;
}

// The kinds named by a word; a word ending in ':' is followed by the rest
// its reader takes, any other stands alone. Anything else with a '/' is a
// device path.
struct KindWord {
  std::string_view word;  // upper case
  LinkSetting::Kind kind;
  void (*readRest)(std::string_view rest, LinkSetting& setting);
};
constexpr KindWord kKindWords[] = {
    {"STDIO", LinkSetting::Kind::kStdio, nullptr},
    {"SERIAL", LinkSetting::Kind::kSerial, nullptr},
    {"FD:", LinkSetting::Kind::kDescriptor, ReadDescriptor},
    {"TCP:", LinkSetting::Kind::kTcp, ReadTcp},
};

}  // namespace

LinkSetting ParseLinkSetting(std::string_view text) {
  LinkSetting setting;
  setting.text = Trim(text);
  if (setting.text.empty()) return setting;
  const std::string upper = Upper(setting.text);
  for (const KindWord& k : kKindWords) {
    if (k.readRest ? upper.rfind(k.word, 0) != 0 : upper != k.word) continue;
    setting.kind = k.kind;
    if (k.readRest) k.readRest(std::string_view(setting.text).substr(k.word.size()), setting);
    return setting;
  }
  if (setting.text.find('/') != std::string::npos) {
    setting.kind = LinkSetting::Kind::kDevice;
    setting.path = setting.text;
    return setting;
  }
  setting.fault = "unknown";
  return setting;
}

int LinkSetting::Descriptor() const {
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
