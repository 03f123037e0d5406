// Where the per-user home lies and which home paths are acceptable. Nothing
// here touches the file system. The environment is read through a lookup so
// tests never depend on the real HOME or TOLVIN_HOME.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tolvin::appinfo {

// Names the variable that moves the home.
inline constexpr char kHomeEnv[] = "TOLVIN_HOME";
// The home's name below the user's home directory.
inline constexpr char kDefaultHomeName[] = ".tolvin";

// Looks a variable up: nullopt when unset, the text (possibly empty) when set.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment, as an EnvLookup.
std::optional<std::string> ProcessEnv(const std::string& name);

// The home: TOLVIN_HOME when set and not empty, else DefaultHome. Not
// validated; empty when neither is available.
std::string RunspaceHome(const EnvLookup& env = ProcessEnv);

// ".tolvin" joined to the user's home directory (HOME); empty when HOME is
// unset or empty.
std::string DefaultHome(const EnvLookup& env = ProcessEnv);

// Accepts the empty text (callers decide what it means). Otherwise the home
// must be absolute and free of control characters (C0, DEL and C1, read as
// UTF-8; invalid bytes are let through), since it ends up in hook command
// lines and unit files.
Status ValidateHome(std::string_view home);

// The capture executable of a home: "<home>/bin/tolvin"; "" for an empty
// home.
std::string CaptureBinaryPath(std::string_view home);

// One shell command line: `executable`, then each of `args` unchanged, joined
// by single blanks. The executable stands bare when it holds only ASCII
// letters, digits and "._-/@:+="; otherwise it is single-quoted, each quote
// inside written as '\'' ("" gives ''). The caller answers for `args`: they
// are not quoted.
std::string CommandAtFor(std::string_view executable, const std::vector<std::string>& args);

}  // namespace tolvin::appinfo
