// Corpus kinds of secrets inside the wrappings real output puts around a
// credential line: terminal colours, line numbers of cat, editors and
// grep, diff and patch lines, tables and code fences, HTML and XML
// entities, percent-encoding, JSON held in a JSON string, base64 of a whole
// file, shell quoting and traces, process listings and system call traces,
// the repr of Python, Ruby and Go values, log lines, HTTP dumps, a terminal's
// wrapping of a long line, and the blanks, line ends, comments, punctuation
// and quotes around a value. Each kind wraps a secret of a few generic
// shapes (a named password, a random token, a provider's key, a URL's user
// information, a private key block), every field drawn from the generator.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {


// A credential written as a line: `name`, then a separator the wrapping
// chooses, then `value`, of which `secret` must not show.
struct Cred {
  // The pair is kept apart so that each wrapping can set its own separator. secret is either the
  // whole of value or, for a URL, the password inside it, so it must stay a substring of value as
  // the shape functions below build it.
  std::string name, value, secret;
};

// Adds credential shapes to the draws it inherits. Each kind below makes one of these on the
// caller's generator, so two calls of a kind share no state but that generator.
class Wr : public Drawn {
 public:
  using Drawn::Drawn;

  // symbols limits the punctuation the password may hold. The default suits wrappings that leave
  // "#", "%" or "!" as they stand; callers whose format would read those differently pass a
  // narrower set such as "_-.". The value is drawn once and returned as both value and secret.
  Cred NamedPassword(std::string_view symbols = "!#%^*_-+.~") {
    std::string v = Drawn::Password(symbols);
    return {One({"DB_PASSWORD", "password", "POSTGRES_PASSWORD", "smtp_pass", "ADMIN_PASSWD",
                 "redis_password"}),
            v, v};
  }
  // 32 to 64 letters and digits, since the added draw runs from 0 to 32. Kinds that cut the value
  // rely on that minimum length, and those that encode it rely on there being no symbols.
  Cred Token() {
    std::string v = Alnum(32 + Below(33));
    return {One({"API_TOKEN", "auth_token", "SECRET_KEY", "access_token", "client_secret",
                 "SERVICE_API_KEY"}),
            v, v};
  }
  // Name and value are chosen together, so a prefix never stands under another provider's
  // variable. The secret includes the prefix: hiding only the drawn part would not be enough.
  Cred Provider() {
    switch (Below(5)) {
      case 0: {
        std::string v = "ghp_" + Alnum(36);
        return {"GITHUB_TOKEN", v, v};
      }
      case 1: {
        std::string v = "glpat-" + From(kDrawUrlSafe, 20);
        return {"GITLAB_TOKEN", v, v};
      }
      case 2: {
        // The body is 24 to 63 characters long, so a rule that expects one fixed length misses
        // some of the draws.
        std::string v = "sk_live_" + Alnum(24 + Below(40));
        return {"STRIPE_SECRET_KEY", v, v};
      }
      case 3: {
        // Digits and letters in three groups joined by "-", 55 characters with the prefix (5 + 11
        // + 1 + 13 + 1 + 24). The hyphens belong to the secret, so a match that ends at the first
        // one leaves most of it visible.
        std::string v = "xoxb-" + Digits(11) + "-" + Digits(13) + "-" + Alnum(24);
        return {"SLACK_BOT_TOKEN", v, v};
      }
      default: {
        std::string v = "npm_" + Alnum(36);
        return {"NPM_TOKEN", v, v};
      }
    }
  }
  // The one shape whose value and secret differ: only the password counts, while scheme, user and
  // host may stay. Other code tells a URL from the other shapes by that difference.
  Cred Url() {
    // These symbols need no escape in a URL. An "@", ":" or "/" in the password would move the
    // place where the user information ends, and the text would no longer be a well-formed URL
    // around this secret.
    std::string pw = Drawn::Password("_-.~");
    const std::string scheme = One({"postgres", "mysql", "redis", "amqp", "mongodb"});
    return {One({"DATABASE_URL", "REDIS_URL", "BROKER_URL", "db_url"}),
            scheme + "://" + User() + ":" + pw + "@" + Host() + "/" + One({"app", "orders", "0"}),
            pw};
  }
  // Any of the shapes a single line holds.
  Cred Any() {
    // Passwords here come with the full default symbols. A wrapping that uses this must be one
    // where those characters can stand unescaped; otherwise use Plain.
    switch (Below(4)) {
      case 0:
        return NamedPassword();
      case 1:
        return Token();
      case 2:
        return Provider();
      default:
        return Url();
    }
  }
  // A shape whose value has no symbol that a wrapping would have to escape.
  Cred Plain() {
    // Differs from Any only in the password's symbols. A URL can still be drawn, so the value may
    // hold ":", "/" and "@"; a wrapping that encodes these has to encode the value itself.
    switch (Below(4)) {
      case 0:
        return NamedPassword("_-.");
      case 1:
        return Token();
      case 2:
        return Provider();
      default:
        return Url();
    }
  }
  std::string User() {
    return One({"app", "deploy", "svc_", "admin", "ci"}) + From("abcdefkmn", 3);
  }
  // Yields names such as "db3.internal", with no port, so callers that need one append it.
  std::string Host() {
    return One({"db", "cache", "mq", "api"}) + Digits(1) + "." +
           One({"internal", "prod.example.com", "corp.local"});
  }
  // The three parts are joined as they stand, for example "config/" + "prod" + ".yaml". The empty
  // ending gives a name without an extension. The result is only text; no file is opened.
  std::string Path() {
    return One({"config/", ".env", "deploy/", "src/settings/", "k8s/"}) +
           One({"prod", "staging", "app", "local"}) + One({".env", ".yaml", ".ini", ".conf", ""});
  }
  // An ordinary line to stand beside the credential.
  std::string Neighbour() {
    // Name and value are drawn separately, so "PORT=info" can occur. That does no harm here,
    // because the line only has to be free of secrets.
    return One({"PORT=", "LOG_LEVEL=", "WORKERS=", "REGION=", "TIMEOUT="}) +
           One({"8080", "info", "4", "eu-west-1", "30s"});
  }
  // A private key block, its body lines of 64 base64 digits; `secret` is
  // one of its body lines.
  std::pair<std::vector<std::string>, std::string> Pem() {
    const std::string kind = One({"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY"});
    std::vector<std::string> lines{"-----BEGIN " + kind + "-----"};
    // Four to seven full lines. Keeping this at four or more matters below, where body - 2 is the
    // bound of a draw and must not reach zero.
    const std::size_t body = 4 + Below(4);
    for (std::size_t i = 0; i < body; ++i) lines.push_back(From(kDrawBase64, 64));
    // The last body line is shorter, 8 to 47 digits and the padding, as the end of encoded data
    // usually is.
    lines.push_back(From(kDrawBase64, 8 + Below(40)) + "==");
    lines.push_back("-----END " + kind + "-----");
    std::string secret = lines[2 + Below(body - 2)];
    return {lines, secret};
  }
};

// The secret handed in must be spelled as it appears in text. A kind that encodes, escapes or
// splits the value therefore passes the encoded, escaped or longer piece, not the value it first
// drew.
WrittenSecret Wrapped(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

// Percent-encoding of every byte outside the URL's unreserved set.
std::string PercentOf(std::string_view v) {
  // Upper-case digits, so "=" becomes "%3D" and not "%3d". Kinds that write escapes by hand use
  // the same case.
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned char, because a negative char would give an index outside kHex
  // after the shift. The input is taken byte by byte, so encoding a substring gives a substring of
  // the encoded whole.
  for (unsigned char c : v) {
    // Written as plain ranges, so the result does not depend on the locale as isalnum would.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High four bits first: "@" is 0x40, so c >> 4 gives "4", c & 15 gives "0", and the output
      // is "%40".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The longer of the two parts a wrapping cuts a value into at `cut`.
std::string LongerPart(const std::string& v, std::size_t cut) {
  // A tie goes to the first part. With 70 characters cut at 60, 120 >= 70 picks the first 60; cut
  // at 20, 40 < 70 picks the last 50. A cut beyond the end returns the whole value, since
  // substr(cut) is then not reached.
  return cut * 2 >= v.size() ? v.substr(0, cut) : v.substr(cut);
}

// Right-aligned line numbers as cat -n (six columns and a tab) or an
// editor's read view (a number and an arrow) put them.
std::string Numbered(const std::vector<std::string>& lines, std::size_t first, bool arrow) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string n = std::to_string(first + i);
    // The size test comes first because 6 - n.size() is unsigned and would wrap for a longer
    // number. "9" gets five blanks; a number of six or more digits stays as it is.
    if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
    // The three bytes are the arrow U+2192 in UTF-8. Every line gets a line end, the last one too.
    out += n + (arrow ? "\xE2\x86\x92" : "\t") + lines[i] + "\n";
  }
  return out;
}

// A string_view cannot be joined to a string with "+", so the kinds copy it into a std::string
// first.
constexpr std::string_view kEsc = "\x1b";

}  // namespace

// Built on the first call and kept for the life of the program: the vector is never deleted, so
// references to it stay valid during shutdown as well. The functions capture nothing, and the id
// of each entry names its wrapping.
const std::vector<ExtraSecretKind>& WrapSecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Terminal colours -----------------------------------------------------
      {"wrap:ansi-value",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The colour code ends in "m" directly against the first character of the value, so that
         // letter has to be told apart from the secret.
         const std::string colour = f.One({"32m", "1;32m", "0;33m", "38;5;114m", "1m"});
         // Four ways to end a colour: a full reset, the same with its number left out, the default
         // foreground alone, and a reset followed by clearing to the end of the line.
         const std::string reset = f.One({"0m", "m", "39m", "0m\x1b[K"});
         return Wrapped(c.name + f.One({"=", ": ", " = "}) + std::string(kEsc) + "[" + colour +
                            c.value + std::string(kEsc) + "[" + reset,
                        c.secret);
       }},
      {"wrap:ansi-grep-name",
       [](const Draw& d) {
         // grep --color=always marks the name it was asked for.
         Wr f(d);
         const Cred c = f.Any();
         const std::string e(kEsc);
         // The marks close before the "=", so name and separator are no longer neighbours: two
         // escape sequences stand between them.
         const std::string hit = e + "[01;31m" + e + "[K" + c.name + e + "[m" + e + "[K";
         // Either a bare match, or one behind a file name and a colon that carry colours of their
         // own, as in a search over several files.
         return f.Below(2)
                    ? Wrapped(hit + "=" + c.value, c.secret)
                    : Wrapped(e + "[35m" + e + "[K" + f.Path() + e + "[m" + e + "[K" + e + "[36m" +
                                  e + "[K:" + e + "[m" + e + "[K" + hit + "=" + c.value,
                              c.secret);
       }},
      {"wrap:ansi-inside-value",
       [](const Draw& d) {
         // grep --color marks the part of the value that matched.
         Wr f(d);
         const Cred c = f.Token();
         const std::string e(kEsc);
         // Keeps both cuts inside the value. For 32 characters, at is 4 to 23 and n is 4 to 7, so
         // at + n is at most 30 and two characters are left for the tail. A token of at least 32
         // also keeps the bound of the draw above zero.
         const std::size_t at = 4 + f.Below(c.value.size() - 12), n = 4 + f.Below(4);
         const std::string v = c.value.substr(0, at) + e + "[01;31m" + e + "[K" +
                               c.value.substr(at, n) + e + "[m" + e + "[K" + c.value.substr(at + n);
         const std::string head = c.value.substr(0, at), tail = c.value.substr(at + n);
         // The value is never whole in the text, so the longer uncoloured piece is what must not
         // show. With 32 characters and 7 marked, 25 remain and that piece has at least 13.
         return Wrapped(c.name + "=" + v, head.size() >= tail.size() ? head : tail);
       }},
      {"wrap:ansi-jq",
       [](const Draw& d) {
         // jq -C: keys bold blue, strings green.
         Wr f(d);
         const Cred c = f.Any();
         const std::string e(kEsc);
         // The colon is written after the reset and a new colour, so the closing quote of a key
         // and its colon are separated by escapes.
         const auto key = [&](const std::string& k) {
           return e + "[34;1m\"" + k + "\"" + e + "[0m" + e + "[1;39m:";
         };
         const auto str = [&](const std::string& s) {
           return e + "[0;32m\"" + s + "\"" + e + "[0m";
         };
         // The host comes first as an ordinary member; the credential follows in the same colours,
         // so colour alone does not tell the two apart.
         return Wrapped(e + "[1;39m{\n  " + key("host") + " " + str(f.Host()) + e + "[1;39m,\n  " +
                            key(c.name) + " " + str(c.value) + e + "[1;39m\n" + e + "[1;39m}" + e +
                            "[0m",
                        c.secret);
       }},
      {"wrap:ansi-diff",
       [](const Draw& d) {
         // git diff --color: a removed and an added line.
         Wr f(d);
         const Cred c = f.Any();
         const std::string e(kEsc);
         // The removed line holds only the placeholder "changeme" under the same name. The real
         // value is on the added line, where the "+" follows a colour code and not a line start.
         return Wrapped(e + "[1mdiff --git a/" + f.Path() + " b/x" + e + "[m\n" + e +
                            "[36m@@ -3,2 +3,2 @@" + e + "[m\n " + f.Neighbour() + "\n" + e +
                            "[31m-" + c.name + "=changeme" + e + "[m\n" + e + "[32m+" + c.name +
                            "=" + c.value + e + "[m",
                        c.secret);
       }},
      {"wrap:ansi-bat",
       [](const Draw& d) {
         // bat: a grey line number, a bar, and the line in the theme's colours.
         Wr f(d);
         const Cred c = f.Any();
         const std::string e(kEsc);
         const std::size_t n = 1 + f.Below(40);
         // Three blanks before one digit and two before two digits, so the number column is four
         // wide for every n from 1 to 40. Name, "=" and value are three separately coloured runs.
         return Wrapped(e + "[38;5;246m" + std::string(n < 10 ? "   " : "  ") + std::to_string(n) +
                            e + "[0m " + e + "[38;5;238m\xE2\x94\x82" + e + "[0m " + e +
                            "[38;5;203m" + c.name + e + "[0m" + e + "[38;5;231m=" + e + "[0m" + e +
                            "[38;5;186m" + c.value + e + "[0m",
                        c.secret);
       }},
      {"wrap:ansi-pem",
       [](const Draw& d) {
         Wr f(d);
         auto [lines, secret] = f.Pem();
         const std::string e(kEsc);
         std::string out;
         // Each line is coloured by itself, the BEGIN and END lines too, so none of them starts at
         // the start of its row.
         for (const std::string& l : lines) out += e + "[32m" + l + e + "[0m\n";
         return Wrapped(out, secret);
       }},

      // Line numbers ----------------------------------------------------------
      {"wrap:cat-n",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The credential is the middle of three numbered lines, so a number and a tab stand
         // before it and ordinary lines on both sides.
         return Wrapped(Numbered({f.Neighbour(), c.name + "=" + c.value, f.Neighbour()},
                                 1 + f.Below(60), false),
                        c.secret);
       }},
      {"wrap:read-arrow",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // Either an indented, quoted YAML-like line or an unquoted INI-like one. The header above
         // is the same for both.
         const std::string line =
             f.Below(2) ? "  " + c.name + ": \"" + c.value + "\"" : c.name + " = " + c.value;
         return Wrapped(Numbered({"[database]", line, f.Neighbour()}, 1 + f.Below(200), true),
                        c.secret);
       }},
      {"wrap:numbered-pem",
       [](const Draw& d) {
         Wr f(d);
         auto [lines, secret] = f.Pem();
         // Numbering breaks up the block: each base64 line is preceded by blanks, a number and a
         // tab or arrow, so the body is not one run of digits and line ends.
         return Wrapped(Numbered(lines, 1, f.Below(2) != 0), secret);
       }},
      {"wrap:numbered-yaml",
       [](const Draw& d) {
         Wr f(d);
         // An unquoted YAML value cannot begin with "!", "%" or "*", which a password from Any
         // could; Plain keeps to symbols that are valid here.
         const Cred c = f.Plain();
         return Wrapped(
             Numbered({"database:", "  host: " + f.Host(), "  " + c.name + ": " + c.value},
                      1 + f.Below(30), f.Below(2) != 0),
             c.secret);
       }},
      {"wrap:grep-n",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         const std::string n = std::to_string(1 + f.Below(300));
         // In the first two forms the path, line number and column run into the name with only ":"
         // between them. In the last the path has a line of its own and just the number stands
         // before the name.
         switch (f.Below(3)) {
           case 0:
             return Wrapped(f.Path() + ":" + n + ":" + c.name + "=" + c.value, c.secret);
           case 1:  // rg --vimgrep
             return Wrapped(f.Path() + ":" + n + ":1:" + c.name + "=" + c.value, c.secret);
           default:  // rg with headings
             return Wrapped(f.Path() + "\n" + n + ":" + c.name + ": " + c.value, c.secret);
         }
       }},
      {"wrap:grep-context",
       [](const Draw& d) {
         // grep -n -C1: context lines take "-" after the number.
         Wr f(d);
         const Cred c = f.Any();
         const std::string p = f.Path();
         // Starts at 2 so that the context line before it is numbered at least 1. With n = 2 the
         // three rows carry 1, 2 and 3.
         const std::size_t n = 2 + f.Below(100);
         return Wrapped(p + "-" + std::to_string(n - 1) + "-" + f.Neighbour() + "\n" + p + ":" +
                            std::to_string(n) + ":" + c.name + "=" + c.value + "\n" + p + "-" +
                            std::to_string(n + 1) + "-" + f.Neighbour(),
                        c.secret);
       }},

      // Diffs --------------------------------------------------------------------
      {"wrap:unified-diff",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         const std::string p = f.Path();
         const bool added = f.Below(2) != 0;
         // The secret can be on either side. When added, the text has "-NAME=" and then
         // "+NAME=value"; otherwise it has "-NAME=value" and then "+NAME=${NAME}". A removed line
         // shows its value just as an added one does.
         return Wrapped("--- a/" + p + "\n+++ b/" + p + "\n@@ -1,3 +1,3 @@\n " + f.Neighbour() +
                            "\n" + (added ? "-" + c.name + "=\n+" : "-") + c.name + "=" + c.value +
                            (added ? "" : "\n+" + c.name + "=${" + c.name + "}") + "\n " +
                            f.Neighbour(),
                        c.secret);
       }},
      {"wrap:git-show",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         const std::string p = f.Path();
         // The credential is an item of a YAML list, so "+", blanks and "- " stand before its
         // name. The commit and index hashes are random hex as well but are not part of the
         // secret.
         return Wrapped(
             "commit " + f.Hex(40) + "\nAuthor: CI <ci@example.com>\n\n    rotate creds\n\n" +
                 "diff --git a/" + p + " b/" + p + "\nindex " + f.Hex(7) + ".." + f.Hex(7) +
                 " 100644\n--- a/" + p + "\n+++ b/" + p + "\n@@ -7,6 +7,7 @@ services:\n" +
                 "       - \"8080:8080\"\n     environment:\n+      - " + c.name + "=" + c.value +
                 "\n       - " + f.Neighbour(),
             c.secret);
       }},
      {"wrap:diff-side-by-side",
       [](const Draw& d) {
         // diff -y: the old line padded to a column, a bar, the new line.
         Wr f(d);
         const Cred c = f.Plain();
         std::string left = c.name + "=changeme";
         // Pads to column 62, or two past the text if that is longer, so resize never cuts.
         // "password=changeme" has 17 characters and gets 45 blanks. The type is given to std::max
         // because the size and the literal 62 differ in type.
         left.resize(std::max<std::size_t>(left.size() + 2, 62), ' ');
         return Wrapped(f.Neighbour() + std::string(50, ' ') + "  " + f.Neighbour() + "\n" + left +
                            "| " + c.name + "=" + c.value,
                        c.secret);
       }},
      {"wrap:word-diff",
       [](const Draw& d) {
         // git diff --word-diff.
         Wr f(d);
         const Cred c = f.Plain();
         // Plain holds no "+", so the closing "+}" cannot be confused with the end of the value.
         // The old value in "[-" and "-]" is random too, but only the new one is returned as the
         // secret.
         return Wrapped("@@ -2 +2 @@\n" + c.name + "=[-" + f.Alnum(12) + "-]{+" + c.value + "+}",
                        c.secret);
       }},

      // Tables and fences ------------------------------------------------------
      {"wrap:markdown-table",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // Name and value are joined only by being neighbouring cells, with backticks and a bar
         // between them and no "=" or ":". The default password symbols include neither a bar nor
         // a backtick, so the row keeps its columns.
         return Wrapped("| Variable | Value | Scope |\n|---|---|---|\n| `" + c.name + "` | `" +
                            c.value + "` | prod |\n| `LOG_LEVEL` | `info` | all |",
                        c.secret);
       }},
      {"wrap:sql-table",
       [](const Draw& d) {
         // psql and mysql print a row under its column names.
         Wr f(d);
         // Only the value is used. What names it is the column header above the row, so the drawn
         // name would never appear.
         const Cred c = f.Token();
         const std::string user = f.User();
         if (f.Below(2)) {
           // The rule under the header is as wide as its column: a 40-character value gets 41
           // dashes, one for the blank before it.
           return Wrapped(" id |  name  | api_token\n----+--------+-" +
                              std::string(c.value.size(), '-') + "\n  1 | " + user + " | " +
                              c.value + "\n(1 row)",
                          c.secret);
         }
         return Wrapped(
             "+----+--------+----------+\n| id | user   | password |\n+----+--------+-------"
             "---+\n|  1 | " +
                 user + " | " + c.value + " |\n+----+--------+----------+",
             c.secret);
       }},
      {"wrap:code-fence",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The language after the fence and the "export" are drawn separately, so the credential
         // may stand in a fence with no language at all.
         return Wrapped("Set these before you run it:\n\n```" + f.One({"env", "bash", "ini", ""}) +
                            "\n" + f.One({"export ", ""}) + c.name + "=" + c.value + "\n```",
                        c.secret);
       }},
      {"wrap:markdown-inline",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // In the first form the bold marks come between the name and the colon; in the second
         // both sides are in backticks and an ordinary remark follows.
         return f.Below(2) ? Wrapped("- **" + c.name + "**: `" + c.value + "`", c.secret)
                           : Wrapped("* `" + c.name + "`: `" + c.value + "` (keep it)", c.secret);
       }},

      // Entities and encodings -----------------------------------------------
      {"wrap:html-quot",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // The value touches the ";" that ends one entity and the "&" that begins the next, except
         // that each form draws the line differently: an object, an escaped tag and an assignment
         // with numeric quotes.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("<pre>{&quot;" + c.name + "&quot;: &quot;" + c.value +
                                "&quot;, &quot;region&quot;: &quot;eu&quot;}</pre>",
                            c.secret);
           case 1:
             return Wrapped("&lt;input type=&quot;hidden&quot; name=&quot;" + c.name +
                                "&quot; value=&quot;" + c.value + "&quot;&gt;",
                            c.secret);
           default:
             return Wrapped("<code>" + c.name + "=&#34;" + c.value + "&#34;</code>", c.secret);
         }
       }},
      {"wrap:html-numeric",
       [](const Draw& d) {
         // Template engines write "=" as &#x3D; and quotes as &#39; or &#x27;.
         Wr f(d);
         const Cred c = f.Plain();
         // Hex 3D is decimal 61, so the first two forms are the same "=" in two spellings. In the
         // third the colon is plain and the quotes are numeric.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("<td>" + c.name + "&#x3D;" + c.value + "</td>", c.secret);
           case 1:
             return Wrapped("<span>" + c.name + "&#61;" + c.value + "</span>", c.secret);
           default:
             return Wrapped("<p>" + c.name + ": &#x27;" + c.value + "&#x27;</p>", c.secret);
         }
       }},
      {"wrap:xml-entities",
       [](const Draw& d) {
         // A password with "&" or "<" is written with entities in XML.
         Wr f(d);
         // The entity goes between two drawn parts, giving text such as "...&amp;Ab12". The secret
         // is the whole as written, so stopping at the "&" or at the ";" leaves the last 4 to 7
         // characters visible.
         const std::string a = f.Password("_-."), b = f.Alnum(4 + f.Below(4));
         const std::string ent = f.One({"&amp;", "&lt;", "&gt;", "&apos;", "&quot;"});
         const std::string v = a + ent + b;
         switch (f.Below(3)) {
           case 0:
             return Wrapped("<add key=\"DbPassword\" value=\"" + v + "\" />", v);
           case 1:
             return Wrapped("<property name=\"password\">" + v + "</property>", v);
           default:
             return Wrapped("<env name=\"SMTP_PASSWORD\" value=\"" + v + "\"/>", v);
         }
       }},
      {"wrap:percent-query",
       [](const Draw& d) {
         // A query held in another URL's parameter, encoded once more.
         Wr f(d);
         const Cred c = f.Token();
         // Encoding turns "?token=" into "%3Ftoken%3D" and "&state" into "%26state". The token is
         // only letters and digits, which pass through unchanged, so the secret can be given in
         // its drawn form.
         const std::string inner =
             "/oauth/cb?" +
             std::string(f.One({"access_token", "token", "api_key", "client_secret"})) + "=" +
             c.value + "&state=" + f.Alnum(8);
         return Wrapped("https://login.example.com/continue?next=" + PercentOf(inner), c.secret);
       }},
      {"wrap:percent-value",
       [](const Draw& d) {
         // A form body or query whose password needs escapes.
         Wr f(d);
         const std::string pw = f.Password("!#%^*+=@/&:");
         // The text holds only the encoded form, so that is the secret: a password part "a@b" is
         // written "a%40b". The drawn password itself may never appear.
         const std::string enc = PercentOf(pw);
         switch (f.Below(3)) {
           case 0:
             return Wrapped("username=" + f.User() + "&password=" + enc + "&grant_type=password",
                            enc);
           case 1:
             return Wrapped(
                 "POST /login HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "\r\nuser=" +
                     f.User() + "&passwd=" + enc,
                 enc);
           default:
             // In the user information a raw "@" or "/" would end the password early, which is why
             // it is encoded here too. The path "%2F" after the port is an encoded "/".
             return Wrapped("amqp://" + f.User() + ":" + enc + "@" + f.Host() + ":5672/%2F", enc);
         }
       }},
      {"wrap:percent-name",
       [](const Draw& d) {
         // The name's "=" encoded too: a parameter written into another.
         Wr f(d);
         const Cred c = f.Plain();
         // The "%26v%3D2" at the end is "&v=2" and marks where the value stops. For a URL the
         // secret is only its password, and since encoding works byte by byte its encoded form
         // still lies within the encoded value.
         return Wrapped("redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb%3F" + c.name + "%3D" +
                            PercentOf(c.value) + "%26v%3D2",
                        PercentOf(c.secret));
       }},
      {"wrap:quoted-printable",
       [](const Draw& d) {
         // An e-mail's source: "=" is written =3D.
         Wr f(d);
         const Cred c = f.Plain();
         // The "3D" belongs to the encoded "=", so the value starts after it and not right after
         // the equals sign. Plain holds no "=" that would need the same escape.
         return Wrapped("Content-Transfer-Encoding: quoted-printable\n\nYour " + c.name + "=3D" +
                            c.value + "\nregards",
                        c.secret);
       }},
      {"wrap:json-in-json",
       [](const Draw& d) {
         // A JSON document held as a string of another.
         Wr f(d);
         const Cred c = f.Plain();
         // The first two forms carry one level of escaping, where each inner quote is a backslash
         // and a quote. The second is a bare JSON string with no object around it.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("{\"body\": \"{\\\"" + c.name + "\\\":\\\"" + c.value + "\\\"}\"}",
                            c.secret);
           case 1:
             return Wrapped("\"{\\\"host\\\": \\\"" + f.Host() + "\\\", \\\"" + c.name +
                                "\\\": \\\"" + c.value + "\\\"}\"",
                            c.secret);
           default:  // twice held
             // Each level escapes the backslash as well as the quote, so the innermost quotes come
             // out as three backslashes and a quote. Those backslashes directly after the value
             // are not part of it.
             return Wrapped("{\"msg\":\"{\\\"payload\\\":\\\"{\\\\\\\"" + c.name +
                                "\\\\\\\":\\\\\\\"" + c.value + "\\\\\\\"}\\\"}\"}",
                            c.secret);
         }
       }},
      {"wrap:json-escaped-pem",
       [](const Draw& d) {
         // A key block held in a JSON string: its lines joined by \n.
         Wr f(d);
         auto [lines, secret] = f.Pem();
         std::string joined;
         // Adds a backslash and the letter n, not a line end, so the whole key is on one line. The
         // n is itself a base64 digit and touches the next body line, so a search for runs of
         // digits has to see the escape first.
         for (const std::string& l : lines) joined += l + "\\n";
         return Wrapped("{\"type\": \"service_account\", \"private_key\": \"" + joined + "\"}",
                        secret);
       }},
      {"wrap:k8s-secret-data",
       [](const Draw& d) {
         // kubectl get secret -o yaml: each value base64.
         Wr f(d);
         const Cred c = f.Plain();
         // The value is encoded alone and the whole encoded text is the secret. That holds for a
         // URL too, although only its password was secret before, since the encoded text does not
         // show where that password begins.
         const std::string enc = Base64Of(c.value);
         const std::string key = f.One({"password", "api-token", "client-secret", "DB_PASSWORD"});
         return Wrapped("apiVersion: v1\ndata:\n  " + key + ": " + enc +
                            "\n  username: " + Base64Of(f.User()) + "\nkind: Secret\ntype: Opaque",
                        enc);
       }},
      {"wrap:k8s-secret-file",
       [](const Draw& d) {
         // A whole file as one value of a Secret: the credential is inside.
         Wr f(d);
         const Cred c = f.Any();
         const std::string file =
             f.Neighbour() + "\n" + c.name + "=" + c.value + "\n" + f.Neighbour() + "\n";
         // Base64 works on groups of three bytes, so how the credential looks depends on where it
         // starts: after "PORT=4" and its line end it begins at byte 7, one into a group. The
         // piece cannot be found by encoding the value alone, so the whole file's encoding is the
         // secret.
         const std::string enc = Base64Of(file);
         return Wrapped("apiVersion: v1\nkind: Secret\nmetadata:\n  name: app-env\ndata:\n  " +
                            f.One({".env", "app.env", "settings.ini", "config"}) + ": " + enc,
                        enc);
       }},

      // Shell ------------------------------------------------------------------
      {"wrap:printf-q",
       [](const Draw& d) {
         // printf %q and declare -p escape what the shell would read.
         Wr f(d);
         const std::string a = f.Password("_-."), b = f.Alnum(3 + f.Below(4));
         const std::string sym = f.One({"!", "$", "&", "(", ";", "'", " "});
         // A backslash stands before the symbol, as the shell would need it. The escaped spelling
         // is the secret, and a rule that ends the value at a blank, ";" or "&" would leave the
         // rest behind.
         const std::string v = a + "\\" + sym + b;
         // The second form always escapes a single quote and does not use the drawn symbol. Its
         // secret is only the part before the backslash.
         return f.Below(2) ? Wrapped("DB_PASSWORD=" + v, v)
                           : Wrapped("declare -x API_SECRET=$'" + a + "\\'" + b + "'", a);
       }},
      {"wrap:shell-quote-nest",
       [](const Draw& d) {
         // A single-quoted value inside single quotes: '\''.
         Wr f(d);
         const Cred c = f.Plain();
         // The four characters close the outer quotes, add one escaped quote and open them again,
         // so the remote shell reads the value in ordinary single quotes. Plain has no quote that
         // would upset this.
         return Wrapped(
             "ssh " + f.Host() + " 'export " + c.name + "='\\''" + c.value + "'\\''; ./deploy.sh'",
             c.secret);
       }},
      {"wrap:set-x",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The first form drops the name and leaves only the header to give the value away. The
         // "++" in the second is how a trace shows one deeper level of evaluation.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("+ curl -sS -H 'Authorization: Bearer " + c.value + "' https://" +
                                f.Host() + "/v1/me",
                            c.secret);
           case 1:
             return Wrapped("++ export " + c.name + "=" + c.value + "\n+ ./run.sh", c.secret);
           default:
             return Wrapped("+ " + c.name + "=" + c.value + "\n+ docker compose up -d", c.secret);
         }
       }},
      {"wrap:env-listing",
       [](const Draw& d) {
         // env, printenv and export -p.
         Wr f(d);
         const Cred c = f.Any();
         if (f.Below(2))
           return Wrapped("HOME=/home/app\n" + c.name + "=" + c.value + "\nSHLVL=1", c.secret);
         // Here the value is in double quotes, and the closing quote is not part of the secret.
         // Ordinary variables stand before and after it in both forms.
         return Wrapped("declare -x HOME=\"/home/app\"\ndeclare -x " + c.name + "=\"" + c.value +
                            "\"\ndeclare -x SHLVL=\"1\"",
                        c.secret);
       }},
      {"wrap:docker-inspect-env",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The opening quote stands before the name, not the value, since each entry of the array
         // is one "NAME=value" string.
         return Wrapped(
             "        \"Env\": [\n            \"PATH=/usr/local/sbin:/usr/bin\",\n"
             "            \"" +
                 c.name + "=" + c.value + "\",\n            \"" + f.Neighbour() + "\"\n" +
                 "        ],",
             c.secret);
       }},
      {"wrap:ps-ef",
       [](const Draw& d) {
         Wr f(d);
         const std::string pw = f.Password("_-.");
         const std::string pid = std::to_string(1000 + f.Below(60000));
         // mysql takes its password joined to "-p", so that entry has no blank at its end; the
         // other three pass it as a separate argument and need theirs. The host option after it
         // shows where the password stops.
         const std::string cmd =
             f.One({"mysql -u root -p", "redis-cli -a ", "sshpass -p ", "mongosh -u admin -p "}) +
             pw + " -h " + f.Host();
         return Wrapped("UID          PID    PPID  C STIME TTY          TIME CMD\napp      " + pid +
                            "   1  0 10:0" + f.Digits(1) + " pts/0    00:00:00 " + cmd,
                        pw);
       }},
      {"wrap:proc-cmdline",
       [](const Draw& d) {
         // /proc/<pid>/cmdline: arguments apart by NUL.
         Wr f(d);
         const std::string pw = f.Password("_-.");
         // Built by count, because a "\0" literal turned into a string would be empty. The
         // resulting text holds NUL bytes, so it has to be handled by its size and not as a C
         // string.
         const std::string nul(1, '\0');
         // Three ways to pass the password: after "=" in one argument, after "admin:" in one
         // argument, and as an argument of its own with a NUL between the option and it.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("mysql" + nul + "-u" + nul + "root" + nul + "--password=" + pw + nul +
                                "-h" + nul + f.Host() + nul,
                            pw);
           case 1:
             return Wrapped("curl" + nul + "-u" + nul + "admin:" + pw + nul + "https://" +
                                f.Host() + "/api" + nul,
                            pw);
           default:
             return Wrapped("node" + nul + "server.js" + nul + "--db-password" + nul + pw + nul,
                            pw);
         }
       }},
      {"wrap:strace",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         if (f.Below(2)) {
           // The line end is written as a backslash and n, two characters in the trace for one
           // byte sent, hence the - 1 in the count. "API_TOKEN=" and 32 characters make a line of
           // 44 and a reported 43.
           const std::string line = c.name + "=" + c.value + "\\n";
           return Wrapped("write(1, \"" + line + "\", " + std::to_string(line.size() - 1) +
                              ") = " + std::to_string(line.size() - 1),
                          c.secret);
         }
         const std::string pw = f.Password("_-.");
         // This form uses its own password after "admin:" in an argument list; the credential
         // drawn above is not in the text.
         return Wrapped("execve(\"/usr/bin/curl\", [\"curl\", \"-u\", \"admin:" + pw +
                            "\", \"https://" + f.Host() + "/\"], 0x7ffd" + f.Hex(8) +
                            " /* 31 vars */) = 0",
                        pw);
       }},

      // Values as languages print them ----------------------------------------
      {"wrap:python-repr",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // A dictionary, a bytes literal and the printed environment. In the bytes literal the
         // value ends at a backslash, as the line end after it is written out as an escape.
         switch (f.Below(3)) {
           case 0:
             return Wrapped("{'host': '" + f.Host() + "', '" + c.name + "': '" + c.value + "'}",
                            c.secret);
           case 1:
             return Wrapped("b'" + c.name + "=" + c.value + "\\n'", c.secret);
           default:
             return Wrapped("environ({'HOME': '/root', '" + c.name + "': '" + c.value + "'})",
                            c.secret);
         }
       }},
      {"wrap:ruby-inspect",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // A symbol key has a colon before the name and none after it; a string key is quoted and
         // has blanks around the arrow. In both the arrow is the only separator.
         return f.Below(2)
                    ? Wrapped("{:host=>\"" + f.Host() + "\", :" + c.name + "=>\"" + c.value + "\"}",
                              c.secret)
                    : Wrapped("{\"" + c.name + "\" => \"" + c.value + "\"}", c.secret);
       }},
      {"wrap:go-print",
       [](const Draw& d) {
         // fmt's %+v and %#v of a configuration struct.
         Wr f(d);
         const Cred c = f.Plain();
         // Only a URL has a value that differs from its secret, so this comparison recovers the
         // shape, which the credential does not record.
         const bool url = c.value != c.secret;
         // Every name of a drawn password holds "PASS" or "pass", and no token's or provider's
         // name does. A new password name without either would be given a token's field name here.
         const bool pass = !url && (c.name.find("ASS") != std::string::npos ||
                                    c.name.find("ass") != std::string::npos);
         const std::string field = url    ? "DatabaseURL"
                                   : pass ? f.One({"Password", "AdminPassword", "Passwd"})
                                          : f.One({"APIKey", "Token", "ClientSecret", "AuthToken"});
         // The first form prints values without quotes, so only the blank before the next field
         // ends them; the second quotes them.
         return f.Below(2) ? Wrapped("config: {Host:" + f.Host() + " Port:5432 " + field + ":" +
                                         c.value + " Debug:false}",
                                     c.secret)
                           : Wrapped("main.Config{Host:\"" + f.Host() + "\", " + field + ":\"" +
                                         c.value + "\"}",
                                     c.secret);
       }},

      // Logs and HTTP ------------------------------------------------------------
      {"wrap:logfmt",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // The value is unquoted and ends at the blank before the last field, so it must hold no
         // blank; no shape of Plain does.
         return Wrapped("time=2024-05-0" + f.Digits(1) + "T10:12:0" + f.Digits(1) +
                            "Z level=debug msg=\"connecting\" host=" + f.Host() + " " + c.name +
                            "=" + c.value + " attempt=1",
                        c.secret);
       }},
      {"wrap:json-log-headers",
       [](const Draw& d) {
         Wr f(d);
         const std::string tok = f.Alnum(32 + f.Below(20));
         const std::string h =
             f.One({"authorization", "Authorization", "x-api-key", "X-Auth-Token"});
         // The first letter tells the two spellings of the authorization header from the two that
         // begin with x. Only the former takes "Bearer ", and the secret is the token without that
         // word. Another header name beginning with "a" would get it too.
         const std::string v = h[0] == 'a' || h[0] == 'A' ? "Bearer " + tok : tok;
         return Wrapped(
             "{\"level\":\"debug\",\"msg\":\"outgoing request\",\"req\":{\"method\":\"GET\","
             "\"headers\":{\"accept\":\"application/json\",\"" +
                 h + "\":\"" + v + "\"}}}",
             tok);
       }},
      {"wrap:curl-verbose",
       [](const Draw& d) {
         Wr f(d);
         const std::string tok = f.Alnum(32 + f.Below(20));
         // Each entry carries its own separator and, where there is one, the scheme word, so the
         // token can follow directly. Only the token is returned as secret.
         const std::string h = f.One(
             {"Authorization: Bearer ", "Authorization: token ", "X-Api-Key: ", "PRIVATE-TOKEN: "});
         return Wrapped("> GET /api/v4/projects HTTP/2\r\n> Host: " + f.Host() +
                            "\r\n> user-agent: curl/8.5.0\r\n> " + h + tok +
                            "\r\n> accept: */*\r\n>\r\n"
                            "< HTTP/2 200",
                        tok);
       }},
      {"wrap:python-http-debug",
       [](const Draw& d) {
         // http.client's debug print of the bytes it sends.
         Wr f(d);
         const std::string tok = f.Alnum(40);
         // The line ends are written out as backslash escapes, so all headers are on one line and
         // the token is followed directly by a backslash and not by a real line end.
         return Wrapped("send: b'GET /v1/items HTTP/1.1\\r\\nHost: " + f.Host() +
                            "\\r\\nAuthorization: Bearer " + tok + "\\r\\nAccept: */*\\r\\n\\r\\n'",
                        tok);
       }},

      // The line itself ----------------------------------------------------------
      {"wrap:terminal-80",
       [](const Draw& d) {
         // A long line broken at the terminal's 80th column.
         Wr f(d);
         const std::string tok = f.Alnum(64 + f.Below(20));
         const std::string head =
             "export " + std::string(f.One({"API_TOKEN", "SECRET_KEY", "ACCESS_TOKEN"})) + "=";
         const std::string line = "$ " + head + tok;
         // Counts how many of the token's characters fit in the first row: 80 less the "$ " and
         // the assignment. "export API_TOKEN=" has 17 characters, so 61 of the token come before
         // the break.
         const std::size_t cut = 80 - 2 - head.size();
         // The shortest line has 2 + 17 + 64 = 83 characters, so there is always a second row and
         // substr(80) stays in range. A token of 64 cut at 61 leaves 3 below, and the secret is
         // the first 61. Shortening the token draw could remove the break.
         return Wrapped(line.substr(0, 80) + "\n" + line.substr(80), LongerPart(tok, cut));
       }},
      {"wrap:tabs",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // A tab can stand on either side of the separator, and in front of the name when the
         // first draw picks it.
         return Wrapped(
             f.One({"", "\t"}) + c.name + f.One({"\t=\t", "\t= ", ":\t", "=\t"}) + c.value,
             c.secret);
       }},
      {"wrap:crlf",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Any();
         // The value is followed by a carriage return before the line feed, and that byte is not
         // part of the secret.
         return Wrapped(f.Neighbour() + "\r\n" + c.name + f.One({"=", ": "}) + c.value + "\r\n" +
                            f.Neighbour() + "\r\n",
                        c.secret);
       }},
      {"wrap:trailing-comment",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // Plain has no "#", ";" or quote, so the first such mark after the value is where the
         // value has ended. A quoted value closes before the comment; the other two end at a
         // blank.
         switch (f.Below(3)) {
           case 0:
             return Wrapped(c.name + " = \"" + c.value + "\"  # rotated 2024-0" + f.Digits(1),
                            c.secret);
           case 1:
             return Wrapped(c.name + "=" + c.value + " # prod only", c.secret);
           default:
             return Wrapped(c.name + " = " + c.value + " ; set by ops", c.secret);
         }
       }},
      {"wrap:punctuation-after",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         // The mark directly after the value is a comma, a bracket, a semicolon or a quote, none
         // of which Plain can hold, so it is never part of the secret. In the last form the quotes
         // enclose the name as well.
         switch (f.Below(4)) {
           case 0:
             return Wrapped("Use " + c.name + "=" + c.value + ", then restart.", c.secret);
           case 1:
             return Wrapped("(" + c.name + "=" + c.value + ")", c.secret);
           case 2:
             return Wrapped(c.name + "=" + c.value + "; export " + c.name, c.secret);
           default:
             return Wrapped("\"" + c.name + "=" + c.value + "\"", c.secret);
         }
       }},
      {"wrap:unicode-quotes",
       [](const Draw& d) {
         Wr f(d);
         const Cred c = f.Plain();
         const std::string open =
             f.One({"\xE2\x80\x9C", "\xE2\x80\x98", "\xC2\xAB", "\xE3\x80\x8C"});
         // Picks the partner of the opening mark. The final branch takes whatever is left, so a
         // new opening mark needs a branch of its own or it would be closed by the corner bracket.
         const std::string close = open == "\xE2\x80\x9C"   ? "\xE2\x80\x9D"
                                   : open == "\xE2\x80\x98" ? "\xE2\x80\x99"
                                   : open == "\xC2\xAB"     ? "\xC2\xBB"
                                                            : "\xE3\x80\x8D";
         // Word processors and chat clients turn straight quotes curly.
         switch (f.Below(3)) {
           case 0:
             return Wrapped(c.name + " = " + open + c.value + close, c.secret);
           case 1:
             return Wrapped(open + c.name + close + ": " + open + c.value + close, c.secret);
           default:
             return Wrapped("Then set " + c.name + "=" + open + c.value + close + " and restart.",
                            c.secret);
         }
       }},
      {"wrap:fullwidth-colon",
       [](const Draw& d) {
         Wr f(d);
         // A password after a name in Japanese, Chinese or English; a token
         // after a token's name.
         Cred c = f.Below(2) ? f.NamedPassword("_-.") : f.Token();
         // A password's name is replaced by one from the list, while a token keeps the name it was
         // drawn with, so name and value still agree. The test on the name works as in
         // wrap:go-print.
         const std::string name =
             c.name.find("ASS") != std::string::npos || c.name.find("ass") != std::string::npos
                 ? f.One({"password",
                          "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC"
                          "\xE3\x83\x89",
                          "\xE5\xAF\x86\xE7\xA0\x81", "db_password"})
                 : c.name;
         // The three bytes are the wide colon U+FF1A. It may touch the value directly, so there is
         // not always a blank to split on.
         return Wrapped(name + "\xEF\xBC\x9A" + f.One({"", " "}) + c.value, c.secret);
       }},
      {"wrap:invisible-characters",
       [](const Draw& d) {
         // Copied from a web page or a chat: a no-break space after the
         // colon, a zero-width space or soft hyphen inside the name.
         Wr f(d);
         const Cred c = f.Plain();
         // Zero-width space, soft hyphen and word joiner, each in UTF-8. They are used only in the
         // form that splits the name.
         const std::string mark = f.One({"\xE2\x80\x8B", "\xC2\xAD", "\xE2\x81\xA0"});
         // From 1 to one less than the name's length, so the mark always has part of the name on
         // both sides. The shortest name drawn has six characters, which keeps the bound above
         // zero.
         const std::size_t cut = 1 + f.Below(c.name.size() - 1);
         switch (f.Below(3)) {
           case 0:
             return Wrapped(c.name + ":\xC2\xA0" + c.value, c.secret);
           case 1:
             return Wrapped(c.name.substr(0, cut) + mark + c.name.substr(cut) + "=" + c.value,
                            c.secret);
           default:
             // A byte order mark touches the name, and a narrow no-break space stands between the
             // ordinary blank and the value. Neither belongs to the secret.
             return Wrapped("\xEF\xBB\xBF" + c.name + " = \xE2\x80\xAF" + c.value, c.secret);
         }
       }},
      {"wrap:xml-cdata",
       [](const Draw& d) {
         Wr f(d);
         // "<", ">" and "&" may stand raw inside CDATA, so they are drawn and the secret is the
         // password unescaped. "]" is not among the symbols, so the section cannot end early.
         const std::string pw = f.Password("!#%^*_-+.~<>&");
         const std::string tag = f.One({"password", "secret", "passphrase", "adminPassword"});
         return Wrapped("<" + tag + "><![CDATA[" + pw + "]]></" + tag + ">", pw);
       }},
      {"wrap:name-value-pair",
       [](const Draw& d) {
         // A value whose name stands in the member before it.
         Wr f(d);
         const Cred c = f.Plain();
         // In each form the credential's name is itself the value of a member called name, and the
         // secret belongs to the next member called value. The word right beside the secret says
         // nothing about it.
         switch (f.Below(4)) {
           case 0:  // A Kubernetes container's environment.
             return Wrapped("        env:\n        - name: " + c.name + "\n          value: \"" +
                                c.value + "\"\n        - name: LOG_LEVEL\n          value: info",
                            c.secret);
           case 1:  // An ECS task definition.
             return Wrapped("\"environment\": [\n  {\"name\": \"" + c.name + "\", \"value\": \"" +
                                c.value + "\"},\n  {\"name\": \"PORT\", \"value\": \"8080\"}\n]",
                            c.secret);
           case 2:  // aws ssm get-parameter --with-decryption.
             // The name is the last part of a path, and the type stands between it and the value,
             // so the two are not even on neighbouring lines.
             return Wrapped("{\n    \"Parameter\": {\n        \"Name\": \"/prod/app/" + c.name +
                                "\",\n        \"Type\": \"SecureString\",\n        \"Value\": \"" +
                                c.value + "\",\n        \"Version\": 3\n    }\n}",
                            c.secret);
           default:  // HCL's list of objects.
             return Wrapped(
                 "  set {\n    name  = \"" + c.name + "\"\n    value = \"" + c.value + "\"\n  }",
                 c.secret);
         }
       }},
      {"wrap:sse-data",
       [](const Draw& d) {
         // A server-sent event stream.
         Wr f(d);
         const Cred c = f.Plain();
         // The credential is JSON behind the "data: " field, and the empty line at the end closes
         // the event.
         return Wrapped("event: config\ndata: {\"" + c.name + "\":\"" + c.value + "\"}\n\n",
                        c.secret);
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
