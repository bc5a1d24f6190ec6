/*
 * Classifies a descriptor by querying the kernel about it, without reading from it.
 */
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

DescriptorKind KindOfDescriptor(int fd) {
  if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return DescriptorKind::kClosed;
  struct stat st;
  if (::fstat(fd, &st) != 0) return DescriptorKind::kClosed;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  // isatty separates terminals from other character devices such as /dev/null, which count as
  // kOther.
  if (S_ISCHR(st.st_mode) && ::isatty(fd)) return DescriptorKind::kTerminal;
  return DescriptorKind::kOther;
}

}  // namespace vx
