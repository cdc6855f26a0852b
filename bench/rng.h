// rng.h -- a small, fast, seeded generator (splitmix64), so that every run
// of the generator and of the in-memory builders gives the same data.
#ifndef OIBENCH_RNG_H
#define OIBENCH_RNG_H

#include <cstdint>

namespace bench {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Uniform integer in [0, n).
  int below(int n) {
    return static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(n));
  }
  bool chance(double p) { return uniform() < p; }
  // A child generator for one table or file, independent of the order in
  // which the others are drawn.
  Rng fork(std::uint64_t salt) { return Rng(next() ^ (salt * 0xD6E8FEB86659FD93ull)); }

 private:
  std::uint64_t state_;
};

}  // namespace bench

#endif  // OIBENCH_RNG_H
