#include "intake/tailer/parser.h"

#include "base/format.h"

namespace tolvin::tailer {

std::int64_t OccurredUnixNano(std::string_view timestamp) {
  if (timestamp.empty()) return 0;
  std::optional<std::chrono::system_clock::time_point> t = ParseRFC3339Nano(timestamp);
  return t ? UnixNanos(*t) : 0;
}

}  // namespace tolvin::tailer
