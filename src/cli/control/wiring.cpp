#include "cli/control/wiring.h"

#include <unistd.h>

#include <thread>

#include "cli/control/control.h"
#include "cli/control/views.h"
#include "daemon/config/config.h"
#include "daemon/health/health.h"
#include "daemon/runspace/runspace.h"
#include "egress/cloud/client.h"
#include "egress/cloud/identity.h"
#include "egress/echo/echo.h"
#include "log/log.h"
#include "scrub/policy/privacy.h"

namespace tolvin::control {
namespace {

constexpr char kModule[] = "controlfx";

// The running server and its serving thread, between the start and stop hooks.
struct Running {
  std::shared_ptr<Server> server;
  std::thread serving;
};

Result<std::shared_ptr<Server>> NewControlServer(lifecycle::Container& c) {
  TOLVIN_ASSIGN_OR_RETURN(auto section, c.Optional<config::ControlConfig>());
  TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
  TOLVIN_ASSIGN_OR_RETURN(auto registry, c.Get<health::Registry>());
  TOLVIN_ASSIGN_OR_RETURN(auto provider, c.Get<policy::Provider>());
  TOLVIN_ASSIGN_OR_RETURN(auto echo_toggle, c.Get<echo::EchoToggle>());
  TOLVIN_ASSIGN_OR_RETURN(auto reporter, c.Optional<healthreport::Reporter>());
  TOLVIN_ASSIGN_OR_RETURN(auto cloud_client, c.Optional<cloud::Client>());
  TOLVIN_ASSIGN_OR_RETURN(auto identity, c.Optional<cloud::Service>());
  TOLVIN_ASSIGN_OR_RETURN(auto logger, c.Get<log::Logger>());
  const unsigned shutdown_seconds = section ? section->shutdown_timeout_seconds : 10;

  auto privacy = std::make_shared<policy::PrivacyToggle>(
      *provider, std::make_shared<policy::FileMarker>(handles->PrivacyIntentMarker()),
      std::make_shared<policy::FileMarker>(handles->PrivacyMarker()));
  Deps deps{.registry = registry,
            .reporter = reporter,
            .privacy = {.set = [privacy](bool engaged) { return privacy->Set(engaged); },
                        .state = [privacy] { return PrivacyStateOf(privacy->Status()); }},
            .echo = {.set = [echo_toggle](bool on) { return echo_toggle->Set(on); },
                     .enabled = [echo_toggle] { return echo_toggle->Enabled(); }}};
  if (cloud_client) {
    deps.check_token = [cloud_client](const Context& ctx) {
      auto [verdict, message] = cloud_client->CheckToken(ctx);
      return TokenCheckOf(verdict, std::move(message));
    };
  }
  if (identity) deps.identity = [identity] { return IdentityOf(identity->ResolveView()); };
  auto server = std::make_shared<Server>(std::move(deps), logger);
  auto running = std::make_shared<Running>();
  running->server = server;
  const fs::path socket = handles->Socket();

  auto start = [&c, running, privacy, echo_toggle, provider, logger,
                socket](const Context& ctx) -> Status {
    // `provider` stays alive as long as the toggle that refers to it.
    (void)provider;
    TOLVIN_ASSIGN_OR_RETURN(Listener listener, Listen(ctx, socket));
    TOLVIN_RETURN_IF_ERROR(privacy->SyncFromMarker());  // The listener closes on return.
    TOLVIN_RETURN_IF_ERROR(echo_toggle->SyncFromMarker());
    running->serving = std::thread(
        [&c, server = running->server, logger, listener = std::move(listener)]() mutable {
          Status s = server->Serve(std::move(listener));
          if (s.ok() || s.Is(ErrServerClosed)) return;
          // Without its control socket the daemon cannot be asked anything,
          // nor can the command line switch privacy on: stop with a failure
          // so that the service manager or the supervising parent restarts
          // it, where a clean exit would leave capture off until noticed.
          logger->Error("control server failed; stopping the daemon to be restarted",
                        {{"error", s}, {"exit_code", kServeFailedExitCode}});
          c.Shutdown(kServeFailedExitCode);
        });
    return OkStatus();
  };
  auto stop = [running, socket, shutdown_seconds](const Context& ctx) -> Status {
    Context limited =
        shutdown_seconds > 0 ? ctx.WithTimeout(std::chrono::seconds(shutdown_seconds)) : ctx;
    Status s = running->server->Shutdown(limited);
    if (running->serving.joinable()) running->serving.join();
    (void)::unlink(socket.c_str());  // A socket already gone is fine.
    return s;
  };
  c.AppendHook({.callee = "control::Server::Serve",
                .caller = kModule,
                .on_start = std::move(start),
                .on_stop = std::move(stop)});
  return server;
}

}  // namespace

void Wire(lifecycle::Container& c) {
  c.Provide<Server>(kModule, "control::NewControlServer", NewControlServer);
  // Every daemon builds the server, and so listens, whoever else needs it.
  c.Invoke(kModule, "control::Wire",
           [](lifecycle::Container& c) { return c.Get<Server>().status(); });
}

}  // namespace tolvin::control
