// The generic settings loader: one settings record from built-in defaults, an
// optional YAML file, secret references, environment variables and the
// record's own validation, steered by options.
//
//   auto cfg = LoadConfiguration<Settings>(ctx, {WithDefaults(kDefaults),
//                                                WithFile(path),
//                                                WithEnvironmentPrefix("TOLVIN_")});
//
// A record type R is loadable when it has `static const RecordType& Schema()`
// (schema.h); when it also has `Status Validate() const`, that runs last.
// The loader's messages carry no component prefix: callers add their own.
// Loads run on the caller's task and read the environment at that moment.
#pragma once

#include <concepts>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "platform/configuration/schema.h"
#include "platform/secretstore/secretstore.h"

namespace tolvin::configuration {

// Wrapped in front of every secret-resolution failure of the loader.
inline const Status ErrSecretResolution =
    Status::Sentinel([] { return "secret resolution failed"; });

// True for "secret://NAME" (NAME possibly empty); `name` receives NAME.
bool IsSecretReference(std::string_view value, std::string_view* name = nullptr);

// The largest configuration file read: a settings file is a few KiB, and a
// pipe, device or huge file put at its path must fail the load, not hang or
// exhaust it.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// A key of a document that its record type does not know: a slip of the
// hand the load otherwise passes over in silence.
struct UnknownKey {
  std::string source = {};      // The document's path; empty: unnamed.
  int line = 0;                 // 1-based; 0 when unknown.
  std::string key = {};         // Dotted, as written: "loging", "logging.levle".
  std::string suggestion = {};  // The nearest known dotted key; empty: none near.

  // `/p/config.yaml:3: unknown key "loging" (did you mean "logging"?)`
  std::string Text() const;
};

struct Options {
  std::string environment_prefix = {};                       // Empty: variables by bare names.
  std::shared_ptr<const secretstore::Service> secrets = {};  // None: no resolution.
  std::string defaults = {};                                 // A YAML document; empty: none.
  std::string file = {};                                     // A path; empty: none.
  // Read `file` only when it is itself a regular file: a link at the path is
  // refused, not followed. Links followed or not, anything but a regular
  // file of at most kMaxFileBytes is refused without being read.
  bool file_regular_only = false;
  bool defer_validation = false;
  // Where environment variables are looked up; tests pass their own.
  secretstore::EnvLookup environment = secretstore::ProcessEnv;
  // Receives the keys of `file` the record does not know; none: not kept.
  std::vector<UnknownKey>* unknown_keys = nullptr;
};
using Option = std::function<void(Options&)>;

Option WithEnvironmentPrefix(std::string prefix);
Option WithSecrets(std::shared_ptr<const secretstore::Service> service);
Option WithDefaults(std::string yaml);
Option WithFile(std::string path);
// The file is read only when the path itself is a regular file, as a reader
// acting for another user (root collecting a user's home) must.
Option WithFileNotFollowed();
Option WithDeferredValidation();
// The environment the binder reads (default: the process's).
Option WithEnvironment(secretstore::EnvLookup environment);
// Appends the file's unknown keys to `sink`, which must outlive the load.
Option WithUnknownKeys(std::vector<UnknownKey>* sink);

template <typename R>
concept Loadable = requires {
  { R::Schema() } -> std::same_as<const RecordType&>;
};
template <typename R>
concept WithValidation = requires(const R& r) {
  { r.Validate() } -> std::same_as<Status>;
};

// Every step except the record's own validation, onto `record`. When the
// record type keeps Origins, each key the file or an environment variable
// sets is noted there (the file's path and line, "environment variable
// TOLVIN_X"); the defaults note nothing.
//   defaults   "failed to parse default config: %w"
//   file       missing: skipped; "failed to read config file %s: %w" (also
//              for a pipe, device or other non-regular file, one larger
//              than kMaxFileBytes and, with WithFileNotFollowed, a link),
//              "failed to parse config file %s: %w"
//   secrets    "secret resolution failed: secret %q for field %s: %w"
//   environment "failed to process environment variables: %w", then
//              "secret resolution failed: secret %q for key %s: %w"
Status Load(const Context& ctx, const Options& options, const RecordType& type, void* record);

// A new record of type R, or the first failure. Validation failures read
// "configuration validation failed: %w".
template <Loadable R>
Result<R> LoadConfiguration(const Context& ctx, const std::vector<Option>& options) {
  Options o;
  for (const Option& apply : options) apply(o);
  R record{};
  TOLVIN_RETURN_IF_ERROR(Load(ctx, o, R::Schema(), &record));
  if constexpr (WithValidation<R>) {
    if (!o.defer_validation) {
      TOLVIN_RETURN_IF_ERROR(record.Validate().Wrap("configuration validation failed"));
    }
  }
  return record;
}

struct DecodeOptions {
  // Refuse keys the record does not know.
  bool strict = false;
  // Dotted key path → the text an error shows in place of that key's value
  // (the value came from a secret and must never be printed).
  std::map<std::string, std::string> shown = {};
  // The document's path: keys it sets are noted in the record's Origins under
  // it (empty: none are noted), and unknown keys name it.
  std::string source = {};
  // Receives the keys the record does not know (when not strict).
  std::vector<UnknownKey>* unknown = nullptr;
};

// Decodes a YAML document onto `record`: only the keys it names change; a key
// written as null keeps its value; a nested record written as null becomes
// absent; unknown keys are ignored (or collected) unless strict. Errors name the line and
// the dotted key ("line 3: control.shutdown_timeout_seconds: cannot decode
// "300" into uint8: value out of range").
Status Decode(std::string_view yaml, const RecordType& type, void* record,
              const DecodeOptions& options = {});
template <Loadable R>
Status Decode(std::string_view yaml, R& record, const DecodeOptions& options = {}) {
  return Decode(yaml, R::Schema(), &record, options);
}

// Resolves every text value holding a secret reference, walking fields in
// declaration order and skipping absent records. Fails with
// "secret resolution failed: secret %q for field %s: %w".
Status ResolveSecrets(const RecordType& type, void* record, const secretstore::Service& secrets);

// The record as a YAML document; absent nested records are written as null.
std::string Marshal(const RecordType& type, const void* record);
template <Loadable R>
std::string Marshal(const R& record) {
  return Marshal(R::Schema(), &record);
}

// Every key that has a default, under its records, each preceded by its help
// as comments; `header` (lines without "#") opens the document.
std::string DefaultsDocument(const RecordType& type, std::string_view header);

// Integer text in the base-prefix forms: decimal, 0x/0X hexadecimal,
// 0o/0O octal, 0b/0B binary, or a leading 0 for octal, with an optional sign;
// checked against `type`'s width. Errors: "invalid syntax", "value out of
// range".
Result<Value> ParseInteger(std::string_view text, Type type);
// 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
Result<bool> ParseBool(std::string_view text);

}  // namespace tolvin::configuration
