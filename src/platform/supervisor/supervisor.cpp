#include "platform/supervisor/supervisor.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"
#include "platform/backoff/backoff.h"
#include "platform/crashlog/crashlog.h"
#include "platform/stuckframe/stuckframe.h"

namespace tolvin::supervisor {

namespace {

class NoLiveness final : public Liveness {
 public:
  void Report() override {}
};

Status RunOnce(const Context& ctx, const Worker& worker, Liveness& liveness,
               const crashlog::Recorder& recorder) {
  crashlog::ScopedThrowCapture capture;
  try {
    return worker(ctx, liveness);
  } catch (...) {
    recorder.RecordPanic(crashlog::kPanic, std::current_exception());
    return ErrWorkerPanicked;
  }
}

}  // namespace

Liveness& Unwatched() {
  static NoLiveness* none = new NoLiveness();  // Never destroyed: detached loops use it.
  return *none;
}

Option WithLiveness(std::shared_ptr<Liveness> liveness) {
  return [l = std::move(liveness)](Options& o) { o.liveness = l; };
}

Option WithOnBudgetExceeded(std::function<void(const std::string&)> fn) {
  return [fn = std::move(fn)](Options& o) { o.on_budget_exceeded = fn; };
}

Option WithClock(Clock& clock) {
  return [c = &clock](Options& o) { o.clock = c; };
}

Option WithRandom(std::function<double()> random) {
  return [r = std::move(random)](Options& o) { o.random = r; };
}

BudgetTracker::BudgetTracker(int budget, std::chrono::nanoseconds window)
    : budget_(budget), window_(window) {}

bool BudgetTracker::Record(Clock::Time t) {
  if (budget_ <= 0 || window_.count() <= 0) return false;
  const Clock::Time floor = t - window_;
  times_.erase(
      std::remove_if(times_.begin(), times_.end(), [&](Clock::Time p) { return !(p > floor); }),
      times_.end());
  times_.push_back(t);
  if (static_cast<int>(times_.size()) > budget_) {
    if (exceeded_) return false;
    exceeded_ = true;
    return true;
  }
  exceeded_ = false;
  return false;
}

void RunWithOptions(const Context& ctx, const std::string& name, const Worker& worker,
                    const std::shared_ptr<log::Logger>& logger_in, const Options& options) {
  std::shared_ptr<log::Logger> logger = logger_in ? logger_in : log::Discard();
  stuckframe::ScopedTask task(name);
  TOLVIN_STUCK_FRAME("internal/platform/supervisor.RunWithOptions");
  Clock& clock = *options.clock;
  const Backoff& b = options.backoff;
  const backoff::Schedule schedule{
      .initial = b.initial, .max = b.max, .multiplier = b.multiplier, .jitter = b.jitter};
  crashlog::Recorder recorder(logger);
  BudgetTracker budget(b.budget, b.window);
  Liveness& liveness = options.liveness ? *options.liveness : Unwatched();
  int consecutive = 0;
  while (true) {
    const Clock::Time started = clock.Now();
    liveness.Report();
    Status result = RunOnce(ctx, worker, liveness, recorder);
    if (ctx.Done()) return;
    // A run as long as the backoff ceiling starts the backoff afresh.
    if (b.max.count() > 0 && clock.Now() - started >= b.max) consecutive = 0;
    ++consecutive;
    if (!result.ok()) {
      logger->Warn("supervised worker crashed; restarting",
                   {{"worker", name}, {"error", result}, {"consecutive", consecutive}});
    } else {
      logger->Warn("supervised worker exited before shutdown; restarting",
                   {{"worker", name}, {"consecutive", consecutive}});
    }
    if (budget.Record(clock.Now())) {
      logger->Error("supervised worker crash-loop budget exceeded",
                    {{"worker", name}, {"restarts", budget.count()}, {"window", b.window}});
      if (options.on_budget_exceeded) options.on_budget_exceeded(name);
    }
    double r = options.random ? options.random() : backoff::Rand();
    if (!ctx.SleepFor(schedule.Delay(std::max(consecutive - 1, 0), r))) return;
  }
}

struct Process::Shared {
  std::string name;
  Worker worker;
  std::shared_ptr<log::Logger> logger;
  Options options;

  std::mutex mu;
  bool started = false;         // Guarded by mu.
  bool done = false;            // Guarded by mu.
  std::optional<Context> ctx;   // Guarded by mu; set by Start.
  std::vector<Wakeup> waiters;  // Guarded by mu.
};

Process::Process(std::string name, Worker worker, std::shared_ptr<log::Logger> logger,
                 std::vector<Option> options)
    : name_(name), shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->worker = std::move(worker);
  shared_->logger = logger ? std::move(logger) : log::Discard();
  for (const Option& o : options) {
    if (o) o(shared_->options);
  }
}

Process::~Process() { Cancel(); }

void Process::Start() {
  std::shared_ptr<Shared> s = shared_;
  Context ctx = Context::FromStopToken(std::stop_token(), *s->options.clock);
  {
    std::lock_guard lock(s->mu);
    if (s->started) return;
    s->started = true;
    s->ctx = ctx;
  }
  std::thread([s, ctx] {
    RunWithOptions(ctx, s->name, s->worker, s->logger, s->options);
    std::vector<Wakeup> waiters;
    {
      std::lock_guard lock(s->mu);
      s->done = true;
      waiters.swap(s->waiters);
    }
    for (const Wakeup& w : waiters) w.Notify();
  }).detach();
}

void Process::Cancel() {
  std::optional<Context> ctx;
  {
    std::lock_guard lock(shared_->mu);
    ctx = shared_->ctx;
  }
  if (ctx) ctx->Cancel();
}

Status Process::Stop(const Context& ctx) {
  Cancel();
  return Wait(ctx);
}

Status Process::Wait(const Context& ctx) {
  Shared& s = *shared_;
  Wakeup wake;
  {
    std::lock_guard lock(s.mu);
    if (!s.started || s.done) return OkStatus();
    s.waiters.push_back(wake);
  }
  auto ended = [&] {
    std::lock_guard lock(s.mu);
    return s.done;
  };
  while (!ended()) {
    if (!ctx.SleepFor(std::chrono::hours(1), &wake)) break;
  }
  {
    std::lock_guard lock(s.mu);
    auto same = [&](const Wakeup& w) { return w.state() == wake.state(); };
    s.waiters.erase(std::remove_if(s.waiters.begin(), s.waiters.end(), same), s.waiters.end());
    if (s.done) return OkStatus();
  }
  Status err = ctx.Err();
  s.logger->Warn("supervised worker did not stop within the shutdown deadline",
                 {{"worker", s.name}, {"error", err}});
  return Errorf("{}: {}: {}", ErrWorkerNotStopped, Quote(s.name), err);
}

namespace {

constexpr Clock::Duration kWaitingReportInterval = std::chrono::seconds(60);

}  // namespace

std::function<void()> WhileWaiting(Liveness* liveness, Clock& clock, Clock::Time until) {
  if (liveness == nullptr || until < clock.Now() + kWaitingReportInterval) return [] {};
  return WhileWaiting(liveness, clock);
}

std::function<void()> WhileWaiting(Liveness* liveness, Clock& clock) {
  if (liveness == nullptr) return [] {};
  auto reporter = std::make_shared<std::jthread>([liveness, &clock](std::stop_token stop) {
    Clock::Time next = clock.Now() + kWaitingReportInterval;
    while (clock.SleepUntil(stop, next)) {
      liveness->Report();
      next += kWaitingReportInterval;
    }
  });
  return [reporter] {
    reporter->request_stop();
    if (reporter->joinable()) reporter->join();
  };
}

}  // namespace tolvin::supervisor
