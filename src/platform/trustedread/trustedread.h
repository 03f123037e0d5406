// The one reader of machine-wide managed files (the managed configuration and
// identity under /etc/tolvin). Such a file overrides what the user configures,
// so its content is returned only when nobody but root can have written it:
// a regular file, opened without following a link, owned by root and not
// group- or world-writable, in a parent directory that is no link, is owned
// by root and is not group- or world-writable. Higher ancestors are not
// examined.
//
// Stateless; safe from any thread. Nothing is logged here: callers decide.
#pragma once

#include <filesystem>
#include <string>

#include "base/status.h"

namespace tolvin::trustedread {

// Wrapped by every refusal; test with Status::Is(ErrUntrusted).
inline const Status ErrUntrusted = Status::Sentinel(
    [] { return "trustedread: file is not a trusted root-owned managed artifact"; });

// The whole content of the trusted file at `path`. A missing file (in a
// directory that passes its check, or a missing directory) gives the plain
// not-exist error, for which Is(ENOENT) holds and Is(ErrUntrusted) does not,
// so callers treat an absent managed file as not configured. The checks apply
// to the opened descriptor and the content is read from it, so swapping the
// path after the open cannot smuggle in another file. A named pipe at the
// path never blocks the read. There is no size limit: the file is
// root-controlled.
Result<std::string> Read(const std::filesystem::path& path);

}  // namespace tolvin::trustedread
