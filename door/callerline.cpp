#include "door/callerline.h"

#include <utility>

namespace vx {

namespace {

// What output holds at most before it goes out anyway (a long screen file).
constexpr size_t kHeldLimit = 32 * 1024;

// Bytes that ask the caller's terminal for something: they go at once.
bool AsksTheTerminal(std::string_view bytes) {
  return bytes.find('\a') != std::string_view::npos || bytes.find("\x1b[6n") != std::string_view::npos;
}

}  // namespace

CallerLine::CallerLine(Clock& clock, HangupSignal& hangup)
    : clock_(clock), hangup_(hangup), output_([this](std::string_view bytes) { ToLink(bytes); }) {}

CallerLine::~CallerLine() = default;

void CallerLine::Attach(std::unique_ptr<Link> link, const LinkSetting& setting) {
  link_ = setting.telnet ? SpeakingTelnet(std::move(link), setting.telnetOpening) : std::move(link);
}

void CallerLine::Open() {
  link_->Open();
  open_ = true;
}

void CallerLine::Close() {
  if (!IsOpen()) return;
  link_->Close();
  open_ = false;
}

void CallerLine::Refresh() {
  if (IsOpen()) link_->Refresh();
  output_.Forget();
}

CallerLine::State CallerLine::state() {
  if (state_ != State::kUp) return state_;
  if (hangup_.Raised())
    state_ = State::kHungUp;
  else if (IsOpen() && link_->NoCarrier())
    state_ = State::kLost;
  return state_;
}

void CallerLine::ToLink(std::string_view bytes) {
  const std::string said = look_.Pass(bytes);
  // The caller's character set is the last stage before the link.
  if (charset_ == Charset::kCp437)
    held_ += said;
  else
    held_ += EncodeForCaller(said, charset_);
}

void CallerLine::SendHeld() {
  if (held_.empty()) return;
  link_->SendText(held_);
  held_.clear();
}

void CallerLine::Print(std::string_view bytes, bool ansiCaller) {
  if (!IsOpen() || bytes.empty()) return;
  output_.Print(bytes, ansiCaller);
  if (AsksTheTerminal(bytes) || held_.size() > kHeldLimit) SendHeld();
}

void CallerLine::Verbatim(std::string_view bytes) {
  if (!IsOpen() || bytes.empty()) return;
  output_.Verbatim(bytes);
  if (held_.size() > kHeldLimit) SendHeld();
}

void CallerLine::Flush() {
  if (!IsOpen()) return;
  const std::optional<CallerSize> size = link_->WindowSize();
  // Rows the terminal moved or dropped are no longer what lean output thinks.
  if (size && size_ && *size != *size_) output_.WindowChanged();
  if (size) size_ = size;
  output_.Flush();
  SendHeld();
}

bool CallerLine::ReadsBytesAsTheyAre() const { return charset_ == Charset::kCp437 || charset_ == Charset::kAscii; }

bool CallerLine::ByteWaiting() {
  if (ReadsBytesAsTheyAre()) return link_->InputWaiting();
  // UTF-8 and Latin-1 are read back here, so a character's bytes come as one byte.
  while (!decoded_ && link_->InputWaiting()) {
    const auto byte = static_cast<uint8_t>(link_->ReadByte());
    decoded_ = charset_ == Charset::kLatin1 ? Latin1ToCp437(byte) : utf8_.Take(byte);
  }
  return decoded_.has_value();
}

uint8_t CallerLine::TakeByte() {
  if (ReadsBytesAsTheyAre()) return static_cast<uint8_t>(link_->ReadByte());
  const uint8_t b = decoded_.value_or(0);
  decoded_.reset();
  return b;
}

std::optional<CallerKey> CallerLine::NextKey() {
  if (!IsOpen()) return std::nullopt;
  const int64_t now = clock_.Millis();
  while (queue_.empty() && ByteWaiting()) keys_.Take(TakeByte(), now, queue_);
  // Only a look that found nothing more ends a wait for the rest of a key.
  if (queue_.empty()) keys_.Expire(now, queue_);
  if (queue_.empty()) return std::nullopt;
  CallerKey key = std::move(queue_.front());
  queue_.pop_front();
  return key;
}

void CallerLine::Pump() {
  if (IsOpen()) link_->InputWaiting();
}

bool CallerLine::DropReports() {
  if (!IsOpen()) return false;
  const int64_t now = clock_.Millis();
  bool came = false;
  for (; ByteWaiting(); came = true) keys_.Take(TakeByte(), now, queue_);
  keys_.Expire(now, queue_);
  std::erase_if(queue_, [](const CallerKey& k) { return k.kind == CallerKey::Kind::kSequence; });
  return came;
}

void CallerLine::PurgeInput() {
  if (!IsOpen()) return;
  link_->PurgeInput();
  utf8_.Reset();
  decoded_.reset();
  keys_.Reset();
  queue_.clear();
}

void CallerLine::Waitables(std::vector<Waitable*>& out) {
  out.push_back(&hangup_);
  if (IsOpen() && state() == State::kUp) out.push_back(link_.get());
}

}  // namespace vx
