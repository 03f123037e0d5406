#include "storage/sequence/sequence.h"

namespace tolvin::sequence {

std::string TraceCounter(std::string_view trace_id) {
  std::string name(kTracePrefix);
  name.append(trace_id);
  return name;
}

Result<Numbers> Sequencer::Next(std::string_view trace_id) {
  TOLVIN_ASSIGN_OR_RETURN(std::uint64_t global, store_.Last(kGlobalCounter));
  Numbers n{.global = global + 1, .trace = 0};
  std::map<std::string, std::uint64_t> values{{std::string(kGlobalCounter), n.global}};
  if (!trace_id.empty()) {
    std::string name = TraceCounter(trace_id);
    TOLVIN_ASSIGN_OR_RETURN(std::uint64_t trace, store_.Last(name));
    n.trace = trace + 1;
    values.emplace(std::move(name), n.trace);
  }
  TOLVIN_RETURN_IF_ERROR(store_.Commit(values));
  return n;
}

}  // namespace tolvin::sequence
