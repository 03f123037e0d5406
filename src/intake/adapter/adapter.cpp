#include "intake/adapter/adapter.h"

namespace tolvin::adapter {

// Out of line, so the contract's type information lives in one object file.
Tool::~Tool() = default;

}  // namespace tolvin::adapter
