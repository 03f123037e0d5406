#include "daemon/health/wiring.h"

#include "daemon/health/health.h"

namespace tolvin::health {

void Wire(lifecycle::Container& c) {
  c.Provide<Registry>("healthfx", "health::Registry::Registry",
                      [](lifecycle::Container&) -> Result<std::shared_ptr<Registry>> {
                        return std::make_shared<Registry>();
                      });
}

}  // namespace tolvin::health
