/*
 * Splits the client's bytes into data and telnet commands and puts the answers to option requests
 * into a string the caller sends. Feed runs the state machine one byte at a time and hands a
 * finished verb and option to Negotiate, a finished subnegotiation to Subnegotiation. Opening and
 * Negotiate share two tables, us_ for options on the door's side and him_ for the client's, so the
 * answer to an offer of ours is known as such and gets no reply.
 */
#include "platform/telnet.h"

namespace vx {

namespace {

void Send(std::string& out, unsigned char verb, unsigned char option) {
  out.push_back(static_cast<char>(Telnet::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

bool Telnet::DoorOffers(unsigned char option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

// The door echoes itself: a client that echoed too would show every key twice.
bool Telnet::ClientMay(unsigned char option) {
  return option == kBinary || option == kSuppressGoAhead || option == kNaws;
}

std::string Telnet::Opening() {
  std::string out;
  if (opened_) return out;
  opened_ = true;
  for (unsigned char option : {kEcho, kSuppressGoAhead}) {
    // An option settled earlier, because the client asked first, is not offered again. kWantYes
    // marks the offer as open until Negotiate sees the answer.
    if (us_[option] != Q::kNo) continue;
    us_[option] = Q::kWantYes;
    Send(out, kWill, option);
  }
  for (unsigned char option : {kSuppressGoAhead, kNaws}) {
    if (him_[option] != Q::kNo) continue;
    him_[option] = Q::kWantYes;
    Send(out, kDo, option);
  }
  return out;
}

void Telnet::Negotiate(unsigned char verb, unsigned char option, std::string& replies) {
  // DO and DONT speak of the door's side, WILL and WONT of the client's. The reference q below
  // makes the assignments change the table itself.
  const bool forUs = verb == kDo || verb == kDont;
  const bool enable = verb == kWill || verb == kDo;
  Q& q = forUs ? us_[option] : him_[option];
  const bool allowed = forUs ? DoorOffers(option) : ClientMay(option);
  const unsigned char yes = forUs ? kWill : kDo, no = forUs ? kWont : kDont;
  if (enable) {
    switch (q) {
      case Q::kNo:
        if (allowed) {
          q = Q::kYes;
          Send(replies, yes, option);
        } else {
          Send(replies, no, option);
        }
        break;
      // After our WILL ECHO the client's DO ECHO lands here: the option is on, and a reply would
      // only invite another answer.
      case Q::kWantYes: q = Q::kYes; break;
      case Q::kWantNo: q = Q::kNo; break;  // it answered our refusal with a yes: stay off
      case Q::kYes: break;
    }
  } else {
    switch (q) {
      case Q::kYes:
        q = Q::kNo;
        Send(replies, no, option);
        break;
      case Q::kWantYes:
      case Q::kWantNo: q = Q::kNo; break;
      case Q::kNo: break;
    }
  }
}

void Telnet::Feed(std::string_view bytes, std::string* data, std::string& replies) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      // Anything but NUL after a CR is handled as ordinary data, so CR LF passes both bytes on and
      // an IAC still starts a command.
      case State::kAfterCr:
        state_ = State::kData;
        if (b == 0) break;  // CR NUL: the client's bare Enter is a CR
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kCommand;
        } else {
          if (data) data->push_back(c);
          if (b == '\r') state_ = State::kAfterCr;
        }
        break;
      case State::kCommand:
        if (b == kIac) {
          if (data) data->push_back(c);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          subLength_ = 0;
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT and the like: nothing for the game
        }
        break;
      case State::kOption:
        Negotiate(verb_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:
      case State::kSubCommand:
        if (state_ == State::kSubCommand && b == kSe) {
          state_ = State::kData;
          Subnegotiation();
        } else if (subLength_ == kLongestSubnegotiation) {
          // Too long to be one: this byte and the rest are data again.
          state_ = State::kData;
          // Makes the loop read this byte again in the data state, so an IAC here still starts a
          // command.
          --i;
        } else {
          // Counts the IAC bytes too, so the limit holds for what was received, not for the
          // shorter sub_.
          ++subLength_;
          // IAC IAC inside is one data byte 255.
          if (state_ == State::kSub && b != kIac) sub_.push_back(c);
          if (state_ == State::kSubCommand && b == kIac) sub_.push_back(c);
          state_ = state_ == State::kSub && b == kIac ? State::kSubCommand : State::kSub;
        }
        break;
    }
  }
}

void Telnet::Subnegotiation() {
  // NAWS: the option, then the width and the height, 16 bits each, high byte first.
  if (sub_.size() != 5 || static_cast<unsigned char>(sub_[0]) != kNaws || him_[kNaws] != Q::kYes) return;
  // The casts keep bytes above 127 from turning negative. Bytes 0 and 80 give 80; 1 and 44 give
  // 256 + 44 = 300.
  auto word = [&](size_t at) {
    return static_cast<unsigned char>(sub_[at]) << 8 | static_cast<unsigned char>(sub_[at + 1]);
  };
  columns_ = word(1);
  rows_ = word(3);
}

std::string Telnet::Escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 16);
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

}  // namespace vx
