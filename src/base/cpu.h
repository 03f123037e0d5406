#pragma once
// Which wide instructions this processor runs, for the byte loops that have
// a wider form.

#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

namespace tolvin {

// The C library's loader has probed the processor already: asking it, not
// __builtin_cpu_supports, keeps libgcc's probe (a constructor that runs
// CPUID, a trap to the hypervisor on a virtual machine, before every
// command's main) out of the program.
inline bool HasAvx2() {
#if defined(__x86_64__)
  static const bool kAvx2 = CPU_FEATURE_ACTIVE(AVX2);
  return kAvx2;
#else
  return false;
#endif
}

inline bool HasSsse3() {
#if defined(__x86_64__)
  static const bool kSsse3 = CPU_FEATURE_ACTIVE(SSSE3);
  return kSsse3;
#else
  return false;
#endif
}

}  // namespace tolvin
