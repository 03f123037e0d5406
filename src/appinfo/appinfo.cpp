#include "appinfo/appinfo.h"

#include <cstdlib>

#include "base/format.h"
#include "platform/filepath/filepath.h"

namespace tolvin::appinfo {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string RunspaceHome(const EnvLookup& env) {
  std::optional<std::string> home = env(kHomeEnv);
  if (home && !home->empty()) return *home;
  return DefaultHome(env);
}

std::string DefaultHome(const EnvLookup& env) {
  std::optional<std::string> user_home = env("HOME");
  if (!user_home || user_home->empty()) return {};
  return filepath::Join(*user_home, kDefaultHomeName);
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and its length,
// or -1 and 1 for an invalid byte.
std::pair<long, size_t> DecodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  long cp = 0;
  long min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (i + len > s.size()) return {-1, 1};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, len};
}

}  // namespace

Status ValidateHome(std::string_view home) {
  if (home.empty()) return OkStatus();
  if (home.front() != '/') {
    return Errorf("tolvin home {} must be an absolute path", Quote(home));
  }
  for (size_t i = 0; i < home.size();) {
    auto [cp, len] = DecodeRune(home, i);
    if (cp >= 0 && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F))) {
      return Errorf("tolvin home {} must not contain control characters (found at byte {})",
                    Quote(home), i);
    }
    i += len;
  }
  return OkStatus();
}

}  // namespace tolvin::appinfo
