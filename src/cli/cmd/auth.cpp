// `auth set` and `auth show`: the user tier of the device identity, and what
// resolves. The token is never printed.
#include <cstdlib>

#include "cli/cmd/commands.h"
#include "cli/cmd/output_internal.h"
#include "cli/control/control.h"
#include "daemon/appinfo/appinfo.h"
#include "egress/cloud/identity.h"

namespace tolvin::cmd {
namespace {

constexpr std::string_view kPath = cloud::kManagedIdentityPath;

Status Refuse(std::string text) { return Status(std::move(text)).WithExitCode(1); }

Status RefuseShadowedWrite(const cloud::ManagedIdentityGuard& g, bool token, bool email) {
  if (!g.present) return OkStatus();
  if (g.fail_closed) {
    return Refuse(fmt::format(
        "auth: a managed identity file is present ({}) but is not trusted or well-formed — the "
        "daemon resolves this device as unenrolled, so a user-tier write would have no effect. "
        "Ask your IT/MDM administrator to fix or remove the managed identity.",
        kPath));
  }
  if (token) {
    return Refuse(fmt::format(
        "auth: refusing to set the org token — a managed identity file ({}) is present and its "
        "token outranks the user tier, so a user-tier token would be ignored. The org token is "
        "provisioned by device management; contact your administrator to change it. (You can "
        "still correct your work email with `--email` alone unless it is locked.)",
        kPath));
  }
  if (email && g.email_locked) {
    return Refuse(fmt::format(
        "auth: refusing to set the work email — the managed identity ({}) locks work_email "
        "fleet-wide, so a user-tier value would be ignored. Contact your administrator to "
        "change it.",
        kPath));
  }
  return OkStatus();
}

std::string ManagedNote(const cloud::ManagedIdentityGuard& g) {
  if (!g.present) return "";
  if (g.fail_closed) {
    return fmt::format(
        "a managed identity file is present ({}) but is not trusted/well-formed — the daemon "
        "resolves this device as unenrolled; ask IT to fix or remove it",
        kPath);
  }
  if (g.token_locked && g.email_locked) {
    return fmt::format(
        "a managed identity ({}) is present and locks both the token and work_email fleet-wide "
        "— neither can be overridden here",
        kPath);
  }
  if (g.token_locked) {
    return fmt::format(
        "a managed identity ({}) is present and locks the token fleet-wide; your work email can "
        "still be corrected with `tolvin auth set --email`",
        kPath);
  }
  if (g.email_locked) {
    return fmt::format(
        "a managed identity ({}) is present and locks work_email fleet-wide; the org token is "
        "managed-provisioned",
        kPath);
  }
  return fmt::format(
      "a managed identity ({}) is present (managed-provisioned); its token outranks the user "
      "tier, but you can correct your work email with `tolvin auth set --email`",
      kPath);
}

cloud::AuthView FromResponse(const control::IdentityResponse& r) {
  return cloud::AuthView{.enrolled = r.enrolled,
                         .token_source = r.token_source.empty() ? "unset" : r.token_source,
                         .work_email = r.work_email,
                         .email_source = r.email_source.empty() ? "unset" : r.email_source,
                         .managed = {.present = r.managed_present,
                                     .fail_closed = r.managed_fail_closed,
                                     .token_locked = r.managed_token_locked,
                                     .email_locked = r.managed_email_locked},
                         .user_unreadable = r.user_unreadable};
}

// A shared pointer that does not own `file`, which outlives the call.
std::shared_ptr<const cloud::StateFile> Borrow(const cloud::StateFile& file) {
  return std::shared_ptr<const cloud::StateFile>(&file, [](const cloud::StateFile*) {});
}

Result<cloud::AuthView> LocalAuthView(const cloud::StateFile& managed) {
  TOLVIN_ASSIGN_OR_RETURN(auto layout, runspace::New(appinfo::RunspaceHome()), "auth");
  const char* token = std::getenv("TOLVIN_CLOUD_TOKEN");
  const char* email = std::getenv("TOLVIN_CLOUD_WORK_EMAIL");
  cloud::Tiers tiers{.env = {.token = token ? token : "", .work_email = email ? email : ""},
                     .managed = Borrow(managed),
                     .user = std::make_shared<cloud::UserFile>(layout->IdentityFile().Path())};
  return cloud::Resolve(tiers).view;
}

// An unreadable per-user file is named rather than shown as "not set": its
// token may be there, only unusable.
std::string TokenText(const cloud::AuthView& v) {
  if (v.enrolled) return fmt::format("set (masked) (source: {})", v.token_source);
  if (!v.user_unreadable.empty()) return "unknown — the identity file is unreadable";
  return "not set";
}

Status WriteIdentityView(const std::vector<std::string>& notes, const cloud::AuthView& v) {
  std::string out = fmt::format("token:      {}\n", TokenText(v));
  out += fmt::format("work_email: {}\n",
                     v.work_email.empty()
                         ? std::string("(unset)")
                         : fmt::format("{} (source: {})", v.work_email, v.email_source));
  for (const std::string& n : notes) out += fmt::format("note:       {}\n", n);
  if (!v.user_unreadable.empty()) {
    out += fmt::format(
        "note:       the identity file is unreadable ({}); its token and work email are ignored "
        "until it is fixed — correct or remove it, or set them again with `tolvin auth set`\n",
        v.user_unreadable);
  }
  if (std::string m = ManagedNote(v.managed); !m.empty()) {
    out += fmt::format("note:       {}\n", m);
  }
  return Write(stdout, out);
}

}  // namespace

Status RunAuthShow(const Context& ctx, const cloud::StateFile& managed) {
  Status daemon_err;
  auto socket = DaemonSocket();
  if (socket.ok()) {
    auto view = control::Client(*socket).Identity(ctx);
    if (view.ok()) return WriteIdentityView({}, FromResponse(*view));
    daemon_err = view.status();
  } else {
    daemon_err = socket.status();
  }
  TOLVIN_ASSIGN_OR_RETURN(cloud::AuthView local, LocalAuthView(managed));
  if (daemon_err.Is(control::ErrDaemonUnreachable)) {
    return WriteIdentityView(
        {"the daemon is not running — these values were resolved by this CLI (env → managed → "
         "user); they become the values the daemon stamps once it starts"},
        local);
  }
  return WriteIdentityView(
      {fmt::format("could not read the daemon's live identity ({}) — showing this CLI's own "
                   "resolution (env → managed → user) instead",
                   daemon_err.message())},
      local);
}

Status RunAuthSet(const Context& ctx, const cloud::StateFile& managed, std::string_view token,
                  std::string_view email) {
  cloud::ManagedIdentityGuard guard = cloud::InspectManagedIdentity(&managed);
  TOLVIN_RETURN_IF_ERROR(RefuseShadowedWrite(guard, !token.empty(), !email.empty()));
  TOLVIN_ASSIGN_OR_RETURN(auto layout, LayoutForMutation(), "auth");
  cloud::UserFile user(layout->IdentityFile().Path());
  if (Status s = cloud::WriteIdentity(user, token, email, /*managed=*/false); !s.ok()) {
    return Errorf("auth: {}", s);
  }
  TOLVIN_RETURN_IF_ERROR(Write(stdout, "identity updated\n"));
  return RunAuthShow(ctx, managed);
}

}  // namespace tolvin::cmd
