#include "log/wiring.h"

#include "daemon/config/config.h"
#include "log/container_events.h"
#include "log/log.h"

namespace tolvin::log {

void Wire(lifecycle::Container& c) {
  c.Provide<Logger>("loggerfx", "log::NewLogger",
                    [](lifecycle::Container& c) -> Result<std::shared_ptr<Logger>> {
                      auto section = c.Optional<config::LoggingConfig>();
                      if (!section.ok()) return section.status();
                      auto destination = c.Optional<Writer>(kLogDestination);
                      if (!destination.ok()) return destination.status();
                      const config::LoggingConfig& s = config::OrEmpty(*section);
                      return NewLogger(s.level, s.format, *destination);
                    });
}

}  // namespace tolvin::log
