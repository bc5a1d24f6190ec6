// The telnet layer fed arbitrary client bytes: the first byte picks where the
// input is cut in two. Cut or whole, the game gets the same data and the
// client the same answers; answers are whole three-byte negotiations, at most
// one per request, so no answer loop can start.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  vx::Telnet whole, split;
  std::string wholeData, wholeReplies, splitData, splitReplies;
  whole.Feed(bytes, &wholeData, wholeReplies);
  split.Feed(bytes.substr(0, cut), &splitData, splitReplies);
  split.Feed(bytes.substr(cut), &splitData, splitReplies);
  if (wholeData != splitData || wholeReplies != splitReplies) abort();
  if (wholeData.size() > bytes.size() || wholeReplies.size() % 3 != 0 || wholeReplies.size() > bytes.size()) abort();
  for (size_t i = 0; i < wholeReplies.size(); i += 3) {
    const auto iac = static_cast<unsigned char>(wholeReplies[i]), verb = static_cast<unsigned char>(wholeReplies[i + 1]);
    if (iac != vx::Telnet::kIac || verb < vx::Telnet::kWill || verb > vx::Telnet::kDont) abort();
  }
  return 0;
}
