// What a tool's hook payload says about files on disk: which files a tool
// call is about to change or has just changed (their content is read), which
// files it edits (each is stamped with its repository), the directory that
// relative paths are taken against, and the payload's workspace roots.
//
// Every tool names its files in its own members; the patch tool apply_patch
// names them in its patch text. Member names match without regard to letter
// case; a member of the wrong JSON type makes the whole decode fail, and a
// payload or member that does not decode names no file. Nothing here touches
// the disk except ResolveDir, which resolves symbolic links.
//
// Payload is not thread-safe; the free functions are.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin::json {
class Node;
}

namespace tolvin::diskkeys {

// A hook payload, parsed at most once and only when a question needs it. The
// parse drops one leading UTF-8 byte-order mark and the white space around
// the value first. `bytes` must outlive the Payload.
class Payload {
 public:
  explicit Payload(std::string_view bytes);
  ~Payload();
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  std::string_view bytes() const { return bytes_; }
  // The payload's JSON value; null when it is not JSON. Valid while the
  // Payload lives.
  const json::Node* Root();
  // Whether Root() would also parse the payload with only the byte-order mark
  // removed (the trim took nothing but JSON's own blanks).
  bool TrimmedOnlyJSONBlanks();

 private:
  struct Parsed;
  void Parse();

  std::string_view bytes_;
  std::unique_ptr<Parsed> parsed_;
};

// The paths whose content a tool call reads, in payload order, duplicates
// kept.
using ReadPathsFunc = std::vector<std::string> (*)(Payload& payload);

// The read-path function of `tool` and `event` (compared exactly), or null
// when the pair reads nothing (every "claude-code" event among them).
ReadPathsFunc For(std::string_view tool, std::string_view event);

// The files a tool call edits: an apply_patch's destinations then its
// sources; a Cursor or Copilot edit's file; else the read paths; else the
// Claude Code edit file. Empty paths dropped.
std::vector<std::string> AttributionPaths(std::string_view tool, std::string_view event,
                                          Payload& payload);
std::vector<std::string> AttributionPaths(std::string_view tool, std::string_view event,
                                          std::string_view payload);

// The file a Claude Code "PostToolUse" Write, Edit, MultiEdit or
// NotebookEdit names, from its input or, failing that, its response.
std::vector<std::string> InBandEditPaths(std::string_view tool, std::string_view event,
                                         Payload& payload);

// The directory relative payload paths are taken against: for "copilot" an
// absolute "cwd" of the payload (spelled the way `working_dir` spells it
// when it lies inside it), else `working_dir`.
std::string ResolveDir(std::string_view tool, Payload& payload, std::string_view working_dir);

// The payload's "workspace_roots"; empty when absent or undecodable.
std::vector<std::string> WorkspaceRoots(Payload& payload);
std::vector<std::string> WorkspaceRoots(std::string_view payload);

}  // namespace tolvin::diskkeys
