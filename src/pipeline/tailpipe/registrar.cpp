#include "pipeline/tailpipe/registrar.h"

#include <utility>

namespace tolvin::tailpipe {

std::vector<tailer::Registration> TranscriptRegistrations(const ingest::EntryView& view) {
  std::vector<tailer::Registration> out;
  out.reserve(view.transcripts.size());
  for (const transform::TranscriptPointer& p : view.transcripts) {
    out.push_back({.session_id = p.session_id,
                   .path = p.path,
                   .tool = view.entry->tool,
                   .origin_worktree_root = view.working_dir});
  }
  return out;
}

void TranscriptRegistrar::Observe(const Context&, const ingest::EntryView& view) {
  for (tailer::Registration& r : TranscriptRegistrations(view)) tailer_->Register(std::move(r));
}

}  // namespace tolvin::tailpipe
