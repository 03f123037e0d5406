// The kit every tool adapter places its capture hooks with: the two ways of
// changing a tool's hook file (a read-modify-write of a file the tool and the
// user edit too, through a Registrar that knows the format; the whole-file
// write of a file that belongs to this program alone, from an
// OwnFileRegistrar), the backup, line-ending, directory and permission rules
// of every such write, the capture command lines, the test whether a hook
// command line is this program's capture hook for a tool, and the test
// whether a tool is on the machine.
//
// The kit takes no lock and keeps one record: the user files and folders its
// writes created (created.h), which a removal takes away again when they
// hold nothing of the user's. Reading, editing and writing one
// file are not one atomic step, but every replacement is a single rename in
// the file's own directory, so a tool never reads a partly written file, and
// just before that rename the file is checked to be still the one that was
// read: a tool's own save that landed meanwhile is read and edited again
// rather than written over.
//
// Every hook file is opened without blocking and read only when it is a
// regular file of at most kMaxHookFileBytes: a pipe, a device or a huge file
// at a tool's path fails that tool, it never hangs or exhausts the program.
//
// Tiers: a user file is written through a symbolic link only when the link's
// target lies inside the user's home and belongs to the home's owner (else
// the write is refused), its parents created private (0700) and its mode
// kept; a link is the user's and is never removed, and the file it reaches
// is given back its bytes, or removed only when it holds exactly what this
// program wrote. A machine-wide managed file
// is written in a root-owned tree that others cannot change (MkdirManaged),
// always 0644, and a link in its place is replaced, never followed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/word_list.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "intake/adapter/adapter.h"

namespace tolvin::hooks {

// The largest hook or settings file the kit reads.
inline constexpr std::size_t kMaxHookFileBytes = 8u << 20;

// The deepest nesting of objects and arrays a JSON hook file that is
// re-encoded may have (the comment-keeping editor of settings files stops
// at the same depth).
inline constexpr int kMaxHookNesting = 128;

// How often Apply reads and edits a file again that changed while it was
// being edited, before it fails.
inline constexpr int kEditTries = 5;

// A registrar's Path when the tool's machine-wide location does not exist
// on this machine yet. Every operation of the kit turns it (also wrapped)
// into a quiet no-op: an empty Result, or false, and no error.
inline const Status ErrManagedTierUnprovisioned = Status::Sentinel(
    [] { return "hooks: managed-tier install location not yet provisioned for this tool"; });

// Hook event names an edit added, rewrote or took out.
struct Changes {
  std::vector<std::string> added = {};
  std::vector<std::string> updated = {};
  std::vector<std::string> removed = {};

  bool Changed() const { return !added.empty() || !updated.empty() || !removed.empty(); }
};

// The new bytes of a file and what the edit changed to get them.
struct Edit {
  std::string bytes = {};
  Changes changes = {};
  // What the edit left alone that the user should know of (a setting of
  // theirs that keeps the hooks off, a key given twice): Apply puts them in
  // the Result's note, one per line.
  std::vector<std::string> warnings = {};
};

// An adapter's view of a hook file others share. `current` is the file's
// bytes without a byte-order mark, nullopt when the file does not exist.
class Registrar {
 public:
  virtual ~Registrar() = default;
  // The bytes with this program's capture hooks in place.
  virtual Result<Edit> Add(const std::optional<std::string>& current) const = 0;
  // The file's path, or ErrManagedTierUnprovisioned.
  virtual Result<std::string> Path() const = 0;
  // The bytes with this program's capture hooks taken out.
  virtual Result<Edit> Remove(const std::optional<std::string>& current) const = 0;
  // The home directory of the user the file belongs to ($HOME): a user file
  // that is a link is written through only into it. nullopt when unknown.
  virtual std::optional<std::string> UserHome() const = 0;
  // True for an editor that keeps every byte it does not change and gives
  // each line it adds the file's own line ending: its result is written as
  // it is, with no line-ending match.
  virtual bool EditsInPlace() const { return false; }
};

// An adapter's view of a hook file that belongs to this program alone.
class OwnFileRegistrar {
 public:
  virtual ~OwnFileRegistrar() = default;
  // The complete bytes the file must hold.
  virtual Result<std::string> Content() const = 0;
  // The hook event names the file registers, in the adapter's order.
  virtual std::vector<std::string> Events() const = 0;
  virtual Result<std::string> Path() const = 0;
  // As Registrar::UserHome.
  virtual std::optional<std::string> UserHome() const = 0;
  // Whether `bytes` are a file this program wrote (any version or home):
  // a user file that is not is backed up before it is replaced and never
  // deleted.
  virtual bool Owns(std::string_view bytes) const = 0;
};

enum class Tier { kUser, kManaged };

// The tier of the hook files a placement writes: the system placement writes
// managed (root-owned) files.
Tier TierFor(installmode::PlacementTier placement);

// A variable of `env`; a set but empty one counts as unset.
std::optional<std::string> NonEmptyEnv(const appinfo::EnvLookup& env, const std::string& name);

// A tool's configuration directory: `$<override_var>` when set, else
// "$HOME/<dot_dir>". Errors: "<tool>: resolve home dir: $HOME is not
// defined", "<tool>: <VAR>=<value> is not an absolute path" (a relative
// directory would have hooks written, and later read, wherever the tool
// happens to run).
Result<std::string> ToolConfigDir(const appinfo::EnvLookup& env, std::string_view tool,
                                  const std::string& override_var, std::string_view dot_dir);

// The variables that move a tool's configuration directory, HOME included.
inline constexpr WordList kDirectoryVariables = {
    "HOME",           "CLAUDE_CONFIG_DIR", "CODEX_HOME",
    "COPILOT_HOME",   "CURSOR_CONFIG_DIR", "TOLVIN_VSCODE_CONFIG_ROOT",
    "XDG_CONFIG_HOME"};

// What a command that wires or unwires user-tier hooks checks before it
// writes anything: HOME is set and absolute, `home` (the program home whose
// binary the hooks run) is absolute, and every variable of
// kDirectoryVariables that is set is absolute. Errors: "HOME is not set",
// "the tolvin home <home> is not an absolute path", "<VAR>=<value> is not an
// absolute path".
Status CheckUserTierPaths(const appinfo::EnvLookup& env, std::string_view home);

// The file's bytes without a leading byte-order mark; nullopt when it does
// not exist. Links are followed; anything but a regular file of at most
// kMaxHookFileBytes is refused at once. Errors: "hooks: read <path>: ...".
Result<std::optional<std::string>> ReadHookFile(const std::string& path);

// The check every user-tier write makes: a file at `path` that is a symbolic
// link may be written through only when its target lies inside `home` (or
// the home's real path) and belongs to the home's owner. Not a link: OK.
// Error: "hooks: refusing to write through symlink <path>: ..." with the
// reason (no home known, the target outside the home directory, the target
// owned by another uid).
Status CheckLinkTarget(const std::string& path, const std::optional<std::string>& home);

// Which edit of a Registrar Apply runs.
enum class Op { kAdd, kRemove };

// Runs the registrar's edit on its file and writes the result back when the
// edit changed anything: the prior bytes (exactly, a byte-order mark
// included) go to "<file>.bak" (0600) first; the new bytes keep a
// byte-order mark the file began with and, unless the registrar edits in
// place, take the prior line ending (any CR LF makes every line CR LF).
// The edit's warnings become the Result's note.
// "<file>" is the file written, the link's target for a link. A write of a
// file that already carries this program's hooks (an addition that rewires
// them, a removal) keeps a backup that carries none: that is the user's
// original, which a later removal gives back byte for byte. A user file
// the addition created is recorded with the folders made for it; the
// removal from such a file, when what is left holds nothing of the user's,
// deletes it (and a backup of it that holds nothing of the user's) and the
// recorded folders that are empty, instead of writing it.
// Nothing changed: no write, no backup, the Result names the path with empty
// lists. When the file changed between the read and the
// rename (device, inode, size or modification time), the read and the edit
// are done again, up to kEditTries times. Managed, an existing file (through
// links, the file they reach) that is not a regular file, not root's or
// writable by group or others is refused before it is read: "hooks: refuse
// <file>: ...". Errors: "hooks: read <path>: ...", "hooks: back up <path>:
// ...", "hooks: ensure <dir>: ...", "hooks: <path> kept changing while it was
// edited (<n> tries)", "hooks: <path>: values are nested more than 128
// levels deep; left as it is" (a registrar that does not edit in place, so
// re-encodes JSON), CheckLinkTarget's and those of the registrar and of the
// atomic write, each with an empty Result.
Result<adapter::CaptureOutcome> Apply(const Registrar& registrar, Op op, Tier tier);

// True when the registrar's Add would change nothing; writes nothing.
Result<bool> Wired(const Registrar& registrar);

// How deeply the objects and arrays of JSON `text` nest (strings skipped).
int NestingDepth(std::string_view text);

// What Apply would do with a user file as it is now, without writing: the
// registrar's edit of its current bytes, or the error Apply would give
// before its write (the read, the nesting, the registrar's, a link it may
// not write through). An unprovisioned managed location gives an empty
// Edit.
Result<Edit> Plan(const Registrar& registrar, Op op);

// A file's bytes and those of its backup ("<file>.bak") as they are now,
// the file reached through links: what a tool puts back when a later step
// of its wiring fails after this file was written.
class Undo {
 public:
  // Error: "hooks: read <path>: ...".
  static Result<Undo> Of(const std::string& path);
  // Writes both back as they were (atomically), or removes what was not
  // there. Error: "hooks: restore <path>: ..." or the atomic write's.
  Status Restore() const;

 private:
  std::string target_;
  std::optional<std::string> file_;
  std::optional<std::string> backup_;
  mode_t mode_ = 0644;
};

// Writes the registrar's content when the file differs from it (or, managed,
// is not a root-owned 0644 regular file): Added when there was no file,
// Updated otherwise. No line-ending match. A user file the registrar does
// not own is first saved to "<file>.bak" (0600); a link is written through
// as CheckLinkTarget allows. A user file created is recorded as Apply
// records one.
Result<adapter::CaptureOutcome> WireFile(const OwnFileRegistrar& registrar, Tier tier);

// Takes the file away and reports its Events as Removed. Managed: the entry
// itself, a link included. User: a file the registrar does not own is left
// alone (the path only); a link stays (it is the user's) and the file it
// reaches is what is restored or deleted, as CheckLinkTarget allows: when
// "<file>.bak" holds a file the registrar does not own, that backup goes
// back in its place; otherwise the file is deleted, and the folders
// recorded as made for it go when empty. Absent: the path only.
// Errors: "hooks: remove <path>: ...", "hooks: restore <path>: ...",
// CheckLinkTarget's.
Result<adapter::CaptureOutcome> UnwireFile(const OwnFileRegistrar& registrar, Tier tier);

// True when WireFile would write nothing.
Result<bool> WiredFile(const OwnFileRegistrar& registrar, Tier tier);

// An adapter's Wire or Unwire from one of the steps above: `*result` gets
// the step's outcome when it finished and is left empty when it failed;
// returns the step's status.
Status Report(Result<adapter::CaptureOutcome> step, adapter::CaptureOutcome* result);

// True when `config_dir` is not empty and names a directory (links
// followed), or `executable` is not empty and found as an executable file on
// `search_path` (":"-separated, as PATH). Failures count as false.
bool Present(std::string_view config_dir, std::string_view executable,
             std::string_view search_path);

// Whether `word` may stand unquoted in a capture command line: non-empty,
// only ASCII letters, digits and "_.-".
bool SafeWord(std::string_view word);

// The user-tier capture command line of a tool's event:
// "<home>/bin/tolvin hooks capture <slug> <event>", the executable quoted
// for the shell when it needs it. Errors: "hooks: unsafe capture command word
// <word>" when the slug or event is not a SafeWord, "hooks: capture command
// executable <path> is not an absolute path", "hooks: capture command
// executable <path> is not valid UTF-8" (the settings files are text).
Result<std::string> Command(std::string_view home, std::string_view slug, std::string_view event);

// The capture command line of a tool's event run by `executable`:
// "<executable> hooks capture <slug> <event>", quoted as Command quotes it;
// errors as Command.
Result<std::string> CommandAt(std::string_view executable, std::string_view slug,
                              std::string_view event);

// The machine-wide executable and its capture command line:
// "/usr/local/bin/tolvin hooks capture <slug> <event>"; errors as Command.
inline constexpr std::string_view kManagedExecutable = "/usr/local/bin/tolvin";
Result<std::string> ManagedCommandFor(std::string_view slug, std::string_view event);

// The words of a command line by the few shell rules hook commands use:
// blanks, tabs and line ends split; single quotes keep everything; double
// quotes keep everything but a backslash, which takes the next byte
// literally; outside quotes a backslash escapes the next byte. "" and '' are
// an empty word; an unclosed quote still ends the last word. No expansion, no
// operators: "a;b" is one word.
std::vector<std::string> SplitArgs(std::string_view command_line);

// Whether a hook command line is this program's capture hook for `slug`: at
// least four words, the first's base name exactly "tolvin", then "hooks",
// "capture" and `slug`. The event and any further words are not compared.
bool OwnsFor(std::string_view command_line, std::string_view slug);

// The same for a hook kept as an executable and its arguments.
bool OwnsExecFor(std::string_view executable, const std::vector<std::string>& args,
                 std::string_view slug);

}  // namespace tolvin::hooks
