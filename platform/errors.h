// Run-time failures and the endings of a run.
//
// A failure that ends the session is one exception type carrying the error
// number (the numbers of the old BASIC run time, which the error log and the
// fatal error report show) and the location number of the operation that
// raised it. The endings of a session (DoorExit, carrier loss, the fatal
// report) unwind to main as SessionEnded; only main ends the process.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(int errorCode, int where, const std::string& what)
      : std::runtime_error(what), code(errorCode), location(where) {}
  int code;
  int location;  // 0 until the operation's error trap names it
};

// The error number for an errno value of a failed file or device operation.
int ErrorCodeFromErrno(int err);

// Throws RunTimeError for the errno value, naming the file in the message.
[[noreturn]] void ThrowFileError(int err, const std::string& name);

// The run is over; main puts the terminal and link back and exits.
struct SessionEnded {
  int exit_status = 0;
};

// Error traps: runs body, and a RunTimeError that leaves it without a
// location gets this operation's location number.
template <typename Body>
auto WithLocation(int location, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (RunTimeError& e) {
    if (e.location == 0) e.location = location;
    throw;
  }
}

}  // namespace vx
