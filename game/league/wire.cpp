/*
 * Converts league files and the board's state to bytes and back. Writer and Reader handle the
 * primitive pieces; the Put and Get pairs build standings and tables from them, and must list the
 * same fields in the same order. EncodeFile puts a header before the body and a signature after
 * it, while ParseFile takes these apart without verifying the signature, which is left to its
 * caller. The state uses the same table layout under its own magic and is not signed.
 */
#include "game/league/wire.h"

#include <cstring>

namespace vx::league {

namespace {

// The array also holds a terminating zero, so its users pass the length 4 explicitly.
constexpr char kFileMagic[] = "VXL1";
constexpr char kStateMagic[] = "VXS1";

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void Bytes(std::string_view b) { out_.append(b); }
  void Text(std::string_view t, size_t limit) {
    // Cut to 255 at most, because the length is stored in a single byte. Longer text is shortened
    // without an error.
    t = t.substr(0, std::min(limit, size_t{255}));
    U8(static_cast<uint8_t>(t.size()));
    out_.append(t);
  }
  void Addr(const Address& a) { U16(a.zone), U16(a.net), U16(a.node), U16(a.point); }
  // Held at 65535 instead of wrapping round, as 65536 would become 0. A caller that writes items
  // must stop at the same number.
  void Count(size_t n) { U16(static_cast<uint16_t>(std::min<size_t>(n, 65535))); }
  std::string& out() { return out_; }

 private:
  void Le(uint64_t v, int bytes) {
    // Lowest byte first, whatever the machine's own order: 0x0102 as two bytes is 02 01.
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  std::string out_;
};

// Reads from the front of the bytes; every read checks what is left, and
// the first failure sticks (later reads give zeros).
class Reader {
 public:
  // Keeps a view, so the bytes must outlive the Reader.
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  size_t left() const { return rest_.size(); }
  // The reason must not be empty, since ok() tests for that. Dropping the remaining bytes makes
  // later reads fail as well, while the first reason is kept.
  void Fail(const std::string& why) {
    if (why_.empty()) why_ = why;
    rest_ = {};
  }
  uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  uint64_t U64() { return Le(8); }
  std::string_view Bytes(size_t n) {
    if (!Need(n)) return {};
    std::string_view b = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return b;
  }
  std::string Text(size_t limit, const char* what) {
    const size_t n = U8();
    // After this failure Bytes returns nothing, so the text comes back empty.
    if (n > limit) Fail(std::string(what) + " longer than " + std::to_string(limit) + " bytes");
    return std::string(Bytes(n));
  }
  Address Addr() {
    Address a;
    a.zone = U16(), a.net = U16(), a.node = U16(), a.point = U16();
    return a;
  }
  // A count whose items take at least `each` bytes: more than the bytes left
  // could hold is a damaged file, found before anything is allocated.
  size_t Count(size_t each, size_t limit, const char* what) {
    const size_t n = U16();
    if (n > limit)
      Fail(std::string("more than ") + std::to_string(limit) + " " + what);
    else if (n * each > rest_.size())
      Fail(std::string("cut short in its ") + what);
    // 0 after any failure, so the caller's loop does not start.
    return ok() ? n : 0;
  }

 private:
  bool Need(size_t n) {
    if (n > rest_.size()) Fail("cut short");
    // Asks ok() and not just the size: a read of 0 bytes after a failure must fail too.
    return ok();
  }
  uint64_t Le(int bytes) {
    std::string_view b = Bytes(static_cast<size_t>(bytes));
    uint64_t v = 0;
    // Goes from the last byte to the first: 02 01 gives 0x01, then 0x0102. A failed read leaves
    // `b` empty and the value 0.
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return v;
  }
  std::string_view rest_;
  std::string why_;
};

void PutStandings(Writer& w, const Standings& s) {
  w.U32(s.gameNumber);
  w.Count(s.traders.size());
  // Stops where Count stops, so the number written and the items written agree.
  for (size_t i = 0; i < s.traders.size() && i < 65535; ++i) {
    w.Text(s.traders[i].name, kMaxTraderName);
    // A negative worth goes out as its two's complement bits, and GetStandings casts it back to
    // the same value.
    w.U64(static_cast<uint64_t>(s.traders[i].netWorth));
  }
  w.Count(s.hallOfFame.size());
  for (size_t i = 0; i < s.hallOfFame.size() && i < 65535; ++i) w.Text(s.hallOfFame[i], kMaxTraderName);
}

Standings GetStandings(Reader& r) {
  Standings s;
  s.gameNumber = r.U32();
  // The smallest trader is 9 bytes: 1 for the length of an empty name and 8 for the net worth.
  size_t traders = r.Count(9, 65535, "traders");
  s.traders.reserve(traders);
  // A read that fails midway still adds its half-filled item, so the result counts only if the
  // Reader is ok() afterwards.
  for (size_t i = 0; i < traders && r.ok(); ++i) {
    Trader t;
    t.name = r.Text(kMaxTraderName, "a trader's name");
    t.netWorth = static_cast<int64_t>(r.U64());
    s.traders.push_back(std::move(t));
  }
  size_t winners = r.Count(1, 65535, "winners");
  for (size_t i = 0; i < winners && r.ok(); ++i) s.hallOfFame.push_back(r.Text(kMaxTraderName, "a winner's name"));
  return s;
}

void PutTable(Writer& w, const LeagueTable& t) {
  w.Count(t.members.size());
  for (const Member& m : t.members) {
    w.Addr(m.address);
    w.Bytes(std::string_view(reinterpret_cast<const char*>(m.key.data()), m.key.size()));
    w.Text(m.name, kMaxBoardName);
  }
  w.Count(t.boards.size());
  for (const Board& b : t.boards) {
    w.Addr(b.address);
    w.U64(b.sequence);
    w.U64(static_cast<uint64_t>(b.writtenAt));
    PutStandings(w, b.standings);
  }
}

LeagueTable GetTable(Reader& r) {
  LeagueTable t;
  // A member takes at least 41 bytes: 8 of address, 32 of key and 1 for the name's length.
  size_t members = r.Count(41, kMaxMembers, "members");
  for (size_t i = 0; i < members && r.ok(); ++i) {
    Member m;
    m.address = r.Addr();
    std::string_view key = r.Bytes(32);
    // A short read gives an empty view, which must not be copied from.
    if (key.size() == 32) std::memcpy(m.key.data(), key.data(), 32);
    m.name = r.Text(kMaxBoardName, "a board's name");
    // FindMember returns the first match, so a second entry with another key would be ignored
    // silently; the table is refused instead.
    if (r.ok() && FindMember(t.members, m.address)) r.Fail(AddressText(m.address) + " is a member twice");
    t.members.push_back(std::move(m));
  }
  // A board without traders or winners takes 32 bytes: address 8, sequence 8, time 8, game number
  // 4 and two counts of 2.
  size_t boards = r.Count(32, kMaxBoards, "boards");
  for (size_t i = 0; i < boards && r.ok(); ++i) {
    Board b;
    b.address = r.Addr();
    b.sequence = r.U64();
    b.writtenAt = static_cast<int64_t>(r.U64());
    b.standings = GetStandings(r);
    t.boards.push_back(std::move(b));
  }
  return t;
}

}  // namespace

std::string EncodeFile(const LeagueFile& file, const SecretKey& secret) {
  // Built first, because the header carries the body's length.
  Writer body;
  if (file.header.kind == Kind::kStandings)
    PutStandings(body, file.standings);
  else
    PutTable(body, file.table);
  Writer w;
  w.Bytes(std::string_view(kFileMagic, 4));
  w.U8(static_cast<uint8_t>(file.header.kind));
  w.U8(0);
  w.U16(file.header.league);
  w.Addr(file.header.sender);
  w.Addr(file.header.addressee);
  w.U64(file.header.sequence);
  w.U64(static_cast<uint64_t>(file.header.writtenAt));
  w.U32(static_cast<uint32_t>(body.out().size()));
  w.Bytes(body.out());
  // Covers everything written so far, magic and header included, so no field can change without
  // breaking the signature. It must come before the signature's own bytes are added.
  const Signature signature = Sign(w.out(), secret);
  w.Bytes(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
  // out() returns a reference, so without the move the whole text would be copied.
  return std::move(w.out());
}

std::optional<ParsedFile> ParseFile(std::string_view bytes, std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<ParsedFile> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (bytes.size() > kMaxFileBytes) return refuse("larger than the 16 MiB a league file may be");
  // Lets the header be read without checking ok(), and keeps the unsigned subtractions below from
  // wrapping round.
  if (bytes.size() < kHeaderBytes + kSignatureBytes) return refuse("cut short: no whole header and signature");
  if (bytes.substr(0, 4) != std::string_view(kFileMagic, 4))
    return refuse("no league file (it does not start with VXL1)");
  // The magic and the fields read from here make 4 + 1 + 1 + 2 + 8 + 8 + 8 + 8 + 4 = 44 bytes,
  // which kHeaderBytes has to match.
  Reader r(bytes.substr(4));
  ParsedFile parsed;
  Header& h = parsed.file.header;
  const uint8_t kind = r.U8();
  if (kind != 1 && kind != 2) return refuse("unknown kind " + std::to_string(kind));
  h.kind = static_cast<Kind>(kind);
  if (r.U8() != 0) return refuse("byte 5 is not 0");
  h.league = r.U16();
  h.sender = r.Addr();
  h.addressee = r.Addr();
  h.sequence = r.U64();
  h.writtenAt = static_cast<int64_t>(r.U64());
  const uint32_t length = r.U32();
  // The length must fit exactly. With a 44-byte header and a 64-byte signature, a file of 200
  // bytes must state 92.
  if (length != bytes.size() - kHeaderBytes - kSignatureBytes)
    return refuse(length > bytes.size() - kHeaderBytes - kSignatureBytes ? "cut short: the body is not whole"
                                                                         : "bytes after the signature");
  // A Reader of its own ends at the body, so a false count inside cannot run on into the
  // signature.
  Reader body(bytes.substr(kHeaderBytes, length));
  if (h.kind == Kind::kStandings)
    parsed.file.standings = GetStandings(body);
  else
    parsed.file.table = GetTable(body);
  if (!body.ok()) return refuse(body.why());
  if (body.left() != 0) return refuse("bytes after the body's last piece");
  // The same range EncodeFile signed; verifying any other would fail.
  parsed.signedBytes = bytes.substr(0, kHeaderBytes + length);
  std::memcpy(parsed.signature.data(), bytes.data() + kHeaderBytes + length, kSignatureBytes);
  return parsed;
}

uint64_t State::LastTaken(const Address& sender) const {
  for (const SenderSequence& s : taken)
    if (s.sender == sender) return s.sequence;
  return 0;
}

// Stores the number without comparing it, so the caller must have refused older ones first, as
// TakeFile does.
void State::Took(const Address& sender, uint64_t sequence) {
  for (SenderSequence& s : taken)
    if (s.sender == sender) {
      s.sequence = sequence;
      return;
    }
  taken.push_back({sender, sequence});
}

std::string EncodeState(const State& state) {
  Writer w;
  w.Bytes(std::string_view(kStateMagic, 4));
  w.U64(state.lastWritten);
  w.U64(state.membersFrom);
  w.Count(state.taken.size());
  for (const SenderSequence& s : state.taken) {
    w.Addr(s.sender);
    w.U64(s.sequence);
  }
  PutTable(w, state.table);
  return std::move(w.out());
}

std::optional<State> ParseState(std::string_view bytes, std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<State> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (bytes.size() > kMaxFileBytes) return refuse("larger than 16 MiB");
  // Text shorter than 4 bytes, even none, fails here, so the substr(4) below stays in range.
  if (bytes.substr(0, 4) != std::string_view(kStateMagic, 4)) return refuse("it does not start with VXS1");
  Reader r(bytes.substr(4));
  State s;
  s.lastWritten = r.U64();
  s.membersFrom = r.U64();
  // 16 bytes a sender: 8 of address and 8 of sequence.
  size_t senders = r.Count(16, kMaxMembers, "senders");
  for (size_t i = 0; i < senders && r.ok(); ++i) {
    Address a = r.Addr();
    s.taken.push_back({a, r.U64()});
  }
  s.table = GetTable(r);
  // One check after all the reads is enough, because the first failure sticks.
  if (!r.ok()) return refuse(r.why());
  if (r.left() != 0) return refuse("bytes after its end");
  return s;
}

}  // namespace vx::league
