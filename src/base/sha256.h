// SHA-256 digests as text, for keys and identities built from bytes that may
// be long or hold secrets. A library of its own (tolvin_sha256), computed
// here without the crypto library (see sha256.cpp). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tolvin {

// The 64 lower-case hexadecimal digits of the SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

}  // namespace tolvin
