// The Claude Code version, read from the head of the session transcript.
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "json/json.h"
#include "tools/claude/adapter.h"

namespace tolvin::claude {
namespace {

struct VersionTranscriptPointer {
  std::string transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcript_path", &VersionTranscriptPointer::transcript_path));
  }
};

struct VersionLine {
  std::string version;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &VersionLine::version));
  }
};

}  // namespace

std::optional<std::string> Adapter::ResolveToolVersion(const spool::Entry& entry) const {
  std::optional<VersionTranscriptPointer> p =
      adapterkit::Decode<VersionTranscriptPointer>(entry.payload);
  if (!p) return std::nullopt;
  std::string version;
  transform::ScanTranscriptHead(p->transcript_path, [&](std::string_view line) {
    VersionLine v;
    if (!json::Decode(line, &v).ok() || v.version.empty()) return false;
    version = std::move(v.version);
    return true;
  });
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace tolvin::claude
