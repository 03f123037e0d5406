// Unix socket helpers shared by Listen and the Client.
#pragma once

#include <sys/un.h>

#include <filesystem>

#include "base/context.h"
#include "base/status.h"

namespace tolvin::control::internal {

// The address of `path`; ENAMETOOLONG when it does not fit.
Result<sockaddr_un> UnixAddress(const std::filesystem::path& path);
// A connected, non-blocking stream socket to `path`. Errors wrap the errno
// ("dial unix <path>: ...") or the context's error.
Result<int> Connect(const Context& ctx, const std::filesystem::path& path);

}  // namespace tolvin::control::internal
