#include "door/watch.h"

#include "platform/numbers.h"

namespace vx {

namespace {

constexpr int kMostAcceptsPerPass = 8;
constexpr size_t kMostWaiting = 8;      // connected watchers that have not said what they want
constexpr size_t kMostQueuedKeys = 64;  // a watcher's keys the door has not taken yet
constexpr uint32_t kLongestKey = 2;
// A watcher says what it wants as soon as it connects; one that stays
// silent this long is let go.
constexpr int64_t kMostSilentMillis = 10'000;

// A key as the local keyboard gives it: one byte, or 0 and a scan code.
bool IsKey(const std::string& key) { return key.size() == 1 || (key.size() == 2 && key[0] == '\0'); }

// Three bytes (cursor row, column, visible flag), then character and attribute for each cell, row
// by row. ShowScreen ignores a payload of another size, so both ends must change together. With
// the mirror off the size stays the same: the cells go blank and the cursor is hidden.
std::string ScreenPayload(const ScreenModel& screen, bool mirror) {
  std::string out;
  out.reserve(3 + 2 * ScreenModel::kRows * ScreenModel::kCols);
  out.push_back(static_cast<char>(screen.CursorRow()));
  out.push_back(static_cast<char>(screen.CursorCol()));
  out.push_back(mirror && screen.CursorVisible() ? 1 : 0);
  const Cell blank{};
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    for (int c = 1; c <= ScreenModel::kCols; ++c) {
      const Cell& cell = mirror ? screen.At(r, c) : blank;
      out.push_back(static_cast<char>(cell.ch));
      out.push_back(static_cast<char>(cell.attr));
    }
  return out;
}

}  // namespace

SysopWatch::SysopWatch(std::unique_ptr<WatchListener> listener, Clock& clock)
    : listener_(std::move(listener)), clock_(clock) {}
SysopWatch::~SysopWatch() = default;

void SysopWatch::Refuse(const DoorSession& s, std::unique_ptr<WatchPeer> peer, std::vector<std::string>& refusals) {
  const PeerCredentials& who = peer->Credentials();
  peer->Send(EncodeWatchMessage(WatchMessage::kNotice,
                                "Refused: only the door's user, root and members of the game folder's group "
                                "may watch node" + NumberText(s.NodeNumber) + "."));
  // One user connecting in a loop must not fill the BBS's log: the first
  // refusal is told, then the 10th, the 100th and so on.
  const uint64_t count = ++refused_[who.uid];
  uint64_t power = 1;
  while (power < count && power <= UINT64_MAX / 10) power *= 10;
  if (power != count) return;
  refusals.push_back("a watcher (user " + std::to_string(who.uid) + ", process " + std::to_string(who.pid) +
                     ") was refused on node" + NumberText(s.NodeNumber) +
                     (count > 1 ? " (" + std::to_string(count) + " times so far)" : ""));
}

void SysopWatch::Poll(const DoorSession& s, std::deque<std::string>& keys, std::vector<std::string>& refusals) {
  // A bounded number a pass, so that connections in a loop never hold up a key.
  for (int taken = 0; taken < kMostAcceptsPerPass; ++taken) {
    auto peer = listener_->Accept();
    if (!peer) break;
    if (!MayWatch(peer->Credentials(), listener_->DoorUser(), listener_->FolderGroup())) {
      Refuse(s, std::move(peer), refusals);
      continue;
    }
    // Connections that say nothing cannot take every descriptor: the one
    // that waited longest goes.
    if (waiting_.size() >= kMostWaiting) waiting_.erase(waiting_.begin());
    waiting_.push_back({std::move(peer), "", clock_.Millis()});
  }

  for (size_t i = 0; i < waiting_.size();) {
    Connection& c = waiting_[i];
    c.received += c.peer->Receive();
    // A watcher's first message is a request without a payload.
    if (WatchMessageTooLong(c.received, 0) || clock_.Millis() - c.since > kMostSilentMillis) {
      waiting_.erase(waiting_.begin() + static_cast<long>(i));
      continue;
    }
    auto frame = DecodeWatchMessage(c.received);
    if (frame && frame->kind == WatchMessage::kAttach) {
      if (watcher_) {
        watcher_->Send(EncodeWatchMessage(WatchMessage::kNotice,
                                          "Another sysop has taken over node" + NumberText(s.NodeNumber) + "."));
        // A shell on the old watcher's terminal is its own business now.
        shellRunning_ = false;
      }
      watcher_ = std::move(c.peer);
      watcherReceived_ = std::move(c.received);
      fresh_ = true;
      waiting_.erase(waiting_.begin() + static_cast<long>(i));
      continue;
    }
    if (frame && frame->kind == WatchMessage::kList) {
      c.peer->Send(EncodeWatchMessage(WatchMessage::kEntry, std::to_string(s.NodeNumber) + "\t" + s.CallerName + "\t" +
                                                                std::to_string(s.MinutesUsed) + "\t" +
                                                                std::to_string(s.MinutesLeft)));
    }
    if (c.peer->Closed() || frame) {
      // Answered, gone, or something we do not serve.
      if (!c.peer->Closed() && !c.peer->Drained()) c.peer->Receive();
      waiting_.erase(waiting_.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }

  if (!watcher_) return;
  watcherReceived_ += watcher_->Receive();
  while (auto frame = DecodeWatchMessage(watcherReceived_)) Handle(s, std::move(*frame), keys);
  // Nothing a watcher sends is longer than a key: a longer one is not waited for.
  if (WatchMessageTooLong(watcherReceived_, kLongestKey)) {
    watcher_.reset();
    watcherReceived_.clear();
    shellRunning_ = false;
    return;
  }
  if (watcher_->Closed()) {
    // Detached, died, or its terminal closed: the caller notices nothing.
    watcher_.reset();
    watcherReceived_.clear();
    shellRunning_ = false;
  }
}

void SysopWatch::Handle(const DoorSession&, WatchFrame frame, std::deque<std::string>& keys) {
  switch (frame.kind) {
    case WatchMessage::kKey:
      // Keys typed faster than the door takes them are dropped, not queued
      // without end.
      if (IsKey(frame.payload) && !shellRunning_ && keys.size() < kMostQueuedKeys)
        keys.push_back(std::move(frame.payload));
      break;
    case WatchMessage::kShellDone:
      shellRunning_ = false;
      fresh_ = true;  // its terminal was the shell's meanwhile
      break;
    default:
      break;
  }
}

void SysopWatch::Show(const ScreenModel& screen, bool mirror) {
  if (!watcher_ || watcher_->Closed()) return;
  if (!fresh_ && screen.generation() == shownGeneration_ && mirror == shownMirror_) return;
  // A watcher still reading the last picture gets the newest one later.
  if (!watcher_->Drained()) {
    // The empty send carries no message of its own. If the peer is still not drained, returning
    // here leaves the shown state as it was, so a later call tries again with the screen as it is
    // then.
    watcher_->Send("");
    if (!watcher_->Drained()) return;
  }
  watcher_->Send(EncodeWatchMessage(WatchMessage::kScreen, ScreenPayload(screen, mirror)));
  fresh_ = false;
  shownGeneration_ = screen.generation();
  shownMirror_ = mirror;
}

// The pointers are borrowed. Poll can destroy peers, so the list must be built anew after it.
void SysopWatch::Waitables(std::vector<Waitable*>& out) const {
  out.push_back(listener_.get());
  for (const Connection& c : waiting_) out.push_back(c.peer.get());
  if (watcher_) out.push_back(watcher_.get());
}

bool SysopWatch::StartShell() {
  if (!watcher_ || watcher_->Closed()) return false;
  watcher_->Send(EncodeWatchMessage(WatchMessage::kShell, ""));
  // Set on asking, not on an answer, so keys are held off from this moment.
  shellRunning_ = true;
  return true;
}

}  // namespace vx
