// The delivery routes of the daemon and the choice of the primary one:
// "local" (the JSON line encoder into run/events.jsonl) always, and "veyl"
// (the protobuf encoder into the control plane's sink) when the control
// plane's wiring supplied it. The primary route is "veyl" while the device
// holds a token and "local" otherwise, asked afresh at every step.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "egress/delivery/delivery.h"
#include "egress/echo/echo.h"
#include "egress/localsink/configuration.h"
#include "log/log.h"

namespace tolvin::routes {

// The local file, in the run directory.
inline constexpr char kEventsFileName[] = "events.jsonl";

// "local" (rotated and pruned under `local`, the `local` section), then
// "veyl" when `remote` has a sink.
std::vector<delivery::Route> BuildRoutes(const std::filesystem::path& run_dir,
                                         const localsink::Configuration& local,
                                         std::shared_ptr<log::Logger> logger,
                                         const delivery::RemoteRoute* remote);

// "veyl" when `token` is set and answers a non-empty token, else "local";
// with the echo flag of `echo` (off when null).
delivery::Selector SelectPrimary(std::function<std::string()> token,
                                 std::shared_ptr<const echo::EchoToggle> echo);

// Where the route named `primary` delivers, in words an operator can follow:
// the local file "<run_dir>/events.jsonl", or the control plane's logs URL
// for "veyl" (`remote_url`, its user information shown as "***").
std::string DeliveryTarget(std::string_view primary, const std::filesystem::path& run_dir,
                           std::string_view remote_url);

// Asks the selector once and validates the primary route's sink. Errors:
// "egress: active primary route "<name>" has no configured sink",
// "egress: active primary route "<name>" failed validation: ...".
Status ValidateActivePrimaryRoute(const Context& ctx, const std::vector<delivery::Route>& routes,
                                  const delivery::Selector& selector);

}  // namespace tolvin::routes
