// Container is the daemon's small dependency-injection and lifecycle layer.
// Each component's wiring unit (its module's wiring.cpp, registering under the
// component's name with "fx") registers constructors and supplied values;
// Build() runs the invoked functions, which pull constructors on need, and
// each constructor appends its component's start and stop hooks as it runs. So start order follows
// need; Stop() walks the hooks backwards.
//
//   void store::Wire(lifecycle::Container& c) {
//     c.Provide<store::Store>("storefx", "store::Store::Store", [](lifecycle::Container& c)
//         -> Result<std::shared_ptr<store::Store>> {
//       TOLVIN_ASSIGN_OR_RETURN(auto cfg, c.Get<store::Configuration>());
//       auto s = std::make_shared<store::Store>(*cfg);
//       c.AppendHook({.callee = "store::Store::Open", .caller = "storefx",
//                     .on_start = [s](const Context& ctx) { return s->Open(ctx); },
//                     .on_stop = [s](const Context&) { return s->Close(); }});
//       return s;
//     });
//   }
//
// Registration, Build, Start and Stop run on one task. Shutdown() may be
// called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context.h"
#include "base/status.h"

namespace tolvin::lifecycle {

// One address per type: the container's key for it. The program is built
// without run-time type information (its tables are relocated, so written, at
// every start of the hook), so typeid is not available.
template <typename T>
struct TypeTag {
  static constexpr char kId = 0;
};

template <typename T>
constexpr const void* TypeKey() {
  return &TypeTag<std::remove_cv_t<T>>::kId;
}

// A readable name for a type, for errors and the container's event log.
template <typename T>
std::string TypeName() {
  std::string_view p = __PRETTY_FUNCTION__;
  auto start = p.find("T = ");
  if (start == std::string_view::npos) return std::string(p);
  start += 4;
  auto end = p.find_first_of(";]", start);
  return std::string(p.substr(start, end - start));
}

struct Hook {
  std::string callee = {};  // The hook's function, e.g. "store::Store::Open".
  std::string caller = {};  // The wiring module that registered it, e.g. "storefx".
  // The wiring modules (callers) whose hooks must have stopped before this
  // one stops, whichever was appended first: a need the order of
  // construction does not show, such as a flush of what workers built
  // elsewhere hand over.
  std::vector<std::string> stop_after = {};
  std::function<Status(const Context&)> on_start = {};  // May be empty.
  std::function<Status(const Context&)> on_stop = {};   // May be empty.
};

// One thing the container did, for its event log.
struct Event {
  enum class Kind {
    kOnStartExecuting,
    kOnStartExecuted,
    kOnStopExecuting,
    kOnStopExecuted,
    kSupplied,
    kProvided,
    kRun,
    kInvoking,
    kInvoked,
    kStarted,
    kStopping,
    kStopped,
    kRollingBack,
    kRolledBack,
    kLoggerInitialized,
  };
  Kind kind = Kind::kRun;
  std::string callee = {}, caller = {}, type = {}, module = {}, constructor = {}, name = {},
              function = {}, signal = {};
  Status error = {};
};

class EventLogger {
 public:
  virtual ~EventLogger() = default;
  virtual void LogEvent(const Event& e) = 0;
};

class Container {
 public:
  Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  void SetEventLogger(std::shared_ptr<EventLogger> logger);

  // A ready value, optionally under a name (e.g. "logDestination").
  template <typename T>
  void Supply(std::string module, std::shared_ptr<T> value, std::string name = {}) {
    Key k{TypeKey<T>(), std::move(name)};
    Entry& e = entries_[k];
    e.module = module;
    e.value = std::move(value);
    e.built = true;
    Emit({.kind = Event::Kind::kSupplied, .type = TypeName<T>(), .module = std::move(module)});
  }

  // A constructor run the first time someone needs a T.
  template <typename T>
  void Provide(std::string module, std::string constructor,
               std::function<Result<std::shared_ptr<T>>(Container&)> make, std::string name = {}) {
    Key k{TypeKey<T>(), name};
    Entry& e = entries_[k];
    e.module = module;
    e.constructor = constructor;
    e.make = [make = std::move(make)](Container& c) -> Result<std::shared_ptr<void>> {
      TOLVIN_ASSIGN_OR_RETURN(auto r, make(c));
      return std::static_pointer_cast<void>(r);
    };
    e.type = TypeName<T>();
    Emit({.kind = Event::Kind::kProvided,
          .type = e.type,
          .module = std::move(module),
          .constructor = std::move(constructor)});
  }

  // The T, built on first need. Errors: missing type, dependency cycle, or
  // the constructor's own error.
  template <typename T>
  Result<std::shared_ptr<T>> Get(std::string name = {}) {
    TOLVIN_ASSIGN_OR_RETURN(auto r, GetErased(Key{TypeKey<T>(), std::move(name)}, TypeName<T>()));
    return std::static_pointer_cast<T>(r);
  }

  // The T when one was provided or supplied (built on need), else nullptr.
  // For optional dependencies; a constructor's error is still returned.
  template <typename T>
  Result<std::shared_ptr<T>> Optional(std::string name = {}) {
    if (!entries_.count(Key{TypeKey<T>(), name})) return std::shared_ptr<T>();
    return Get<T>(std::move(name));
  }

  // A function run by Build(), in registration order, to pull what it needs.
  void Invoke(std::string module, std::string function, std::function<Status(Container&)> fn);

  // Appends a component's hooks; constructors call this as they run.
  void AppendHook(Hook hook);

  // Runs the invoked functions. Errors are returned as they are; the daemon
  // wraps them ("daemon: build: %w").
  Status Build();

  // Runs the start hooks in order. A failure (or `ctx` running out) stops the
  // hooks already started, in reverse, and returns the start error. With a
  // deadline on `ctx`, a hook still running at the deadline is abandoned.
  Status Start(const Context& ctx);
  // Runs the stop hooks of started components in reverse, except that a hook
  // waits for the hooks its stop_after names. Every hook runs
  // even when an earlier one failed, until `ctx` is done: the rest are then
  // skipped and its error joins the result.
  Status Stop(const Context& ctx);

  // Asks the application to end with `exit_code`. Only the first request
  // counts. Any thread.
  void Shutdown(int exit_code, std::string signal = {});
  // Blocks until a shutdown request (or `stop`), and returns its exit code
  // (0 when woken by `stop` alone).
  int WaitShutdown(std::stop_token stop = {});
  std::optional<int> ShutdownRequested() const;

  // Number of hooks registered so far.
  size_t HookCount() const { return hooks_.size(); }

 private:
  struct Key {
    const void* type;
    std::string name;
    bool operator<(const Key& o) const {
      return type != o.type ? std::less<const void*>()(type, o.type) : name < o.name;
    }
  };
  struct Entry {
    std::string module, constructor, type;
    std::function<Result<std::shared_ptr<void>>(Container&)> make;
    std::shared_ptr<void> value;
    bool built = false;
    bool building = false;
    Status error;  // A constructor error is remembered, not retried.
  };
  struct Invocation {
    std::string module, function;
    std::function<Status(Container&)> fn;
  };

  Result<std::shared_ptr<void>> GetErased(const Key& key, const std::string& type_name);
  // The first `n` hooks' indices in stop order.
  std::vector<size_t> StopOrder(size_t n) const;
  void Emit(Event e);

  std::shared_ptr<EventLogger> events_;
  std::map<Key, Entry> entries_;
  std::vector<Invocation> invocations_;
  std::vector<Hook> hooks_;
  size_t started_ = 0;  // Hooks whose start ran (successfully).

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<int> shutdown_code_;  // Guarded by mu_.
};

// Joins errors into one: "a; b". OK when all are OK.
Status Join(const std::vector<Status>& errors);

}  // namespace tolvin::lifecycle
