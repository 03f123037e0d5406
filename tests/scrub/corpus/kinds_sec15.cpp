// Corpus kinds of documents held in values and read by the type they say
// they are: the YAML list of cookies fastlane keeps in FASTLANE_SESSION,
// a Kubernetes Secret's data as kubectl prints it or a manifest writes it,
// INI sections that a command's quoted argument or a JSON string holds,
// and passphrases drawn from a word list whose words include code's
// keywords, and the cookies a browser's export keeps. Every field is drawn
// from the generator.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class S15 : public Drawn {
 public:
  using Drawn::Drawn;
  // A word list's words, "if", "or", "in" and "for" among them as they are
  // in every list a passphrase is drawn from.
  std::string Word() {
    return One({"velvet", "orbit", "canyon", "maple", "if", "or", "in", "for", "is", "and",
                "harbor", "quartz", "meadow", "falcon", "ember", "lantern", "pebble", "thunder"});
  }
  std::string KeywordPhrase() {
    std::string p = One({"velvet", "orbit", "canyon", "maple", "harbor", "quartz"});
    p += " " + One({"if", "or", "in", "for", "is", "and"});
    for (std::size_t k = 1 + Below(3); k > 0; --k) p += " " + Word();
    return p;
  }
  std::string Host() {
    return One({"ci", "repo", "nexus", "registry", "build"}) + Digits(1) + "." +
           One({"internal", "example.com", "corp.lan"});
  }
  std::string Key() {
    return One({"HOST", "endpoint", "ca.crt", "config.json", "DSN", "webhook-url", "tls.crt",
                "username", ".dockerconfigjson", "settings.yaml"});
  }
};

WrittenSecret S15W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

// A JSON string's escaping of `s`: quotes and backslashes escaped, line
// breaks written "\n".
std::string S15Json(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec15SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // fastlane spaceauth's session: a YAML list of Ruby cookie objects,
      // kept in an environment variable of CI.
      {"sec15:fastlane-session-cookie",
       [](const Draw& d) {
         S15 f(d);
         const bool apple = f.Below(2) == 0;
         const std::string value = apple ? "DAWTKNV" + f.Digits(1) + f.Hex(120 + f.Below(80))
                                         : f.From(kDrawUrlSafe, 40 + f.Below(30));
         const std::string doc = "---\n- !ruby/object:HTTP::Cookie\n  name: " +
                                 std::string(apple ? "myacinfo" : f.One({"dqsid", "itctx"})) +
                                 "\n  value: " + value +
                                 "\n  domain: apple.com\n  for_domain: true\n  path: \"/\"\n";
         switch (f.Below(3)) {
           case 0:
             return S15W(
                 "{\"env\":{\"CI\":\"true\",\"FASTLANE_SESSION\":\"" + S15Json(doc) + "\"}}",
                 value);
           case 1:
             return S15W("$ env | grep -A8 FASTLANE\nFASTLANE_SESSION=" + doc, value);
           default:
             return S15W("{\"command\":\"export FASTLANE_SESSION=$'" + S15Json(S15Json(doc)) +
                             "'\\nbundle exec fastlane beta\"}",
                         value);
         }
       }},
      // A Secret's data is base64 of any value, under any key: kubectl
      // prints "data" before "kind", a manifest writes it after.
      {"sec15:kubernetes-secret-data",
       [](const Draw& d) {
         S15 f(d);
         const std::string key = f.Key();
         const std::string value = Base64Of(f.Alnum(12 + f.Below(20)));
         const std::string name = f.One({"db", "api", "registry", "tls"}) + "-" + f.Hex(5);
         switch (f.Below(4)) {
           case 0:
             return S15W("$ kubectl get secret " + name + " -o yaml\napiVersion: v1\ndata:\n  " +
                             key + ": " + value + "\nkind: Secret\nmetadata:\n  name: " + name +
                             "\n  namespace: default\ntype: Opaque\n",
                         value);
           case 1:
             return S15W("{\n    \"apiVersion\": \"v1\",\n    \"data\": {\n        \"" + key +
                             "\": \"" + value + "\"\n    },\n    \"kind\": \"Secret\",\n" +
                             "    \"metadata\": {\n        \"name\": \"" + name +
                             "\"\n    },\n    \"type\": \"Opaque\"\n}\n",
                         value);
           case 2:
             return S15W("{\"type\":\"tool_result\",\"content\":\"" +
                             S15Json("apiVersion: v1\nkind: Secret\nmetadata:\n  name: " + name +
                                     "\ntype: Opaque\ndata:\n  " + key + ": " + value + "\n") +
                             "\"}",
                         value);
           default: {
             const std::string plain = f.Host() + ":" + f.Digits(4);
             return S15W("apiVersion: v1\nkind: Secret\nmetadata:\n  name: " + name +
                             "\nstringData:\n  " + key + ": " + plain + "\n",
                         plain);
           }
         }
       }},
      // A section whose name says its members are credentials, keyed by
      // host, in a document a quoted value holds.
      {"sec15:section-in-a-held-document",
       [](const Draw& d) {
         S15 f(d);
         // No "%", which printf would read as a format.
         const std::string pw = f.Password("!#^*_-+.~");
         const std::string section = f.One({"credentials", "auth", "tokens", "passwords"});
         const std::string doc = "[" + section + "]\n" + f.Host() + " = " + pw + "\n";
         switch (f.Below(4)) {
           case 0:
             return S15W("printf '" + S15Json(doc) + "' >> ~/.config/ci/auth.ini", pw);
           case 1:
             return S15W("{\"files\":[\"# generated\\n\", \"" + S15Json(doc) + "\"]}", pw);
           case 2:
             return S15W(
                 "files:\n  - path: /etc/ci/auth.ini\n    content: \"" + S15Json(doc) + "\"\n", pw);
           default:
             return S15W("{\"tool_input\":{\"command\":\"cat > auth.ini <<'EOF'\\n" + S15Json(doc) +
                             "EOF\"}}",
                         pw);
         }
       }},
      // A passphrase drawn from a word list, a keyword of code among its
      // words, on a configuration line.
      {"sec15:passphrase-with-keyword-words",
       [](const Draw& d) {
         S15 f(d);
         const std::string pw = f.KeywordPhrase();
         const std::string name = f.One({"remotepass", "password", "passphrase", "pass"});
         const std::string doc = "[" + f.One({"remote", "account", "vault"}) +
                                 "]\nuser = " + f.One({"bob", "ops", "relay"}) + "\n" + name +
                                 " = " + pw + "\n";
         switch (f.Below(2)) {
           case 0:
             return S15W(doc, pw);
           default:
             return S15W("{\"file_path\":\"/home/dev/.config/sync.conf\",\"content\":\"" +
                             S15Json(doc) + "\"}",
                         pw);
         }
       }},
      // A browser's cookies as an export or Playwright's storage state
      // keeps them: each value is a session, whatever its cookie is called.
      {"sec15:cookie-export-value",
       [](const Draw& d) {
         S15 f(d);
         const std::string value = f.From(kDrawUrlSafe, 24 + f.Below(20));
         const std::string name =
             f.One({"sid", "_session", "connect.sid", "user_session", "JSESSIONID"});
         const std::string domain = f.One({"app.example.com", ".github.com", "localhost"});
         switch (f.Below(3)) {
           case 0:
             return S15W("{\"cookies\":[{\"name\":\"" + name + "\",\"value\":\"" + value +
                             "\",\"domain\":\"" + domain +
                             "\",\"path\":\"/\",\"expires\":-1,\"httpOnly\":true,\"secure\":"
                             "false,\"sameSite\":\"Lax\"}],\"origins\":[]}",
                         value);
           case 1:
             return S15W(
                 "[\n  {\n    \"domain\": \"" + domain +
                     "\",\n    \"hostOnly\": true,\n    \"httpOnly\": true,\n    \"name\": \"" +
                     name + "\",\n    \"path\": \"/\",\n    \"secure\": true,\n    \"value\": \"" +
                     value + "\"\n  }\n]",
                 value);
           default:
             return S15W("cookies:\n  - name: " + name + "\n    value: " + value +
                             "\n    domain: " + domain + "\n    path: /\n    httpOnly: true\n",
                         value);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
