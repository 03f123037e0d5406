#include "daemon/wedge/wiring.h"

#include "daemon/runspace/runspace.h"
#include "daemon/wedge/wedge.h"
#include "log/log.h"

namespace tolvin::wedge {

void Wire(lifecycle::Container& c) {
  const std::string m = "wedgefx";
  c.Provide<Watchdog>(m, "wedge::Watchdog::Watchdog",
                      [m](lifecycle::Container& c) -> Result<std::shared_ptr<Watchdog>> {
                        TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
                        TOLVIN_ASSIGN_OR_RETURN(auto relaunched, c.Get<Relaunched>());
                        TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
                        const bool relaunch = relaunched->value;
                        auto dog = std::make_shared<Watchdog>(
                            std::make_shared<runspace::StateFile>(handles->WedgeFile()), relaunch,
                            DaemonRestart([&c](int code) { c.Shutdown(code); }), logger);
                        c.AppendHook({.callee = "wedge::Watchdog::Run",
                                      .caller = m,
                                      .on_start =
                                          [dog](const Context&) {
                                            dog->Start();
                                            return OkStatus();
                                          },
                                      .on_stop =
                                          [dog](const Context&) {
                                            dog->Stop();
                                            return OkStatus();
                                          }});
                        return dog;
                      });
  c.Invoke(m, "wedge::Wire", [](lifecycle::Container& c) { return c.Get<Watchdog>().status(); });
}

}  // namespace tolvin::wedge
