// The watch socket: a Unix-domain socket in the game folder on which a
// session can be watched (`varnex WATCH`), and the connections of watchers.
// Both sides speak in messages: a kind byte, a 4-byte little-endian length,
// the payload.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace vx {

// The kinds of messages.
enum class WatchMessage : char {
  // watcher -> door
  kList = 'L',       // asks for the session's line of the list
  kAttach = 'A',     // takes the keys and the screen
  kKey = 'K',        // one local key, as LocalConsole::ReadKey gives it
  kShellDone = 'E',  // the watcher's shell has ended
  // door -> watcher
  kScreen = 'S',     // cursor row, column, visibility, then 2000 cells of character and attribute
  kNotice = 'N',     // a text for the watcher's user; the door closes the connection after it
  kEntry = 'I',      // node, caller, minutes used, minutes left, tab-separated
  kShell = 'H',      // run the sysop's shell on the watcher's terminal, then answer kShellDone
};

std::string EncodeWatchMessage(WatchMessage kind, std::string_view payload);
// Takes the first whole message off the front of `buffer`; nullopt while it is incomplete.
struct WatchFrame {
  WatchMessage kind;
  std::string payload;
};
std::optional<WatchFrame> DecodeWatchMessage(std::string& buffer);

// Who is at the other end, as the kernel vouches for it.
struct PeerCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t pid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// Same user, root, or a member of the game folder's group.
bool MayWatch(const PeerCredentials& peer, uid_t door, gid_t folderGroup);

// The socket of node `node` in a game folder.
std::string WatchSocketName(int node);

class WatchPeer : public Waitable {
 public:
  virtual const PeerCredentials& Credentials() const = 0;
  // Queues bytes and sends what the connection takes now, never waiting. A
  // watcher that stops reading is dropped before its backlog grows large.
  virtual void Send(std::string_view bytes) = 0;
  // What has arrived since the last call, up to some kilobytes (never waits).
  virtual std::string Receive() = 0;
  // True when the other end is gone (or was dropped).
  virtual bool Closed() const = 0;
  // Nothing queued is still waiting to go out.
  virtual bool Drained() const = 0;
};

class WatchListener : public Waitable {
 public:
  // The next connection waiting; nullptr when none is.
  virtual std::unique_ptr<WatchPeer> Accept() = 0;
  // The door's own user and the folder's group, for MayWatch.
  virtual uid_t DoorUser() const = 0;
  virtual gid_t FolderGroup() const = 0;
};

class WatchSockets {
 public:
  virtual ~WatchSockets() = default;
  // Listens on `path` (made 0660 under the umask, group of the folder); a
  // stale socket there (nobody listening) is replaced. nullptr when it
  // cannot listen; `why` then says why. The socket is removed when the
  // listener goes.
  virtual std::unique_ptr<WatchListener> Listen(const std::string& path, std::string* why) = 0;
};

std::unique_ptr<WatchSockets> MakeWatchSockets();

// The watcher's end: connects to `path`; -1 with errno set when it cannot.
int ConnectWatchSocket(const std::string& path);

// The longest message a door sends: a screen.
constexpr uint32_t kLongestDoorMessage = 3 + 2 * 25 * 80;
// True when the message at the front of `buffer` says it is longer than
// `most`: its sender is not to be read any further.
bool WatchMessageTooLong(std::string_view buffer, uint32_t most);

// Connects to a session's socket for `varnex WATCH` only when it is the
// session's: `path` itself a socket (no link to one elsewhere), listened on
// by the user who made it, and that user root, this one or the owner of the
// game folder (no one else's socket planted there gets the sysop's keys).
// -1 and `why` otherwise; -1 with `why` empty and errno set when it cannot
// connect at all.
int ConnectSessionSocket(const std::string& path, std::string* why);

}  // namespace vx
