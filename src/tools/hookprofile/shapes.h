// The payload shapes and decode helpers several tools' hook profiles share.
// For profile implementations only (src/tools/<tool>/profile.cpp).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "tools/hookprofile/payload.h"
#include "tools/hookprofile/payload_internal.h"

namespace tolvin::hookprofile {

// A member kept as the parsed value it is, so that it can be bound again
// without parsing its text a second time. JSON null leaves it absent.
struct Sub {
  std::optional<json::Node> node;
};

}  // namespace tolvin::hookprofile

namespace tolvin::json {
template <>
struct Codec<hookprofile::Sub> {
  static Status Decode(const Node& node, hookprofile::Sub* out) {
    out->node = node;
    return OkStatus();
  }
  static void Encode(Writer& writer, const hookprofile::Sub&) { writer.Null(); }
};
}  // namespace tolvin::json

namespace tolvin::hookprofile {

// Tools that name the tool and keep its input apart (Claude Code's shape,
// which others copied).
struct ToolPayload {
  std::string tool_name;
  Sub tool_input;
  Sub tool_response;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("tool_name", &ToolPayload::tool_name),
                        json::Field("tool_input", &ToolPayload::tool_input),
                        json::Field("tool_response", &ToolPayload::tool_response));
  }
};

struct FilePathInput {
  std::string file_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("file_path", &FilePathInput::file_path));
  }
};

inline bool OneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Binds the payload's value onto `out`; false when it is not JSON or a
// member does not fit.
template <typename T>
bool DecodeRoot(Payload& payload, T* out) {
  const json::Node* root = payload.Root();
  return root != nullptr && json::Decode(*root, out).ok();
}

template <typename T>
bool DecodeSub(const Sub& sub, T* out) {
  return sub.node.has_value() && json::Decode(*sub.node, out).ok();
}

inline std::vector<std::string> NonEmpty(std::vector<std::string> paths) {
  std::erase(paths, std::string());
  return paths;
}

inline std::vector<std::string> One(std::string path) {
  if (path.empty()) return {};
  return {std::move(path)};
}

// Non-empty paths, each once, at its first occurrence.
inline std::vector<std::string> Dedupe(std::vector<std::string> paths) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (std::string& p : paths) {
    if (p.empty() || !seen.insert(p).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

// An apply_patch's files before or after the call, empty names dropped.
inline std::vector<std::string> PatchSide(std::string_view patch, bool after) {
  internal::PatchFiles f = internal::PatchPaths(patch);
  return NonEmpty(after ? std::move(f.after) : std::move(f.before));
}

}  // namespace tolvin::hookprofile
