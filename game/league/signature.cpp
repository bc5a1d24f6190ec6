/*
 * Wraps libsodium's detached Ed25519 calls in fixed-size arrays. Each function goes through Ready
 * first, so callers need no set-up of their own, but any of them can throw if the library did not
 * start.
 */
#include "game/league/signature.h"

#include <sodium.h>

#include <stdexcept>

namespace vx::league {

namespace {

void Ready() {
  // sodium_init is safe to call again; it fails only without a random source.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start: no source of random numbers");
}

}  // namespace

KeyPair MakeKeyPair() {
  Ready();
  KeyPair pair;
  crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
  return pair;
}

KeyPair KeyPairFromSeed(const std::array<uint8_t, 32>& seed) {
  Ready();
  KeyPair pair;
  crypto_sign_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed.data());
  return pair;
}

PublicKey PublicHalf(const SecretKey& secret) {
  Ready();
  PublicKey key{};
  // Copied out of the secret key's second half, not computed anew.
  crypto_sign_ed25519_sk_to_pk(key.data(), secret.data());
  return key;
}

Signature Sign(std::string_view bytes, const SecretKey& secret) {
  Ready();
  Signature signature{};
  // No length is asked for, because an Ed25519 signature is 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       secret.data());
  return signature;
}

bool Verifies(std::string_view bytes, const Signature& signature, const PublicKey& key) {
  Ready();
  // libsodium returns 0 for a good signature and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), key.data()) == 0;
}

}  // namespace vx::league
