#include "daemon/installmode/installmode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/atomicfile/atomicfile.h"
#include "platform/osfs/osfs.h"

namespace tolvin::installmode {
namespace {

bool Present(const fs::path& path) {
  if (path.empty()) return false;
  return osfs::Stat(path).ok();
}

fs::path UserMarker(const fs::path& home) {
  if (home.empty()) return {};
  return home / kUserMarker;
}

fs::path SystemMarker(const fs::path& system_home) { return system_home / kSystemMarker; }

}  // namespace

std::string ToString(InstallMode mode) {
  switch (mode) {
    case InstallMode::kUser:
      return "user";
    case InstallMode::kManaged:
      return "managed";
  }
  return fmt::format("InstallMode({})", static_cast<int>(mode));
}

std::string ToString(PlacementTier tier) {
  switch (tier) {
    case PlacementTier::kUser:
      return "user";
    case PlacementTier::kSystem:
      return "system";
  }
  return fmt::format("PlacementTier({})", static_cast<int>(tier));
}

InstallMode Resolve(const fs::path& system_home) {
  return Present(system_home / kManagedFile) ? InstallMode::kManaged : InstallMode::kUser;
}

bool BothPresentAt(const fs::path& home, const fs::path& system_home) {
  return Resolve(system_home) == InstallMode::kManaged && Present(UserMarker(home));
}

Status WriteUserMarkerAt(const fs::path& home) {
  if (home.empty()) {
    return Status("installmode: cannot write user marker — runspace home unresolved");
  }
  if (Status s = osfs::EnsurePrivateDir(home); !s.ok()) {
    return Errorf("installmode: ensure runspace home {}: {}", home.string(), s);
  }
  const fs::path marker = UserMarker(home);
  if (Status s = atomicfile::Write(marker, "user\n", 0600); !s.ok()) {
    return Errorf("installmode: write user marker {}: {}", marker.string(), s);
  }
  return OkStatus();
}

Status RemoveUserMarkerAt(const fs::path& home) {
  if (home.empty()) return OkStatus();
  const fs::path marker = UserMarker(home);
  if (Status s = osfs::RemoveIfPresent(marker); !s.ok()) {
    return Errorf("installmode: remove user marker {}: {}", marker.string(), s);
  }
  return OkStatus();
}

Status WriteSystemMarker(const fs::path& system_home) {
  if (Status s = osfs::MkdirManaged(system_home); !s.ok()) {
    return Errorf("installmode: ensure system config-home {}: {}", system_home.string(), s);
  }
  const fs::path marker = SystemMarker(system_home);
  if (Status s = atomicfile::Write(marker, "system\n", 0644); !s.ok()) {
    return Errorf("installmode: write system marker {}: {}", marker.string(), s);
  }
  return OkStatus();
}

Status RemoveSystemMarker(const fs::path& system_home) {
  const fs::path marker = SystemMarker(system_home);
  if (Status s = osfs::RemoveIfPresent(marker); !s.ok()) {
    return Errorf("installmode: remove system marker {}: {}", marker.string(), s);
  }
  return OkStatus();
}

bool SystemPlacementPresent(const fs::path& system_home) {
  return Present(SystemMarker(system_home));
}

std::pair<PlacementTier, bool> ActivePlacement(const fs::path& home, const fs::path& system_home) {
  if (SystemPlacementPresent(system_home)) return {PlacementTier::kSystem, true};
  if (Present(UserMarker(home))) return {PlacementTier::kUser, true};
  return {PlacementTier::kUser, false};
}

std::pair<PlacementTier, bool> ConflictingPlacement(const fs::path& home, PlacementTier requested,
                                                    const fs::path& system_home) {
  if (requested == PlacementTier::kUser && SystemPlacementPresent(system_home)) {
    return {PlacementTier::kSystem, true};
  }
  if (requested == PlacementTier::kSystem && Present(UserMarker(home))) {
    return {PlacementTier::kUser, true};
  }
  return {requested, false};
}

PlacementTier EffectivePlacement(PlacementTier requested, const fs::path& system_home) {
  if (requested == PlacementTier::kSystem || SystemPlacementPresent(system_home)) {
    return PlacementTier::kSystem;
  }
  return PlacementTier::kUser;
}

std::string HookHome(std::string_view argv0, const appinfo::EnvLookup& env) {
  if (std::optional<std::string> home = env(appinfo::kHomeEnv); home && !home->empty()) {
    return *home;
  }
  std::string fallback = appinfo::DefaultHome(env);
  constexpr std::string_view kInstalled = "/bin/tolvin";
  if (argv0.size() <= kInstalled.size() || argv0.front() != '/' || !argv0.ends_with(kInstalled)) {
    return fallback;
  }
  std::string home(argv0.substr(0, argv0.size() - kInstalled.size()));
  if (home == fallback) return fallback;
  // Only a home an install put there: a binary under /usr/local/bin serves
  // every user's own home.
  const std::string marker = home + "/" + std::string(kUserMarker);
  struct stat st;
  if (::stat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fallback;
  return home;
}

}  // namespace tolvin::installmode
