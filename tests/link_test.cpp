// The caller's link over real connections: socket pairs, pseudo-terminals
// (one of them standing in for a serial device) and standard input and
// output in a child process. Waits are bounded polls, never sleeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/link.h"
#include "platform/numbers.h"
#include "platform/signals.h"

namespace vx {
namespace {

using namespace std::string_literals;

constexpr int kPatienceMs = 5000;  // upper bound of any real wait here

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads up to n bytes from a descriptor, waiting at most kPatienceMs for each.
std::string ReadFrom(int fd, size_t n) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) break;
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Everything the peer can read right now, without waiting.
std::string Drain(int fd) {
  std::string got;
  char buf[65536];
  for (;;) {
    ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r <= 0) return got;
    got.append(buf, static_cast<size_t>(r));
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Up to n bytes the link received, waiting on its descriptor as the door does.
std::string Receive(Link& link, size_t n) {
  std::string got;
  for (int looks = 0; got.size() < n && looks < 100; ++looks) {
    while (got.size() < n && link.InputWaiting()) got += static_cast<char>(link.ReadByte());
    if (got.size() >= n || link.PollFd() < 0) break;
    pollfd p{link.PollFd(), POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) break;
  }
  return got;
}

// What the link has right now (a socket pair has what was written at once).
std::string TakeWaiting(Link& link) {
  std::string got;
  while (link.InputWaiting()) got += static_cast<char>(link.ReadByte());
  return got;
}

// What a telnet link offers at open: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD.
// WILL ECHO, WILL SGA, DO SGA, DO NAWS.
const std::string kTelnetOffer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f";

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return s;
}

struct SocketPair {
  int door = -1, caller = -1;
  SocketPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      door = sv[0];
      caller = sv[1];
    }
  }
  ~SocketPair() {
    if (door >= 0) ::close(door);
    CloseCaller();
  }
  void CloseCaller() {
    if (caller >= 0) ::close(caller);
    caller = -1;
  }
  std::string Setting(bool telnet = false) const {
    return "fd:" + std::to_string(door) + (telnet ? ":telnet" : "");
  }
};

struct Pty {
  int master = -1;
  std::string slavePath;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0)
      slavePath = name;
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int OpenSlave() const { return ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
};

termios TermiosOf(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0) << std::strerror(errno);
  return t;
}

void ExpectSameTermios(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
  EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// What raw mode means for the caller's keys and the door's output.
void ExpectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// A BBS waiting for its door to connect: a listening socket on an
// ephemeral port of 127.0.0.1.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The door's connection, once it has come.
  int Accept() const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  std::string Setting(const char* more = "") const { return "tcp:127.0.0.1:" + std::to_string(port) + more; }
};

// The link as the caller's line opens it: telnet as a stage over it when named.
std::unique_ptr<Link> OpenLink(const std::string& setting, Clock& clock, int comPort = 0) {
  const LinkSetting named = ParseLinkSetting(setting);
  auto link = MakeLink({named, comPort}, clock);
  if (named.telnet) link = SpeakingTelnet(std::move(link));
  link->Open();
  return link;
}

// --- Reading what PORTICO_LINK names -------------------------------------------

TEST(LinkSettingRead, EveryKindInAnyCaseAndWhatNamesNone) {
  using K = LinkSetting::Kind;
  struct Case {
    const char* text;
    K kind;
    int fd;
    bool telnet;
    const char* path;
    const char* fault;
    int descriptor;  // what the sysop's console must never take
  };
  const Case cases[] = {
      {"", K::kStdio, -1, false, "", "", 0},
      {"   ", K::kStdio, -1, false, "", "", 0},
      {"stdio", K::kStdio, -1, false, "", "", 0},
      {" STDIO ", K::kStdio, -1, false, "", "", 0},
      {"fd:5", K::kDescriptor, 5, false, "", "", 5},
      {"FD:5", K::kDescriptor, 5, false, "", "", 5},
      {" Fd:12:TelNet ", K::kDescriptor, 12, true, "", "", 12},
      {"fd:0:telnet", K::kDescriptor, 0, true, "", "", 0},
      {"fd:", K::kDescriptor, -1, false, "", "not a descriptor", -1},
      {"fd:x", K::kDescriptor, -1, false, "", "not a descriptor", -1},
      {"fd:-1", K::kDescriptor, -1, false, "", "not a descriptor", -1},
      {"fd:5x", K::kDescriptor, -1, false, "", "not a descriptor", -1},
      {"fd:99999999999", K::kDescriptor, -1, false, "", "not a descriptor", -1},
      {"fd:3:ssh", K::kDescriptor, -1, false, "", "unknown", -1},
      {"/dev/ttyS0", K::kDevice, -1, false, "/dev/ttyS0", "", -1},
      {"dev/ttyUSB0", K::kDevice, -1, false, "dev/ttyUSB0", "", -1},
      {"serial", K::kSerial, -1, false, "", "", -1},
      {"SERIAL", K::kSerial, -1, false, "", "", -1},
      {"serial2", K::kStdio, -1, false, "", "unknown", -1},
      {"stdio:", K::kStdio, -1, false, "", "unknown", -1},
      {"carrier pigeon", K::kStdio, -1, false, "", "unknown", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    LinkSetting setting = ParseLinkSetting(c.text);
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.fd, c.fd);
    EXPECT_EQ(setting.telnet, c.telnet);
    EXPECT_EQ(setting.path, c.path);
    EXPECT_EQ(setting.fault, c.fault);
    EXPECT_EQ(setting.Descriptor(), c.descriptor);
    EXPECT_EQ(setting.Named(), !Trim(c.text).empty());
  }
}

TEST(LinkSettingRead, TcpHostPortAndTelnet) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool telnet;
    const char* fault;
  };
  const Case cases[] = {
      {"tcp:127.0.0.1:2323", "127.0.0.1", 2323, false, ""},
      {" TCP:bbs.example.org:23:TelNet ", "bbs.example.org", 23, true, ""},
      {"tcp:[::1]:65535", "::1", 65535, false, ""},
      {"tcp:[fe80::1]:1:telnet", "fe80::1", 1, true, ""},
      {"tcp:", "", 0, false, "not HOST:PORT"},
      {"tcp:localhost", "localhost", 0, false, "not HOST:PORT"},
      {"tcp::23", "", 0, false, "not HOST:PORT"},
      {"tcp:[::1]23", "::1", 0, false, "not HOST:PORT"},
      {"tcp:[::1:23", "", 0, false, "no closing ] after the address"},
      {"tcp:localhost:", "localhost", 0, false, "not a port number"},
      {"tcp:localhost:0", "localhost", 0, false, "not a port number"},
      {"tcp:localhost:65536", "localhost", 0, false, "not a port number"},
      {"tcp:localhost:23x", "localhost", 0, false, "not a port number"},
      {"tcp:localhost:23:ssh", "localhost", 0, false, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    LinkSetting setting = ParseLinkSetting(c.text);
    EXPECT_EQ(setting.kind, LinkSetting::Kind::kTcp);
    EXPECT_EQ(setting.host, c.host);
    EXPECT_EQ(setting.port, c.port);
    EXPECT_EQ(setting.telnet, c.telnet);
    EXPECT_EQ(setting.fault, c.fault);
    EXPECT_EQ(setting.Descriptor(), -1);  // the door makes the connection itself
  }
}

// --- Opening --------------------------------------------------------------

TEST(LinkOpen, WhatCannotBeOpenedIsDeviceUnavailable) {
  char plain[] = "/tmp/varnex-link-XXXXXX";
  int plainFd = ::mkstemp(plain);
  ASSERT_GE(plainFd, 0);
  ::close(plainFd);
  int unused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(unused, 0);
  ::close(unused);  // a descriptor number that is certainly not open now
  Listener refused;
  refused.Close();
  struct Case {
    std::string setting;
    int comPort;
  };
  const std::vector<Case> cases = {
      {"fd:" + std::to_string(unused), 0},
      {"fd:" + std::to_string(unused) + ":telnet", 0},
      {"fd:", 0},
      {"fd:x", 0},
      {"fd:-1", 0},
      {"fd:3:ssh", 0},
      {"carrier pigeon", 0},
      {"/dev/no-such-line", 0},
      {plain, 0},                  // exists, but is no serial line
      {"serial", 0},               // no port number
      {"serial", 77},              // /dev/ttyS76
      {"tcp:localhost:0", 0},
      {refused.Setting(), 0},         // nobody listens there
  };
  VirtualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " port " + std::to_string(c.comPort));
    try {
      OpenLink(c.setting, clock, c.comPort);
      ADD_FAILURE() << "opened";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code, kDeviceUnavailable);
    }
  }
  ::unlink(plain);
}

// --- Sockets ----------------------------------------------------------------

TEST(SocketLink, CarriesBytesBothWaysAndHandsTheSocketBackUntouched) {
  SocketPair sp;
  ASSERT_GE(sp.door, 0);
  int flagsBefore = ::fcntl(sp.door, F_GETFL);
  ASSERT_EQ(::fcntl(sp.door, F_SETFD, 0), 0);  // inherited, as from the BBS
  VirtualClock clock;
  auto link = OpenLink(sp.Setting(), clock);
  // Not handed on to the programs the door starts.
  EXPECT_EQ(::fcntl(sp.door, F_GETFD), FD_CLOEXEC);
  EXPECT_FALSE(link->IsSerialDevice());
  EXPECT_EQ(link->PollFd(), sp.door);
  // A socket shared with the BBS keeps its blocking mode.
  EXPECT_EQ(::fcntl(sp.door, F_GETFL), flagsBefore);

  EXPECT_FALSE(link->InputWaiting());
  EXPECT_EQ(link->ReadByte(), 0);
  link->SendText(std::string("Hello\r\n\xff\x00!", 10));
  EXPECT_EQ(Drain(sp.caller), std::string("Hello\r\n\xff\x00!", 10));

  WriteAll(sp.caller, "q\xff\0\r"s);
  EXPECT_EQ(Receive(*link, 4), "q\xff\0\r"s);
  EXPECT_FALSE(link->InputWaiting());

  // Unread input, old and new, is thrown away.
  WriteAll(sp.caller, "typed ahead");
  EXPECT_TRUE(link->InputWaiting());
  WriteAll(sp.caller, "and more");
  link->PurgeInput();
  EXPECT_FALSE(link->InputWaiting());
  WriteAll(sp.caller, "k");
  EXPECT_EQ(Receive(*link, 1), "k");

  // A closed link sends nothing and has no carrier to lose; it opens again.
  link->Close();
  EXPECT_FALSE(link->NoCarrier());
  link->SendText("lost");
  EXPECT_EQ(link->PollFd(), -1);
  link->Open();
  link->SendText("again");
  EXPECT_EQ(Drain(sp.caller), "again");
  link->Close();
  EXPECT_EQ(::fcntl(sp.door, F_GETFL), flagsBefore);
  EXPECT_EQ(::fcntl(sp.door, F_GETFD), 0);
}

TEST(TcpLink, ConnectsOutAndSpeaksAsTheInheritedSocketDoes) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "bytes as they are");
    Listener bbs;
    ASSERT_GT(bbs.port, 0);
    VirtualClock clock;
    auto link = OpenLink(bbs.Setting(telnet ? ":telnet" : ""), clock);
    int caller = bbs.Accept();
    ASSERT_GE(caller, 0);
    EXPECT_GE(link->PollFd(), 0);
    EXPECT_FALSE(link->NoCarrier());
    link->SendText("Hi \xff!");
    // On telnet the door offers character mode first, as on an inherited socket.
    const std::string sent = telnet ? kTelnetOffer + "Hi \xff\xff!" : "Hi \xff!";
    EXPECT_EQ(Hex(ReadFrom(caller, sent.size())), Hex(sent));
    WriteAll(caller, "\xff\xfd\x03" "a\r\0"s);  // IAC DO SGA (the offer taken), "a" and a telnet Enter
    EXPECT_EQ(Receive(*link, telnet ? 2 : 6), telnet ? "a\r"s : "\xff\xfd\x03" "a\r\0"s);
    // The door hangs up its own connection at the end.
    link->Close();
    EXPECT_EQ(link->PollFd(), -1);
    char byte;
    EXPECT_EQ(::read(caller, &byte, 1), 0);
    ::close(caller);
  }
  // The BBS closing its end is carrier loss.
  Listener bbs;
  VirtualClock clock;
  auto link = OpenLink(bbs.Setting(), clock);
  int caller = bbs.Accept();
  ASSERT_GE(caller, 0);
  ::close(caller);
  pollfd p{link->PollFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1);
  EXPECT_FALSE(link->InputWaiting());
  EXPECT_TRUE(link->NoCarrier());
}

TEST(SocketLink, CarrierIsLostWhenTheCallerGoes) {
  enum class How { kCloses, kStopsTaking };
  for (How how : {How::kCloses, How::kStopsTaking}) {
    SCOPED_TRACE(how == How::kCloses ? "caller closes" : "caller shuts its receiving side");
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(), clock);
    EXPECT_FALSE(link->NoCarrier());
    if (how == How::kCloses) {
      sp.CloseCaller();
    } else {
      ::shutdown(sp.caller, SHUT_RD);
      EXPECT_FALSE(link->NoCarrier());  // seen only when a write fails
      link->SendText("anyone there?");
    }
    EXPECT_TRUE(link->NoCarrier());
    EXPECT_FALSE(link->InputWaiting());
    EXPECT_EQ(link->ReadByte(), 0);
    EXPECT_EQ(link->PollFd(), -1);  // a dead link must not wake every wait
    link->SendText("nothing goes out");
    EXPECT_TRUE(link->NoCarrier());
  }
}

TEST(SocketLink, CallerReadingNothingEndsTheWriteAfterSixtySecondsWithoutProgress) {
  SocketPair sp;
  VirtualClock clock;
  auto link = OpenLink(sp.Setting(), clock);
  const std::string screenful = Pattern(4 << 20);
  link->SendText(screenful);
  EXPECT_TRUE(link->NoCarrier());
  EXPECT_GE(clock.Millis(), 60000);
  EXPECT_LT(clock.Millis(), 61000);
  // Once gone, nothing more waits.
  int64_t at = clock.Millis();
  link->SendText(screenful);
  EXPECT_EQ(clock.Millis(), at);
}

// A caller who stops reading but keeps typing: each key's echo still fits
// in the kernel's buffers, yet the caller has taken nothing for 60 seconds,
// and the line counts as gone.
TEST(SocketLink, CallerTypingButNotReadingIsGoneSixtySecondsAfterTheLastByteTaken) {
  SocketPair sp;
  VirtualClock clock;
  auto link = OpenLink(sp.Setting(), clock);
  link->SendText("the screen");
  int64_t goneAt = -1;
  for (int second = 1; second <= 70 && goneAt < 0; ++second) {
    clock.Advance(1000);
    ASSERT_EQ(::send(sp.caller, "k", 1, 0), 1);
    link->SendText("k");
    if (link->NoCarrier()) goneAt = clock.Millis();
  }
  EXPECT_GE(goneAt, 60000);
  EXPECT_LE(goneAt, 61000);

  // A caller who reads keeps the line, however long the session.
  SocketPair reading;
  VirtualClock steady;
  auto kept = OpenLink(reading.Setting(), steady);
  for (int second = 1; second <= 70; ++second) {
    steady.Advance(1000);
    kept->SendText("k");
    Drain(reading.caller);
    ASSERT_FALSE(kept->NoCarrier()) << second;
  }
}

// A caller who reads a little now and then: each bit of progress starts the
// 60 seconds again.
class TricklingReader : public VirtualClock {
 public:
  TricklingReader(int fd, int reads) : fd_(fd), reads_(reads) {}
  void WaitWritable(int fd, int64_t deadline) override {
    VirtualClock::WaitWritable(fd, deadline);
    if (reads_ > 0) {
      --reads_;
      received += Drain(fd_).size();
    }
  }
  size_t received = 0;

 private:
  int fd_;
  int reads_;
};

TEST(SocketLink, EveryBitOfProgressRestartsTheStallLimit) {
  SocketPair sp;
  TricklingReader clock(sp.caller, 5);
  auto link = OpenLink(sp.Setting(), clock);
  const std::string screenful = Pattern(8 << 20);
  link->SendText(screenful);
  EXPECT_TRUE(link->NoCarrier());
  // The reader drained on each of the first five seconds, then stopped.
  EXPECT_GE(clock.Millis(), 65000);
  EXPECT_LT(clock.Millis(), 66000);
  size_t total = clock.received + Drain(sp.caller).size();
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, screenful.size());
}

TEST(SocketLink, LargeTextArrivesWholeAcrossPartialWrites) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "plain");
    SocketPair sp;
    auto clock = MakeSystemClock();
    auto link = OpenLink(sp.Setting(telnet), *clock);
    const std::string text = Pattern(3 << 20);
    std::string expected = telnet ? kTelnetOffer : "";
    for (char c : text) {
      expected += c;
      if (telnet && static_cast<unsigned char>(c) == 255) expected += c;
    }
    std::string got;
    std::thread reader([&] { got = ReadFrom(sp.caller, expected.size()); });
    link->SendText(text);
    reader.join();
    EXPECT_FALSE(link->NoCarrier());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

// --- Telnet -------------------------------------------------------------------

TEST(TelnetLink, NegotiationsNeverReachTheGame) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // what arrives, read by read
    std::string game;                // what the game gets
  };
  const std::vector<Case> cases = {
      {"option negotiation", {"A\xff\xfb\x01" "B"s}, "AB"},
      {"all four verbs", {"\xff\xfd\x03\xff\xfe\x22\xff\xfc\x18\xff\xfb\x1f" "C"s}, "C"},
      {"doubled 255 is data", {"x\xff\xffy"s}, "x\xffy"},
      {"subnegotiation", {"\xff\xfa\x18\x00VT100\xff\xf0Z"s}, "Z"},
      {"255 inside a subnegotiation", {"\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0Q"s}, "Q"},
      {"other commands", {"\xff\xf1" "a\xff\xf9" "b"s}, "ab"},
      {"split everywhere",
       {"a\xff"s, "\xfb"s, "\x01" "b\xff\xfa"s, "\x18\x00xterm\xff"s, "\xf0" "c\xff"s, "\xff"s, "d"s},
       "abc\xff" "d"},
      {"split inside a subnegotiation's end", {"\xff\xfa\x18"s, "\xff"s, "\xf0" "e"s}, "e"},
      {"bare Enter as CR NUL", {"\r\0x"s}, "\rx"},
      {"CR NUL split", {"\r"s, "\0y"s}, "\ry"},
      {"CR LF kept", {"\r\nz"s}, "\r\nz"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(true), clock);
    std::string got;
    // Each chunk is taken by its own read before the next is sent (a socket
    // pair has what was written at once).
    for (const std::string& chunk : c.reads) {
      WriteAll(sp.caller, chunk);
      got += TakeWaiting(*link);
    }
    EXPECT_EQ(Hex(got), Hex(c.game));
    EXPECT_FALSE(link->NoCarrier());
  }
}

// The door's side of the negotiation: what the client asks, what the door
// answers (after its offer at open), what reaches the game.
TEST(TelnetLink, OffersCharacterModeAndAnswersTheClient) {
  const std::string iac = "\xff", will = "\xff\xfb", wont = "\xff\xfc", do_ = "\xff\xfd", dont = "\xff\xfe";
  const std::string binary = "\x00"s, echo = "\x01", sga = "\x03", ttype = "\x18", naws = "\x1f", linemode = "\x22";
  struct Case {
    const char* name;
    std::string client;
    std::string door;
    std::string game;
  };
  const std::vector<Case> cases = {
      {"a line-mode client agrees to character mode", do_ + echo + do_ + sga + will + sga + "Y", "", "Y"},
      {"binary both ways", do_ + binary + will + binary, will + binary + do_ + binary, ""},
      {"binary asked twice is agreed once", do_ + binary + do_ + binary, will + binary, ""},
      {"binary on, then off", do_ + binary + dont + binary, will + binary + wont + binary, ""},
      {"options the door does not do", do_ + ttype + do_ + linemode, wont + ttype + wont + linemode, ""},
      {"options the client may not turn on", will + ttype + will + echo, dont + ttype + dont + echo, ""},
      {"the window size asked for is agreed without an answer", will + naws, "", ""},
      {"a refusal of the offer is not answered", dont + echo + wont + sga + "a", "", "a"},
      {"echo offered again after a refusal", dont + echo + do_ + echo, will + echo, ""},
      {"switching off what is off needs no answer", wont + ttype + dont + linemode, "", ""},
      {"echo and go-ahead turned off after the agreement", do_ + echo + dont + echo + do_ + sga + dont + sga,
       wont + echo + wont + sga, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(true), clock);
    EXPECT_EQ(Hex(Drain(sp.caller)), Hex(kTelnetOffer));
    WriteAll(sp.caller, c.client);
    EXPECT_EQ(Hex(TakeWaiting(*link)), Hex(c.game));
    EXPECT_EQ(Hex(Drain(sp.caller)), Hex(c.door));
  }
}

// The client's window size (NAWS) as it sends it at the start and at every
// resize: the latest whole report counts, 255 doubled inside it.
TEST(TelnetLink, TheClientsWindowSizeIsTaken) {
  const std::string will = "\xff\xfb", naws = "\x1f", sb = "\xff\xfa", se = "\xff\xf0";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::optional<CallerSize> size;
    std::string game;
  };
  const std::vector<Case> cases = {
      {"none sent", {"a"}, std::nullopt, "a"},
      {"80 x 24", {will + naws + sb + naws + "\x00\x50\x00\x18"s + se + "b"}, CallerSize{80, 24}, "b"},
      {"a resize after", {will + naws + sb + naws + "\x00\x50\x00\x19"s + se, sb + naws + "\x00\x50\x00\x18"s + se},
       CallerSize{80, 24}, ""},
      {"255 columns, doubled", {will + naws + sb + naws + "\x00\xff\xff\x00\x30"s + se}, CallerSize{255, 48}, ""},
      {"split across reads", {will + naws + sb + naws + "\x00"s, "\x50\x00"s, "\x18\xff"s, "\xf0" "c"s},
       CallerSize{80, 24}, "c"},
      {"too short a report is no size", {will + naws + sb + naws + "\x00\x50"s + se}, std::nullopt, ""},
      {"no size before the option is agreed", {sb + naws + "\x00\x50\x00\x18"s + se}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(true), clock);
    std::string got;
    for (const std::string& chunk : c.reads) {
      WriteAll(sp.caller, chunk);
      got += TakeWaiting(*link);
    }
    EXPECT_EQ(Hex(got), Hex(c.game));
    EXPECT_EQ(link->WindowSize(), c.size);
  }
}

// Negotiation that arrives while input is purged is still answered, and a
// re-open (the idle refresh) offers nothing again.
TEST(TelnetLink, AnswersWhilePurgingAndOffersOnce) {
  SocketPair sp;
  VirtualClock clock;
  auto link = OpenLink(sp.Setting(true), clock);
  WriteAll(sp.caller, "x\xff\xfd\x00y"s);
  link->PurgeInput();
  EXPECT_EQ(Hex(Drain(sp.caller)), Hex(kTelnetOffer + "\xff\xfb"s + '\0'));
  link->Close();
  link->Open();
  WriteAll(sp.caller, "z");
  EXPECT_EQ(TakeWaiting(*link), "z");
  EXPECT_EQ(Hex(Drain(sp.caller)), "");
}

// A subnegotiation that never ends stops swallowing input after 1 KB: from
// there on the bytes are data again. One within the bound stays whole.
TEST(TelnetLink, SubnegotiationIsBounded) {
  const std::string sb = "\xff\xfa", se = "\xff\xf0";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string game;
  };
  const std::vector<Case> cases = {
      {"at the bound", {sb + std::string(1024, 's') + se + "A"}, "A"},
      {"doubled 255 counts as two", {sb + std::string(1022, 's') + "\xff\xff" + se + "B"}, "B"},
      {"one byte past it", {sb + std::string(1025, 's') + "C"}, "sC"},
      {"never ended", {sb + "\x18" + std::string(3000, 't'), "Y\r"}, std::string(3000 - 1023, 't') + "Y\r"},
      {"its end after the bound is a stray command", {sb + std::string(1024, 's'), se + "D"}, "D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(true), clock);
    std::string got;
    for (const std::string& chunk : c.reads) {
      WriteAll(sp.caller, chunk);
      got += TakeWaiting(*link);
    }
    EXPECT_EQ(Hex(got), Hex(c.game));
  }
}

TEST(TelnetLink, DataByte255GoesOutDoubledOnlyOnTelnet) {
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "telnet" : "plain socket");
    SocketPair sp;
    VirtualClock clock;
    auto link = OpenLink(sp.Setting(telnet), clock);
    link->SendText("\xff" "a\xff\xff" "b");
    EXPECT_EQ(Hex(Drain(sp.caller)), telnet ? Hex(kTelnetOffer) + " ff ff 61 ff ff ff ff 62" : "ff 61 ff ff 62");
    // A plain socket passes the telnet bytes through as data.
    WriteAll(sp.caller, "\xff\xfb\x01");
    EXPECT_EQ(Hex(TakeWaiting(*link)), telnet ? "" : "ff fb 01");
  }
}

// --- Terminals ------------------------------------------------------------------

// A pseudo-terminal slave as a serial device (by path) and as an inherited
// terminal descriptor: raw while open, back exactly as found at Close.
TEST(TerminalLink, RawWhileOpenAndRestoredExactly) {
  for (bool device : {true, false}) {
    SCOPED_TRACE(device ? "device path" : "inherited descriptor");
    Pty pty;
    ASSERT_FALSE(pty.slavePath.empty());
    int slave = pty.OpenSlave();
    ASSERT_GE(slave, 0);
    const termios before = TermiosOf(slave);
    const int flagsBefore = ::fcntl(slave, F_GETFL);
    VirtualClock clock;
    auto link = OpenLink(device ? pty.slavePath : "fd:" + std::to_string(slave), clock);
    EXPECT_EQ(link->IsSerialDevice(), device);

    const termios raw = TermiosOf(slave);
    ExpectRaw(raw);
    if (device) {
      EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      EXPECT_EQ(raw.c_cflag & (PARENB | CLOCAL), static_cast<tcflag_t>(CLOCAL));
      EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
      EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));  // speed 0: as the BBS left it
    } else {
      EXPECT_NE(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    }

    // No CR added to the door's line ends, no echo, keys as typed.
    link->SendText("hi\n");
    EXPECT_EQ(Hex(ReadFrom(pty.master, 3)), Hex("hi\n"));
    WriteAll(pty.master, "\r\x03\x1a");
    EXPECT_EQ(Hex(Receive(*link, 3)), "0d 03 1a");
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "echoed";

    // Someone disturbs the line; the idle refresh sets it up again on the
    // same open descriptor.
    termios cooked = raw;
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);
    link->Refresh();
    ExpectSameTermios(TermiosOf(slave), raw);
    link->SendText("ok");
    EXPECT_EQ(ReadFrom(pty.master, 2), "ok");
    EXPECT_FALSE(link->NoCarrier());

    link->Close();
    ExpectSameTermios(TermiosOf(slave), before);
    EXPECT_EQ(::fcntl(slave, F_GETFL), flagsBefore);
    ::close(slave);
  }
}

TEST(TerminalLink, HangUpWithoutDcdIsCarrierLoss) {
  Pty pty;
  VirtualClock clock;
  auto link = OpenLink(pty.slavePath, clock);  // a pty has no DCD to read
  WriteAll(pty.master, "x");
  EXPECT_EQ(Receive(*link, 1), "x");
  EXPECT_FALSE(link->NoCarrier());
  pty.CloseMaster();
  EXPECT_TRUE(link->NoCarrier());
  EXPECT_FALSE(link->InputWaiting());
  link->SendText("gone");
  link->Close();
}

TEST(TerminalLink, CallerReadingNothingEndsTheWriteAfterSixtySeconds) {
  Pty pty;
  VirtualClock clock;
  auto link = OpenLink(pty.slavePath, clock);
  link->SendText(Pattern(2 << 20));
  EXPECT_TRUE(link->NoCarrier());
  // The terminal layer drains its own buffers behind the scenes, so the last
  // progress may come a little after the first stall.
  EXPECT_GE(clock.Millis(), 60000);
}

// --- Standard input and output, in a child whose fd 0 and 1 are a pty slave ----

TEST(StdioLink, TerminalIsRawWhileOpenAndRestoredExactly) {
  Pty pty;
  ASSERT_FALSE(pty.slavePath.empty());
  int slave = pty.OpenSlave();
  ASSERT_GE(slave, 0);
  const termios before = TermiosOf(slave);
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      int s = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
      if (s < 0 || ::dup2(s, 0) < 0 || ::dup2(s, 1) < 0) ::_exit(10);
      ::close(s);
      int flags = ::fcntl(0, F_GETFL);
      VirtualClock clock;
      auto link = MakeLink({ParseLinkSetting(""), 0}, clock);
      link->Open();
      if (!(::fcntl(0, F_GETFL) & O_NONBLOCK)) code = 11;
      link->SendText("ready\n");
      link->SendText("got " + Hex(Receive(*link, 3)) + "\n");
      char c;
      if (::read(go[0], &c, 1) != 1) code = 12;  // the parent has looked at the modes
      link->Close();
      if (::fcntl(0, F_GETFL) != flags) code = 13;
    } catch (...) {
      code = 14;
    }
    ::_exit(code);
  }

  EXPECT_EQ(ReadFrom(pty.master, 6), "ready\n");
  ExpectRaw(TermiosOf(slave));
  WriteAll(pty.master, "\r\x03x");
  EXPECT_EQ(ReadFrom(pty.master, 13), "got 0d 03 78\n");
  WriteAll(go[1], "!");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectSameTermios(TermiosOf(slave), before);
  ::close(go[0]);
  ::close(go[1]);
  ::close(slave);
}

TEST(StdioLink, HangupSignalIsCarrierLoss) {
  SocketPair sp;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      InstallSignalHandlers();
      VirtualClock clock;
      auto link = OpenLink(sp.Setting(), clock);
      if (link->NoCarrier()) code = 20;
      ::raise(SIGHUP);
      if (!link->NoCarrier()) code = 21;
      link->SendText("after the hang-up");
      if (link->InputWaiting()) code = 22;
    } catch (...) {
      code = 23;
    }
    ::_exit(code);
  }
  ::close(sp.door);
  sp.door = -1;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFrom(sp.caller, 100), "");  // nothing was sent
}

// The handler's wake-up write fails once its pipe is full; the code the
// signal interrupted must still find its own errno.
TEST(HangupSignal, LeavesErrnoAsItWas) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    int code = 0;
    for (int i = 0; i < 70000 && code == 0; ++i) {  // more than the pipe holds
      errno = EDOM;
      ::raise(SIGHUP);
      if (errno != EDOM) code = 30;
    }
    if (!HangupRequested()) code = 31;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vx
