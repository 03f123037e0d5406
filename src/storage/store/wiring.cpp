#include "storage/store/wiring.h"

#include "daemon/config/config.h"
#include "log/log.h"
#include "daemon/runspace/runspace.h"
#include "storage/store/store.h"

namespace tolvin::store {
namespace {

Configuration Section(const config::StoreConfig& c) {
  return Configuration{.max_bytes = c.max_bytes,
                       .max_records = c.max_records,
                       .max_age_days = c.max_age_days,
                       .max_trace_counters = c.max_trace_counters,
                       .dead_letter_max_bytes = c.dead_letter_max_bytes,
                       .dead_letter_max_records = c.dead_letter_max_records,
                       .max_tail_cursors = c.max_tail_cursors};
}

}  // namespace

void Wire(lifecycle::Container& c) {
  const std::string m = "storefx";
  c.Provide<Store>(m, "store::Store::Store",
                   [m](lifecycle::Container& c) -> Result<std::shared_ptr<Store>> {
                     auto handles = c.Get<runspace::Handles>();
                     if (!handles.ok()) return handles.status();
                     auto section = c.Optional<config::StoreConfig>();
                     if (!section.ok()) return section.status();
                     auto logger = c.Get<log::Logger>();
                     if (!logger.ok()) return logger.status();
                     auto s = std::make_shared<Store>((*handles)->StoreDir().Path(), *logger);
                     s->Configure(Section(config::OrEmpty(*section)));
                     c.AppendHook({.callee = "store::Store::Open",
                                   .caller = m,
                                   .on_start = [s](const Context& ctx) { return s->Open(ctx); },
                                   .on_stop = [s](const Context&) { return s->Close(); }});
                     return s;
                   });
}

}  // namespace tolvin::store
