// The caller's link over a real connection: standard input and output, an
// inherited socket or terminal, or a serial device (telnet is a stage over
// it, telnet_link.cpp). Everything runs without blocking while the link is open, so a
// caller who stops reading can only stall a write until the 60-second limit.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/errors.h"
#include "platform/link.h"
#include "platform/owned_fd.h"
#include "platform/signals.h"

namespace vx {

namespace {

// A write that takes nothing for this long means the caller is gone.
constexpr int64_t kStallLimitMs = 60000;
// Unread input kept; beyond it bytes are lost, as in an overrun receive buffer.
constexpr size_t kInputLimit = 64 * 1024;
// Reads per look at the connection, so a flood cannot keep the door here.
constexpr int kReadsPerLook = 16;

[[noreturn]] void Unavailable(const std::string& what) {
  throw RunTimeError(kDeviceUnavailable, 0, what);
}

[[noreturn]] void Unavailable(const std::string& name, int err) {
  Unavailable(name + ": " + std::strerror(err));
}

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Raw mode for the caller's terminal: every key reaches the door as typed,
// nothing is echoed or translated, and the door's own CR LF goes out as is.
termios RawTerminal(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // One byte satisfies a read, so a read of 0 bytes always means hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// The serial line: raw 8 bits without parity at the speed the BBS left,
// modem lines left to us (we watch DCD), RTS/CTS and XON/XOFF together.
termios RawSerialLine(const termios& found) {
  termios t = RawTerminal(found);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
  t.c_iflag |= IXON | IXOFF;
  return t;
}

class FdLink final : public Link {
 public:
  enum class Kind { kStdio, kDescriptor, kDevice };

  FdLink(Clock& clock, Kind kind, int fd, std::string path)
      : clock_(clock), kind_(kind), fd_(fd), path_(std::move(path)) {}
  ~FdLink() override { Close(); }

  void Open() override {
    if (open_) return;
    int in = 0, out = 1;
    if (kind_ == Kind::kDescriptor) in = out = fd_;
    OwnedFd device;
    if (kind_ == Kind::kDevice) {
      device.reset(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      if (!device.valid()) Unavailable(path_, errno);
      in = out = device.get();
    }
    Setup(in, out);
    device_ = std::move(device);
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    if (terminal_) ::tcsetattr(in_, TCSANOW, &found_);
    if (!outSocket_ && out_ != in_) ::fcntl(out_, F_SETFL, outFlags_);
    if (!inSocket_) ::fcntl(in_, F_SETFL, inFlags_);
    if (kind_ == Kind::kDescriptor && fdFlags_ >= 0) ::fcntl(in_, F_SETFD, fdFlags_);
    device_.reset();
    terminal_ = false;
    in_ = out_ = -1;
  }

  void PurgeInput() override {
    if (!open_) return;
    input_.clear();
    head_ = 0;
    if (terminal_) ::tcflush(in_, TCIFLUSH);
    if (!lost_) ReadPending(false);
  }

  bool InputWaiting() override {
    if (!open_ || CarrierGone()) return false;
    ReadPending(true);
    return !lost_ && head_ < input_.size();
  }

  int ReadByte() override {
    if (!open_ || lost_) return 0;
    if (head_ == input_.size()) ReadPending(true);
    if (lost_ || head_ == input_.size()) return 0;
    int b = static_cast<unsigned char>(input_[head_++]);
    if (head_ == input_.size()) {
      input_.clear();
      head_ = 0;
    }
    return b;
  }

  bool NoCarrier() override { return open_ && CarrierGone(); }

  void SendText(std::string_view bytes) override {
    if (!open_ || bytes.empty() || CarrierGone()) return;
    SendRaw(bytes);
  }

  void Refresh() override {
    if (open_ && terminal_) ::tcsetattr(in_, TCSANOW, &applied_);
  }

  bool IsSerialDevice() const override { return kind_ == Kind::kDevice; }

  // A local terminal or a pty the BBS hands over knows its window (a resize
  // changes it and raises SIGWINCH; asking before each screen is enough).
  std::optional<CallerSize> WindowSize() override {
    winsize w{};
    if (!open_ || !terminal_ || kind_ == Kind::kDevice || ::ioctl(in_, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 ||
        w.ws_row == 0)
      return std::nullopt;
    return CallerSize{w.ws_col, w.ws_row};
  }

  int PollFd() const override { return open_ && !lost_ ? in_ : -1; }

 private:
  // Sends the bytes as they are, across partial writes.
  void SendRaw(std::string_view bytes) {
    if (lost_) return;
    int64_t lastProgress = clock_.Millis();
    while (!bytes.empty()) {
      if (HangupRequested()) {
        lost_ = true;
        return;
      }
      ssize_t n = outSocket_ ? ::send(out_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(out_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        lastProgress = clock_.Millis();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lost_ = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
        return;
      }
      // Nothing taken: the caller's side is full (or flow control holds us).
      if (DcdDown() || clock_.Millis() - lastProgress >= kStallLimitMs) {
        lost_ = true;
        return;
      }
      clock_.WaitWritable(out_, lastProgress + kStallLimitMs);
    }
  }

  // Takes the descriptors over; on failure nothing has been changed.
  void Setup(int in, int out) {
    std::string name = kind_ == Kind::kDevice ? path_ : "descriptor " + std::to_string(in);
    int inFlags = ::fcntl(in, F_GETFL);
    if (inFlags < 0) Unavailable(name, errno);
    int outFlags = out == in ? inFlags : ::fcntl(out, F_GETFL);
    if (outFlags < 0) Unavailable("descriptor " + std::to_string(out), errno);
    bool terminal = false;
    termios found{}, applied{};
    if (::isatty(in)) {
      if (::tcgetattr(in, &found) != 0) Unavailable(name, errno);
      terminal = true;
      applied = kind_ == Kind::kDevice ? RawSerialLine(found) : RawTerminal(found);
    } else if (kind_ == Kind::kDevice) {
      Unavailable(name + ": not a serial line");
    }

    inSocket_ = IsSocket(in);
    outSocket_ = IsSocket(out);
    // Sockets get MSG_DONTWAIT per call; anything else is switched to
    // non-blocking here and back at Close.
    if (!inSocket_ && ::fcntl(in, F_SETFL, inFlags | O_NONBLOCK) != 0) Unavailable(name, errno);
    if (!outSocket_ && out != in && ::fcntl(out, F_SETFL, outFlags | O_NONBLOCK) != 0) {
      int err = errno;
      if (!inSocket_) ::fcntl(in, F_SETFL, inFlags);
      Unavailable("descriptor " + std::to_string(out), err);
    }
    if (terminal && ::tcsetattr(in, TCSANOW, &applied) != 0) {
      int err = errno;
      if (!outSocket_ && out != in) ::fcntl(out, F_SETFL, outFlags);
      if (!inSocket_) ::fcntl(in, F_SETFL, inFlags);
      Unavailable(name, err);
    }

    // An inherited connection must not leak into the programs the door
    // starts (a sysop's shell would keep the caller's line up).
    fdFlags_ = ::fcntl(in, F_GETFD);
    if (kind_ == Kind::kDescriptor && fdFlags_ >= 0 && !(fdFlags_ & FD_CLOEXEC))
      ::fcntl(in, F_SETFD, fdFlags_ | FD_CLOEXEC);

    // DCD is watched where the line has modem control: the ioctl answers and
    // the BBS did not mark the line local (a direct cable has no DCD to read).
    int bits = 0;
    dcd_ = kind_ == Kind::kDevice && !(found.c_cflag & CLOCAL) && ::ioctl(in, TIOCMGET, &bits) == 0;

    in_ = in;
    out_ = out;
    inFlags_ = inFlags;
    outFlags_ = outFlags;
    terminal_ = terminal;
    found_ = found;
    applied_ = applied;
    lost_ = false;
    open_ = true;
    takenAt_ = clock_.Millis();
    untaken_ = 0;
  }

  bool DcdDown() {
    if (!dcd_) return false;
    int bits = 0;
    if (::ioctl(in_, TIOCMGET, &bits) != 0) return errno == EIO;
    return !(bits & TIOCM_CAR);
  }

  // What the caller has not yet taken of what was sent: a socket's bytes not
  // yet read or acknowledged at the other end; 0 where that cannot be told.
  int Untaken() const {
    int n = 0;
    return outSocket_ && ::ioctl(out_, SIOCOUTQ, &n) == 0 ? n : 0;
  }

  // A caller who stops reading but keeps typing keeps the door's echoes
  // going into the kernel's buffers for a long while: the give-up counts
  // from the last byte the caller took, not from a write that took nothing.
  bool NothingTakenTooLong() {
    const int untaken = Untaken();
    const int64_t now = clock_.Millis();
    if (untaken == 0 || untaken < untaken_) takenAt_ = now;
    untaken_ = untaken;
    return now - takenAt_ >= kStallLimitMs;
  }

  bool CarrierGone() {
    if (lost_) return true;
    pollfd p{in_, POLLIN, 0};
    if (HangupRequested() || DcdDown() || NothingTakenTooLong() ||
        (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))))
      lost_ = true;
    return lost_;
  }

  // Reads what the connection has, without waiting; end of input or a
  // failed read is carrier loss.
  void ReadPending(bool keep) {
    char buf[4096];
    for (int i = 0; i < kReadsPerLook && !lost_; ++i) {
      ssize_t n = inSocket_ ? ::recv(in_, buf, sizeof buf, MSG_DONTWAIT) : ::read(in_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        lost_ = true;
        return;
      }
      if (keep) Take(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return;
    }
  }

  void Take(const char* bytes, size_t n) {
    if (head_ > 0 && head_ == input_.size()) {
      input_.clear();
      head_ = 0;
    }
    input_.append(bytes, n);
    if (input_.size() - head_ > kInputLimit) input_.resize(head_ + kInputLimit);
  }

  Clock& clock_;
  Kind kind_;
  int fd_;
  std::string path_;
  OwnedFd device_;  // the serial device the link opened

  bool open_ = false;
  bool lost_ = false;
  int64_t takenAt_ = 0;  // when the caller last took a byte of ours
  int untaken_ = 0;      // what it had not taken at the last look
  int in_ = -1, out_ = -1;
  int inFlags_ = 0, outFlags_ = 0;
  int fdFlags_ = -1;  // descriptor flags of an inherited connection
  bool inSocket_ = false, outSocket_ = false;
  bool terminal_ = false;  // in_ is a terminal we set up
  bool dcd_ = false;
  termios found_{}, applied_{};
  std::string input_;
  size_t head_ = 0;
};

// A connection the door makes itself, for a BBS that listens for its doors
// (ENiGMA's io: socket). Once connected it is a descriptor link like an
// inherited socket; the door closes it at the end.
class TcpLink final : public Link {
 public:
  TcpLink(Clock& clock, std::string host, int port) : clock_(clock), host_(std::move(host)), port_(port) {}
  ~TcpLink() override { Close(); }

  void Open() override {
    if (link_) return;
    OwnedFd fd(Connect());
    auto link = std::make_unique<FdLink>(clock_, FdLink::Kind::kDescriptor, fd.get(), "");
    link->Open();
    fd_ = std::move(fd);
    link_ = std::move(link);
  }
  void Close() override {
    if (!link_) return;
    link_->Close();
    link_.reset();
    fd_.reset();
  }
  void PurgeInput() override {
    if (link_) link_->PurgeInput();
  }
  bool InputWaiting() override { return link_ && link_->InputWaiting(); }
  int ReadByte() override { return link_ ? link_->ReadByte() : 0; }
  bool NoCarrier() override { return link_ && link_->NoCarrier(); }
  void SendText(std::string_view bytes) override {
    if (link_) link_->SendText(bytes);
  }
  int PollFd() const override { return link_ ? link_->PollFd() : -1; }

 private:
  // How long the BBS may take to take the call.
  static constexpr int kConnectMs = 15000;

  int Connect() {
    const std::string name = "tcp:" + host_ + ":" + std::to_string(port_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found); rc != 0)
      Unavailable(name + ": " + ::gai_strerror(rc));
    int err = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) {
        err = errno;
        continue;
      }
      err = Finish(fd, ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno);
      if (err == 0) {
        ::freeaddrinfo(found);
        int on = 1;  // every key echoed at once
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
      }
      ::close(fd);
    }
    ::freeaddrinfo(found);
    Unavailable(name, err);
  }

  // The outcome of a non-blocking connect: 0 or the error.
  static int Finish(int fd, int err) {
    if (err != EINPROGRESS && err != EINTR) return err;
    pollfd p{fd, POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, kConnectMs);
    while (n < 0 && errno == EINTR);
    if (n == 0) return ETIMEDOUT;
    if (n < 0) return errno;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }

  Clock& clock_;
  std::string host_;
  int port_;
  OwnedFd fd_;
  std::unique_ptr<FdLink> link_;
};

}  // namespace

std::unique_ptr<Link> MakeLink(const LinkChoice& choice, Clock& clock) {
  const LinkSetting& setting = choice.link;
  if (!setting.fault.empty()) Unavailable("link " + setting.text + ": " + setting.fault);
  switch (setting.kind) {
    case LinkSetting::Kind::kStdio:
      return std::make_unique<FdLink>(clock, FdLink::Kind::kStdio, -1, "");
    case LinkSetting::Kind::kDescriptor:
      return std::make_unique<FdLink>(clock, FdLink::Kind::kDescriptor, setting.fd, "");
    case LinkSetting::Kind::kDevice:
      return std::make_unique<FdLink>(clock, FdLink::Kind::kDevice, -1, setting.path);
    case LinkSetting::Kind::kTcp:
      return std::make_unique<TcpLink>(clock, setting.host, setting.port);
    case LinkSetting::Kind::kSerial:
      if (choice.comPort < 1) Unavailable("serial: no serial port number");
      return std::make_unique<FdLink>(clock, FdLink::Kind::kDevice, -1,
                                      "/dev/ttyS" + std::to_string(choice.comPort - 1));
  }
  Unavailable("link " + setting.text + ": unknown");
}

}  // namespace vx
