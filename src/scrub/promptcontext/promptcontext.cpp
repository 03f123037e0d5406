#include "scrub/promptcontext/promptcontext.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "intake/transform/paths.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "scrub/filecontent/filecontent.h"
#include "tools/registry/profiles.h"

namespace tolvin::promptcontext {
namespace {

constexpr int64_t kMiB = 1 << 20;
const filecontent::Budget kBudget{.max_file_bytes = kMiB,
                                  .max_total_bytes = kMiB,
                                  .max_files = 16,
                                  .file_timeout = std::chrono::milliseconds(250),
                                  .request_timeout = std::chrono::seconds(1)};

// The prompt's patterns, compiled once on first use (never on the hook's
// start-up path).
struct Patterns {
  RE2 inline_code{"`[^`\\n]*`"};
  RE2 link{R"re(\[[^\]\n]*\]\(([^()\s]+)(?:\s+"[^"\n]*")?\))re"};
  RE2 quoted_at{R"re((?:^|[\s(\[])@"([^"\n]+)")re"};
  RE2 bare_at{R"re((?:^|[\s(\[])@((?:\\ |[^\s])+))re"};
  RE2 vscode_file{R"re((?:^|[\s(\[])#(?:file|folder):(?:"([^"\n]+)"|(\S+)))re"};
  RE2 vscode_hash{R"re((?:^|[\s(\[])#([^\s#:]+))re"};
  RE2 quoted{R"re("([^"\n]+)")re"};
  RE2 bare_word{R"re((?:^|[\s(\[])([^\s"(\[]+))re"};
  RE2 scheme{"^[A-Za-z][A-Za-z0-9+.-]*:"};
  RE2 drive{R"re(^[A-Za-z]:[\\/])re"};
  RE2 line_suffix{R"re(:\d+(?::\d+)?$)re"};
};

const Patterns& P() {
  static const Patterns* p = new Patterns();
  return *p;
}

void Blank(std::string& text, size_t from, size_t to) {
  for (size_t i = from; i < to && i < text.size(); ++i) {
    if (text[i] != '\n') text[i] = ' ';
  }
}

void BlankFences(std::string& text) {
  std::optional<size_t> open;
  std::string marker;
  size_t line = 0;
  while (line < text.size()) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    size_t lead = line;
    while (lead < end && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    std::string_view rest(text.data() + lead, end - lead);
    if (!open) {
      if (rest.starts_with("```") || rest.starts_with("~~~")) {
        open = line;
        marker = std::string(rest.substr(0, 3));
      }
    } else if (rest.starts_with(marker)) {
      Blank(text, *open, end);
      open.reset();
    }
    line = end + 1;
  }
  if (open) Blank(text, *open, text.size());
}

bool HasScheme(std::string_view s) {
  return RE2::PartialMatch(s, P().scheme) && !RE2::PartialMatch(s, P().drive);
}

std::string TrimToken(std::string_view in) {
  std::string s(in);
  size_t lead = 0;
  while (lead < s.size() && (s[lead] == '\'' || s[lead] == '<')) ++lead;
  s.erase(0, lead);
  auto trim_tail = [&s](std::string_view set) {
    while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.pop_back();
  };
  trim_tail(".,;:)]}>?!'\"");
  if (size_t hash = s.find('#'); hash != std::string::npos && hash != 0) s.resize(hash);
  RE2::Replace(&s, P().line_suffix, "");
  trim_tail(".,;:");
  return s;
}

bool PathShaped(std::string_view s) {
  return s.find_first_of("/\\") != std::string_view::npos ||
         filecontent::TextType(filepath::Base(s)).has_value();
}

struct Located {
  size_t pos = 0;
  Candidate c;
};

// Whether `needle` occurs in `text`; with `after`, only where it begins the
// text or follows one of those bytes. (The string's find, unlike the view's,
// looks for the needle's first byte with memchr.)
bool Holds(const std::string& text, std::string_view needle, std::string_view after) {
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    if (after.empty() || at == 0 || after.find(text[at - 1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// What a mention's marker follows: the start of the text, white space or an
// opening bracket (each pattern's "(?:^|[\s(\[])"; \v is more than \s).
constexpr std::string_view kMentionLead = " \t\n\v\f\r([";

// Every match of `re` in `text`, with its start offset and groups; the
// matches are blanked once all are found. `needle` is a piece of text every
// match holds (with `after`, where it begins the text or follows one of
// those bytes): where the text lacks it the search is skipped, since each
// search is a full pass over a prompt that most often mentions nothing, and
// an address ("jane@example.org") holds an "@" that begins no mention.
template <typename Fn>
void Extract(std::string& text, std::string_view needle, const RE2& re, Fn on_match,
             std::string_view after = {}) {
  if (!needle.empty() && !Holds(text, needle, after)) return;
  const int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> m(static_cast<size_t>(groups) + 1);
  std::vector<std::pair<size_t, size_t>> spans;
  const re2::StringPiece whole(text);
  size_t at = 0;
  while (at <= text.size() &&
         re.Match(whole, at, text.size(), RE2::UNANCHORED, m.data(), groups + 1)) {
    const size_t start = static_cast<size_t>(m[0].data() - text.data());
    const size_t end = start + m[0].size();
    on_match(start, m);
    spans.emplace_back(start, end);
    at = end > start ? end : start + 1;
  }
  for (auto [from, to] : spans) Blank(text, from, to);
}

std::string Group(const std::vector<re2::StringPiece>& m, size_t i) {
  return m[i].data() ? std::string(m[i].data(), m[i].size()) : std::string();
}

// A mention from raw text; nullopt when nothing is left or it is a URL.
std::optional<Candidate> Mention(std::string_view raw, std::optional<bool> explicit_ref) {
  std::string t = TrimToken(raw);
  if (t.empty() || HasScheme(t)) return std::nullopt;
  const bool shaped = PathShaped(t);
  return Candidate{.path = std::move(t),
                   .source = Source::kMention,
                   .explicit_ref = explicit_ref.value_or(shaped)};
}

std::vector<Candidate> Ordered(std::vector<Located> found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Located& a, const Located& b) { return a.pos < b.pos; });
  std::vector<Candidate> out;
  for (Located& l : found) {
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const Candidate& c) { return c.path == l.c.path; });
    if (same != out.end()) {
      same->explicit_ref = same->explicit_ref || l.c.explicit_ref;
      if (l.c.source == Source::kMention) same->source = Source::kMention;
      continue;
    }
    if (out.size() >= kMaxCandidates) continue;
    out.push_back(std::move(l.c));
  }
  return out;
}

// Where a path named under several roots lives: the first root that holds
// it, else the first root.
std::string Locate(const Context& ctx, const std::string& path,
                   const std::vector<std::string>& roots) {
  if (path.starts_with("/") || path.starts_with("~")) return path;
  std::vector<std::string> places;
  for (const std::string& r : roots) places.push_back(filepath::Join(r, path));
  std::optional<std::string> found =
      filecontent::Bounded<std::string>(ctx.WithTimeout(kBudget.file_timeout), [places] {
        for (const std::string& p : places) {
          if (osfs::Stat(p).ok()) return p;
        }
        return places.front();
      });
  return found.value_or(places.front());
}

v1::Degradation DegradationFor(std::string_view reason) {
  if (reason.starts_with("file_too_large") || reason == filecontent::kAggregateBudgetExceeded) {
    return v1::DEGRADATION_DISK_READ_TOO_LARGE;
  }
  if (reason == confinedread::kBinaryOrNonUTF8) return v1::DEGRADATION_DISK_READ_BINARY;
  if (reason == filecontent::kUnreadable || reason == filecontent::kDeadline) {
    return v1::DEGRADATION_DISK_READ_UNREADABLE;
  }
  return v1::DEGRADATION_UNSPECIFIED;
}

void ReadAndPlace(const Context& outer, v1::Event* event, const std::vector<Candidate>& cands,
                  std::string_view dir) {
  const Context ctx = outer.WithTimeout(kBudget.request_timeout);
  const v1::Context& where = event->attributes().common().context();
  const std::string cwd = where.cwd();
  const std::vector<std::string> roots(where.roots().begin(), where.roots().end());

  std::vector<std::string> resolved;
  for (const Candidate& c : cands) {
    if (c.source != Source::kLink && cwd.empty() && roots.size() >= 2) {
      resolved.push_back(Locate(ctx, c.path, roots));
    } else {
      resolved.push_back(c.path);
    }
  }
  const std::string anchor = !cwd.empty() ? cwd : !roots.empty() ? roots.front() : std::string(dir);
  std::vector<std::string> to_read;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].source != Source::kLink) to_read.push_back(resolved[i]);
  }
  filecontent::Reader reader(std::make_shared<filecontent::Anchored>(anchor, roots), kBudget);
  std::map<std::string, filecontent::FileRead> by_path;
  for (filecontent::FileRead& r : reader.ReadAll(ctx, to_read)) {
    by_path.try_emplace(r.path, std::move(r));
  }

  v1::PromptContext placed;
  v1::PromptContextContent contents;
  std::vector<v1::Degradation> degradations;
  std::vector<std::string> given;
  for (size_t i = 0; i < cands.size(); ++i) {
    const Candidate& c = cands[i];
    // Only the first candidate naming a resolved path receives its result.
    const filecontent::FileRead* got = nullptr;
    if (std::find(given.begin(), given.end(), resolved[i]) == given.end()) {
      given.push_back(resolved[i]);
      auto it = by_path.find(resolved[i]);
      if (it != by_path.end()) got = &it->second;
    }
    const std::string& named = got && !got->path.empty() ? got->path : c.path;
    const std::string display = transform::Relativize(dir, confinedread::Resolve(named, anchor));
    if (c.source == Source::kLink) {
      v1::PromptFile* f = placed.add_files();
      f->set_path(display);
      f->set_source(v1::PROMPT_FILE_SOURCE_LINK);
      f->set_skip_reason(std::string(kUnfollowedLink));
      f->set_file_ref(static_cast<uint32_t>(placed.files_size()));
      continue;
    }
    if (!got) continue;
    if (!c.explicit_ref && (got->skip_reason == filecontent::kNotFound ||
                            got->skip_reason == filecontent::kPathOutOfTree)) {
      continue;
    }
    v1::PromptFile* f = placed.add_files();
    f->set_path(display);
    f->set_source(c.source == Source::kChip ? v1::PROMPT_FILE_SOURCE_CHIP
                                            : v1::PROMPT_FILE_SOURCE_MENTION);
    f->set_skip_reason(got->skip_reason);
    f->set_size_bytes(static_cast<uint64_t>(std::max<int64_t>(got->size, 0)));
    f->set_content_type(got->content_type);
    f->set_file_ref(static_cast<uint32_t>(placed.files_size()));
    if (got->skip_reason.empty()) {
      v1::PromptFileContent* fc = contents.add_files();
      fc->set_file_ref(f->file_ref());
      fc->set_content(got->content);
    }
    if (v1::Degradation d = DegradationFor(got->skip_reason); d != v1::DEGRADATION_UNSPECIFIED) {
      degradations.push_back(d);
    }
  }
  if (placed.files_size() == 0) return;
  if (event->has_attributes() && event->attributes().has_prompt_context()) {
    placed.set_request_id(event->attributes().prompt_context().request_id());
  }
  *event->mutable_attributes()->mutable_prompt_context() = std::move(placed);
  if (contents.files_size() > 0)
    *event->mutable_body()->mutable_prompt_context() = std::move(contents);
  for (v1::Degradation d : degradations) eventpb::AddDegradation(*event, d);
}

}  // namespace

std::vector<Candidate> Parse(std::string_view tool, std::string_view prompt) {
  const hookprofile::HookProfile* profile = registry::FindHookProfile(tool);
  const hookprofile::PromptRefs refs = profile ? profile->prompt_refs : hookprofile::PromptRefs{};
  // Without the bare paths, every reference holds "](", "@" or (with the
  // hash references) "#"; a prompt that has none of those bytes refers to
  // nothing, and most prompts are such, so neither the copy nor the passes
  // below are made for them. Fences and inline code only blank.
  const auto lacks = [prompt](char c) {
    return std::memchr(prompt.data(), c, prompt.size()) == nullptr;
  };
  if (!refs.bare_paths && lacks('@') && lacks(']') && (!refs.hash_refs || lacks('#'))) return {};
  const Patterns& p = P();
  std::string text(prompt);
  BlankFences(text);
  Extract(text, "`", p.inline_code, [](size_t, const auto&) {});
  std::vector<Located> found;
  auto add = [&found](size_t pos, std::optional<Candidate> c) {
    if (c) found.push_back({pos, std::move(*c)});
  };

  Extract(text, "](", p.link, [&](size_t pos, const std::vector<re2::StringPiece>& m) {
    const std::string target = Group(m, 1);
    if (target.starts_with("#") || HasScheme(target)) return;
    std::string t = TrimToken(target);
    if (t.empty()) return;
    add(pos, Candidate{.path = std::move(t), .source = Source::kLink, .explicit_ref = true});
  });
  Extract(
      text, "@\"", p.quoted_at,
      [&](size_t pos, const std::vector<re2::StringPiece>& m) {
        add(pos, Mention(Group(m, 1), true));
      },
      kMentionLead);
  Extract(
      text, "@", p.bare_at,
      [&](size_t pos, const std::vector<re2::StringPiece>& m) {
        std::string g = Group(m, 1);
        for (size_t i = g.find("\\ "); i != std::string::npos; i = g.find("\\ ", i)) g.erase(i, 1);
        add(pos, Mention(g, std::nullopt));
      },
      kMentionLead);
  auto implicit_if_shaped = [&](size_t pos, const std::string& raw) {
    std::optional<Candidate> c = Mention(raw, false);
    if (c && PathShaped(c->path)) add(pos, std::move(c));
  };
  if (refs.hash_refs) {
    Extract(
        text, "#", p.vscode_file,
        [&](size_t pos, const std::vector<re2::StringPiece>& m) {
          add(pos, Mention(Group(m, 1) + Group(m, 2), true));
        },
        kMentionLead);
    Extract(
        text, "#", p.vscode_hash,
        [&](size_t pos, const std::vector<re2::StringPiece>& m) {
          implicit_if_shaped(pos, Group(m, 1));
        },
        kMentionLead);
  }
  if (refs.bare_paths) {
    Extract(text, "\"", p.quoted, [&](size_t pos, const std::vector<re2::StringPiece>& m) {
      implicit_if_shaped(pos, Group(m, 1));
    });
    Extract(text, "", p.bare_word, [&](size_t pos, const std::vector<re2::StringPiece>& m) {
      implicit_if_shaped(pos, Group(m, 1));
    });
  }
  return Ordered(std::move(found));
}

void Enrich(const Context& ctx, v1::Event* event, std::string_view dir) {
  if (!event) return;
  std::vector<Candidate> cands;
  if (event->event_name() == v1::EVENT_NAME_USER_PROMPT_SUBMITTED) {
    std::string_view prompt;
    for (const v1::Message& m : event->body().gen_ai().input_messages()) {
      if (m.role() == "user") {
        prompt = m.content();
        break;
      }
    }
    if (prompt.empty()) return;
    cands = Parse(event->attributes().common().tool().name(), prompt);
  } else if (event->event_name() == v1::EVENT_NAME_USER_PROMPT_ENRICHED) {
    for (const v1::PromptFile& f : event->attributes().prompt_context().files()) {
      if (f.source() == v1::PROMPT_FILE_SOURCE_CHIP && !f.path().empty()) {
        cands.push_back({.path = f.path(), .source = Source::kChip, .explicit_ref = true});
      }
    }
  } else {
    return;
  }
  if (cands.empty()) return;
  ReadAndPlace(ctx, event, cands, dir);
}

}  // namespace tolvin::promptcontext
