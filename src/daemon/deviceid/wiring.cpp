#include "daemon/deviceid/wiring.h"

#include "daemon/config/config.h"
#include "daemon/deviceid/deviceid.h"
#include "log/log.h"
#include "daemon/runspace/runspace.h"

namespace tolvin::deviceid {

void Wire(lifecycle::Container& c) {
  const std::string m = "deviceidfx";
  c.Provide<Resolver>(
      m, "deviceid::Resolver::Resolver",
      [m](lifecycle::Container& c) -> Result<std::shared_ptr<Resolver>> {
        TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
        TOLVIN_ASSIGN_OR_RETURN(auto section, c.Optional<config::DeviceConfig>());
        TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
        auto resolver = std::make_shared<Resolver>(
            std::make_shared<runspace::StateFile>(handles->DeviceIDFile()), logger,
            config::OrEmpty(section).Override());
        c.AppendHook({.callee = "deviceid::Resolver::Resolve",
                      .caller = m,
                      .on_start =
                          [resolver](const Context&) {
                            (void)resolver->Resolve();  // Never fails: ephemeral at worst.
                            return OkStatus();
                          },
                      .on_stop = {}});
        return resolver;
      });
}

}  // namespace tolvin::deviceid
