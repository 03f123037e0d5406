#include "tools/claude/turn_parser.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/word_list.h"
#include "json/json.h"

namespace tolvin::claude {
namespace {

struct CacheCreation {
  std::int64_t ephemeral_5m_input_tokens = 0;
  std::int64_t ephemeral_1h_input_tokens = 0;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("ephemeral_5m_input_tokens", &CacheCreation::ephemeral_5m_input_tokens),
        json::Field("ephemeral_1h_input_tokens", &CacheCreation::ephemeral_1h_input_tokens));
  }
};

struct UsageBlock {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_input_tokens = 0;
  std::int64_t cache_creation_input_tokens = 0;
  CacheCreation cache_creation;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("input_tokens", &UsageBlock::input_tokens),
        json::Field("output_tokens", &UsageBlock::output_tokens),
        json::Field("cache_read_input_tokens", &UsageBlock::cache_read_input_tokens),
        json::Field("cache_creation_input_tokens", &UsageBlock::cache_creation_input_tokens),
        json::Field("cache_creation", &UsageBlock::cache_creation));
  }
};

struct MessageView {
  std::string id;
  std::string model;
  std::string stop_reason;
  std::optional<UsageBlock> usage;  // Absent or null: the line has none.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("id", &MessageView::id),
                        json::Field("model", &MessageView::model),
                        json::Field("stop_reason", &MessageView::stop_reason),
                        json::Field("usage", &MessageView::usage));
  }
};

struct TurnLine {
  std::string type;
  std::string uuid;
  std::string timestamp;
  bool is_sidechain = false;
  std::string request_id;
  std::string prompt_id;
  std::string attribution_skill;
  std::string agent_id;
  MessageView message;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &TurnLine::type), json::Field("uuid", &TurnLine::uuid),
                        json::Field("timestamp", &TurnLine::timestamp),
                        json::Field("isSidechain", &TurnLine::is_sidechain),
                        json::Field("requestId", &TurnLine::request_id),
                        json::Field("promptId", &TurnLine::prompt_id),
                        json::Field("attributionSkill", &TurnLine::attribution_skill),
                        json::Field("agentId", &TurnLine::agent_id),
                        json::Field("message", &TurnLine::message));
  }
};

// Keys of earlier versions of this parser, dropped on every line.
constexpr WordList kRetiredKeys = {"claude.turn.acc", "claude.subagent.acc", "claude.fork",
                                   "claude.main"};

// What Claude Code writes in place of a reply to a failed request.
constexpr std::string_view kSyntheticModel = "<synthetic>";

using Counts = std::array<std::int64_t, 6>;

Counts CountsOf(const UsageBlock& u) {
  return {u.input_tokens,
          u.output_tokens,
          u.cache_read_input_tokens,
          u.cache_creation_input_tokens,
          u.cache_creation.ephemeral_5m_input_tokens,
          u.cache_creation.ephemeral_1h_input_tokens};
}

std::string FormatCounts(const Counts& c) {
  std::string out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(c[i]);
  }
  return out;
}

// nullopt for anything but six comma-separated integers.
std::optional<Counts> ParseCounts(std::string_view text) {
  Counts c{};
  for (std::size_t i = 0; i < c.size(); ++i) {
    std::size_t comma = i + 1 < c.size() ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view field = text.substr(0, comma);
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), c[i]);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    text.remove_prefix(std::min(text.size(), comma + 1));
  }
  return c;
}

std::string Get(const tailer::RollingContext& ctx, std::string_view key) {
  auto it = ctx.find(std::string(key));
  return it == ctx.end() ? std::string() : it->second;
}

void Set(tailer::RollingContext& ctx, std::string_view key, std::string value) {
  ctx[std::string(key)] = std::move(value);
}

void Erase(tailer::RollingContext& ctx, std::string_view key) { ctx.erase(std::string(key)); }

// The usage this line reports: all of it for a new message; for a message
// already reported, how far each counter rose above the highest value
// reported for it, so a counter that falls on a later line reports nothing
// rather than taking back tokens; nullopt when nothing rose. A negative
// counter counts as zero.
std::optional<Counts> UsageToReport(const TurnLine& l, tailer::RollingContext& ctx) {
  Counts now = CountsOf(*l.message.usage);
  for (std::int64_t& c : now) c = std::max<std::int64_t>(c, 0);
  const std::string& id = l.message.id;
  if (id.empty()) {
    Erase(ctx, kMessageKey);
    Erase(ctx, kMessageUsageKey);
    return now;
  }
  std::optional<Counts> highest;
  if (Get(ctx, kMessageKey) == id) highest = ParseCounts(Get(ctx, kMessageUsageKey));
  Set(ctx, kMessageKey, id);
  if (!highest) {
    Set(ctx, kMessageUsageKey, FormatCounts(now));
    return now;
  }
  Counts delta{};
  bool any = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    delta[i] = std::max<std::int64_t>(now[i] - (*highest)[i], 0);
    (*highest)[i] += delta[i];
    any = any || delta[i] != 0;
  }
  Set(ctx, kMessageUsageKey, FormatCounts(*highest));
  if (!any) return std::nullopt;
  return delta;
}

tailer::Emission TokenEmission(const TurnLine& l, const Counts& c, const std::string& turn_id) {
  tailer::Emission e;
  e.ingest_key = l.uuid;
  e.name = v1::EVENT_NAME_TOKEN_USAGE_REPORTED;
  e.occurred_unix_nano = tailer::OccurredUnixNano(l.timestamp);
  v1::Attributes& a = e.attributes.emplace();
  v1::AgentTurn* turn = a.mutable_agent_turn();
  v1::Usage* u = turn->mutable_usage();
  u->set_input_tokens(c[0]);
  u->set_output_tokens(c[1]);
  u->set_cache_read_tokens(c[2]);
  u->set_cache_write_tokens(c[3]);
  u->set_cache_5m_tokens(c[4]);
  u->set_cache_1h_tokens(c[5]);
  turn->set_turn_id(turn_id);
  turn->set_stop_reason(l.message.stop_reason);
  if (!l.message.id.empty()) turn->add_message_ids(l.message.id);
  if (!l.request_id.empty()) turn->add_request_ids(l.request_id);
  const bool agent = l.is_sidechain && !l.agent_id.empty();
  if (!l.message.model.empty() || agent) {
    v1::GenAi* g = a.mutable_common()->mutable_gen_ai();
    g->set_request_model(l.message.model);
    if (agent) g->set_agent_id(l.agent_id);
  }
  return e;
}

}  // namespace

Result<tailer::ParseResult> TurnParser::Parse(std::string_view line,
                                              const tailer::RollingContext& context) const {
  TurnLine l;
  TOLVIN_RETURN_IF_ERROR(json::Decode(line, &l).Wrap("claude: decode transcript line"));

  tailer::ParseResult out{.emissions = {}, .context = context};
  tailer::RollingContext& ctx = out.context;
  for (std::string_view k : kRetiredKeys) Erase(ctx, k);

  const bool main_thread = !l.is_sidechain;
  if (main_thread && !l.prompt_id.empty() && l.prompt_id != Get(ctx, kTurnKey)) {
    if (!Get(ctx, kTurnKey).empty()) Erase(ctx, kSkillKey);
    Set(ctx, kTurnKey, l.prompt_id);
  }

  const bool marked_main = !Get(ctx, kMainKey).empty();
  if (l.type == "assistant" && l.message.usage && l.message.model != kSyntheticModel &&
      !(l.is_sidechain && marked_main)) {
    const std::string turn_id = Get(ctx, main_thread ? kTurnKey : kSidechainTurnKey);
    if (std::optional<Counts> c = UsageToReport(l, ctx)) {
      out.emissions.push_back(TokenEmission(l, *c, turn_id));
    }
  }

  if (main_thread && l.type == "assistant" && l.attribution_skill != Get(ctx, kSkillKey)) {
    if (l.attribution_skill.empty()) {
      Erase(ctx, kSkillKey);
    } else {
      tailer::Emission e;
      e.ingest_key = l.uuid + ":skill";
      e.name = v1::EVENT_NAME_SKILL_INVOKED;
      e.skill = tailer::SkillRef{.name = l.attribution_skill};
      e.occurred_unix_nano = tailer::OccurredUnixNano(l.timestamp);
      out.emissions.push_back(std::move(e));
      Set(ctx, kSkillKey, l.attribution_skill);
    }
  }

  if (!marked_main) {
    if (main_thread && (l.type == "user" || l.type == "assistant")) {
      Set(ctx, kMainKey, "1");
      Erase(ctx, kSidechainTurnKey);
    } else if (l.is_sidechain && !l.prompt_id.empty()) {
      Set(ctx, kSidechainTurnKey, l.prompt_id);
    }
  }
  return out;
}

}  // namespace tolvin::claude
