#include "daemon/appinfo/appinfo.h"

#include <algorithm>
#include <cstdlib>

#include "base/format.h"
#include "base/utf8.h"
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

Status ValidateHome(std::string_view home) {
  if (home.empty()) return OkStatus();
  if (home.front() != '/') {
    return Errorf("tolvin home {} must be an absolute path", Quote(home));
  }
  for (size_t i = 0; i < home.size();) {
    // An invalid byte is no control character; step over it alone.
    auto [cp, len] = DecodeRune(home, i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      return Errorf("tolvin home {} must not contain control characters (found at byte {})",
                    Quote(home), i);
    }
    i += len;
  }
  return OkStatus();
}

std::string CaptureBinaryPath(std::string_view home) {
  if (home.empty()) return {};
  return filepath::Join({home, "bin", "tolvin"});
}

std::string CommandAtFor(std::string_view executable, const std::vector<std::string>& args) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-/@:+=").find(c) != std::string_view::npos;
  };
  std::string line;
  if (!executable.empty() && std::all_of(executable.begin(), executable.end(), plain)) {
    line = executable;
  } else {
    line.push_back('\'');
    for (char c : executable) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += "'";
  }
  for (const std::string& a : args) {
    line += ' ';
    line += a;
  }
  return line;
}

}  // namespace tolvin::appinfo
