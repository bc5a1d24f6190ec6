// Reading a link text into a LinkSpec.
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

// What follows "fd:" (in the text's own case): N, or N:telnet.
void ReadDescriptor(std::string_view rest, LinkSpec& spec) {
  size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    if (Upper(rest.substr(colon + 1)) != "TELNET") {
      spec.fault = "unknown";
      return;
    }
    spec.telnet = true;
    rest = rest.substr(0, colon);
  }
  auto fd = ParseDescriptor(rest);
  if (!fd) {
    spec.fault = "not a descriptor";
    return;
  }
  spec.fd = *fd;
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
    case Kind::kSerial: return -1;
  }
  return -1;
}

}  // namespace vx
