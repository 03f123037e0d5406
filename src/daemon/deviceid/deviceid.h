// The device identifier: a UUID version 4 that names this device in every
// event, kept in the run directory's "device-id" file. Resolved once per
// process: a configured override as given, else the persisted identifier,
// else a new one written there, else (when nothing can be persisted) an
// ephemeral one, with a warning. Resolution never fails.
//
// Resolver::Resolve is thread-safe; the first call resolves, concurrent first
// callers wait for it, later calls return the kept result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"
#include "daemon/runspace/statestore.h"
#include "log/log.h"

namespace tolvin::deviceid {

// Where the identifier came from.
inline constexpr std::string_view kOverride = "override";    // The configuration.
inline constexpr std::string_view kPersisted = "persisted";  // Read from the file.
inline constexpr std::string_view kGenerated = "generated";  // Made now and written.
inline constexpr std::string_view kEphemeral = "ephemeral";  // Made now, not persisted.

// Stands in when the random source fails.
inline constexpr std::string_view kZeroID = "00000000-0000-0000-0000-000000000000";

struct DeviceIdentity {
  std::string id;
  std::string source;     // One of the four sources above.
  bool unstable = false;  // True exactly for kEphemeral.
  bool operator==(const DeviceIdentity&) const = default;
};

// Fills `out` with random bytes from a cryptographic source.
using RandomSource = std::function<Status(std::span<std::uint8_t> out)>;
// The kernel's source (getrandom(2)).
Status SystemRandom(std::span<std::uint8_t> out);

// Whether `text`, surrounding white space removed, is a UUID of version 4
// and the RFC 4122 variant, written hyphenated (36 characters, either case),
// as 32 hexadecimal digits, hyphenated in braces, or hyphenated after
// "urn:uuid:" (in any case).
bool Valid(std::string_view text);

// A random version 4 UUID in canonical form: 36 lower-case characters.
Result<std::string> NewV4(const RandomSource& random);

class Resolver {
 public:
  // `store` is the "device-id" file. `override_id` is the configured device
  // id (surrounding white space is removed; empty: none). A null logger
  // writes nothing; an empty `random` is SystemRandom.
  Resolver(std::shared_ptr<runspace::StateStore> store, std::shared_ptr<log::Logger> logger,
           std::string override_id, RandomSource random = {});

  DeviceIdentity Resolve();

 private:
  DeviceIdentity ResolveOnce();
  DeviceIdentity Generate();
  DeviceIdentity Regenerate(std::string_view reason);
  DeviceIdentity Ephemeral(std::string id, std::string_view reason, const Status& error);
  DeviceIdentity RandomUnavailable(const Status& error);

  const std::shared_ptr<runspace::StateStore> store_;
  const std::shared_ptr<log::Logger> logger_;
  const std::string override_;
  const RandomSource random_;
  std::once_flag once_;
  DeviceIdentity identity_;  // Set once, under once_.
};

}  // namespace tolvin::deviceid
