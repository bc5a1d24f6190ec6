// The caller's link: what the FOSSIL driver or the PC's serial port did for
// the DOS door, over the caller's real connection here.
//
// PORTICO_LINK chooses it (LinkSetting below).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace vx {

// The caller's window, in character cells.
struct CallerSize {
  int columns = 0, rows = 0;
  bool operator==(const CallerSize&) const = default;
};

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
  // The caller's window when the link knows it (telnet's NAWS, a terminal's
  // window size); asked again before every screen, so a resize is seen.
  virtual std::optional<CallerSize> WindowSize() { return std::nullopt; }
};

// A link that forwards everything to another: a stage or a test's watch on
// a link overrides only what it changes. The target outlives the wrapper.
class LinkWrapper : public Link {
 public:
  explicit LinkWrapper(Link& target) : target_(target) {}
  Link& target() const { return target_; }
  void Open() override { target_.Open(); }
  void Close() override { target_.Close(); }
  void PurgeInput() override { target_.PurgeInput(); }
  bool InputWaiting() override { return target_.InputWaiting(); }
  int ReadByte() override { return target_.ReadByte(); }
  bool NoCarrier() override { return target_.NoCarrier(); }
  void SendText(std::string_view bytes) override { target_.SendText(bytes); }
  void Refresh() override { target_.Refresh(); }
  bool IsSerialDevice() const override { return target_.IsSerialDevice(); }
  std::optional<CallerSize> WindowSize() override { return target_.WindowSize(); }
  int PollFd() const override { return target_.PollFd(); }
  std::optional<int64_t> NextInputAt() const override { return target_.NextInputAt(); }

 private:
  Link& target_;
};

// The telnet protocol (platform/telnet.h) as a stage over a link: what the
// client sends is data once the negotiation is taken out and answered, and
// a data byte 255 goes out doubled. With `opening` it offers character mode
// at the first open; without, it only answers what the client asks.
std::unique_ptr<Link> SpeakingTelnet(std::unique_ptr<Link> link, bool opening = true);

// What a link text names: PORTICO_LINK, read once by main for both the
// sysop's console (which must never take the caller's descriptor) and the
// link factory, or the link a DOOR32.SYS names. Upper or lower case, blanks
// around it ignored. A new kind of link is a Kind, a row in the parser's
// table (link_setting.cpp) and a case in MakeLink.
struct LinkSetting {
  enum class Kind {
    kStdio,       // "stdio", or nothing named
    kDescriptor,  // "fd:N", "fd:N:telnet"
    kDevice,      // a path ("/dev/ttyS0")
    kSerial,      // "serial": /dev/ttyS<ComPort - 1>, known from the drop file
    kTcp,         // "tcp:HOST:PORT", "tcp:HOST:PORT:telnet": the door connects out
  };
  std::string text;  // as written, trimmed; empty when nothing was named
  Kind kind = Kind::kStdio;
  int fd = -1;          // kDescriptor
  bool telnet = false;  // kDescriptor, kTcp: the connection speaks telnet
  // With telnet: the door opens the negotiation (the sysop's ":telnet", the
  // door being the telnet server). A socket a BBS hands over was negotiated
  // by the BBS: there the door only understands and answers what comes.
  bool telnetOpening = true;
  std::string path;     // kDevice
  std::string host;     // kTcp: a name or address ("[::1]" for IPv6, without the brackets here)
  int port = 0;         // kTcp: 1-65535
  std::string fault;    // not empty: the text names no link; opening it fails with this

  bool Named() const { return !text.empty(); }
  // The descriptor the caller's bytes come in on, -1 when not known before the link opens.
  int Descriptor() const;
};

LinkSetting ParseLinkSetting(std::string_view text);

// How the link is chosen: what was named (nothing: "stdio"), and the
// session's serial port number for "serial".
struct LinkChoice {
  LinkSetting link;
  int comPort = 0;
};

// The real links, bytes as they are: the caller's line puts telnet over one
// whose setting asks for it. `clock` times the 60-second write stall.
std::unique_ptr<Link> MakeLink(const LinkChoice& choice, Clock& clock);

}  // namespace vx
