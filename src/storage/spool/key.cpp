// Spool keys: the firing time, the writer's process id and a random part.
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/format.h"
#include "storage/spool/spool.h"

namespace tolvin::spool {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Four bytes from the kernel's cryptographic source. Should the call be
// unavailable (an old kernel, a seccomp filter), a mix of the clock and a
// counter still keeps keys of one process apart: the key needs uniqueness,
// not secrecy.
void RandomBytes(unsigned char (&out)[4]) {
  std::size_t got = 0;
  while (got < sizeof out) {
    const ssize_t n = ::getrandom(out + got, sizeof out - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
        0x9e3779b97f4a7c15ULL * (counter.fetch_add(1) + 1);
    // splitmix64's finaliser.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    for (unsigned char& b : out) {
      b = static_cast<unsigned char>(x);
      x >>= 8;
    }
    return;
  }
}

}  // namespace

std::string NewKeyAt(Clock::WallTime t) {
  std::int64_t ns = UnixNanos(t);
  if (ns < 0) ns = 0;

  char buf[19 + 1 + 16 + 1 + 8];
  char* p = buf;
  // The fixed width makes names sort in time order.
  char digits[19];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, ns);
  (void)ec;  // 19 digits hold every non-negative int64.
  const auto width = static_cast<std::size_t>(end - digits);
  for (std::size_t i = width; i < sizeof digits; ++i) *p++ = '0';
  for (const char* d = digits; d != end; ++d) *p++ = *d;
  *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, static_cast<unsigned long>(::getpid()), 16).ptr;
  *p++ = '-';
  unsigned char rnd[4];
  RandomBytes(rnd);
  for (unsigned char b : rnd) {
    *p++ = kHex[b >> 4];
    *p++ = kHex[b & 0xf];
  }
  return std::string(buf, p);
}

std::string NewKey() { return NewKeyAt(std::chrono::system_clock::now()); }

std::pair<std::int64_t, bool> FireNanos(std::string_view key) {
  const std::size_t dash = key.find('-');
  if (dash == std::string_view::npos) return {0, false};
  std::string_view first = key.substr(0, dash);
  // Accept the explicit plus sign that a base-10 integer parse allows.
  if (!first.empty() && first.front() == '+') first.remove_prefix(1);
  if (first.empty()) return {0, false};
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), v);
  if (ec != std::errc() || end != first.data() + first.size()) return {0, false};
  return {v, true};
}

}  // namespace tolvin::spool
