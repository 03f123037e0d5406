#include "egress/routes/routes.h"

#include "base/format.h"
#include "base/url.h"
#include "egress/localsink/localsink.h"
#include "egress/otlp/otlp.h"

namespace tolvin::routes {

std::vector<delivery::Route> BuildRoutes(const std::filesystem::path& run_dir,
                                         const localsink::Configuration& local,
                                         std::shared_ptr<log::Logger> logger,
                                         const delivery::RemoteRoute* remote) {
  std::vector<delivery::Route> routes;
  routes.push_back(
      delivery::Route{.name = std::string(delivery::kLocalRoute),
                      .encoder = std::make_shared<otlp::OTLPLogsJSONEncoder>(),
                      .sink = std::make_shared<localsink::LocalSink>(
                          localsink::OptionsFor(run_dir / kEventsFileName, local, logger))});
  if (remote != nullptr && remote->sink) {
    routes.push_back(delivery::Route{.name = std::string(delivery::kVeylRoute),
                                     .encoder = std::make_shared<otlp::OTLPLogsProtoEncoder>(),
                                     .sink = remote->sink});
  }
  return routes;
}

std::string DeliveryTarget(std::string_view primary, const std::filesystem::path& run_dir,
                           std::string_view remote_url) {
  // Shown in logs and status: a password in a configured URL stays out.
  if (primary == delivery::kVeylRoute && !remote_url.empty()) return RedactURL(remote_url);
  return (run_dir / kEventsFileName).string();
}

delivery::Selector SelectPrimary(std::function<std::string()> token,
                                 std::shared_ptr<const echo::EchoToggle> echo) {
  return [token = std::move(token), echo = std::move(echo)] {
    const bool enrolled = token && !token().empty();
    return delivery::Selection{
        .primary = std::string(enrolled ? delivery::kVeylRoute : delivery::kLocalRoute),
        .echo = echo != nullptr && echo->Enabled()};
  };
}

Status ValidateActivePrimaryRoute(const Context& ctx, const std::vector<delivery::Route>& routes,
                                  const delivery::Selector& selector) {
  const std::string primary = selector().primary;
  for (const delivery::Route& r : routes) {
    if (r.name != primary) continue;
    if (Status s = r.sink->Validate(ctx); !s.ok()) {
      return Errorf("egress: active primary route {} failed validation: {}", Quote(primary), s);
    }
    return OkStatus();
  }
  return Errorf("egress: active primary route {} has no configured sink", Quote(primary));
}

}  // namespace tolvin::routes
