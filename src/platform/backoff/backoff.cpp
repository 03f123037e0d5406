#include "platform/backoff/backoff.h"

#include <sys/random.h>

#include <cstdint>
#include <mutex>
#include <random>

#include "base/mathfn.h"

namespace tolvin::backoff {

std::chrono::nanoseconds Schedule::Delay(int n, double r) const {
  const double cap = static_cast<double>(max.count());
  double d = static_cast<double>(initial.count()) * PowInt(multiplier, n);
  if (max.count() > 0 && d > cap) d = cap;
  if (jitter > 0) d *= 1 + (2 * r - 1) * jitter;
  if (d < 0) d = 0;
  if (max.count() > 0 && d > cap) d = cap;
  // Unbounded schedules can overflow; saturate rather than wrap.
  constexpr double kLimit = 9.2e18;
  if (!(d < kLimit)) return std::chrono::nanoseconds(std::int64_t{9'200'000'000'000'000'000});
  return std::chrono::nanoseconds(static_cast<std::int64_t>(d));
}

namespace {

struct Source {
  std::mutex mu;
  std::mt19937_64 gen;  // Guarded by mu.
  Source() {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
      // Jitter only spreads restarts apart; a weak seed is harmless.
      seed =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    gen.seed(seed);
  }
};

}  // namespace

double Rand() {
  static Source* source = new Source();  // Never destroyed: detached workers may still call.
  std::uint64_t bits;
  {
    std::lock_guard lock(source->mu);
    bits = source->gen();
  }
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace tolvin::backoff
