#include "intake/adapter/adapter.h"

#include "base/format.h"
#include "intake/transform/compose.h"

namespace tolvin::adapter {

bool CaptureOutcome::Changed() const {
  return !added.empty() || !updated.empty() || !removed.empty();
}

// Out of line, so the contract's type information lives in one object file.
Tool::~Tool() = default;

Result<std::vector<v1::Event>> TransformAll(const Tool& tool, const transform::Input& input) {
  transform::Classification c = tool.Classify(input.entry.event);
  if (!c.ok) {
    return Errorf("{}: {}/{}", ErrUnsupportedEvent, input.entry.tool, input.entry.event);
  }
  // Composed from where the adapter left it: a move of a Mapping swaps
  // every message it holds.
  Result<transform::Mapping> m = tool.Map(input, c.name);
  if (!m.ok()) return m.status();
  return transform::Compose(input, c, std::move(*m));
}

}  // namespace tolvin::adapter
