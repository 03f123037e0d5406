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
// incomplete file is then removed).
Status RunSupport(const Context& ctx, const Request& request, log::Logger& debug,
                  const Roots& roots = {});

// Writes the bundle of `home` into `fd` (seekable, the caller's); only the
// archive's final write can fail it. Files are read in bounded pieces: of
// a log, its last 16 MiB (its first 16 MiB once decompressed for a
// compressed backup), and of each line its first kMaxLineBytes, what is
// left out said so in the member.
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
// scheme: "postgres://svc:pw@db:5432/app" becomes "postgres://db:5432/app",
// also where JSON escapes the slashes ("https:\/\/u:pw@h"). The authority
// ends at "/", "?", "#", a blank, a control character, a quote, "<", ">" or
// a backslash, and the user information runs to its last "@"; a password
// that holds one of those characters ("u:pa/ss@h": a colon not followed by
// a digit, no "@" before the end) runs on to the last "@" of the word. The
// same without a scheme: a word "user:password@host" keeps only its host.
std::string StripURLUserInfo(std::string_view text);

// `text` with the value of every cookie header or member ("Cookie: a=1;
// b=2", "Set-Cookie: ...", "\"cookie\":\"...\"", "cookie=...") replaced by
// "***REDACTED***": to the closing quote of a quoted value, else to the end
// of the line.
std::string RedactCookies(std::string_view text);

// `text` with the value given to every name that IsSecretKey takes for a
// secret ("password: hunter2", "DB_PASSWORD=x", "\"api_key\": \"x\"")
// replaced by "***REDACTED***": to the closing quote of a quoted value,
// else to a blank, ",", ";", "&", "}", "]" or ")". Numbers, true, false and
// null stay ("max_tokens: 4096").
std::string RedactAssignedSecrets(std::string_view text);

// `text` with the value after the word password, passwd or passphrase and
// blanks replaced by "***REDACTED***": a quoted one ("password \"x\""), to
// its closing quote; an unquoted one only in a netrc entry (a text with the
// word machine or login: "machine h login u password x"), to a blank.
std::string RedactSpacedPasswords(std::string_view text);

// `text` through StripURLUserInfo, RedactCookies, RedactAssignedSecrets and
// RedactSpacedPasswords, in that order: the bundle's own removal of
// credentials, which runs before any scrubber and where there is none.
std::string RedactCredentials(std::string_view text);

// `text` with every occurrence of each address of `emails` (ASCII letter
// case ignored) replaced by its MaskEmail form. Empty addresses are ignored.
std::string MaskAddresses(std::string_view text, const std::vector<std::string>& emails);

// The longest log line a bundle holds: past it, the rest of the line is
// left out (and said so), so that a file without line breaks is never held
// whole.
inline constexpr std::size_t kMaxLineBytes = 64 << 10;

// `text` with every line scrubbed on its own (after StripURLUserInfo and
// MaskAddresses of `emails`); line breaks stay where they were. `scrubber`
// numbers its replacements across the whole text. A line longer than
// kMaxLineBytes keeps its head, up to the last blank, quote, comma or
// semicolon before the cut (so that no secret is cut in two and half of it
// kept), followed by " [support: N more bytes of this line left out]".
class LineScrubber {
 public:
  explicit LineScrubber(const redact::Scrubber& scrubber, std::vector<std::string> emails = {});
  ~LineScrubber();
  LineScrubber(const LineScrubber&) = delete;
  LineScrubber& operator=(const LineScrubber&) = delete;
  // Scrubs the complete lines `chunk` finishes and returns them, keeping an
  // unfinished last line (at most kMaxLineBytes of it) for the next call.
  std::string Feed(std::string_view chunk);
  // The unfinished last line, scrubbed ("" when there is none).
  std::string Finish();
  // Leaves out everything up to and including the next line break: the
  // text starts inside a line whose head is not there.
  void SkipPartialLine();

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
