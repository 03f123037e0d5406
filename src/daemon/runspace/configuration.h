// The run space's options: the `runspace` section of the daemon's
// configuration, which the configuration's key table binds into directly.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvin::runspace {

// The heartbeat interval when none is configured (0).
inline constexpr std::chrono::seconds kDefaultHeartbeatInterval{5};

struct Configuration {
  std::uint16_t heartbeat_interval_seconds = 0;  // "heartbeat_interval_seconds".

  // The heartbeat period; kDefaultHeartbeatInterval when 0.
  std::chrono::seconds Interval() const {
    return heartbeat_interval_seconds > 0 ? std::chrono::seconds(heartbeat_interval_seconds)
                                          : kDefaultHeartbeatInterval;
  }
};

}  // namespace tolvin::runspace
