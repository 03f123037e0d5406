// Attaches to a prompt event the local documents the prompt refers to: the
// text of each readable file and, for every reference, its display path, how
// it was made, its size and content type or why it was not read. References
// come from the prompt's text (at-mentions, Markdown links, #file:
// references, quoted or bare path-like words, by tool) or from the files the
// tool itself attached ("chips"). Reads go through the bounded reader under
// a fixed budget, so one event costs about a second at most.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::promptcontext {

namespace v1 = ::tolvin::eventpb::v1;

// How a reference was made.
enum class Source { kMention = 1, kLink = 2, kChip = 3 };

struct Candidate {
  std::string path;  // As written, trimmed.
  Source source = Source::kMention;
  bool explicit_ref = false;  // Marked by the user as a file reference.

  bool operator==(const Candidate&) const = default;
};

// At most this many distinct references are taken from one prompt.
inline constexpr size_t kMaxCandidates = 32;
inline constexpr std::string_view kUnfollowedLink = "unfollowed_link";

// The references in `prompt` as tool `tool` writes them, in prompt order.
std::vector<Candidate> Parse(std::string_view tool, std::string_view prompt);

// Adds the referenced files to a submitted or enriched prompt event; `dir`
// is the directory display paths are made relative to. Never fails: what
// cannot be read shows as skip reasons and degradations on the event.
void Enrich(const Context& ctx, v1::Event* event, std::string_view dir);

}  // namespace tolvin::promptcontext
