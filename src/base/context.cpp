#include "base/context.h"

#include <functional>

namespace tolvin {

struct Context::State {
  std::stop_source source;
  std::optional<Clock::Time> deadline;
  Clock* clock = nullptr;
  std::shared_ptr<State> parent;  // Keeps the parent's callback target alive.
  std::optional<std::stop_callback<std::function<void()>>> link;
};

Context Context::Background() {
  static const std::shared_ptr<State> bg = [] {
    auto s = std::make_shared<State>();
    s->source = std::stop_source(std::nostopstate);
    s->clock = &Clock::Real();
    return s;
  }();
  return Context(bg);
}

Context Context::FromStopToken(std::stop_token token, Clock& clock) {
  auto s = std::make_shared<State>();
  s->clock = &clock;
  std::stop_source src = s->source;
  s->link.emplace(token, std::function<void()>([src]() mutable { src.request_stop(); }));
  return Context(std::move(s));
}

Context Context::WithCancel() const {
  auto s = std::make_shared<State>();
  s->clock = state_->clock;
  s->deadline = state_->deadline;
  s->parent = state_;
  if (state_->source.stop_possible()) {
    std::stop_source src = s->source;
    s->link.emplace(state_->source.get_token(),
                    std::function<void()>([src]() mutable { src.request_stop(); }));
  }
  return Context(std::move(s));
}

Context Context::WithDeadline(Clock::Time deadline) const {
  Context c = WithCancel();
  if (!c.state_->deadline || deadline < *c.state_->deadline) c.state_->deadline = deadline;
  return c;
}

Context Context::WithTimeout(Clock::Duration timeout) const {
  return WithDeadline(clock().Now() + timeout);
}

void Context::Cancel() const { state_->source.request_stop(); }

bool Context::Done() const { return !Err().ok(); }

Status Context::Err() const {
  if (state_->source.stop_requested()) return ErrCanceled;
  if (state_->deadline && state_->clock->Now() >= *state_->deadline) return ErrDeadlineExceeded;
  return OkStatus();
}

std::optional<Clock::Time> Context::Deadline() const { return state_->deadline; }

std::stop_token Context::token() const { return state_->source.get_token(); }

Clock& Context::clock() const { return *state_->clock; }

bool Context::SleepUntil(Clock::Time t, const Wakeup* wake) const {
  if (state_->deadline && *state_->deadline < t) t = *state_->deadline;
  clock().SleepUntil(token(), t, wake);
  return !Done();
}

}  // namespace tolvin
