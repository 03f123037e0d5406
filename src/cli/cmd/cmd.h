// The command tree of the `tolvin` executable (everything but the hook's fast
// path, which main dispatches before any parsing).
#pragma once

namespace tolvin::cmd {

// Parses `argv`, runs the command and returns the process's exit status. An
// error with an exit code is printed as its text on standard error and exits
// with that code; any other error prints "tolvin: " and the error and exits 1.
int Main(int argc, char** argv);

}  // namespace tolvin::cmd
