// SIGHUP and SIGTERM from the BBS mean the caller is gone; they are only
// noted here and acted on at the next wait, never inside a group of writes.
#pragma once

namespace vx {

// SIGHUP and SIGTERM set the hang-up flag and wake any wait; SIGPIPE is ignored.
void InstallSignalHandlers();
bool HangupRequested();
// A descriptor that becomes readable when a hang-up signal arrived (-1 before install).
int HangupSignalFd();

}  // namespace vx
