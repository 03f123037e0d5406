// Throughput of the daemon's scrubber (secret rules, entropy, UUID guard, the
// 33 entity detectors the organisation floor enables) over 4 MiB of text
// shaped like agent transcripts: prose, code, shell output, paths, hashes,
// UUIDs, JSON, with a credential or personal identifier now and then.
//
//   scrub_bench [--mib N] [--leaf BYTES] [--rounds N]
//
// The text is cut into leaves of --leaf bytes (default 4096, a typical
// message), each scrubbed as one text leaf of one event. Prints MiB/s of the
// best round. Run pinned to one core: taskset -c 2 build/bench/scrub/scrub_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/policy/policy.h"

namespace {

using Seconds = std::chrono::duration<double>;

// The organisation floor the daemon scrubs with when no policy adds to it.
const std::vector<std::string>& kFloor = tolvin::policy::FloorEntityTypes();

const char* const kPieces[] = {
    "I'll look at the failing test first and then update the handler so that the retry "
    "budget is respected when the upstream returns a 503.\n",
    "Let me read src/server/handlers/request_timeout.go to see how the deadline is passed "
    "down to the client.\n",
    "```go\nfunc (h *Handler) ServeHTTP(w http.ResponseWriter, r *http.Request) {\n"
    "\tctx, cancel := context.WithTimeout(r.Context(), h.timeout)\n\tdefer cancel()\n"
    "\tresp, err := h.client.Do(req.WithContext(ctx))\n\tif err != nil {\n"
    "\t\treturn fmt.Errorf(\"upstream: %w\", err)\n\t}\n}\n```\n",
    "$ git log --oneline -3\n3f786850e387 Fix flaky retry test\n"
    "a1b2c3d4e5f6 Add request deadline\n9e107d9d372b Bump dependencies\n",
    "{\"tool_use_id\":\"toolu_01Ab3De5Fg7Hj9Kl1Mn3Pq5R\",\"type\":\"tool_result\","
    "\"content\":\"ok\",\"session\":\"123e4567-e89b-12d3-a456-426614174000\"}\n",
    "The build finished in 41.2s; 1287 tests passed, 3 skipped, 0 failed on "
    "linux/amd64 with go1.22.4.\n",
    "npm WARN deprecated inflight@1.0.6: This module is not supported, and leaks memory.\n"
    "added 1342 packages, and audited 1343 packages in 12s\n",
    "Updated the config: timeout_ms = 2500, max_retries = 3, endpoint = "
    "\"https://api.internal.example.com/v2/items\".\n",
    "Traceback (most recent call last):\n  File \"/home/dev/app/main.py\", line 88, in run\n"
    "    result = client.fetch(item_id=4711)\nKeyError: 'items'\n",
    "export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE\n",
    "Contact jane.doe@example.com or call +49 30 1234 5678 about the invoice.\n",
    "    assert response.status_code == 200, response.text\n"
    "    assert len(payload[\"results\"]) == 25\n",
};

std::string TranscriptText(std::size_t bytes) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string out;
  out.reserve(bytes + 512);
  while (out.size() < bytes) out.append(kPieces[pick(rng)]);
  out.resize(bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double mib = 4;
  std::size_t leaf = 4096;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mib")) mib = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--leaf")) leaf = std::strtoul(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  const auto build_start = std::chrono::steady_clock::now();
  auto scrubber = tolvin::redact::NewScrubberFromRules(kFloor, {});
  if (!scrubber.ok()) {
    std::fprintf(stderr, "scrub_bench: %s\n", scrubber.status().message().c_str());
    return 1;
  }
  const Seconds build = std::chrono::steady_clock::now() - build_start;
  const std::string text = TranscriptText(static_cast<std::size_t>(mib * 1048576));
  double best = 1e30;
  std::size_t replaced = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t out_bytes = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += leaf) {
      tolvin::redact::Event ev(**scrubber);
      out_bytes += ev.Scrub(std::string_view(text).substr(pos, leaf)).size();
      if (auto hits = ev.HitCounts(); r == 0 && hits) {
        for (const auto& [type, n] : *hits) replaced += n;
      }
    }
    const Seconds took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
    if (out_bytes == 0) return 1;
  }
  std::printf(
      "scrubber build %.0f ms (%zu detectors); %.1f MiB in %zu-byte leaves, %zu "
      "replacements: best of %d rounds %.3f s = %.1f MiB/s\n",
      build.count() * 1e3, (*scrubber)->detectors().size(), mib, leaf, replaced, rounds, best,
      mib / best);
  return 0;
}
