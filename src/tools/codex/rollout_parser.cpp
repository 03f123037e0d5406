#include "tools/codex/rollout_parser.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/reported_ms.h"
#include "base/strings.h"
#include "json/json.h"
#include "tools/codex/skills.h"

namespace tolvin::codex {
namespace {

struct RolloutLine {
  std::string type;
  json::RawValue payload;
  std::string timestamp;
  std::optional<std::int64_t> ordinal;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &RolloutLine::type),
                        json::Field("payload", &RolloutLine::payload),
                        json::Field("timestamp", &RolloutLine::timestamp),
                        json::Field("ordinal", &RolloutLine::ordinal));
  }
};

struct SessionMeta {
  std::string id;
  json::RawValue source;
  std::int64_t subagent_history_start_ordinal = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &SessionMeta::id),
                        json::Field("source", &SessionMeta::source),
                        json::Field("subagent_history_start_ordinal",
                                    &SessionMeta::subagent_history_start_ordinal));
  }
};

struct CollaborationSettings {
  std::string reasoning_effort;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("reasoning_effort", &CollaborationSettings::reasoning_effort));
  }
};

struct CollaborationMode {
  CollaborationSettings settings;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("settings", &CollaborationMode::settings));
  }
};

struct TurnContext {
  std::string turn_id;
  std::string model;
  std::string effort;
  CollaborationMode collaboration_mode;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("turn_id", &TurnContext::turn_id),
                        json::Field("model", &TurnContext::model),
                        json::Field("effort", &TurnContext::effort),
                        json::Field("collaboration_mode", &TurnContext::collaboration_mode));
  }
};

struct EventHead {
  std::string type;
  static constexpr auto JsonFields() { return json::Fields(json::Field("type", &EventHead::type)); }
};

struct TaskStarted {
  std::string turn_id;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("turn_id", &TaskStarted::turn_id));
  }
};

struct TokenUsage {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cached_input_tokens = 0;
  std::int64_t reasoning_output_tokens = 0;
  std::int64_t total_tokens = 0;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("input_tokens", &TokenUsage::input_tokens),
        json::Field("output_tokens", &TokenUsage::output_tokens),
        json::Field("cached_input_tokens", &TokenUsage::cached_input_tokens),
        json::Field("reasoning_output_tokens", &TokenUsage::reasoning_output_tokens),
        json::Field("total_tokens", &TokenUsage::total_tokens));
  }
};

struct TokenInfo {
  std::optional<TokenUsage> last_token_usage;
  std::optional<TokenUsage> total_token_usage;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("last_token_usage", &TokenInfo::last_token_usage),
                        json::Field("total_token_usage", &TokenInfo::total_token_usage));
  }
};

struct TokenCount {
  std::optional<TokenInfo> info;  // Null while Codex has no usage yet.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("info", &TokenCount::info));
  }
};

struct Receiver {
  std::string thread_id;
  std::string thread_id_camel;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("thread_id", &Receiver::thread_id),
                        json::Field("threadId", &Receiver::thread_id_camel));
  }
  const std::string& Thread() const { return thread_id.empty() ? thread_id_camel : thread_id; }
};

struct ItemDuration {
  std::int64_t secs = 0;
  std::int64_t nanos = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("secs", &ItemDuration::secs),
                        json::Field("nanos", &ItemDuration::nanos));
  }
};

// Codex names these members in snake_case in some versions and camelCase in
// others; both are read and the snake_case one wins.
struct CompletedItem {
  std::string type;
  std::string id;
  std::string kind;
  std::string agent_thread_id;
  std::string agent_thread_id_camel;
  std::string tool;
  std::string model;
  std::optional<std::vector<Receiver>> receiver_agents;
  std::optional<std::vector<Receiver>> receiver_agents_camel;
  std::string status;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> exit_code_camel;
  std::optional<ItemDuration> duration;
  // Current releases' camelCase items carry whole milliseconds instead.
  std::optional<std::int64_t> duration_ms;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("type", &CompletedItem::type), json::Field("id", &CompletedItem::id),
        json::Field("kind", &CompletedItem::kind),
        json::Field("agent_thread_id", &CompletedItem::agent_thread_id),
        json::Field("agentThreadId", &CompletedItem::agent_thread_id_camel),
        json::Field("tool", &CompletedItem::tool), json::Field("model", &CompletedItem::model),
        json::Field("receiver_agents", &CompletedItem::receiver_agents),
        json::Field("receiverAgents", &CompletedItem::receiver_agents_camel),
        json::Field("status", &CompletedItem::status),
        json::Field("exit_code", &CompletedItem::exit_code),
        json::Field("exitCode", &CompletedItem::exit_code_camel),
        json::Field("duration", &CompletedItem::duration),
        json::Field("durationMs", &CompletedItem::duration_ms));
  }
  const std::string& AgentThread() const {
    return agent_thread_id.empty() ? agent_thread_id_camel : agent_thread_id;
  }
  const std::optional<std::int32_t>& ExitCode() const {
    return exit_code ? exit_code : exit_code_camel;
  }
  std::vector<Receiver> Receivers() const {
    if (receiver_agents) return *receiver_agents;
    return receiver_agents_camel.value_or(std::vector<Receiver>{});
  }
  bool SpawnsAgent() const { return tool == "spawn_agent" || tool == "spawnAgent"; }
};

struct ItemCompleted {
  std::string turn_id;
  CompletedItem item;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("turn_id", &ItemCompleted::turn_id),
                        json::Field("item", &ItemCompleted::item));
  }
};

constexpr std::string_view kDecodeError = "codex: decode rollout line";

std::string Get(const tailer::RollingContext& ctx, std::string_view key) {
  auto it = ctx.find(std::string(key));
  return it == ctx.end() ? std::string() : it->second;
}

void Set(tailer::RollingContext& ctx, std::string_view key, std::string value) {
  ctx[std::string(key)] = std::move(value);
}

void Erase(tailer::RollingContext& ctx, std::string_view key) { ctx.erase(std::string(key)); }

// Whether the line is part of a forked subagent's copy of its parent's
// history, already reported with the parent's rollout.
bool Replayed(const RolloutLine& l, const tailer::RollingContext& ctx) {
  const std::string bound_text = Get(ctx, kReplayUntilKey);
  std::int64_t bound = 0;
  const char* end = bound_text.data() + bound_text.size();
  auto [ptr, ec] = std::from_chars(bound_text.data(), end, bound);
  if (bound_text.empty() || ec != std::errc() || ptr != end) return false;
  return l.ordinal && *l.ordinal < bound;
}

// A "source" naming the session's parent: an object with a "subagent" member.
bool FromSubagent(const json::RawValue& source) {
  if (source.empty()) return false;
  Result<json::Document> doc = json::Parse(source.text());
  if (!doc.ok() || !doc->root().is_object()) return false;
  for (const json::Member& m : doc->root().members()) {
    if (EqualFoldAscii(m.key, "subagent")) return true;
  }
  return false;
}

Status LatchSessionMeta(const RolloutLine& l, tailer::RollingContext& ctx) {
  if (!Get(ctx, kMetaSeenKey).empty()) return OkStatus();
  SessionMeta meta;
  TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &meta));
  Set(ctx, kMetaSeenKey, "1");
  if (FromSubagent(meta.source)) {
    Set(ctx, kAgentIdKey, meta.id);
    if (meta.subagent_history_start_ordinal > 0) {
      Set(ctx, kReplayUntilKey, std::to_string(meta.subagent_history_start_ordinal));
    }
  }
  return OkStatus();
}

Status TakeTurnContext(const RolloutLine& l, tailer::RollingContext& ctx) {
  TurnContext t;
  TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &t));
  const std::string& effort =
      t.effort.empty() ? t.collaboration_mode.settings.reasoning_effort : t.effort;
  if (!t.turn_id.empty()) {
    Set(ctx, kTurnIdKey, t.turn_id);
    Set(ctx, kTurnOpenKey, "1");
  }
  if (!t.model.empty()) Set(ctx, kModelKey, t.model);
  if (!effort.empty()) Set(ctx, kEffortKey, effort);
  return OkStatus();
}

// The model and agent, and the effort, of the context onto `a`, each part
// only when it has something to say.
void AddTurnSetting(const tailer::RollingContext& ctx, v1::Attributes& a) {
  const std::string model = Get(ctx, kModelKey);
  const std::string agent = Get(ctx, kAgentIdKey);
  if (!model.empty() || !agent.empty()) {
    v1::GenAi* g = a.mutable_common()->mutable_gen_ai();
    g->set_request_model(model);
    g->set_agent_id(agent);
  }
  const std::string effort = Get(ctx, kEffortKey);
  if (!effort.empty()) a.mutable_common()->mutable_context()->set_effort(effort);
}

std::string Fingerprint(const TokenUsage& u) {
  return std::to_string(u.input_tokens) + "/" + std::to_string(u.cached_input_tokens) + "/" +
         std::to_string(u.output_tokens) + "/" + std::to_string(u.reasoning_output_tokens) + "/" +
         std::to_string(u.total_tokens);
}

Status EmitTokenCount(const RolloutLine& l, tailer::ParseResult& out) {
  TokenCount tc;
  TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &tc));
  if (!tc.info || !tc.info->last_token_usage) return OkStatus();
  tailer::RollingContext& ctx = out.context;
  if (tc.info->total_token_usage) {
    std::string total = Fingerprint(*tc.info->total_token_usage);
    if (total == Get(ctx, kLastTotalKey)) return OkStatus();
    Set(ctx, kLastTotalKey, std::move(total));
  } else {
    Erase(ctx, kLastTotalKey);
  }
  const TokenUsage& last = *tc.info->last_token_usage;
  tailer::Emission e;
  e.name = v1::EVENT_NAME_TOKEN_USAGE_REPORTED;
  e.occurred_unix_nano = tailer::OccurredUnixNano(l.timestamp);
  v1::Attributes& a = e.attributes.emplace();
  v1::AgentTurn* turn = a.mutable_agent_turn();
  turn->set_turn_id(Get(ctx, kTurnIdKey));
  v1::Usage* u = turn->mutable_usage();
  u->set_input_tokens(last.input_tokens);
  u->set_output_tokens(last.output_tokens);
  u->set_cache_read_tokens(last.cached_input_tokens);
  u->set_reasoning_tokens(last.reasoning_output_tokens);
  AddTurnSetting(ctx, a);
  out.emissions.push_back(std::move(e));
  return OkStatus();
}

tailer::Emission CommandOutcome(const ItemCompleted& ic, const std::string& agent_id,
                                std::int64_t occurred_unix_nano) {
  const CompletedItem& item = ic.item;
  tailer::Emission e;
  e.ingest_key = item.id + ":enriched";
  e.name = v1::EVENT_NAME_TOOL_USE_ENRICHED;
  e.occurred_unix_nano = occurred_unix_nano;
  v1::Attributes& a = e.attributes.emplace();
  v1::ToolUse* use = a.mutable_tool_use();
  if (const std::optional<std::int32_t>& code = item.ExitCode()) {
    use->mutable_process()->set_exit_code(*code);
  }
  std::optional<std::int64_t> ms;
  if (item.duration) {
    ms = ReportedMsOf(item.duration->secs, item.duration->nanos);
  } else if (item.duration_ms) {
    ms = ReportedMs(*item.duration_ms);
  }
  if (ms) use->set_duration_ms(*ms);
  if (item.status == "failed") use->mutable_error()->set_type("tool_error");
  v1::GenAi* g = a.mutable_common()->mutable_gen_ai();
  g->set_tool_call_id(item.id);
  g->set_agent_id(agent_id);
  if (!ic.turn_id.empty()) a.mutable_agent_turn()->set_turn_id(ic.turn_id);
  return e;
}

tailer::Emission SpawnEmission(const std::string& call_id, const std::string& thread_id,
                               const std::string& model, std::int64_t occurred_unix_nano) {
  tailer::Emission e;
  e.ingest_key = call_id + ":subagent:" + thread_id;
  e.name = v1::EVENT_NAME_SUBAGENT_METRICS;
  e.occurred_unix_nano = occurred_unix_nano;
  v1::Attributes& a = e.attributes.emplace();
  v1::Subagent* s = a.mutable_subagent();
  s->set_generation_id(thread_id);
  if (!model.empty()) s->mutable_metrics()->set_model(model);
  if (!call_id.empty()) a.mutable_common()->mutable_gen_ai()->set_tool_call_id(call_id);
  return e;
}

Status EmitItemCompleted(const RolloutLine& l, tailer::ParseResult& out) {
  ItemCompleted ic;
  TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &ic));
  const CompletedItem& item = ic.item;
  const std::int64_t at = tailer::OccurredUnixNano(l.timestamp);
  if (item.type == "CommandExecution" && !item.id.empty()) {
    out.emissions.push_back(CommandOutcome(ic, Get(out.context, kAgentIdKey), at));
  } else if (item.type == "SubAgentActivity" && item.kind == "started" &&
             !item.AgentThread().empty()) {
    out.emissions.push_back(SpawnEmission(item.id, item.AgentThread(), "", at));
  } else if (item.type == "CollabAgentToolCall" && item.SpawnsAgent()) {
    for (const Receiver& r : item.Receivers()) {
      if (!r.Thread().empty())
        out.emissions.push_back(SpawnEmission(item.id, r.Thread(), item.model, at));
    }
  }
  return OkStatus();
}

Status ParseEventMsg(const RolloutLine& l, tailer::ParseResult& out) {
  EventHead head;
  TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &head));
  tailer::RollingContext& ctx = out.context;
  if (head.type == "token_count") return EmitTokenCount(l, out);
  if (head.type == "task_started") {
    TaskStarted t;
    TOLVIN_RETURN_IF_ERROR(json::Decode(l.payload.text(), &t));
    Erase(ctx, kTurnIdKey);
    Erase(ctx, kModelKey);
    Erase(ctx, kEffortKey);
    Set(ctx, kTurnOpenKey, "1");
    if (!t.turn_id.empty()) Set(ctx, kTurnIdKey, t.turn_id);
    return OkStatus();
  }
  if (head.type == "task_complete" || head.type == "turn_aborted") {
    Erase(ctx, kTurnOpenKey);
    return OkStatus();
  }
  if (head.type == "item_completed") return EmitItemCompleted(l, out);
  return OkStatus();
}

Status ParseResponseItem(const RolloutLine& l, tailer::ParseResult& out) {
  TOLVIN_ASSIGN_OR_RETURN(std::vector<tailer::Emission> skills,
                          SkillEmissions(l.payload.text(), tailer::OccurredUnixNano(l.timestamp)));
  const std::string agent = Get(out.context, kAgentIdKey);
  for (tailer::Emission& e : skills) {
    if (!agent.empty())
      e.attributes.emplace().mutable_common()->mutable_gen_ai()->set_agent_id(agent);
    out.emissions.push_back(std::move(e));
  }
  return OkStatus();
}

}  // namespace

Result<tailer::ParseResult> RolloutParser::Parse(std::string_view line,
                                                 const tailer::RollingContext& context) const {
  RolloutLine l;
  TOLVIN_RETURN_IF_ERROR(json::Decode(line, &l).Wrap(kDecodeError));
  tailer::ParseResult out{.emissions = {}, .context = context};
  if (Replayed(l, context)) return out;

  Status s;
  if (l.type == "session_meta") {
    s = LatchSessionMeta(l, out.context);
  } else if (l.type == "turn_context") {
    s = TakeTurnContext(l, out.context);
  } else if (l.type == "response_item") {
    // Its own errors already name the item.
    TOLVIN_RETURN_IF_ERROR(ParseResponseItem(l, out));
  } else if (l.type == "event_msg") {
    s = ParseEventMsg(l, out);
  }
  TOLVIN_RETURN_IF_ERROR(s.Wrap(kDecodeError));
  return out;
}

std::vector<tailer::Emission> RolloutParser::Finalize(const tailer::RollingContext& context) const {
  if (Get(context, kTurnOpenKey).empty()) return {};
  tailer::Emission e;
  e.name = v1::EVENT_NAME_TOKEN_USAGE_REPORTED;
  v1::Attributes& a = e.attributes.emplace();
  a.mutable_agent_turn()->set_turn_id(Get(context, kTurnIdKey));
  v1::Processing* p = a.mutable_common()->mutable_processing();
  p->set_degraded(true);
  p->add_degradations(v1::DEGRADATION_TAIL_INCOMPLETE);
  AddTurnSetting(context, a);
  std::vector<tailer::Emission> out;
  out.push_back(std::move(e));
  return out;
}

}  // namespace tolvin::codex
