// The registered tools built for one program home and placement tier, in
// catalog order: the daemon's catalog and the command line's lists of tools
// to wire or unwire come from here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "daemon/installmode/installmode.h"
#include "tools/catalog/catalog.h"

namespace tolvin::catalog {

// Every registered tool, built with `home` and `placement`;
// `on_user_request` for the command line's wiring at the user's own request,
// `force` when the user asked to switch on hooks their own settings keep off
// (adapter::Setup).
std::vector<ToolPtr> ForPlacement(const std::string& home, installmode::PlacementTier placement,
                                  bool on_user_request = false, bool force = false);

// ForPlacement with the system tier for a managed install, the user tier
// otherwise; no marker file is consulted.
std::vector<ToolPtr> Default(const std::string& home, installmode::InstallMode mode);

// The tier the daemon's catalog places hooks in: system when the install is
// managed or the machine-wide system install marker exists under
// `system_home`, else user. Never fails: an unreadable marker means user.
installmode::PlacementTier DaemonPlacement(
    installmode::InstallMode mode,
    const std::filesystem::path& system_home = installmode::kSystemConfigHome);

}  // namespace tolvin::catalog
