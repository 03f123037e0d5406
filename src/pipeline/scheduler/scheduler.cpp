#include "pipeline/scheduler/scheduler.h"

#include <exception>
#include <string>

#include "platform/crashlog/crashlog.h"
#include "platform/supervisor/supervisor.h"

namespace tolvin::scheduler {
namespace {

Outcome RunJob(const Context& ctx, Job& job, Clock::Duration timeout,
               const crashlog::Recorder& recorder, log::Logger* logger) {
  Context job_ctx = ctx.WithTimeout(timeout);
  Outcome outcome = Outcome::kFail;
  try {
    outcome = job.Run(job_ctx);
  } catch (...) {
    recorder.RecordPanic(crashlog::kPanic, std::current_exception());
    if (logger) {
      logger->Warn("scheduler: job panicked; recovered, continuing tick", {{"job", job.Name()}});
    }
    outcome = Outcome::kFail;
  }
  job_ctx.Cancel();
  return outcome;
}

void RunJobs(const Context& ctx, const Loop& loop, const crashlog::Recorder& recorder,
             supervisor::Liveness* liveness) {
  for (const std::shared_ptr<Job>& job : loop.jobs) {
    Outcome outcome = RunJob(ctx, *job, loop.job_timeout, recorder, loop.logger.get());
    if (liveness) liveness->Report();
    loop.heartbeat.Beat();
    if (loop.logger) {
      loop.logger->Debug("scheduler: job ran",
                         {{"job", job->Name()}, {"outcome", OutcomeText(outcome)}});
    }
  }
}

}  // namespace

std::string_view OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return "ok";
    case Outcome::kFail:
      return "fail";
    case Outcome::kSkip:
      return "skip";
  }
  return "fail";
}

bool Throttle::Ready(Clock::WallTime now) const {
  if (interval_ <= Clock::Duration::zero()) return true;
  std::lock_guard lock(mu_);
  if (!marked_ || now < last_) return true;
  return now - last_ >= interval_;
}

void Throttle::Mark(Clock::WallTime now) {
  std::lock_guard lock(mu_);
  last_ = now;
  marked_ = true;
}

bool Ready(const Throttle* throttle, Clock::WallTime now) {
  return throttle == nullptr || throttle->Ready(now);
}

void Mark(Throttle* throttle, Clock::WallTime now) {
  if (throttle) throttle->Mark(now);
}

Clock::Duration NextTick(Clock::Duration interval, std::mt19937_64& rng) {
  if (interval <= Clock::Duration::zero()) return Clock::Duration::zero();
  const std::int64_t bound = interval.count() * 20 / 100;
  if (bound <= 0) return interval;
  std::uniform_int_distribution<std::int64_t> jitter(0, bound - 1);
  return interval + Clock::Duration(jitter(rng));
}

Status Run(const Context& ctx, const Loop& loop, supervisor::Liveness* liveness) {
  const crashlog::Recorder recorder(loop.logger);
  // Throw sites inside jobs are captured for the panic record.
  crashlog::ScopedThrowCapture capture;
  std::mt19937_64 rng(loop.seed ? *loop.seed : std::random_device{}());
  Clock& clock = ctx.clock();
  // Armed before each tick, so a tick that outlasts the delay is followed
  // at once by the next.
  Clock::Time next = clock.Now() + NextTick(loop.interval, rng);
  for (;;) {
    if (liveness) liveness->Report();
    RunJobs(ctx, loop, recorder, liveness);
    loop.heartbeat.Beat();
    std::function<void()> stop_waiting = supervisor::WhileWaiting(liveness, clock, next);
    const bool fired = ctx.SleepUntil(next);
    stop_waiting();
    if (!fired) return ctx.Err();
    next = clock.Now() + NextTick(loop.interval, rng);
  }
}

}  // namespace tolvin::scheduler
