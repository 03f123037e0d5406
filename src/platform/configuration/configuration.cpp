/*
 * Builds a settings record in layers, each written over the one before: a defaults document, an
 * optional file, secret lookups, then environment variables. Load runs these steps in order, and
 * Decode serves both documents. The record is handled as a void pointer through the accessors of
 * its RecordType, so the two must belong together. The record's Origins and SecretSources, where
 * it keeps them, are updated under dotted key paths along the way, so that later messages can name
 * a source and hide a secret. The same field tables turn a record, or its defaults, back into
 * YAML.
 */
#include "platform/configuration/configuration.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <limits>

#include "base/format.h"
#include "base/word_list.h"
#include "platform/configuration/yaml.h"
#include "platform/osfs/osfs.h"

namespace tolvin::configuration {

// The name handed back is a view into `value`, so the caller must keep that text alive and
// unchanged while using it. A value shorter than the scheme compares unequal, since substr stops
// at the end.
bool IsSecretReference(std::string_view value, std::string_view* name) {
  if (value.substr(0, kSecretScheme.size()) != kSecretScheme) return false;
  if (name != nullptr) *name = value.substr(kSecretScheme.size());
  return true;
}

Option WithEnvironmentPrefix(std::string prefix) {
  return [prefix = std::move(prefix)](Options& o) { o.environment_prefix = prefix; };
}
Option WithSecrets(std::shared_ptr<const secretstore::Service> service) {
  return [service = std::move(service)](Options& o) { o.secrets = service; };
}
Option WithDefaults(std::string yaml) {
  return [yaml = std::move(yaml)](Options& o) { o.defaults = yaml; };
}
Option WithFile(std::string path) {
  return [path = std::move(path)](Options& o) { o.file = path; };
}
Option WithFileNotFollowed() {
  return [](Options& o) { o.file_regular_only = true; };
}
Option WithDeferredValidation() {
  return [](Options& o) { o.defer_validation = true; };
}
Option WithEnvironment(secretstore::EnvLookup environment) {
  return [environment = std::move(environment)](Options& o) { o.environment = environment; };
}
Option WithUnknownKeys(std::vector<UnknownKey>* sink) {
  return [sink](Options& o) { o.unknown_keys = sink; };
}

std::string UnknownKey::Text() const {
  std::string where = Describe(Origin{.source = source, .line = line});
  if (!where.empty()) where += ": ";
  if (suggestion.empty()) return fmt::format("{}unknown key {}", where, Quote(key));
  return fmt::format("{}unknown key {} (did you mean {}?)", where, Quote(key), Quote(suggestion));
}

// ---- Scalars ----

Result<Value> ParseInteger(std::string_view s, Type type) {
  const Status syntax("invalid syntax");
  const Status range("value out of range");
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The prefix picks the base after the sign is gone, so "-0x10" is -16 and "010" is 8. A lone "0"
  // has no second character and stays decimal; "09" fails, since 9 is no octal digit.
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16, s.remove_prefix(2);
        break;
      case 'o':
      case 'O':
        base = 8, s.remove_prefix(2);
        break;
      case 'b':
      case 'B':
        base = 2, s.remove_prefix(2);
        break;
      default:
        base = 8, s.remove_prefix(1);
        break;
    }
  }
  if (s.empty()) return syntax;
  unsigned __int128 magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return syntax;
    }
    if (digit >= base) return syntax;
    magnitude = magnitude * base + digit;
    // The flag sticks, because a long enough text would wrap even 128 bits. It is raised in time:
    // from at most 2^64 - 1, one more digit in base 16 stays below 2^68. The loop goes on so that
    // a later bad character still gives a syntax error.
    if (magnitude > std::numeric_limits<std::uint64_t>::max()) overflow = true;
  }
  if (overflow) return range;
  switch (type) {
    case Type::kInt64: {
      // A negative number may reach one further than a positive one: 9223372036854775808 passes
      // only with a minus sign. That one value has no positive int64 to negate, hence the constant
      // below.
      const unsigned __int128 limit =
          static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
          (negative ? 1 : 0);
      if (magnitude > limit) return range;
      if (negative) {
        return Value(magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude));
      }
      return Value(static_cast<std::int64_t>(magnitude));
    }
    case Type::kUint8:
    case Type::kUint16: {
      const unsigned __int128 limit = type == Type::kUint8 ? 0xFF : 0xFFFF;
      // For a uint8, 255 passes and 256 is out of range. A minus sign is tolerated on zero alone:
      // "-0" gives 0, "-1" is out of range.
      if (magnitude > limit || (negative && magnitude != 0)) return range;
      return Value(static_cast<std::uint64_t>(magnitude));
    }
    default:
      return Status("not an integer type");
  }
}

// Used for environment values, with a fixed list of spellings: "1" and "t" pass here but not in a
// file, while "yes" and "on" pass only in a file.
Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return Status("invalid syntax");
}

namespace {

std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// ---- Decoding ----

std::string Where(const YAML::Node& node) {
  const YAML::Mark m = node.Mark();
  if (m.is_null()) return {};
  return fmt::format("line {}: ", m.line + 1);
}

// yaml-cpp tags an untagged plain scalar "?" and a quoted one "!", which is how 300 and "300" are
// told apart. A scalar with an explicit tag does not count as plain either.
bool IsPlain(const YAML::Node& v) { return v.Tag() == "?"; }

// Twenty digits are enough for the largest 64-bit number. A longer run of digits, or a form such
// as 0x10, counts as text and so is not repeated in an error.
bool IsDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return !s.empty() && s.size() <= 20 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What an error shows of `v`: a number as written, never a text (it may be
// a secret put under the wrong key, and errors end up in logs).
std::string Shown(const YAML::Node& v, const std::string& path, const DecodeOptions& o) {
  // Comes before the look at the node, so that a key listed in `shown` never has its own value
  // printed, number or not.
  if (auto it = o.shown.find(path); it != o.shown.end()) return it->second;
  switch (v.Type()) {
    case YAML::NodeType::Scalar:
      if (!IsDecimal(v.Scalar())) return IsPlain(v) ? "a text" : "a quoted text";
      return (IsPlain(v) ? "" : "the quoted string ") + Quote(v.Scalar());
    case YAML::NodeType::Sequence:
      return "a list";
    case YAML::NodeType::Map:
      return "a mapping";
    default:
      return "null";
  }
}

bool YamlBool(std::string_view s, bool* out) {
  static constexpr WordList kTrue = {"true", "True", "TRUE", "yes", "Yes", "YES",
                                     "on",   "On",   "ON",   "y",   "Y"};
  static constexpr WordList kFalse = {"false", "False", "FALSE", "no", "No", "NO",
                                      "off",   "Off",   "OFF",   "n",  "N"};
  for (std::string_view t : kTrue) {
    if (s == t) return *out = true, true;
  }
  for (std::string_view f : kFalse) {
    if (s == f) return *out = false, true;
  }
  return false;
}

// What a file may write for a key of `type`, for messages.
std::string_view Expected(Type type) {
  switch (type) {
    case Type::kText:
      return "a text";
    case Type::kBool:
      return "true or false";
    case Type::kInt64:
      return "a whole number";
    case Type::kUint8:
      return "a whole number from 0 to 255";
    case Type::kUint16:
      return "a whole number from 0 to 65535";
    case Type::kRecord:
      break;
  }
  return "a mapping of keys";
}

Status DecodeScalar(const Field& f, void* record, const YAML::Node& key, const YAML::Node& v,
                    const std::string& path, const DecodeOptions& o) {
  auto fail = [&](std::string_view reason = {}) {
    return Errorf("{}{}: cannot decode {} into {}{}{}; must be {}", Where(key), path,
                  Shown(v, path, o), TypeName(f.type), reason.empty() ? "" : ": ", reason,
                  Expected(f.type));
  };
  if (!v.IsScalar()) return fail();
  const std::string& text = v.Scalar();
  switch (f.type) {
    case Type::kText:
      f.set(record, text);
      return OkStatus();
    case Type::kBool: {
      bool b = false;
      // Quotes turn a word into text, so "true" in quotes is refused although the bare word
      // passes. Numbers are held to the same rule below; only a text key takes a scalar either
      // way.
      if (!IsPlain(v) || !YamlBool(text, &b)) return fail();
      f.set(record, b);
      return OkStatus();
    }
    default: {
      if (!IsPlain(v)) return fail();
      Result<Value> n = ParseInteger(text, f.type);
      if (!n.ok()) return fail(n.status().message());
      f.set(record, *n);
      return OkStatus();
    }
  }
}

// What a decode carries down the document beside its options.
struct DecodeState {
  const DecodeOptions& options;
  const RecordType& root_type;
  Origins* origins;  // The root record's, when it keeps them and a source is named.
};

int LineOf(const YAML::Node& node) {
  const YAML::Mark m = node.Mark();
  return m.is_null() ? 0 : m.line + 1;
}

// The known key nearest to the unknown `word` under `path`: a near key of the
// same record or, at the top, the one section that holds a key so spelt (a
// key written outside its section).
std::string Suggest(const RecordType& type, const std::string& path, const std::string& word,
                    const RecordType& root) {
  if (std::string near = NearestKey(type, word); !near.empty()) return Join(path, near);
  // Inside a section, a key that resembles nothing there gets no suggestion; only a top-level key
  // is looked for in the sections, by exact spelling and one level deep.
  if (!path.empty() || &type != &root) return {};
  std::string found;
  for (const Field& section : root.fields()) {
    if (section.type != Type::kRecord || section.record->Find(word) == nullptr) continue;
    if (!found.empty()) return {};  // More than one: no guess.
    found = Join(section.key, word);
  }
  return found;
}

void NoteOrigin(const DecodeState& st, const std::string& key_path, const YAML::Node& key) {
  if (st.origins == nullptr) return;
  // Whatever was noted beneath is overwritten with the whole section.
  const std::string below = key_path + ".";
  // Origins is sorted, so the keys that start with "logging." lie together from lower_bound on.
  // The dot in the prefix keeps a neighbour such as "logging2" out.
  for (auto it = st.origins->lower_bound(below);
       it != st.origins->end() && it->first.compare(0, below.size(), below) == 0;) {
    it = st.origins->erase(it);
  }
  (*st.origins)[key_path] = Origin{.source = st.options.source, .line = LineOf(key)};
}

// Walks the document's keys rather than the fields, which is why keys it leaves out keep their
// value. Nothing is rolled back: when a key fails, those before it are already set.
Status DecodeRecord(const RecordType& type, void* record, const YAML::Node& node,
                    const std::string& path, const DecodeState& st) {
  const DecodeOptions& o = st.options;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const YAML::Node k = it->first;  // Copies: `it->` hands out a temporary.
    const YAML::Node v = it->second;
    if (!k.IsScalar()) {
      if (o.strict) return Errorf("{}{}: a key must be text", Where(k), path.empty() ? "." : path);
      continue;
    }
    const std::string key_path = Join(path, k.Scalar());
    const Field* f = type.Find(k.Scalar());
    if (f == nullptr) {
      if (o.strict) return Errorf("{}{}: unknown key", Where(k), key_path);
      if (o.unknown != nullptr) {
        o.unknown->push_back(UnknownKey{
            .source = o.source,
            .line = LineOf(k),
            .key = key_path,
            .suggestion = Suggest(type, path, k.Scalar(), st.root_type),
        });
      }
      continue;
    }
    if (f->type == Type::kRecord) {
      // For a section, null means absent: the record is reset, and the origins noted beneath it
      // give way to one for the section. A scalar null, further down, changes nothing.
      if (v.IsNull()) {
        f->reset(record);
        NoteOrigin(st, key_path, k);
        continue;
      }
      if (!v.IsMap()) {
        return Errorf("{}{}: cannot decode {} into {}", Where(k), key_path, Shown(v, key_path, o),
                      f->record->name());
      }
      // `ensure` supplies the nested record to write into, and an empty mapping reaches it too. No
      // origin is noted for the section here, only for the keys within.
      TOLVIN_RETURN_IF_ERROR(DecodeRecord(*f->record, f->ensure(record), v, key_path, st));
      continue;
    }
    if (v.IsNull()) continue;  // A null value keeps what the layers below set.
    TOLVIN_RETURN_IF_ERROR(DecodeScalar(*f, record, k, v, key_path, o));
    NoteOrigin(st, key_path, k);
  }
  return OkStatus();
}

// ---- Secrets ----

Status ResolveIn(const RecordType& type, void* record, const secretstore::Service& secrets,
                 SecretSources* sources, const std::string& path) {
  // A field is looked at once, so a secret whose own value looks like a reference is stored as it
  // is.
  for (const Field& f : type.fields()) {
    const std::string key_path = Join(path, f.key);
    if (f.type == Type::kRecord) {
      void* sub = f.sub(record);
      if (sub == nullptr) continue;
      TOLVIN_RETURN_IF_ERROR(ResolveIn(*f.record, sub, secrets, sources, key_path));
      continue;
    }
    if (f.type != Type::kText) continue;
    // A copy held until the end of the step, because `name` points into it and is still needed
    // after the lookup.
    const std::string value = std::get<std::string>(f.get(record));
    std::string_view name;
    if (!IsSecretReference(value, &name)) continue;
    Result<std::string> secret = secrets.GetSecretValue(name);
    if (!secret.ok()) {
      return Errorf("{}: secret {} for field {}: {}", ErrSecretResolution, Quote(name), f.name,
                    secret.status());
    }
    // Remembering the secret's name lets validation name the secret instead of showing the value
    // that now sits in the field.
    if (sources != nullptr) (*sources)[key_path] = std::string(name);
    f.set(record, *secret);
  }
  return OkStatus();
}

// ---- Environment ----

struct Binder {
  const Options& options;
  SecretSources* sources;
  Origins* origins;
  Status remembered;  // The last secret failure met while looking values up.
};

Status Bind(const RecordType& type, void* record, const std::string& path, Binder& b) {
  const Options& o = b.options;
  for (const Field& f : type.fields()) {
    const std::string key_path = Join(path, f.key);
    if (f.type == Type::kRecord) {
      // `ensure` rather than `sub`, so that a variable can reach a key in a section that is absent
      // so far. This happens whether or not one of the section's variables is set.
      TOLVIN_RETURN_IF_ERROR(Bind(*f.record, f.ensure(record), key_path, b));
      continue;
    }
    if (f.env.empty() || !o.environment) continue;
    const std::string var = o.environment_prefix + f.env;
    std::optional<std::string> raw = o.environment(var);
    if (!raw) continue;
    std::string value = std::move(*raw);
    std::string secret_name;
    bool from_secret = false;
    std::string_view name;
    if (o.secrets && IsSecretReference(value, &name)) {
      Result<std::string> secret = o.secrets->GetSecretValue(name);
      if (secret.ok()) {
        // `name` points into `value`, so the copy must be made before `value` is replaced.
        secret_name = std::string(name);
        from_secret = true;
        value = std::move(secret).value();
      } else {
        // The failure is kept, not returned, so the remaining variables are still read. A further
        // secret failure overwrites this one.
        b.remembered = Errorf("secret {} for key {}: {}", Quote(name), var, secret.status());
        value.clear();  // As if set to nothing: the key keeps its value.
      }
    }
    // A variable that is set but empty counts as unset, so a value cannot be cleared from the
    // environment.
    if (value.empty()) continue;

    Result<Value> parsed = Status("invalid syntax");
    switch (f.type) {
      case Type::kText:
        parsed = Value(value);
        break;
      case Type::kBool: {
        Result<bool> v = ParseBool(value);
        parsed = v.ok() ? Result<Value>(Value(*v)) : Result<Value>(v.status());
        break;
      }
      default:
        parsed = ParseInteger(value, f.type);
        break;
    }
    if (!parsed.ok()) {
      // A secret is shown by its name, and the parser's message repeats no part of the input, so
      // the secret's value stays out of the error.
      const std::string shown =
          from_secret ? "the value of secret " + Quote(secret_name) : Quote(value);
      return Errorf("env: parse error on field {} of type {}: cannot parse {} from {}: {}",
                    Quote(f.name), Quote(TypeName(f.type)), shown, var, parsed.status().message());
    }
    f.set(record, *parsed);
    if (b.origins != nullptr)
      (*b.origins)[key_path] = Origin{.source = "environment variable " + var};
    if (b.sources != nullptr) {
      if (from_secret) {
        (*b.sources)[key_path] = secret_name;
      } else {
        // The field now holds a plain value; a leftover entry from a file's reference would make
        // validation report it as a secret's.
        b.sources->erase(key_path);
      }
    }
  }
  return OkStatus();
}

// ---- Writing ----

// A text that a YAML reader would take for something else is quoted.
void EmitText(YAML::Emitter& out, const std::string& s) {
  // The text is read back as a document to see what a reader would make of it. "a: b" comes out as
  // a mapping, an empty text as null and " x" without its blank, so these are quoted.
  YAML::Node plain;
  bool looks_typed = false;
  try {
    plain = YAML::Load(s);
    looks_typed = !plain.IsScalar() || KindOf(plain) != "string" || plain.Scalar() != s;
  } catch (const YAML::Exception&) {
    looks_typed = true;
  }
  if (looks_typed) out << YAML::DoubleQuoted;
  out << s;
}

void EmitValue(YAML::Emitter& out, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          EmitText(out, x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out << (x ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out << static_cast<long long>(x);
        } else {
          out << static_cast<unsigned long long>(x);
        }
      },
      v);
}

// Writes every field, in declaration order, with a null for an absent section. Decode takes that
// null as a reset, so absence survives the way back.
void EmitRecord(YAML::Emitter& out, const RecordType& type, const void* record) {
  out << YAML::BeginMap;
  for (const Field& f : type.fields()) {
    out << YAML::Key << f.key << YAML::Value;
    if (f.type == Type::kRecord) {
      const void* sub = f.sub(record);
      if (sub == nullptr) {
        out << YAML::Null;
      } else {
        EmitRecord(out, *f.record, sub);
      }
    } else {
      EmitValue(out, f.get(record));
    }
  }
  out << YAML::EndMap;
}

std::string ScalarText(const Value& v) {
  YAML::Emitter out;
  EmitValue(out, v);
  return out.c_str();
}

bool HasDefaults(const RecordType& type) {
  for (const Field& f : type.fields()) {
    if (f.type == Type::kRecord ? HasDefaults(*f.record) : f.def.has_value()) return true;
  }
  return false;
}

// Splits on line breaks so that each line gets its own mark: "a", a blank line and "b" become "#
// a", "#" and "# b". A break at the very end adds no further line.
void Comment(std::string& out, const std::string& indent, std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    out += indent;
    out += line.empty() ? "#" : "# ";
    out += line;
    out += '\n';
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

void WriteDefaults(std::string& out, const RecordType& type, const std::string& indent) {
  bool first = true;
  for (const Field& f : type.fields()) {
    if (f.type == Type::kRecord) {
      // A bare "key:" with nothing beneath would read as null and reset the section, so one
      // without defaults is left out altogether.
      if (!HasDefaults(*f.record)) continue;
      // A blank line sets off each section, except one that comes first at the top level.
      if (!first || !indent.empty()) out += '\n';
      Comment(out, indent, f.doc);
      out += indent + f.key + ":\n";
      WriteDefaults(out, *f.record, indent + "  ");
    } else if (f.def) {
      Comment(out, indent, f.doc);
      out += indent + f.key + ": " + ScalarText(*f.def) + "\n";
    } else {
      continue;
    }
    first = false;
  }
}

}  // namespace

Status Decode(std::string_view yaml, const RecordType& type, void* record,
              const DecodeOptions& options) {
  // yaml-cpp reports by throwing, also while nodes are walked, so the whole decode sits inside the
  // try and callers see a Status.
  try {
    TOLVIN_ASSIGN_OR_RETURN(YAML::Node doc, ParseYAML(yaml));
    const YAML::Node& root = doc;
    if (root.IsNull()) return OkStatus();
    if (!root.IsMap()) {
      return Errorf("{}cannot decode {} into {}", Where(root), Shown(root, "", options),
                    type.name());
    }
    // Without a source name there is nothing to note, which is how the defaults, decoded without
    // options, stay out of Origins.
    Origins* origins = options.source.empty() ? nullptr : type.origins(record);
    const DecodeState st{.options = options, .root_type = type, .origins = origins};
    return DecodeRecord(type, record, root, "", st);
  } catch (const YAML::Exception& e) {
    return Errorf("yaml: {}", e.what());
  }
}

Status ResolveSecrets(const RecordType& type, void* record, const secretstore::Service& secrets) {
  return ResolveIn(type, record, secrets, type.secret_sources(record), "");
}

Status Load(const Context& ctx, const Options& o, const RecordType& type, void* record) {
  TOLVIN_RETURN_IF_ERROR(ctx.Err());
  if (!o.defaults.empty()) {
    TOLVIN_RETURN_IF_ERROR(Decode(o.defaults, type, record).Wrap("failed to parse default config"));
  }
  if (!o.file.empty()) {
    osfs::ReadResult r = osfs::ReadRegularCapped(o.file, kMaxFileBytes, !o.file_regular_only);
    if (!r.status.ok()) return Errorf("failed to read config file {}: {}", o.file, r.status);
    if (r.present) {
      Status s = Decode(r.data, type, record, {.source = o.file, .unknown = o.unknown_keys});
      if (!s.ok()) return Errorf("failed to parse config file {}: {}", o.file, s);
    }
  }
  SecretSources* sources = type.secret_sources(record);
  // References are looked up after both documents, so a default reference that the file replaces
  // is not fetched. They come before the environment, so one that fails ends the load even if a
  // variable would have replaced it.
  if (o.secrets) TOLVIN_RETURN_IF_ERROR(ResolveIn(type, record, *o.secrets, sources, ""));
  Binder binder{
      .options = o, .sources = sources, .origins = type.origins(record), .remembered = {}};
  TOLVIN_RETURN_IF_ERROR(
      Bind(type, record, "", binder).Wrap("failed to process environment variables"));
  // Checked last, so a variable that cannot be parsed is reported ahead of a secret that could not
  // be fetched.
  if (!binder.remembered.ok()) return Errorf("{}: {}", ErrSecretResolution, binder.remembered);
  return OkStatus();
}

std::string Marshal(const RecordType& type, const void* record) {
  try {
    YAML::Emitter out;
    EmitRecord(out, type, record);
    return std::string(out.c_str()) + "\n";
  } catch (const YAML::Exception&) {
    return {};  // Only our own well-formed calls reach the emitter.
  }
}

std::string DefaultsDocument(const RecordType& type, std::string_view header) {
  std::string out;
  Comment(out, "", header);
  if (!out.empty()) out += '\n';
  try {
    WriteDefaults(out, type, "");
  } catch (const YAML::Exception&) {
    return {};
  }
  return out;
}

}  // namespace tolvin::configuration
