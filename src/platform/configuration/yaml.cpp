#include "platform/configuration/yaml.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/word_list.h"
#include "platform/configuration/configuration.h"

namespace tolvin::configuration {

namespace {

Status YamlError(const YAML::Exception& e) {
  if (e.mark.is_null()) return Errorf("yaml: {}", e.msg);
  return Errorf("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
}

// yaml-cpp's own words for this are "bad file".
Status DepthError(const YAML::DeepRecursion& e) {
  return Errorf("yaml: line {}, column {}: nesting too deep ({} levels)", e.mark.line + 1,
                e.mark.column + 1, e.depth());
}

// Counts the nodes of one document as its readers will see them, each alias
// standing for the whole node it names. yaml-cpp shares aliased nodes, but
// merging, cloning and writing back expand them: a few lines of nested
// aliases expand to billions of nodes.
class ExpandedSize final : public YAML::EventHandler {
 public:
  // Saturates: a size above every bound is as good as infinite.
  std::uint64_t nodes() const { return nodes_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { Leaf(anchor); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string&) override {
    Leaf(anchor);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = sizes_.find(anchor);
    // An alias of a node still open refers to itself: it never ends.
    Add(it == sizes_.end() ? kInfinite : it->second);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(anchor);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(anchor);
  }
  void OnMapEnd() override { Close(); }

 private:
  static constexpr std::uint64_t kInfinite = UINT64_MAX;
  struct Opened {
    YAML::anchor_t anchor;
    std::uint64_t first;  // nodes_ before the container itself.
  };
  void Add(std::uint64_t n) { nodes_ = n > kInfinite - nodes_ ? kInfinite : nodes_ + n; }
  void Leaf(YAML::anchor_t anchor) {
    Add(1);
    if (anchor != YAML::NullAnchor) sizes_[anchor] = 1;
  }
  void Open(YAML::anchor_t anchor) {
    open_.push_back({anchor, nodes_});
    Add(1);
  }
  void Close() {
    const Opened o = open_.back();
    open_.pop_back();
    if (o.anchor != YAML::NullAnchor) sizes_[o.anchor] = nodes_ == kInfinite ? kInfinite : nodes_ - o.first;
  }

  std::uint64_t nodes_ = 0;
  std::vector<Opened> open_;
  std::unordered_map<YAML::anchor_t, std::uint64_t> sizes_;
};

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
  static constexpr WordList kForms = {"y",     "Y",     "yes",   "Yes",  "YES",  "n",  "N",  "no",
                                      "No",    "NO",    "true",  "True", "TRUE", "on", "On", "ON",
                                      "false", "False", "FALSE", "off",  "Off",  "OFF"};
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
    const std::string doc(text);
    {
      std::istringstream in(doc);
      YAML::Parser parser(in);
      ExpandedSize size;
      parser.HandleNextDocument(size);
      if (size.nodes() > kMaxExpandedNodes) {
        return Errorf("yaml: document expands to more than {} nodes through its aliases",
                      kMaxExpandedNodes);
      }
    }
    return YAML::Load(doc);
  } catch (const YAML::DeepRecursion& e) {
    return DepthError(e);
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
