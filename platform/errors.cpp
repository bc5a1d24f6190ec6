/*
 * Turns errno values into the program's error numbers, several sharing one number, and throws
 * them.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace vx {

int ErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL: return kBadFileName;
    case EISDIR:
    case ELOOP: return kPathFileAccessError;
    case EBADF: return kBadFileNumber;
    case ENXIO:
    case ENODEV:
    case EBUSY: return kDeviceUnavailable;
    // Unlisted values, EIO among them, become 57.
    default: return kDeviceIoError;
  }
}

void ThrowFileError(int err, const std::string& name) {
  // Location 0 lets the nearest enclosing WithLocation fill in its own number.
  throw RunTimeError(ErrorCodeFromErrno(err), 0, name + ": " + std::strerror(err));
}

}  // namespace vx
