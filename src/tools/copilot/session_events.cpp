#include "tools/copilot/session_events.h"

#include <map>

#include "base/format.h"
#include "base/strings.h"

namespace tolvin::copilot {
namespace {

using internal::EventLine;

struct EffortData {
  std::string reasoning_effort;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("reasoningEffort", &EffortData::reasoning_effort));
  }
};

struct MessageData {
  std::string phase;
  std::string content;
  std::string turn_id;
  std::string message_id;
  std::string model;
  std::string interaction_id;
  std::vector<json::RawValue> tool_requests;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("phase", &MessageData::phase),
                        json::Field("content", &MessageData::content),
                        json::Field("turnId", &MessageData::turn_id),
                        json::Field("messageId", &MessageData::message_id),
                        json::Field("model", &MessageData::model),
                        json::Field("interactionId", &MessageData::interaction_id),
                        json::Field("toolRequests", &MessageData::tool_requests));
  }
  // The user's turn the message answers: its interaction, which spans the
  // model calls ("turnId") of one prompt; the model call without one.
  std::string Interaction() const {
    return interaction_id.empty() ? "turn:" + turn_id : interaction_id;
  }
};

struct UsageData {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_write_tokens = 0;
  std::int64_t reasoning_tokens = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("inputTokens", &UsageData::input_tokens),
                        json::Field("outputTokens", &UsageData::output_tokens),
                        json::Field("cacheReadTokens", &UsageData::cache_read_tokens),
                        json::Field("cacheWriteTokens", &UsageData::cache_write_tokens),
                        json::Field("reasoningTokens", &UsageData::reasoning_tokens));
  }
};

struct ModelMetric {
  UsageData usage;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("usage", &ModelMetric::usage));
  }
};

struct ShutdownData {
  // A map: its names come in byte order.
  std::map<std::string, ModelMetric> model_metrics;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("modelMetrics", &ShutdownData::model_metrics));
  }
};

struct SkillData {
  std::string name;
  std::string path;
  std::string content;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &SkillData::name),
                        json::Field("path", &SkillData::path),
                        json::Field("content", &SkillData::content));
  }
};

template <typename T>
Status DecodeData(const EventLine& line, T* out) {
  if (Status s = json::Decode(line.DataText(), out); !s.ok()) {
    return Errorf("copilot: decode session event data: {}", s);
  }
  return OkStatus();
}

std::string EffortOf(const tailer::RollingContext& context) {
  auto it = context.find(std::string(kEffortKey));
  return it == context.end() ? std::string() : it->second;
}

Status LatchEffort(const EventLine& line, tailer::RollingContext& context) {
  if (!line.agent_id.empty() || line.DataText().empty()) return OkStatus();
  EffortData d;
  TOLVIN_RETURN_IF_ERROR(DecodeData(line, &d));
  if (d.reasoning_effort.empty()) {
    context.erase(std::string(kEffortKey));
  } else {
    context[std::string(kEffortKey)] = d.reasoning_effort;
  }
  return OkStatus();
}

// The last unphased assistant message with content of the user's turn under
// way (its whole line), and the user's turn in which a message carried a
// phase.
constexpr std::string_view kPendingReplyKey = "copilot.pendingReply";
constexpr std::string_view kPhasedTurnKey = "copilot.phasedInteraction";

Status ReplyEmission(const EventLine& line, const MessageData& d,
                     const tailer::RollingContext& context, std::vector<tailer::Emission>& out);

// A message with phase "final_answer" is its turn's reply. Clients that
// write no phase at all (over a chat-completions provider, or before phases
// existed) leave the reply to the user's turn's last message: it waits in
// the context until a model call ends on it asking for no tools, or the
// next prompt or the session's end shows it was the last.
Status AssistantEmission(const EventLine& line, std::string_view raw,
                         tailer::RollingContext& context, std::vector<tailer::Emission>& out) {
  if (!line.agent_id.empty() || line.DataText().empty()) return OkStatus();
  MessageData d;
  TOLVIN_RETURN_IF_ERROR(DecodeData(line, &d));
  if (!d.phase.empty()) {
    context[std::string(kPhasedTurnKey)] = d.Interaction();
    context.erase(std::string(kPendingReplyKey));
    if (d.phase != "final_answer" || d.content.empty()) return OkStatus();
    return ReplyEmission(line, d, context, out);
  }
  auto phased = context.find(std::string(kPhasedTurnKey));
  if (d.content.empty() || (phased != context.end() && phased->second == d.Interaction())) {
    return OkStatus();
  }
  context[std::string(kPendingReplyKey)] = std::string(raw);
  return OkStatus();
}

// The waiting reply, once the user's turn it belongs to is over: when
// `turn_over`, or else when the model call that ends asked for no tools.
Status PendingReplyEmission(const EventLine& line, bool turn_over, tailer::RollingContext& context,
                            std::vector<tailer::Emission>& out) {
  if (!line.agent_id.empty()) return OkStatus();
  auto pending = context.find(std::string(kPendingReplyKey));
  if (pending == context.end()) return OkStatus();
  EventLine message;
  MessageData d;
  if (!json::Decode(pending->second, &message).ok() || !json::Decode(message.DataText(), &d).ok()) {
    context.erase(pending);
    return OkStatus();
  }
  if (!turn_over && !d.tool_requests.empty()) return OkStatus();
  context.erase(pending);
  return ReplyEmission(message, d, context, out);
}

Status ReplyEmission(const EventLine& line, const MessageData& d,
                     const tailer::RollingContext& context, std::vector<tailer::Emission>& out) {
  tailer::Emission e;
  e.ingest_key = d.message_id;
  e.name = v1::EVENT_NAME_AGENT_TURN_ENRICHED;
  v1::Attributes& a = e.attributes.emplace();
  a.mutable_agent_turn()->set_turn_id(d.turn_id);
  if (!d.model.empty()) a.mutable_common()->mutable_gen_ai()->set_request_model(d.model);
  if (std::string effort = EffortOf(context); !effort.empty()) {
    a.mutable_common()->mutable_context()->set_effort(effort);
  }
  v1::Message* msg = e.body.emplace().mutable_gen_ai()->add_output_messages();
  msg->set_role("assistant");
  msg->set_content(d.content);
  e.occurred_unix_nano = tailer::OccurredUnixNano(line.timestamp);
  out.push_back(std::move(e));
  return OkStatus();
}

Status ShutdownEmissions(const EventLine& line, const tailer::RollingContext& context,
                         std::vector<tailer::Emission>& out) {
  if (line.DataText().empty()) return OkStatus();
  ShutdownData d;
  TOLVIN_RETURN_IF_ERROR(DecodeData(line, &d));
  const std::string effort = EffortOf(context);
  for (const auto& [model, metric] : d.model_metrics) {
    tailer::Emission e;
    if (!line.id.empty()) e.ingest_key = line.id + ":" + model;
    e.name = v1::EVENT_NAME_TOKEN_USAGE_REPORTED;
    v1::Attributes& a = e.attributes.emplace();
    v1::Usage* u = a.mutable_agent_turn()->mutable_usage();
    u->set_input_tokens(metric.usage.input_tokens);
    u->set_output_tokens(metric.usage.output_tokens);
    u->set_cache_read_tokens(metric.usage.cache_read_tokens);
    u->set_cache_write_tokens(metric.usage.cache_write_tokens);
    u->set_reasoning_tokens(metric.usage.reasoning_tokens);
    a.mutable_common()->mutable_gen_ai()->set_request_model(model);
    if (!effort.empty()) a.mutable_common()->mutable_context()->set_effort(effort);
    e.occurred_unix_nano = tailer::OccurredUnixNano(line.timestamp);
    out.push_back(std::move(e));
  }
  return OkStatus();
}

Status SkillEmission(const EventLine& line, std::vector<tailer::Emission>& out) {
  if (line.DataText().empty()) return OkStatus();
  SkillData d;
  TOLVIN_RETURN_IF_ERROR(DecodeData(line, &d));
  if (d.name.empty() && d.path.empty()) return OkStatus();
  tailer::Emission e;
  e.ingest_key = line.id;
  e.name = v1::EVENT_NAME_SKILL_INVOKED;
  e.skill = tailer::SkillRef{.name = d.name, .path = d.path, .content = d.content};
  e.occurred_unix_nano = tailer::OccurredUnixNano(line.timestamp);
  out.push_back(std::move(e));
  return OkStatus();
}

}  // namespace

namespace internal {

std::string_view EventLine::DataText() const {
  const std::string_view t = TrimSpace(data.text());
  return t == "null" ? std::string_view() : t;
}

std::string FinalAnswer(const EventLine& line) {
  if (line.type != "assistant.message" || line.DataText().empty()) return "";
  MessageData d;
  if (!json::Decode(line.DataText(), &d).ok() || d.phase != "final_answer") return "";
  return d.content;
}

}  // namespace internal

Result<tailer::ParseResult> EventsParser::Parse(std::string_view line,
                                                const tailer::RollingContext& context) const {
  EventLine l;
  if (Status s = json::Decode(line, &l); !s.ok()) {
    return Errorf("copilot: decode session event: {}", s);
  }
  tailer::ParseResult r{.emissions = {}, .context = context};
  if (l.type == "session.start" || l.type == "session.resume" || l.type == "session.model_change") {
    TOLVIN_RETURN_IF_ERROR(LatchEffort(l, r.context));
  } else if (l.type == "assistant.message") {
    TOLVIN_RETURN_IF_ERROR(AssistantEmission(l, line, r.context, r.emissions));
  } else if (l.type == "assistant.turn_end" || l.type == "user.message") {
    TOLVIN_RETURN_IF_ERROR(
        PendingReplyEmission(l, l.type == "user.message", r.context, r.emissions));
  } else if (l.type == "session.shutdown") {
    TOLVIN_RETURN_IF_ERROR(PendingReplyEmission(l, true, r.context, r.emissions));
    TOLVIN_RETURN_IF_ERROR(ShutdownEmissions(l, context, r.emissions));
  } else if (l.type == "skill.invoked") {
    TOLVIN_RETURN_IF_ERROR(SkillEmission(l, r.emissions));
  }
  return r;
}

}  // namespace tolvin::copilot
