// A seeded generator of realistic coding-assistant sessions for judging the
// scrubber end to end: hook payloads of Claude Code, Codex and the Copilot
// CLI whose prompts, shell commands, command output and edits carry secrets
// of every kind the rules claim and personal data of every kind the entity
// detectors claim, each framed as developers write them (exports, dotenv
// lines, YAML, JSON members, headers, URLs, prose), beside ordinary
// developer content (lockfiles, go.sum lines, hashes, ids, addresses,
// timestamps, paths, logs, prose) that must arrive untouched. Payloads are
// written with every escape JSON allows, chosen per firing.
//
// Each text of a payload (a slot) carries a canary, a token no detector
// takes, so a test can tell which delivered fields carry that text and
// judge only those.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin::scrubcorpus {

// Something a delivered field must not show: its kind (a rule id or an
// entity type) and the exact text.
struct Planted {
  std::string kind;
  std::string value;
};

// An ordinary token and the kind of content it came from.
struct DevToken {
  std::string kind;
  std::string token;
};

// One text of a payload.
struct Slot {
  std::string canary;  // Occurs in the text once.
  std::string where;   // "prompt", "command", "output", "edit", "write", "patch".
  std::vector<Planted> secrets;
  std::vector<Planted> personal;
  std::vector<DevToken> dev;
};

// One hook firing.
struct Firing {
  std::string tool;   // The tool's slug.
  std::string event;  // The hook event, as the tool names it.
  std::string payload;
  std::vector<Slot> slots;
};

struct Options {
  std::uint64_t seed = 1;
  // Slots of each place per tool, at least: Generate makes more where the
  // kinds need them to stand in every place of every tool.
  int slots_per_place = 40;
  int secrets_per_slot = 6;
  int dev_lines_per_slot = 6;
  std::string cwd;  // The sessions' working directory (a repository).
};

std::vector<Firing> Generate(const Options& options);

// The kinds the generator plants.
std::vector<std::string> SecretKinds();

// One secret of each kind, drawn from `seed` and framed as a slot of tool
// output frames it: the kind, the text (a line or a few) and the part of it
// that must not show.
struct WrittenKind {
  std::string kind, text, secret;
};
std::vector<WrittenKind> OneOfEachSecretKind(std::uint64_t seed);
std::vector<std::string> PersonalKinds();

// Every way JSON allows a string to be written: only the escapes it needs,
// "/" as "\/", punctuation and some letters as \u escapes, non-ASCII as \u
// escapes (astral characters as surrogate pairs). `style` is taken modulo
// kEscapeStyles.
inline constexpr int kEscapeStyles = 4;
std::string Quote(std::string_view text, int style);

}  // namespace tolvin::scrubcorpus
