// The pseudo-random generator. "Reseed from the time of day" mixes the time
// into the state; it never resets it, so two groups of draws in the same
// second still differ.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace vx {

class Random {
 public:
  virtual ~Random() = default;
  virtual void Reseed(uint64_t timeMix) = 0;
  // Uniform in [0, 1).
  virtual double Uniform() = 0;
  // The whole part of n times a uniform draw: 0 to n-1.
  int Draw(int n);
};

// xoshiro256** seeded from the operating system; reseeds mix in the time.
std::unique_ptr<Random> MakeRandom();
// The same generator from a fixed seed, for tests.
std::unique_ptr<Random> MakeSeededRandom(uint64_t seed);

// For tests that need particular draws: hands out the queued values first,
// then continues as a seeded generator.
class ScriptedRandom : public Random {
 public:
  explicit ScriptedRandom(uint64_t seed = 1);
  void Reseed(uint64_t) override { ++reseeds_; }
  double Uniform() override;
  // Queues the uniform value that makes Draw(n) give k.
  void QueueDraw(int k, int n) { queue_.push_back((k + 0.5) / n); }
  void Queue(double u) { queue_.push_back(u); }
  int reseeds() const { return reseeds_; }
  size_t pending() const { return queue_.size(); }

 private:
  std::deque<double> queue_;
  std::unique_ptr<Random> fallback_;
  int reseeds_ = 0;
};

}  // namespace vx
