// The one executable: command line, daemon, supervisor and hook entry.
#include <cstring>

#include "cmd/cmd.h"

int main(int argc, char** argv) {
  // The hook's fast path goes here, before any parsing: the hook runs on
  // every tool call and must not pay for the command-line parser.
  return tolvin::cmd::Main(argc, argv);
}
