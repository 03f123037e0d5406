// yaml-cpp behind Status: the few generic-mapping operations that the
// configuration layers need (parse, write back, name a value's kind). No
// yaml-cpp exception leaves these functions.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::configuration {

// One YAML document. Errors read "yaml: line L, column C: <problem>". An
// empty document gives a null node.
Result<YAML::Node> ParseYAML(std::string_view text);

// The node written back as a document. Quoted scalars stay quoted, so that a
// quoted "10" is still text when read again.
Result<std::string> EmitYAML(const YAML::Node& node);

// A value's kind for messages: "string", "int", "float", "bool", "null",
// "list" or "mapping".
std::string KindOf(const YAML::Node& node);

}  // namespace tolvin::configuration
