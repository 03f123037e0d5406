#include "scrub/redactapply/redactapply.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "base/strings.h"
#include "json/json.h"
#include "scrub/redact/named.h"

namespace tolvin::redactapply {
namespace {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

constexpr std::int64_t kMiB = 1 << 20;
// How deep JSON held in a string is looked into (a payload member that is
// JSON text holding JSON text ...); deeper, it is scrubbed as text.
constexpr int kMaxJsonTextDepth = 4;
// Paths are scrubbed name by name (ScrubPath) up to this length; a longer
// text under a path's name is scrubbed whole.
constexpr std::size_t kMaxPathBytes = 4096;
// A JSON text longer than this without an escape is scrubbed as text.
constexpr std::size_t kMaxWalkedPlainJsonBytes = 64 << 10;
// Texts up to this length the scrubber recalls across events by itself.
constexpr std::size_t kMinRecalledBytes = 256;
// What one event's notes of texts that scrubbed to themselves may hold.
constexpr std::size_t kMaxCleanBytes = 1 << 20;
// The longest ending of a file name taken for its extension (".json",
// ".env.local", ".tar.gz").
constexpr std::size_t kMaxExtensionBytes = 12;
// The raw payloads whose parse may be kept on the thread (as the adapters'
// decodes keep theirs); a larger one is parsed on its own, unless a parse of
// it is lent (json::LentParse).
constexpr std::size_t kMaxKeptParse = 64 << 10;
// Where a written raw payload stops counting as strict JSON
// (eventpb::NoteStrictJsonRaw): the depth, a number's length, and the size
// beyond which the JSON parser refuses any text.
constexpr int kMostStrictDepth = 512;
constexpr std::size_t kMostStrictNumber = 64;
constexpr std::size_t kMostStrictBytes = std::size_t{256} << 20;

// The body's raw payload, the one bytes field whose strictness is noted.
const FD* RawPayloadField() {
  static const FD* const field =
      eventpb::v1::Body::descriptor()->FindFieldByNumber(eventpb::v1::Body::kRawPayloadFieldNumber);
  return field;
}

// `text` without the JSON white space around it.
std::string_view TrimJsonBlanks(std::string_view text) {
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

const Status& ErrPanic() {
  static const Status s("redact: panic during scrub");
  return s;
}

// The end of `path` the detectors are shown (see kKeyPathContextBytes).
std::string_view PathContext(std::string_view path) {
  if (path.size() <= kKeyPathContextBytes) return path;
  const std::size_t cut = path.size() - kKeyPathContextBytes;
  std::string_view tail = path.substr(cut);
  if (path[cut - 1] == ' ') return tail;
  if (const std::size_t sep = tail.find(' ');
      sep != std::string_view::npos && sep + 1 < tail.size())
    return tail.substr(sep + 1);
  std::size_t lead = 0;
  while (lead < tail.size() && (static_cast<unsigned char>(tail[lead]) & 0xC0) == 0x80) ++lead;
  return tail.substr(lead);
}

// The fields of an event's attributes that the program stamps itself or that
// name records (identifiers, hashes, counters, the user's own identity): the
// attribute walk leaves them as they are, since a marker in them would break
// what joins records and nothing in them is the user's text. Every other
// text of the attributes (paths, names, URLs, the working directory) came
// from a payload or a repository and is scrubbed like the body. Whole
// messages listed are not entered.
const std::unordered_set<std::string_view>& KeptFacts() {
  static const auto* kept =
      new std::unordered_set<std::string_view>(std::begin(kKeptFacts), std::end(kKeptFacts));
  return *kept;
}

bool IsKeptFact(const FD* f) { return KeptFacts().count(f->full_name()) > 0; }

// Whether `d` lives for the whole program (a compiled-in message's), so that
// facts about it may be kept by its address.
bool Immortal(const pb::Descriptor* d) {
  return d->file()->pool() == pb::DescriptorPool::generated_pool();
}

// The fields of a message that the walks enter, in declaration order: texts,
// maps, and messages that may hold a text somewhere below. Numbers, bools
// and enums are never touched, so they are not even asked for presence.
// Each field's handling is settled once, with the plan.
struct Step {
  enum class Kind : std::uint8_t {
    kText,         // A text without presence of its own: empty is absent.
    kPresentText,  // A text with presence: set, even empty, is present.
    kMessage,      // A message, entered when present.
    kRepeated,     // A list or a map, entered when not empty.
  };
  const FD* field;
  Kind kind;
};

struct Plan {
  std::vector<Step> all;
  std::vector<Step> facts;  // `all` without the kept facts (IsKeptFact).
};

class Plans {
 public:
  // The plan already made for `d`, or null.
  const Plan* Find(const pb::Descriptor* d) const {
    auto it = plans_.find(d);
    return it == plans_.end() ? nullptr : &it->second;
  }

  const Plan& Of(const pb::Descriptor* d) {
    if (const Plan* plan = Find(d)) return *plan;
    Plan plan;
    for (int i = 0; i < d->field_count(); ++i) {
      const FD* f = d->field(i);
      if (!MayHoldText(f)) continue;
      Step step{f, Step::Kind::kMessage};
      if (f->is_repeated()) {
        step.kind = Step::Kind::kRepeated;
      } else if (f->cpp_type() == FD::CPPTYPE_STRING) {
        step.kind = f->has_presence() ? Step::Kind::kPresentText : Step::Kind::kText;
      }
      plan.all.push_back(step);
      if (!IsKeptFact(f)) plan.facts.push_back(step);
    }
    return plans_.emplace(d, std::move(plan)).first->second;
  }

 private:
  bool MayHoldText(const FD* f) {
    if (f->cpp_type() == FD::CPPTYPE_STRING || f->is_map()) return true;
    if (f->cpp_type() != FD::CPPTYPE_MESSAGE) return false;
    return MayHoldText(f->message_type());
  }

  bool MayHoldText(const pb::Descriptor* d) {
    if (auto it = text_.find(d); it != text_.end()) return it->second;
    // A message that holds itself (through others) is taken to hold text
    // while it is looked into: only a definite "no" leaves a field out.
    text_[d] = true;
    bool any = false;
    for (int i = 0; i < d->field_count() && !any; ++i) any = MayHoldText(d->field(i));
    text_[d] = any;
    return any;
  }

  std::unordered_map<const pb::Descriptor*, Plan> plans_;
  std::unordered_map<const pb::Descriptor*, bool> text_;
};

// The plan of `d`: compiled-in messages' are kept on the thread for good;
// any other's (a dynamic message in a test) in `local`, for one pass.
const Plan& PlanOf(const pb::Descriptor* d, Plans& local) {
  thread_local Plans kept;
  // Only compiled-in messages' plans are kept, and no other descriptor can
  // ever have one's address: found there, `d` is compiled in.
  if (const Plan* plan = kept.Find(d)) return *plan;
  return Immortal(d) ? kept.Of(d) : local.Of(d);
}

// Texts that scrubbed to themselves, as Pass::Remember notes them. An event
// usually notes a handful, often long (a prompt): those are compared, not
// hashed, and only a longer list is moved into a hash set.
class CleanTexts {
 public:
  bool Has(const std::string& key) const {
    if (!hashed_.empty()) return hashed_.count(key) > 0;
    for (const std::string& k : few_) {
      if (k == key) return true;
    }
    return false;
  }

  // Has(context + "\n" + text), without that key made: most long texts
  // asked for are not noted (a prompt changed by its scrub never is).
  bool HasJoined(std::string_view context, std::string_view text) const {
    if (!hashed_.empty()) return hashed_.count(Joined(context, text)) > 0;
    const std::size_t size = context.size() + 1 + text.size();
    for (const std::string& k : few_) {
      if (k.size() == size && k[context.size()] == '\n' && k.starts_with(context) &&
          std::string_view(k).substr(context.size() + 1) == text) {
        return true;
      }
    }
    return false;
  }

  static std::string Joined(std::string_view context, std::string_view text) {
    std::string key;
    key.reserve(context.size() + 1 + text.size());
    key.append(context).append(1, '\n').append(text);
    return key;
  }

  void Add(std::string key) {
    if (hashed_.empty() && few_.size() < kFew) {
      if (few_.empty()) few_.reserve(kFew);
      few_.push_back(std::move(key));
      return;
    }
    if (hashed_.empty()) {
      for (std::string& k : few_) hashed_.insert(std::move(k));
      few_.clear();
    }
    hashed_.insert(std::move(key));
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::vector<std::string> few_;
  std::unordered_set<std::string> hashed_;
};

// Paths that scrubbed to themselves in earlier events on this thread, each
// with the key path it was searched under. A session names its working
// directory, worktree and git directories in every event, and searching
// their names one by one again was a tenth of a small event's scrub. Only
// a scrubber with a recall id has its paths kept (every detector finds the
// same in the same text), and only one scrubber's at a time, so a path is
// recalled exactly where searching it again would find nothing.
class KnownCleanPaths {
 public:
  static KnownCleanPaths& ForThread() {
    thread_local KnownCleanPaths known;
    return known;
  }

  bool Has(std::uint64_t owner, const std::string& path, std::string_view text) {
    if (owner == 0 || owner != owner_) return false;
    return paths_.count(Key(path, text)) > 0;
  }

  void Add(std::uint64_t owner, const std::string& path, std::string_view text) {
    if (owner == 0) return;
    const std::string& key = Key(path, text);
    if (owner != owner_ || paths_.size() >= kMaxPaths || bytes_ + key.size() > kMaxBytes) {
      paths_.clear();
      bytes_ = 0;
      owner_ = owner;
    }
    if (paths_.insert(key).second) bytes_ += key.size();
  }

 private:
  static constexpr std::size_t kMaxPaths = 256;
  static constexpr std::size_t kMaxBytes = 64 << 10;

  // What the path's names are scrubbed under (ScrubUnder: no context at all
  // without a key path), then the path.
  const std::string& Key(const std::string& path, std::string_view text) {
    key_.assign(1, path.empty() ? '\0' : '\1');
    const std::string_view context = path.empty() ? std::string_view() : PathContext(path);
    const auto n = static_cast<std::uint32_t>(context.size());
    key_.append(reinterpret_cast<const char*>(&n), sizeof n).append(context).append(text);
    return key_;
  }

  std::uint64_t owner_ = 0;
  std::size_t bytes_ = 0;
  std::string key_;
  std::unordered_set<std::string> paths_;
};

class Pass {
 public:
  // `recall` is the scrubber's recall id (0: nothing is recalled across
  // events).
  Pass(redact::Event& ev, const ScrubBudget& budget, const Clock& clock, std::uint64_t recall = 0)
      : ev_(ev), budget_(budget), clock_(clock), bounded_(!budget.Unbounded()), recall_(recall) {
    if (bounded_) deadline_ = clock_.Now() + budget_.base;
  }

  Status Walk(pb::Message& m) {
    const pb::Reflection* r = m.GetReflection();
    const Plan& plan = PlanOf(m.GetDescriptor(), plans_);
    for (const Step& step : skip_kept_ ? plan.facts : plan.all) {
      const FD* f = step.field;
      switch (step.kind) {
        case Step::Kind::kText: {
          // Read once: the text itself says whether it is there.
          std::string scratch;
          const std::string& v = r->GetStringReference(m, f, &scratch);
          if (v.empty()) continue;
          TOLVIN_RETURN_IF_ERROR(String(m, r, f, v));
          continue;
        }
        case Step::Kind::kPresentText: {
          if (!r->HasField(m, f)) continue;
          std::string scratch;
          TOLVIN_RETURN_IF_ERROR(String(m, r, f, r->GetStringReference(m, f, &scratch)));
          continue;
        }
        case Step::Kind::kMessage:
          if (!r->HasField(m, f)) continue;
          TOLVIN_RETURN_IF_ERROR(Walk(*r->MutableMessage(&m, f)));
          continue;
        case Step::Kind::kRepeated:
          if (r->FieldSize(m, f) == 0) continue;
          TOLVIN_RETURN_IF_ERROR(Field(m, f));
          continue;
      }
    }
    return OkStatus();
  }

  // Whether the body's raw payload, as the walk left it, is strict JSON
  // that this pass wrote.
  bool raw_strict_json() const { return raw_strict_json_; }

  // Walks with the fields the program itself stamps left alone (IsKeptFact).
  Status WalkFacts(pb::Message& m) {
    skip_kept_ = true;
    Status s = Walk(m);
    skip_kept_ = false;
    return s;
  }

 private:
  // Charges `n` bytes to the budget, then runs `scrub`.
  template <typename Fn>
  Result<std::invoke_result_t<Fn&>> Leaf(std::size_t n, Fn&& scrub) {
    if (!bounded_) return scrub();
    const std::int64_t per_byte = budget_.per_mib.count() / kMiB;
    deadline_ += Clock::Duration(static_cast<std::int64_t>(n) * per_byte);
    if (deadline_ - clock_.Now() <= Clock::Duration::zero()) return ErrBudgetExceeded;
    // Small leaves too: a small JSON payload can still hold enough values
    // to outlast the budget.
    ev_.SetDeadline(clock_, deadline_);
    std::invoke_result_t<Fn&> out = scrub();
    ev_.ClearDeadline();
    if (ev_.Expired() || clock_.Now() >= deadline_) return ErrBudgetExceeded;
    return out;
  }

  // The scrubbed text; nothing when it is `text` itself.
  Result<std::optional<std::string>> Text(std::string_view text, std::string_view name = {}) {
    return Leaf(text.size(), [&] {
      path_.assign(name);
      std::optional<std::string> out;
      if (std::string scrubbed; ScrubText(text, 0, &scrubbed)) out = std::move(scrubbed);
      path_.clear();
      return out;
    });
  }

  Status Field(pb::Message& m, const FD* f) {
    const pb::Reflection* r = m.GetReflection();
    if (f->is_map()) return Map(m, f);
    if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        if (f->cpp_type() == FD::CPPTYPE_STRING) {
          std::string scratch;
          const std::string& v = r->GetRepeatedStringReference(m, f, i, &scratch);
          TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> out, Text(v, f->name()));
          if (out) r->SetRepeatedString(&m, f, i, std::move(*out));
        } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
          TOLVIN_RETURN_IF_ERROR(Walk(*r->MutableRepeatedMessage(&m, f, i)));
        }
      }
      return OkStatus();
    }
    if (f->cpp_type() == FD::CPPTYPE_MESSAGE) return Walk(*r->MutableMessage(&m, f));
    if (f->cpp_type() != FD::CPPTYPE_STRING) return OkStatus();
    std::string scratch;
    return String(m, r, f, r->GetStringReference(m, f, &scratch));
  }

  // The singular text field `f` of `m`, whose value `v` is.
  Status String(pb::Message& m, const pb::Reflection* r, const FD* f, const std::string& v) {
    std::string out;
    if (f->type() == FD::TYPE_BYTES) {
      TOLVIN_ASSIGN_OR_RETURN(out, RawPayload(v));
      if (f == RawPayloadField()) raw_strict_json_ = raw_strict_;
    } else if (f->full_name() == eventpb::kRawDiffFieldName) {
      TOLVIN_ASSIGN_OR_RETURN(out, Leaf(v.size(), [&] { return ev_.ScrubKeepingNewlines(v); }));
    } else {
      TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> changed, Text(v, f->name()));
      if (changed) r->SetString(&m, f, std::move(*changed));
      return OkStatus();
    }
    // Writing back keeps explicit presence even when the result is empty; a
    // text that scrubbed to itself is already in place.
    if (out != v) r->SetString(&m, f, std::move(out));
    return OkStatus();
  }

  Status Map(pb::Message& m, const FD* f) {
    const pb::Reflection* r = m.GetReflection();
    const pb::Descriptor* entry_type = f->message_type();
    const FD* key_f = entry_type->map_key();
    const FD* val_f = entry_type->map_value();
    const int n = r->FieldSize(m, f);
    struct Rekey {
      int index;
      std::string old_key, new_key;
    };
    std::vector<Rekey> rekeys;
    for (int i = 0; i < n; ++i) {
      pb::Message* entry = r->MutableRepeatedMessage(&m, f, i);
      const pb::Reflection* er = entry->GetReflection();
      if (val_f->cpp_type() == FD::CPPTYPE_STRING) {
        std::string scratch;
        const std::string& v = er->GetStringReference(*entry, val_f, &scratch);
        TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> out, Text(v));
        if (out) er->SetString(entry, val_f, std::move(*out));
      } else if (val_f->cpp_type() == FD::CPPTYPE_MESSAGE) {
        TOLVIN_RETURN_IF_ERROR(Walk(*er->MutableMessage(entry, val_f)));
      }
      if (key_f->cpp_type() == FD::CPPTYPE_STRING) {
        std::string key = er->GetString(*entry, key_f);
        TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string> new_key, Text(key));
        if (new_key) rekeys.push_back({i, std::move(key), std::move(*new_key)});
      }
    }
    if (rekeys.empty()) return OkStatus();

    // Old keys leave first; each new key must then be free.
    std::unordered_set<std::string> keys;
    std::unordered_set<int> moved;
    for (const Rekey& k : rekeys) moved.insert(k.index);
    for (int i = 0; i < n; ++i) {
      if (moved.count(i)) continue;
      const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
      keys.insert(entry.GetReflection()->GetString(entry, key_f));
    }
    for (const Rekey& k : rekeys) {
      if (!keys.insert(k.new_key).second) {
        return Status("redact: scrubbed map key collides with an existing key");
      }
    }
    std::vector<std::unique_ptr<pb::Message>> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<pb::Message> copy(r->GetRepeatedMessage(m, f, i).New());
      copy->CopyFrom(r->GetRepeatedMessage(m, f, i));
      entries.push_back(std::move(copy));
    }
    for (const Rekey& k : rekeys) {
      pb::Message& e = *entries[static_cast<std::size_t>(k.index)];
      e.GetReflection()->SetString(&e, key_f, k.new_key);
    }
    r->ClearField(&m, f);
    for (auto& e : entries) r->AddMessage(&m, f)->CopyFrom(*e);
    return OkStatus();
  }

  Result<std::string> RawPayload(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    TOLVIN_ASSIGN_OR_RETURN(
        std::string out, Leaf(bytes.size(), [&]() -> std::string {
          raw_error_ = OkStatus();
          raw_strict_ = false;
          // The adapter read the same payload just before, in the parse
          // the entry's stages share (lent whatever its length): a
          // whole-text parse that succeeded is the tree the first value
          // alone gives, since nothing but white space follows it.
          const Result<json::Document>* kept = json::LentParseOf(TrimJsonBlanks(bytes));
          if (kept == nullptr && bytes.size() <= kMaxKeptParse) {
            kept = &json::ParseKept(bytes);
          }
          std::optional<Result<json::Document>> own;
          if (kept == nullptr || !kept->ok()) {
            own.emplace(json::ParseBorrowed(bytes, {.stop_after_value = true}));
            if (!own->ok()) return ev_.Scrub(bytes);
            kept = &*own;
          }
          json::Writer w;
          // Scrubbed, the payload is about as long.
          w.Reserve(bytes.size() + bytes.size() / 16);
          const bool strict = Json((*kept)->root(), w);
          // Out of time: the half-written document is
          // thrown away with the rest.
          if (ev_.Expired()) return std::string();
          auto out = w.Finish();
          if (!out.ok()) {
            raw_error_ = Errorf("redact: raw_payload re-marshal: {}", out.status());
            return std::string();
          }
          raw_strict_ = strict && out->size() <= kMostStrictBytes;
          return std::move(out).value();
        }));
    if (!raw_error_.ok()) return raw_error_;
    return out;
  }

  // `text` with the current key path as context. As every scrub of the
  // pass: true with the scrubbed text, which differs, in `out`; false when
  // it is `text` itself, which is then not copied.
  bool ScrubUnder(std::string_view text, std::string* out) {
    if (path_.empty()) return ev_.ScrubChanged(text, out);
    const std::string_view context = PathContext(path_);
    // Short texts the scrubber recalls itself.
    if (text.size() <= kMinRecalledBytes) return ev_.ScrubFieldChanged(context, text, out);
    if (clean_.HasJoined(context, text)) return false;
    if (ev_.ScrubFieldChanged(context, text, out)) return true;
    Remember(CleanTexts::Joined(context, text));
    return false;
  }

  // ScrubUnder's text as a copy either way.
  std::string ScrubUnderCopy(std::string_view text) {
    std::string out;
    return ScrubUnder(text, &out) ? out : std::string(text);
  }

  // Notes a text (with its context) that scrubbed to itself: the same bytes
  // again in this event (a tool's input held as JSON beside the payload
  // that holds it) are not searched again. Texts that changed are, so that
  // every replacement counts.
  void Remember(std::string key) {
    if (clean_bytes_ + key.size() > kMaxCleanBytes) return;
    clean_bytes_ += key.size();
    clean_.Add(std::move(key));
  }

  // `text` scrubbed as the tool saw it. A text that is one JSON object or
  // array (a tool's input kept as JSON, arguments handed over as a JSON
  // string) has each string and name scrubbed on its decoded value, under
  // its key path below the current one, and written back in place: a secret
  // behind an escaped newline or quote, or with its characters escaped, is
  // found as in the payload, and everything else keeps its bytes. A path
  // under a name that holds paths is scrubbed name by name (ScrubPath). Any
  // other text is scrubbed whole: at `depth` 0 (a field of its own) without
  // a name, inside a JSON value under the current key path.
  // As ScrubUnder, true with a changed text in `out`.
  bool ScrubText(std::string_view text, int depth, std::string* out) {
    // A long JSON text without a single escape (a lockfile, a tool's JSON
    // output) reads the same as text, and one search of it is several times
    // cheaper than a search of each of its many strings.
    const bool plain =
        text.size() > kMaxWalkedPlainJsonBytes && text.find('\\') == std::string_view::npos;
    if (!plain && depth < kMaxJsonTextDepth && LooksLikeJsonText(text)) {
      if (std::optional<bool> changed = ScrubJsonText(text, depth, out)) return *changed;
    }
    if (NamesAPath(path_) && LooksLikePath(text)) return ScrubPath(text, out);
    return depth == 0 ? ev_.ScrubChanged(text, out) : ScrubUnder(text, out);
  }

  // Whether the innermost name of a key path (or a field's name) is one that
  // holds file paths: "path", "file_path", "filePath", "cwd", "roots" ...
  static bool NamesAPath(std::string_view name) {
    if (const std::size_t sp = name.rfind(' '); sp != std::string_view::npos) {
      name = name.substr(sp + 1);
    }
    // `a` in ASCII lower case is `lower`.
    const auto is = [](std::string_view a, std::string_view lower) {
      if (a.size() != lower.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (c != lower[i]) return false;
      }
      return true;
    };
    return (name.size() >= 4 && is(name.substr(name.size() - 4), "path")) || is(name, "cwd") ||
           is(name, "roots") || is(name, "worktree_root") || is(name, "gitdir") ||
           is(name, "commondir");
  }

  static bool LooksLikePath(std::string_view text) {
    return text.size() <= kMaxPathBytes && text.find('/') != std::string_view::npos &&
           text.find('\n') == std::string_view::npos;
  }

  // A path, one name at a time: a secret that names a file or a folder is
  // found on its own, also where a rule wants it to end the text and a file
  // name goes on with its extension.
  bool ScrubPath(std::string_view text, std::string* out) {
    // One path is often named several times by one event (the tool's input,
    // its response, the change it made).
    std::string key = "\npath\n";
    key.append(text);
    if (clean_.Has(key)) return false;
    KnownCleanPaths& known = KnownCleanPaths::ForThread();
    if (known.Has(recall_, path_, text)) {
      Remember(std::move(key));
      return false;
    }
    std::string scrubbed = ScrubPathNames(text);
    if (scrubbed != text) {
      *out = std::move(scrubbed);
      return true;
    }
    // A search cut short by the deadline, or degraded, leaves the text as
    // it was without having found it clean.
    if (!ev_.Expired() && !ev_.Degraded()) known.Add(recall_, path_, text);
    Remember(std::move(key));
    return false;
  }

  std::string ScrubPathNames(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
      const std::size_t slash = text.find('/', at);
      out += ScrubPathName(text.substr(at, slash == std::string_view::npos ? slash : slash - at));
      if (slash == std::string_view::npos) break;
      out += '/';
      at = slash + 1;
    }
    return out;
  }

  std::string ScrubPathName(std::string_view name) {
    if (name.empty()) return std::string();
    if (std::string whole; ScrubUnder(name, &whole)) return whole;
    // Without its extension (".env", ".env.local"), from the shortest.
    for (std::size_t dot = name.rfind('.');
         dot != 0 && dot != std::string_view::npos && name.size() - dot <= kMaxExtensionBytes;
         dot = name.rfind('.', dot - 1)) {
      const std::string_view stem = name.substr(0, dot);
      std::string scrubbed;
      if (!ScrubUnder(stem, &scrubbed)) continue;
      scrubbed.append(name.substr(dot));
      return scrubbed;
    }
    return std::string(name);
  }

  static bool LooksLikeJsonText(std::string_view text) {
    const std::size_t b = text.find_first_not_of(" \t\r\n");
    const std::size_t e = text.find_last_not_of(" \t\r\n");
    if (b == std::string_view::npos) return false;
    return (text[b] == '{' && text[e] == '}') || (text[b] == '[' && text[e] == ']');
  }

  // The end of the string literal that begins at `begin` (its quote).
  static std::size_t QuotedEnd(std::string_view text, std::size_t begin) {
    std::size_t i = begin + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
  }

  // ScrubText's JSON form; nothing when `text` is not one JSON value, else
  // whether it changed (then written to `out`). Each string, name or
  // number that changed is quoted again in its place.
  std::optional<bool> ScrubJsonText(std::string_view text, int depth, std::string* changed) {
    Result<json::Document> doc = json::ParseBorrowed(text);
    if (!doc.ok()) return std::nullopt;
    struct Splice {
      std::size_t begin, end;
      std::string text;
    };
    struct Splicing {
      Pass& pass;
      std::string_view text;
      int depth;
      std::vector<Splice> splices = {};  // In document order.
      // An array of numbers alone (a key's bytes, as a wallet's keypair
      // file holds one) is read whole, as its text: one number at a time
      // says nothing of it. One that changed is written as a string, and
      // its numbers are not visited.
      void Begin(const json::Node& n, Open& open) {
        if (!n.is_array() || n.size() < kMinNumberArray) return;
        for (const json::Node el : n.elements()) {
          if (!el.is_number()) return;
        }
        std::string out;
        if (!pass.ScrubUnder(n.raw(), &out)) return;
        Put(n.offset(), n.offset() + n.raw().size(), out);
        Elements& rest = std::get<Elements>(open.rest);
        rest.first = rest.last;
      }
      void End(json::Kind) {}
      bool Member(Open&, const Members&, const json::Member& mem) {
        if (std::string key; pass.ScrubUnder(mem.key, &key)) {
          Put(mem.key_offset, QuotedEnd(text, mem.key_offset), key);
        }
        return true;
      }
      // Numbers too: as text, this one was scrubbed whole, digits included;
      // one that changed is written as a string.
      void Scalar(const json::Node& n) {
        if (!n.is_string() && !n.is_number()) return;
        const std::string_view in = n.is_string() ? n.AsString() : n.AsNumber();
        std::string out;
        if (n.is_string() ? pass.ScrubText(in, depth + 1, &out) : pass.ScrubUnder(in, &out)) {
          Put(n.offset(), n.offset() + n.raw().size(), out);
        }
      }
      void Put(std::size_t begin, std::size_t end, std::string_view value) {
        Splice sp{begin, end, {}};
        json::AppendQuoted(sp.text, value);
        splices.push_back(std::move(sp));
      }
    };
    const std::size_t base = path_.size();
    Splicing on{*this, text, depth};
    Traverse((*doc).root(), on);
    path_.resize(base);
    if (on.splices.empty()) return false;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const Splice& sp : on.splices) {
      out.append(text.substr(at, sp.begin - at));
      out.append(sp.text);
      at = sp.end;
    }
    out.append(text.substr(at));
    if (out == text) return false;
    *changed = std::move(out);
    return true;
  }

  // A container being written: what is left of it and the length of the key
  // path at it, which each of its values extends and gives back.
  using Members = json::Node::Range<json::Node::MemberIterator>;
  using Elements = json::Node::Range<json::Node::ElementIterator>;
  struct Open {
    std::variant<Members, Elements> rest;
    std::size_t path_size = 0;
    // Objects: of repeated names the last stands; earlier ones are not
    // visited. For an object of more than kFewMembers members, the position
    // of each name's standing member; a smaller one looks ahead instead,
    // which saves a map per object of the usual payload.
    std::unordered_map<std::string_view, std::size_t> last = {};
    bool few = true;
    // The next member's position.
    std::size_t index = 0;
    // Of an object that gives a value a name in a member beside it
    // ({"name": "DB_PASSWORD", "value": "..."}, an SSM parameter's "Name"
    // and "Value"), that name's last piece: the value's key path holds it
    // as the level above "value", as if the value were a member of it.
    std::string_view named = {};
    // The key of the member `named` names, and whether a member marks it
    // secret (then "password" stands above `named`).
    std::string_view value_key = {};
    bool marked = false;
  };
  static constexpr std::size_t kFewMembers = 16;

  // The name an object of a few members gives its "value" member in a
  // "name" or "key" member (see Open::named): the text after its last "/"
  // (a parameter's path), when that is one word. The value member may be
  // called for the pair ("ParameterValue" beside "ParameterKey",
  // "OptionName" and "Value"). A member that marks another as secret
  // ("Type": "SecureString", "sensitive": true) sets `marked`: the value is
  // a password above whatever else names it. `value_key` is set to the
  // value member's key.
  static std::string_view NameBesideValue(const json::Node& object, std::string_view& value_key,
                                          bool& marked) {
    if (object.size() < 2 || object.size() > kFewMembers) return {};
    // Most objects have no such member: each key is compared with the few
    // such words first, and the names are sought only where one stands.
    bool paired = false;
    for (const json::Member& mem : object.members()) {
      if (redact::PairedValueKey(mem.key)) {
        value_key = mem.key;
        paired = true;
        break;
      }
      if (redact::MarkableValueKey(mem.key) && mem.value.is_string()) value_key = mem.key;
    }
    if (value_key.empty()) return {};
    std::string_view named;
    for (const json::Member& mem : object.members()) {
      if (mem.value.is_string() || mem.value.is_bool()) {
        const std::string_view held = mem.value.is_string() ? mem.value.AsString()
                                      : mem.value.AsBool()  ? std::string_view("true")
                                                            : std::string_view("false");
        marked = marked || redact::MarksSecretValue(value_key, mem.key, held);
      }
      if (paired && redact::PairedNameKey(mem.key) && mem.value.is_string()) {
        named = mem.value.AsString();
      }
    }
    if (const std::size_t slash = named.find_last_of('/'); slash != std::string_view::npos) {
      named.remove_prefix(slash + 1);
    }
    if (named.empty() || named.size() > 96 ||
        named.find_first_of(" \t\r\n") != std::string_view::npos) {
      named = {};
    }
    if (named.empty() && !marked) value_key = {};
    return named;
  }
  // Arrays of fewer numbers (a version, a point, a range) are no key's bytes.
  static constexpr std::size_t kMinNumberArray = 16;

  // Whether `key` (the member at `top`'s index, just taken) is the standing
  // member of its name, that is, no later member repeats it.
  static bool Stands(Open& top, const Members& rest, std::string_view key) {
    if (!top.few) return top.last[key] == top.index++;
    ++top.index;
    for (auto it = rest.first; !(it == rest.last); ++it) {
      if ((*it).key == key) return false;
    }
    return true;
  }

  // The one walk of a JSON tree that both forms share: open containers on
  // the heap, and the key path (names joined by spaces; an array's values
  // share the array's path) extended by each member's name and given back
  // after it. `on` is told, in document order:
  //   Begin(node, open)  an object or array opens (`open` is its state);
  //   End(kind)          it closes;
  //   Member(open, rest, member)  a member is met; false: it is skipped;
  //   Scalar(node)       a string, number, bool or null.
  // Iterative, with one path buffer: texts nest up to json::kMaxDepth
  // levels. Stops early once the scrub is out of time.
  template <typename On>
  void Traverse(const json::Node& root, On& on) {
    std::vector<Open> open;
    const auto enter = [&](const json::Node& n) {
      if (n.is_object() || n.is_array()) {
        Open o{.rest = n.is_object() ? std::variant<Members, Elements>(n.members())
                                     : std::variant<Members, Elements>(n.elements()),
               .path_size = path_.size()};
        if (n.is_object()) o.named = NameBesideValue(n, o.value_key, o.marked);
        on.Begin(n, o);
        open.push_back(std::move(o));
      } else {
        on.Scalar(n);
      }
    };
    enter(root);
    while (!open.empty() && !ev_.Expired()) {
      Open& top = open.back();
      path_.resize(top.path_size);
      if (Members* members = std::get_if<Members>(&top.rest)) {
        if (members->first == members->last) {
          on.End(json::Kind::kObject);
          open.pop_back();
          continue;
        }
        const json::Member mem = *members->first;
        ++members->first;
        if (!on.Member(top, *members, mem)) continue;
        if (!path_.empty()) path_.push_back(' ');
        if (!top.value_key.empty() && mem.key == top.value_key) {
          if (top.marked) path_.append("password ");
          if (!top.named.empty()) path_.append(top.named).push_back(' ');
        }
        path_.append(mem.key);
        enter(mem.value);
      } else {
        Elements& elements = std::get<Elements>(top.rest);
        if (elements.first == elements.last) {
          on.End(json::Kind::kArray);
          open.pop_back();
          continue;
        }
        const json::Node el = *elements.first;
        ++elements.first;
        enter(el);
      }
    }
  }

  // Writes `root` with every string and name scrubbed under its key path,
  // objects' members sorted. True when what it wrote is strict JSON
  // (eventpb::NoteStrictJsonRaw): the writer's strings and names always are,
  // so only the numbers kept as they were read and the depth can make it
  // otherwise.
  bool Json(const json::Node& root, json::Writer& w) {
    path_.clear();
    struct Writing {
      Pass& pass;
      json::Writer& w;
      int depth = 0;
      bool strict = true;
      void Begin(const json::Node& n, Open& o) {
        if (++depth > kMostStrictDepth) strict = false;
        if (n.is_array()) {
          w.BeginArray();
          return;
        }
        if (n.size() > kFewMembers) {
          o.few = false;
          std::size_t i = 0;
          for (const json::Member& mem : n.members()) o.last[mem.key] = i++;
        }
        w.BeginObject(json::Writer::Order::kSorted);
      }
      void End(json::Kind kind) {
        --depth;
        if (kind == json::Kind::kObject) {
          w.EndObject();
        } else {
          w.EndArray();
        }
      }
      bool Member(Open& top, const Members& rest, const json::Member& mem) {
        if (!Stands(top, rest, mem.key)) return false;
        std::string key;
        w.Key(pass.ScrubUnder(mem.key, &key) ? std::string_view(key) : mem.key);
        return true;
      }
      void Scalar(const json::Node& n) {
        switch (n.kind()) {
          case json::Kind::kString: {
            // A decoded string is well-formed; a scrubbed one is checked.
            std::string out;
            if (pass.ScrubText(n.AsString(), 1, &out)) {
              w.String(out);
            } else {
              w.ValidString(n.AsString());
            }
            return;
          }
          case json::Kind::kNumber: {
            const std::string_view literal = n.AsNumber();
            if (literal.size() > kMostStrictNumber ||
                literal.find_first_of("eE") != std::string_view::npos) {
              strict = false;
            }
            w.Number(literal);
            return;
          }
          case json::Kind::kBool:
            w.Bool(n.AsBool());
            return;
          default:
            w.Null();
            return;
        }
      }
    };
    Writing on{*this, w};
    Traverse(root, on);
    return on.strict;
  }

  redact::Event& ev_;
  const ScrubBudget budget_;
  const Clock& clock_;
  const bool bounded_;
  const std::uint64_t recall_;
  Clock::Time deadline_{};
  Status raw_error_;
  bool raw_strict_ = false;       // The last RawPayload wrote strict JSON.
  bool raw_strict_json_ = false;  // So did the one of the body's raw payload.
  bool skip_kept_ = false;
  CleanTexts clean_;  // See Remember.
  std::size_t clean_bytes_ = 0;
  std::string path_;  // The key path of the JSON value being written.
  Plans plans_;       // Of messages not compiled in (PlanOf).
};

}  // namespace

Status ScrubMessage(google::protobuf::Message& message, redact::Event& ev,
                    const ScrubBudget& budget, const Clock& clock) {
  try {
    Pass pass(ev, budget, clock);
    return pass.Walk(message);
  } catch (const std::exception&) {
    return ErrPanic();
  } catch (...) {
    return ErrPanic();
  }
}

namespace {

// Whether `m` holds a text that the attribute walk scrubs.
bool HasFactText(const pb::Message& m, Plans& plans) {
  const pb::Reflection* r = m.GetReflection();
  for (const Step& step : PlanOf(m.GetDescriptor(), plans).facts) {
    const FD* f = step.field;
    if (f->cpp_type() == FD::CPPTYPE_STRING) {
      std::string scratch;
      if (f->is_repeated() ? r->FieldSize(m, f) > 0
                           : !r->GetStringReference(m, f, &scratch).empty()) {
        return true;
      }
    } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
      if (f->is_map()) {
        if (r->FieldSize(m, f) > 0) return true;  // Keys or values may be text.
      } else if (f->is_repeated()) {
        for (int k = 0; k < r->FieldSize(m, f); ++k) {
          if (HasFactText(r->GetRepeatedMessage(m, f, k), plans)) return true;
        }
      } else if (r->HasField(m, f) && HasFactText(r->GetMessage(m, f), plans)) {
        return true;
      }
    }
  }
  return false;
}

// Removes every text that the attribute walk scrubs: what could not be
// scrubbed is not kept.
void ClearFactTexts(pb::Message& m) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FD* f = d->field(i);
    if (IsKeptFact(f)) continue;
    if (f->cpp_type() == FD::CPPTYPE_STRING || f->is_map()) {
      r->ClearField(&m, f);
    } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int k = 0; k < r->FieldSize(m, f); ++k) {
          ClearFactTexts(*r->MutableRepeatedMessage(&m, f, k));
        }
      } else if (r->HasField(m, f)) {
        ClearFactTexts(*r->MutableMessage(&m, f));
      }
    }
  }
}

void FailClosed(eventpb::v1::Event& event, eventpb::ScrubFailure failure) {
  if (event.has_attributes()) ClearFactTexts(*event.mutable_attributes());
  eventpb::DropBodyAfterScrubFailure(event, failure);
}

// The body, then the attributes' texts. On error both are partly scrubbed
// and must go (FailClosed).
Status ScrubEvent(eventpb::v1::Event& event, bool facts, redact::Event& ev,
                  const ScrubBudget& budget, const Clock& clock, std::uint64_t recall,
                  bool* raw_strict_json) {
  try {
    Pass pass(ev, budget, clock, recall);
    if (event.has_body()) TOLVIN_RETURN_IF_ERROR(pass.Walk(*event.mutable_body()));
    if (facts) TOLVIN_RETURN_IF_ERROR(pass.WalkFacts(*event.mutable_attributes()));
    *raw_strict_json = pass.raw_strict_json();
    return OkStatus();
  } catch (const std::exception&) {
    return ErrPanic();
  } catch (...) {
    return ErrPanic();
  }
}

}  // namespace

void ApplyWithBudget(eventpb::v1::Event* event, const redact::Scrubber* scrubber,
                     const ScrubBudget& budget, const Clock& clock) {
  if (event == nullptr) return;
  Plans plans;
  // With a body to scrub anyway, the attributes' walk itself finds whether
  // they hold a fact text; only an event without one is looked at first.
  const bool facts =
      event->has_attributes() && (event->has_body() || HasFactText(event->attributes(), plans));
  if (!event->has_body() && !facts) return;
  if (scrubber == nullptr) {
    FailClosed(*event, eventpb::ScrubFailure::kFailed);
    return;
  }
  redact::Event ev(*scrubber);
  bool raw_strict_json = false;
  const Status s =
      ScrubEvent(*event, facts, ev, budget, clock, scrubber->recall_id(), &raw_strict_json);
  if (!s.ok()) {
    FailClosed(*event, s.Is(ErrBudgetExceeded) ? eventpb::ScrubFailure::kTimedOut
                                               : eventpb::ScrubFailure::kFailed);
    return;
  }
  if (ev.Degraded()) {
    FailClosed(*event, eventpb::ScrubFailure::kFailed);
    return;
  }
  if (auto hits = ev.HitCounts()) {
    auto* out = event->mutable_attributes()
                    ->mutable_common()
                    ->mutable_processing()
                    ->mutable_redaction_hits();
    out->clear();
    for (const auto& [type, count] : *hits) (*out)[type] = count;
  }
  // Egress takes the payload's form from the note instead of judging it
  // again; a note from an earlier pass never outlives the payload it judged.
  if (event->has_body()) {
    if (raw_strict_json) {
      eventpb::NoteStrictJsonRaw(*event->mutable_body());
    } else {
      eventpb::ClearStrictJsonRaw(*event->mutable_body());
    }
  }
}

}  // namespace tolvin::redactapply
