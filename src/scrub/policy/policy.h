// The organisation policy as one immutable value, Snapshot: the privacy
// sources in force, the organisation's feature flags, the tools and sinks it
// names, and the redaction rules. Decode reads the organisation's
// configuration document, Merge lays a snapshot over the local floor, SnapshotStore
// reads and writes the persisted copy policy.json, and Provider publishes the
// current snapshot to the whole daemon.
//
// A published snapshot is never modified: readers take a reference to the
// current one under a lock held only for that copy; every change is made on a
// copy and published whole by Provider::Update, which is serialised by one
// mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/status.h"
#include "daemon/runspace/runspace.h"

namespace tolvin::policy {

// Feature flags the organisation can turn on. The table in policy.cpp is the
// only place their names ("gitSnapshotCapture", "lockHolderLookupKillSwitch")
// are known.
enum class FeatureFlag : std::uint8_t {
  kGitSnapshotCapture = 1,
  kLockHolderLookupKillSwitch = 2,
};

// Who asked for privacy: the local user's switch or the organisation.
enum class PrivacySource : std::uint8_t {
  kUser = 1,
  kOrganization = 2,
};

// "user", "organization", or "unknown" for any other value.
std::string_view String(PrivacySource source);

struct CustomPattern {
  std::string name;
  std::string pattern;
  bool operator==(const CustomPattern&) const = default;
};

// An absent list (nullopt) and an empty one behave alike everywhere except in
// the written JSON, where an absent list is null.
struct RedactionRules {
  // After Merge always the 35 floor names.
  std::optional<std::vector<std::string>> enabled_entity_types;
  std::optional<std::vector<CustomPattern>> custom_patterns;
  // Carried and persisted; given to no detector.
  std::optional<std::vector<std::string>> patterns;
  bool operator==(const RedactionRules&) const = default;
};

class Snapshot {
 public:
  // The document's "updatedAt", verbatim; empty until an organisation policy
  // arrived.
  std::string hash;
  std::optional<std::vector<std::string>> enabled_tools;  // Only from policy.json.
  std::optional<std::vector<std::string>> sinks;          // Only from policy.json.
  RedactionRules redaction;

  bool Privacy(PrivacySource source) const { return (privacy_ & Bit(source)) != 0; }
  bool AnyPrivacy() const { return privacy_ != 0; }
  bool Feature(FeatureFlag flag) const { return (features_ & Bit(flag)) != 0; }
  // Mutators for a snapshot not yet published.
  void SetPrivacy(PrivacySource source, bool on);
  void SetFeature(FeatureFlag flag, bool on);

  bool operator==(const Snapshot&) const = default;

 private:
  template <typename E>
  static std::uint8_t Bit(E e) {
    return static_cast<std::uint8_t>(e);
  }
  std::uint8_t privacy_ = 0;
  std::uint8_t features_ = 0;
};

// The entity types every snapshot carries after Merge, in order.
const std::vector<std::string>& FloorEntityTypes();

// Reads the organisation configuration document. A document that is not JSON
// or holds a member of the wrong type fails with "policy: decode org config:
// ...". The result is not merged.
Result<Snapshot> Decode(std::string_view document);

// `given` (or nothing) laid over the floor: entity types are the floor's;
// patterns and custom patterns the union of the floor's and the given ones
// (first occurrence kept, absent when both are empty); privacy the given
// bits; everything else the given snapshot's.
Snapshot Merge(const Snapshot* given);

// A copy of `s` (an empty snapshot when null) with `source` set or cleared.
Snapshot WithPrivacySource(const Snapshot* s, PrivacySource source, bool on);

// Queries; each accepts an absent snapshot (nullptr), answering false or an
// empty list.
bool FeatureEnabled(const Snapshot* s, FeatureFlag flag);
bool HasOrgPolicy(const Snapshot* s);
bool PrivacyBy(const Snapshot* s, PrivacySource source);
bool PrivacyDiscarding(const Snapshot* s);
std::vector<PrivacySource> PrivacyReasons(const Snapshot* s);  // User first.
bool ToolEnabled(const Snapshot* s, std::string_view slug);
std::vector<std::string> Tools(const Snapshot* s);

// Holds the current snapshot behind a shared pointer. Thread-safe.
class Provider {
 public:
  using UpdateFn = std::function<std::optional<Snapshot>(const Snapshot* current)>;

  // Publishes a copy of `initial` (nothing when nullopt).
  explicit Provider(std::optional<Snapshot> initial);

  // The published snapshot, or null. Never waits on Update's `fn`: the lock
  // it takes is held only while a pointer is copied.
  std::shared_ptr<const Snapshot> Current() const;
  // Publishes a copy of `s` without the publishing mutex (not for the daemon).
  void Swap(std::optional<Snapshot> s);
  // Under the publishing mutex: calls `fn` with the published snapshot and
  // publishes its result. `fn` must not modify what it is given nor call
  // Update.
  void Update(const UpdateFn& fn);
  // Also ends a run of failures (MarkSyncFailed).
  void MarkSynced(Clock::WallTime t);
  // The last MarkSynced time; nothing before the first.
  std::optional<Clock::WallTime> LastSyncAt() const;

  // A fetch from the control plane that failed: the latest error, and when
  // the run of failures began.
  struct SyncFailure {
    std::string error = {};
    Clock::WallTime since = {};
  };
  void MarkSyncFailed(const Status& error, Clock::WallTime t);
  // The current run of failures; nothing once a sync succeeded.
  std::optional<SyncFailure> LastSyncFailure() const;

 private:
  static std::shared_ptr<const Snapshot> Copy(const std::optional<Snapshot>& s);

  std::mutex publish_mu_;  // Serialises Update.
  // Guards current_ alone, never across a call out. A plain mutex rather
  // than std::atomic<std::shared_ptr>: g++ 12's load releases that pointer's
  // internal lock with relaxed order, so on weakly ordered processors a
  // reader's copy is not ordered before a writer's replacement.
  mutable std::mutex current_mu_;
  std::shared_ptr<const Snapshot> current_;
  std::atomic<std::int64_t> last_sync_unix_nano_{0};  // 0: never.
  mutable std::mutex sync_failure_mu_;
  std::optional<SyncFailure> sync_failure_;  // Guarded by sync_failure_mu_.
};

// Whether capture is held: the device has a token (`token` answers a
// non-empty one) but `provider` publishes no organisation policy yet, so
// what is captured meanwhile is processed under that policy once it
// arrives. An empty `token` never holds.
bool HeldForOrgPolicy(const std::function<std::string()>& token, const Provider& provider);

// The persisted snapshot, policy.json.
class SnapshotStore {
 public:
  // `file` is policy.json (the run space's StateFile).
  explicit SnapshotStore(std::shared_ptr<const runspace::StateStore> file)
      : file_(std::move(file)) {}

  // The persisted snapshot; nothing when the file is missing or empty. A read
  // error is returned unchanged; a malformed file fails with "policy: load
  // persisted snapshot: ...". Unknown feature names are ignored; the user
  // privacy bit is always clear. Not merged.
  Result<std::optional<Snapshot>> Load() const;
  // Writes `s` (nothing at all for null): "Hash", "PrivacyOrg", "Features"
  // (sorted names or null), "EnabledTools", "Sinks", "Redaction", absent
  // lists as null, never the user bit. Errors: "policy: marshal snapshot:
  // ..." or the file's own.
  Status Save(const Snapshot* s) const;

 private:
  std::shared_ptr<const runspace::StateStore> file_;
};

// The persisted record's JSON text, as Save writes it.
Result<std::string> Marshal(const Snapshot& s);

}  // namespace tolvin::policy
