// Kinds of the corpus that stand in a structure rather than in a shape of
// their own: passwords given to commands, credential files, signing calls,
// wallet keys, identity numbers after a naming word, e-mail addresses beyond
// ASCII; and the ordinary developer lines beside them that must arrive
// whole (commands with other arguments, digests, dates, numbers whose check
// digit fails).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvin::scrubcorpus {

// 64 random bits from the corpus's generator.
using Draw = std::function<std::uint64_t()>;

// A planted value as written (`text`, which names what it is) and the part
// that must not be seen.
struct StructureMade {
  std::string text, secret;
};

struct StructureKind {
  std::string id;
  std::function<StructureMade(const Draw&)> make;
};

std::vector<StructureKind> StructureSecretKinds();
std::vector<StructureKind> StructurePersonalKinds();

// One ordinary line (its kind and text) that must arrive whole.
std::pair<std::string, std::string> StructureDevLine(const Draw& draw);

}  // namespace tolvin::scrubcorpus
