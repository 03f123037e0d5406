/*
 * Captures the stack of a throw before unwinding destroys it, and later turns it into one log
 * record. The wrapper around __cxa_throw stores raw return addresses in a per-thread site when
 * that thread is armed; RecordPanic, run on the same thread, takes them if the exception types
 * agree and otherwise walks its own stack. Only then are the addresses named, the origin picked
 * and the text built, so a throw pays for the walk alone. Without libbacktrace the frames stay
 * blank.
 */
#include "platform/crashlog/crashlog.h"

#include <cxxabi.h>
#include <unwind.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#ifdef TOLVIN_HAVE_LIBBACKTRACE
#include <backtrace.h>

#include "base/word_list.h"
#endif

namespace tolvin::crashlog {
namespace {

constexpr int kMaxFrames = 64;
constexpr std::size_t kMaxStackFrames = 32;

struct ThrowSite {
  int armed = 0;                         // Depth of ScopedThrowCapture scopes.
  const std::type_info* type = nullptr;  // Type of the last captured throw.
  std::uintptr_t pcs[kMaxFrames] = {};
  int count = 0;
};

// One site per thread, so the wrapper and RecordPanic share it without a lock, but only when both
// run on the thread that threw.
ThrowSite& Site() {
  thread_local ThrowSite site;
  return site;
}

struct Collect {
  std::uintptr_t* pcs;
  int count;
  int max;
};

// Runs once per frame from the innermost outward; any result but _URC_NO_REASON ends the walk,
// which keeps count within max and so the writes within pcs.
_Unwind_Reason_Code CollectFrame(struct _Unwind_Context* ctx, void* arg) {
  auto* c = static_cast<Collect*>(arg);
  if (c->count >= c->max) return _URC_END_OF_STACK;
  std::uintptr_t pc = _Unwind_GetIP(ctx);
  if (pc == 0) return _URC_END_OF_STACK;
  c->pcs[c->count++] = pc;
  return _URC_NO_REASON;
}

int CaptureStack(std::uintptr_t* pcs, int max) {
  Collect c{pcs, 0, max};
  _Unwind_Backtrace(CollectFrame, &c);
  return c.count;
}

std::string Demangle(const char* name) {
  if (name == nullptr) return "";
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that is not a mangled C++ symbol, such as __wrap___cxa_throw, fails to demangle and is
  // returned as it stands; OriginIndex can then find "throw" in it.
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

#ifdef TOLVIN_HAVE_LIBBACKTRACE
backtrace_state* Symbols() {
  // Created once, on the first panic; libbacktrace keeps it for the process.
  static backtrace_state* state = backtrace_create_state(
      nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

struct Lookup {
  std::vector<Frame>* out;
  bool found = false;
};
#endif

// Names the frames at `pcs`; an address covering inlined calls gives one
// frame per function, innermost first.
std::vector<Frame> Symbolize(const std::uintptr_t* pcs, int count) {
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    // Return addresses point after the call; look up the call itself.
    std::uintptr_t pc = i == 0 ? pcs[i] : pcs[i] - 1;
#ifdef TOLVIN_HAVE_LIBBACKTRACE
    backtrace_state* state = Symbols();
    if (state != nullptr) {
      Lookup lookup{&frames};
      backtrace_pcinfo(
          state, pc,
          [](void* data, std::uintptr_t, const char* file, int line, const char* fn) -> int {
            auto* l = static_cast<Lookup*>(data);
            // An address without a function name adds nothing here, so found stays false and the
            // symbol table is tried below.
            if (fn == nullptr) return 0;
            l->out->push_back({Demangle(fn), file ? file : "", line});
            l->found = true;
            return 0;
          },
          [](void*, const char*, int) {}, &lookup);
      if (lookup.found) continue;
      std::string sym;
      backtrace_syminfo(
          state, pc,
          [](void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
            *static_cast<std::string*>(data) = Demangle(name);
          },
          [](void*, const char*, int) {}, &sym);
      // Pushed even when sym is empty, so an address yields at least one frame.
      frames.push_back({sym, "", 0});
      continue;
    }
#endif
    frames.push_back({});
  }
  return frames;
}

bool IsRuntime(const std::string& fn) {
  static constexpr WordList kPrefixes = {"std::", "__", "_Unwind", "tolvin::crashlog::"};
  for (std::string_view p : kPrefixes) {
    if (std::string_view(fn).substr(0, p.size()) == p) return true;
  }
  return false;
}

}  // namespace

// With frames tolvin::crashlog::CaptureStack, __wrap___cxa_throw, std::__throw_out_of_range and
// Parse, index 1 sets after_throw, index 2 is still run time, and 3 is returned.
std::size_t OriginIndex(const std::vector<Frame>& frames) {
  bool after_throw = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    bool runtime = IsRuntime(frames[i].function);
    if (runtime && frames[i].function.find("throw") != std::string::npos) after_throw = true;
    if (!runtime && after_throw) return i;
  }
  return 0;
}

std::string StackText(const std::vector<Frame>& frames, std::size_t origin) {
  std::string out;
  std::size_t end = std::min(frames.size(), origin + kMaxStackFrames);
  for (std::size_t i = origin; i < end; ++i) {
    out +=
        frames[i].function + "\n\t" + frames[i].file + ":" + std::to_string(frames[i].line) + "\n";
  }
  return out;
}

std::string ExceptionTypeName(const std::exception_ptr& value) {
  if (!value) return "";
  const std::type_info* t = value.__cxa_exception_type();
  return t ? Demangle(t->name()) : "";
}

Recorder::Recorder(std::shared_ptr<log::Logger> logger) : logger_(std::move(logger)) {}

void Recorder::RecordPanic(std::string_view kind, const std::exception_ptr& value) const {
  if (!logger_) return;
  std::uintptr_t pcs[kMaxFrames];
  int count = 0;
  ThrowSite& site = Site();
  const std::type_info* type = value ? value.__cxa_exception_type() : nullptr;
  // A site left by a throw of another type, say one thrown and caught during unwinding, says
  // nothing about this exception and is passed over.
  if (site.count > 0 && type != nullptr && site.type != nullptr && *site.type == *type) {
    count = site.count;
    std::copy(site.pcs, site.pcs + count, pcs);
  } else {
    // No throw site (a throw from an unarmed thread, or a rethrown
    // exception of another type): the recording operation's own stack.
    count = CaptureStack(pcs, kMaxFrames);
  }
  // Spent either way, so a later record on this thread cannot pick up this throw's addresses.
  site.count = 0;
  std::vector<Frame> frames = Symbolize(pcs, count);
  std::size_t origin = OriginIndex(frames);
  // An empty capture gives origin 0 with no frame at 0, hence the blank Frame.
  Frame at = origin < frames.size() ? frames[origin] : Frame{};
  logger_->Error("panic recovered", {{"error.type", kind},
                                     {"exception.type", ExceptionTypeName(value)},
                                     {"code.function", at.function},
                                     {"code.file.path", at.file},
                                     {"code.line.number", at.line},
                                     {"exception.stacktrace", StackText(frames, origin)}});
}

// A depth, not a flag: leaving an inner scope takes 2 to 1 and the outer one stays armed. Destroy
// the scope on the thread that made it, since each thread counts its own.
ScopedThrowCapture::ScopedThrowCapture() { ++Site().armed; }
ScopedThrowCapture::~ScopedThrowCapture() { --Site().armed; }

}  // namespace tolvin::crashlog

// Every throw of a binary linked with --wrap=__cxa_throw lands here first.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  tolvin::crashlog::ThrowSite& site = tolvin::crashlog::Site();
  // Must come before the real throw, which does not return. A new throw overwrites the previous
  // site.
  if (site.armed > 0) {
    site.type = type;
    site.count = tolvin::crashlog::CaptureStack(site.pcs, tolvin::crashlog::kMaxFrames);
  }
  __real___cxa_throw(object, type, destroy);
}
}
