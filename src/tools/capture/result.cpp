#include "tools/capture/result.h"

namespace tolvin::capture {

bool Result::Changed() const { return !added.empty() || !updated.empty() || !removed.empty(); }

}  // namespace tolvin::capture
