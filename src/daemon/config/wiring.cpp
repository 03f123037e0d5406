#include "daemon/config/wiring.h"

namespace tolvin::config {

void Wire(lifecycle::Container& c, std::shared_ptr<Configuration> cfg) {
  const std::string m = "config";
  c.Supply<Configuration>(m, cfg);

  if (cfg->logging) c.Supply<LoggingConfig>(m, cfg->logging);
  if (cfg->control) c.Supply<ControlConfig>(m, cfg->control);
  if (cfg->runspace) c.Supply<RunspaceConfig>(m, cfg->runspace);
  c.Supply<CaptureConfig>(m, cfg->CaptureConfiguration());
  c.Supply<ProcessConfig>(m, cfg->ProcessConfiguration());
  c.Supply<StoreConfig>(m, cfg->StoreConfiguration());
  c.Supply<TailerConfig>(m, cfg->TailerConfiguration());
  c.Supply<LocalConfig>(m, cfg->LocalConfiguration());
  c.Supply<SchedulerConfig>(m, cfg->SchedulerConfiguration());
  c.Supply<CloudConfig>(m, std::make_shared<CloudConfig>(cfg->CloudConfiguration()));
  c.Supply<DeviceConfig>(m, cfg->DeviceConfiguration());
}

}  // namespace tolvin::config
