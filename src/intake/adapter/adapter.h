// The contract every supported AI coding tool fills: what the daemon and the
// command line know of a tool. Its slug, how to classify and map its hook
// events, how to resolve its version, whether it is installed, and how to
// install and remove the capture hooks in its configuration.
//
// Adding a tool: one folder, one registry line and the tool's test folder;
// no other file names a tool, tests included.
//   1. A folder src/tools/<tool>/ holding everything about the tool, its
//      namespace tolvin::<tool>. Its CMakeLists.txt declares two libraries:
//      - tolvin_<tool>_profile: the hook profile (profile.h, profile.cpp;
//        tools/hookprofile/profile.h), light, since the hook process links
//        it: it depends only on tools/hookprofile, the JSON layer and path
//        helpers, and is appended to TOLVIN_TOOL_PROFILES;
//      - tolvin_<tool>: the adapter, a Tool below made by
//        `std::shared_ptr<const adapter::Tool> NewTool(const adapter::Setup&)`
//        in the tool's namespace, appended to TOLVIN_TOOL_ADAPTERS.
//      src/tools/copilot/CMakeLists.txt is the pattern.
//   2. One line TOOL(<tool>, kAdapter) in tools/registry/tools.h. The daemon,
//      the command line and every test that iterates the registry then
//      build the tool (registry::NewTools).
//   3. NewTool passes on all of Setup the tool needs. Every machine-wide
//      file the tool edits hangs from Setup::system_root:
//      "<system_root>/etc/<tool>/...", never a literal "/etc/..."; tests set
//      a scratch root and the production default is "/".
//   4. ResolveToolVersion (every Tool is a VersionResolver): the version the
//      entry reveals, read from its payload or the transcript it names;
//      nullopt when it reveals none, which marks the event's tool version
//      unresolved. A tool whose entries reveal a version only sometimes
//      offers VersionResolvabilityReporter, so that an entry that could not
//      have revealed it does not clear the version known so far.
//   5. Optional capabilities: the accessors at the end of Tool.
//   6. Its test folder tests/tools/<tool>/:
//      - fixtures/<HookEvent>[-<case>].json: one payload at least for every
//        hook event its Wire adds and its classifier accepts, named by the
//        exact event name (a "-<case>" suffix for further cases of one
//        event); the working directory is "/r" and files under it are
//        "/r/...", which the end-to-end test moves to a real repository
//        holding f.txt, a.txt and x.txt;
//      - capabilities.txt: the optional capabilities its adapter offers, one
//        accessor name a line (see any tool's file);
//      - its own tests, with a CMakeLists.txt of their own.
//      The conformance tests (tests/tools/conformance/) then check the tool
//      and say what is missing: a fixture per event, the capabilities file,
//      the wiring round trip, the system root, delivery through a daemon.
//
// Abilities only some tools have are optional capabilities: one accessor per
// capability, returning the tool as that interface or nullptr. A consumer
// asks `if (auto* e = tool.session_enricher())`.
//
// Adapters hold only values fixed at construction (the program home, the
// placement tier) and keep no state between calls: one adapter is used from
// several threads at once without locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/tailer/parser.h"
#include "intake/transform/records.h"
#include "storage/spool/spool.h"

namespace tolvin::adapter {

namespace v1 = ::tolvin::eventpb::v1;

// What wiring or unwiring one tool's capture hooks did: filled by the tool,
// reported by the installer. A plain value.
struct CaptureOutcome {
  std::string path = {};                  // The configuration file that was edited.
  std::vector<std::string> added = {};    // Hook entries added,
  std::vector<std::string> updated = {};  // rewritten
  std::vector<std::string> removed = {};  // or removed.
  std::string note = {};

  // True when any hook entry was added, updated or removed.
  bool Changed() const;
};

// What the registry builds each tool with.
struct Setup {
  // The program home; the user-tier capture executable is "<home>/bin/tolvin".
  std::string home = {};
  installmode::PlacementTier placement = installmode::PlacementTier::kUser;
  // Where the tool reads its environment (HOME, PATH, its own variables).
  appinfo::EnvLookup env = appinfo::ProcessEnv;
  // Wiring runs at the user's own request (install, hooks install), which is
  // the user's consent: a tool that runs hooks only once its user approved
  // them gets the approval of this program's hooks recorded. The daemon's
  // own re-wiring leaves approvals to the user.
  bool on_user_request = false;
  // The user asked to switch on a tool's hooks where a setting of theirs
  // keeps them off (install --force). Without it such a setting is left as
  // it is and Wire reports it as an error once the hooks are in place.
  bool force = false;
  // The root every machine-wide file of every tool hangs from: a tool's
  // "/etc/<tool>/..." is "<system_root>/etc/<tool>/...". "/" in production;
  // tests point it at a scratch directory.
  std::string system_root = "/";
};

// A transcript to follow.
struct Pointer {
  std::string session_id = {};
  std::string path = {};
  bool operator==(const Pointer&) const = default;
};

// The tool's version as far as one spool entry reveals it.
class VersionResolver {
 public:
  virtual ~VersionResolver() = default;
  // nullopt when the entry does not reveal it.
  virtual std::optional<std::string> ResolveToolVersion(const spool::Entry& entry) const = 0;
};

// Under a managed install, tools answering true are wired in each user's own
// configuration instead of machine-wide.
class ManagedUserDelegating {
 public:
  virtual ~ManagedUserDelegating() = default;
  virtual bool DelegatesToManagedUsers() const = 0;
};

// Whether the capture hooks are in place now.
// Whether a tool's capture hooks are in place, and why hooks in place would
// still capture nothing. A plain value.
struct WiringState {
  bool wired = false;
  // Set when the hooks are in place but the tool will not run them: why, and
  // the step that fixes it.
  std::string problem = {};
};

class WiringProbe {
 public:
  virtual ~WiringProbe() = default;
  virtual Result<bool> Wired(const Context& ctx) const = 0;
  // Wired, with the reason the tool would not run the hooks in place; the
  // default knows none.
  virtual Result<WiringState> Inspect(const Context& ctx) const {
    TOLVIN_ASSIGN_OR_RETURN(bool wired, Wired(ctx));
    return WiringState{.wired = wired};
  }
};

// Facts from the session transcript for the hook events it summarises.
class SessionEnricher {
 public:
  virtual ~SessionEnricher() = default;
  virtual std::optional<transform::SessionSummary> ResolveSessionSummary(
      const spool::Entry& entry) const = 0;
  virtual bool SummarizesEvent(std::string_view hook_event) const = 0;
};

// Facts of a finished subagent.
class SubagentEnricher {
 public:
  virtual ~SubagentEnricher() = default;
  virtual bool EnrichesSubagent(std::string_view hook_event) const = 0;
  virtual std::optional<transform::SubagentSummary> ResolveSubagent(
      const spool::Entry& entry) const = 0;
};

// The transcripts an entry names beyond the payload's own pointer.
class TranscriptLocator {
 public:
  virtual ~TranscriptLocator() = default;
  virtual std::vector<Pointer> LocateTranscripts(const spool::Entry& entry) const = 0;
};

// Entries the tool sends that stand for no real event.
class PhantomFilter {
 public:
  virtual ~PhantomFilter() = default;
  virtual bool IsPhantom(const spool::Entry& entry) const = 0;
};

// The identity of a firing across the routes one event may arrive by.
class RouteIdentifier {
 public:
  virtual ~RouteIdentifier() = default;
  virtual std::string RouteIdentity(const spool::Entry& entry) const = 0;
};

// Skill files an entry names.
class SkillLocator {
 public:
  virtual ~SkillLocator() = default;
  virtual std::vector<std::string> SkillPaths(const spool::Entry& entry) const = 0;
};

// Skills an entry names by name only.
class SkillNameLocator {
 public:
  virtual ~SkillNameLocator() = default;
  virtual std::vector<std::string> SkillNames(const spool::Entry& entry) const = 0;
};

// Whether an entry could have revealed the version, so that a failed
// resolution from it clears the version known so far.
class VersionResolvabilityReporter {
 public:
  virtual ~VersionResolvabilityReporter() = default;
  virtual bool VersionResolvable(const spool::Entry& entry) const = 0;
};

class Tool : public VersionResolver {
 public:
  ~Tool() override;

  // The tool's slug; constant.
  virtual std::string_view slug() const = 0;
  // The event kind and severity of a hook event name; no side effects.
  virtual transform::Classification Classify(std::string_view hook_event) const = 0;
  // The parts of the event for one entry. An error is the adapter's own
  // failure; bad payloads are degradations, never errors.
  virtual Result<transform::Mapping> Map(const transform::Input& input,
                                         v1::EventName name) const = 0;

  // Whether the tool is installed on this machine.
  virtual Result<bool> Detect(const Context& ctx) const = 0;
  // Installs or refreshes the capture hooks; a second call with nothing to
  // change reports no changes. `*result` is filled also on failure, as far
  // as the step got.
  virtual Status Wire(const Context& ctx, CaptureOutcome* result) const = 0;
  // Removes this program's capture hooks.
  virtual Status Unwire(const Context& ctx, CaptureOutcome* result) const = 0;

  // Optional capabilities: nullptr means the tool has none.
  virtual const tailer::Parser* tail_parser() const { return nullptr; }
  virtual const ManagedUserDelegating* managed_user_delegating() const { return nullptr; }
  virtual const WiringProbe* wiring_probe() const { return nullptr; }
  virtual const SessionEnricher* session_enricher() const { return nullptr; }
  virtual const SubagentEnricher* subagent_enricher() const { return nullptr; }
  virtual const TranscriptLocator* transcript_locator() const { return nullptr; }
  virtual const PhantomFilter* phantom_filter() const { return nullptr; }
  virtual const RouteIdentifier* route_identifier() const { return nullptr; }
  virtual const SkillLocator* skill_locator() const { return nullptr; }
  virtual const SkillNameLocator* skill_name_locator() const { return nullptr; }
  virtual const VersionResolvabilityReporter* version_resolvability_reporter() const {
    return nullptr;
  }
};

// Found by identity inside the error of an event the tool does not
// classify: "transform: unsupported event: <tool>/<event>".
inline const Status ErrUnsupportedEvent =
    Status::Sentinel([] { return "transform: unsupported event"; });

// One spool entry through its tool: the primary event first, then one event
// per extra event in the mapping's order (transform::Compose). Errors: the
// wrapped ErrUnsupportedEvent, or the tool's Map error unchanged; no events
// then.
Result<std::vector<v1::Event>> TransformAll(const Tool& tool, const transform::Input& input);

}  // namespace tolvin::adapter
