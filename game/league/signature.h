// Ed25519 signatures (libsodium): every league file is signed by its sender.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "game/league/settings.h"

namespace vx::league {

using SecretKey = std::array<uint8_t, 64>;  // libsodium's form: the seed, then the public half
using Signature = std::array<uint8_t, 64>;

struct KeyPair {
  PublicKey publicKey{};
  SecretKey secretKey{};
};

KeyPair MakeKeyPair();
// The pair a 32-byte seed makes (the same seed, the same pair: for tests).
KeyPair KeyPairFromSeed(const std::array<uint8_t, 32>& seed);
PublicKey PublicHalf(const SecretKey& secret);
Signature Sign(std::string_view bytes, const SecretKey& secret);
bool Verifies(std::string_view bytes, const Signature& signature, const PublicKey& key);

}  // namespace vx::league
