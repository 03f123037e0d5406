// Helpers shared by the installer's own files.
#pragma once

#include <string>

#include "base/status.h"

namespace tolvin::installer::internal {

// Creates `dir` and each missing parent with mode 0750 (the umask may
// narrow it); an existing directory is accepted as it is. Error:
// "installer: create <dir>: ...".
Status MkdirAll0750(const std::string& dir);

}  // namespace tolvin::installer::internal
