#include "daemon/logloc/logloc.h"

#include "daemon/appinfo/appinfo.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"

namespace tolvin::logloc {
namespace {

std::filesystem::path LogsDir(std::string_view home) {
  return osfs::Clean(std::filesystem::path(home) / "logs");
}

}  // namespace

Result<std::string> Ensure(std::string_view home) {
  if (home.empty()) return Status("logloc: empty tolvin home");
  TOLVIN_RETURN_IF_ERROR(appinfo::ValidateHome(home));
  std::filesystem::path dir = LogsDir(home);
  TOLVIN_RETURN_IF_ERROR(osfs::EnsurePrivateDir(dir).Wrap("logloc"));
  return dir.string();
}

std::string FileIn(std::string_view home, std::string_view name) {
  if (home.empty()) return "";
  // As text: the hook asks on every firing, and a path object would parse
  // the components of each step into a list on the heap.
  return filepath::Join({home, "logs", name});
}

}  // namespace tolvin::logloc
