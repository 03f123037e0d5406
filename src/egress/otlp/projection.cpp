#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "base/word_list.h"
#include "egress/otlp/projection_internal.h"
#include "json/json.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"

namespace tolvin::otlp {
namespace {

using internal::Attrs;
using internal::KeyValues;
using internal::RawDisposition;

constexpr WordList kEventNames = {
    "",
    "tolvin.session.started",
    "tolvin.session.ended",
    "tolvin.user_prompt.submitted",
    "tolvin.tool_use.started",
    "tolvin.tool_use.completed",
    "tolvin.tool_use.failed",
    "tolvin.tool_use.permission_requested",
    "tolvin.agent_turn.completed",
    "tolvin.agent_turn.thought",
    "tolvin.subagent.started",
    "tolvin.subagent.completed",
    "tolvin.context_compaction.started",
    "tolvin.context_compaction.completed",
    "tolvin.token_usage.reported",
    "tolvin.hook.error",
    "tolvin.device.health",
    "tolvin.agent_turn.enriched",
    "tolvin.subagent.metrics",
    "tolvin.file_edit.observed",
    "tolvin.skill.invoked",
    "tolvin.code.change_delta",
    "tolvin.tool_use.enriched",
    "tolvin.user_prompt.enriched",
};

void ProjectCommon(const v1::Common& c, Attrs& a) {
  const v1::Tool& tool = c.tool();
  a.Str("tolvin.tool.name", tool.name());
  a.Str("tolvin.tool.version", tool.version());
  a.Str("tolvin.tool.hook_name", tool.hook_name());

  const v1::GenAi& g = c.gen_ai();
  a.Str("gen_ai.conversation.id", g.conversation_id());
  a.Str("gen_ai.request.model", g.request_model());
  a.Str("gen_ai.operation.name", g.operation_name());
  a.Str("gen_ai.tool.name", g.tool_name());
  a.Str("gen_ai.tool.call.id", g.tool_call_id());
  a.Str("gen_ai.tool.type", g.tool_type());
  a.Str("gen_ai.agent.id", g.agent_id());
  a.Str("gen_ai.agent.name", g.agent_name());

  const v1::Vcs& v = c.vcs();
  a.Str("vcs.ref.head.name", v.ref_head_name());
  a.Str("vcs.ref.head.revision", v.ref_head_revision());
  a.Str("vcs.ref.type", v.ref_type());
  a.Str("vcs.repository.url.full", v.repository_url_full());
  a.Str("vcs.repository.name", v.repository_name());
  a.Str("tolvin.vcs.repository_slug", v.repository_slug());
  a.Str("tolvin.vcs.worktree_root", v.worktree_root());
  a.Str("tolvin.vcs.gitdir", v.gitdir());
  a.Str("tolvin.vcs.commondir", v.commondir());

  a.Str("session.id", c.session().id());

  const v1::User& u = c.user();
  a.Str("user.email", u.email());
  a.Str("tolvin.user.git_email", u.git_email());
  a.Str("tolvin.user.git_author", u.git_author());
  a.Str("tolvin.user.tool_email", u.tool_email());

  const v1::Context& ctx = c.context();
  a.Str("tolvin.context.cwd", ctx.cwd());
  a.Strings("tolvin.context.roots", ctx.roots());
  a.Str("tolvin.context.permission_mode", ctx.permission_mode());
  a.Str("tolvin.context.effort", ctx.effort());
  a.Str("tolvin.context.composer_mode", ctx.composer_mode());
}

void ProjectProcessing(const v1::Processing& p, std::span<const v1::Degradation> extra, Attrs& a) {
  a.Str("tolvin.processing.ingest_key", p.ingest_key());
  a.Enum("tolvin.processing.source", p.source());
  a.Uint("tolvin.processing.sequence_global", p.sequence_global());
  a.Uint("tolvin.processing.sequence_trace", p.sequence_trace());
  a.Int("tolvin.processing.capture_duration_ms", p.capture_duration_ms());
  a.Bool("tolvin.processing.degraded", p.degraded() || !extra.empty());
  if (extra.empty()) {
    // As stored: duplicates and DEGRADATION_UNSPECIFIED included.
    a.Enums<v1::Degradation>("tolvin.processing.degradations", p.degradations());
    return;
  }
  google::protobuf::RepeatedField<int> merged;
  auto add_once = [&merged](int d) {
    for (int have : merged) {
      if (have == d) return;
    }
    merged.Add(d);
  };
  for (int d : p.degradations()) add_once(d);
  for (v1::Degradation d : extra) add_once(d);
  a.Enums<v1::Degradation>("tolvin.processing.degradations", merged);
}

logspb::LogRecord ProjectRecord(const v1::Event& event, Mode mode) {
  logspb::LogRecord rec;
  const v1::Envelope& env = event.envelope();
  const RawDisposition disposition = internal::DispositionOf(mode, event);
  std::vector<v1::Degradation> extra;
  if (disposition == RawDisposition::kDropped) extra.push_back(v1::DEGRADATION_RAW_DROPPED);

  // Negative times keep their bit pattern in the unsigned field.
  rec.set_time_unix_nano(static_cast<std::uint64_t>(env.timestamp_unix_nano()));
  rec.set_observed_time_unix_nano(static_cast<std::uint64_t>(env.observed_timestamp_unix_nano()));
  rec.set_severity_number(static_cast<logspb::SeverityNumber>(env.severity_number()));
  if (!env.severity_text().empty()) {
    commonpb::AnyValue text;
    internal::SetText(text, env.severity_text());
    rec.set_severity_text(text.string_value());
  }
  rec.set_event_name(std::string(EventName(event.event_name())));
  internal::ProjectAttributes(event, extra, rec.mutable_attributes());
  if (!env.trace_id().empty()) rec.set_trace_id(env.trace_id());
  if (!env.span_id().empty()) rec.set_span_id(env.span_id());
  commonpb::AnyValue body;
  if (internal::ProjectBody(event, disposition, &body)) *rec.mutable_body() = std::move(body);

  if (mode == Mode::kProto) internal::CapRecord(rec, event, extra);
  return rec;
}

}  // namespace

std::string_view EventName(int name) {
  if (name < 0 || static_cast<size_t>(name) >= kEventNames.size()) return {};
  return kEventNames[static_cast<size_t>(name)];
}

logspb::LogsData Project(std::span<const v1::Event* const> events, Mode mode) {
  logspb::LogsData doc;
  if (events.empty()) return doc;
  logspb::ResourceLogs* rl = doc.add_resource_logs();
  // The first event's resource labels the whole document.
  {
    Attrs attrs(rl->mutable_resource()->mutable_attributes());
    internal::ProjectResource(events.front(), attrs);
  }
  logspb::ScopeLogs* sl = rl->add_scope_logs();
  sl->mutable_scope()->set_name(std::string(kScopeName));
  sl->mutable_scope()->set_version(std::string(kSchemaVersion));
  sl->mutable_log_records()->Reserve(static_cast<int>(events.size()));
  for (const v1::Event* e : events) {
    *sl->add_log_records() = ProjectRecord(e != nullptr ? *e : v1::Event::default_instance(), mode);
  }
  return doc;
}

namespace internal {

void ProjectResource(const v1::Event* first, Attrs& attrs) {
  const v1::Resource& r = first != nullptr ? first->resource() : v1::Resource::default_instance();
  attrs.Str("service.name", r.service_name());
  attrs.Str("service.version", r.service_version());
  attrs.Str("service.instance.id", r.device_id());
  attrs.Str("tolvin.tenant_slug", r.tenant_slug());
  // The event's own schema_version is not read: the document's shape is
  // what this version names.
  attrs.StrAlways("tolvin.schema.version", kSchemaVersion);
  attrs.Enum("tolvin.run_mode", r.run_mode());
  attrs.Enum("tolvin.install_tier", r.install_tier());
}

bool StrictJSON(std::string_view text) {
  // The parser refuses larger inputs whatever they hold.
  if (text.size() > (std::size_t{256} << 20)) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  // Deep nesting is left to the parser, which knows its own limit.
  constexpr int kMaxStrictDepth = 512;
  char open[kMaxStrictDepth];  // The open containers, '{' or '['.
  int depth = 0;
  const auto blanks = [&p, end] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  };
  const auto digits = [&p, end] {
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p - from;
  };
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // A string from its opening quote.
  const auto string = [&p, end, &hex] {
    ++p;
    while (true) {
#if defined(__SSE2__)
      // 32 bytes a window, marking quotes, backslashes, control bytes and
      // bytes from 0x80 on (signed, those are below 0x20 too). Multi-byte
      // sequences are checked from the window's mask, their bytes cleared
      // together; the first other mark goes to the byte-wise steps below.
      bool stop = false;
      while (!stop && end - p >= 32) {
        const auto marked = [](const char* at) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
          const __m128i special =
              _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                           _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
          return static_cast<unsigned>(_mm_movemask_epi8(special));
        };
        const unsigned m = marked(p) | (marked(p + 16) << 16);
        if (m == 0) {
          p += 32;
          continue;
        }
        const Utf8Window r = WalkUtf8Window(reinterpret_cast<const unsigned char*>(p),
                                            static_cast<std::size_t>(end - p), m);
        if (r.ill_formed) return false;
        p += r.step;
        stop = r.at_ascii;
      }
#endif
      // Plain bytes eight at a time: no quote, backslash or control byte.
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        const auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        // Bytes >= 0x80 take the slow path too: the subtraction's borrow
        // test is exact only for bytes below it.
        if ((((w - 0x20 * kOnes) | w) & kHighs) != 0 || zero(w ^ ('"' * kOnes)) != 0 ||
            zero(w ^ ('\\' * kOnes)) != 0) {
          break;
        }
        p += 8;
      }
      if (p == end) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        ++p;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        // Only well-formed UTF-8: a yes here stands for the whole check.
        const std::size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                                   static_cast<std::size_t>(end - p));
        if (len == 0) return false;
        p += len;
        continue;
      }
      if (c != '\\') {
        ++p;
        continue;
      }
      if (++p == end) return false;
      switch (*p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p;
          break;
        case 'u': {
          if (end - p < 5 || !hex(p[1]) || !hex(p[2]) || !hex(p[3]) || !hex(p[4])) return false;
          // Surrogate escapes, paired or not, are the parser's to judge.
          const char h = static_cast<char>(p[1] | 0x20);
          if (h == 'd' && ((p[2] >= '8' && p[2] <= '9') || (p[2] | 0x20) >= 'a')) return false;
          p += 5;
          break;
        }
        default:
          return false;
      }
    }
  };
  // A number's literal; long ones (and exponents) are the parser's to judge.
  const auto number = [&p, end, &digits] {
    const char* from = p;
    if (*p == '-') ++p;
    if (p == end) return false;
    if (*p == '0') {
      ++p;
    } else if (digits() == 0) {
      return false;
    }
    if (p < end && *p == '.') {
      ++p;
      if (digits() == 0) return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) return false;
    return p - from <= 64;
  };
  const auto literal = [&p, end](std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) {
      return false;
    }
    p += word.size();
    return true;
  };
  // One value, then what may follow it inside its container.
  blanks();
  while (true) {
    if (p == end) return false;
    bool scalar = true;
    switch (*p) {
      case '{':
      case '[':
        if (depth == kMaxStrictDepth) return false;
        open[depth++] = *p++;
        blanks();
        if (p < end && *p == (open[depth - 1] == '{' ? '}' : ']')) {
          ++p;
          --depth;
          break;
        }
        if (open[depth - 1] == '{') {
          if (p == end || *p != '"' || !string()) return false;
          blanks();
          if (p == end || *p++ != ':') return false;
          blanks();
        }
        scalar = false;
        break;
      case '"':
        if (!string()) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (*p != '-' && (*p < '0' || *p > '9')) return false;
        if (!number()) return false;
        break;
    }
    if (!scalar) continue;  // The container's first value comes next.
    // After a value: close containers, or go on to the next member.
    while (true) {
      blanks();
      if (depth == 0) return p == end;
      if (p == end) return false;
      const char want = open[depth - 1] == '{' ? '}' : ']';
      if (*p == want) {
        ++p;
        --depth;
        continue;
      }
      if (*p != ',') return false;
      ++p;
      blanks();
      if (open[depth - 1] == '{') {
        if (p == end || *p != '"' || !string()) return false;
        blanks();
        if (p == end || *p++ != ':') return false;
        blanks();
      }
      break;
    }
  }
}

bool WellFormedJSON(std::string_view payload) {
  // Most payloads are plain JSON that the strict scan settles, UTF-8
  // included, without the parser; whatever it leaves open the parser
  // decides.
  if (StrictJSON(payload)) return true;
  return eventpb::IsValidUtf8(payload) && json::Valid(payload);
}

RawDisposition DispositionFor(Mode mode, std::string_view payload) {
  if (payload.empty()) return RawDisposition::kAsBytes;  // Nothing is written.
  if (WellFormedJSON(payload)) return RawDisposition::kAsText;
  return mode == Mode::kProto ? RawDisposition::kDropped : RawDisposition::kAsBytes;
}

RawDisposition DispositionOf(Mode mode, const v1::Event& event) {
  const v1::Body& body = event.body();
  // Strict JSON is well-formed JSON: what the check would find.
  if (!body.raw_payload().empty() && eventpb::NotedStrictJsonRaw(body)) {
    return RawDisposition::kAsText;
  }
  return DispositionFor(mode, body.raw_payload());
}

void ProjectAttributes(const v1::Event& event, std::span<const v1::Degradation> extra,
                       KeyValues* out) {
  Attrs a(out);
  ProjectAttributes(event, extra, a);
}

void ProjectAttributes(const v1::Event& event, std::span<const v1::Degradation> extra, Attrs& a) {
  const v1::Attributes& attrs = event.attributes();
  if (attrs.has_common()) ProjectCommon(attrs.common(), a);
  if (attrs.has_common() || !extra.empty()) {
    ProjectProcessing(attrs.common().processing(), extra, a);
  }
  ProjectKindGroups(attrs, a);
}

void ProjectBodyMembers(const v1::Event& event, RawDisposition disposition, Attrs& a) {
  if (!event.has_body()) return;
  const v1::Body& b = event.body();

  const std::string& raw = b.raw_payload();
  if (!raw.empty() && disposition != RawDisposition::kDropped) {
    if (disposition == RawDisposition::kAsText) {
      a.ValidText("raw_payload", raw);  // Checked to be UTF-8.
    } else {
      a.Bytes("raw_payload", raw);
    }
  }

  auto messages = [&a](Key key, const google::protobuf::RepeatedPtrField<v1::Message>& list) {
    a.KvlistArray(key, list.size(), [&list](int i, Attrs& m) {
      m.Str("role", list[i].role());
      m.Str("content", list[i].content());
    });
  };
  if (b.has_gen_ai()) {
    messages("gen_ai.input.messages", b.gen_ai().input_messages());
    messages("gen_ai.output.messages", b.gen_ai().output_messages());
  }

  const v1::ToolUseContent& tu = b.tool_use();
  a.Str("tolvin.tool_use.tool_input", tu.tool_input());
  a.Str("tolvin.tool_use.tool_output", tu.tool_output());
  a.Str("tolvin.tool_use.error_message", tu.error_message());
  a.KvlistArray("tolvin.tool_use.file_content", tu.file_content_size(), [&tu](int i, Attrs& m) {
    const v1::FileContent& fc = tu.file_content(i);
    m.Uint("file_ref", fc.file_ref());
    if (fc.has_before_content()) m.StrAlways("before_content", fc.before_content());
    if (fc.has_after_content()) m.StrAlways("after_content", fc.after_content());
  });

  a.Str("tolvin.agent_turn.thought", b.agent_turn().thought());
  const v1::SessionContent& s = b.session_lifecycle();
  a.Str("tolvin.session.title", s.session_title());
  a.Strings("tolvin.session_lifecycle.away_summaries", s.away_summaries());
  a.Strings("tolvin.session_lifecycle.api_errors", s.api_errors());
  a.Str("tolvin.skill_invocation.skill_content", b.skill_invocation().skill_content());
  a.Str("tolvin.change_delta.raw_diff", b.change_delta().raw_diff());

  const v1::PromptContextContent& pc = b.prompt_context();
  a.KvlistArray("tolvin.prompt_context.file_content", pc.files_size(), [&pc](int i, Attrs& m) {
    m.Uint("file_ref", pc.files(i).file_ref());
    m.StrAlways("content", pc.files(i).content());
  });
}

bool ProjectBody(const v1::Event& event, RawDisposition disposition, commonpb::AnyValue* body) {
  if (!event.has_body()) return false;
  commonpb::AnyValue value;
  Attrs a(value.mutable_kvlist_value()->mutable_values());
  ProjectBodyMembers(event, disposition, a);
  if (a.size() == 0) return false;
  *body = std::move(value);
  return true;
}

bool RemoveBodyKey(logspb::LogRecord& record, std::string_view key) {
  if (!record.has_body() || !record.body().has_kvlist_value()) return false;
  auto* values = record.mutable_body()->mutable_kvlist_value()->mutable_values();
  for (int i = 0; i < values->size(); ++i) {
    if (values->Get(i).key() == key) {
      values->DeleteSubrange(i, 1);
      return true;
    }
  }
  return false;
}

void CapRecord(logspb::LogRecord& record, const v1::Event& event,
               std::span<const v1::Degradation> extra) {
  if (record.ByteSizeLong() <= kMaxRecordBytes) return;
  std::vector<v1::Degradation> capped(extra.begin(), extra.end());
  capped.push_back(v1::DEGRADATION_RECORD_CAPPED);
  if (RemoveBodyKey(record, "raw_payload")) capped.push_back(v1::DEGRADATION_RAW_CAPPED);
  // Re-projected so that the degradation keys report the cap.
  record.clear_attributes();
  ProjectAttributes(event, capped, record.mutable_attributes());
  if (record.ByteSizeLong() > kMaxRecordBytes) record.clear_body();
}

}  // namespace internal
}  // namespace tolvin::otlp
