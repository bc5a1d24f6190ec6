#include "platform/errors.h"
#include "platform/link.h"

namespace vx {

// Placeholder until the real links land.
std::unique_ptr<Link> MakeLink(const LinkChoice& choice, Clock&) {
  throw RunTimeError(kDeviceUnavailable, 0, "link " + choice.spec + " not available");
}

}  // namespace vx
