#include "egress/cloud/wiring.h"

#include <cstdlib>

#include "daemon/config/config.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/client.h"
#include "egress/cloud/identity.h"
#include "egress/delivery/delivery.h"
#include "egress/veylsink/veylsink.h"
#include "log/log.h"

namespace tolvin::cloud {
namespace {

constexpr char kModule[] = "cloudfx";

Result<std::shared_ptr<Service>> NewService(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto client, c.Get<Client>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  // The environment tier is fixed for the daemon's life.
  const char* env_token = std::getenv("TOLVIN_CLOUD_TOKEN");
  auto service = std::make_shared<Service>(
      Tiers{.env = {.token = env_token ? env_token : "", .work_email = client->WorkEmail()},
            .managed = std::make_shared<ManagedFile>(kManagedIdentityPath),
            .user = std::make_shared<UserFile>(handles->IdentityFile().Path())},
      logger);
  std::weak_ptr<Service> weak = service;
  client->SetTokenSource([weak] {
    auto s = weak.lock();
    return s ? s->Token() : std::string();
  });
  c.AppendHook({.callee = "cloud::Service::Load",
                .caller = kModule,
                .on_start = [service, logger](const Context& ctx) -> Status {
                  Enrollment id = service->Load(ctx);
                  logger->Info("identity loaded", {{"enrolled", id.Enrolled()}});
                  return OkStatus();
                },
                .on_stop = {}});
  return service;
}

Result<std::shared_ptr<delivery::RemoteRoute>> NewRemoteRoute(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto client, c.Get<Client>());
  TOLVIN_ASSIGN_OR_RETURN(auto service, c.Get<Service>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  auto token = [service] { return service->Token(); };
  auto sink = std::make_shared<veylsink::VeylSink>(
      veylsink::Options{.endpoint = client->LogsIngestURL(),
                        .token = token,
                        .compressor = veylsink::CompressorFor(client->Compression()),
                        .work_email = [service] { return service->WorkEmail(); },
                        .client = {},
                        .logger = logger});
  return std::make_shared<delivery::RemoteRoute>(delivery::RemoteRoute{
      .sink = std::move(sink), .token = token, .url = client->LogsIngestURL()});
}

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Provide<Client>(kModule, "cloud::provideClient",
                    [](lifecycle::Container& c) -> Result<std::shared_ptr<Client>> {
                      TOLVIN_ASSIGN_OR_RETURN(auto cfg, c.Get<config::CloudConfig>());
                      return std::make_shared<Client>(*cfg);
                    });
  c.Provide<Service>(kModule, "cloud::New", NewService);
  c.Provide<delivery::RemoteRoute>(kModule, "cloud::NewRemoteRoute", NewRemoteRoute);
  // The identity's start hook takes its place in the daemon's order here,
  // whoever needs the service first.
  c.Invoke(kModule, "cloud::New",
           [](lifecycle::Container& c) { return c.Get<Service>().status(); });
}

}  // namespace tolvin::cloud
