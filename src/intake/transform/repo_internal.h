// The steps of the repository facts, for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/transform/records.h"

namespace tolvin::transform::internal {

// The first url of the section [remote "origin"] (or [remote.origin]) in
// `git_dir`/config, unquoted; read confined to `git_dir`, at most 1 MiB.
std::optional<std::string> ReadOriginURL(std::string_view git_dir);
// Parses the config text itself (already bounded).
std::optional<std::string> OriginURLFromConfig(std::string_view config);

// A config value with its quoting and escapes undone and a trailing comment
// cut off.
std::string UnquoteConfigValue(std::string_view v);

// `url` without credentials. A "://" URL of any scheme loses its user
// information (see FindUserinfo), query and fragment, and is written back in
// its normal form when anything was cut. An scp-like "user:pw@host:path"
// loses only the password: its user name is an ssh login.
std::string StripCredentials(std::string_view url);

// The facts of a remote URL.
RepoInfo RepoInfoFromURL(std::string_view url);

// What a probe runs with: this environment without the variables that point
// git at another repository or configuration, and with prompts off.
std::vector<std::string> ProbeEnvironment(const std::vector<std::string>& environ);

// The bytes a probe's output may hold.
inline constexpr std::size_t kProbeOutputCap = 8192;

}  // namespace tolvin::transform::internal
