// A second, independent generator of coding-assistant sessions for judging
// the scrubber on kinds its detectors were never tuned on: secrets written as
// the public documentation of each format writes them (credential files of
// package managers, build servers, clouds and frameworks; command lines of
// database and ops tools; SaaS keys by their documented shapes; private key
// armours; passwords in prose in many languages), personal data of the kinds
// the scrubber claims, framed differently from the tuned corpus, and ordinary
// developer output that must arrive whole. Sessions of all five tools (Claude
// Code, Codex, Copilot CLI, Cursor, VS Code) carry them in prompts, shell
// commands, command output, edits, written files and patches, each payload
// written with one of this generator's own JSON escapings.
//
// It shares only the harness's types (Firing, Slot, Planted, DevToken) with
// the tuned corpus: its random source, its kinds, its framings and its
// escapings are its own, so a mend tuned on one half shows on the other only
// if it generalises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/corpus.h"

namespace tolvin::scrubheldout {

struct Options {
  std::uint64_t seed = 1;
  std::string cwd;  // The sessions' working directory (a repository).
  // Secrets and personal values in each text; every kind reaches every place
  // of every tool at least `coverage` times.
  int secrets_per_slot = 10;
  int coverage = 1;
  int dev_blocks_per_slot = 3;
};

std::vector<scrubcorpus::Firing> Generate(const Options& options);

// The tool slugs, places and kinds the generator plants.
std::vector<std::string> Tools();
std::vector<std::string> Places();
std::vector<std::string> SecretKinds();
std::vector<std::string> PersonalKinds();
std::vector<std::string> DevKinds();

// JSON string literals in this generator's escapings: `style` modulo
// kStyles; style 4 draws its choices from `salt`.
inline constexpr int kStyles = 5;
std::string Encode(std::string_view text, int style, std::uint64_t salt);

}  // namespace tolvin::scrubheldout
