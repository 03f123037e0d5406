#include "storage/spoolholder/spoolholder.h"

namespace tolvin::spoolholder {

Observer::Observer(LookupFn lookup, BusyFn busy, EnabledFn enabled,
                   std::shared_ptr<log::Logger> logger)
    : lookup_(std::move(lookup)),
      busy_(std::move(busy)),
      enabled_(enabled ? std::move(enabled) : EnabledFn([] { return true; })),
      logger_(logger != nullptr ? std::move(logger) : log::Discard()) {}

log::Attrs Observer::DropAttrs(const std::filesystem::path&, spool::DropReason) {
  // Without platform support a lookup could only ever answer
  // "unsupported_os": make none, so the statistics stay "never looked up".
  return {};
}

std::pair<spoolholder::Stats, bool> Observer::Stats() const {
  std::lock_guard lock(mu_);
  if (stats_.lookups == 0) return {spoolholder::Stats{}, false};
  return {stats_, true};
}

std::shared_ptr<Observer> New(lockholder::Runner& runner, Observer::EnabledFn enabled,
                              std::shared_ptr<log::Logger> logger) {
  return std::make_shared<Observer>(
      [&runner](const std::filesystem::path& p) { return runner.Lookup(p); },
      [&runner] { return runner.Busy(); }, std::move(enabled), std::move(logger));
}

}  // namespace tolvin::spoolholder
