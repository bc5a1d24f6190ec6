// What an inherited descriptor is: BBS software hands a door the caller's
// socket or terminal by number (DOOR32.SYS line 2).
#pragma once

namespace vx {

enum class DescriptorKind { kClosed, kSocket, kTerminal, kOther };

// Looks at descriptor `fd` of this process without changing it.
DescriptorKind KindOfDescriptor(int fd);

}  // namespace vx
