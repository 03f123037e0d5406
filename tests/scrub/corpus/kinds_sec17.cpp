// Corpus kinds of credentials in the wrappings tools and encoders put
// around a line: the path and line number grep, git grep and ripgrep print
// before each line they found, the marks of a diff's hunk on a line it
// removes or keeps, JSON whose encoder writes punctuation as \u escapes,
// a quote written inside a single-quoted shell word, PowerShell's backtick
// before a quote, and the line a command's quoted argument writes. Every
// field is drawn from the generator.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class S17 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Host() { return ServerHost(); }
  std::string User() { return ServiceUser(); }
  std::string Path() {
    return One({"scripts/", "deploy/", "ops/bin/", "ci/", ""}) +
           One({"backup", "migrate", "seed", "rotate", "bootstrap"}) + One({".sh", ".bash", ""});
  }
  // A command line that gives a password on its arguments, and the
  // password: what a script holds and a search or a diff shows.
  std::pair<std::string, std::string> Command(std::string_view symbols = "!#%^*_-+=.~") {
    const std::string pw = Password(symbols);
    switch (Below(6)) {
      case 0:
        return {"mysql -h " + Host() + " -u " + User() + " -p" + pw + " appdb", pw};
      case 1:
        return {"redis-cli -h " + Host() + " -a " + pw + " --no-auth-warning ping", pw};
      case 2:
        return {"sshpass -p " + pw + " ssh " + User() + "@" + Host() + " uptime", pw};
      case 3:
        return {"rabbitmqctl add_user " + User() + " " + pw, pw};
      case 4:
        return {"htpasswd -b /etc/nginx/.htpasswd " + User() + " " + pw, pw};
      default:
        return {
            "ldapsearch -x -H ldap://" + Host() + " -D cn=admin,dc=corp -w " + pw + " -b dc=corp",
            pw};
    }
  }
};

WrittenSecret S17W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

// `s` with every character of `escaped` written as JSON's \u00XX escape.
std::string UnicodeEscaped(std::string_view s, std::string_view escaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    if (escaped.find(c) == std::string_view::npos) {
      out += c;
      continue;
    }
    out += "\\u00";
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec17SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // What grep -n, git grep -n and rg --vimgrep print of a script: the
      // path and line number (and column) before each line, ":" on the
      // line found and "-" on the lines around it.
      {"sec17:search-results",
       [](const Draw& d) {
         S17 f(d);
         const auto [cmd, pw] = f.Command();
         const std::string path = f.Path();
         const std::string line = std::to_string(3 + f.Below(90));
         switch (f.Below(4)) {
           case 0:
             return S17W("$ grep -rn -- '-p' scripts/\n" + path + ":" + line + ":" + cmd + "\n",
                         pw);
           case 1:
             return S17W(path + "-" + line + "-set -euo pipefail\n" + path + ":" + line +
                             "1:" + cmd + "\n" + path + "-" + line + "2-echo done\n",
                         pw);
           case 2:
             return S17W(path + ":" + line + ":" + std::to_string(1 + f.Below(9)) + ":" + cmd, pw);
           default:
             return S17W(line + ":" + cmd + "\n", pw);
         }
       }},
      // A diff's hunk that removes the line, or keeps it beside a change.
      {"sec17:diff-hunk-lines",
       [](const Draw& d) {
         S17 f(d);
         const auto [cmd, pw] = f.Command();
         const std::string path = f.Path();
         const std::string head =
             "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n";
         if (f.Below(2) == 0) {
           return S17W(
               head + "@@ -4,3 +4,3 @@\n set -e\n-" + cmd + "\n+\"$TOOL\" --from-env\n echo ok\n",
               pw);
         }
         return S17W(
             head + "@@ -7,2 +7,3 @@\n " + cmd + "\n+echo \"rotated on $(date)\"\n exit 0\n", pw);
       }},
      // JSON whose encoder writes punctuation as \u escapes: Gson writes
      // "=" and "'", Go writes "<", ">" and "&".
      {"sec17:json-unicode-escapes",
       [](const Draw& d) {
         S17 f(d);
         const auto [cmd, pw] = f.Command("!#%^*_-+.~");
         switch (f.Below(3)) {
           case 0:
             return S17W(
                 "{\"step\":\"seed\",\"script\":\"" + UnicodeEscaped(cmd, "='") + "\",\"exit\":0}",
                 pw);
           case 1: {
             const std::string tok = f.Alnum(32);
             return S17W("{\"url\":\"https://" + f.Host() + "/oauth/callback?state=" + f.Hex(8) +
                             "\\u0026client_secret\\u003d" + tok + "\\u0026grant=code\"}",
                         tok);
           }
           default:
             return S17W("{\"env\":[\"" + UnicodeEscaped("DB_PASSWORD='" + pw + "'", "='") +
                             "\",\"LOG_LEVEL\\u003dinfo\"]}",
                         pw);
         }
       }},
      // A quote inside a single-quoted word ("'\''"), as a command run by
      // another (bash -c, su -c, ssh) writes a quoted argument.
      {"sec17:shell-quote-inside-quotes",
       [](const Draw& d) {
         S17 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(3)) {
           case 0:
             return S17W("bash -c 'gpg --batch --pinentry-mode loopback --passphrase '\\''" + pw +
                             "'\\'' -d backup.tar.gpg'",
                         pw);
           case 1:
             return S17W("su - app -c 'redis-cli -h " + f.Host() + " -a '\\''" + pw + "'\\'' ping'",
                         pw);
           default:
             return S17W("ssh " + f.User() + "@" + f.Host() + " 'mysql -u root -p'\\''" + pw +
                             "'\\'' -e \"select 1\"'",
                         pw);
         }
       }},
      // PowerShell's backtick before a quote or a dollar sign inside a
      // double-quoted string.
      {"sec17:powershell-backtick-quotes",
       [](const Draw& d) {
         S17 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(2)) {
           case 0:
             return S17W("Set-Content run.ps1 \"podman login -u " + f.User() + " -p `\"" + pw +
                             "`\" registry.example.com\"",
                         pw);
           default:
             return S17W("Invoke-Expression \"sshpass -p `\"" + pw + "`\" ssh " + f.User() + "@" +
                             f.Host() + " `$HOME/bin/sync\"",
                         pw);
         }
       }},
      // A credential file's line that echo, printf or PowerShell writes:
      // the quoted argument is the line as the file will hold it.
      {"sec17:written-file-lines",
       [](const Draw& d) {
         S17 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(4)) {
           case 0:
             return S17W("echo '" + f.Host() + ":5432:appdb:" + f.User() + ":" + pw +
                             "' >> ~/.pgpass && chmod 600 ~/.pgpass",
                         pw);
           case 1:
             return S17W("printf '%s\\n' '[smtp.example.com]:587 relay@example.com:" + pw +
                             "' | sudo tee /etc/postfix/sasl_passwd > /dev/null",
                         pw);
           case 2:
             return S17W(
                 "echo \"" + f.Host() + ":5432:billing:" + f.User() + ":" + pw + "\" >> ~/.pgpass",
                 pw);
           default:
             return S17W("Set-Content redis.conf \"replicaof " + f.Host() +
                             " 6379`nmasteruser app`nmasterauth " + pw + "`n\"",
                         pw);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
