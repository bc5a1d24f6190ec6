/*
 * Lets watchers attach to a running session over a Unix-domain socket, and frames the messages
 * that pass between them. Listen binds the socket file and yields a listener, whose Accept yields
 * a peer together with the credentials the kernel reports; MayWatch judges those credentials
 * separately, so Accept itself turns nobody away for their rights. Peers never block: unsent
 * output waits in a queue that later Send and Receive calls push on. The two Connect functions are
 * the other end, and Listen also uses the plain one to find out whether an existing socket is
 * still served.
 */
#include "platform/watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/owned_fd.h"

namespace vx {

namespace {

// A watcher that has not read this much of the screens is not reading at all.
constexpr size_t kMostQueued = 256 * 1024;
// What one call takes from a watcher: some thousand keys.
constexpr size_t kMostReceived = 16 * 1024;

// False for an empty path or one that leaves no room for the closing NUL, which the copy of size +
// 1 bytes brings along.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A bare name gives ".", "/a" gives "/", and "/run/door/a" gives "/run/door".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One attached watcher. Once closed_ is set it stays set: Send and Receive then do nothing, and
// PollFd gives -1, which poll ignores.
class SocketPeer : public WatchPeer {
 public:
  SocketPeer(int fd, PeerCredentials credentials) : fd_(fd), credentials_(std::move(credentials)) {}
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  int PollFd() const override { return closed_ ? -1 : fd_.get(); }
  const PeerCredentials& Credentials() const override { return credentials_; }
  bool Closed() const override { return closed_; }
  bool Drained() const override { return out_.empty(); }

  // Queues first and sends from the front of the queue, so bytes keep their order when an earlier
  // send was cut short. An empty argument just retries what is queued.
  void Send(std::string_view bytes) override {
    if (closed_) return;
    out_.append(bytes);
    while (!out_.empty()) {
      // MSG_NOSIGNAL turns a vanished watcher into an error return instead of a SIGPIPE for the
      // process.
      ssize_t n = ::send(fd_.get(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        out_.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      closed_ = true;
      return;
    }
    // Measured after the attempt to send, so a large message counts only by what the socket did
    // not take.
    if (out_.size() > kMostQueued) closed_ = true;
  }

  std::string Receive() override {
    std::string got;
    char buf[4096];
    // A watcher that floods waits in its socket: a pass reads a bounded part.
    while (!closed_ && got.size() < kMostReceived) {
      // The limit is tested before the read, so one call may return up to 16383 + 4096 = 20479
      // bytes.
      ssize_t n = ::recv(fd_.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // End of stream (0) or a real error. Bytes read earlier in this call are still returned.
      closed_ = true;
    }
    if (!closed_ && !out_.empty()) Send("");
    return got;
  }

 private:
  OwnedFd fd_;
  PeerCredentials credentials_;
  std::string out_;
  bool closed_ = false;
};

class SocketListener : public WatchListener {
 public:
  SocketListener(int fd, std::string path, dev_t dev, ino_t ino, gid_t group)
      : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino), group_(group) {}
  ~SocketListener() override {
    // Only our own socket goes: another session may have replaced it.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
      ::unlink(path_.c_str());
  }
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  int PollFd() const override { return fd_.get(); }
  uid_t DoorUser() const override { return ::geteuid(); }
  gid_t FolderGroup() const override { return group_; }

  // Gives nullptr when nobody is waiting or accept fails; a connection that broke off before it
  // was taken is passed over.
  std::unique_ptr<WatchPeer> Accept() override {
    for (;;) {
      int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return nullptr;
      }
      PeerCredentials who;
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        ::close(fd);
        continue;  // nobody we can vouch for
      }
      who.uid = cred.uid;
      who.gid = cred.gid;
      who.pid = cred.pid;
      std::vector<gid_t> groups(64);
      socklen_t glen = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
      int rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
      // ERANGE means the list did not fit, and the kernel has put the size it needs in glen. With
      // 4-byte group IDs, 100 groups give 400 / 4 + 1 = 101 entries for the second try.
      if (rc != 0 && errno == ERANGE) {
        groups.resize(glen / sizeof(gid_t) + 1);
        glen = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        rc = ::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
      }
      // If the groups cannot be read the peer is still accepted, and MayWatch has just its user
      // and primary group to go by.
      if (rc == 0) {
        groups.resize(glen / sizeof(gid_t));
        who.groups = std::move(groups);
      }
      return std::make_unique<SocketPeer>(fd, std::move(who));
    }
  }

 private:
  OwnedFd fd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
  gid_t group_;
};

class PosixWatchSockets : public WatchSockets {
 public:
  // On failure returns nullptr and, if `why` is given, stores the path and the reason there.
  std::unique_ptr<WatchListener> Listen(const std::string& path, std::string* why) override {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<WatchListener> {
      if (why) *why = path + ": " + reason;
      return nullptr;
    };
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return fail("the path is too long for a socket");
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0) return fail(std::strerror(errno));

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::strerror(errno));
    int err = Bind(fd, addr);
    if (err == EADDRINUSE) {
      // A socket nobody listens on is what a session that was killed left.
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return fail("something that is not a socket is in the way");
      }
      int probe = ConnectWatchSocket(path);
      // Only a refused connection shows that the socket is dead. Any other error counts as a live
      // session, so its file is left alone. This relies on ConnectWatchSocket keeping connect's
      // errno.
      if (probe >= 0 || errno != ECONNREFUSED) {
        if (probe >= 0) ::close(probe);
        ::close(fd);
        return fail("another session listens there");
      }
      ::unlink(path.c_str());
      err = Bind(fd, addr);
    }
    if (err != 0 || ::listen(fd, 8) != 0) {
      // Saved before close, which may change errno.
      if (err == 0) err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    struct stat st {};
    // The device and inode read here let the listener's destructor recognise its own file.
    if (::lstat(path.c_str(), &st) != 0) {
      ::close(fd);
      return fail(std::strerror(errno));
    }
    // The folder's group may attach: a folder with the set-group-ID bit
    // gives it to the socket already; otherwise we try (we may be a member).
    if (st.st_gid != folder.st_gid && ::lchown(path.c_str(), static_cast<uid_t>(-1), folder.st_gid) == 0)
      st.st_gid = folder.st_gid;
    return std::make_unique<SocketListener>(fd, path, st.st_dev, st.st_ino, folder.st_gid);
  }

 private:
  // Binds with no rights for others, whatever the umask allows.
  static int Bind(int fd, const sockaddr_un& addr) {
    // The umask can only be read by setting it, hence the two calls. An old umask of 002 becomes
    // 0117, which gives the socket mode 0660. The umask belongs to the whole process, so it is put
    // back right after the bind.
    mode_t old = ::umask(0);
    ::umask(old | 0117);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    ::umask(old);
    return err;
  }
};

}  // namespace

// One byte of kind, four of payload length (low byte first), then the payload: "hi" makes 1 + 4 +
// 2 = 7 bytes.
std::string EncodeWatchMessage(WatchMessage kind, std::string_view payload) {
  std::string out(1, static_cast<char>(kind));
  AppendLittleEndian(out, payload.size(), 4);
  out.append(payload);
  return out;
}

// Takes one whole frame off the front of the buffer, or leaves the buffer untouched until the rest
// arrives. With 12 bytes and a length of 3, the frame uses 8 and 4 remain for the next call.
std::optional<WatchFrame> DecodeWatchMessage(std::string& buffer) {
  if (buffer.size() < 5) return std::nullopt;
  const auto n = static_cast<uint32_t>(LittleEndianAt(buffer, 1, 4));
  // Subtracting from the size, known to be at least 5, avoids the overflow that 5 + n could have
  // in 32 bits.
  if (buffer.size() - 5 < n) return std::nullopt;
  WatchFrame frame{static_cast<WatchMessage>(buffer[0]), buffer.substr(5, n)};
  buffer.erase(0, 5 + static_cast<size_t>(n));
  return frame;
}

bool MayWatch(const PeerCredentials& peer, uid_t door, gid_t folderGroup) {
  if (peer.uid == door || peer.uid == 0 || peer.gid == folderGroup) return true;
  return std::find(peer.groups.begin(), peer.groups.end(), folderGroup) != peer.groups.end();
}

std::string WatchSocketName(int node) { return "node" + std::to_string(node) + ".watch"; }

std::unique_ptr<WatchSockets> MakeWatchSockets() { return std::make_unique<PosixWatchSockets>(); }

// Needs just the five header bytes, so an oversized message can be noticed before its payload is
// gathered. A length equal to `most` still passes.
bool WatchMessageTooLong(std::string_view buffer, uint32_t most) {
  return buffer.size() >= 5 && LittleEndianAt(buffer, 1, 4) > most;
}

// Returns a connected descriptor, or -1. An empty `why` then means that the path could not be
// looked up or connected to; a text means that what was found there was turned down. Unlike in
// Listen, `why` must not be null.
int ConnectSessionSocket(const std::string& path, std::string* why) {
  why->clear();
  auto fail = [&](const std::string& reason, int fd) {
    if (fd >= 0) ::close(fd);
    *why = reason;
    return -1;
  };
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return -1;
  if (S_ISLNK(named.st_mode)) return fail("a link to another place", -1);
  if (!S_ISSOCK(named.st_mode)) return fail("not a socket", -1);
  int fd = ConnectWatchSocket(path);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return fail(std::strerror(errno), fd);
  struct stat folder {};
  const bool folderOwner = ::stat(FolderOf(path).c_str(), &folder) == 0 && peer.uid == folder.st_uid;
  // The listener must own the socket file and also be root, our own user or the owner of the
  // folder. For root attaching to a session of user 1000, the folder must belong to 1000 too.
  if (peer.uid != named.st_uid || !(peer.uid == 0 || peer.uid == ::geteuid() || folderOwner))
    return fail("listened on by user " + std::to_string(peer.uid) + ", not the session's", fd);
  return fd;
}

// Returns a blocking descriptor that the caller must close, or -1 with errno telling why.
int ConnectWatchSocket(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Close may overwrite errno, and Listen decides by it whether the socket is dead.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace vx
