// The one executable: command line, daemon, supervisor and hook entry.
#include <cstring>

#include "cli/cmd/cmd.h"
#include "intake/hook/capture.h"

int main(int argc, char** argv) {
  // The hook's fast path goes here, before any parsing: the hook runs on
  // every tool call and must not pay for the command-line parser.
  if (argc >= 3 && std::strcmp(argv[1], "hooks") == 0 && std::strcmp(argv[2], "capture") == 0) {
    return tolvin::hook::RunCaptureCommand(argc, argv);
  }
  return tolvin::cmd::Main(argc, argv);
}
