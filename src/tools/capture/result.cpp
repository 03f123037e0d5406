#include "tools/capture/result.h"

namespace tolvin::capture {

bool Result::Changed() const { return !Added.empty() || !Updated.empty() || !Removed.empty(); }

}  // namespace tolvin::capture
