#include "pipeline/heartbeat/heartbeat.h"

#include <utility>

#include "base/format.h"
#include "egress/veylsink/veylsink.h"

namespace tolvin::heartbeat {
namespace {

// The low 32 bits, as the 32-bit fields of the event keep them.
std::int32_t Low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

std::string_view SeverityText(int number) {
  if (number == 17) return "ERROR";
  if (number == 13) return "WARN";
  return "INFO";
}

// Unix nanoseconds of a report time; 0 for the zero time or unreadable text.
std::int64_t ReportTimeNanos(const std::string& text) {
  if (text.empty() || text == healthreport::kZeroTime) return 0;
  auto t = ParseRFC3339Nano(text);
  return t ? UnixNanos(*t) : 0;
}

}  // namespace

v1::Event Event(Clock::WallTime send_time, v1::RunMode run_mode, v1::InstallTier tier,
                const healthreport::Report& report) {
  v1::Event ev;
  ev.set_event_name(v1::EVENT_NAME_DEVICE_HEALTH);
  const std::int64_t sent = UnixNanos(send_time);
  const std::int64_t generated = ReportTimeNanos(report.generated_at);
  v1::Envelope* env = ev.mutable_envelope();
  env->set_timestamp_unix_nano(generated != 0 ? generated : sent);
  env->set_observed_timestamp_unix_nano(sent);
  const int severity = healthreport::OTelSeverityNumber(report.status);
  env->set_severity_number(severity);
  env->set_severity_text(std::string(SeverityText(severity)));

  v1::Resource* res = ev.mutable_resource();
  res->set_service_name("tolvin");
  res->set_service_version(report.device.version);
  res->set_device_id(report.device.device_id);
  res->set_run_mode(run_mode);
  res->set_install_tier(tier);

  v1::DeviceHealth* dh = ev.mutable_attributes()->mutable_device_health();
  dh->set_status(report.status);
  std::int32_t pass = 0, warn = 0, fail = 0;
  for (const healthreport::Check& c : report.checks) {
    if (c.status == healthreport::kPass) ++pass;
    if (c.status == healthreport::kWarn) ++warn;
    if (c.status == healthreport::kFail) ++fail;
    v1::HealthCheck* hc = dh->add_checks();
    hc->set_name(c.name);
    hc->set_status(c.status);
    hc->set_age_ms(c.age_ns / 1'000'000);  // Truncates toward zero.
  }
  dh->set_pass_count(pass);
  dh->set_warn_count(warn);
  dh->set_fail_count(fail);
  dh->set_privacy(report.privacy);
  dh->set_privacy_org_enforced(report.privacy_org_enforced);
  dh->set_platform(report.device.platform);
  dh->set_arch(report.device.arch);
  dh->set_os_version(report.device.os_version);
  for (const healthreport::ToolVersion& tv : report.tool_versions) {
    v1::ToolVersion* out = dh->add_tool_versions();
    out->set_slug(tv.slug);
    out->set_version(tv.version);
  }
  if (std::int64_t installed = ReportTimeNanos(report.device.installed_at); installed != 0) {
    dh->set_installed_at_unix_nano(installed);
  }
  if (report.queue) {
    const healthreport::Queue& q = *report.queue;
    dh->set_queue_depth(Low32(q.depth));
    dh->set_queue_in_flight(Low32(q.in_flight));
    dh->set_undelivered_evicted(q.undelivered_evicted);
    dh->set_deadlettered(q.deadlettered);
    dh->set_deadletter_depth(Low32(q.deadletter_depth));
    dh->set_event_counter(q.event_counter);
    dh->set_active_trace_count(Low32(q.active_trace_count));
    dh->set_spool_dropped(q.spool_dropped);
    for (const auto& [reason, n] : q.spool_dropped_by_reason) {
      if (n != 0) (*dh->mutable_spool_dropped_by_reason())[reason] = n;
    }
    dh->set_spool_lock_retries(q.spool_lock_retries);
  }
  return ev;
}

Sender::Sender(SenderOptions options) : options_(std::move(options)) {}

Status Sender::Send(const Context& ctx, const healthreport::Report& report) const {
  Clock& clock = options_.clock;
  v1::Event ev = Event(clock.WallNow(), options_.run_mode, options_.install_tier, report);
  auto [verdict, err] = veylsink::DeliverEvent(ctx, *options_.encoder, *options_.sink, ev);
  if (!err.ok()) return Errorf("heartbeat: encode: {}", err);
  if (verdict != delivery::Verdict::kOk) {
    return Errorf("heartbeat: delivery {}", delivery::VerdictText(verdict));
  }
  return OkStatus();
}

}  // namespace tolvin::heartbeat
