// What the transcript tailer shares with the rest of the daemon: the
// checkpoint it keeps per transcript, the registration that asks it to follow
// one, and the roles others fill for it (parser lookup, sink, stored
// checkpoints). The tailer knows nothing of events or the store; the
// transcript pipeline turns its emissions into events and keeps checkpoints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "intake/tailer/parser.h"
#include "storage/store/tail_checkpoint.h"

namespace tolvin::tailer {

// The follow state of one transcript, committed with the emissions it
// covers: the store's own record, so it is kept as it is given.
using Checkpoint = store::TailCheckpoint;

// A transcript to follow.
struct Registration {
  std::string session_id = {};
  std::string path = {};
  std::string tool = {};  // Tool slug.
  std::string origin_worktree_root = {};

  bool operator==(const Registration&) const = default;
};

// The tool's transcript parser by slug; nullptr for an unknown slug or a
// tool without one. Must be callable from the tailer's thread.
class ParserResolver {
 public:
  virtual ~ParserResolver() = default;
  virtual const Parser* ParserFor(std::string_view tool) const = 0;
};

// Stores the events made from `emissions` and `checkpoint` under `path` in
// one transaction: both or neither. An empty list stores the checkpoint
// alone; an error means nothing was stored.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Status Commit(const Context& ctx, const std::string& path,
                        std::vector<Emission> emissions, const Checkpoint& checkpoint) = 0;
};

// The last committed checkpoint of each path, every field as committed.
class Checkpoints {
 public:
  virtual ~Checkpoints() = default;
  virtual Result<std::map<std::string, Checkpoint>> List(const Context& ctx) = 0;
  // The checkpoint, or nullopt when none is stored.
  virtual Result<std::optional<Checkpoint>> Read(const Context& ctx, const std::string& path) = 0;
};

}  // namespace tolvin::tailer
