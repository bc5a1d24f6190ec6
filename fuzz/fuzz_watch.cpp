// The watch socket's messages from arbitrary bytes, as either end reads
// them: the first byte picks where the bytes are cut in two. Cut or whole,
// the same messages come out; each is the front of what was read, encoded
// again byte for byte; a message that says it is longer than a door sends
// is seen to be so before its payload is waited for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "platform/watch.h"

namespace {

std::vector<std::string> Frames(const std::string& first, const std::string& second, std::string& rest) {
  std::vector<std::string> out;
  rest = first;
  for (const std::string* part : {&first, &second}) {
    if (part == &second) rest += second;
    while (auto frame = vx::DecodeWatchMessage(rest)) {
      out.push_back(vx::EncodeWatchMessage(frame->kind, frame->payload));
      // What the watcher prints of it holds no control byte.
      for (char c : vx::WithoutControls(frame->payload)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0)) abort();
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  std::string wholeRest, splitRest;
  const std::vector<std::string> whole = Frames(bytes, "", wholeRest);
  const std::vector<std::string> split = Frames(bytes.substr(0, cut), bytes.substr(cut), splitRest);
  if (whole != split || wholeRest != splitRest) abort();
  std::string joined;
  for (const std::string& f : whole) joined += f;
  if (joined + wholeRest != bytes) abort();
  // A rest that waits for more is a header and part of a payload, or less.
  if (wholeRest.size() >= 5 && !vx::WatchMessageTooLong(wholeRest, static_cast<uint32_t>(wholeRest.size() - 5)))
    abort();
  return 0;
}
