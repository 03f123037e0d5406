#include "daemon/resourcebounds/wiring.h"

#include "daemon/resourcebounds/resourcebounds.h"

namespace tolvin::resourcebounds {
namespace {

// Owns the watchdog's task; its context is not derived from any start
// context, so only the stop hook ends the sampling.
struct Running {
  std::unique_ptr<Watchdog> watchdog;
  Context ctx = Context::Background().WithCancel();
  std::jthread task;  // Last: joined before the watchdog dies.
  ~Running() { ctx.Cancel(); }
};

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Invoke("resourceboundsfx", "resourcebounds::Wire", [](lifecycle::Container& c) -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto bounds, c.Get<Bounds>());
    TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
    const Bounds& b = *bounds;
    logger->Info("daemon resource bounds installed",
                 {{"soft_memory_limit_bytes", b.soft_memory_limit_bytes},
                  {"hard_ceiling_bytes", b.hard_ceiling_bytes},
                  {"max_procs", b.max_procs},
                  {"memory_from_env", b.memory_from_env},
                  {"max_procs_from_env", b.max_procs_from_env}});
    if (b.hard_ceiling_bytes <= 0) return OkStatus();
    auto running = std::make_shared<Running>();
    Watchdog::Options o;
    o.ceiling = b.hard_ceiling_bytes;
    o.shutdown = [&c](int code) {
      c.Shutdown(code);
      return OkStatus();
    };
    running->watchdog = std::make_unique<Watchdog>(std::move(o), logger, Clock::Real());
    c.AppendHook({.callee = "resourcebounds::Watchdog::Run",
                  .caller = "resourceboundsfx",
                  .on_start =
                      [running](const Context&) {
                        running->task =
                            std::jthread([r = running.get()] { r->watchdog->Run(r->ctx); });
                        return OkStatus();
                      },
                  .on_stop =
                      [running](const Context&) {
                        running->ctx.Cancel();
                        return OkStatus();
                      }});
    return OkStatus();
  });
}

}  // namespace tolvin::resourcebounds
