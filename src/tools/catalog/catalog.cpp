#include "tools/catalog/catalog.h"

#include "base/format.h"

namespace tolvin::catalog {

Result<Catalog> Catalog::New(std::vector<ToolPtr> tools) {
  Catalog c;
  for (const ToolPtr& t : tools) {
    std::string slug(t->slug());
    if (c.by_slug_.contains(slug)) return Errorf("tools: duplicate tool slug {}", Quote(slug));
    c.by_slug_.emplace(std::move(slug), t);
  }
  c.all_ = std::move(tools);
  return c;
}

ToolPtr Catalog::BySlug(std::string_view slug) const {
  auto it = by_slug_.find(slug);
  return it == by_slug_.end() ? nullptr : it->second;
}

const tailer::Parser* Catalog::ParserFor(std::string_view tool) const {
  const ToolPtr t = BySlug(tool);
  return t ? t->tail_parser() : nullptr;
}

std::vector<ProvisionReport> Wire(const Context& ctx, const std::vector<ToolPtr>& tools) {
  std::vector<ProvisionReport> out;
  out.reserve(tools.size());
  for (const ToolPtr& t : tools) {
    ProvisionReport r{.tool = std::string(t->slug())};
    Status err = t->Wire(ctx, &r.result);
    if (!err.ok()) {
      r.status = kFailed;
      r.err = err;
    } else if (!r.result.added.empty()) {
      r.status = kWired;
    } else if (!r.result.updated.empty()) {
      r.status = kUpdated;
    } else {
      r.status = kNoChange;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ProvisionReport> Deprovision(const Context& ctx, const std::vector<ToolPtr>& tools) {
  std::vector<ProvisionReport> out;
  out.reserve(tools.size());
  for (const ToolPtr& t : tools) {
    ProvisionReport r{.tool = std::string(t->slug())};
    Status err = t->Unwire(ctx, &r.result);
    if (!err.ok()) {
      r.status = kFailed;
      r.err = err;
    } else {
      r.status = r.result.removed.empty() ? kNoChange : kUnwired;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tolvin::catalog
