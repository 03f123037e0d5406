// Credentials found by the name they are given rather than by their shape:
// one lexicon of credential names (rule_checks.h) read in every syntax a
// developer pastes, and one table of the words for "password" in the
// languages people write prose in. Internal to the redact module.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scrub/redact/redact.h"

namespace tolvin::redact {

inline constexpr std::int64_t kNamedValuePriority = 400000;
inline constexpr std::int64_t kPublicMaterialPriority = 150000;

// The marker type of a value found by its name.
inline constexpr std::string_view kNamedValueType = "credential-assignment";

// One way a syntax gives a value to a name, with texts it must find the
// value in and texts in which it must find nothing.
struct AssignmentForm {
  std::string_view syntax;  // "JSON", "HCL aligned", ...
  std::vector<std::string_view> positive;
  std::vector<std::string_view> negative;
};
const std::vector<AssignmentForm>& AssignmentForms();

// A word people write for "password" in prose, in one language, with a
// sentence that states one and a sentence that only speaks of one. Words
// for a key or a token that a service issues (`generated`) take only a
// value that looks generated or chosen as a password, not any word that
// holds a letter and a digit ("tokenizer: gpt2").
struct PasswordWord {
  std::string_view language;
  std::string_view word;  // As written; ASCII letters match in any case.
  std::string_view positive;
  std::string_view negative;
  bool generated = false;
};
const std::vector<PasswordWord>& PasswordWords();

// The ways string literals are joined into one value, with a text whose
// joined value is a secret and one whose is not.
struct LiteralJoin {
  std::string_view syntax;
  std::string_view positive;
  std::string_view negative;
};
const std::vector<LiteralJoin>& LiteralJoins();

// Values given to a credential name: "name = value" in any spacing and
// quoting (JSON, YAML, TOML, INI, .env, .properties, HCL aligned by its
// formatter, code), the value of a field whose key path ends in such a name
// (a JSON document's members), literals joined by concatenation or split by
// backslash-newline, and passwords stated in prose in any language of the
// table. Type kNamedValueType.
std::shared_ptr<const Detector> NewNamedValueDetector();

// For a reader of a JSON object's members one by one, each under its key
// path, the pairs and marks the named-value detector reads in text:
// whether `key` is a member that gives the value of a pair whose name
// stands in another member ("value", "defaultValue", "ParameterValue",
// "OptionValue"), and whether `key` is such a name's member ("name", "key",
// "ParameterKey", "OptionName").
bool PairedValueKey(std::string_view key);
bool PairedNameKey(std::string_view key);
// Whether the member `key` of an object, holding `held` (a string's text,
// or "true" or "false"), marks the object's member `value_key` as a secret
// whatever names it (a parameter store's "Type": "SecureString", a vault
// item's concealed field, a sensitive output, a secret manager's payload).
bool MarksSecretValue(std::string_view value_key, std::string_view key, std::string_view held);
// Whether some marker may mark the member `key` so.
bool MarkableValueKey(std::string_view key);

// Public material that looks random and is no secret: certificate and
// public key blocks, SSH public keys, KSUIDs, Nix store paths, IPFS CIDs,
// source-map mappings, object ids of payment APIs, network ranges, port
// lists. Findings are of the keep type.
std::shared_ptr<const Detector> NewPublicMaterialDetector();

// One kind of public material the guard keeps, with texts it keeps and
// texts it must leave to the other detectors.
struct PublicKind {
  std::string_view kind;
  std::vector<std::string_view> kept;
  std::vector<std::string_view> not_kept;
};
const std::vector<PublicKind>& PublicKinds();

}  // namespace tolvin::redact
