#include "intake/adapterkit/adapterkit.h"

namespace tolvin::adapterkit {

transform::Classification Classify(std::span<const HookKind> kinds, std::string_view hook_event) {
  for (const HookKind& k : kinds) {
    if (k.hook_event == hook_event) return {.name = k.name, .severity = k.severity, .ok = true};
  }
  return {};
}

}  // namespace tolvin::adapterkit
