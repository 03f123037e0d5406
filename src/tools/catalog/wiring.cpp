#include "tools/catalog/wiring.h"

#include <string>

#include "intake/toolversion/toolversion.h"
#include "tools/catalog/catalog.h"
#include "tools/claude/adapter.h"

namespace tolvin::catalog {
namespace {

class MappingOnlyTool final : public adapter::Tool {
 public:
  explicit MappingOnlyTool(std::shared_ptr<const transform::Adapter> mapping)
      : mapping_(std::move(mapping)) {}

  transform::Classification Classify(std::string_view hook_event) const override {
    return mapping_->Classify(hook_event);
  }
  Result<transform::Mapping> Map(const transform::Input& input,
                                 transform::v1::EventName name) const override {
    return mapping_->Map(input, name);
  }
  std::string_view slug() const override { return mapping_->slug(); }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override { return false; }
  Status Wire(const Context&, capture::Result*) const override { return Unavailable(); }
  Status Unwire(const Context&, capture::Result*) const override { return Unavailable(); }

 private:
  Status Unavailable() const {
    return Errorf("tools: {}: hook wiring is not available in this build", mapping_->slug());
  }
  std::shared_ptr<const transform::Adapter> mapping_;
};

}  // namespace

std::shared_ptr<const adapter::Tool> MappingOnly(
    std::shared_ptr<const transform::Adapter> mapping) {
  return std::make_shared<MappingOnlyTool>(std::move(mapping));
}

void Wire(lifecycle::Container& c) {
  const std::string m = "catalogfx";
  c.Provide<Catalog>(m, "catalog::Wire", [](lifecycle::Container&) -> Result<std::shared_ptr<Catalog>> {
    TOLVIN_ASSIGN_OR_RETURN(Catalog cat,
                            Catalog::New({MappingOnly(std::make_shared<claude::Adapter>())}));
    return std::make_shared<Catalog>(std::move(cat));
  });
  c.Provide<toolversion::Cache>(
      m, "toolversion::Cache", [](lifecycle::Container&) -> Result<std::shared_ptr<toolversion::Cache>> {
        return std::make_shared<toolversion::Cache>();
      });
}

}  // namespace tolvin::catalog
