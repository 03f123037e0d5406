// Small helpers the commands share.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "daemon/runspace/runspace.h"

namespace tolvin::cmd {

// Writes `text` whole to `f` and flushes; a short write is the errno's error.
Status Write(std::FILE* f, std::string_view text);

// The control socket of the home (TOLVIN_HOME, else ~/.tolvin).
Result<std::filesystem::path> DaemonSocket();

// The home the hooks that run `home`'s installed binary capture into. A
// tool passes no TOLVIN_HOME on, so only where that binary lies counts.
std::string ToolHookHome(const std::string& home);

// " --home <home>" for a command line naming `home`; empty for the default
// home, which every command finds by itself.
std::string HomeFlag(const std::string& home);

// Why this user cannot keep a tolvin home at `home`, and what to do, in one
// sentence ("cannot create the tolvin home /r/h: /r is not writable for
// this user; pass --home with a directory you can write, or make /r
// writable"); empty when the home is, or can be made, a writable directory.
// Only looks: creates nothing.
std::string UnusableHome(const std::string& home);

// The run space of the home with its private directories created.
Result<std::shared_ptr<runspace::Layout>> LayoutForMutation();

}  // namespace tolvin::cmd
