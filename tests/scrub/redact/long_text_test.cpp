// Long texts searched window by window find what one search of the whole
// text finds, in content where the shortcuts for long texts take effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "scrub/redact/detectors.h"
#include "testing/status_matchers.h"
#include "tests/scrub/redact/scrub_cases.h"

namespace tolvin::redact {
namespace {

std::shared_ptr<const Scrubber> WithWindow(ScrubWindow window) {
  auto s = NewScrubber(test::DaemonScrubber()->detectors(), window);
  TOLVIN_EXPECT_OK(s);
  return *s;
}

// Random base64 from a fixed seed, wrapped at 76 columns: the identifiers
// of letters and digits (account numbers, postcodes, phone numbers) match
// in every window of it, and in only some of its smaller pieces.
std::string Base64Lines(std::uint64_t seed, std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(n);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out.push_back(out.size() % 77 == 76 ? '\n' : kAlphabet[x % kAlphabet.size()]);
  }
  return out;
}

// Identifiers planted across the windows' edges and the edges of the
// pieces the entity screen cuts a window into (every 2 KiB of the text
// here), each straddling one at a different offset, and between them.
TEST(LongTextTest, IdentifiersInRandomBase64ScrubAlikeInWindowsAndWhole) {
  auto windows = WithWindow({.stride = 24 << 10, .margin = 2 << 10});
  auto whole = WithWindow({.stride = std::size_t{1} << 40, .margin = 2 << 10});
  const std::string_view planted[] = {
      "iban GB82 WEST 1234 5698 7654 32",
      "card 4111 1111 1111 1111",
      "call +49 30 1234 5678",
      "cf RSSMRA85T10A562S",
      "ssn 123-45-6789",
      "mail jane.doe@example.com",
  };
  std::string text = Base64Lines(5, 240 << 10);
  std::size_t k = 0;
  for (std::size_t edge = 2 << 10; edge + 64 < text.size(); edge += 2 << 10, ++k) {
    const std::string_view p = planted[k % std::size(planted)];
    // From wholly before the edge to wholly after it, a byte further each time.
    const std::size_t back = k % (p.size() + 4);
    text.replace(edge - back - 1, p.size() + 2, " " + std::string(p) + "\n");
  }
  Event a(*windows), b(*whole);
  const std::string want = b.Scrub(text);
  for (std::string_view kind : {"iban", "creditCard", "phoneNumber", "email"}) {
    EXPECT_NE(want.find(MarkerText(kind, 1)), std::string::npos) << kind;
  }
  EXPECT_EQ(a.Scrub(text), want);
  EXPECT_EQ(a.HitCounts(), b.HitCounts());
}

// The buffers a long text's scrub leaves on its thread are sized for it;
// letting them go gives all of it back, and the next scrub grows them again
// and finds what the first one found. Each thread lets go of its own only.
TEST(LongTextTest, AThreadsKeptBuffersAreLetGoAndGrowAgain) {
  auto s = test::DaemonScrubber();
  // Prose with identifiers and mail addresses between lines of base64, in
  // three windows.
  std::string text;
  for (int i = 0; text.size() < (600 << 10); ++i) {
    text += "request " + std::to_string(i) + " by jane.doe" + std::to_string(i % 7) +
            "@example.org touched src/parser_" + std::to_string(i) + ".cpp\n";
    text += Base64Lines(static_cast<std::uint64_t>(i), 154);
  }
  ReleaseThreadBuffers();
  EXPECT_EQ(ThreadBufferBytes(), 0u);
  std::string first;
  {
    Event ev(*s);
    first = ev.Scrub(text);
  }
  EXPECT_NE(first.find(MarkerText("email", 1)), std::string::npos);
  const std::size_t kept = ThreadBufferBytes();
  // The shared word walk alone keeps more than a byte for every byte of a
  // window.
  EXPECT_GT(kept, s->window().stride);
  std::size_t other_kept = 0, other_after = 0;
  std::string other;
  std::thread([&] {
    Event ev(*s);
    other = ev.Scrub(text);
    other_kept = ThreadBufferBytes();
    ReleaseThreadBuffers();
    other_after = ThreadBufferBytes();
  }).join();
  EXPECT_EQ(other, first);
  EXPECT_EQ(other_kept, kept);
  EXPECT_EQ(other_after, 0u);
  EXPECT_EQ(ThreadBufferBytes(), kept);
  ReleaseThreadBuffers();
  EXPECT_EQ(ThreadBufferBytes(), 0u);
  Event again(*s);
  EXPECT_EQ(again.Scrub(text), first);
  EXPECT_EQ(ThreadBufferBytes(), kept);
}

}  // namespace
}  // namespace tolvin::redact
