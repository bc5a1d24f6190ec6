// The league's readers with arbitrary bytes: a league file, league.dat and
// league.cfg. None may read past its input or allocate more than it holds;
// whatever a reader accepts must come back the same through its writer; a
// file is taken only when it is signed by a member.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "game/league/ledger.h"
#include "game/league/settings.h"
#include "game/league/wire.h"

namespace {

using namespace vx::league;

// A fixed key pair, so that seeds can be signed files that pass.
const KeyPair& Key() {
  static const KeyPair pair = [] {
    std::array<uint8_t, 32> seed{};
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i + 1);
    return KeyPairFromSeed(seed);
  }();
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::string why;
      if (auto parsed = ParseFile(bytes, &why)) {
        // Whatever parses is written back the same, up to its signature.
        const std::string again = EncodeFile(parsed->file, Key().secretKey);
        if (again.substr(0, again.size() - kSignatureBytes) != parsed->signedBytes) abort();
      } else if (why.empty()) {
        abort();
      }
      Settings hub;
      hub.league = 7;
      hub.address = hub.coordinator = {21, 1, 100, 0};
      hub.members = {{{21, 1, 100, 0}, Key().publicKey, "Hub"}, {{21, 1, 101, 0}, Key().publicKey, "Alpha"}};
      State state;
      const State before = state;
      Verdict v = TakeFile(hub, state, bytes);
      if (v.outcome == Verdict::Outcome::kRefused && !(state == before)) abort();
      break;
    }
    case 1: {
      std::string why;
      if (auto state = ParseState(bytes, &why))
        if (EncodeState(*state) != bytes) abort();
      break;
    }
    default: {
      auto parsed = ParseSettings(bytes);
      if (auto* s = std::get_if<Settings>(&parsed))
        if (!FindMember(s->members, s->coordinator)) abort();
      break;
    }
  }
  return 0;
}
