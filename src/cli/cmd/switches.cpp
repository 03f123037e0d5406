// `privacy`, `set` and `get`: the privacy and echo-local switches, through
// the daemon when it runs, on the marker files while it is down.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/format.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/output_internal.h"
#include "cli/control/control.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/installmode/installmode.h"
#include "scrub/policy/policy.h"
#include "scrub/policy/privacy.h"

namespace tolvin::cmd {

// Flushing on each call makes a full disk or a closed pipe fail the command instead of passing
// unnoticed at exit. When errno is 0 after a failure, EIO is reported so that the status still
// names an error.
Status Write(std::FILE* f, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
    return ErrnoStatus(errno ? errno : EIO, "write");
  }
  return OkStatus();
}

// Resolved from the same RunspaceHome as LayoutForMutation, so the daemon that is asked and the
// markers used while it is down belong to one home.
Result<std::filesystem::path> DaemonSocket() {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(appinfo::RunspaceHome()));
  return layout->Socket();
}

// The result carries its own leading space, so callers append it straight to a command: /srv/t
// gives " --home /srv/t", and the default home gives nothing.
std::string HomeFlag(const std::string& home) {
  return home == appinfo::DefaultHome() ? "" : " --home " + home;
}

// Foretells why a start or an install would fail in this home, without creating anything. An empty
// result means no obstacle was found, or that the path is empty or relative and was not judged.
std::string UnusableHome(const std::string& home) {
  if (home.empty() || home.front() != '/') return "";
  namespace fs = std::filesystem;
  // The deepest of the home and the directories above it that exists: the
  // one a start or an install must write in.
  fs::path at(home);
  std::error_code ec;
  // With only /a present, /a/b/.tolvin climbs to /a. The root is its own parent, so the last
  // condition is what ends the loop there. The error_code overload keeps a failed lookup from
  // throwing.
  while (!fs::exists(at, ec) && at.has_parent_path() && at != at.parent_path()) {
    at = at.parent_path();
  }
  // True when the climb never moved, so the home itself exists; the messages below then speak of
  // that home rather than of failing to create it.
  const bool is_home = at == fs::path(home);
  const std::string remedy = "pass --home with a directory you can write";
  if (!fs::is_directory(at, ec)) {
    return fmt::format("cannot create the tolvin home {}: {} is a file, not a directory; {}", home,
                       at.string(), remedy);
  }
  // Adding an entry to a directory takes both write and search permission. AT_EACCESS tests the
  // effective ids, which are the ones that count when files are really opened or created.
  if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
  // Saved at once, because the environment and directory lookups below may overwrite errno before
  // the EROFS test.
  const int err = errno;
  // A HOME that names no directory explains everything below it.
  const std::optional<std::string> user_home = appinfo::ProcessEnv("HOME");
  // The added slash makes this a match on whole path components: HOME=/home/a must not claim
  // /home/ab/.tolvin.
  if (user_home && !user_home->empty() && home.starts_with(*user_home + "/") &&
      !fs::is_directory(*user_home, ec)) {
    return fmt::format(
        "cannot create the tolvin home {}: HOME is {}, which does not exist; set HOME to your "
        "home directory, or {}",
        home, *user_home, remedy);
  }
  if (err == EROFS) {
    return fmt::format("{} {} is on a read-only file system; {}",
                       is_home ? "the tolvin home" : "cannot create the tolvin home " + home + ":",
                       at.string(), remedy);
  }
  if (is_home) {
    return fmt::format("the tolvin home {} is not writable for this user; {}, or make it writable",
                       home, remedy);
  }
  return fmt::format(
      "cannot create the tolvin home {}: {} is not writable for this user; {}, or make {} "
      "writable",
      home, at.string(), remedy, at.string());
}

// The home a hook would resolve when a coding tool starts it. The lookup hides kHomeEnv, since a
// value set in this shell need not reach the tool; other variables pass through unchanged.
std::string ToolHookHome(const std::string& home) {
  const appinfo::EnvLookup tool_env = [](const std::string& name) -> std::optional<std::string> {
    if (name == appinfo::kHomeEnv) return std::nullopt;
    return appinfo::ProcessEnv(name);
  };
  return installmode::HookHome(home + "/bin/tolvin", tool_env);
}

// For commands about to change markers: Ensure runs before the layout is handed out. The report
// functions only read, so they call runspace::New directly.
Result<std::shared_ptr<runspace::Layout>> LayoutForMutation() {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(appinfo::RunspaceHome()));
  TOLVIN_RETURN_IF_ERROR(layout->Ensure());
  return layout;
}

namespace {

constexpr std::string_view kEcho = "echo-local";
constexpr std::string_view kOrgOffText =
    "privacy mode: on (your privacy toggle is off, but capture remains off — enforced by your "
    "organization)";
constexpr std::string_view kOrgOnText =
    "privacy mode: on (enforced by your organization — you cannot turn this off)";

// Exit code 2 marks a wrong argument; it is returned before the daemon is contacted or a marker
// changed.
Status Usage(std::string text) { return Status(std::move(text)).WithExitCode(2); }

// Whether the persisted policy says the organisation enforces privacy.
Result<bool> PersistedOrgKill(const runspace::Handles& layout) {
  policy::SnapshotStore store(std::make_shared<runspace::StateFile>(layout.PolicyFile()));
  TOLVIN_ASSIGN_OR_RETURN(auto snapshot, store.Load());
  // No stored policy means nothing is enforced, whereas a policy that fails to load is returned as
  // an error and not taken for false.
  if (!snapshot) return false;
  return snapshot->Privacy(policy::PrivacySource::kOrganization);
}

// The marker files, while the daemon is down. Returns the organisation flag.
Result<bool> WriteThroughPrivacy(bool on) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, LayoutForMutation());
  // Read before either marker changes, so a policy that cannot be loaded leaves both as they were.
  TOLVIN_ASSIGN_OR_RETURN(bool org, PersistedOrgKill(*layout));
  runspace::Marker intent = layout->PrivacyIntentMarker();
  TOLVIN_RETURN_IF_ERROR(on ? intent.Touch() : intent.Remove());
  // The intent marker holds the user's own choice; this one holds the effective state. Turning
  // privacy off under enforcement removes the intent, yet on || org is still true and capture
  // stays paused.
  TOLVIN_RETURN_IF_ERROR(
      policy::ReconcilePrivacyMarker(policy::FileMarker(layout->PrivacyMarker()), on || org));
  return org;
}

std::string_view StateText(bool engaged, bool org) {
  if (!engaged) return "privacy mode: off";
  return org ? kOrgOnText : "privacy mode: on";
}

Status SetPrivacy(const Context& ctx, bool on) {
  TOLVIN_ASSIGN_OR_RETURN(std::filesystem::path socket, DaemonSocket(), "privacy");
  auto state = control::Client(socket).SetPrivacy(ctx, on);
  if (state.ok()) {
    std::string_view text = !on && state->org ? kOrgOffText : StateText(state->engaged, state->org);
    return Write(stdout, fmt::format("{}\n", text));
  }
  // Only an unreachable daemon permits the write to disk. After any other error a daemon may be
  // running, and changing the markers behind it could leave the two at odds.
  if (!state.status().Is(control::ErrDaemonUnreachable)) {
    return Errorf("privacy: {}", state.status());
  }
  TOLVIN_ASSIGN_OR_RETURN(bool org, WriteThroughPrivacy(on),
                          "privacy: daemon not running and write-through failed");
  if (on) {
    return Write(stdout,
                 "privacy mode: on (daemon not running — applied to disk; full effect when the "
                 "daemon starts)\n");
  }
  if (org) return Write(stdout, fmt::format("{} (daemon not running)\n", kOrgOffText));
  return Write(stdout, "privacy mode: off (daemon not running — applied to disk)\n");
}

Status ReportPrivacy(const Context& ctx) {
  TOLVIN_ASSIGN_OR_RETURN(std::filesystem::path socket, DaemonSocket(), "privacy");
  auto state = control::Client(socket).Privacy(ctx);
  if (state.ok()) return Write(stdout, fmt::format("{}\n", StateText(state->engaged, state->org)));
  if (!state.status().Is(control::ErrDaemonUnreachable)) {
    return Errorf("privacy: {}", state.status());
  }
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(appinfo::RunspaceHome()), "privacy");
  TOLVIN_ASSIGN_OR_RETURN(bool org, PersistedOrgKill(*layout), "privacy");
  TOLVIN_ASSIGN_OR_RETURN(bool intent, layout->PrivacyIntentMarker().Present(), "privacy");
  // The effective state is worked out from its two sources: intent alone gives plain "on", and org
  // alone gives "on" with the enforcement text.
  return Write(stdout, fmt::format("{} (daemon not running — persisted marker)\n",
                                   StateText(org || intent, org)));
}

std::string_view OnOff(bool on) { return on ? "on" : "off"; }

Status SetEchoLocal(const Context& ctx, bool on) {
  auto socket = DaemonSocket();
  if (!socket.ok()) return Errorf("{}: {}", kEcho, socket.status());
  auto enabled = control::Client(*socket).SetEchoLocal(ctx, on);
  // Prints the state the daemon returned, not the one requested.
  if (enabled.ok()) return Write(stdout, fmt::format("{}: {}\n", kEcho, OnOff(*enabled)));
  if (!enabled.status().Is(control::ErrDaemonUnreachable)) {
    return Errorf("{}: {}", kEcho, enabled.status());
  }
  // The macros return early; inside a lambda they end only this step, so one line below can add
  // the prefix to whichever call failed.
  Status s = [on]() -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto layout, LayoutForMutation());
    runspace::Marker marker = layout->EchoMarker();
    return on ? marker.Touch() : marker.Remove();
  }();
  if (!s.ok()) return Errorf("{}: daemon not running and write-through failed: {}", kEcho, s);
  return Write(stdout,
               fmt::format("{}: {} (daemon not running — applied to disk; full effect when the "
                           "daemon starts)\n",
                           kEcho, OnOff(on)));
}

Status ReportEchoLocal(const Context& ctx) {
  auto socket = DaemonSocket();
  if (!socket.ok()) return Errorf("{}: {}", kEcho, socket.status());
  auto enabled = control::Client(*socket).EchoLocal(ctx);
  if (enabled.ok()) return Write(stdout, fmt::format("{}: {}\n", kEcho, OnOff(*enabled)));
  if (!enabled.status().Is(control::ErrDaemonUnreachable)) {
    return Errorf("{}: {}", kEcho, enabled.status());
  }
  auto layout = runspace::New(appinfo::RunspaceHome());
  if (!layout.ok()) return Errorf("{}: {}", kEcho, layout.status());
  // The marker's presence is the setting itself: present is on, absent is off. A failed check is
  // reported rather than read as off.
  auto present = (*layout)->EchoMarker().Present();
  if (!present.ok()) return Errorf("{}: {}", kEcho, present.status());
  return Write(stdout, fmt::format("{}: {} (daemon not running — persisted marker)\n", kEcho,
                                   OnOff(*present)));
}

}  // namespace

// An empty word is the query form, so it is tested before the words that change the state.
Status RunPrivacy(const Context& ctx, std::string_view word) {
  if (word.empty()) return ReportPrivacy(ctx);
  if (word == "on") return SetPrivacy(ctx, true);
  if (word == "off") return SetPrivacy(ctx, false);
  return Usage(fmt::format(
      "tolvin privacy: unknown argument {} (want: on, off, or no argument to query)", Quote(word)));
}

Status RunSet(const Context& ctx, std::string_view key, std::string_view value) {
  if (key != kEcho) {
    return Usage(fmt::format("tolvin set: unknown key {} (known: {})", Quote(key), kEcho));
  }
  if (value != "on" && value != "off") {
    return Usage(
        fmt::format("tolvin set {}: unknown value {} (want: on or off)", kEcho, Quote(value)));
  }
  // The check above leaves only "on" and "off", so a value that is not "on" here is surely "off".
  return SetEchoLocal(ctx, value == "on");
}

Status RunGet(const Context& ctx, std::string_view key) {
  if (key != kEcho) {
    return Usage(fmt::format("tolvin get: unknown key {} (known: {})", Quote(key), kEcho));
  }
  return ReportEchoLocal(ctx);
}

}  // namespace tolvin::cmd
