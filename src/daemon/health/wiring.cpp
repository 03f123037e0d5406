#include "daemon/health/wiring.h"

#include "daemon/health/health.h"

namespace tolvin::health {

void Wire(lifecycle::Container& c) {
  c.Provide<Registry>(
      "healthfx", "health.NewRegistry",
      [](lifecycle::Container&) -> Result<std::shared_ptr<Registry>> { return NewRegistry(); });
}

}  // namespace tolvin::health
