// Telnet as a stage between the connection and the door: negotiation never
// reaches the door, and the door's bytes are escaped on the way out.
#include <memory>
#include <string>

#include "platform/link.h"
#include "platform/telnet.h"

namespace vx {

namespace {

// What a purge reads through at most, answering negotiation in it: a flood
// cannot keep the door here.
constexpr size_t kPurgeLimit = 64 * 1024;

class TelnetLink final : public LinkWrapper {
 public:
  TelnetLink(std::unique_ptr<Link> link, bool opening)
      : LinkWrapper(*link), link_(std::move(link)), opening_(opening) {}

  void Open() override {
    link_->Open();
    // A line-mode client switches to character mode before the first question.
    if (opening_) Send(protocol_.Opening());
  }
  void PurgeInput() override {
    data_.clear();
    head_ = 0;
    for (size_t n = 0; n < kPurgeLimit && link_->InputWaiting(); ++n) Feed(false);
    link_->PurgeInput();
  }
  bool InputWaiting() override {
    while (head_ == data_.size() && link_->InputWaiting()) Feed(true);
    return head_ < data_.size();
  }
  int ReadByte() override {
    if (!InputWaiting()) return 0;
    const int b = static_cast<unsigned char>(data_[head_++]);
    if (head_ == data_.size()) {
      data_.clear();
      head_ = 0;
    }
    return b;
  }
  std::optional<CallerSize> WindowSize() override {
    if (protocol_.Columns() > 0 && protocol_.Rows() > 0) return CallerSize{protocol_.Columns(), protocol_.Rows()};
    return LinkWrapper::WindowSize();
  }
  void SendText(std::string_view bytes) override {
    if (bytes.find(static_cast<char>(Telnet::kIac)) == std::string_view::npos) return Send(bytes);
    Send(Telnet::Escape(bytes));
  }

 private:
  // One byte from the connection through the protocol.
  void Feed(bool keep) {
    const char byte = static_cast<char>(link_->ReadByte());
    std::string replies;
    protocol_.Feed(std::string_view(&byte, 1), keep ? &data_ : nullptr, replies);
    Send(replies);
  }
  void Send(std::string_view bytes) {
    if (!bytes.empty()) link_->SendText(bytes);
  }

  std::unique_ptr<Link> link_;
  bool opening_;
  Telnet protocol_;
  std::string data_;
  size_t head_ = 0;
};

}  // namespace

std::unique_ptr<Link> SpeakingTelnet(std::unique_ptr<Link> link, bool opening) {
  return std::make_unique<TelnetLink>(std::move(link), opening);
}

}  // namespace vx
