// The tailer's side of the ingest loop: every transcript a kept hook entry
// names becomes a registration, so the tailer follows it under the entry's
// tool and the worktree the hook ran in.
#pragma once

#include <memory>
#include <vector>

#include "base/context.h"
#include "intake/tailer/tailer.h"
#include "intake/tailer/types.h"
#include "pipeline/ingest/ingest.h"

namespace tolvin::tailpipe {

// The registrations for the transcripts `view` names, in its order; none for
// an entry that names none.
std::vector<tailer::Registration> TranscriptRegistrations(const ingest::EntryView& view);

// The ingest loop's observer that has `tailer` follow every transcript an
// entry names.
class TranscriptRegistrar final : public ingest::EntryObserver {
 public:
  explicit TranscriptRegistrar(std::shared_ptr<tailer::Tailer> tailer)
      : tailer_(std::move(tailer)) {}
  void Observe(const Context& ctx, const ingest::EntryView& view) override;

 private:
  std::shared_ptr<tailer::Tailer> tailer_;
};

}  // namespace tolvin::tailpipe
