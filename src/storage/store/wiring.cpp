#include "storage/store/wiring.h"

#include "log/log.h"
#include "daemon/runspace/runspace.h"
#include "storage/store/store.h"

namespace tolvin::store {
void Wire(lifecycle::Container& c) {
  const std::string m = "storefx";
  c.Provide<Store>(m, "store::Store::Store",
                   [m](lifecycle::Container& c) -> Result<std::shared_ptr<Store>> {
                     TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
                     TOLVIN_ASSIGN_OR_RETURN(auto section, c.Optional<Configuration>());
                     TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
                     auto s = std::make_shared<Store>(handles->StoreDir().Path(), logger);
                     s->Configure(section ? *section : Configuration{});
                     c.AppendHook({.callee = "store::Store::Open",
                                   .caller = m,
                                   .on_start = [s](const Context& ctx) { return s->Open(ctx); },
                                   .on_stop = [s](const Context&) { return s->Close(); }});
                     return s;
                   });
}

}  // namespace tolvin::store
