// CPU of the transcript tailer with many followed transcripts and nothing
// written to them: the tailer as the daemon assembles it (real store file,
// transcript sink, directory change notices, the 2 s rescan), 1,000
// registered idle transcripts (all followed, past the usual cap), and this
// process's CPU time measured over a minute once they are all followed.
// Target: under 1 % of one core.
//
//   build/bench/tailer/tailer_bench [transcripts=1000] [seconds=60]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/context.h"
#include "daemon/health/health.h"
#include "intake/tailer/tailer.h"
#include "log/log.h"
#include "pipeline/tailpipe/tailpipe.h"
#include "storage/store/store.h"

namespace {

using namespace tolvin;

// One emission per line, as a transcript parser gives.
class LineParser final : public tailer::Parser {
 public:
  Result<tailer::ParseResult> Parse(std::string_view line,
                                    const tailer::RollingContext& context) const override {
    tailer::ParseResult out{.emissions = {}, .context = context};
    tailer::Emission e;
    e.name = eventpb::v1::EVENT_NAME_AGENT_TURN_COMPLETED;
    eventpb::v1::Body body;
    body.set_raw_payload(std::string(line));
    e.body = body;
    out.emissions.push_back(std::move(e));
    return out;
  }
};

class OneTool final : public tailer::ParserResolver {
 public:
  const tailer::Parser* ParserFor(std::string_view) const override { return &parser_; }

 private:
  LineParser parser_;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int transcripts = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tailer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "store");
  std::filesystem::permissions(root / "store", std::filesystem::perms::owner_all);

  auto store = std::make_shared<store::Store>(root / "store", log::Discard());
  if (Status s = store->Open(Context::Background()); !s.ok()) {
    std::fprintf(stderr, "open store: %s\n", s.message().c_str());
    return 1;
  }
  tailpipe::Pipe pipe(
      std::make_shared<tailpipe::StoreCheckpoints>(*store), {},
      [] { return std::string("bench-device"); }, "bench", eventpb::v1::RUN_MODE_FOREGROUND,
      eventpb::v1::INSTALL_TIER_USER, Clock::Real());
  OneTool tools;
  health::Registry registry;
  tailer::TailerDeps deps;
  deps.parsers = &tools;
  deps.sink = &pipe;
  deps.checkpoints = &pipe;
  deps.heartbeat = registry.Register("tailer", std::chrono::seconds(30));
  // Every transcript stays followed, however many: the cost of each idle one
  // is what is measured.
  deps.follower_cap = static_cast<std::size_t>(std::max(transcripts, 1));
  tailer::Tailer t(deps);

  // Transcripts spread over 50 session directories, as tools keep them.
  for (int i = 0; i < transcripts; ++i) {
    std::filesystem::path dir = root / "projects" / ("p" + std::to_string(i % 50));
    std::filesystem::create_directories(dir);
    std::filesystem::path p = dir / ("s" + std::to_string(i) + ".jsonl");
    std::ofstream(p) << "{\"type\":\"user\",\"n\":" << i << "}\n";
    t.Register({.session_id = "s" + std::to_string(i), .path = p.string(), .tool = "bench"});
  }

  Context ctx = Context::Background().WithCancel();
  std::thread loop([&] { (void)t.Run(ctx, nullptr); });
  // Let every transcript be taken in and read once.
  for (int i = 0; i < 300; ++i) {
    auto r = store->Stats();
    if (r.ok() && r->depth >= transcripts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  ctx.Cancel();
  loop.join();
  (void)store->Close();
  std::filesystem::remove_all(root);
  std::printf(
      "tailer: %d idle transcripts followed, CPU %.3f s over %.1f s wall (%.2f%% of one core)\n",
      transcripts, cpu, wall, 100.0 * cpu / wall);
  return 0;
}
