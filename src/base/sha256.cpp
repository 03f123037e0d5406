#include "base/sha256.h"

// The digest's own functions, not the EVP interface: EVP's one call links
// in the library's providers, encoders and object tables (about 300 KiB of
// relocated data that every start of the program, the hook's included,
// would fault in), and nothing else here uses them. They are marked
// deprecated in favour of EVP, not unsafe.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace tolvin {

std::string Sha256Hex(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  SHA256_Final(md, &ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 0xf];
  }
  return out;
}

}  // namespace tolvin
