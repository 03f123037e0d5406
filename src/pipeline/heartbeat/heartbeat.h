// The device-health beat: the health report condensed into one
// DEVICE_HEALTH event and delivered once straight to the control plane,
// past the event store, its sequence numbers and the scrubber. The event
// carries statuses, ages and counters, never a check's detail. A failed
// beat is lost; the next one is the next due beat.
//
// A Sender holds no mutable state: one value may serve concurrent calls.
#pragma once

#include <memory>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "egress/delivery/delivery.h"
#include "egress/otlp/otlp.h"
#include "pipeline/healthreport/report.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::heartbeat {

namespace v1 = ::tolvin::eventpb::v1;

// The event for `report` sent at `send_time`. Pure.
v1::Event Event(Clock::WallTime send_time, v1::RunMode run_mode, v1::InstallTier tier,
                const healthreport::Report& report);

struct SenderOptions {
  std::shared_ptr<const otlp::Encoder> encoder = {};
  std::shared_ptr<delivery::Sink> sink = {};
  v1::RunMode run_mode = v1::RUN_MODE_UNSPECIFIED;
  v1::InstallTier install_tier = v1::INSTALL_TIER_UNSPECIFIED;
  Clock& clock = Clock::Real();  // Must outlive the sender.
};

class Sender {
 public:
  explicit Sender(SenderOptions options);
  // Builds the event now and delivers it once within `ctx`. Errors:
  // "heartbeat: encode: ...", "heartbeat: delivery retry" / "... fail".
  Status Send(const Context& ctx, const healthreport::Report& report) const;

 private:
  SenderOptions options_;
};

}  // namespace tolvin::heartbeat
