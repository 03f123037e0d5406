// The Codex version, read from the first line of the session's rollout: the
// session_meta record Codex writes when it opens the rollout.
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "json/json.h"
#include "tools/codex/adapter.h"

namespace tolvin::codex {
namespace {

struct RolloutPointer {
  std::string transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcript_path", &RolloutPointer::transcript_path));
  }
};

struct SessionMetaPayload {
  std::string cli_version;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("cli_version", &SessionMetaPayload::cli_version));
  }
};

struct RolloutLine {
  std::string type;
  SessionMetaPayload payload;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &RolloutLine::type),
                        json::Field("payload", &RolloutLine::payload));
  }
};

}  // namespace

std::optional<std::string> Adapter::ResolveToolVersion(const spool::Entry& entry) const {
  std::optional<RolloutPointer> p = adapterkit::Decode<RolloutPointer>(entry.payload);
  if (!p || p->transcript_path.empty()) return std::nullopt;
  std::string version;
  bool first = true;  // A first line too long to read is no other line's place.
  transform::ScanTranscriptHead(
      p->transcript_path,
      [&](std::string_view line) {
        RolloutLine l;
        if (first && json::Decode(line, &l).ok() && l.type == "session_meta") {
          version = std::move(l.payload.cli_version);
        }
        return true;
      },
      [&first] { first = false; });
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace tolvin::codex
