#include "lifecycle/lifecycle.h"

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

namespace tolvin::lifecycle {
namespace {

// Runs one hook within the context's deadline. A hook cannot be pre-empted, so
// one that outlives the deadline is abandoned on its thread (the process is
// on its way out, and a forced exit covers a hang) and the deadline error is
// returned in its place.
Status RunBounded(const std::function<Status(const Context&)>& hook, const Context& ctx) {
  if (!ctx.Deadline()) return hook(ctx);
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> result = done->get_future();
  std::thread([hook, ctx, done] { done->set_value(hook(ctx)); }).detach();
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (ctx.Done()) {
      // A last look: the hook may have finished just as the deadline passed.
      if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      return ctx.Err();
    }
  }
  return result.get();
}

}  // namespace

void Container::SetEventLogger(std::shared_ptr<EventLogger> logger) {
  events_ = std::move(logger);
  Emit({.kind = Event::Kind::kLoggerInitialized});
}

void Container::Emit(Event e) {
  if (events_) events_->LogEvent(e);
}

Result<std::shared_ptr<void>> Container::GetErased(const Key& key, const std::string& type_name) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    return Status(fmt::format("missing type: {}{}", type_name,
                              key.name.empty() ? "" : fmt::format(" (name \"{}\")", key.name)));
  }
  Entry& e = it->second;
  if (e.built) return e.value;
  if (!e.error.ok()) return e.error;
  if (e.building) return Status(fmt::format("cycle detected in dependency graph: {}", type_name));
  e.building = true;
  auto r = e.make(*this);
  // `it` stays valid: std::map iterators survive inserts.
  e.building = false;
  if (!r.ok()) {
    e.error =
        Errorf("could not build arguments for function \"{}\": {}", e.constructor, r.status());
    Emit({.kind = Event::Kind::kRun, .module = e.module, .name = e.constructor, .error = e.error});
    return e.error;
  }
  e.value = *r;
  e.built = true;
  Emit({.kind = Event::Kind::kRun, .module = e.module, .name = e.constructor});
  return e.value;
}

void Container::Invoke(std::string module, std::string function,
                       std::function<Status(Container&)> fn) {
  invocations_.push_back({std::move(module), std::move(function), std::move(fn)});
}

void Container::AppendHook(Hook hook) { hooks_.push_back(std::move(hook)); }

Status Container::Build() {
  for (auto& inv : invocations_) {
    Emit({.kind = Event::Kind::kInvoking, .module = inv.module, .function = inv.function});
    Status s = inv.fn(*this);
    Emit({.kind = Event::Kind::kInvoked,
          .module = inv.module,
          .function = inv.function,
          .error = s});
    TOLVIN_RETURN_IF_ERROR(s);
  }
  return OkStatus();
}

Status Container::Start(const Context& ctx) {
  Status failure;
  for (; started_ < hooks_.size(); ++started_) {
    const Hook& h = hooks_[started_];
    if (Status s = ctx.Err(); !s.ok()) {
      failure = s;
      break;
    }
    if (!h.on_start) continue;
    Emit({.kind = Event::Kind::kOnStartExecuting, .callee = h.callee, .caller = h.caller});
    Status s = RunBounded(h.on_start, ctx);
    Emit({.kind = Event::Kind::kOnStartExecuted,
          .callee = h.callee,
          .caller = h.caller,
          .error = s});
    if (!s.ok()) {
      failure = s;
      break;
    }
  }
  if (failure.ok()) {
    Emit({.kind = Event::Kind::kStarted});
    return OkStatus();
  }
  Emit({.kind = Event::Kind::kRollingBack, .error = failure});
  // The rollback gets its own budget: the start context may be the one that ran out.
  Status rb = Stop(Context::Background().WithTimeout(std::chrono::seconds(15)));
  Emit({.kind = Event::Kind::kRolledBack, .error = rb});
  return failure;
}

std::vector<size_t> Container::StopOrder(size_t n) const {
  std::vector<size_t> order;
  for (size_t i = n; i > 0; --i) order.push_back(i - 1);
  // A hook moves to just after the last hook of a module it stops after,
  // pass after pass until none moves. A loop of such needs would move hooks
  // for ever: the passes are bounded, and the order the last one left
  // stands.
  for (size_t pass = 0; pass < n * n; ++pass) {
    bool moved = false;
    for (size_t pos = 0; pos < order.size(); ++pos) {
      const Hook& h = hooks_[order[pos]];
      if (h.stop_after.empty()) continue;
      size_t last = pos;
      for (size_t later = pos + 1; later < order.size(); ++later) {
        const std::string& caller = hooks_[order[later]].caller;
        for (const std::string& m : h.stop_after) {
          if (m == caller) last = later;
        }
      }
      if (last == pos) continue;
      const size_t index = order[pos];
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(pos));
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(last), index);
      moved = true;
    }
    if (!moved) break;
  }
  return order;
}

Status Container::Stop(const Context& ctx) {
  std::vector<Status> errors;
  const std::vector<size_t> order = StopOrder(started_);
  started_ = 0;
  for (size_t index : order) {
    if (Status s = ctx.Err(); !s.ok()) {
      errors.push_back(s);
      break;
    }
    const Hook& h = hooks_[index];
    if (!h.on_stop) continue;
    Emit({.kind = Event::Kind::kOnStopExecuting, .callee = h.callee, .caller = h.caller});
    Status s = RunBounded(h.on_stop, ctx);
    Emit(
        {.kind = Event::Kind::kOnStopExecuted, .callee = h.callee, .caller = h.caller, .error = s});
    if (!s.ok()) errors.push_back(s);
  }
  Status joined = Join(errors);
  Emit({.kind = Event::Kind::kStopped, .error = joined});
  return joined;
}

void Container::Shutdown(int exit_code, std::string signal) {
  {
    std::lock_guard lock(mu_);
    if (shutdown_code_) return;
    shutdown_code_ = exit_code;
  }
  if (!signal.empty()) Emit({.kind = Event::Kind::kStopping, .signal = std::move(signal)});
  cv_.notify_all();
}

int Container::WaitShutdown(std::stop_token stop) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, stop, [&] { return shutdown_code_.has_value(); });
  return shutdown_code_.value_or(0);
}

std::optional<int> Container::ShutdownRequested() const {
  std::lock_guard lock(mu_);
  return shutdown_code_;
}

Status Join(const std::vector<Status>& errors) {
  std::vector<Status> bad;
  for (const Status& s : errors) {
    if (!s.ok()) bad.push_back(s);
  }
  if (bad.empty()) return OkStatus();
  if (bad.size() == 1) return bad[0];
  std::string text;
  for (const Status& s : bad) {
    if (!text.empty()) text += "; ";
    text += s.message();
  }
  // Keep every cause testable by identity.
  return Status::WithCauses(std::move(text), std::move(bad));
}

}  // namespace tolvin::lifecycle
