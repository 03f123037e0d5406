// Liveness is how a supervised worker shows that it is still making progress.
// The wedge watchdog's watches implement it; Unwatched() stands in when no
// one observes the worker. Report() is called often and from the worker's
// own thread: implementations must be cheap and thread-safe.
#pragma once

namespace tolvin::supervisor {

class Liveness {
 public:
  virtual ~Liveness() = default;
  virtual void Report() = 0;
};

// A Liveness that does nothing.
Liveness& Unwatched();

}  // namespace tolvin::supervisor
