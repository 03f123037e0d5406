// The tools of one daemon in a fixed order, looked up by slug, and the
// install and removal of their capture hooks over a list of tools.
//
// A Catalog is not changed after construction; it and its tools are shared
// by the ingest worker, the tailer, the scheduler, the health report and the
// control paths without locks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "intake/adapter/adapter.h"
#include "intake/tailer/types.h"

namespace tolvin::catalog {

using ToolPtr = std::shared_ptr<const adapter::Tool>;

// The catalog is also the tailer's parser lookup: a slug's parser is its
// tool's.
class Catalog final : public tailer::ParserResolver {
 public:
  // Keeps `tools` in their order. Error: "tools: duplicate tool slug "<slug>""
  // for a slug given twice.
  static Result<Catalog> New(std::vector<ToolPtr> tools);

  // A copy of the tools in catalog order.
  std::vector<ToolPtr> All() const { return all_; }

  // The tool of `slug`; nullptr for an unknown slug. Capabilities are asked
  // of the tool itself (its accessors).
  ToolPtr BySlug(std::string_view slug) const;

  // The parser of the tool of `tool`, a slug; nullptr for an unknown slug or
  // a tool without one.
  const tailer::Parser* ParserFor(std::string_view tool) const override;

 private:
  Catalog() = default;

  std::vector<ToolPtr> all_;
  std::map<std::string, ToolPtr, std::less<>> by_slug_;
};

// Texts of ProvisionReport::status.
inline constexpr std::string_view kWired = "wired";
inline constexpr std::string_view kUpdated = "updated";
inline constexpr std::string_view kNoChange = "no change";
inline constexpr std::string_view kUnwired = "unwired";
inline constexpr std::string_view kFailed = "failed";

// The outcome of one tool's install or removal.
struct ProvisionReport {
  std::string tool = {};                // The slug.
  std::string status = {};              // One of the texts above.
  adapter::CaptureOutcome result = {};  // What the step reported, also when it failed.
  Status err = {};                      // Set only for "failed".
  // The account whose files the row is about, when one command acts for
  // several; empty for the caller's own or the machine's files.
  std::string user = {};
};

// Wires each tool in order: "failed" with the error, else "wired" when
// anything was added, "updated" when anything was updated, else "no change".
// A failure does not stop the others.
std::vector<ProvisionReport> Wire(const Context& ctx, const std::vector<ToolPtr>& tools);

// Unwires each tool in order: "failed", "unwired" when anything was removed,
// else "no change".
std::vector<ProvisionReport> Deprovision(const Context& ctx, const std::vector<ToolPtr>& tools);

}  // namespace tolvin::catalog
