// yaml-cpp behind Status: the few generic-mapping operations that the
// configuration layers need (parse, write back, name a value's kind). No
// yaml-cpp exception leaves these functions.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::configuration {

// The most nodes a document may hold with every alias expanded: beyond it,
// merging or writing it back would take unbounded time and memory.
inline constexpr std::uint64_t kMaxExpandedNodes = 100'000;

// One YAML document. Errors read "yaml: line L, column C: <problem>"; a
// document nested too deep for the reader says "nesting too deep", one whose
// aliases expand past kMaxExpandedNodes says so. An empty document gives a
// null node.
Result<YAML::Node> ParseYAML(std::string_view text);

// The node written back as a document. Quoted scalars stay quoted, so that a
// quoted "10" is still text when read again.
Result<std::string> EmitYAML(const YAML::Node& node);

// A value's kind for messages: "string", "int", "float", "bool", "null",
// "list" or "mapping".
std::string KindOf(const YAML::Node& node);

}  // namespace tolvin::configuration
