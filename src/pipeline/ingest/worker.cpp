#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "pipeline/ingest/ingest.h"

namespace tolvin::ingest {

Status RunWorker(const Context& ctx, const WorkerDeps& worker, supervisor::Liveness& liveness) {
  Deps deps = worker.deps;
  const config::ProcessConfig process = deps.config ? *deps.config : config::ProcessConfig{};
  auto drainer = std::make_unique<spool::Drainer>(worker.spool_dir, deps.logger);
  drainer->WithCaps(process.SpoolCapBytes(),
                    static_cast<int>(std::min<std::int64_t>(process.SpoolCapEntries(), 1 << 30)),
                    process.SpoolCapAge());
  if (worker.spool_observer) drainer->WithObserver(worker.spool_observer);
  deps.drainer = std::make_shared<SpoolDrainer>(std::move(drainer));
  if (worker.device_id) deps.device_id = worker.device_id();
  deps.liveness = &liveness;
  return Run(ctx, std::move(deps));
}

}  // namespace tolvin::ingest
