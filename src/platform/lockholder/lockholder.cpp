#include "platform/lockholder/lockholder.h"

#include <utility>

namespace tolvin::lockholder {

Answer Query(const std::filesystem::path&, Clock::Duration) {
  return Answer{.holders = {}, .unavailable = std::string(kUnsupportedOS)};
}

Runner::Runner(QueryFn query, Clock::Duration timeout)
    : query_(query ? std::move(query) : QueryFn(Query)), timeout_(timeout) {}

Answer Runner::Lookup(const std::filesystem::path& path) {
  ++in_flight_;
  Answer a = query_(path, timeout_);
  --in_flight_;
  return a;
}

}  // namespace tolvin::lockholder
