// The consumer side of the store in memory: which consumer may acknowledge,
// and how far reads have gone. Neither survives the process.
//
// One consumer at a time acknowledges and dead-letters: the first name to do
// so binds the store, and any other name is refused until the bound one
// releases it (a delivery worker that ends releases its name, so its
// restarted successor can bind). The lease frontier is the highest `next`
// that any read handed out; an acknowledgement beyond it would remove
// records nobody has seen.
//
// Thread-safe; each lock is held only for the bookkeeping itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/status.h"
#include "storage/store/record.h"

namespace tolvin::store {

// A global sequence number used as a read and acknowledgement position.
using Cursor = std::uint64_t;

inline const Status ErrSecondConsumer = Status::Sentinel(
    [] { return "store: ack from a second consumer (single active consumer only)"; });
inline const Status ErrAckBeyondFrontier =
    Status::Sentinel([] { return "store: ack beyond the read/lease frontier"; });

// One stored event as a read hands it out.
struct Record {
  std::uint64_t event_seq = 0;  // The record's key.
  ::tolvin::eventpb::v1::Event event = {};
};

class Consumers {
 public:
  // Binds `name` when no consumer is bound (an empty name leaves the store
  // unbound). Refuses any name other than the bound one, wrapping
  // ErrSecondConsumer.
  Status Bind(std::string_view name);
  // Unbinds when `name` is the bound consumer; true when it was.
  bool Release(std::string_view name);
  // The bound name; empty when none.
  std::string Bound() const;

  // Raises the lease of `route` to `next`.
  void NoteLease(std::string_view route, Cursor next);
  // The largest lease of any route; 0 before the first read.
  Cursor Frontier() const;

 private:
  mutable std::mutex ack_mu_;
  std::string ack_consumer_;  // Guarded by ack_mu_.
  mutable std::mutex lease_mu_;
  std::map<std::string, Cursor, std::less<>> leased_;  // Guarded by lease_mu_.
};

}  // namespace tolvin::store
