#include "daemon/runspace/wiring.h"

#include "daemon/appinfo/appinfo.h"
#include "daemon/config/config.h"
#include "log/log.h"
#include "daemon/runspace/runspace.h"
#include "storage/spool/spool.h"

namespace tolvin::runspace {

void Wire(lifecycle::Container& c) {
  const std::string m = "runspacefx";
  c.Provide<Layout>(
      m, "runspace::New", [m](lifecycle::Container& c) -> Result<std::shared_ptr<Layout>> {
        auto section = c.Optional<config::RunspaceConfig>();
        if (!section.ok()) return section.status();
        auto logger = c.Get<log::Logger>();
        if (!logger.ok()) return logger.status();
        auto layout = New(appinfo::RunspaceHome());
        if (!layout.ok()) return layout.status();
        auto holder = std::make_shared<Holder>(*layout, config::OrEmpty(*section).Interval(),
                                               spool::SweepTemp, *logger);
        c.AppendHook({.callee = "runspace::Holder::Start",
                      .caller = m,
                      .on_start = [holder](const Context&) { return holder->Start(); },
                      .on_stop = [holder](const Context&) { return holder->Stop(); }});
        return layout;
      });
  c.Provide<Handles>(m, "runspace::Wire",
                     [](lifecycle::Container& c) -> Result<std::shared_ptr<Handles>> {
                       auto layout = c.Get<Layout>();
                       if (!layout.ok()) return layout.status();
                       return std::shared_ptr<Handles>(*layout);
                     });
  c.Invoke(m, "runspace::Wire", [](lifecycle::Container& c) { return c.Get<Layout>().status(); });
}

}  // namespace tolvin::runspace
