#include <algorithm>
#include <unordered_set>

#include "scrub/redact/detectors.h"
#include "scrub/redact/named.h"
#include "scrub/redact/structure.h"

namespace tolvin::redact {
namespace {

std::string Normalise(std::string_view name) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = name.size();
  while (b < e && blank(name[b])) ++b;
  while (e > b && blank(name[e - 1])) --e;
  std::string out(name.substr(b, e - b));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

Result<std::vector<std::shared_ptr<const Detector>>> PiiDetectorsFor(
    const std::vector<std::string>& enabled) {
  std::unordered_set<std::string> wanted;
  for (const std::string& name : enabled) wanted.insert(Normalise(name));
  std::vector<EntitySpec> kept;
  for (const EntitySpec& spec : DefaultEntitySpecs()) {
    if (wanted.count(Normalise(spec.entity_type))) kept.push_back(spec);
  }
  return CompileEntitySpecs(kept);
}

}  // namespace

Result<std::shared_ptr<const Scrubber>> NewScrubberFromRules(
    const std::vector<std::string>& enabled_entity_types, const std::vector<CustomRule>& custom) {
  TOLVIN_ASSIGN_OR_RETURN(auto entities, PiiDetectorsFor(enabled_entity_types),
                          "redact: pii detectors");
  TOLVIN_ASSIGN_OR_RETURN(std::shared_ptr<const Detector> secrets, NewSecretsDetector(),
                          "redact: secrets detector");
  std::vector<std::shared_ptr<const Detector>> list;
  list.push_back(std::move(secrets));
  list.push_back(NewNamedValueDetector());
  list.push_back(NewEntropyDetector(kEntropyPriority));
  list.push_back(NewPublicMaterialDetector());
  list.push_back(NewUuidGuardDetector());
  list.push_back(NewStructureDetector());
  for (auto& d : entities) list.push_back(std::move(d));
  if (auto named = NewNamedIdentityDetector(enabled_entity_types)) list.push_back(std::move(named));
  for (auto& d : CompileCustomDetectors(custom)) list.push_back(std::move(d));
  return NewScrubber(std::move(list));
}

}  // namespace tolvin::redact
