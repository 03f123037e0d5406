// The digest against published test vectors and against the crypto library
// itself (this test binary links it) at every length around the block edges.
#include "base/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <random>
#include <string>

namespace tolvin {
namespace {

std::string LibraryHex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xf]);
  }
  return out;
}

TEST(Sha256Test, PublishedVectors) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "o"
       "pqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Sha256Test, MatchesTheCryptoLibraryAtEveryLengthAcrossBlockEdges) {
  std::mt19937 rng(77);
  std::string data;
  // Every length up to four blocks, which covers a tail that fits the
  // length field's block and one that spills into a second, then some long
  // ones; every byte value occurs.
  for (size_t len = 0; len <= 260; ++len) {
    data.resize(len);
    for (char& c : data) c = static_cast<char>(rng());
    ASSERT_EQ(Sha256Hex(data), LibraryHex(data)) << "length " << len;
  }
  for (size_t len : {1023u, 4096u, 65537u, 1u << 20}) {
    data.resize(len);
    for (char& c : data) c = static_cast<char>(rng());
    ASSERT_EQ(Sha256Hex(data), LibraryHex(data)) << "length " << len;
  }
}

}  // namespace
}  // namespace tolvin
