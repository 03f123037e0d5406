// The device identity: the organisation's device token and the user's work
// e-mail under which the daemon talks to the control plane, resolved from
// three tiers: the daemon's environment and configuration, a machine-wide
// managed file an administrator provisions (which may lock the token or the
// e-mail, and which empties the whole identity when present but untrusted or
// malformed), and the per-user file `auth set` writes.
//
// The resolved identity is an immutable value swapped as a whole: readers on
// any thread see the old or the new pair, never a mixture. Load and Reload
// run on one thread at a time. The token is never logged, shown or put in an
// error; problems are reported by the offset of the first unfit byte.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "log/log.h"

namespace tolvin::cloud {

// Where an administrator provisions the managed identity.
inline constexpr char kManagedIdentityPath[] = "/etc/tolvin/identity.json";

struct Enrollment {
  std::string token = {};
  std::string work_email = {};
  bool Enrolled() const { return !token.empty(); }
  bool operator==(const Enrollment&) const = default;
};

// Holds the current identity behind one shared pointer. Thread-safe.
class Provider {
 public:
  Provider() : current_(std::make_shared<const Enrollment>()) {}
  std::shared_ptr<const Enrollment> Current() const {
    std::lock_guard lock(mu_);
    return current_;
  }
  void Swap(Enrollment next) {
    std::shared_ptr<const Enrollment> p = std::make_shared<const Enrollment>(std::move(next));
    std::lock_guard lock(mu_);
    current_.swap(p);
  }

 private:
  // Held only while the pointer is copied or replaced. A plain mutex rather
  // than std::atomic<std::shared_ptr>, whose g++ 12 load releases its
  // internal lock with relaxed order: on weakly ordered processors a
  // reader's copy would not be ordered before a writer's replacement.
  mutable std::mutex mu_;
  std::shared_ptr<const Enrollment> current_;
};

struct ManagedIdentityGuard {
  bool present = false;
  bool fail_closed = false;
  bool token_locked = false;
  bool email_locked = false;
  bool operator==(const ManagedIdentityGuard&) const = default;
};

// Where the token and the e-mail came from: "env", "managed", "user" or
// "unset". Carries no token.
struct AuthView {
  bool enrolled = false;
  std::string token_source = "unset";
  std::string work_email = {};
  std::string email_source = "unset";
  ManagedIdentityGuard managed = {};
  // Why the per-user file was passed over, naming it and the cause (never its
  // content); empty when it was read, or is absent. Its values then count as
  // unset, and the file itself is left as it is.
  std::string user_unreadable = {};
};

// One identity file: Read gives its bytes (none, and no error, when the file
// does not exist); Write replaces it atomically.
class StateFile {
 public:
  virtual ~StateFile() = default;
  virtual Result<std::string> Read() const = 0;
  virtual Status Write(std::string_view data) const = 0;
  // Where the file is, for messages; empty when it has no path.
  virtual std::string Where() const { return {}; }
};

// The per-user file in the run directory: mode 0600.
class UserFile final : public StateFile {
 public:
  explicit UserFile(std::filesystem::path path) : path_(std::move(path)) {}
  Result<std::string> Read() const override;
  Status Write(std::string_view data) const override;
  std::string Where() const override { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The managed file: read only through the trusted read of root-owned files;
// written with mode 0644 so that every user's daemon can read it.
class ManagedFile final : public StateFile {
 public:
  explicit ManagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  Result<std::string> Read() const override;
  Status Write(std::string_view data) const override;
  std::string Where() const override { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The environment tier: TOLVIN_CLOUD_TOKEN and the configured work e-mail.
struct EnvTier {
  std::string token = {};
  std::string work_email = {};
};

// Resolves the tiers; `managed` may be null (no managed location).
struct Tiers {
  EnvTier env = {};
  std::shared_ptr<const StateFile> managed = {};
  std::shared_ptr<const StateFile> user = {};
};

// The resolution of a set of tiers: the identity and the view.
struct Resolved {
  Enrollment identity;
  AuthView view;
};

class Service {
 public:
  // `logger`, when given, gets one warning each time the per-user file turns
  // unreadable (or its cause changes) at a Load or Reload, and one notice
  // when it is readable again.
  explicit Service(Tiers tiers, std::shared_ptr<log::Logger> logger = nullptr)
      : tiers_(std::move(tiers)), logger_(std::move(logger)) {}

  // Resolves the tiers afresh, without using or changing the current value.
  AuthView ResolveView() const;
  // Resolves and stores the result. Never fails.
  Enrollment Load(const Context& ctx);
  // Resolves; swaps and returns true only when the token or e-mail changed.
  bool Reload(const Context& ctx);
  // The current value's fields; empty before Load and when not enrolled.
  std::string Token() const { return provider_.Current()->token; }
  std::string WorkEmail() const { return provider_.Current()->work_email; }

 private:
  // Logs a change of the per-user file's readability.
  void NoteUnreadable(const Resolved& r);

  Tiers tiers_;
  std::shared_ptr<log::Logger> logger_;
  Provider provider_;
  std::string unreadable_;  // The cause last logged; touched by Load and Reload only.
};

// The resolution of `tiers`.
Resolved Resolve(const Tiers& tiers);

// The managed tier's guard alone: absent gives all false; broken gives
// present and fail-closed; otherwise present with its locks.
ManagedIdentityGuard InspectManagedIdentity(const StateFile* managed);

// Strips a UTF-8 byte-order mark; converts UTF-16 (LE or BE, by its mark) to
// UTF-8, dropping an odd last byte and turning an unpaired surrogate into
// U+FFFD; anything else unchanged.
std::string DecodeHonoringBOM(std::string_view in);

// The work e-mail pattern ^[^@\s]+@[^@\s]+\.[^@\s]+$ over the whole value.
bool ValidWorkEmail(std::string_view email);

// Validates, merges with the file's document and writes it: a non-empty
// argument replaces the stored value, an empty one keeps it; the managed
// file keeps its lock list and refuses to overwrite content it cannot
// decode strictly.
Status WriteIdentity(const StateFile& file, std::string_view token, std::string_view work_email,
                     bool managed);
// WriteIdentity on the managed file at `path`. An empty path fails with
// "cloud: set managed identity: no managed identity location on this
// platform".
Status SetManagedProvisioning(const std::filesystem::path& path, std::string_view token,
                              std::string_view work_email);

struct ManagedValues {
  std::string token = {};
  std::string work_email = {};
};
// The managed file's values for a migration into the per-user tier; nothing
// for an empty path or an absent file; refuses blank, malformed or locked
// files.
Result<ManagedValues> ReadManagedIdentity(const std::filesystem::path& path);
// Removes the managed file; an empty path or an absent file is success.
Status RemoveManagedIdentity(const std::filesystem::path& path);

}  // namespace tolvin::cloud
