// Corpus kinds of commands written in syntaxes other than a shell's line:
// an XML build or CI file's attribute, element text, CDATA and argument
// elements, a program's call of a tool with literal arguments, a form's or
// a query's encoded value, a container's command: and args: lists, exec
// forms and a program's argument arrays, string literals joined by a
// language, a command quoted to a remote or another user's shell, fed to
// one on a here-document or behind env and xargs; and the bodies of
// encrypted files (Ansible Vault, armoured OpenPGP and age, sops' values).
// Beside them, the same syntaxes without a secret, which arrive whole.
// Every field is drawn from the generator.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class S18 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Host() { return ServerHost(); }
  std::string User() { return ServiceUser(); }
  // A command line as its words, one of which is the password: what a
  // build, a manifest or a program runs.
  struct Words {
    std::vector<std::string> words;
    std::string secret;
  };
  Words Command(std::string_view symbols = "!#%^*_-+=.~") {
    const std::string pw = Password(symbols);
    switch (Below(6)) {
      case 0:
        return {{"mysql", "-h", Host(), "-u", User(), "-p" + pw, "appdb"}, pw};
      case 1:
        return {{"redis-cli", "-h", Host(), "-a", pw, "--no-auth-warning", "ping"}, pw};
      case 2:
        return {{"sshpass", "-p", pw, "ssh", User() + "@" + Host(), "uptime"}, pw};
      case 3:
        return {{"rabbitmqctl", "add_user", User(), pw}, pw};
      case 4:
        return {{"mongosh", "--host", Host(), "-u", User(), "-p", pw, "--quiet"}, pw};
      default:
        return {{"ldapsearch", "-x", "-H", "ldap://" + Host(), "-D", "cn=admin,dc=corp", "-w", pw,
                 "-b", "dc=corp"},
                pw};
    }
  }
};

WrittenSecret S18W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

std::string Joined(const std::vector<std::string>& words, std::string_view sep,
                   std::string_view quote = "") {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += std::string(quote) + words[i] + std::string(quote);
  }
  return out;
}

// The command as a shell line (no word of these needs quoting).
std::string Line(const std::vector<std::string>& words) { return Joined(words, " "); }

// `s` as an XML attribute's value writes it.
std::string XmlEscaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '"') {
      out += "&quot;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// `s` as a form encodes it: "+" for a blank, punctuation as %XX.
std::string FormEncoded(std::string_view s, bool plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ' && plus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Base64 text of `n` characters, wrapped at `width`.
std::string Armoured(Drawn& f, std::size_t n, std::size_t width, std::string_view indent = "") {
  const std::string body = f.From(kDrawBase64, n);
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += width) {
    out += std::string(indent) + body.substr(i, width) + "\n";
  }
  return out;
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec18SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A build or CI file's XML: Ant's and MSBuild's exec tasks, a
      // Jenkins job's shell step, the step's text in CDATA.
      {"sec18:xml-build-commands",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         const std::string line = Line(words);
         switch (f.Below(4)) {
           case 0:
             return S18W(
                 "<target name=\"seed\">\n  <exec executable=\"sh\" failonerror=\"true\" "
                 "command=\"" +
                     XmlEscaped(line) + "\"/>\n</target>",
                 pw);
           case 1:
             return S18W("<Target Name=\"Migrate\" AfterTargets=\"Build\">\n  <Exec Command=\"" +
                             XmlEscaped(line) + " &gt; migrate.log\" />\n</Target>",
                         pw);
           case 2:
             return S18W("<builders>\n  <hudson.tasks.Shell>\n    <command>" + XmlEscaped(line) +
                             "</command>\n  </hudson.tasks.Shell>\n</builders>",
                         pw);
           default:
             return S18W("<script><![CDATA[\nset -e\n" + line + "\n]]></script>", pw);
         }
       }},
      // A build or job file that names the tool and lists its arguments:
      // Ant's <arg> elements, Maven's <argument>s, a scheduled task's
      // <Arguments>, a launchd job's ProgramArguments.
      {"sec18:xml-argument-elements",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         std::string out;
         switch (f.Below(4)) {
           case 0:
             out = "<exec executable=\"" + words[0] + "\" failonerror=\"true\">\n";
             for (std::size_t i = 1; i < words.size(); ++i) {
               out += "  <arg value=\"" + words[i] + "\"/>\n";
             }
             return S18W(out + "</exec>", pw);
           case 1:
             out = "<configuration>\n  <executable>" + words[0] + "</executable>\n  <arguments>\n";
             for (std::size_t i = 1; i < words.size(); ++i) {
               out += "    <argument>" + words[i] + "</argument>\n";
             }
             return S18W(out + "  </arguments>\n</configuration>", pw);
           case 2:
             return S18W("<Actions Context=\"Author\">\n  <Exec>\n    <Command>" + words[0] +
                             "</Command>\n    <Arguments>" +
                             Line(std::vector<std::string>(words.begin() + 1, words.end())) +
                             "</Arguments>\n  </Exec>\n</Actions>",
                         pw);
           default:
             out = "<key>ProgramArguments</key>\n<array>\n  <string>/usr/local/bin/" + words[0] +
                   "</string>\n";
             for (std::size_t i = 1; i < words.size(); ++i) {
               out += "  <string>" + words[i] + "</string>\n";
             }
             return S18W(out + "</array>", pw);
         }
       }},
      // A program's call that runs a tool with literal arguments.
      {"sec18:program-calls",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         const std::vector<std::string> rest(words.begin() + 1, words.end());
         switch (f.Below(5)) {
           case 0:
             return S18W(
                 "const child = spawn('" + words[0] + "', [" + Joined(rest, ", ", "'") + "]);", pw);
           case 1:
             return S18W("Process.Start(\"" + words[0] + ".exe\", \"" + Line(rest) + "\");", pw);
           case 2: {
             std::string chain = "Command::new(\"" + words[0] + "\")";
             for (const std::string& w : rest) chain += ".arg(\"" + w + "\")";
             return S18W("let out = " + chain + ".output()?;", pw);
           }
           case 3:
             return S18W("Process p = Runtime.getRuntime().exec(new String[]{" +
                             Joined(words, ", ", "\"") + "});",
                         pw);
           default:
             return S18W("execFileSync(\"" + words[0] + "\", [" + Joined(rest, ", ", "\"") +
                             "], { stdio: \"inherit\" });",
                         pw);
         }
       }},
      // A command sent as a form's or a query's value.
      {"sec18:url-encoded-commands",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+.~");
         const std::string line = Line(words);
         switch (f.Below(3)) {
           case 0:
             return S18W(
                 "POST /api/v1/exec HTTP/1.1\nContent-Type: application/x-www-form-"
                 "urlencoded\n\ncmd=" +
                     FormEncoded(line, true) + "&timeout=30",
                 pw);
           case 1:
             return S18W("GET /console/run?shell=bash&command=" + FormEncoded(line, false) +
                             "&tty=0 HTTP/1.1",
                         pw);
           default:
             return S18W("[pid 4121] webhook payload: action=run&cmd=" + FormEncoded(line, true) +
                             "&ref=main",
                         pw);
         }
       }},
      // A command as a list: a container's command: and args:, a YAML flow
      // sequence, a Dockerfile's exec form, a program's argument array.
      {"sec18:list-commands",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         switch (f.Below(5)) {
           case 0: {
             std::string args;
             for (std::size_t i = 1; i < words.size(); ++i) {
               args += "            - \"" + words[i] + "\"\n";
             }
             return S18W("      containers:\n        - name: seed\n          image: " +
                             std::string(f.One({"mysql:8.4", "redis:7", "alpine:3.20"})) +
                             "\n          command:\n            - " + words[0] +
                             "\n          args:\n" + args,
                         pw);
           }
           case 1:
             return S18W("        command: [" + Joined(words, ", ") + "]\n", pw);
           case 2:
             return S18W("ENTRYPOINT [" + Joined(words, ", ", "\"") + "]", pw);
           case 3:
             return S18W("subprocess.run([" + Joined(words, ", ", "'") + "], check=True)", pw);
           default:
             return S18W("cmd = \" \".join([" + Joined(words, ", ", "\"") + "])", pw);
         }
       }},
      // String literals a program joins into the command it runs.
      {"sec18:joined-literals",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         const std::string line = Line(words);
         const std::size_t at = line.find(pw);
         const std::string head = line.substr(0, at), tail = line.substr(at + pw.size());
         switch (f.Below(4)) {
           case 0:
             return S18W("os.system(\"" + head + "\" + \"" + pw + "\" + \"" + tail + "\")", pw);
           case 1:
             return S18W("execSync('" + head + "' + '" + pw + "' + '" + tail + "');", pw);
           case 2:
             return S18W("shell_exec('" + head + "' . '" + pw + "' . '" + tail + "');", pw);
           default:
             return S18W(
                 "subprocess.check_call('" + head + "' '" + pw + "' '" + tail + "', shell=True)",
                 pw);
         }
       }},
      // A command quoted to a remote or another user's shell, fed to one on
      // a here-document, or behind env and xargs.
      {"sec18:remote-shell-commands",
       [](const Draw& d) {
         S18 f(d);
         const auto [words, pw] = f.Command("!#%^*_-+=.~");
         const std::string line = Line(words);
         switch (f.Below(7)) {
           case 0:
             return S18W("ssh " + f.User() + "@" + f.Host() + " \"" + line + "\"", pw);
           case 1:
             return S18W("kubectl exec -it deploy/api -n prod -- sh -c '" + line + "'", pw);
           case 2:
             return S18W("docker exec -i app_db_1 bash -c \"" + line + "\"", pw);
           case 3:
             return S18W("su - postgres -c '" + line + "'", pw);
           case 4:
             return S18W("sudo sh -c \"" + line + " > /var/log/seed.log 2>&1\"", pw);
           case 5:
             return S18W("ssh " + f.User() + "@" + f.Host() + " <<'EOF'\nset -e\n" + line + "\nEOF",
                         pw);
           default:
             return S18W("env -i PATH=/usr/bin " + line, pw);
         }
       }},
      // The bodies of encrypted files: the secret in another form.
      {"sec18:encrypted-bodies",
       [](const Draw& d) {
         S18 f(d);
         switch (f.Below(5)) {
           case 0: {
             std::string body;
             const std::size_t lines = 3 + f.Below(5);
             for (std::size_t i = 0; i < lines; ++i) body += f.Hex(80) + "\n";
             body += f.Hex(2 * (4 + f.Below(30))) + "\n";
             body.pop_back();
             return S18W("$ cat group_vars/prod/vault.yml\n$ANSIBLE_VAULT;1.1;AES256\n" + body,
                         body);
           }
           case 1: {
             std::string body;
             for (std::size_t i = 0; i < 4 + f.Below(3); ++i) {
               body += (i > 0 ? "\n          " : "") + f.Hex(80);
             }
             return S18W("db_password: !vault |\n          $ANSIBLE_VAULT;1.2;AES256;" +
                             std::string(f.One({"prod", "dev", "stage"})) + "\n          " + body +
                             "\ndb_user: " + f.User(),
                         body);
           }
           case 2: {
             const std::string data = f.From(kDrawBase64, 12 + f.Below(40));
             return S18W("    password: ENC[AES256_GCM,data:" + data +
                             ",iv:" + f.From(kDrawBase64, 43) + "=,tag:" + f.From(kDrawBase64, 22) +
                             "==,type:str]",
                         data);
           }
           case 3: {
             std::string body = Armoured(f, 64 * (2 + f.Below(4)) + 4 * f.Below(12), 64);
             body += "=" + f.From(kDrawBase64, 4);
             return S18W("-----BEGIN PGP MESSAGE-----\n\n" + body + "\n-----END PGP MESSAGE-----",
                         body);
           }
           default: {
             std::string body = Armoured(f, 64 * (2 + f.Below(3)) + 4 * f.Below(12), 64);
             body.pop_back();
             return S18W("-----BEGIN AGE ENCRYPTED FILE-----\n" + body +
                             "\n-----END AGE ENCRYPTED FILE-----",
                         body);
           }
         }
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Dev18Kinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // Build and CI files' commands without a secret.
      {"sec18:xml-build-files",
       [](const Draw& d) {
         S18 f(d);
         const std::string module = f.One({"api", "core", "web", "worker"});
         switch (f.Below(3)) {
           case 0:
             return "<exec executable=\"mvn\" failonerror=\"true\">\n  <arg value=\"-pl\"/>\n  "
                    "<arg value=\"" +
                    module + "\"/>\n  <arg value=\"-DskipTests\"/>\n</exec>";
           case 1:
             return "<Exec Command=\"dotnet test &quot;" + module +
                    ".Tests.csproj&quot; --no-build -c Release\" />";
           default:
             return "<command>docker build -t registry.example.com/" + module +
                    ":$BUILD_NUMBER .</command>";
         }
       }},
      // Container commands and arguments without a secret.
      {"sec18:manifest-commands",
       [](const Draw& d) {
         S18 f(d);
         const std::string port = std::to_string(8000 + f.Below(1000));
         switch (f.Below(3)) {
           case 0:
             return "          command: [redis-server, --port, \"" + port +
                    "\", --appendonly, \"yes\"]";
           case 1:
             return "          command:\n            - mysqld\n          args:\n            - "
                    "--max-connections=200\n            - --port=" +
                    port + "\n";
           default:
             return "CMD [\"gunicorn\", \"-w\", \"4\", \"-b\", \"0.0.0.0:" + port +
                    "\", \"app:wsgi\"]";
         }
       }},
      // Programs' calls of tools whose arguments are variables or none
      // is a secret.
      {"sec18:program-calls-without-secrets",
       [](const Draw& d) {
         S18 f(d);
         const std::string host = f.Host();
         switch (f.Below(3)) {
           case 0:
             return "const child = spawn('redis-cli', ['-h', '" + host +
                    "', '-a', process.env.REDIS_PASSWORD, 'ping']);";
           case 1:
             return "execFileSync(\"sshpass\", [\"-p\", secret, \"ssh\", \"" + host +
                    "\", \"uptime\"]);";
           default:
             return "Command::new(\"mysql\").arg(\"-h\").arg(\"" + host +
                    "\").arg(\"--login-path=ci\").status()?;";
         }
       }},
      // What encrypted files' formats publish beside their bodies.
      {"sec18:encrypted-file-metadata",
       [](const Draw& d) {
         S18 f(d);
         switch (f.Below(2)) {
           case 0:
             return "sops:\n    kms:\n        - arn: arn:aws:kms:eu-west-1:" + f.Digits(12) +
                    ":alias/sops-" + f.One({"prod", "stage", "dev"}) +
                    "\n    lastmodified: \"2026-03-0" + std::to_string(1 + f.Below(9)) +
                    "T10:00:00Z\"\n    unencrypted_suffix: _unencrypted\n    version: 3.9.1";
           default:
             return std::string(f.One({"all", "prod", "stage"})) +
                    "/vault.yml is encrypted:\n$ANSIBLE_VAULT;1.1;AES256\n$ ansible-vault view "
                    "vault.yml --ask-vault-pass";
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
