// The one executable: command line, daemon, supervisor and hook entry.
#include <cstdio>
#include <cstring>

#include "base/version.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
    std::printf("tolvin %s\n", tolvin::kBuildVersion);
    return 0;
  }
  std::fprintf(stderr, "usage: tolvin <command>\n");
  return 1;
}
