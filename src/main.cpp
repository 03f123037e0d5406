// The one executable: command line, daemon, supervisor and hook entry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cmd/cmd.h"
#include "hook/capture.h"

namespace {

// A process started with standard input, output or error closed would hand
// that number to its next open: log records would then land in whatever file
// got descriptor 1. Each closed one is opened on /dev/null first.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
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

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // The hook's fast path goes here, before any parsing: the hook runs on
  // every tool call and must not pay for the command-line parser.
  if (argc >= 3 && std::strcmp(argv[1], "hooks") == 0 && std::strcmp(argv[2], "capture") == 0) {
    const int status = tolvin::hook::RunCaptureCommand(argc, argv);
#if !defined(__SANITIZE_ADDRESS__)
    // Nothing is left for exit to do: the hook writes with write(2), never through stdio,
    // and its entry is on disk or in its flusher's hands. Exit's handlers would run the destructors of every library
    // linked in, and fault in the pages of code and data that only they touch.
    ::_exit(status);
#endif
    return status;
  }
  return tolvin::cmd::Main(argc, argv);
}
