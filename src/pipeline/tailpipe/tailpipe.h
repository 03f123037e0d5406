// The transcript sink: where the tailer delivers what the tools' line
// parsers derive from their transcripts. For each batch it builds complete
// events (envelope, resource, common attributes), attaches the skill an
// emission names with the skill file's content, enriches prompts with the
// files they reference, scrubs every event under the time budget and commits
// the events together with the transcript's new checkpoint in one store
// transaction. It is also the tailer's access to its stored checkpoints.
//
// A Pipe holds no mutable state; Commit runs on the tailer's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/status.h"
#include "intake/tailer/types.h"
#include "intake/transform/records.h"
#include "scrub/redactapply/redactapply.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::store {
class Store;
}  // namespace tolvin::store

namespace tolvin::tailpipe {

namespace v1 = ::tolvin::eventpb::v1;

// The event store as keeper of the tailer's checkpoints.
class CheckpointStore {
 public:
  virtual ~CheckpointStore() = default;
  // The events and the checkpoint in one transaction: both or neither.
  virtual Status AppendWithCheckpoint(const Context& ctx, const std::string& file_id,
                                      const tailer::Checkpoint& cp,
                                      std::span<v1::Event* const> events) = 0;
  virtual Result<std::map<std::string, tailer::Checkpoint>> ListTailCheckpoints(
      const Context& ctx) = 0;
  // nullopt when none is stored.
  virtual Result<std::optional<tailer::Checkpoint>> ReadTailCheckpoint(
      const Context& ctx, const std::string& file_id) = 0;
};

// The event store in that role.
class StoreCheckpoints final : public CheckpointStore {
 public:
  // `store` must outlive this.
  explicit StoreCheckpoints(store::Store& store) : store_(store) {}
  Status AppendWithCheckpoint(const Context& ctx, const std::string& file_id,
                              const tailer::Checkpoint& cp,
                              std::span<v1::Event* const> events) override;
  Result<std::map<std::string, tailer::Checkpoint>> ListTailCheckpoints(
      const Context& ctx) override;
  Result<std::optional<tailer::Checkpoint>> ReadTailCheckpoint(const Context& ctx,
                                                               const std::string& file_id) override;

 private:
  store::Store& store_;
};

// A skill file's repository, from its path.
using SkillRepoResolver = std::function<transform::EditRepo(std::string_view path)>;

// One skill read: its content, the path it was found at, or why it was not.
struct SkillRead {
  std::string content = {};
  std::string path = {};
  std::string skip_reason = {};
};
using SkillContentResolver =
    std::function<SkillRead(const Context& ctx, std::string_view tool, std::string_view name,
                            std::string_view path, std::string_view project_dir)>;

// Adds the files a prompt event references.
using PromptContextEnricher =
    std::function<void(const Context& ctx, v1::Event* event, std::string_view working_dir)>;

class Pipe final : public tailer::Sink, public tailer::Checkpoints {
 public:
  using Option = std::function<void(Pipe&)>;
  static Option WithSkillResolver(SkillRepoResolver fn);
  static Option WithSkillContentResolver(SkillContentResolver fn);
  static Option WithPromptContext(PromptContextEnricher fn);
  // Called after each event is built, so a long batch shows progress.
  static Option WithProgress(std::function<void()> fn);

  // `now` gives the events their observation time; it must
  // outlive the pipe. Options apply in the order given.
  Pipe(std::shared_ptr<CheckpointStore> store, redactapply::ScrubberSource scrubber_for,
       std::function<std::string()> device_id_for, std::string version, v1::RunMode run_mode,
       v1::InstallTier install_tier, Clock& now, std::vector<Option> options = {});

  // Builds, enriches and scrubs one event per emission, then stores them
  // with `checkpoint` under `path` in one transaction (the checkpoint alone
  // when there are none). The store's error is returned as it is.
  Status Commit(const Context& ctx, const std::string& path,
                std::vector<tailer::Emission> emissions,
                const tailer::Checkpoint& checkpoint) override;
  Result<std::map<std::string, tailer::Checkpoint>> List(const Context& ctx) override;
  Result<std::optional<tailer::Checkpoint>> Read(const Context& ctx,
                                                 const std::string& path) override;

 private:
  v1::Event MapEvent(tailer::Emission& e, const tailer::Checkpoint& cp,
                     const std::string& device_id) const;
  void PlaceSkill(const Context& ctx, const tailer::SkillRef& ref, const tailer::Checkpoint& cp,
                  v1::Event& event) const;

  std::shared_ptr<CheckpointStore> store_;
  redactapply::ScrubberSource scrubber_for_;
  std::function<std::string()> device_id_for_;
  std::string version_;
  v1::RunMode run_mode_;
  v1::InstallTier install_tier_;
  Clock& now_;
  SkillRepoResolver resolve_skill_;
  SkillContentResolver read_skill_content_;
  PromptContextEnricher enrich_prompt_;
  std::function<void()> progress_;
};

}  // namespace tolvin::tailpipe
