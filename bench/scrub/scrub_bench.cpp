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
//
//   scrub_bench --shapes [--rounds N] [--shape NAME] [--piece BYTES] [--stride BYTES]
//   scrub_bench --hostile [--rounds N] [--shape NAME] [--piece BYTES]   # one 1-4 MiB text of hits
//
// Growth with the length of one text: for each of four shapes (ordinary
// transcript text, the same as one long line, base64 wrapped at 76 columns,
// dense e-mail addresses) the CPU time per MiB of scrubbing 8 MiB as 2,048
// texts of 4 KiB, as 128 texts of 64 KiB and as one text of 8 MiB, and the
// ratio of the last two. CPU time of the thread, best of --rounds (default
// 3), so other load on the machine counts for little. --shape NAME measures
// one shape; --piece BYTES (4096, 65536 or 8388608) one text size. With
// --digest, prints instead a digest of the scrubbed output of each shape and
// size (and of 1,000-byte pieces, and of a "mixed" text made for it), to
// compare what two builds find. --stride BYTES searches long texts in
// windows of that stride instead (with --events too), to compare window
// sizes.
//
//   scrub_bench --events [--rounds N] [--dense] [--cut] [--sizes B,B,...] [--shape NAME]
//
// The daemon's scrub of one event per size (default 100 KB, 1 MB and 5 MB):
// a Claude Code Bash call whose output is varied tool output (code, logs,
// JSON, lockfile lines, diffs, command output, with credentials and personal
// data sprinkled in; --dense: in almost every block), held as the event's
// raw payload (its "tool_response stdout" member under its key path) and as
// its tool output, scrubbed as ingest scrubs it (redactapply). Prints CPU
// ms per MB of output and MB per CPU-second for each size, and the ratio of
// the largest size's cost per MB to the smallest's. --shape NAME takes one
// of the --shapes texts as the output instead; --digest prints a digest of
// each scrubbed event instead, to compare what two builds find. --cut scrubs
// the largest size's output at every size, as events of that size cut from
// it, so each size scrubs the same content.
//
//   scrub_bench --varied BYTES [--dense] [--seed N]
//
// Writes that varied output, BYTES of it, to standard output.
//
//   scrub_bench --ident BYTES [--seed N]
//
// Writes identifier-dense output instead (varied.h's IdentText): Python
// `def` lines, logs with request ids, JSON objects, lockfile integrity
// lines, diff lines, commits with their authors, prose and `ls -la` lines,
// one in twenty of those an access key id.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "scrub/redactapply/redactapply.h"
#include "varied.h"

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

std::string OneLongLine(std::size_t bytes) {
  std::string s = TranscriptText(bytes);
  for (char& c : s) {
    if (c == '\n') c = ' ';
  }
  return s;
}

std::string Base64Text(std::size_t bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  std::string out;
  out.reserve(bytes + 80);
  while (out.size() < bytes) {
    for (int i = 0; i < 76; ++i) out.push_back(kAlphabet[rng() % 64]);
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

std::string DenseEmailText(std::size_t bytes) {
  static const char* const kNames[] = {"jane.doe", "j.smith",   "ops-team", "k.tanaka",
                                       "noreply",  "a.mueller", "billing",  "dev+ci"};
  static const char* const kDomains[] = {"example.com", "mail.example.org", "corp.example.net",
                                         "example.co.uk"};
  std::mt19937 rng(9);
  std::string out;
  out.reserve(bytes + 80);
  while (out.size() < bytes) {
    out.append(kNames[rng() % std::size(kNames)]);
    out.append(std::to_string(rng() % 1000));
    out.push_back('@');
    out.append(kDomains[rng() % std::size(kDomains)]);
    out.append(rng() % 8 == 0 ? ">\n" : ", ");
  }
  out.resize(bytes);
  return out;
}

// Short runs of letters, digits and token characters between the
// separators chains and assignments are made of, with the transcript's
// pieces among them: for --digest, where the entropy detector's chains and
// the rules' contexts meet more often than in any shape above.
std::string MixedText(std::size_t bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_-=aeiouetaoinTZ";
  static const char* const kSeparators[] = {" ", " ", " ",  "\n", "\r\n", "-", ".",
                                            ",", "=", ": ", "\"", "@",    "/", " key = "};
  std::mt19937 rng(11);
  std::string out;
  out.reserve(bytes + 512);
  while (out.size() < bytes) {
    if (rng() % 16 == 0) out.append(kPieces[rng() % std::size(kPieces)]);
    const std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 40 : 12);
    for (std::size_t i = 0; i < run; ++i) out.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
    out.append(kSeparators[rng() % std::size(kSeparators)]);
  }
  out.resize(bytes);
  return out;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// FNV-1a of the outputs of scrubbing `text` cut into pieces of `piece` bytes,
// each piece one event: two builds that give the same digest for every shape
// and size found the same things.
std::uint64_t OutputDigest(const tolvin::redact::Scrubber& scrubber, const std::string& text,
                           std::size_t piece) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t pos = 0; pos < text.size(); pos += piece) {
    tolvin::redact::Event ev(scrubber);
    for (char c : ev.Scrub(std::string_view(text).substr(pos, piece))) {
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
  }
  return h;
}

// Best CPU seconds of `rounds` scrubs of `text` cut into pieces of `piece`
// bytes, each piece one event.
double CpuSecondsToScrub(const tolvin::redact::Scrubber& scrubber, const std::string& text,
                         std::size_t piece, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double start = ThreadCpuSeconds();
    std::size_t out_bytes = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += piece) {
      tolvin::redact::Event ev(scrubber);
      out_bytes += ev.Scrub(std::string_view(text).substr(pos, piece)).size();
    }
    best = std::min(best, ThreadCpuSeconds() - start);
    if (out_bytes == 0) std::abort();
  }
  return best;
}

// Texts whose words each set a reader going over what follows or precedes
// them, so that a reader that starts afresh at every word reads the text
// once per word: Kubernetes Secret kinds in JSON (all in one object, then
// each in an object of its own) and in one YAML mapping, and the words the
// scrubber's tables were found to read past when repeated (a directive's
// options, a directive's bare value, a prose word's value, a table header's
// name, identity numbers in one long token). At 1, 2 and 4 MiB, each text one event: prints the CPU
// time per MiB of each and the ratio of 4 MiB to 1 MiB, which stays near 1 when each byte is read a
// bounded number of times. `only`: one shape; `piece`: one text of that size instead of three.
int Hostile(const tolvin::redact::Scrubber& scrubber, int rounds, const std::string& only,
            std::size_t piece) {
  const struct {
    const char* name;
    std::string_view open, unit, close;
  } shapes[] = {
      {"one object", "{", "\"kind\":\"Secret\",", "}"},
      {"many objects", "[", "{\"kind\":\"Secret\",\"data\":{\"a\":\"cGFzc3dvcmQx\"}},", "{}]"},
      {"yaml kinds", "", "kind: Secret\n", "data:\n  a: cGFzc3dvcmQx\n"},
      {"options", "requirepass ", "--requirepass ", "Rivh8780._D4"},
      {"bare value", "", "psk:", ""},
      {"prose value", "", "--password:", ""},
      {"prose in json", "{\"m\":\"", "--password-from-stdin\\n", "\"}"},
      {"header names", "", "CN_RESIDENT_ID", ",x\n"},
      {"id numbers", "", "tckn=10000000146=", ""},
      {"cookie", "", "cookie: ", ""},
      {"set-cookie", "", "Set-Cookie: ", ""},
      {"cookie list", "", "Cookie: theme=dark; ", ""},
      {"sifre", "", "\xc5\x9fifre ", ""},
      {"pin", "", "pin ", ""},
  };
  std::printf("%-14s %10s %10s %10s %8s\n", "shape", "1 MiB", "2 MiB", "4 MiB", "ratio");
  for (const auto& shape : shapes) {
    if (!only.empty() && only != shape.name) continue;
    double per_mib[3] = {};
    for (int i = 0; i < 3; ++i) {
      const std::size_t size = piece != 0 ? piece : std::size_t{1} << (20 + i);
      if (piece != 0 && i > 0) break;
      std::string text(shape.open);
      while (text.size() + shape.unit.size() + shape.close.size() < size) text.append(shape.unit);
      text += shape.close;
      per_mib[i] = CpuSecondsToScrub(scrubber, text, text.size(), rounds) * 1e3 /
                   (static_cast<double>(text.size()) / (1 << 20));
    }
    std::printf("%-14s %10.1f %10.1f %10.1f %8.2f\n", shape.name, per_mib[0], per_mib[1],
                per_mib[2], per_mib[2] / per_mib[0]);
  }
  return 0;
}

// `only`: the shape to measure, or every shape when empty; `piece`: the one
// text size to time (0: all three).
int Shapes(const tolvin::redact::Scrubber& scrubber, int rounds, const std::string& only,
           std::size_t piece, bool digest) {
  constexpr std::size_t kLong = 8 << 20;
  constexpr std::size_t kShort = 64 << 10;
  constexpr std::size_t kLeaf = 4 << 10;
  const struct {
    const char* name;
    std::string text;
  } shapes[] = {
      {"ordinary", TranscriptText(kLong)},
      {"one long line", OneLongLine(kLong)},
      {"base64", Base64Text(kLong)},
      {"dense e-mail", DenseEmailText(kLong)},
  };
  if (digest) {
    const std::string mixed = MixedText(kLong / 2);
    if (only.empty() || only == "mixed") {
      for (std::size_t size : {kLeaf, std::size_t{1000}, std::size_t{300}, kShort, kLong / 2}) {
        std::printf("%-14s %8zu %016llx\n", "mixed", size,
                    static_cast<unsigned long long>(OutputDigest(scrubber, mixed, size)));
      }
    }
    for (const auto& shape : shapes) {
      if (!only.empty() && only != shape.name) continue;
      for (std::size_t size : {kLeaf, std::size_t{1000}, kShort, kLong}) {
        if (piece != 0 && piece != size) continue;
        std::printf("%-14s %8zu %016llx\n", shape.name, size,
                    static_cast<unsigned long long>(OutputDigest(scrubber, shape.text, size)));
      }
    }
    return 0;
  }
  std::printf("%-14s %13s %14s %13s %7s %12s %12s\n", "shape", "ms/MiB @4KiB", "ms/MiB @64KiB",
              "ms/MiB @8MiB", "ratio", "MiB/s @4KiB", "MiB/s @8MiB");
  for (const auto& shape : shapes) {
    if (!only.empty() && only != shape.name) continue;
    const double mib = static_cast<double>(shape.text.size()) / 1048576;
    const auto per_mib = [&](std::size_t size) {
      return piece == 0 || piece == size
                 ? CpuSecondsToScrub(scrubber, shape.text, size, rounds) / mib
                 : 0;
    };
    const double leaf_s = per_mib(kLeaf);
    const double short_s = per_mib(kShort);
    const double long_s = per_mib(kLong);
    std::printf("%-14s %13.1f %14.1f %13.1f %7.2f %12.1f %12.1f\n", shape.name, leaf_s * 1e3,
                short_s * 1e3, long_s * 1e3, long_s / short_s, 1 / leaf_s, 1 / long_s);
  }
  return 0;
}

// A Bash call's completion as the daemon maps it: the hook's payload as the
// raw payload, the compact response as the tool output.
tolvin::eventpb::v1::Event BashEvent(const std::string& output) {
  const auto quoted = [](std::string_view s) {
    std::string q;
    tolvin::json::AppendQuoted(q, s);
    return q;
  };
  const std::string input =
      R"({"command":"./scripts/report.sh --all 2>&1","description":"Run the report"})";
  const std::string response =
      R"({"interrupted":false,"isImage":false,"stderr":"","stdout":)" + quoted(output) + "}";
  tolvin::eventpb::v1::Event ev;
  ev.set_event_name(tolvin::eventpb::v1::EVENT_NAME_TOOL_USE_COMPLETED);
  auto* body = ev.mutable_body();
  body->set_raw_payload(
      R"({"cwd":"/home/dev/src/app","hook_event_name":"PostToolUse",)"
      R"("session_id":"3f0c2a4e-9b1d-4c7e-8f2a-5d6b7c8e9f01","tool_input":)" +
      input + R"(,"tool_name":"Bash","tool_response":)" + response +
      R"(,"transcript_path":"/home/dev/.claude/projects/-home-dev-src-app/3f0c2a4e.jsonl"})");
  body->mutable_tool_use()->set_tool_input(input);
  body->mutable_tool_use()->set_tool_output(response);
  return ev;
}

// `shape`: one of the --shapes texts as the output instead of varied output.
// With `digest`, prints instead a digest of each size's scrubbed event.
// With `cut`, the largest size's output is made once and scrubbed at each
// size as events of that size cut from it (at line ends), so every size
// scrubs the same content: one event of 100 KB is one sample of the mix,
// which may lack a kind of content the longer events hold.
int Events(const tolvin::redact::Scrubber& scrubber, int rounds, bool dense,
           const std::vector<std::size_t>& sizes, const std::string& shape, bool digest, bool cut) {
  if (!digest) {
    std::printf("%-10s %9s %12s %10s %8s\n", "output", "cpu ms", "ms per MB", "MB/cpu-s",
                "replaced");
  }
  double first = 0, last = 0;
  const std::size_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
  const std::string whole =
      cut && shape.empty() ? tolvin::bench::VariedText(1, dense).Make(largest) : std::string();
  for (std::size_t size : sizes) {
    if (cut && shape.empty()) {
      std::vector<tolvin::eventpb::v1::Event> pieces;
      for (std::size_t at = 0; at < whole.size();) {
        std::size_t end = std::min(whole.size(), at + size);
        if (end < whole.size()) {
          const std::size_t nl = whole.rfind('\n', end);
          if (nl != std::string::npos && nl > at) end = nl + 1;
        }
        pieces.push_back(BashEvent(whole.substr(at, end - at)));
        at = end;
      }
      double best = 1e30;
      std::uint64_t replaced = 0;
      for (int r = 0; r < rounds; ++r) {
        double spent = 0;
        replaced = 0;
        for (const auto& event : pieces) {
          tolvin::eventpb::v1::Event ev = event;
          const double start = ThreadCpuSeconds();
          tolvin::redactapply::ApplyWithBudget(&ev, &scrubber, {});
          spent += ThreadCpuSeconds() - start;
          for (const auto& [type, n] : ev.attributes().common().processing().redaction_hits()) {
            replaced += n;
          }
        }
        best = std::min(best, spent);
      }
      const double per_mb = best / (static_cast<double>(whole.size()) / 1e6);
      if (first == 0) first = per_mb;
      last = per_mb;
      std::printf("%-10zu %9.1f %12.1f %10.2f %8llu  (%zu events)\n", size, best * 1e3,
                  per_mb * 1e3, 1 / per_mb, static_cast<unsigned long long>(replaced),
                  pieces.size());
      continue;
    }
    std::string output;
    if (shape.empty()) {
      output = tolvin::bench::VariedText(1, dense).Make(size);
    } else if (shape == "ordinary") {
      output = TranscriptText(size);
    } else if (shape == "one long line") {
      output = OneLongLine(size);
    } else if (shape == "base64") {
      output = Base64Text(size);
    } else if (shape == "dense e-mail") {
      output = DenseEmailText(size);
    } else {
      std::fprintf(stderr, "scrub_bench: no shape %s\n", shape.c_str());
      return 2;
    }
    const tolvin::eventpb::v1::Event event = BashEvent(output);
    if (digest) {
      tolvin::eventpb::v1::Event ev = event;
      tolvin::redactapply::ApplyWithBudget(&ev, &scrubber, {});
      // The body and the counts in type order (a map's encoding has none);
      // the note on the raw payload's form is not what the scrub found.
      tolvin::eventpb::ClearStrictJsonRaw(*ev.mutable_body());
      std::string seen = ev.body().SerializeAsString();
      const auto& hits = ev.attributes().common().processing().redaction_hits();
      for (const auto& [type, n] : std::map<std::string, std::uint32_t>(hits.begin(), hits.end())) {
        seen += type + ":" + std::to_string(n) + ";";
      }
      std::uint64_t h = 14695981039346656037ull;
      for (char c : seen) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      }
      std::printf("%-10zu %016llx\n", output.size(), static_cast<unsigned long long>(h));
      continue;
    }
    double best = 1e30;
    std::uint64_t replaced = 0;
    for (int r = 0; r < rounds; ++r) {
      tolvin::eventpb::v1::Event ev = event;
      const double start = ThreadCpuSeconds();
      tolvin::redactapply::ApplyWithBudget(&ev, &scrubber, {});
      best = std::min(best, ThreadCpuSeconds() - start);
      if (!ev.has_body()) {
        std::fprintf(stderr, "scrub_bench: the event's body was dropped\n");
        return 1;
      }
      replaced = 0;
      for (const auto& [type, n] : ev.attributes().common().processing().redaction_hits()) {
        replaced += n;
      }
    }
    const double mb = static_cast<double>(output.size()) / 1e6;
    const double per_mb = best / mb;
    if (first == 0) first = per_mb;
    last = per_mb;
    std::printf("%-10zu %9.1f %12.1f %10.2f %8llu\n", output.size(), best * 1e3, per_mb * 1e3,
                1 / per_mb, static_cast<unsigned long long>(replaced));
  }
  if (!digest) std::printf("cost per MB, largest over smallest: %.2f\n", last / first);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Scrubs event after event, as the daemon's ingest does within a batch.
  const tolvin::redact::SpareScope keep_spares;
  double mib = 4;
  std::size_t leaf = 4096;
  int rounds = 0;
  bool shapes = false;
  bool hostile = false;
  bool digest = false;
  bool events = false;
  bool dense = false;
  bool cut = false;
  std::size_t varied = 0;
  std::size_t ident = 0;
  std::uint32_t seed = 1;
  std::vector<std::size_t> sizes = {100000, 1000000, 5000000};
  std::string only;
  std::size_t piece = 0;
  std::size_t stride = 0;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--shapes")) {
      shapes = true;
    } else if (!std::strcmp(argv[i], "--hostile")) {
      hostile = true;
    } else if (!std::strcmp(argv[i], "--events")) {
      events = true;
    } else if (!std::strcmp(argv[i], "--dense")) {
      dense = true;
    } else if (!std::strcmp(argv[i], "--cut")) {
      cut = true;
    } else if (!std::strcmp(argv[i], "--varied") && has_value) {
      varied = std::strtoul(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--ident") && has_value) {
      ident = std::strtoul(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--stride") && has_value) {
      stride = std::strtoul(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--seed") && has_value) {
      seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--sizes") && has_value) {
      sizes.clear();
      for (const char* p = argv[++i]; *p != '\0';) {
        char* end = nullptr;
        sizes.push_back(std::strtoul(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') break;
      }
    } else if (!std::strcmp(argv[i], "--digest")) {
      digest = true;
    } else if (!std::strcmp(argv[i], "--shape") && has_value) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "--piece") && has_value) {
      piece = std::strtoul(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--mib") && has_value) {
      mib = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--leaf") && has_value) {
      leaf = std::strtoul(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--rounds") && has_value) {
      rounds = std::atoi(argv[++i]);
    }
  }
  if (varied > 0) {
    const std::string text = tolvin::bench::VariedText(seed, dense).Make(varied);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
  }
  if (ident > 0) {
    const std::string text = tolvin::bench::IdentText(seed).Make(ident);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
  }
  if (rounds <= 0) rounds = shapes || events ? 3 : 5;
  const auto build_start = std::chrono::steady_clock::now();
  auto scrubber = tolvin::redact::NewScrubberFromRules(kFloor, {});
  if (!scrubber.ok()) {
    std::fprintf(stderr, "scrub_bench: %s\n", scrubber.status().message().c_str());
    return 1;
  }
  const Seconds build = std::chrono::steady_clock::now() - build_start;
  if (stride > 0) {
    // The same detectors searched in windows of another size.
    auto resized = tolvin::redact::NewScrubber(
        (*scrubber)->detectors(), {.stride = stride, .margin = (*scrubber)->window().margin});
    if (!resized.ok()) {
      std::fprintf(stderr, "scrub_bench: %s\n", resized.status().message().c_str());
      return 1;
    }
    scrubber = std::move(resized);
  }
  if (hostile) return Hostile(**scrubber, rounds, only, piece);
  if (shapes) return Shapes(**scrubber, rounds, only, piece, digest);
  if (events) return Events(**scrubber, rounds, dense, sizes, only, digest, cut);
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
