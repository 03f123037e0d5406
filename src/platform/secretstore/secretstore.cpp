#include "platform/secretstore/secretstore.h"

#include <cstdlib>

#include "base/format.h"

namespace tolvin::secretstore {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

EnvService::EnvService(std::string prefix, EnvLookup env)
    : prefix_(std::move(prefix)), env_(env ? std::move(env) : EnvLookup(ProcessEnv)) {}

std::string EnvService::VariableFor(std::string_view name) const {
  std::string var;
  if (!prefix_.empty()) var = prefix_ + "_";
  for (char c : name) {
    if (c == '-') {
      var += '_';
    } else if (c >= 'a' && c <= 'z') {
      var += static_cast<char>(c - 'a' + 'A');
    } else {
      var += c;
    }
  }
  return var;
}

Result<std::string> EnvService::GetSecretValue(std::string_view name) const {
  std::string var = VariableFor(name);
  std::optional<std::string> v = env_(var);
  if (!v) return Errorf("environment variable {} not set for secret {}", var, Quote(name));
  return std::move(*v);
}

}  // namespace tolvin::secretstore
