// A tool's hook profile: everything the hook process and the scrub modules
// need to know about one tool, as plain data. Which files a tool call reads
// or edits (their content is read, each edited file is stamped with its
// repository), the directory relative paths are taken against, which events
// carry tool output and get the larger payload cap, payloads that belong to
// this tool whatever route they came by, payloads of another route this tool
// claims, where its skills live and how its prompts refer to files.
//
// Each tool keeps its profile in its own folder (src/tools/<tool>/profile.*),
// in a library that depends only on this one, the JSON layer and the path
// helpers, so the hook stays free of protobuf, LMDB and configuration. The
// hook and the scrub modules look a profile up by slug (tools/registry) and
// never name a tool.
//
// Member names of payloads match without regard to letter case; a member of
// the wrong JSON type makes the whole decode fail, and a payload or member
// that does not decode names no file. Nothing here touches the disk except
// ResolveDir, which resolves symbolic links. Profiles are constants; every
// function here is thread-safe (a Payload is not).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hookprofile/payload.h"

namespace tolvin::hookprofile {

// The paths whose content a tool call reads, in payload order, duplicates
// kept.
using ReadPathsFunc = std::vector<std::string> (*)(Payload& payload);

// The paths a tool call reads on one side of an edit: before it (`after`
// false) or after it.
using SidedPathsFunc = std::vector<std::string> (*)(Payload& payload, bool after);

// The read-paths rule of a tool whose pre- and post-tool events, named `pre`
// and `post`, read the two sides of one edit through `Paths`.
template <SidedPathsFunc Paths>
ReadPathsFunc PrePostPaths(std::string_view event, std::string_view pre, std::string_view post) {
  if (event == pre) return [](Payload& p) { return Paths(p, false); };
  if (event == post) return [](Payload& p) { return Paths(p, true); };
  return nullptr;
}

// Where a skill directory is anchored.
enum class Anchor { kProject, kHome, kSystem };

struct SkillRoot {
  Anchor anchor = Anchor::kProject;
  // Relative to the project or home directory; absolute for kSystem.
  std::string_view dir = {};
};

// The ways a tool's prompts name files beyond at-mentions and Markdown links.
struct PromptRefs {
  // "#file:path" references and path-shaped "#word"s.
  bool hash_refs = false;
  // Path-shaped words, quoted or bare.
  bool bare_paths = false;
};

// Payloads another tool's route delivers that belong to this tool.
struct Claim {
  // The slug of the route the payloads arrive by; empty: claims nothing.
  std::string_view via = {};
  // The event name under this tool, or nullopt when the payload stays with
  // the route. Called only for a payload of `via`.
  std::optional<std::string> (*event)(std::string_view event, Payload& payload) = nullptr;
};

struct HookProfile {
  std::string_view slug = {};

  // Events whose payload carries tool output (the larger cap).
  std::span<const std::string_view> tool_output_events = {};

  // The read-path function of an event (compared exactly), or null when the
  // event reads nothing.
  ReadPathsFunc (*read_paths)(std::string_view event) = nullptr;
  // The apply_patch text of a pre- or post-tool-use payload; nullopt when
  // the call is no apply_patch or the event has none.
  std::optional<std::string> (*apply_patch_text)(std::string_view event,
                                                 Payload& payload) = nullptr;
  // The file an edit names when the tool's own shape says so (nullopt: ask
  // the read paths next), the way a deletion is attributed though nothing is
  // left to read.
  std::optional<std::vector<std::string>> (*edit_paths)(std::string_view event,
                                                        Payload& payload) = nullptr;
  // The file a completed edit names in the payload itself, when no read
  // path does.
  std::vector<std::string> (*in_band_edit_paths)(std::string_view event,
                                                 Payload& payload) = nullptr;
  // Relative paths are taken against an absolute "cwd" of the payload
  // rather than the hook's working directory.
  bool base_dir_from_payload_cwd = false;

  // An object key (quoted) that only this tool's payloads carry: such a
  // payload under another slug is dropped. Empty: none.
  std::string_view own_payload_key = {};
  Claim claim = {};

  // Skill directories in search order.
  std::span<const SkillRoot> skill_roots = {};
  PromptRefs prompt_refs = {};

  // The environment variable in which the tool tells its hook processes its
  // own version; empty: none. The hook records it with the entry.
  std::string_view version_env = {};
};

// Every operation below takes a null profile (an unknown tool) as a tool
// whose payloads name nothing.

// Whether `event` carries tool output.
bool CarriesToolOutput(const HookProfile* profile, std::string_view event);

// The read-path function of an event, or null.
ReadPathsFunc ReadPaths(const HookProfile* profile, std::string_view event);

// The files a tool call edits: an apply_patch's destinations then its
// sources; else the tool's own edit shape; else the read paths; else the
// in-band edit file. Empty paths dropped.
std::vector<std::string> AttributionPaths(const HookProfile* profile, std::string_view event,
                                          Payload& payload);

// The file a completed edit names in the payload itself.
std::vector<std::string> InBandEditPaths(const HookProfile* profile, std::string_view event,
                                         Payload& payload);

// The directory relative payload paths are taken against: for a tool that
// says so an absolute "cwd" of the payload (spelled the way `working_dir`
// spells it when it lies inside it), else `working_dir`.
std::string ResolveDir(const HookProfile* profile, Payload& payload, std::string_view working_dir);

}  // namespace tolvin::hookprofile
