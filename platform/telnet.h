// The telnet protocol on the caller's link (RFC 854): what the client sends
// is split into data for the door and option negotiation, which is answered
// here. At open the door offers to echo and to suppress go-ahead and asks
// the client to suppress go-ahead too, so that a client that starts in line
// mode switches to character mode before the door's first question, and asks
// the client for its window size (NAWS, RFC 1073), which it then sends at
// every change. Binary transmission is agreed to both ways; every other
// option is refused.
// Negotiation follows RFC 1143's states, so no answer loop can start.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

class Telnet {
 public:
  static constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                                 kSe = 240;
  static constexpr unsigned char kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kNaws = 31;
  // A subnegotiation longer than this is cut off: the rest is data again,
  // so a client that never ends one cannot swallow the caller's input.
  static constexpr size_t kLongestSubnegotiation = 1024;

  // The door's offers, once per connection ("" after the first call).
  std::string Opening();
  // Takes bytes from the client: data bytes go to `data` (when given),
  // answers to the client's requests to `replies`. Sequences may be split
  // across calls; the state carries over.
  void Feed(std::string_view bytes, std::string* data, std::string& replies);
  // Every data byte 255 doubled, for the way out.
  static std::string Escape(std::string_view bytes);
  // The client's window as NAWS last gave it (columns, rows); 0 x 0 before.
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  enum class Q : unsigned char { kNo, kYes, kWantNo, kWantYes };
  enum class State : unsigned char { kData, kAfterCr, kCommand, kOption, kSub, kSubCommand };
  static bool DoorOffers(unsigned char option);
  static bool ClientMay(unsigned char option);
  void Negotiate(unsigned char verb, unsigned char option, std::string& replies);
  void Subnegotiation();

  State state_ = State::kData;
  unsigned char verb_ = 0;
  size_t subLength_ = 0;
  std::string sub_;  // the subnegotiation under way, IAC IAC as one byte
  int columns_ = 0, rows_ = 0;
  bool opened_ = false;
  std::array<Q, 256> us_{}, him_{};
};

}  // namespace vx
