// SIGHUP and SIGTERM from the BBS mean the caller is gone; they are only
// noted here and acted on at the next wait, never inside a group of writes.
#pragma once

#include "platform/clock.h"

namespace vx {

// SIGHUP and SIGTERM set the hang-up flag and wake any wait; SIGPIPE is ignored.
void InstallSignalHandlers();
bool HangupRequested();
// A descriptor that becomes readable when a hang-up signal arrived (-1 before install).
int HangupSignalFd();

// The hang-up signal as the caller's line takes it: a seam, so that a test
// hangs up an in-process session without signalling the test runner. A wait
// sleeps on it.
class HangupSignal : public Waitable {
 public:
  virtual bool Raised() const = 0;
};
// The process's SIGHUP/SIGTERM.
HangupSignal& ProcessHangupSignal();

}  // namespace vx
