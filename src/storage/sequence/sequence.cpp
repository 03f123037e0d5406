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
  // Issued for every event stored: the values are passed as they stand, with
  // no container of their own.
  CounterValue values[2] = {{.name = kGlobalCounter, .value = n.global}, {}};
  std::size_t count = 1;
  std::string name;
  if (!trace_id.empty()) {
    name = TraceCounter(trace_id);
    TOLVIN_ASSIGN_OR_RETURN(std::uint64_t trace, store_.Last(name));
    n.trace = trace + 1;
    values[count++] = {.name = name, .value = n.trace};
  }
  TOLVIN_RETURN_IF_ERROR(store_.Commit(std::span<const CounterValue>(values, count)));
  return n;
}

}  // namespace tolvin::sequence
