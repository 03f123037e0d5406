#include "platform/configuration/yaml.h"

#include <cstdlib>

#include "platform/configuration/configuration.h"

namespace tolvin::configuration {

namespace {

Status YamlError(const YAML::Exception& e) {
  if (e.mark.is_null()) return Errorf("yaml: {}", e.msg);
  return Errorf("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
}

void Emit(YAML::Emitter& out, const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      out << YAML::BeginMap;
      for (auto it = node.begin(); it != node.end(); ++it) {
        out << YAML::Key;
        Emit(out, it->first);
        out << YAML::Value;
        Emit(out, it->second);
      }
      out << YAML::EndMap;
      break;
    case YAML::NodeType::Sequence:
      out << YAML::BeginSeq;
      for (const YAML::Node& item : node) Emit(out, item);
      out << YAML::EndSeq;
      break;
    case YAML::NodeType::Scalar:
      if (node.Tag() != "?") out << YAML::DoubleQuoted;
      out << node.Scalar();
      break;
    default:
      out << YAML::Null;
      break;
  }
}

bool IsYamlBool(std::string_view s) {
  static constexpr std::string_view kForms[] = {
      "y",    "Y",    "yes", "Yes", "YES", "n",     "N",     "no",    "No",  "NO",  "true",
      "True", "TRUE", "on",  "On",  "ON",  "false", "False", "FALSE", "off", "Off", "OFF"};
  for (std::string_view f : kForms) {
    if (s == f) return true;
  }
  return false;
}

bool IsYamlFloat(std::string_view s) {
  if (s == ".inf" || s == "-.inf" || s == "+.inf" || s == ".nan" || s == ".Inf" || s == ".NaN") {
    return true;
  }
  if (s.empty() || s.find_first_of("0123456789") == std::string_view::npos) return false;
  std::string text(s);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && text.find_first_of("xXpP") == std::string::npos;
}

}  // namespace

Result<YAML::Node> ParseYAML(std::string_view text) {
  try {
    return YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  } catch (const std::exception& e) {
    return Errorf("yaml: {}", e.what());
  }
}

Result<std::string> EmitYAML(const YAML::Node& node) {
  try {
    YAML::Emitter out;
    Emit(out, node);
    if (!out.good()) return Errorf("yaml: {}", out.GetLastError());
    std::string text = out.c_str();
    text += '\n';
    return text;
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  } catch (const std::exception& e) {
    return Errorf("yaml: {}", e.what());
  }
}

std::string KindOf(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      return "mapping";
    case YAML::NodeType::Sequence:
      return "list";
    case YAML::NodeType::Scalar: {
      if (node.Tag() != "?") return "string";
      const std::string& s = node.Scalar();
      if (IsYamlBool(s)) return "bool";
      if (ParseInteger(s, Type::kInt64).ok()) return "int";
      if (IsYamlFloat(s)) return "float";
      return "string";
    }
    default:
      return "null";
  }
}

}  // namespace tolvin::configuration
