// Privacy mode: the user's switch and the organisation's capture setting,
// held as the two privacy bits of the published Snapshot, and the two marker
// files in the run directory through which the state crosses processes:
//   - "privacy" (intent): present while the user's switch is on; written only
//     by the switch (here, or the command line while the daemon is down);
//   - "privacy-effective": present while any source is engaged; the hook's
//     capture gate refuses capture while it exists.
//
// Lock order: the toggle's mutex, then the provider's publishing mutex or
// the effective marker's lock (LockEffectiveMarker), never both.
#pragma once

#include <memory>
#include <mutex>

#include "base/status.h"
#include "daemon/runspace/runspace.h"
#include "scrub/policy/policy.h"

namespace tolvin::policy {

// A presence marker.
class PrivacyMarker {
 public:
  virtual ~PrivacyMarker() = default;
  virtual Result<bool> Present() const = 0;
  virtual Status Remove() const = 0;  // An absent marker is no error.
  virtual Status Touch() const = 0;   // Creates it or refreshes its time.
};

// A run space marker file as a PrivacyMarker.
class FileMarker final : public PrivacyMarker {
 public:
  explicit FileMarker(runspace::Marker marker) : marker_(std::move(marker)) {}
  Result<bool> Present() const override { return marker_.Present(); }
  Status Remove() const override { return marker_.Remove(); }
  Status Touch() const override { return marker_.Touch(); }

 private:
  runspace::Marker marker_;
};

// Makes the marker's presence equal `wanted`: touches it when wanted and
// absent, removes it when unwanted and present. Marker errors are returned
// unchanged.
Status ReconcilePrivacyMarker(const PrivacyMarker& marker, bool wanted);

// Held by every writer of the effective marker in this process from reading
// the snapshot it aligns the marker with to the marker's change. Without it a
// writer that read the snapshot before another's publish could undo the
// other's change, and the marker stayed wrong until the next alignment: the
// hook refusing capture after the user's switch went off, or capturing after
// it went on.
std::unique_lock<std::mutex> LockEffectiveMarker();

struct PrivacyStatus {
  bool engaged = false;
  bool user = false;
  bool organization = false;
  bool operator==(const PrivacyStatus&) const = default;
};

// The user's privacy switch. Thread-safe.
class PrivacyToggle {
 public:
  // `provider` must outlive the toggle.
  PrivacyToggle(Provider& provider, std::shared_ptr<const PrivacyMarker> intent,
                std::shared_ptr<const PrivacyMarker> effective)
      : provider_(provider), intent_(std::move(intent)), effective_(std::move(effective)) {}

  // Touches (on) or removes (off) the intent marker, publishes the user bit
  // and aligns the effective marker with whether any source is engaged. A
  // failed intent change returns at once, leaving the snapshot and the
  // effective marker as they were.
  tolvin::Status Set(bool on);
  // Publishes the intent marker's presence as the user bit and aligns the
  // effective marker (the control server runs it when it starts).
  tolvin::Status SyncFromMarker();
  // Whether any privacy source is engaged in the published snapshot.
  bool Engaged() const;
  // (engaged, user, organization) of the published snapshot.
  PrivacyStatus Status() const;

 private:
  tolvin::Status PublishUserBit(bool on);

  std::mutex set_mu_;  // Serialises Set and SyncFromMarker.
  Provider& provider_;
  std::shared_ptr<const PrivacyMarker> intent_;
  std::shared_ptr<const PrivacyMarker> effective_;
};

}  // namespace tolvin::policy
