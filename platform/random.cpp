/*
 * Turns a 64-bit seed into a stream of uniform doubles and whole-number draws. SplitMix spreads
 * the seed over the four state words, Next steps that state, and Uniform scales its output. Draw
 * rests on Uniform alone, so the operating-system, fixed-seed and scripted sources all share it.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <ctime>

namespace vx {

namespace {

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

class Xoshiro : public Random {
 public:
  explicit Xoshiro(uint64_t seed) {
    for (auto& w : s_) w = SplitMix(seed);
  }
  void Reseed(uint64_t timeMix) override {
    uint64_t x = timeMix ^ Next();
    for (auto& w : s_) w ^= SplitMix(x);
    // An all-zero state would yield zeros for good, since Next only shifts, rotates and xors it.
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
  }
  double Uniform() override { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t Next() {
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  uint64_t s_[4];
};

}  // namespace

int Random::Draw(int n) {
  if (n <= 0) return 0;
  int k = static_cast<int>(n * Uniform());
  // A queued value of 1.0 makes Draw(6) compute 6, which is held to 5.
  return k >= n ? n - 1 : k;
}

std::unique_ptr<Random> MakeRandom() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint64_t>(time(nullptr));
  return std::make_unique<Xoshiro>(seed);
}

std::unique_ptr<Random> MakeSeededRandom(uint64_t seed) { return std::make_unique<Xoshiro>(seed); }

ScriptedRandom::ScriptedRandom(uint64_t seed) : fallback_(MakeSeededRandom(seed)) {}

double ScriptedRandom::Uniform() {
  if (queue_.empty()) return fallback_->Uniform();
  double u = queue_.front();
  queue_.pop_front();
  return u;
}

}  // namespace vx
