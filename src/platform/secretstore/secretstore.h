// Secret stores: where a "secret://NAME" reference in the configuration gets
// its value. The one store reads environment variables, so a deployment can
// keep a secret out of every file and hand it to the process instead.
// Stores are read-only and thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::secretstore {

// Looks a variable up: nullopt when unset, the text (possibly empty) when set.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment, as an EnvLookup.
std::optional<std::string> ProcessEnv(const std::string& name);

class Service {
 public:
  virtual ~Service() = default;
  // The secret's value, or an error naming the secret (never its value).
  virtual Result<std::string> GetSecretValue(std::string_view name) const = 0;
};

// Reads secret NAME from the variable NAME with "-" turned into "_" and
// upper-cased ("work-email" → WORK_EMAIL), after `prefix` and "_" when the
// prefix is not empty. A set variable counts even when empty.
class EnvService final : public Service {
 public:
  explicit EnvService(std::string prefix = {}, EnvLookup env = ProcessEnv);

  // Fails with "environment variable %s not set for secret %q".
  Result<std::string> GetSecretValue(std::string_view name) const override;

  // The variable that holds secret `name`.
  std::string VariableFor(std::string_view name) const;

 private:
  std::string prefix_;
  EnvLookup env_;
};

}  // namespace tolvin::secretstore
