// `tolvin support`: one ZIP archive a user hands to the people who support
// the installation, with the daemon's logs, the effective configuration with
// every secret removed, the version, the daemon's status and health report,
// host facts and a description of the environment. It carries no captured
// events, no token and no secret: log lines pass through the same scrubber as
// the configuration, every URL loses its user information (user:password@),
// and the work e-mail is masked wherever it appears.
//
// Every member is best-effort: one that cannot be read is skipped (or left
// partial) with a debug line, and the bundle is still produced. Plain
// functions; nothing here runs at start-up.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/status.h"
#include "cli/control/control.h"

namespace tolvin::log {
class Logger;
}
namespace tolvin::redact {
class Scrubber;
}
namespace tolvin::healthreport {
struct Report;
}

namespace tolvin::support {

// Where the bundle looks outside the home, replaceable so tests never read
// the real /etc/tolvin or the test's own environment.
struct Roots {
  std::string managed_dir = "/etc/tolvin";  // Empty: no managed layer.
  // The environment as "NAME=value" entries; nullopt: the process's own.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

// What the command was given.
struct Request {
  std::string home;     // --home; empty: the home TOLVIN_HOME or HOME gives.
  std::string out;      // --out; empty: DefaultSupportPath of the local time.
  std::string version;  // The version text for version.txt.
};

// "tolvin-support-YYYYMMDD-HHMMSS.zip" of `local` (a broken-down local time).
std::string DefaultSupportPath(const std::tm& local);

// Validates the home, creates the archive (mode 0600; an existing file is
// refused, never truncated), writes the bundle and prints "tolvin support
// bundle written to <path>" on standard output. Errors: "support: <home
// error>", "support: create archive: ...", "support: <write error>" (the
// partial file then stays).
Status RunSupport(const Context& ctx, const Request& request, log::Logger& debug,
                  const Roots& roots = {});

// Writes the bundle of `home` into `fd` (seekable, the caller's); only the
// archive's final write can fail it.
Status WriteSupportBundle(const Context& ctx, int fd, std::string_view home,
                          std::string_view version, log::Logger& debug, const Roots& roots = {});

// ---- Pieces, for tests ----

// Whether a configuration key names a secret: its lower-case form contains
// "secret", "token", "password", "passwd", "credential", "private_key",
// "api_key" or "apikey".
bool IsSecretKey(std::string_view key);

// A "secret://" reference (at least nine bytes) becomes "***REDACTED***"
// whole; any other text loses the user information of its URLs and is
// scrubbed as one value with its own numbering.
std::string RedactStringLeaf(std::string_view text, const redact::Scrubber& scrubber);

// The YAML document with every value under a secret key replaced by
// "***REDACTED***", every non-empty text under a "work_email" key masked
// (MaskEmail) and every other text leaf through RedactStringLeaf; numbers,
// booleans and nulls stay; every mapping's keys come out sorted.
Result<std::string> RedactYAML(std::string_view yaml, const redact::Scrubber& scrubber);

// `text` with the user information of every URL taken out, whatever its
// scheme: "postgres://svc:pw@db:5432/app" becomes "postgres://db:5432/app".
// The authority ends at "/", "?", "#", a blank, a control character, a
// quote, "<", ">" or a backslash; the user information runs to its last "@".
std::string StripURLUserInfo(std::string_view text);

// `text` with every occurrence of each address of `emails` (ASCII letter
// case ignored) replaced by its MaskEmail form. Empty addresses are ignored.
std::string MaskAddresses(std::string_view text, const std::vector<std::string>& emails);

// `text` with every line scrubbed on its own (after StripURLUserInfo and
// MaskAddresses of `emails`); line breaks stay where they were. `scrubber`
// numbers its replacements across the whole text.
class LineScrubber {
 public:
  explicit LineScrubber(const redact::Scrubber& scrubber, std::vector<std::string> emails = {});
  ~LineScrubber();
  LineScrubber(const LineScrubber&) = delete;
  LineScrubber& operator=(const LineScrubber&) = delete;
  // Scrubs the complete lines `chunk` finishes and returns them, keeping an
  // unfinished last line for the next call.
  std::string Feed(std::string_view chunk);
  // The unfinished last line, scrubbed ("" when there is none).
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "d***@corp.example" for "dev@corp.example": the first character, "***@"
// and the domain; "***" for a text without a local part and domain; "" for
// "".
std::string MaskEmail(std::string_view email);

// The names (never the values) of the entries that begin with "TOLVIN_",
// sorted.
std::vector<std::string> TolvinEnvNames(const std::vector<std::string>& environment);

// "daemon socket unresolved: ...", "daemon unreachable: ..." or "daemon
// reachable but health report unavailable: ...", by the probe's outcome.
using ProbeOutcome = control::ProbeOutcome;
std::string ProbeFailureLine(ProbeOutcome outcome, const Status& error);

}  // namespace tolvin::support
