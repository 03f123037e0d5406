// VS Code's hook payloads carry no version: the Copilot chat extension
// writes its own into the session-start line of the agent transcript.
#include "intake/adapterkit/adapterkit.h"
#include "intake/transform/scan.h"
#include "tools/vscode/adapter.h"

namespace tolvin::vscode {
namespace {

struct TranscriptRef {
  std::string transcript_path;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("transcript_path", &TranscriptRef::transcript_path));
  }
};

struct StartData {
  std::string copilot_version;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("copilotVersion", &StartData::copilot_version));
  }
};

struct StartLine {
  std::string type;
  StartData data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("type", &StartLine::type),
                        json::Field("data", &StartLine::data));
  }
};

}  // namespace

std::optional<std::string> Adapter::ResolveToolVersion(const spool::Entry& entry) const {
  std::optional<TranscriptRef> ref = adapterkit::Decode<TranscriptRef>(entry.payload);
  if (!ref || ref->transcript_path.empty()) return std::nullopt;
  std::string version;
  transform::ScanTranscriptComplete(ref->transcript_path, [&](std::string_view line) {
    StartLine l;
    if (!json::Decode(line, &l).ok() || l.type != "session.start" ||
        l.data.copilot_version.empty()) {
      return false;
    }
    version = std::move(l.data.copilot_version);
    return true;
  });
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace tolvin::vscode
