// The one executable: command line, daemon, supervisor and hook entry.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/cmd/cmd.h"
#include "hook/capture.h"

namespace {

// Whether this process is the hook, decided before any static initialiser
// runs (a pre-initialiser gets the program's arguments first).
bool capture_start = false;

void NoteCaptureStart(int argc, char** argv, char** /*envp*/) {
  capture_start = tolvin::hook::IsCaptureCommand(argc, argv);
}

using PreInit = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreInit note_capture_start = NoteCaptureStart;

// A process started with standard input, output or error closed would hand
// that number to its next open: log records would then land in whatever file
// got descriptor 1. Each closed one is opened on /dev/null first.
// One poll asks about all three (a closed one reports POLLNVAL): this runs
// before every command, the hook's on every tool call.
void OpenClosedStandardDescriptors() {
  pollfd std_fds[3] = {{.fd = STDIN_FILENO, .events = 0, .revents = 0},
                       {.fd = STDOUT_FILENO, .events = 0, .revents = 0},
                       {.fd = STDERR_FILENO, .events = 0, .revents = 0}};
  int polled;
  do {
    polled = ::poll(std_fds, 3, 0);
  } while (polled < 0 && errno == EINTR);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (polled >= 0 && (std_fds[fd].revents & POLLNVAL) == 0) continue;
    // Should poll itself fail, each is asked on its own.
    if (polled < 0 && (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)) continue;
    // The lowest free number is `fd`, since those below it are open.
    const int got = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (got < 0) ::_exit(127);  // Without /dev/null, no safe way to go on.
    if (got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

}  // namespace

// The link routes two start-up calls of every linked library through these
// (see src/CMakeLists.txt). The hook never uses them, and each costs it
// pages and time on every tool call:
// - the standard streams' set-up, which every unit including <iostream>
//   (the protobuf, yaml-cpp and command-line parser headers do) asks for,
//   and which also builds the classic locale with all its facets. The hook
//   writes with write(2) only; a locale it might use is still built on
//   first use. Any other command gets the set-up as before.
// - exit handlers: a static object's destructor is registered as it is
//   built, a few hundred of them before main, each an entry in blocks the C
//   library allocates. The hook ends with _exit, which runs none of them
//   (sanitizer builds end it with exit, for the leak check, and keep them).
extern "C" {
void __real__ZNSt8ios_base4InitC1Ev(void* self);
void __wrap__ZNSt8ios_base4InitC1Ev(void* self) {
  if (!capture_start) __real__ZNSt8ios_base4InitC1Ev(self);
}

int __real___cxa_atexit(void (*fn)(void*), void* arg, void* dso);
int __wrap___cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
#if !defined(__SANITIZE_ADDRESS__)
  if (capture_start) return 0;
#endif
  return __real___cxa_atexit(fn, arg, dso);
}
}

// The static initialisers the link set aside (src/deferred-init.ld): yaml-cpp's, which the hook
// never needs. Every other command runs them before it starts.
extern "C" {
using InitFn = void (*)();
extern const InitFn __tolvin_deferred_init_start[];
extern const InitFn __tolvin_deferred_init_end[];
}

namespace {
void RunDeferredInitialisers() {
  for (const InitFn* fn = __tolvin_deferred_init_start; fn != __tolvin_deferred_init_end; ++fn) {
    (*fn)();
  }
}
}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // The hook's fast path goes here, before any parsing: the hook runs on
  // every tool call and must not pay for the command-line parser.
  if (capture_start) {
    const int status = tolvin::hook::RunCaptureCommand(argc, argv);
#if !defined(__SANITIZE_ADDRESS__)
    // Nothing is left for exit to do: the hook writes with write(2), never through stdio,
    // and its entry is on disk or in its flusher's hands. Exit's handlers would run the
    // destructors of every library linked in, and fault in the pages of code and data that
    // only they touch.
    ::_exit(status);
#endif
    return status;
  }
  RunDeferredInitialisers();
  return tolvin::cmd::Main(argc, argv);
}
