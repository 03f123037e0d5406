#include "git/anchoredread/anchoredread.h"

#include <string>
#include <vector>

#include "git/gitmeta/gitmeta.h"
#include "platform/filepath/filepath.h"

namespace tolvin::anchoredread {
namespace {

std::string EnclosingWorkspaceRoot(const std::string& resolved,
                                   const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (root.empty() || root[0] != '/') continue;
    std::string clean = filepath::Clean(root);
    if (filepath::Within(clean, resolved)) return clean;
  }
  return std::string();
}

std::string AnchorRoot(const std::string& resolved, const std::vector<std::string>& roots) {
  std::string root = gitmeta::WorktreeRoot(resolved);
  if (!root.empty()) return root;
  return EnclosingWorkspaceRoot(resolved, roots);
}

}  // namespace

confinedread::PathRead ReadAnchored(std::string_view path, std::string_view base,
                                    const std::vector<std::string>& workspace_roots, int64_t cap) {
  std::string resolved = confinedread::Resolve(path, base);
  return confinedread::ReadBeneath(path, resolved, AnchorRoot(resolved, workspace_roots), cap);
}

}  // namespace tolvin::anchoredread
