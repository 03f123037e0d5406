#include "egress/echo/wiring.h"

#include "daemon/runspace/runspace.h"
#include "egress/echo/echo.h"

namespace tolvin::echo {

void Wire(lifecycle::Container& c) {
  c.Provide<EchoToggle>("echofx", "echo::New",
                        [](lifecycle::Container& c) -> Result<std::shared_ptr<EchoToggle>> {
                          TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
                          return New(*handles);
                        });
}

}  // namespace tolvin::echo
