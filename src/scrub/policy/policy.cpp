/*
 * Builds policy Snapshots from the organisation's configuration document, publishes them to
 * readers and keeps them on disk. Decode fills the Wire structs and turns them into a Snapshot,
 * and Merge puts the fixed entity floor on one. A Provider hands out the current Snapshot as a
 * shared const copy, so a reader keeps a consistent view while a writer replaces it. Marshal and
 * Load go through the Persisted structs, whose JSON names fix the stored format. The queries that
 * take a Snapshot pointer accept null and answer as if nothing were set.
 */
#include "scrub/policy/policy.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "json/json.h"

namespace tolvin::policy {
namespace {

// Ties a flag to its text name. Decode looks the name up in featureFlags, and Marshal and Load use
// it in the stored file, so renaming an entry loses a flag saved under the old name.
struct FeatureName {
  std::string_view name;
  FeatureFlag flag;
};
// In ascending byte order of the names, the order Save writes them in.
constexpr FeatureName kFeatures[] = {
    {"gitSnapshotCapture", FeatureFlag::kGitSnapshotCapture},
    {"lockHolderLookupKillSwitch", FeatureFlag::kLockHolderLookupKillSwitch},
};

// Whether `text` equals the lower-case ASCII `word` under simple case
// folding: ASCII letters fold to their lower case, and the two non-ASCII
// letters whose folding orbit holds an ASCII letter count as that letter
// (U+017F long s as "s", U+212A Kelvin sign as "k").
bool EqualFold(std::string_view text, std::string_view word) {
  // Counts bytes of `text` while the loop counts letters of `word`, so the two lengths may differ:
  // "disabled" written with a long s has 9 bytes and still matches the 8 letters.
  std::size_t i = 0;
  for (char w : word) {
    if (i >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      if (lower != w) return false;
      ++i;
    } else if (w == 's' && text.compare(i, 2, "\xC5\xBF") == 0) {
      i += 2;
    } else if (w == 'k' && text.compare(i, 3, "\xE2\x84\xAA") == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  // Refuses trailing text: "enabledx" matches 7 letters but has 8 bytes.
  return i == text.size();
}

// The organisation configuration document: only these members are read.
struct WirePrivacy {
  // Decode acts on one value, "disabled" in any letter case; other text leaves the organisation's
  // privacy source alone.
  std::string capture;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("capture", &WirePrivacy::capture));
  }
};
struct WirePattern {
  std::string name;
  std::string pattern;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &WirePattern::name),
                        json::Field("pattern", &WirePattern::pattern));
  }
};
struct WireScrubbing {
  std::vector<WirePattern> custom_patterns;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("customPatterns", &WireScrubbing::custom_patterns));
  }
};
struct WireConfig {
  // Becomes the Snapshot's hash. If it is empty, HasOrgPolicy is false for the decoded snapshot.
  std::string updated_at;
  WirePrivacy privacy;
  WireScrubbing scrubbing;
  // The values are text, not booleans, and names that kFeatures does not list are ignored.
  std::map<std::string, std::string> feature_flags;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("updatedAt", &WireConfig::updated_at),
                        json::Field("privacy", &WireConfig::privacy),
                        json::Field("onDeviceScrubbingSettings", &WireConfig::scrubbing),
                        json::Field("featureFlags", &WireConfig::feature_flags));
  }
};

// policy.json.
struct PersistedPattern {
  std::string name;
  std::string pattern;
  // These names are capitalised, unlike the configuration document's, and files already saved
  // depend on them.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Name", &PersistedPattern::name),
                        json::Field("Pattern", &PersistedPattern::pattern));
  }
};
struct PersistedRedaction {
  // Optional because an absent list and an empty one are different values, and Marshal and Load
  // copy that difference across.
  std::optional<std::vector<std::string>> enabled_entity_types;
  std::optional<std::vector<PersistedPattern>> custom_patterns;
  std::optional<std::vector<std::string>> patterns;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("EnabledEntityTypes", &PersistedRedaction::enabled_entity_types),
        json::Field("CustomPatterns", &PersistedRedaction::custom_patterns),
        json::Field("Patterns", &PersistedRedaction::patterns));
  }
};
struct Persisted {
  std::string hash;
  // Holds the organisation's source alone; the user's is not part of the stored form.
  bool privacy_org = false;
  std::optional<std::vector<std::string>> features;
  std::optional<std::vector<std::string>> enabled_tools;
  std::optional<std::vector<std::string>> sinks;
  PersistedRedaction redaction;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("Hash", &Persisted::hash), json::Field("PrivacyOrg", &Persisted::privacy_org),
        json::Field("Features", &Persisted::features),
        json::Field("EnabledTools", &Persisted::enabled_tools),
        json::Field("Sinks", &Persisted::sinks), json::Field("Redaction", &Persisted::redaction));
  }
};

// First occurrences of `first` then `second`; absent when both are empty.
template <typename T>
std::optional<std::vector<T>> Union(const std::optional<std::vector<T>>& first,
                                    const std::optional<std::vector<T>>& second) {
  // Absent and empty count alike here, so an absent list joined with an empty one gives absent.
  const bool none = (!first || first->empty()) && (!second || second->empty());
  if (none) return std::nullopt;
  std::vector<T> out;
  for (const auto* list : {&first, &second}) {
    if (!*list) continue;
    for (const T& v : **list) {
      // Searching the output drops repeats within one list as well as between the two, and keeps
      // the order: {a, b, a} with {b, c} gives {a, b, c}. Merge relies on this when it passes a
      // single list.
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
  }
  return out;
}

}  // namespace

std::string_view String(PrivacySource source) {
  switch (source) {
    case PrivacySource::kUser:
      return "user";
    case PrivacySource::kOrganization:
      return "organization";
  }
  // Reached by a value outside the enumerators; the switch has no default, so a compiler can warn
  // when a new one is not handled.
  return "unknown";
}

// Changes one source's bit and keeps the others, so user and organisation can be on independently.
// The operators work in int, hence the cast back to a byte.
void Snapshot::SetPrivacy(PrivacySource source, bool on) {
  privacy_ = static_cast<std::uint8_t>(on ? privacy_ | Bit(source) : privacy_ & ~Bit(source));
}

void Snapshot::SetFeature(FeatureFlag flag, bool on) {
  features_ = static_cast<std::uint8_t>(on ? features_ | Bit(flag) : features_ & ~Bit(flag));
}

// Built once, on first use, and never freed, so the reference stays valid for threads still
// running while the program exits.
const std::vector<std::string>& FloorEntityTypes() {
  static const auto* floor = new std::vector<std::string>{"EMAIL_ADDRESS",
                                                          "PHONE_NUMBER",
                                                          "CREDIT_CARD",
                                                          "CRYPTO",
                                                          "IBAN_CODE",
                                                          "IP_ADDRESS",
                                                          "MAC_ADDRESS",
                                                          "US_SSN",
                                                          "US_ITIN",
                                                          "US_NPI",
                                                          "US_ABA_ROUTING",
                                                          "US_BANK_NUMBER",
                                                          "US_PASSPORT",
                                                          "US_DRIVER_LICENSE",
                                                          "UK_NHS",
                                                          "UK_NINO",
                                                          "UK_POSTCODE",
                                                          "IT_FISCAL_CODE",
                                                          "IN_AADHAAR",
                                                          "IN_PAN",
                                                          "AU_ABN",
                                                          "AU_TFN",
                                                          "AU_MEDICARE",
                                                          "SG_NRIC_FIN",
                                                          "FI_PERSONAL_IDENTITY_CODE",
                                                          "ES_NIE",
                                                          "ES_NIF",
                                                          "KR_RRN",
                                                          "CA_SIN",
                                                          "PL_PESEL",
                                                          "SE_PERSONNUMMER",
                                                          "CN_RESIDENT_ID",
                                                          "MX_CURP",
                                                          "NL_BSN",
                                                          "NO_FODSELSNUMMER",
                                                          "FR_NIR",
                                                          "BR_CPF",
                                                          "BR_CNPJ",
                                                          "DE_STEUER_ID",
                                                          "JP_MY_NUMBER",
                                                          "BE_NATIONAL_NUMBER",
                                                          "DK_CPR",
                                                          "CH_AHV",
                                                          "AT_SVNR",
                                                          "PT_NIF",
                                                          "IE_PPSN",
                                                          "RO_CNP",
                                                          "CZ_BIRTH_NUMBER",
                                                          "HR_OIB",
                                                          "TR_TCKN",
                                                          "ZA_ID_NUMBER",
                                                          "CL_RUT",
                                                          "DATE_OF_BIRTH",
                                                          "PERSON",
                                                          "LOCATION",
                                                          "NRP",
                                                          "MEDICAL_LICENSE"};
  return *floor;
}

// Fills in the custom patterns, feature flags, hash and the organisation's privacy source. Entity
// types are not read from the document; Merge supplies them. A document that fails to decode gives
// an error and no partial snapshot.
Result<Snapshot> Decode(std::string_view document) {
  WireConfig wire;
  if (Status s = json::Decode(document, &wire); !s.ok()) {
    return Errorf("policy: decode org config: {}", s);
  }
  Snapshot out;
  std::vector<CustomPattern> patterns;
  for (WirePattern& p : wire.scrubbing.custom_patterns) {
    patterns.push_back({std::move(p.name), std::move(p.pattern)});
  }
  // Left absent when the document lists none, the same form Union gives an empty result.
  if (!patterns.empty()) out.redaction.custom_patterns = std::move(patterns);
  for (const FeatureName& f : kFeatures) {
    auto it = wire.feature_flags.find(std::string(f.name));
    // A missing flag stays off, and so does one with another value: "Enabled" turns it on, "true"
    // does not.
    if (it != wire.feature_flags.end() && EqualFold(it->second, "enabled")) {
      out.SetFeature(f.flag, true);
    }
  }
  out.hash = std::move(wire.updated_at);
  // The sense flips here: capture "disabled" turns the organisation's privacy source on.
  if (EqualFold(wire.privacy.capture, "disabled")) {
    // WithPrivacySource changes a copy of `out`, so the result can be assigned back to it.
    out = WithPrivacySource(&out, PrivacySource::kOrganization, true);
  }
  return out;
}

// The floor replaces the given entity types instead of joining them, so a snapshot can neither
// shorten nor extend that list. Hash, tools, sinks, flags and privacy sources pass through
// unchanged, and merging a second time changes nothing more.
Snapshot Merge(const Snapshot* given) {
  Snapshot out = given != nullptr ? *given : Snapshot();
  out.redaction.enabled_entity_types = FloorEntityTypes();
  // The floor holds no patterns of either kind: the union keeps the given
  // ones (first occurrences) and is absent when there are none.
  out.redaction.patterns = Union<std::string>(std::nullopt, out.redaction.patterns);
  out.redaction.custom_patterns = Union<CustomPattern>(std::nullopt, out.redaction.custom_patterns);
  return out;
}

// Leaves `s` untouched, as published snapshots are const and may be in use by other threads. Null
// starts from a default Snapshot.
Snapshot WithPrivacySource(const Snapshot* s, PrivacySource source, bool on) {
  Snapshot out = s != nullptr ? *s : Snapshot();
  out.SetPrivacy(source, on);
  return out;
}

bool FeatureEnabled(const Snapshot* s, FeatureFlag flag) {
  return s != nullptr && s->Feature(flag);
}
bool HasOrgPolicy(const Snapshot* s) { return s != nullptr && !s->hash.empty(); }
// True while a token exists but no organisation policy has been published. An empty function or an
// empty token means no hold, and the provider is then not asked. The pointer from Current() lives
// to the end of the expression, which keeps get() valid during the call.
bool HeldForOrgPolicy(const std::function<std::string()>& token, const Provider& provider) {
  return token && !token().empty() && !HasOrgPolicy(provider.Current().get());
}

bool PrivacyBy(const Snapshot* s, PrivacySource source) {
  return s != nullptr && s->Privacy(source);
}
bool PrivacyDiscarding(const Snapshot* s) { return s != nullptr && s->AnyPrivacy(); }

std::vector<PrivacySource> PrivacyReasons(const Snapshot* s) {
  std::vector<PrivacySource> out;
  // The order is fixed, user before organisation, whichever was set first.
  for (PrivacySource p : {PrivacySource::kUser, PrivacySource::kOrganization}) {
    if (PrivacyBy(s, p)) out.push_back(p);
  }
  return out;
}

// Off unless listed: a null snapshot and an absent list both give false, and the slug must match
// exactly, letter case included.
bool ToolEnabled(const Snapshot* s, std::string_view slug) {
  if (s == nullptr || !s->enabled_tools) return false;
  return std::find(s->enabled_tools->begin(), s->enabled_tools->end(), slug) !=
         s->enabled_tools->end();
}

// Returns a copy in which an absent list and an empty one look the same.
std::vector<std::string> Tools(const Snapshot* s) {
  if (s == nullptr || !s->enabled_tools) return {};
  return *s->enabled_tools;
}

Provider::Provider(std::optional<Snapshot> initial) : current_(Copy(initial)) {}

// No snapshot becomes a null pointer, the form in which the query functions take "nothing set".
std::shared_ptr<const Snapshot> Provider::Copy(const std::optional<Snapshot>& s) {
  if (!s) return nullptr;
  return std::make_shared<const Snapshot>(*s);
}

// The returned pointer keeps its snapshot alive across later swaps. Two calls may give different
// snapshots, so questions that belong together need one result.
std::shared_ptr<const Snapshot> Provider::Current() const {
  std::lock_guard lock(current_mu_);
  return current_;
}

void Provider::Swap(std::optional<Snapshot> s) {
  // Copied before the lock is taken, so readers in Current wait for a pointer swap and not for the
  // copying.
  std::shared_ptr<const Snapshot> next = Copy(s);
  std::lock_guard lock(current_mu_);
  current_.swap(next);
  // The old snapshot is released after the lock, by `next`'s destructor.
}

void Provider::Update(const UpdateFn& fn) {
  // Held from reading the current snapshot to publishing the new one, so two Updates cannot start
  // from the same snapshot and lose a change. `fn` must not call Update itself.
  std::lock_guard lock(publish_mu_);
  // `fn` runs without current_mu_, so readers are not held up by it and it may call Current.
  std::shared_ptr<const Snapshot> next = Copy(fn(Current().get()));
  // Declared after `next`, so it unlocks first and the old snapshot is released with current_mu_
  // free.
  std::lock_guard swap_lock(current_mu_);
  current_.swap(next);
}

void Provider::MarkSynced(Clock::WallTime t) {
  last_sync_unix_nano_.exchange(UnixNanos(t));
  std::lock_guard lock(sync_failure_mu_);
  // Ends the run of failures, so the next one starts with a new `since`.
  sync_failure_.reset();
}

void Provider::MarkSyncFailed(const Status& error, Clock::WallTime t) {
  std::lock_guard lock(sync_failure_mu_);
  // Keeps the start of the run while the message follows the latest failure: failures at 10:00 and
  // 10:05 give the second message with since 10:00.
  const Clock::WallTime since = sync_failure_ ? sync_failure_->since : t;
  sync_failure_ = SyncFailure{.error = error.message(), .since = since};
}

std::optional<Provider::SyncFailure> Provider::LastSyncFailure() const {
  std::lock_guard lock(sync_failure_mu_);
  return sync_failure_;
}

std::optional<Clock::WallTime> Provider::LastSyncAt() const {
  const std::int64_t ns = last_sync_unix_nano_.load();
  // Zero is reserved for "not synced yet".
  if (ns == 0) return std::nullopt;
  return FromUnixNanos(ns);
}

Result<std::string> Marshal(const Snapshot& s) {
  Persisted p;
  p.hash = s.hash;
  p.privacy_org = s.Privacy(PrivacySource::kOrganization);
  // Walking the table rather than the flags gives the names in one fixed order, so equal flags
  // produce equal lists.
  for (const FeatureName& f : kFeatures) {
    if (!s.Feature(f.flag)) continue;
    // Created at the first flag that is on; with none on, the list stays absent.
    if (!p.features) p.features.emplace();
    p.features->emplace_back(f.name);
  }
  p.enabled_tools = s.enabled_tools;
  p.sinks = s.sinks;
  p.redaction.enabled_entity_types = s.redaction.enabled_entity_types;
  if (s.redaction.custom_patterns) {
    // Created before the loop, so a list that is present but empty stays present.
    p.redaction.custom_patterns.emplace();
    for (const CustomPattern& c : *s.redaction.custom_patterns) {
      p.redaction.custom_patterns->push_back({c.name, c.pattern});
    }
  }
  p.redaction.patterns = s.redaction.patterns;
  TOLVIN_ASSIGN_OR_RETURN(std::string text, json::Encode(p), "policy: marshal snapshot");
  return text;
}

Result<std::optional<Snapshot>> SnapshotStore::Load() const {
  TOLVIN_ASSIGN_OR_RETURN(std::string data, file_->Read());
  // Empty content means nothing is stored and is not an error. It is tested first because empty
  // text is not valid JSON.
  if (data.empty()) return std::optional<Snapshot>();
  Persisted p;
  if (Status s = json::Decode(data, &p); !s.ok()) {
    return Errorf("policy: load persisted snapshot: {}", s);
  }
  Snapshot out;
  out.hash = std::move(p.hash);
  if (p.features) {
    for (const std::string& name : *p.features) {
      for (const FeatureName& f : kFeatures) {
        // A stored name that the table lacks matches nothing and is dropped, so the rest of the
        // file still loads.
        if (f.name == name) out.SetFeature(f.flag, true);
      }
    }
  }
  out.enabled_tools = std::move(p.enabled_tools);
  out.sinks = std::move(p.sinks);
  // Taken as stored; the floor is not applied here but by Merge.
  out.redaction.enabled_entity_types = std::move(p.redaction.enabled_entity_types);
  if (p.redaction.custom_patterns) {
    out.redaction.custom_patterns.emplace();
    for (PersistedPattern& c : *p.redaction.custom_patterns) {
      out.redaction.custom_patterns->push_back({std::move(c.name), std::move(c.pattern)});
    }
  }
  out.redaction.patterns = std::move(p.redaction.patterns);
  // The file has no user source, so the loaded snapshot keeps the default for it.
  out.SetPrivacy(PrivacySource::kOrganization, p.privacy_org);
  return std::optional<Snapshot>(std::move(out));
}

Status SnapshotStore::Save(const Snapshot* s) const {
  // Null counts as success and writes nothing, so an earlier file stays as it was.
  if (s == nullptr) return OkStatus();
  // The text is complete before the file is touched, so a failed encoding leaves the stored
  // snapshot in place.
  TOLVIN_ASSIGN_OR_RETURN(std::string text, Marshal(*s));
  return file_->Write(text);
}

}  // namespace tolvin::policy
