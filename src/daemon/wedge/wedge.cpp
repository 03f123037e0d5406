#include "daemon/wedge/wedge.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "json/json.h"

namespace tolvin::wedge {

namespace {

Status Malformed(std::string_view what) { return Errorf("wedge: decode records: {}", what); }

Result<Clock::WallTime> DecodeTime(const json::Node& n) {
  if (n.is_null()) return Clock::WallTime{};
  if (!n.is_string()) return Malformed("time is not a string");
  auto t = ParseRFC3339Nano(n.AsString());
  if (!t) return Malformed("time is not RFC 3339");
  return std::chrono::time_point_cast<Clock::WallTime::duration>(*t);
}

Result<Record> DecodeRecord(const json::Node& n) {
  Record r;
  if (n.is_null()) return r;
  if (!n.is_object()) return Malformed("record is not an object");
  for (const json::Member& m : n.members()) {
    if (m.key == "restarts") {
      if (m.value.is_null()) {
        r.restarts.clear();
        continue;
      }
      if (!m.value.is_array()) return Malformed("restarts is not an array");
      std::vector<Clock::WallTime> times;
      for (json::Node e : m.value.elements()) {
        TOLVIN_ASSIGN_OR_RETURN(auto t, DecodeTime(e));
        times.push_back(t);
      }
      r.restarts = std::move(times);
    } else if (m.key == "last_at") {
      TOLVIN_ASSIGN_OR_RETURN(auto t, DecodeTime(m.value));
      r.last_at = t;
    } else if (m.key == "last_stuck_at") {
      if (m.value.is_null()) continue;
      if (!m.value.is_string()) return Malformed("last_stuck_at is not a string");
      r.last_stuck_at = std::string(m.value.AsString());
    }
  }
  return r;
}

}  // namespace

Result<std::string> EncodeRecords(const std::map<std::string, Record>& records) {
  json::Writer w;
  w.BeginObject(json::Writer::Order::kSorted);
  for (const auto& [name, r] : records) {
    w.Key(name);
    w.BeginObject();
    if (!r.restarts.empty()) {
      w.Key("restarts");
      w.BeginArray();
      for (Clock::WallTime t : r.restarts) w.String(FormatRFC3339Nano(t));
      w.EndArray();
    }
    if (r.last_at != Clock::WallTime{}) {
      w.Key("last_at");
      w.String(FormatRFC3339Nano(r.last_at));
    }
    if (!r.last_stuck_at.empty()) {
      w.Key("last_stuck_at");
      w.String(r.last_stuck_at);
    }
    w.EndObject();
  }
  w.EndObject();
  return w.Finish();
}

Result<std::map<std::string, Record>> DecodeRecords(std::string_view text) {
  TOLVIN_ASSIGN_OR_RETURN(json::Document doc, json::Parse(text), "wedge: decode records");
  std::map<std::string, Record> out;
  json::Node root = doc.root();
  if (root.is_null()) return out;
  if (!root.is_object()) return Malformed("not an object");
  for (const json::Member& m : root.members()) {
    TOLVIN_ASSIGN_OR_RETURN(auto r, DecodeRecord(m.value));
    out[std::string(m.key)] = std::move(r);  // Of repeated names the last wins.
  }
  return out;
}

Watchdog::Watchdog(std::shared_ptr<runspace::StateStore> state, bool relaunch, RestartFunc restart,
                   std::shared_ptr<log::Logger> logger, Options options)
    : state_(std::move(state)),
      relaunch_(relaunch),
      restart_(std::move(restart)),
      logger_(logger ? std::move(logger) : log::Discard()),
      options_(std::move(options)),
      clock_(options_.clock),
      run_ctx_(Context::FromStopToken(std::stop_token(), clock_)) {
  if (!state_) return;
  // A missing or damaged file only means no history: start without it.
  Result<std::string> text = state_->Read();
  if (!text.ok() || text->empty()) return;
  auto records = DecodeRecords(*text);
  if (records.ok()) records_ = std::move(*records);
}

Watchdog::~Watchdog() { Stop(); }

std::shared_ptr<Watch> Watchdog::Watch(Worker worker) {
  auto w = std::shared_ptr<wedge::Watch>(new wedge::Watch(std::move(worker)));
  std::lock_guard lock(mu_);
  watches_.push_back(w);
  return w;
}

std::optional<Watchdog::FollowUp> Watchdog::Evaluate(wedge::Watch& w) {
  const std::uint64_t count = w.reports_.load(std::memory_order_relaxed);
  if (count != w.seen_) {
    w.seen_ = count;
    w.silent_ = 0;
    return std::nullopt;
  }
  if (w.seen_ == 0) return std::nullopt;  // Never reported: not watched.
  if (++w.silent_ != options_.silent_polls) return std::nullopt;

  FollowUp f;
  f.worker = w.worker_.name;
  f.frame = options_.capture ? options_.capture(w.worker_.func)
                             : stuckframe::Capture(w.worker_.func, false);
  const Clock::WallTime now = clock_.WallNow();
  auto recent = [&](Clock::WallTime t) { return now - t < kRestartWindow; };

  Record& record = records_[f.worker];
  std::vector<Clock::WallTime> kept;
  std::copy_if(record.restarts.begin(), record.restarts.end(), std::back_inserter(kept), recent);
  if (relaunch_) {
    std::size_t total = kept.size();
    for (const auto& [name, r] : records_) {
      if (name != f.worker) total += std::count_if(r.restarts.begin(), r.restarts.end(), recent);
    }
    f.restart = total < static_cast<std::size_t>(kRestartBudget);
    // Budget spent: report the stall again after another full silence.
    if (!f.restart) w.silent_ = 0;
  }
  if (f.restart) kept.push_back(now);
  record.restarts = std::move(kept);
  record.last_at = now;
  record.last_stuck_at = f.frame.at + " (" + f.frame.wait + ")";
  Result<std::string> json = EncodeRecords(records_);
  if (json.ok()) f.json = std::move(*json);
  return f;
}

bool Watchdog::Poll() {
  std::vector<FollowUp> follow;
  bool restart = false;
  {
    std::lock_guard lock(mu_);
    for (const auto& w : watches_) {
      std::optional<FollowUp> f = Evaluate(*w);
      if (!f) continue;
      restart = f->restart;
      follow.push_back(std::move(*f));
      if (restart) break;
    }
  }
  for (const FollowUp& f : follow) {
    // A failed write loses only history; the stall is still logged and acted on.
    if (f.json && state_) (void)state_->Write(*f.json);
    log::Attrs attrs{{"worker", f.worker}, {"stuck_at", f.frame.at}, {"wait", f.frame.wait}};
    if (f.restart) {
      attrs.push_back({"exit_code", kExitCode});
      logger_->Error("worker wedged; restarting the daemon", attrs);
      // Only now: the restart's time is on disk before the daemon may exit.
      if (restart_) restart_();
    } else if (relaunch_) {
      logger_->Error("worker wedged; restart budget spent, staying up degraded", attrs);
    } else {
      logger_->Error("worker wedged; nothing relaunches this run mode, staying up degraded", attrs);
    }
  }
  return restart;
}

void Watchdog::Run(const Context& ctx) {
  Clock::Time next = clock_.Now() + options_.poll_interval;
  while (true) {
    if (!clock_.SleepUntil(ctx.token(), next) || ctx.Done()) return;
    next += options_.poll_interval;
    // Like a ticker, drop the ticks a slow poll missed.
    if (Clock::Time now = clock_.Now(); next <= now) next = now + options_.poll_interval;
    if (Poll()) return;
  }
}

void Watchdog::Start() {
  if (task_.joinable()) return;
  task_ = std::jthread([this] { Run(run_ctx_); });
}

void Watchdog::Stop() {
  run_ctx_.Cancel();
  if (task_.joinable()) task_.join();
}

LastWedgeInfo Watchdog::LastWedge() const {
  std::lock_guard lock(mu_);
  LastWedgeInfo best;
  for (const auto& [name, r] : records_) {
    if (r.last_at > best.at) best = {r.last_at, name, r.last_stuck_at};
  }
  return best;
}

std::map<std::string, Record> Watchdog::Records() const {
  std::lock_guard lock(mu_);
  return records_;
}

void ArmForcedExit(Clock& clock, Clock::Duration delay, int code) {
  std::thread([&clock, delay, code] {
    clock.SleepFor(std::stop_token(), delay);
    _exit(code);
  }).detach();
}

RestartFunc DaemonRestart(std::function<void(int)> shutdown, Clock& clock) {
  return [shutdown = std::move(shutdown), &clock] {
    ArmForcedExit(clock, kForcedExitDelay, kExitCode);
    if (shutdown) shutdown(kExitCode);
  };
}

std::vector<supervisor::Option> WorkerOptions(Watchdog* dog, Worker worker,
                                              health::Heartbeat beat) {
  std::vector<supervisor::Option> options;
  if (dog) options.push_back(supervisor::WithLiveness(dog->Watch(std::move(worker))));
  options.push_back(
      supervisor::WithOnBudgetExceeded([beat](const std::string&) { beat.SignalCrashLoop(); }));
  return options;
}

}  // namespace tolvin::wedge
