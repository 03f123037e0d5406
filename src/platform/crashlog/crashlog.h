// The panic record: what the program writes when an exception escapes a
// supervised worker. One ERROR record "panic recovered" names the exception's
// type and where it was thrown, with the OpenTelemetry exception attributes;
// the exception's message is never written (it may carry payload text).
//
// Where it was thrown: C++ unwinds the thrower's stack before any handler
// runs, so the throw site is captured as the exception is raised. Every throw
// passes through a thin wrapper (linked in with --wrap=__cxa_throw); on a
// thread that armed ScopedThrowCapture it records up to 64 return addresses,
// on every other thread it only forwards. Frames are named from the binary's
// own symbol and debug information when the record is written.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace tolvin::crashlog {

// The kind of what a supervisor caught.
inline constexpr std::string_view kPanic = "panic";

// One named frame; empty fields and line 0 when the binary cannot tell.
struct Frame {
  std::string function;
  std::string file;
  int line = 0;
};

class Recorder {
 public:
  // A null logger writes nothing.
  explicit Recorder(std::shared_ptr<log::Logger> logger);

  // Writes "panic recovered" for the caught `value` with exactly the
  // attributes "error.type" (`kind`), "exception.type", "code.function",
  // "code.file.path", "code.line.number" and "exception.stacktrace", in that
  // order. Call it on the thread that caught `value`. Never fails.
  void RecordPanic(std::string_view kind, const std::exception_ptr& value) const;

 private:
  std::shared_ptr<log::Logger> logger_;
};

// Arms throw-site capture on the calling thread for the scope's life.
// Nested scopes are fine.
class ScopedThrowCapture {
 public:
  ScopedThrowCapture();
  ~ScopedThrowCapture();
  ScopedThrowCapture(const ScopedThrowCapture&) = delete;
  ScopedThrowCapture& operator=(const ScopedThrowCapture&) = delete;
};

// The demangled name of the exception's type ("std::runtime_error"); empty
// for a null exception.
std::string ExceptionTypeName(const std::exception_ptr& value);

// Exposed for tests: the origin among frames captured innermost first: the
// first frame that is not run-time code and follows at least one run-time
// frame whose name contains "throw"; 0 when there is none. Run-time code is
// the C++ run time and standard library ("std::", "__" prefixes, the
// unwinder) and this recorder itself.
std::size_t OriginIndex(const std::vector<Frame>& frames);
// At most 32 frames from `origin` outward, each "function\n\tfile:line\n".
std::string StackText(const std::vector<Frame>& frames, std::size_t origin);

}  // namespace tolvin::crashlog
