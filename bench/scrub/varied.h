// Varied tool output, as a coding agent's shell commands bring it back: code,
// logs, JSON, lockfile lines, diffs and command output, with credentials and
// personal data sprinkled in. Drawn from a fixed seed, so every run and every
// build scrubs the same text; every secret and address is drawn afresh, so an
// event numbers many distinct values, as real output does.
//
// `dense`: a credential or an identifier in almost every block, as in the
// output of a command that dumps an environment or a user table.
#pragma once

#include <cctype>
#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>

namespace tolvin::bench {

// The pieces both generators draw from: random ids, times and encodings,
// all from one seeded engine.
class RandomPieces {
 protected:
  explicit RandomPieces(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  template <std::size_t N>
  const char* Pick(const char* const (&from)[N]) {
    return from[Below(N)];
  }
  std::string Chars(std::string_view alphabet, std::size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[Below(static_cast<std::uint32_t>(alphabet.size()))];
    return s;
  }
  std::string Hex(std::size_t n) { return Chars("0123456789abcdef", n); }
  std::string Alnum(std::size_t n) {
    return Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", n);
  }
  std::string Base64(std::size_t n) {
    return Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", n);
  }
  std::string Uuid() {
    return fmt::format("{}-{}-4{}-{}{}-{}", Hex(8), Hex(4), Hex(3), "89ab"[Below(4)], Hex(3),
                       Hex(12));
  }
  std::string Ident() {
    static const char* const kWords[] = {"user",   "order",  "item",    "cache", "retry",
                                         "config", "parse",  "handler", "token", "session",
                                         "buffer", "client", "worker",  "queue", "index"};
    std::string s = Pick(kWords);
    if (Below(2) == 0) s += std::string(1, '_') + Pick(kWords);
    return s;
  }
  std::string Time() {
    return fmt::format("2026-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", 1 + Below(12), 1 + Below(28),
                       Below(24), Below(60), Below(60), Below(1000));
  }

  std::mt19937 rng_;
};

class VariedText : RandomPieces {
 public:
  explicit VariedText(std::uint32_t seed = 1, bool dense = false)
      : RandomPieces(seed), dense_(dense) {}

  std::string Make(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
      switch (Below(7)) {
        case 0:
          Code(out);
          break;
        case 1:
          Logs(out);
          break;
        case 2:
          Json(out);
          break;
        case 3:
          Lockfile(out);
          break;
        case 4:
          Diff(out);
          break;
        case 5:
          Command(out);
          break;
        default:
          Prose(out);
          break;
      }
      if (Below(dense_ ? 2 : 40) == 0) Secret(out);
      if (Below(dense_ ? 2 : 25) == 0) Personal(out);
    }
    // Cut at a line's end, so no secret is cut in two.
    const std::size_t nl = out.rfind('\n', bytes);
    out.resize(nl == std::string::npos ? bytes : nl + 1);
    return out;
  }

 private:
  std::string Ip() {
    return fmt::format("{}.{}.{}.{}", 10 + Below(200), Below(256), Below(256), 1 + Below(254));
  }

  void Code(std::string& out) {
    const std::string f = Ident(), a = Ident(), b = Ident();
    switch (Below(3)) {
      case 0:
        out += fmt::format(
            "def {}({}, {}=None):\n    \"\"\"Return the {} for {}.\"\"\"\n"
            "    if {} is None:\n        {} = {}\n    for i in range(len({})):\n"
            "        if {}[i] > {}:\n            return {}[i]\n    raise KeyError('{}')\n\n",
            f, a, b, a, b, b, b, Below(100), a, a, Below(1000), a, f);
        break;
      case 1:
        out += fmt::format(
            "func (s *Server) {}(ctx context.Context, {} string) (*{}, error) {{\n"
            "\tctx, cancel := context.WithTimeout(ctx, {}*time.Millisecond)\n\tdefer cancel()\n"
            "\tres, err := s.store.Get(ctx, {})\n\tif err != nil {{\n"
            "\t\treturn nil, fmt.Errorf(\"{}: %w\", err)\n\t}}\n\treturn res, nil\n}}\n\n",
            f, a, b, 100 * (1 + Below(50)), a, f);
        break;
      default:
        out += fmt::format(
            "export async function {}({}: string): Promise<{}[]> {{\n"
            "  const res = await fetch(`/api/v{}/{}/${{{}}}`);\n"
            "  if (!res.ok) throw new Error(`{} failed: ${{res.status}}`);\n"
            "  return (await res.json()) as {}[];\n}}\n\n",
            f, a, b, 1 + Below(3), b, a, f, b);
    }
  }

  void Logs(std::string& out) {
    static const char* const kLevels[] = {"INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    for (int i = 0, n = 3 + static_cast<int>(Below(8)); i < n; ++i) {
      out += fmt::format(
          "{} {} [{}-{}] request_id={} method={} path=/api/v2/{}/{} status={} dur={}ms peer={}\n",
          Time(), Pick(kLevels), Ident(), Below(8), Uuid(), Below(4) == 0 ? "POST" : "GET", Ident(),
          Below(100000), Below(10) == 0 ? 503 : 200, Below(900), Ip());
    }
  }

  void Json(std::string& out) {
    out += "{\"data\":[";
    for (int i = 0, n = 1 + static_cast<int>(Below(5)); i < n; ++i) {
      if (i > 0) out += ',';
      out += fmt::format(
          "{{\"id\":\"{}\",\"type\":\"{}\",\"created_at\":\"{}\",\"attributes\":{{\"name\":\"{}\","
          "\"count\":{},\"ratio\":{}.{},\"tags\":[\"{}\",\"{}\"],\"url\":\"https://api.example.com/"
          "v1/{}/{}\"}}}}",
          Uuid(), Ident(), Time(), Ident(), Below(5000), Below(10), Below(1000), Ident(), Ident(),
          Ident(), Below(100000));
    }
    out += fmt::format("],\"meta\":{{\"page\":{},\"total\":{}}}}}\n", Below(50), Below(100000));
  }

  void Lockfile(std::string& out) {
    for (int i = 0, n = 2 + static_cast<int>(Below(6)); i < n; ++i) {
      const std::string pkg = Ident();
      const std::string ver = fmt::format("{}.{}.{}", Below(10), Below(30), Below(20));
      switch (Below(3)) {
        case 0:
          out += fmt::format(
              "    \"node_modules/{}\": {{\n      \"version\": \"{}\",\n"
              "      \"resolved\": \"https://registry.npmjs.org/{}/-/{}-{}.tgz\",\n"
              "      \"integrity\": \"sha512-{}==\"\n    }},\n",
              pkg, ver, pkg, pkg, ver, Base64(86));
          break;
        case 1:
          out += fmt::format(
              "[[package]]\nname = \"{}\"\nversion = \"{}\"\n"
              "source = \"registry+https://github.com/rust-lang/crates.io-index\"\n"
              "checksum = \"{}\"\n\n",
              pkg, ver, Hex(64));
          break;
        default:
          out += fmt::format("github.com/{}/{} v{} h1:{}=\n", Ident(), pkg, ver, Base64(43));
      }
    }
  }

  void Diff(std::string& out) {
    const std::string file = fmt::format("src/{}/{}.py", Ident(), Ident());
    out += fmt::format(
        "diff --git a/{} b/{}\nindex {}..{} 100644\n--- a/{}\n+++ b/{}\n@@ -{},7 +{},8 @@ def "
        "{}(self):\n",
        file, file, Hex(7), Hex(7), file, file, Below(400), Below(400), Ident());
    for (int i = 0, n = 4 + static_cast<int>(Below(8)); i < n; ++i) {
      const char mark = " +-"[Below(3)];
      out += fmt::format("{}        self.{} = {}({}, timeout={})\n", mark, Ident(), Ident(),
                         Ident(), Below(60));
    }
  }

  void Command(std::string& out) {
    switch (Below(4)) {
      case 0:
        for (int i = 0, n = 3 + static_cast<int>(Below(8)); i < n; ++i) {
          out += fmt::format("-rw-r--r--  1 dev dev {:>8} Mar {:>2} {:02}:{:02} {}.{}\n",
                             Below(200000), 1 + Below(28), Below(24), Below(60), Ident(),
                             Pick({"py", "go", "ts", "json", "md"}));
        }
        break;
      case 1:
        for (int i = 0, n = 3 + static_cast<int>(Below(6)); i < n; ++i) {
          out += fmt::format("{} {} the {} path for {}\n", Hex(12),
                             Pick({"Fix", "Add", "Refactor", "Bump"}), Ident(), Ident());
        }
        break;
      case 2:
        out += fmt::format(
            "============================= test session starts "
            "==============================\ncollected {} items\n\ntests/test_{}.py ........"
            "..F...                                [ {}%]\n\nFAILED tests/test_{}.py::test_{} - "
            "AssertionError: assert {} == {}\n{} failed, {} passed in {}.{}s\n",
            Below(500), Ident(), Below(100), Ident(), Ident(), Below(100), Below(100), Below(3),
            Below(500), Below(60), Below(100));
        break;
      default:
        out += fmt::format(
            "npm WARN deprecated {}@{}.{}.{}: this package is no longer supported\n"
            "added {} packages, and audited {} packages in {}s\n{} vulnerabilities ({} moderate)\n",
            Ident(), Below(9), Below(20), Below(9), Below(2000), Below(2000), Below(60), Below(9),
            Below(5));
    }
  }

  void Prose(std::string& out) {
    out += fmt::format(
        "The {} handler now retries {} times before it gives up; see {} for the {} budget.\n",
        Ident(), Below(9), Ident(), Ident());
  }

  void Secret(std::string& out) {
    switch (Below(7)) {
      case 0:
        out += fmt::format("AWS_ACCESS_KEY_ID=AKIA{}\nAWS_SECRET_ACCESS_KEY={}\n",
                           Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16), Base64(40));
        break;
      case 1:
        out += fmt::format("GITHUB_TOKEN=ghp_{}\n", Alnum(36));
        break;
      case 2:
        out += fmt::format("SLACK_BOT_TOKEN=xoxb-{}-{}-{}\n", Below(900000000) + 100000000,
                           Below(900000000) + 100000000, Alnum(24));
        break;
      case 3:
        out += fmt::format("DATABASE_URL=postgres://app:{}@db-{}.internal:5432/app\n", Alnum(20),
                           Below(9));
        break;
      case 4:
        out +=
            fmt::format("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.{}.{}\n", Alnum(48), Alnum(43));
        break;
      case 5:
        out += fmt::format("stripe_key = \"sk_live_{}\"\n", Alnum(24));
        break;
      default:
        out += "-----BEGIN RSA PRIVATE KEY-----\n";
        for (int i = 0; i < 6; ++i) out += Base64(64) + "\n";
        out += "-----END RSA PRIVATE KEY-----\n";
    }
  }

  void Personal(std::string& out) {
    static const char* const kNames[] = {"jane.doe", "j.smith", "k.tanaka", "a.mueller",
                                         "m.rossi",  "l.chen",  "p.silva",  "o.novak"};
    static const char* const kDomains[] = {"example.com", "corp.example.org", "mail.example.net"};
    switch (Below(4)) {
      case 0:
        out += fmt::format("Author: {} <{}{}@{}>\n", Pick(kNames), Pick(kNames), Below(100),
                           Pick(kDomains));
        break;
      case 1:
        out +=
            fmt::format("contact: {}{}@{}, phone +1 {}{}{}-555-{:04}\n", Pick(kNames), Below(1000),
                        Pick(kDomains), 2 + Below(8), Below(10), Below(10), Below(10000));
        break;
      case 2:
        out += fmt::format("ssh login from {} for user {} at {}\n", Ip(), Pick(kNames), Time());
        break;
      default:
        out += fmt::format("{{\"email\":\"{}{}@{}\",\"ip\":\"{}\"}}\n", Pick(kNames), Below(1000),
                           Pick(kDomains), Ip());
    }
  }

  bool dense_;
};

// Identifier-dense output, one line at a time, each drawn at random from
// eight kinds: Python `def` lines, timestamped log lines with a request id,
// small JSON objects, lockfile lines with their integrity hashes, added diff
// lines, commits with their author, prose, and `ls -la` lines, one in twenty
// of which is an exported access key id instead. Every line is full of
// tokens that look like secrets or addresses to a screen (hex, UUIDs, base64,
// e-mail addresses) and almost none is one, so the detectors' work is all
// in telling them apart.
class IdentText : RandomPieces {
 public:
  explicit IdentText(std::uint32_t seed = 1) : RandomPieces(seed) {}

  std::string Make(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 512);
    while (out.size() < bytes) Line(out);
    const std::size_t nl = out.rfind('\n', bytes);
    out.resize(nl == std::string::npos ? bytes : nl + 1);
    return out;
  }

 private:
  void Line(std::string& out) {
    static const char* const kNames[] = {"Jane Doe",     "John Smith",  "Kenji Tanaka",
                                         "Anna Mueller", "Marco Rossi", "Li Chen",
                                         "Paula Silva",  "Oleg Novak"};
    switch (Below(8)) {
      case 0:
        out += fmt::format("def {}(self, {}: str, {}: int = {}) -> dict:\n", Ident(), Ident(),
                           Ident(), Below(100));
        break;
      case 1:
        out += fmt::format("{} {} [{}] request_id={} path=/api/v2/{}/{} status={} dur={}ms\n",
                           Time(), Pick({"INFO", "DEBUG", "WARN", "ERROR"}), Ident(), Uuid(),
                           Ident(), Below(100000), Below(10) == 0 ? 503 : 200, Below(900));
        break;
      case 2:
        out += fmt::format("{{\"id\":\"{}\",\"{}\":{},\"{}\":\"{}\",\"ok\":{}}}\n", Uuid(), Ident(),
                           Below(100000), Ident(), Ident(), Below(2) ? "true" : "false");
        break;
      case 3:
        out += fmt::format("      \"integrity\": \"sha512-{}==\",\n", Base64(86));
        break;
      case 4:
        out += fmt::format("+        self.{} = {}({}, timeout={})\n", Ident(), Ident(), Ident(),
                           Below(60));
        break;
      case 5: {
        const char* name = Pick(kNames);
        std::string mail(name);
        for (char& c : mail) c = c == ' ' ? '.' : static_cast<char>(std::tolower(c));
        out += fmt::format("commit {}\nAuthor: {} <{}@example.com>\n", Hex(40), name, mail);
        break;
      }
      case 6:
        out += fmt::format(
            "The {} handler now retries {} times before it gives up; see {} for the {} budget.\n",
            Ident(), Below(9), Ident(), Ident());
        break;
      default:
        if (Below(20) == 0) {
          out += fmt::format("export AWS_ACCESS_KEY_ID=AKIA{}\n",
                             Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16));
        } else {
          out += fmt::format("-rw-r--r--  1 dev dev {:>8} Mar {:>2} {:02}:{:02} {}.{}\n",
                             Below(200000), 1 + Below(28), Below(24), Below(60), Ident(),
                             Pick({"py", "go", "ts", "json", "md"}));
        }
    }
  }
};

}  // namespace tolvin::bench
