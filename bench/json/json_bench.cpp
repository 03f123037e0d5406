// Throughput of the JSON layer on a 1 MiB transcript-like document, beside
// RapidJSON parsing the same text on its own. Every figure is in MB/s of the
// input document (1 MB = 10^6 bytes), so the rows compare directly; the
// summary at the end gives each row as a share of RapidJSON's DOM parse.
// String quoting and the UTF-8 check run on 4 KiB texts of their own, in
// MB/s of that text ("text MB/s", left out of the summary).
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/json.h"

namespace tolvin::json {
namespace {

// Deterministic filler: prose with the escapes, quotes, markup and non-ASCII
// text that tool output and file contents carry.
class Text {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  std::string Words(std::size_t bytes) {
    static const char* const kWords[] = {"the",
                                         "function",
                                         "returns",
                                         "\"value\"",
                                         "const",
                                         "std::string",
                                         "<div>",
                                         "&&",
                                         "path/to/file.cpp",
                                         "\t",
                                         "\n",
                                         "caf\xc3\xa9",
                                         "\xe2\x86\x92",
                                         "\xf0\x9f\x9a\x80",
                                         "error:",
                                         "if",
                                         "(x > 0)",
                                         "{",
                                         "}",
                                         "\\n",
                                         "return",
                                         "0;",
                                         "TODO",
                                         "12345"};
    std::string out;
    while (out.size() < bytes) {
      out += kWords[Next() % (sizeof kWords / sizeof kWords[0])];
      out += ' ';
    }
    return out;
  }
  std::string Id(const char* prefix) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%08x%08x", prefix, Next(), Next());
    return buf;
  }

 private:
  std::uint32_t state_ = 42;
};

// One transcript line per element: assistant turns with text and tool calls,
// user turns carrying tool results (file contents, command output).
std::string TranscriptLine(Text& t, int i) {
  Writer w;
  w.BeginObject();
  w.Key("parentUuid");
  w.String(t.Id("uuid-"));
  w.Key("isSidechain");
  w.Bool(false);
  w.Key("cwd");
  w.String("/home/dev/src/project");
  w.Key("sessionId");
  w.String(t.Id("sess-"));
  w.Key("version");
  w.String("1.0.80");
  w.Key("type");
  w.String(i % 2 == 0 ? "assistant" : "user");
  w.Key("message");
  w.BeginObject();
  w.Key("role");
  w.String(i % 2 == 0 ? "assistant" : "user");
  w.Key("content");
  w.BeginArray();
  w.BeginObject();
  if (i % 2 == 0) {
    w.Key("type");
    w.String("text");
    w.Key("text");
    w.String(t.Words(200 + t.Next() % 800));
    w.EndObject();
    w.BeginObject();
    w.Key("type");
    w.String("tool_use");
    w.Key("id");
    w.String(t.Id("toolu_"));
    w.Key("name");
    w.String("Bash");
    w.Key("input");
    w.BeginObject();
    w.Key("command");
    w.String("grep -rn \"needle\" src/ | head -20");
    w.Key("timeout");
    w.Int(120000);
    w.EndObject();
  } else {
    w.Key("type");
    w.String("tool_result");
    w.Key("tool_use_id");
    w.String(t.Id("toolu_"));
    w.Key("content");
    w.String(t.Words(500 + t.Next() % 3000));
    w.Key("is_error");
    w.Bool(false);
  }
  w.EndObject();
  w.EndArray();
  w.Key("usage");
  w.BeginObject();
  w.Key("input_tokens");
  w.Int(t.Next() % 5000);
  w.Key("output_tokens");
  w.Int(t.Next() % 2000);
  w.Key("cost_usd");
  w.Number("0.0125");
  w.EndObject();
  w.EndObject();
  w.Key("uuid");
  w.String(t.Id("uuid-"));
  w.Key("timestamp");
  w.String("2026-03-01T14:05:09.512Z");
  w.EndObject();
  return *w.Finish();
}

// {"lines":[...]} of about `target` bytes, one transcript line per element.
std::string TranscriptDocument(std::size_t target) {
  Text t;
  std::string out = "{\"lines\":[";
  for (int i = 0; out.size() < target; ++i) {
    if (i > 0) out += ',';
    out += TranscriptLine(t, i);
  }
  out += "]}";
  return out;
}

const std::string& Input() {
  static const std::string text = TranscriptDocument(1 << 20);
  return text;
}

void SetRate(benchmark::State& state) {
  const double mb = static_cast<double>(Input().size()) / 1e6;
  state.counters["MB/s"] =
      benchmark::Counter(mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(Input().size()) * state.iterations());
}

void BM_RapidJsonDomParse(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(Input().c_str(), Input().size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  SetRate(state);
}
BENCHMARK(BM_RapidJsonDomParse);

void BM_RapidJsonSaxParse(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::StringStream ss(Input().c_str());
    benchmark::DoNotOptimize(reader.Parse(ss, handler).IsError());
  }
  SetRate(state);
}
BENCHMARK(BM_RapidJsonSaxParse);

// The tree, holding its own copy of the text.
void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    Result<Document> doc = Parse(Input());
    benchmark::DoNotOptimize(doc.ok());
  }
  SetRate(state);
}
BENCHMARK(BM_Decode);

// The tree over the caller's text, as Decode and a scrub of a held payload
// use it.
void BM_DecodeBorrowed(benchmark::State& state) {
  for (auto _ : state) {
    Result<Document> doc = ParseBorrowed(Input());
    benchmark::DoNotOptimize(doc.ok());
  }
  SetRate(state);
}
BENCHMARK(BM_DecodeBorrowed);

void BM_Reencode(benchmark::State& state) {
  Result<Document> doc = Parse(Input());
  for (auto _ : state) {
    Result<std::string> out = Encode(*doc);
    benchmark::DoNotOptimize(out.ok());
  }
  SetRate(state);
}
BENCHMARK(BM_Reencode);

void BM_DecodeAndReencode(benchmark::State& state) {
  for (auto _ : state) {
    Result<Document> doc = ParseBorrowed(Input());
    Result<std::string> out = Encode(*doc);
    benchmark::DoNotOptimize(out.ok());
  }
  SetRate(state);
}
BENCHMARK(BM_DecodeAndReencode);

struct Content {
  std::string type;
  std::string text;
  std::string id;
  std::string name;
  RawValue input;
  std::string tool_use_id;
  std::string content;
  bool is_error = false;
  static constexpr auto JsonFields() {
    return Fields(Field("type", &Content::type), Field("text", &Content::text),
                  Field("id", &Content::id), Field("name", &Content::name),
                  Field("input", &Content::input), Field("tool_use_id", &Content::tool_use_id),
                  Field("content", &Content::content), Field("is_error", &Content::is_error));
  }
};
struct Usage {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  double cost_usd = 0;
  static constexpr auto JsonFields() {
    return Fields(Field("input_tokens", &Usage::input_tokens),
                  Field("output_tokens", &Usage::output_tokens),
                  Field("cost_usd", &Usage::cost_usd));
  }
};
struct Message {
  std::string role;
  std::vector<Content> content;
  Usage usage;
  static constexpr auto JsonFields() {
    return Fields(Field("role", &Message::role), Field("content", &Message::content),
                  Field("usage", &Message::usage));
  }
};
struct Line {
  std::string parent_uuid;
  std::string session_id;
  std::string type;
  Message message;
  std::string uuid;
  std::string timestamp;
  static constexpr auto JsonFields() {
    return Fields(Field("parentUuid", &Line::parent_uuid), Field("sessionId", &Line::session_id),
                  Field("type", &Line::type), Field("message", &Line::message),
                  Field("uuid", &Line::uuid), Field("timestamp", &Line::timestamp));
  }
};
struct Transcript {
  std::vector<Line> lines;
  static constexpr auto JsonFields() { return Fields(Field("lines", &Transcript::lines)); }
};

void BM_DecodeIntoRecords(benchmark::State& state) {
  for (auto _ : state) {
    Transcript t;
    Status s = Decode(Input(), &t);
    benchmark::DoNotOptimize(s.ok());
  }
  SetRate(state);
}
BENCHMARK(BM_DecodeIntoRecords);

void BM_CompactJSON(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = CompactJSON(Input());
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state);
}
BENCHMARK(BM_CompactJSON);

// Texts for the string quoting and the UTF-8 check, about 4 KiB each: a
// prompt after redaction (a marker every few dozen bytes, each opened and
// closed by a three-byte character), text in a script of three-byte
// characters, and plain ASCII prose.
std::string Marked() {
  std::string out;
  while (out.size() < 4096) {
    out +=
        "keep the tests green \xe2\x80\xb9REDACTED:high-entropy:1\xe2\x80\xba and mail "
        "\xe2\x80\xb9REDACTED:email:2\xe2\x80\xba, \"quoted\" ";
  }
  return out;
}
std::string Wide() {
  std::string out;
  while (out.size() < 4096) out += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99 ";
  return out;
}
std::string Prose() {
  std::string out;
  while (out.size() < 4096) out += "refactor the parser and keep the tests green. ";
  return out;
}
// Source code as a tool reads it: quotes, angle brackets and a line end on
// every line, nothing beyond ASCII.
std::string Code() {
  std::string out;
  while (out.size() < 4096) {
    out += "  if (items.size() > limit) return Errorf(\"too many: {}\", items.size());\n";
  }
  return out;
}

template <typename F>
void RunOnText(benchmark::State& state, const std::string& text, F f) {
  for (auto _ : state) f(text);
  const double mb = static_cast<double>(text.size()) / 1e6;
  state.counters["text MB/s"] =
      benchmark::Counter(mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Quote(benchmark::State& state, std::string (*make)()) {
  std::string out;
  RunOnText(state, make(), [&out](const std::string& text) {
    out.clear();
    benchmark::DoNotOptimize(AppendQuoted(out, text));
  });
}
BENCHMARK_CAPTURE(BM_Quote, marked, Marked);
BENCHMARK_CAPTURE(BM_Quote, wide, Wide);
BENCHMARK_CAPTURE(BM_Quote, prose, Prose);
BENCHMARK_CAPTURE(BM_Quote, code, Code);

void BM_QuoteKnownValid(benchmark::State& state, std::string (*make)()) {
  std::string out;
  RunOnText(state, make(), [&out](const std::string& text) {
    out.clear();
    AppendQuotedValid(out, text);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK_CAPTURE(BM_QuoteKnownValid, marked, Marked);
BENCHMARK_CAPTURE(BM_QuoteKnownValid, wide, Wide);
BENCHMARK_CAPTURE(BM_QuoteKnownValid, prose, Prose);
BENCHMARK_CAPTURE(BM_QuoteKnownValid, code, Code);

void BM_ValidUTF8(benchmark::State& state, std::string (*make)()) {
  RunOnText(state, make(),
            [](const std::string& text) { benchmark::DoNotOptimize(ValidUTF8(text)); });
}
BENCHMARK_CAPTURE(BM_ValidUTF8, marked, Marked);
BENCHMARK_CAPTURE(BM_ValidUTF8, wide, Wide);
BENCHMARK_CAPTURE(BM_ValidUTF8, prose, Prose);

// Prints the runs as usual, then each one's MB/s (the median, with
// --benchmark_repetitions) as a share of RapidJSON's DOM parse.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  ShareReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("MB/s");
      if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto base = rates_.find("BM_RapidJsonDomParse");
    if (base == rates_.end() || base->second <= 0) return;
    std::printf("\ninput: %zu bytes; share of RapidJSON's DOM parse (%.0f MB/s):\n", Input().size(),
                base->second);
    for (const auto& [name, rate] : rates_) {
      std::printf("  %-24s %8.0f MB/s  %5.2f\n", name.c_str(), rate, rate / base->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace tolvin::json

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  (void)tolvin::json::Input();  // Built before any timing starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tolvin::json::ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
