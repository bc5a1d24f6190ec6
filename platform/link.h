// The caller's link: what the FOSSIL driver or the PC's serial port did for
// the DOS door, over the caller's real connection here.
//
// PORTICO_LINK chooses it: "stdio" (default), "fd:N", "fd:N:telnet", a
// device path ("/dev/ttyS0"), or "serial" for /dev/ttyS<ComPort - 1>.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vx {

class Link : public Waitable {
 public:
  // Opens the link; a link that cannot be opened throws RunTimeError 68.
  virtual void Open() = 0;
  // Hands the connection back as it was found (terminal modes, line settings).
  virtual void Close() = 0;
  // Received, unread bytes are discarded.
  virtual void PurgeInput() = 0;
  // True when a received byte is waiting (reads what the connection has).
  virtual bool InputWaiting() = 0;
  // The next received byte (0-255), or 0 at once when none is waiting.
  virtual int ReadByte() = 0;
  // True when the carrier is gone: DCD down, end of input, hang-up, a failed
  // write, a write that made no progress for 60 seconds, or SIGHUP/SIGTERM.
  virtual bool NoCarrier() = 0;
  // Sends every byte, across partial writes, unless the carrier is gone.
  virtual void SendText(std::string_view bytes) = 0;
  // The idle refresh: a serial device gets its saved line settings again.
  virtual void Refresh() {}
  virtual bool IsSerialDevice() const { return false; }
};

// How the link is chosen: the PORTICO_LINK text (empty: "stdio"), the
// session's serial port number for "serial", and whether the door was started
// with "/FD" (the open then answers the FOSSIL signature).
struct LinkChoice {
  std::string spec;
  int comPort = 0;
};

// The real links. `clock` times the 60-second write stall.
std::unique_ptr<Link> MakeLink(const LinkChoice& choice, Clock& clock);

}  // namespace vx
