// A settings record described once, as a table of keys: for each key its
// file name, record field name, environment name, type and width, built-in
// default, validation rules and a line of help. The loader decodes YAML onto
// records, binds environment variables, resolves secret references,
// validates and writes records back from this table alone, so no key is
// spelled twice.
//
// A RecordType is built once (a function-local static of its owner) and is
// immutable afterwards; it may be shared by any number of threads.
//
//   const RecordType& StoreType() {
//     static const auto* t = new RecordType("Store", {
//         Key(&Store::MaxBytes, {.key = "max_bytes", .name = "MaxBytes",
//                                .env = "STORE_MAX_BYTES", .def = 805306368}),
//     });
//     return *t;
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/status.h"

namespace tolvin::configuration {

// A text value that begins with this (letter case included) names a secret.
inline constexpr std::string_view kSecretScheme = "secret://";

// Scalar widths: kInt64 is a signed 64-bit integer; kUint8 and kUint16 are
// unsigned. kRecord is a nested, optional record.
enum class Type { kText, kBool, kInt64, kUint8, kUint16, kRecord };

// "string", "bool", "int64", "uint8", "uint16", "record".
std::string_view TypeName(Type type);

// A scalar value: text, boolean, signed (kInt64) or unsigned (kUint8,
// kUint16) integer.
using Value = std::variant<std::string, bool, std::int64_t, std::uint64_t>;

// A validation rule of one key. Built-in tags are "required" (a non-zero
// value: non-empty text, true, a non-zero number), "gte=N", "url" and
// "abspath"; any other tag names a rule registered with the Validator.
struct Rule {
  std::string tag = {};
  std::int64_t bound = 0;  // For "gte=N".
  // The value's own validity test, for rules that ask the value (stringenum).
  std::function<bool(std::string_view)> is_valid = {};
  // What passes, for messages ("one of: debug, info, warn, error"); empty:
  // not told.
  std::string allowed = {};
  // Whether a failing value may be quoted in a message: a value that is one
  // of a few names, a number, a URL or a path, never free text that may hold
  // a secret written under the wrong key.
  bool show_value = false;
};
Rule Required();
Rule Gte(std::int64_t bound);
// Passes exactly the texts `is_valid` accepts. `names`, when given, are those
// texts: messages list them and quote the value found.
Rule StringEnum(std::function<bool(std::string_view)> is_valid,
                std::span<const std::string_view> names = {});
// Passes an empty text (the reader's built-in value) and an http:// or
// https:// URL naming a host.
Rule HttpURL();
// Passes an empty text and a path starting with "/".
Rule AbsolutePath();

// Why `text` is no http:// or https:// URL with a host ("it has no scheme",
// "its scheme \"ftp\" is not http or https", "it names no host", ...);
// empty when it is one.
std::string HttpURLProblem(std::string_view text);

// The key whose file name is nearest to `word` by edit distance (a letter
// added, dropped, changed, or two neighbours swapped), among the keys of
// `type`; empty when none is near enough to be a likely slip of the hand.
std::string NearestKey(const class RecordType& type, std::string_view word);

// Where a key's value came from, for messages.
struct Origin {
  std::string source = {};  // A file's path or "environment variable X"; empty: built in.
  int line = 0;             // 1-based line in `source`; 0 when it is no file.
};
// Dotted key path ("logging.level") → where its value was last set; a key
// set by none of the layers that keep origins is absent. A section written as
// null has its own entry.
using Origins = std::map<std::string, Origin>;
// "path:line", "environment variable X", or empty for a built-in value.
std::string Describe(const Origin& origin);

// Dotted key path ("capture.git_binary") → name of the secret its value came
// from, so errors can name the secret instead of printing its value.
using SecretSources = std::map<std::string, std::string>;

class RecordType;

// One key (a scalar) or one nested record of a record type.
struct Field {
  Type type = Type::kText;
  std::string key = {};                     // In files: "max_bytes".
  std::string name = {};                    // In the record and in messages: "MaxBytes".
  std::string env = {};                     // Environment name without prefix; empty: none.
  std::string doc = {};                     // Help line(s) for the defaults document.
  std::optional<Value> def = std::nullopt;  // Built-in default; nullopt: none.
  std::vector<Rule> rules = {};

  // Scalars. `set` takes a value of the field's own kind, within its width.
  std::function<Value(const void* record)> get = {};
  std::function<void(void* record, const Value& value)> set = {};

  // Records.
  const RecordType* record = nullptr;
  std::function<void*(const void* record)> sub = {};  // nullptr when absent.
  std::function<void*(void* record)> ensure = {};     // Creates it empty when absent.
  std::function<void(void* record)> reset = {};       // Makes it absent.
};

class RecordType {
 public:
  // `name` is the record's name in messages ("Logging").
  RecordType(std::string name, std::vector<Field> fields);
  RecordType(const RecordType&) = delete;
  RecordType& operator=(const RecordType&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }
  // The field with file key `key`, or nullptr.
  const Field* Find(std::string_view key) const;

  // Where a record of this type keeps its SecretSources (optional; nullptr
  // result: not kept).
  template <typename R>
  void KeepSecretSources(SecretSources R::*member) {
    secret_sources_ = [member](void* r) { return &(static_cast<R*>(r)->*member); };
  }
  SecretSources* secret_sources(void* record) const {
    return secret_sources_ ? secret_sources_(record) : nullptr;
  }
  const SecretSources* secret_sources(const void* record) const {
    return secret_sources(const_cast<void*>(record));
  }

  // Where a record of this type keeps the Origins of its keys (optional).
  template <typename R>
  void KeepOrigins(Origins R::*member) {
    origins_ = [member](void* r) { return &(static_cast<R*>(r)->*member); };
  }
  Origins* origins(void* record) const { return origins_ ? origins_(record) : nullptr; }
  const Origins* origins(const void* record) const { return origins(const_cast<void*>(record)); }

 private:
  std::string name_;
  std::vector<Field> fields_;
  std::function<SecretSources*(void*)> secret_sources_;
  std::function<Origins*(void*)> origins_;
};

// What a key's table row says beside its type, which comes from the member.
struct KeySpec {
  std::string key = {};
  std::string name = {};
  std::string env = {};
  std::optional<Value> def = std::nullopt;
  std::vector<Rule> rules = {};
  std::string doc = {};
};

namespace schema_internal {
template <typename M>
constexpr Type TypeOf() {
  if constexpr (std::is_same_v<M, std::string>) {
    return Type::kText;
  } else if constexpr (std::is_same_v<M, bool>) {
    return Type::kBool;
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return Type::kInt64;
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return Type::kUint8;
  } else {
    static_assert(std::is_same_v<M, std::uint16_t>, "unsupported settings field type");
    return Type::kUint16;
  }
}
// Brings a default written as any integer literal to the field's kind;
// aborts on a default outside the field's width (a table error).
std::optional<Value> NormalizeDefault(Type type, std::optional<Value> def);
}  // namespace schema_internal

// A scalar key stored in member `member` of record type R.
template <typename R, typename M>
Field Key(M R::*member, KeySpec spec) {
  Field f;
  f.type = schema_internal::TypeOf<M>();
  f.key = std::move(spec.key);
  f.name = std::move(spec.name);
  f.env = std::move(spec.env);
  f.doc = std::move(spec.doc);
  f.def = schema_internal::NormalizeDefault(f.type, std::move(spec.def));
  f.rules = std::move(spec.rules);
  f.get = [member](const void* r) -> Value {
    const M& v = static_cast<const R*>(r)->*member;
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool>) {
      return v;
    } else if constexpr (std::is_signed_v<M>) {
      return static_cast<std::int64_t>(v);
    } else {
      return static_cast<std::uint64_t>(v);
    }
  };
  f.set = [member](void* r, const Value& v) {
    M& out = static_cast<R*>(r)->*member;
    if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool>) {
      out = std::get<M>(v);
    } else if constexpr (std::is_signed_v<M>) {
      out = static_cast<M>(std::get<std::int64_t>(v));
    } else {
      out = static_cast<M>(std::get<std::uint64_t>(v));
    }
  };
  return f;
}

// A scalar key stored in member `member` of the struct held in member `part`
// of record type R: a section that embeds a component's own options binds
// their keys into them in place, under the section's key names.
template <typename R, typename P, typename M>
Field Key(P R::*part, M P::*member, KeySpec spec) {
  Field f = Key(member, std::move(spec));
  f.get = [part, get = std::move(f.get)](const void* r) -> Value {
    return get(&(static_cast<const R*>(r)->*part));
  };
  f.set = [part, set = std::move(f.set)](void* r, const Value& v) {
    set(&(static_cast<R*>(r)->*part), v);
  };
  return f;
}

// A nested record held as an optional shared record in member `member`.
// `type` must outlive every use (a function-local static).
template <typename R, typename S>
Field Record(std::shared_ptr<S> R::*member, std::string key, std::string name,
             const RecordType& type, std::string doc = {}) {
  Field f;
  f.type = Type::kRecord;
  f.key = std::move(key);
  f.name = std::move(name);
  f.doc = std::move(doc);
  f.record = &type;
  f.sub = [member](const void* r) -> void* { return (static_cast<const R*>(r)->*member).get(); };
  f.ensure = [member](void* r) -> void* {
    std::shared_ptr<S>& p = static_cast<R*>(r)->*member;
    if (!p) p = std::make_shared<S>();
    return p.get();
  };
  f.reset = [member](void* r) { (static_cast<R*>(r)->*member).reset(); };
  return f;
}

// Runs the rules of a record's keys (and of its present nested records).
// Holds the rules registered by name. Registration happens before use;
// afterwards a Validator is read-only and thread-safe.
class Validator {
 public:
  using Func = std::function<bool(const Field& field, const Rule& rule, const Value& value)>;

  // Fails for an empty tag or a built-in one.
  Status RegisterValidation(std::string tag, Func fn);

  // The first rule that fails, walking the keys in declaration order, named
  // by where its value came from (when the record keeps origins), its dotted
  // key as a file spells it, the value found and what passes:
  //   /home/u/.tolvin/config.yaml:4: logging.level: "verbose" is not
  //   allowed; must be one of: debug, info, warn, error
  // A value is quoted only when its rule allows it, and never when it came
  // from a secret (the secret is named instead).
  Status Struct(const RecordType& type, const void* record) const;

 private:
  struct Walk;
  Status Check(const RecordType& type, const void* record, const std::string& path,
               const Walk& walk) const;
  std::map<std::string, Func> rules_;
};

// The loader's validator, with "stringenum" registered: a text passes when
// the rule's `is_valid` accepts it; a rule without `is_valid` fails.
const Validator& DefaultValidator();

}  // namespace tolvin::configuration
