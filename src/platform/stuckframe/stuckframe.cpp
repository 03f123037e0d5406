#include "platform/stuckframe/stuckframe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/strings.h"
#include "base/wait_reason.h"

namespace tolvin::stuckframe {

struct ScopedTask::State {
  std::int64_t id = 0;
  std::string name;
  WaitSlot wait;
  std::mutex mu;
  struct Entry {
    const char* func;
    const char* file;
    int line;
  };
  std::vector<Entry> frames;  // Guarded by mu. Outermost first.
};

namespace {

struct Registry {
  std::mutex mu;
  std::vector<std::shared_ptr<ScopedTask::State>> tasks;  // Guarded by mu. By registration.
  std::atomic<std::int64_t> next_id{2};                   // 1 is the main task.
};

Registry& TheRegistry() {
  static Registry* r = new Registry();  // Never destroyed: tasks may end after exit begins.
  return *r;
}

ScopedTask::State*& CurrentTask() {
  thread_local ScopedTask::State* task = nullptr;
  return task;
}

// Task names are ours, but keep them from breaking the header's syntax.
std::string CleanName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '[' || c == ']' || c == '"' || c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

// Appends to a bounded buffer; once full, the rest is cut.
class Sink {
 public:
  Sink(char* buf, std::size_t cap) : buf_(buf), cap_(cap) {}
  void Add(std::string_view s) {
    std::size_t n = std::min(s.size(), cap_ - len_);
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
  }
  std::size_t len() const { return len_; }

 private:
  char* buf_;
  std::size_t cap_;
  std::size_t len_ = 0;
};

std::string_view FirstLine(std::string_view block) { return block.substr(0, block.find('\n')); }

std::vector<std::string_view> Lines(std::string_view block) {
  std::vector<std::string_view> out;
  while (true) {
    auto nl = block.find('\n');
    out.push_back(block.substr(0, nl));
    if (nl == std::string_view::npos) break;
    block.remove_prefix(nl + 1);
  }
  return out;
}

Frame Describe(std::string_view block) {
  Frame f;
  std::string_view header = FirstLine(block);
  auto open = header.find('[');
  auto close = header.find(']');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    std::string_view state = header.substr(open + 1, close - open - 1);
    f.wait = std::string(state.substr(0, state.find(',')));
  }
  std::vector<std::string_view> lines = Lines(block);
  std::string own = std::string(kPackageRoot) + "/";
  for (std::size_t i = 1; i < lines.size(); i += 2) {
    std::string_view fn = lines[i];
    if (fn.substr(0, own.size()) != own) continue;
    auto paren = fn.rfind('(');
    if (paren != std::string_view::npos && paren > 0) fn = fn.substr(0, paren);
    std::string_view loc;
    if (i + 1 < lines.size()) {
      loc = TrimSpace(lines[i + 1]);
      loc = loc.substr(0, loc.find(' '));
    }
    auto slash = fn.rfind('/');
    std::string_view name = slash == std::string_view::npos ? fn : fn.substr(slash + 1);
    f.at = SourcePath(loc) + " " + std::string(name);
    break;
  }
  return f;
}

bool Runs(std::string_view block, std::string_view want_prefix) {
  for (std::string_view line : Lines(block)) {
    if (line.substr(0, want_prefix.size()) == want_prefix) return true;
  }
  return false;
}

}  // namespace

std::string SourcePath(std::string_view location) {
  std::string p(location);
  std::replace(p.begin(), p.end(), '\\', '/');
  auto at = p.rfind("/internal/");
  if (at != std::string::npos) return p.substr(at + 1);
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

Frame Parse(std::string_view dump, std::string_view func, bool fallback_main) {
  const std::string want = std::string(kPackageRoot) + "/" + std::string(func) + "(";
  std::string_view main_block;
  bool main_seen = false;
  while (true) {
    auto sep = dump.find("\n\n");
    std::string_view block = dump.substr(0, sep);
    if (Runs(block, want)) return Describe(block);
    if (!main_seen && FirstLine(block).substr(0, 7) == "task 1 ") {
      main_block = block;
      main_seen = true;
    }
    if (sep == std::string_view::npos) break;
    dump.remove_prefix(sep + 2);
  }
  if (fallback_main && main_seen) return Describe(main_block);
  return Frame{};
}

std::size_t AllStacks(char* buf, std::size_t cap) {
  Registry& r = TheRegistry();
  std::vector<std::shared_ptr<ScopedTask::State>> tasks;
  {
    std::lock_guard lock(r.mu);
    tasks = r.tasks;
  }
  // The main task first, as a run time lists it; the rest by registration.
  std::stable_partition(tasks.begin(), tasks.end(), [](const auto& t) { return t->id == 1; });
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
  Sink out(buf, cap);
  bool first = true;
  for (const auto& t : tasks) {
    if (!first) out.Add("\n");
    first = false;
    const char* reason = t->wait.reason.load(std::memory_order_acquire);
    std::string state = reason ? reason : "running";
    std::int64_t since = t->wait.since_ns.load(std::memory_order_relaxed);
    if (reason && since > 0 && now_ns - since >= std::int64_t{60'000'000'000}) {
      std::int64_t minutes = (now_ns - since) / 60'000'000'000;
      state += ", " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    out.Add("task " + std::to_string(t->id) + " \"" + t->name + "\" [" + state + "]:\n");
    std::vector<ScopedTask::State::Entry> frames;
    {
      std::lock_guard lock(t->mu);
      frames = t->frames;
    }
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      out.Add(std::string(kPackageRoot) + "/" + it->func + "(...)\n\t" + it->file + ":" +
              std::to_string(it->line) + "\n");
    }
  }
  return out.len();
}

Frame Capture(std::string_view func, bool fallback_main) {
  constexpr std::size_t kStart = 64 << 10;
  constexpr std::size_t kLimit = 8 << 20;
  std::vector<char> buf(kStart);
  std::size_t n = AllStacks(buf.data(), buf.size());
  while (n == buf.size() && buf.size() < kLimit) {
    buf.resize(std::min(buf.size() * 2, kLimit));
    n = AllStacks(buf.data(), buf.size());
  }
  return Parse(std::string_view(buf.data(), n), func, fallback_main);
}

ScopedTask::ScopedTask(std::string name, Kind kind) {
  if (CurrentTask() != nullptr) return;
  Registry& r = TheRegistry();
  state_ = std::make_shared<State>();
  state_->id = kind == Kind::kMain ? 1 : r.next_id.fetch_add(1);
  state_->name = CleanName(name);
  {
    std::lock_guard lock(r.mu);
    r.tasks.push_back(state_);
  }
  CurrentTask() = state_.get();
  CurrentWaitSlot() = &state_->wait;
}

ScopedTask::~ScopedTask() {
  if (!state_) return;
  CurrentTask() = nullptr;
  CurrentWaitSlot() = nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.tasks.erase(std::remove(r.tasks.begin(), r.tasks.end(), state_), r.tasks.end());
}

ScopedFrame::ScopedFrame(const char* func, const char* file, int line) : task_(CurrentTask()) {
  if (task_ == nullptr) return;
  std::lock_guard lock(task_->mu);
  task_->frames.push_back({func, file, line});
}

ScopedFrame::~ScopedFrame() {
  if (task_ == nullptr) return;
  std::lock_guard lock(task_->mu);
  if (!task_->frames.empty()) task_->frames.pop_back();
}

}  // namespace tolvin::stuckframe
