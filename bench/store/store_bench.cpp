// Ingest throughput of the event store: batches of 256 events of about
// 1 KiB, one durable commit per batch, beside a raw write + fdatasync loop
// of the same bytes per batch on the same file system, batch for batch in
// the same run (the floor any durable store pays).
//
//   store_bench [--batches N] [--dir PATH]
//
// Prints events per second for both and the store's share of the floor.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "storage/store/record.h"
#include "storage/store/store.h"

namespace {

using tolvin::store::Event;
using Seconds = std::chrono::duration<double>;

constexpr int kBatchSize = 256;

// An event much like a captured tool call: ids, paths and a payload, about
// 1 KiB once encoded.
Event MakeEvent(int i) {
  Event e;
  e.set_event_name(::tolvin::eventpb::v1::EVENT_NAME_TOOL_USE_COMPLETED);
  e.mutable_envelope()->set_timestamp_unix_nano(1767225600000000000LL + i);
  e.mutable_envelope()->set_severity_number(9);
  e.mutable_envelope()->set_severity_text("INFO");
  e.mutable_resource()->set_service_name("tolvin");
  e.mutable_resource()->set_device_id("0b1c2d3e-4f50-4617-8283-94a5b6c7d8e9");
  auto* common = e.mutable_attributes()->mutable_common();
  common->mutable_tool()->set_name("claude-code");
  common->mutable_tool()->set_hook_name("PostToolUse");
  common->mutable_session()->set_id("session-" + std::to_string(i % 8));
  common->mutable_vcs()->set_worktree_root("/home/dev/src/project");
  common->mutable_context()->set_cwd("/home/dev/src/project/service");
  common->mutable_processing()->set_ingest_key("1767225600000000000-" + std::to_string(i));
  e.mutable_body()->set_raw_payload(std::string(760, 'x'));
  return e;
}

std::filesystem::path MakeTempDir(const std::string& base) {
  std::string tmpl = base + "/tolvin-store-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

// CPU time of the calling thread: unlike wall time, barely moved by other
// work on the machine.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The floor: each batch's bytes appended to a plain file with one
// fdatasync, as any durable store must at least do.
class RawFloor {
 public:
  RawFloor(const std::filesystem::path& file, size_t batch_bytes)
      : fd_(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        buf_(batch_bytes, 'r') {
    if (fd_ < 0) {
      std::perror("open");
      std::exit(1);
    }
  }
  ~RawFloor() { close(fd_); }

  // Seconds one batch took.
  double Batch() {
    const auto start = std::chrono::steady_clock::now();
    if (write(fd_, buf_.data(), buf_.size()) != static_cast<ssize_t>(buf_.size()) ||
        fdatasync(fd_) != 0) {
      std::perror("write/fdatasync");
      std::exit(1);
    }
    return Seconds(std::chrono::steady_clock::now() - start).count();
  }

 private:
  int fd_;
  std::string buf_;
};

}  // namespace

int main(int argc, char** argv) {
  int batches = 200;
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--batches") batches = std::atoi(argv[i + 1]);
    if (flag == "--dir") base = argv[i + 1];
  }
  const std::filesystem::path dir = MakeTempDir(base);

  std::vector<Event> templ;
  size_t batch_bytes = 0;
  std::string value;
  for (int i = 0; i < kBatchSize; ++i) {
    templ.push_back(MakeEvent(i));
    // The raw floor writes what the store would: each record with its acceptance time.
    (void)tolvin::store::EncodeRecord(templ.back(), 1, &value);
    batch_bytes += value.size();
  }

  RawFloor raw(dir / "raw.bin", batch_bytes);

  tolvin::store::Store store(dir / "store", nullptr);
  tolvin::Status st = store.Open(tolvin::Context::Background());
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.message().c_str());
    return 1;
  }
  // Store and floor batches alternate, so both see the same state of a disk
  // that other work on the machine may be using too.
  double store_secs = 0, store_cpu_secs = 0, raw_secs = 0;
  for (int b = 0; b < batches; ++b) {
    raw_secs += raw.Batch();
    std::vector<Event> batch = templ;  // Fresh, unstamped events each time.
    std::vector<Event*> ptrs;
    for (Event& e : batch) ptrs.push_back(&e);
    const double cpu_start = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    st = store.AppendBatch(tolvin::Context::Background(), ptrs);
    store_secs += Seconds(std::chrono::steady_clock::now() - start).count();
    store_cpu_secs += ThreadCpuSeconds() - cpu_start;
    if (!st.ok()) {
      std::fprintf(stderr, "%s\n", st.message().c_str());
      return 1;
    }
  }
  (void)store.Close();

  const double events = static_cast<double>(batches) * kBatchSize;
  const double store_rate = events / store_secs, raw_rate = events / raw_secs;
  std::printf("batches: %d of %d events, %.0f bytes per event encoded\n", batches, kBatchSize,
              static_cast<double>(batch_bytes) / kBatchSize);
  std::printf("store append (durable commit per batch): %10.0f events/s  %7.1f MiB/s\n", store_rate,
              store_rate * batch_bytes / kBatchSize / (1 << 20));
  std::printf("raw write+fdatasync of the same bytes:   %10.0f events/s  %7.1f MiB/s\n", raw_rate,
              raw_rate * batch_bytes / kBatchSize / (1 << 20));
  std::printf("store CPU per event (this thread): %.2f us\n", store_cpu_secs / events * 1e6);
  std::printf("store / raw floor: %.2f (target >= 0.25; store target >= 20000 events/s)\n",
              store_rate / raw_rate);
  std::filesystem::remove_all(dir);
  return 0;
}
