#include "pipeline/healthreport/report.h"

namespace tolvin::healthreport {

std::string Rollup(const std::vector<Check>& checks) {
  bool warn = false;
  for (const Check& c : checks) {
    if (c.status == kFail) return std::string(kCritical);
    if (c.status == kWarn) warn = true;
  }
  return std::string(warn ? kWarning : kOk);
}

int OTelSeverityNumber(std::string_view status) {
  if (status == kWarning) return 13;
  if (status == kCritical) return 17;
  return 9;
}

std::string_view BuildArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

std::string_view BuildPlatform() {
  static const std::string platform = std::string("linux/") + std::string(BuildArch());
  return platform;
}

}  // namespace tolvin::healthreport
