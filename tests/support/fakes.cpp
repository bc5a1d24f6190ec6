/*
 * Plays scripted callers, keys and file failures on the virtual clock. The link and the console
 * each queue chunks, which Deliver moves into a buffer when they are due; reads take from that
 * buffer, and emptying it starts the next chunk's delay. Text sent over the link goes back to its
 * script through Saw, which frees chunks waiting for a trigger. Nothing runs in the background:
 * input arrives only when the door polls, reads or purges.
 */
#include "support/fakes.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"

namespace vx::test {

std::optional<int64_t> ScriptedInput::NextArrival() const {
  if (chunks_.empty() || !buffer_.empty()) return std::nullopt;
  const Chunk& c = chunks_.front();
  int64_t start = lastUsed_;
  if (!c.trigger.empty()) {
    if (!triggerSeenAt_) return std::nullopt;
    start = std::max(start, *triggerSeenAt_);
  }
  // The later of last use and trigger counts: used at 1000, trigger seen at 1400 and a delay of 50
  // give 1450.
  return start + c.delay;
}

bool ScriptedInput::Deliver() {
  bool hangup = false;
  // A chunk with bytes fills the buffer, which makes NextArrival return nullopt and ends the loop.
  while (auto at = NextArrival()) {
    if (*at > clock_.Millis()) break;
    Chunk c = std::move(chunks_.front());
    chunks_.pop_front();
    if (arrived) arrived(c, *at - lastUsed_);
    // The next trigger must appear in output sent after this chunk; earlier text does not count.
    seen_.clear();
    seenText_.clear();
    triggerSeenAt_.reset();
    if (c.hangup) {
      hangup = true;
      break;
    }
    buffer_ += c.bytes;
  }
  return hangup;
}

void ScriptedInput::Saw(std::string_view output) {
  seen_ += output;
  // The visible text too, so that triggers can be written without escapes.
  for (char c : output) {
    // The state outlives the call, so an escape sequence split over two sends is still skipped
    // whole.
    if (inEscape_) {
      if (c != '[' && c != ';' && !(c >= '0' && c <= '9')) inEscape_ = false;
    } else if (c == '\x1b') {
      inEscape_ = true;
    } else {
      seenText_ += c;
    }
  }
  if (!triggerSeenAt_ && !chunks_.empty() && !chunks_.front().trigger.empty()) {
    const std::string& t = chunks_.front().trigger;
    if (seen_.find(t) != std::string::npos || seenText_.find(t) != std::string::npos)
      triggerSeenAt_ = clock_.Millis();
  }
  if (seen_.size() > 65536) seen_.erase(0, seen_.size() - 4096);
  if (seenText_.size() > 65536) seenText_.erase(0, seenText_.size() - 4096);
}

void ScriptedInput::Used() { lastUsed_ = clock_.Millis(); }

void FakeLink::Open() {
  ++opens;
  if (refuseOpen) throw RunTimeError(kDeviceUnavailable, 0, "fake link refused");
  open = true;
}

void FakeLink::PurgeInput() {
  ++purges;
  if (input_.Deliver()) carrierLost_ = true;
  // Used is called only if something was thrown away; otherwise every purge would put off the next
  // chunk.
  if (!input_.buffer().empty()) {
    input_.buffer().clear();
    input_.Used();
  }
}

bool FakeLink::InputWaiting() {
  if (carrierLost_) return false;
  if (input_.Deliver()) carrierLost_ = true;
  // Ends a scenario whose script has run out, instead of letting the door wait forever.
  if (input_.done() && input_.buffer().empty() && clock_.Millis() >= input_.lastUsed() + hangUpWhenIdle)
    carrierLost_ = true;
  return !carrierLost_ && !input_.buffer().empty();
}

int FakeLink::ReadByte() {
  // 0 also stands for a real NUL byte, so callers ask InputWaiting first.
  if (!InputWaiting()) return 0;
  int b = static_cast<unsigned char>(input_.buffer().front());
  input_.buffer().erase(0, 1);
  if (input_.buffer().empty()) input_.Used();
  return b;
}

void FakeLink::SendText(std::string_view bytes) {
  if (carrierLost_) return;
  if (stalled_) {
    // Nothing moves for the write limit; then the link gives up on the caller.
    if (auto* vc = dynamic_cast<VirtualClock*>(&clock_)) vc->Advance(60000);
    carrierLost_ = true;
    return;
  }
  if (!bytes.empty()) ++sends;
  sent.append(bytes);
  input_.Saw(bytes);
}

std::optional<int64_t> FakeLink::NextInputAt() const {
  if (carrierLost_) return std::nullopt;
  if (input_.done() && input_.buffer().empty()) return input_.lastUsed() + hangUpWhenIdle;
  return input_.NextArrival();
}

std::string FakeConsole::ReadKey() {
  input_.Deliver();
  std::string& b = input_.buffer();
  if (b.empty()) return "";
  std::string key;
  // An extended key is a NUL and a scan code, and must come out as one key.
  if (b[0] == '\0' && b.size() >= 2) {
    key = b.substr(0, 2);
    b.erase(0, 2);
  } else {
    key = b.substr(0, 1);
    b.erase(0, 1);
  }
  if (b.empty()) input_.Used();
  return key;
}

bool FaultyFileSystem::Change(const std::string& name) {
  // Counted before the checks, so a failed change uses up its number too. A cue of 0 is off.
  ++changes_;
  if (crashAt_ && changes_ == crashAt_) throw SimulatedCrash{};
  if (failAt_ && changes_ == failAt_) ThrowFileError(failErrno_, name);
  return tearAt_ && changes_ == tearAt_;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "varnex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : tmpl;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  return ::stat(File(name).c_str(), &st) == 0;
}

}  // namespace vx::test
