// Calls of a tool's hook wiring (its adapter, or VS Code's HookWiring) that
// must succeed: a failure fails the test with the status and the call goes
// on with what it returned. Header-only; for the tests of tools' hook
// installs.
#pragma once

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/status.h"
#include "intake/adapter/adapter.h"
#include "testing/status_matchers.h"

namespace tolvin::test {

// Wire, expected to succeed; its outcome.
template <typename Wiring>
adapter::CaptureOutcome WireOk(const Wiring& w) {
  adapter::CaptureOutcome r;
  EXPECT_THAT(w.Wire(Context::Background(), &r), IsOk());
  return r;
}

// Unwire, expected to succeed; its outcome.
template <typename Wiring>
adapter::CaptureOutcome UnwireOk(const Wiring& w) {
  adapter::CaptureOutcome r;
  EXPECT_THAT(w.Unwire(Context::Background(), &r), IsOk());
  return r;
}

// Wired, expected to succeed; false when it did not.
template <typename Wiring>
bool WiredOk(const Wiring& w) {
  Result<bool> wired = w.Wired(Context::Background());
  EXPECT_THAT(wired, IsOk());
  return wired.ok() && *wired;
}

}  // namespace tolvin::test
