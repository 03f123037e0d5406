#include "daemon/logger/wiring.h"

#include <cstdlib>
#include <string_view>

#include "daemon/config/config.h"
#include "log/container_events.h"
#include "log/log.h"

namespace tolvin::logger {

void Wire(lifecycle::Container& c) {
  c.Provide<log::Logger>(
      "loggerfx", "log::NewLogger",
      [](lifecycle::Container& c) -> Result<std::shared_ptr<log::Logger>> {
        TOLVIN_ASSIGN_OR_RETURN(auto section, c.Optional<config::LoggingConfig>());
        TOLVIN_ASSIGN_OR_RETURN(auto destination, c.Optional<log::Writer>(kLogDestination));
        TOLVIN_ASSIGN_OR_RETURN(auto terminal, c.Optional<log::Writer>(kLogTerminal));
        const config::LoggingConfig& s = config::OrEmpty(section);
        TOLVIN_ASSIGN_OR_RETURN(auto logger, log::NewLogger(s.level, s.format, destination));
        if (terminal) {
          const char* no_colour = std::getenv("NO_COLOR");
          const char* term = std::getenv("TERM");
          const bool colour = (no_colour == nullptr || *no_colour == '\0') &&
                              !(term != nullptr && std::string_view(term) == "dumb");
          logger->MirrorAsText(std::move(terminal), colour);
        }
        return logger;
      });
}

}  // namespace tolvin::logger
