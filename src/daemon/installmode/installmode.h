// The install mode (is a machine-wide managed configuration in force?) and
// the placement tier (are the capture hooks wired per user or machine-wide?),
// both read from marker files. A marker is present when a stat of its path,
// following links, succeeds; any error, and an empty home, count as absent.
//
// The machine-wide configuration home is /etc/tolvin; every function that
// looks there takes it as a parameter so tests can point it elsewhere. Plain
// functions, safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"
#include "daemon/appinfo/appinfo.h"

namespace tolvin::installmode {

namespace fs = std::filesystem;

enum class InstallMode : int { kUser = 0, kManaged = 1 };
enum class PlacementTier : int { kUser = 0, kSystem = 1 };

// "user", "managed", or "InstallMode(<n>)".
std::string ToString(InstallMode mode);
// "user", "system", or "PlacementTier(<n>)".
std::string ToString(PlacementTier tier);

inline constexpr std::string_view kSystemConfigHome = "/etc/tolvin";
// In the home: hooks were placed in the user tier ("user\n", 0600).
inline constexpr std::string_view kUserMarker = "install-user";
// In the system configuration home: hooks were placed machine-wide
// ("system\n", 0644).
inline constexpr std::string_view kSystemMarker = "install-system";
// In the system configuration home: its presence makes the mode managed.
inline constexpr std::string_view kManagedFile = "managed.yaml";

// kManaged while managed.yaml is present in `system_home`, even empty.
InstallMode Resolve(const fs::path& system_home = kSystemConfigHome);

// The mode is managed and the user marker is present in `home` as well.
bool BothPresentAt(const fs::path& home, const fs::path& system_home = kSystemConfigHome);

// Creates `home` as a private directory and writes the user marker into it
// atomically.
Status WriteUserMarkerAt(const fs::path& home);
// Removes the user marker; an empty home or an absent marker is no error.
Status RemoveUserMarkerAt(const fs::path& home);

// Creates the system configuration home as a managed directory (0755, root's)
// and writes the system marker into it atomically. Needs root.
Status WriteSystemMarker(const fs::path& system_home = kSystemConfigHome);
// Removes the system marker; an absent marker is no error.
Status RemoveSystemMarker(const fs::path& system_home = kSystemConfigHome);

bool SystemPlacementPresent(const fs::path& system_home = kSystemConfigHome);

// (system, true) with the system marker; else (user, true) with the user
// marker in `home`; else (user, false).
std::pair<PlacementTier, bool> ActivePlacement(const fs::path& home,
                                               const fs::path& system_home = kSystemConfigHome);

// The other tier's placement that already exists: (system, true) for a user
// request while the system marker exists; (user, true) for a system request
// while the user marker exists in `home`; otherwise (requested, false).
std::pair<PlacementTier, bool> ConflictingPlacement(
    const fs::path& home, PlacementTier requested, const fs::path& system_home = kSystemConfigHome);

// kSystem when requested or when the system marker exists; else kUser.
PlacementTier EffectivePlacement(PlacementTier requested,
                                 const fs::path& system_home = kSystemConfigHome);

// The home a hook captures into: TOLVIN_HOME when set and not empty; else
// the home the running binary was installed into, when `argv0` (the path the
// tool ran) is "<home>/bin/tolvin" and that home holds the user install
// marker; else the user's default home. The hook and the command line's
// home checks share this one rule.
std::string HookHome(std::string_view argv0, const appinfo::EnvLookup& env);

}  // namespace tolvin::installmode
