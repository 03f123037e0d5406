// Corpus kinds of secrets in configuration and credential files, command
// lines and the output of tools that print credentials, written from each
// format's and tool's own documentation: the credential files of package
// managers and registries; the variables and credential stores of CI
// systems; the configuration files of application frameworks; the secrets
// of network and system services (VPNs, Wi-Fi, SNMP, RADIUS, PPP, routers,
// remote desktops, file shares, mail servers); database clients with their
// passwords glued to flags or in connection strings; the configuration of
// databases, brokers, monitoring and web servers; and what secret stores,
// cloud command lines and password managers print. Every field is drawn
// from the generator, and most kinds are written in more than one way.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Thirty-six characters, with no capitals or punctuation. The generated password for
// Elasticsearch's elastic user, near the end of the list, is drawn from it, 20 characters long.
constexpr std::string_view kS7Lower = "abcdefghijklmnopqrstuvwxyz0123456789";

// Adds to Drawn the field shapes that the kinds below have in common. It inherits Drawn's
// constructors and has no data of its own, so each kind can build one on the spot from the Draw it
// is handed. Each call draws afresh: a value that has to appear twice, in the text and as the
// secret for instance, must be kept in a local and not asked for again.
class S7 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping in any of the places here.
  std::string Plain() { return Password("_-."); }
  // A role prefix and three letters, for example "svc_" and "kmn" giving "svc_kmn". The alphabet
  // leaves out i, j, l and o. Names start with a letter and hold just letters, "_" and "-", so
  // they fit unquoted into URLs, flags, YAML and even XML element names, and a ":" or "%" after
  // one clearly ends it.
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops", "backup", "relay"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  // A bare host name made of a role, one or two digits and a domain, such as "db7.internal" or
  // "repo42.prod.lan". It has no scheme, port or path; the kinds add those themselves.
  std::string Host() {
    return One({"db", "repo", "mq", "nexus", "git", "vpn", "mail", "ldap", "radius"}) +
           Digits(1 + Below(2)) + "." + One({"internal", "corp.example.com", "prod.lan"});
  }
  std::string Ip() {
    return "10." + std::to_string(Below(250)) + "." + std::to_string(Below(250)) + "." +
           std::to_string(1 + Below(250));
  }
  // Adds no "=" padding of its own. A kind that wants a padded value appends the sign itself and
  // must count it in the length, as the APP_KEY form does with 43 + 1 = 44.
  std::string B64(std::size_t n) { return From(kDrawBase64, n); }
  // Shaped as a version 4 UUID: the third group opens with the fixed 4 and the fourth with 8, 9, a
  // or b, which marks the variant. The groups are 8-4-4-4-12, so the result has 32 hex digits and
  // 4 dashes, 36 characters in all.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  std::string Date() {
    return "2026-0" + std::to_string(1 + Below(9)) + "-1" + std::to_string(Below(10)) + "T0" +
           std::to_string(Below(10)) + ":2" + std::to_string(Below(10)) + ":4" +
           std::to_string(Below(10)) + "Z";
  }
};

// Pairs a sample text with the one secret in it. The secret has to stand in the text character for
// character, so callers pass the same local to both arguments. Where a format stores an encoded
// password, the encoded form is passed, because the plain one does not appear. Both strings are
// taken by value and moved on.
WrittenSecret S7W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

// Gives the list of kinds, each a name under "sec7:" and a lambda without captures. The lambda
// wraps the Draw in an S7, draws the fields, picks one way of writing them with Below(n) and
// returns text and secret together. The number given to Below must match the switch: Below(4) goes
// with cases 0, 1 and 2 and a default that takes the last value. A new form needs both a new case
// and a higher number, or it is not reached.
const std::vector<ExtraSecretKind>& Sec7SecretKinds() {
  // Built on the first call and kept for the life of the process. The vector is allocated with new
  // and not deleted, so the returned reference stays valid even while other static objects are
  // being destroyed at exit. Initialisation of a local static runs once, even if several threads
  // make the first call together.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Package managers and registries --------------------------------------
      {"sec7:npmrc-registry-scoped",
       [](const Draw& d) {
         S7 f(d);
         // npm ties credentials to a registry by its URL without the scheme, so the value starts
         // with "//" and ends with "/". It serves as the key prefix, as in
         // "//repo7.internal/repository/npm-private/:_password", and the registry line puts
         // "https:" in front of it.
         const std::string host = "//" + f.Host() + "/repository/npm-private/";
         switch (f.Below(4)) {
           case 0: {
             const std::string pw = f.Plain();
             // npm keeps _password in Base64, so the encoded string is what the file shows and
             // what is returned as the secret. The plain password appears nowhere in the text.
             const std::string enc = Base64Of(pw);
             return S7W("registry=https:" + host + "\n" + host + ":username=" + f.User() + "\n" +
                            host + ":_password=" + enc + "\n" + host +
                            ":email=ci@example.com\nalways-auth=true",
                        enc);
           }
           case 1: {
             // Four characters of prefix and 36 drawn ones make a token of 40. The prefix belongs
             // to the secret, and a further flag follows it on the command line.
             const std::string tok = "npm_" + f.Alnum(36);
             return S7W("$ npm config set " + host + ":_authToken " + tok + " --location=project",
                        tok);
           }
           case 2: {
             // A token in UUID form has no prefix to tell it from an ordinary identifier; the
             // _authToken key in front is the sign that it is a credential.
             const std::string tok = f.Uuid();
             return S7W("@corp:registry=https:" + host + "\n" + host + ":_authToken=" + tok, tok);
           }
           default: {
             // Here _auth holds user and password joined by a colon and encoded as one, so neither
             // can be read in the text and the whole encoded string is the secret. Both parts are
             // drawn in place because nothing else needs them.
             const std::string enc = Base64Of(f.User() + ":" + f.Plain());
             return S7W(
                 "; ~/.npmrc written by the setup script\n_auth = " + enc + "\nstrict-ssl = true",
                 enc);
           }
         }
       }},
      {"sec7:yarnrc-yml-scopes",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             // Written as a plain YAML scalar without quotes, so the token ends at the line break.
             // The registry address on the next line is no part of it.
             const std::string tok = f.Alnum(40);
             return S7W("npmScopes:\n  corp:\n    npmAlwaysAuth: true\n    npmAuthToken: " + tok +
                            "\n    npmRegistryServer: \"https://" + f.Host() + "/npm/\"",
                        tok);
           }
           case 1: {
             // npmAuthIdent packs both fields into one quoted value, "user:password". The secret
             // is just the part after the colon, and the user name in front is expected to be
             // ordinary text.
             const std::string pw = f.Plain();
             return S7W("npmRegistries:\n  \"https://" + f.Host() +
                            "\":\n    npmAlwaysAuth: true\n    npmAuthIdent: \"" + f.User() + ":" +
                            pw + "\"",
                        pw);
           }
           default: {
             // The setting's name and its value are separate words here, with no "=" or ":"
             // between them, and the -H flag follows the token.
             const std::string tok = f.Alnum(40);
             return S7W("$ yarn config set npmScopes.corp.npmAuthToken " + tok + " -H", tok);
           }
         }
       }},
      {"sec7:python-index-credentials",
       [](const Draw& d) {
         S7 f(d);
         // Password and host are drawn ahead of the switch because several forms share them. The
         // two forms made of environment variables write no address and leave the host out.
         const std::string pw = f.Plain();
         const std::string host = f.Host();
         switch (f.Below(5)) {
           // The password stands between ":" and "@" in the URL's user part. That works without
           // percent-encoding because the punctuation Plain() asks for, "_-.", has no special
           // meaning there.
           case 0:
             return S7W("[global]\nindex-url = https://" + f.User() + ":" + pw + "@" + host +
                            "/simple/\ntimeout = 60",
                        pw);
           case 1:
             return S7W("[[tool.uv.index]]\nname = \"corp\"\nurl = \"https://" + f.User() + ":" +
                            pw + "@" + host + "/simple\"",
                        pw);
           // uv looks up credentials by index name, so CORP in the middle of the variable is that
           // name in capitals. The word PASSWORD therefore comes last, after a part that varies
           // from site to site.
           case 2:
             return S7W("export UV_INDEX_CORP_USERNAME=" + f.User() +
                            "\nexport UV_INDEX_CORP_PASSWORD=" + pw,
                        pw);
           case 3:
             return S7W("export POETRY_HTTP_BASIC_CORP_USERNAME=" + f.User() +
                            "\nexport POETRY_HTTP_BASIC_CORP_PASSWORD=" + pw,
                        pw);
           default:
             return S7W("$ pip install --extra-index-url https://" + f.User() + ":" + pw + "@" +
                            host + "/simple internal-lib==2.4.1",
                        pw);
         }
       }},
      {"sec7:ruby-gem-credentials",
       [](const Draw& d) {
         S7 f(d);
         // The prefix and 48 hex digits give 57 characters. The key is drawn for all three forms,
         // but in the last one it is only a neighbour of the secret.
         const std::string key = "rubygems_" + f.Hex(48);
         switch (f.Below(3)) {
           case 0:
             return S7W("---\n:rubygems_api_key: " + key, key);
           case 1:
             return S7W("$ GEM_HOST_API_KEY=" + key + " gem push pkg/corp-tools-1.4.0.gem", key);
           default: {
             // This file holds two credentials, and the one returned is the GitHub token. "Bearer
             // " names the scheme and stays outside the secret, although YAML reads it as part of
             // the same value.
             const std::string tok = f.Alnum(32);
             return S7W("---\n:github: Bearer " + tok + "\n:rubygems_api_key: " + key, tok);
           }
         }
       }},
      {"sec7:cargo-and-go-registries",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           case 0: {
             // Three fixed characters and 32 drawn ones, 35 in all. The key is just "token", so
             // the [registry] heading carries much of the meaning.
             const std::string tok = "cio" + f.Alnum(32);
             return S7W("[registry]\ntoken = \"" + tok + "\"", tok);
           }
           case 1: {
             // Cargo expects the scheme inside the value, so the quotes enclose "Bearer " and the
             // token. The secret starts after the space.
             const std::string tok = f.Alnum(40);
             return S7W("export CARGO_REGISTRIES_CORP_TOKEN=\"Bearer " + tok + "\"", tok);
           }
           case 2: {
             // Letters and digits only, since this value sits in the user part of a URL that is
             // itself an item in a comma-separated list. The address ends at ",direct", which is
             // the next item and not part of the path.
             const std::string pw = f.Alnum(24);
             return S7W("export GOPROXY=https://" + f.User() + ":" + pw + "@" + f.Host() +
                            "/api/go/go-remote,direct\nexport GONOSUMDB=git.corp.example.com",
                        pw);
           }
           default: {
             // The token is pasted on a line of its own, without a key or flag beside it. The
             // prompt above and the message below are the only hints of what it is.
             const std::string tok = f.Alnum(32);
             return S7W("$ cargo login --registry corp\nplease paste the token found on https://" +
                            f.Host() + "/me below\n" + tok +
                            "\n       Login token for `corp` saved",
                        tok);
           }
         }
       }},
      {"sec7:nuget-sources",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           // The password is followed by another flag whose own name contains "password". The
           // secret ends at the space, and "--store-password-in-clear-text" takes no value.
           case 0:
             return S7W("$ dotnet nuget add source https://" + f.Host() +
                            "/nuget/v3/index.json --name corp --username " + f.User() +
                            " --password " + pw + " --store-password-in-clear-text",
                        pw);
           case 1:
             return S7W("PS> nuget sources add -Name corp -Source https://" + f.Host() +
                            "/nuget -UserName " + f.User() + " -Password " + pw,
                        pw);
           // Name and value are two attributes of the same element, so `value="` stands between
           // the word ClearTextPassword and the password. The Username line has the same shape but
           // holds no secret.
           default:
             return S7W("<packageSourceCredentials>\n  <corp>\n    <add key=\"Username\" value=\"" +
                            f.User() + "\" />\n    <add key=\"ClearTextPassword\" value=\"" + pw +
                            "\" />\n  </corp>\n</packageSourceCredentials>",
                        pw);
         }
       }},
      {"sec7:gradle-properties-signing",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // The key ID of 8 hex digits and the key ring's path are neighbours that identify the
           // key without unlocking it. The secret is the passphrase in the middle line.
           case 0:
             return S7W("signing.keyId=" + f.Hex(8) + "\nsigning.password=" + pw +
                            "\nsigning.secretKeyRingFile=/home/ci/.gnupg/secring.gpg",
                        pw);
           case 1:
             return S7W("mavenCentralUsername=" + f.User() + "\nmavenCentralPassword=" + pw, pw);
           // Gradle turns a variable with the prefix ORG_GRADLE_PROJECT_ into a project property
           // named by the rest, so this sets signingInMemoryKeyPassword. The telling word comes at
           // the end of a long mixed-case name.
           case 2:
             return S7W("export ORG_GRADLE_PROJECT_signingInMemoryKeyPassword=" + pw, pw);
           // The prefix systemProp. makes Gradle pass the rest on as a JVM system property, so
           // these lines set https.proxyPassword and its companions.
           case 3:
             return S7W("systemProp.https.proxyHost=proxy.corp\nsystemProp.https.proxyUser=" +
                            f.User() + "\nsystemProp.https.proxyPassword=" + pw,
                        pw);
           default:
             return S7W("$ mvn -B deploy -DaltDeploymentRepository=corp::https://" + f.Host() +
                            "/repo -Drepo.username=" + f.User() + " -Drepo.password=" + pw,
                        pw);
         }
       }},
      {"sec7:composer-auth-commands",
       [](const Draw& d) {
         S7 f(d);
         const std::string host = f.Host();
         switch (f.Below(3)) {
           // JSON inside a single-quoted shell string. The password must hold neither kind of
           // quote nor a backslash, or one of the two layers would break; Plain() is drawn with
           // that in mind.
           case 0: {
             const std::string pw = f.Plain();
             return S7W("export COMPOSER_AUTH='{\"http-basic\": {\"" + host +
                            "\": {\"username\": \"" + f.User() + "\", \"password\": \"" + pw +
                            "\"}}}'",
                        pw);
           }
           // The user and the password are bare words after the setting's name. Position alone
           // tells them apart: the first is the user, the second the secret.
           case 1: {
             const std::string pw = f.Plain();
             return S7W("$ composer config --global http-basic." + host + " " + f.User() + " " + pw,
                        pw);
           }
           // A bearer token needs no user, so it follows the host directly, whereas the http-basic
           // form has a user name in that place.
           default: {
             const std::string tok = f.Alnum(40);
             return S7W("$ composer config --auth bearer." + host + " " + tok, tok);
           }
         }
       }},
      {"sec7:oci-registry-logins",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         const std::string host = f.Host();
         switch (f.Below(5)) {
           case 0:
             return S7W(
                 "$ helm registry login " + host + " --username " + f.User() + " --password " + pw,
                 pw);
           case 1:
             return S7W("$ oras login " + host + " -u " + f.User() + " -p " + pw, pw);
           case 2:
             return S7W("$ skopeo copy --dest-creds " + f.User() + ":" + pw +
                            " docker://alpine:3.20 docker://" + host + "/mirror/alpine:3.20",
                        pw);
           case 3:
             return S7W("$ crane auth login " + host + " -u " + f.User() + " -p " + pw, pw);
           // The registry comes last in this form, so the password is followed by a host name,
           // where the helm and crane forms end with the password.
           default:
             return S7W("$ buildah login --username " + f.User() + " --password " + pw + " " + host,
                        pw);
         }
       }},
      {"sec7:netrc-and-authinfo",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           // The whole entry on one line, as words in pairs. Nothing but spaces separates
           // "password" from its value.
           case 0:
             return S7W("machine " + f.Host() + " login " + f.User() + " password " + pw, pw);
           // The authinfo variant adds a port, and its login is a full mail address. Neither is
           // part of the secret.
           case 1:
             return S7W(
                 "machine smtp.gmail.com port 587 login " + f.User() + "@gmail.com password " + pw,
                 pw);
           // The same entry spread over several lines, with a default entry after it. That entry
           // also has the word "password", followed by the customary anonymous value "guest@",
           // which is not the secret returned here.
           default:
             return S7W("machine " + f.Host() + "\n  login " + f.User() + "\n  password " + pw +
                            "\ndefault login anonymous password guest@",
                        pw);
         }
       }},
      // CI systems --------------------------------------------------------------
      {"sec7:gitlab-ci-variables",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           // The variable sits among ordinary ones of the same shape: GIT_DEPTH is quoted in just
           // the same way. Only the name DEPLOY_PASSWORD sets the secret apart.
           case 0:
             return S7W("variables:\n  GIT_DEPTH: \"10\"\n  DEPLOY_PASSWORD: \"" + pw +
                            "\"\n\ndeploy:\n  stage: deploy\n  script: ./deploy.sh",
                        pw);
           case 1:
             return S7W("$ glab variable set DB_PASSWORD --value " + pw + " --masked --protected",
                        pw);
           // The variable's name is itself a value, under "key", and the secret stands under the
           // neutral word "value". The two have to be read together to see that this is a
           // password.
           default:
             return S7W(
                 "[{\"variable_type\":\"env_var\",\"key\":\"REGISTRY_PASSWORD\",\"value\":\"" + pw +
                     "\",\"protected\":true,\"masked\":false,\"environment_scope\":\"*\"}]",
                 pw);
         }
       }},
      {"sec7:ci-secret-commands",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // Name and content are given by separate flags. "docker_password" is the name of the
           // secret and stays; what follows --data is the secret.
           case 0:
             return S7W(
                 "$ drone secret add --repository corp/api --name docker_password --data " + pw,
                 pw);
           case 1:
             return S7W(
                 "$ woodpecker-cli secret add --repository corp/api --name db_password "
                 "--value " +
                     pw,
                 pw);
           case 2:
             return S7W("$ gh secret set DB_PASSWORD --body \"" + pw + "\" --repo corp/api", pw);
           // Here the name and the value share one argument, "db-password=" and then the password,
           // after the flag --var. The secret starts behind the equals sign.
           default:
             return S7W("$ fly -t main set-pipeline -p api -c ci.yml --var db-password=" + pw, pw);
         }
       }},
      {"sec7:jenkins-credentials",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string pw = f.Plain();
             return S7W(
                 "credentials:\n  system:\n    domainCredentials:\n      - credentials:\n"
                 "          - usernamePassword:\n              scope: GLOBAL\n"
                 "              id: \"nexus\"\n              username: \"" +
                     f.User() + "\"\n              password: \"" + pw + "\"",
                 pw);
           }
           case 1: {
             // A credential of Jenkins's "string" type, written as a fragment that starts at its
             // original indentation. "slack-token" is the entry's ID; the token itself is under
             // "secret".
             const std::string tok = f.Alnum(32);
             return S7W(
                 "          - string:\n              scope: GLOBAL\n"
                 "              id: \"slack-token\"\n              secret: \"" +
                     tok + "\"",
                 tok);
           }
           default: {
             // In XML the value touches the tags on both sides, with no space or quote. Plain()
             // must not produce "<" or "&", which would need escaping here.
             const std::string pw = f.Plain();
             return S7W(
                 "<com.cloudbees.plugins.credentials.impl.UsernamePasswordCredentialsImpl>\n"
                 "  <scope>GLOBAL</scope>\n  <id>deploy</id>\n  <username>" +
                     f.User() + "</username>\n  <password>" + pw +
                     "</password>\n</com.cloudbees.plugins.credentials.impl."
                     "UsernamePasswordCredentialsImpl>",
                 pw);
           }
         }
       }},
      {"sec7:gitops-repo-credentials",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S7W(
                 "$ flux create secret git corp-repo --url=https://git.corp.example.com/"
                 "ops/fleet --username=" +
                     f.User() + " --password=" + pw,
                 pw);
           case 1:
             return S7W(
                 "$ argocd repo add https://git.corp.example.com/ops/fleet.git "
                 "--username " +
                     f.User() + " --password " + pw,
                 pw);
           // Kubernetes reads stringData as plain text, whereas data would hold Base64. The
           // password therefore stands in the manifest as drawn, and pw itself is the secret.
           default:
             return S7W(
                 "apiVersion: v1\nkind: Secret\nmetadata:\n  name: git-basic\n"
                 "  annotations:\n    tekton.dev/git-0: https://git.corp.example.com\n"
                 "type: kubernetes.io/basic-auth\nstringData:\n  username: " +
                     f.User() + "\n  password: " + pw,
                 pw);
         }
       }},
      // Application frameworks ----------------------------------------------------
      {"sec7:spring-nested-yaml",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // The property is spring.datasource.password, but in nested YAML the line with the
           // secret says just "password". The JDBC address above it has no credentials in it.
           case 0:
             return S7W("spring:\n  datasource:\n    url: jdbc:postgresql://" + f.Host() +
                            ":5432/app\n    username: " + f.User() + "\n    password: " + pw,
                        pw);
           case 1:
             return S7W(
                 "spring:\n  mail:\n    host: smtp.example.com\n    port: 587\n"
                 "    username: " +
                     f.User() + "\n    password: " + pw,
                 pw);
           case 2: {
             // Forty drawn characters for the OAuth client secret. The client ID next to it, 20
             // hex digits, looks just as random but is a public identifier and is left out of the
             // secret.
             const std::string sec = f.From(kDrawUrlSafe, 40);
             return S7W(
                 "spring:\n  security:\n    oauth2:\n      client:\n        "
                 "registration:\n          github:\n            client-id: " +
                     f.Hex(20) + "\n            client-secret: " + sec,
                 sec);
           }
           // The same kind of Spring property given as a command-line argument, so the full dotted
           // name is joined to the value by "=".
           default:
             return S7W("$ java -jar app.jar --spring.rabbitmq.username=" + f.User() +
                            " --spring.rabbitmq.password=" + pw,
                        pw);
         }
       }},
      {"sec7:aspnet-settings",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // A connection string inside a JSON string. The password ends at the semicolon, well
           // before the closing quote, and more settings follow it.
           case 0:
             return S7W("{\n  \"ConnectionStrings\": {\n    \"DefaultConnection\": \"Server=" +
                            f.Host() + ";Database=App;User Id=" + f.User() + ";Password=" + pw +
                            ";TrustServerCertificate=True\"\n  }\n}",
                        pw);
           case 1: {
             // A signing key of 48 letters and digits in place of a password. The colon in
             // "Jwt:Key" separates configuration sections and belongs to the name.
             const std::string key = f.Alnum(48);
             return S7W("$ dotnet user-secrets set \"Jwt:Key\" \"" + key + "\"", key);
           }
           case 2: {
             // Three drawn characters, the fixed "8Q~" and 34 more: 3 + 3 + 34 = 40, with the
             // tilde in sixth place. The fixed marker is part of the secret. The ClientId above it
             // is an identifier and is not.
             const std::string sec = f.From(kDrawUrlSafe, 3) + "8Q~" + f.From(kDrawUrlSafe, 34);
             return S7W(
                 "\"AzureAd\": {\n  \"Instance\": \"https://login.microsoftonline.com/\",\n"
                 "  \"ClientId\": \"" +
                     f.Uuid() + "\",\n  \"ClientSecret\": \"" + sec + "\"\n}",
                 sec);
           }
           // .NET reads a double underscore in a variable's name as the section separator ":", so
           // this is ConnectionStrings:Default. The password stands between two other fields of
           // the quoted value.
           default:
             return S7W("export ConnectionStrings__Default=\"Host=" + f.Host() +
                            ";Username=" + f.User() + ";Password=" + pw + ";Database=app\"",
                        pw);
         }
       }},
      {"sec7:php-framework-env",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           case 0: {
             // The prefix "base64:" belongs to the stored value and so to the secret. Behind it,
             // 43 characters and one "=" make 44, the length of 32 bytes in Base64. With the
             // prefix's 7 characters the secret is 51 long.
             const std::string key = "base64:" + f.B64(43) + "=";
             return S7W("APP_NAME=Shop\nAPP_ENV=production\nAPP_KEY=" + key + "\nAPP_DEBUG=false",
                        key);
           }
           case 1: {
             // The password is enclosed by ":" and "@" inside a quoted URL. The query part after
             // it has its own "=" and "&", which do not touch the secret.
             const std::string pw = f.Plain();
             return S7W("DATABASE_URL=\"mysql://" + f.User() + ":" + pw +
                            "@127.0.0.1:3306/app?serverVersion=8.0.32&charset=utf8mb4\"",
                        pw);
           }
           case 2: {
             const std::string pw = f.Plain();
             return S7W("MAILER_DSN=smtp://" + f.User() + ":" + pw + "@smtp.example.com:587", pw);
           }
           default: {
             // Thirty-two hex digits between Symfony's own marker comments. Without the name
             // APP_SECRET the value would look like a checksum.
             const std::string sec = f.Hex(32);
             return S7W("###> symfony/framework-bundle ###\nAPP_ENV=prod\nAPP_SECRET=" + sec +
                            "\n###< symfony/framework-bundle ###",
                        sec);
           }
         }
       }},
      {"sec7:php-cms-config",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           case 0: {
             // WordPress's salts as its secret-key service prints them.
             const std::string salt = f.From(
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#%^*()-_[]{}<>~+="
                 ",.;:/?|",
                 64);
             // The alphabet has no single quote and no backslash, so all 64 characters fit between
             // PHP's single quotes as they are. It does contain ";", ")" and "#", so the secret
             // ends at the closing quote and not at the first sign that looks like the end of a
             // statement.
             return S7W("define( 'LOGGED_IN_KEY', '" + salt + "' );", salt);
           }
           // Drupal nests the settings under two array keys, both "default". The password is one
           // quoted item among several of the same form, and the comma after the quote is not part
           // of it.
           case 1: {
             const std::string pw = f.Plain();
             return S7W(
                 "$databases['default']['default'] = [\n  'database' => 'drupal',\n"
                 "  'username' => '" +
                     f.User() + "',\n  'password' => '" + pw +
                     "',\n  'host' => 'localhost',\n  'driver' => 'mysql',\n];",
                 pw);
           }
           case 2: {
             // Seventy-four characters in one piece. The name says salt, but the value is returned
             // as a secret like the passwords.
             const std::string salt = f.From(kDrawUrlSafe, 74);
             return S7W("$settings['hash_salt'] = '" + salt + "';", salt);
           }
           default: {
             const std::string pw = f.Plain();
             return S7W(
                 "'db' => [\n    'connection' => [\n        'default' => [\n"
                 "            'host' => 'localhost',\n            'dbname' => 'magento',\n"
                 "            'username' => '" +
                     f.User() + "',\n            'password' => '" + pw +
                     "',\n            'active' => '1',\n        ],\n    ],\n],",
                 pw);
           }
         }
       }},
      {"sec7:rails-config",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           // "<<: *default" merges a block defined elsewhere in such a file, so this text is an
           // excerpt and does not parse as YAML by itself. The password is on its last line.
           case 0: {
             const std::string pw = f.Plain();
             return S7W("production:\n  <<: *default\n  database: app_production\n  username: " +
                            f.User() + "\n  password: " + pw,
                        pw);
           }
           case 1: {
             // The key file holds nothing but the key, 32 hex digits, so the file name in the
             // command is the only label the output has.
             const std::string key = f.Hex(32);
             return S7W("$ cat config/master.key\n" + key, key);
           }
           case 2: {
             // Here 128 hex digits stand for 64 bytes, four times the length of the master key
             // above. The tool prints the name in front of it.
             const std::string key = f.Hex(128);
             return S7W("$ bin/rails credentials:show\nsecret_key_base: " + key, key);
           }
           default: {
             const std::string key = f.Hex(32);
             return S7W("$ kamal secrets print\nRAILS_MASTER_KEY=" + key, key);
           }
         }
       }},
      {"sec7:django-settings",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string pw = f.Plain();
             return S7W(
                 "DATABASES = {\n    'default': {\n        'ENGINE': "
                 "'django.db.backends.postgresql',\n        'NAME': 'app',\n        'USER': '" +
                     f.User() + "',\n        'PASSWORD': '" + pw +
                     "',\n        'HOST': 'localhost',\n    }\n}",
                 pw);
           }
           case 1: {
             // The prefix Django puts on generated development keys is part of the setting's
             // value: 16 characters and 50 drawn ones make 66. The drawn part may contain "#", "("
             // and "=", but no quote, so it stays whole between the single quotes.
             const std::string key =
                 "django-insecure-" +
                 f.From("abcdefghijklmnopqrstuvwxyz0123456789!@#%^&*(-_=+)", 50);
             return S7W("SECRET_KEY = '" + key + "'", key);
           }
           default: {
             const std::string pw = f.Plain();
             return S7W("EMAIL_HOST = 'smtp.example.com'\nEMAIL_HOST_USER = '" + f.User() +
                            "'\nEMAIL_HOST_PASSWORD = '" + pw + "'",
                        pw);
           }
         }
       }},
      {"sec7:elixir-config",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string pw = f.Plain();
             return S7W("config :shop, Shop.Repo,\n  username: \"" + f.User() +
                            "\",\n  password: \"" + pw +
                            "\",\n  hostname: \"localhost\",\n  database: \"shop_dev\"",
                        pw);
           }
           case 1: {
             // Sixty-four Base64 characters stand for 48 bytes, a multiple of three, so no "="
             // padding is due. The value may contain "/" and "+".
             const std::string key = f.B64(64);
             return S7W("config :shop, ShopWeb.Endpoint,\n  secret_key_base: \"" + key + "\"", key);
           }
           default: {
             // The same 64-character shape under the shorter name secret_key, with the issuer as a
             // harmless quoted neighbour.
             const std::string key = f.B64(64);
             return S7W(
                 "config :shop, Shop.Guardian,\n  issuer: \"shop\",\n  secret_key: \"" + key + "\"",
                 key);
           }
         }
       }},
      {"sec7:play-and-akka-conf",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string key = f.Alnum(48);
             return S7W("play.http.secret.key = \"" + key + "\"", key);
           }
           case 1: {
             const std::string pw = f.Plain();
             return S7W("slick.dbs.default.db.user = \"" + f.User() +
                            "\"\nslick.dbs.default.db.password = \"" + pw + "\"",
                        pw);
           }
           // The user is written without quotes and the password with them; this configuration
           // format allows both. The braces give the context, since the line itself says just
           // "password".
           default: {
             const std::string pw = f.Plain();
             return S7W("db {\n  default {\n    url = \"jdbc:postgresql://" + f.Host() +
                            "/app\"\n    username = " + f.User() + "\n    password = \"" + pw +
                            "\"\n  }\n}",
                        pw);
           }
         }
       }},
      {"sec7:node-orm-config",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         // All three forms share the one password but quote it differently: single quotes in the
         // JavaScript module, JSON quotes in the second form, and a one-line constructor call in
         // the third, where more properties follow it.
         switch (f.Below(3)) {
           case 0:
             return S7W("module.exports = {\n  client: 'pg',\n  connection: {\n    host: '" +
                            f.Host() + "',\n    user: '" + f.User() + "',\n    password: '" + pw +
                            "',\n    database: 'app'\n  }\n};",
                        pw);
           case 1:
             return S7W(
                 "{\n  \"production\": {\n    \"username\": \"" + f.User() +
                     "\",\n    \"password\": \"" + pw +
                     "\",\n    \"database\": \"app\",\n    \"dialect\": \"postgres\"\n  }\n}",
                 pw);
           default:
             return S7W("new DataSource({ type: \"mysql\", host: \"" + f.Host() +
                            "\", username: \"" + f.User() + "\", password: \"" + pw +
                            "\", database: \"app\" })",
                        pw);
         }
       }},
      // Network and system services ---------------------------------------------
      {"sec7:strongswan-swanctl",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S7W(
                 "secrets {\n  ike-branch {\n    id = branch.corp.example.com\n"
                 "    secret = \"" +
                     pw + "\"\n  }\n}",
                 pw);
           // User() is called twice, so the section's name and its id are separate draws. swanctl
           // takes the part after "eap-" as a mere label and the identity from id, so the two need
           // not agree.
           case 1:
             return S7W("secrets {\n  eap-" + f.User() + " {\n    id = " + f.User() +
                            "\n    secret = " + pw + "\n  }\n}",
                        pw);
           // The older one-line form: identity, colon, type, and the password in quotes. No word
           // such as "password" or "secret" appears, and "EAP" is the only hint.
           default:
             return S7W(f.User() + " : EAP \"" + pw + "\"", pw);
         }
       }},
      {"sec7:wifi-configs",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S7W(
                 "interface=wlan0\nssid=Office\nwpa=2\nwpa_key_mgmt=WPA-PSK\n"
                 "wpa_passphrase=" +
                     pw + "\nrsn_pairwise=CCMP",
                 pw);
           case 1:
             return S7W(
                 "[wifi]\nmode=infrastructure\nssid=Office\n\n[wifi-security]\n"
                 "key-mgmt=wpa-psk\npsk=" +
                     pw,
                 pw);
           // With -g nmcli prints the bare value of the field asked for, and -s lets it show
           // secrets. The password is therefore alone on its line, and the label is found in the
           // command.
           case 2:
             return S7W("$ nmcli -s -g 802-11-wireless-security.psk connection show Office\n" + pw,
                        pw);
           // Under netplan the network's name is a quoted key of its own. "Office" comes just
           // before the password and in the same quotes, but it is the SSID and no secret.
           case 3:
             return S7W(
                 "network:\n  wifis:\n    wlan0:\n      access-points:\n        \"Office\":\n"
                 "          password: \"" +
                     pw + "\"",
                 pw);
           default:
             return S7W("[Security]\nPassphrase=" + pw, pw);
         }
       }},
      {"sec7:snmp-communities",
       [](const Draw& d) {
         S7 f(d);
         // Drawn with "_-!" where Plain() uses "_-.", so this kind has its own punctuation. All
         // four forms write the community string without quotes, and it ends at a space or at the
         // end of the text.
         const std::string com = f.Password("_-!");
         switch (f.Below(4)) {
           case 0:
             return S7W("$ snmpwalk -v2c -c " + com + " " + f.Ip() + " 1.3.6.1.2.1.1", com);
           case 1:
             return S7W("rocommunity " + com + " 10.0.0.0/8\nsyslocation rack-4", com);
           // The net-snmp line has three names in a row and no label: security name, source and
           // community. The last one is the secret, and "default" is the source.
           case 2:
             return S7W("com2sec notConfigUser default " + com, com);
           default:
             return S7W("snmp-server community " + com + " RO 10", com);
         }
       }},
      {"sec7:radius-tacacs",
       [](const Draw& d) {
         S7 f(d);
         const std::string sec = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S7W("client wifi-ap {\n  ipaddr = " + f.Ip() + "\n  secret = " + sec +
                            "\n  nas_type = other\n}",
                        sec);
           // radtest takes its fields by position: user, password, server, port and the shared
           // secret. The second is the one returned. The final "testing123" is a fixed sample
           // value and not the drawn secret.
           case 1:
             return S7W("$ radtest " + f.User() + " " + sec + " 127.0.0.1 0 testing123", sec);
           case 2:
             return S7W("radius-server host " + f.Ip() + " auth-port 1812 key " + sec, sec);
           // The 0 before the key tells the device that clear text follows. It is a type number
           // and not the first character of the secret.
           default:
             return S7W("tacacs-server host " + f.Ip() + "\ntacacs-server key 0 " + sec, sec);
         }
       }},
      {"sec7:ppp-and-vpn-clients",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // The fields are separated by tabs, in the order given by the header: client, server,
           // secret, addresses. The stars stand for any server and any address. The word "secret"
           // is in a comment two fields away from the value, not beside it.
           case 0:
             return S7W(
                 "# Secrets for authentication using CHAP\n# client\tserver\tsecret\t"
                 "IP addresses\n\"" +
                     f.User() + "\"\t*\t\"" + pw + "\"\t*",
                 pw);
           case 1:
             return S7W(
                 "[vpn]\nservice-type=org.freedesktop.NetworkManager.openvpn\n"
                 "username=" +
                     f.User() + "\n\n[vpn-secrets]\npassword=" + pw,
                 pw);
           // The password comes first, as the argument of echo, before the program that reads it
           // from standard input. The flag --passwd-on-stdin names it at the far end of the line
           // and takes no value.
           case 2:
             return S7W("$ echo '" + pw + "' | sudo openconnect --user=" + f.User() +
                            " --passwd-on-stdin vpn.corp.example.com",
                        pw);
           default:
             return S7W(
                 "[lac corp]\nlns = " + f.Ip() + "\nname = " + f.User() + "\npassword = " + pw, pw);
         }
       }},
      {"sec7:router-configs",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // As in the TACACS form, the 0 is the password's type, clear text. The secret starts
           // after the space that follows it.
           case 0:
             return S7W("username " + f.User() + " privilege 15 password 0 " + pw, pw);
           case 1:
             return S7W("router bgp 65001\n neighbor " + f.Ip() + " remote-as 65002\n neighbor " +
                            f.Ip() + " password " + pw,
                        pw);
           case 2:
             return S7W("/user add name=" + f.User() + " group=full password=" + pw, pw);
           // The long key contains the word "key" twice over, in mode=dynamic-keys and in the name
           // wpa2-pre-shared-key. Only the value of the second is secret.
           case 3:
             return S7W(
                 "/interface wireless security-profiles set default "
                 "mode=dynamic-keys wpa2-pre-shared-key=" +
                     pw,
                 pw);
           // The 1 is the number of the key and md5 the algorithm it is used with. What follows is
           // the key itself in clear text, not a digest.
           default:
             return S7W("interface Gi0/1\n ip ospf message-digest-key 1 md5 " + pw, pw);
         }
       }},
      {"sec7:remote-display-passwords",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S7W("$ x11vnc -display :0 -forever -passwd " + pw, pw);
           // The password is the last item of the comma-separated value of --graphics, so it ends
           // at the space before --disk.
           case 1:
             return S7W(
                 "$ virt-install --name vm1 --memory 2048 --graphics vnc,listen=0.0.0.0,"
                 "password=" +
                     pw + " --disk size=20",
                 pw);
           // A dialogue on the emulator's monitor. The first line contains the word "password" as
           // part of a command, and the value follows only after the prompt on the second.
           case 2:
             return S7W("(qemu) change vnc password\nPassword: " + pw, pw);
           default:
             return S7W("$ rdesktop -u " + f.User() + " -p " + pw + " " + f.Ip(), pw);
         }
       }},
      {"sec7:samba-and-ad",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // smbpasswd -s reads the new password and its confirmation from standard input, so both
           // must be the same. Using one local guarantees that, and the text then holds the secret
           // twice, once before ";" and once before ")".
           case 0:
             return S7W("$ (echo " + pw + "; echo " + pw + ") | sudo smbpasswd -s -a " + f.User(),
                        pw);
           // Samba's tools accept "user%password" in one argument. User() cannot produce a percent
           // sign, so the first one marks where the secret begins.
           case 1:
             return S7W("$ sudo net ads join -U " + f.User() + "%" + pw, pw);
           // The doubled backslash in the source is a single one in the text, as in 'CORP\opsabc%'
           // and then the password. The closing quote ends the secret.
           case 2:
             return S7W("$ rpcclient -U 'CORP\\" + f.User() + "%" + pw + "' " + f.Ip(), pw);
           default:
             return S7W("$ sudo realm join corp.example.com -U " + f.User() + " <<< '" + pw + "'",
                        pw);
         }
       }},
      {"sec7:mail-user-files",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           // {PLAIN} states the storage scheme and is no part of the password. The empty fields
           // behind it are all colons, so the secret ends at the first of them.
           case 0:
             return S7W(f.User() + "@example.com:{PLAIN}" + pw + "::::::", pw);
           // This line has two colons that could mislead: the one before the port 587 and the one
           // after the mail address. The secret follows the second.
           case 1:
             return S7W("[smtp.example.com]:587 " + f.User() + "@example.com:" + pw, pw);
           case 2:
             return S7W("account default\nhost smtp.example.com\nport 587\nauth on\nuser " +
                            f.User() + "\npassword " + pw,
                        pw);
           // The password stands in the middle of a sentence-like line between quotes. The remote
           // and the local user are drawn separately and so usually differ, as they may in a real
           // setup.
           case 3:
             return S7W("poll imap.example.com protocol IMAP\n  user \"" + f.User() +
                            "\" there with password \"" + pw + "\" is " + f.User() + " here",
                        pw);
           // The key is the short word "Pass", separated from its value by a space. The lines
           // around it use the same form for the host and the user.
           case 4:
             return S7W("IMAPAccount work\nHost imap.example.com\nUser " + f.User() + "\nPass " +
                            pw + "\nSSLType IMAPS",
                        pw);
           default:
             return S7W(
                 "[Repository remote]\ntype = IMAP\nremotehost = imap.example.com\n"
                 "remoteuser = " +
                     f.User() + "\nremotepass = " + pw,
                 pw);
         }
       }},
      // Databases: clients and servers ---------------------------------------------
      {"sec7:db-password-glued",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // The MySQL clients take a password only when it is joined to -p; after a space the
           // next word would be read as the database. The secret therefore starts right behind the
           // flag: in "-pabc" it is "abc".
           case 0:
             return S7W("$ mysql -u" + f.User() + " -p" + pw + " -h " + f.Host() + " app", pw);
           case 1:
             return S7W("$ mysqldump -uroot -p" + pw + " --single-transaction app > app.sql", pw);
           case 2:
             return S7W("$ mysqladmin -u root -p" + pw + " status", pw);
           case 3:
             return S7W("$ mariadb --user=" + f.User() + " --password=" + pw + " app", pw);
           // Capital -P is the port and small -p the password, both joined to their values. The
           // single quotes are for the shell and stay outside the secret.
           default:
             return S7W(
                 "mysql -h" + f.Host() + " -P3306 -u" + f.User() + " -p'" + pw + "' -e 'SELECT 1'",
                 pw);
         }
       }},
      {"sec7:db-client-flags",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // For sqlcmd the capital -P is the password, the reverse of the MySQL clients, and here
           // a space separates it from the value.
           case 0:
             return S7W("$ sqlcmd -S " + f.Host() + " -U sa -P " + pw + " -Q \"SELECT @@VERSION\"",
                        pw);
           case 1:
             return S7W("$ bcp dbo.orders out orders.dat -S " + f.Host() + " -U " + f.User() +
                            " -P " + pw + " -c",
                        pw);
           case 2:
             return S7W("$ mongosh --host " + f.Host() + " --username " + f.User() +
                            " --password " + pw + " --authenticationDatabase admin",
                        pw);
           // psql receives the whole connection as one quoted argument of "key=value" pairs. The
           // password ends at the space before sslmode, not at the closing quote.
           case 3:
             return S7W("$ psql \"host=" + f.Host() + " port=5432 dbname=app user=" + f.User() +
                            " password=" + pw + " sslmode=require\"",
                        pw);
           // isql takes the data source, the user and the password as bare words. The secret has
           // no flag or label and is known by being third.
           default:
             return S7W("$ isql -v CorpDSN " + f.User() + " " + pw, pw);
         }
       }},
      {"sec7:odbc-jdbc-oracle",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S7W("[CorpDSN]\nDriver = ODBC Driver 18 for SQL Server\nServer = " + f.Host() +
                            "\nUsername = " + f.User() + "\nPassword = " + pw,
                        pw);
           case 1:
             return S7W("jdbc:sqlserver://" + f.Host() + ":1433;databaseName=app;user=" + f.User() +
                            ";password=" + pw + ";encrypt=true",
                        pw);
           // In this URL the credentials are query parameters, so the password ends at "&". In the
           // SQL Server form above, the parts are split by semicolons instead.
           case 2:
             return S7W("jdbc:mysql://" + f.Host() + ":3306/app?user=" + f.User() +
                            "&password=" + pw + "&useSSL=true",
                        pw);
           // Oracle's tools take "user/password@service". The secret lies between the slash and
           // the at sign, and "system" is the account.
           case 3:
             return S7W("$ expdp system/" + pw +
                            "@ORCLPDB1 schemas=APP directory=DUMP_DIR "
                            "dumpfile=app.dmp",
                        pw);
           // The line has two logins, one for the database and one for the catalog. The catalog's
           // password is drawn in place and not kept; the secret returned is that of sys.
           default:
             return S7W("$ rman target sys/" + pw + "@prod catalog rcat/" + f.Plain() + "@rcatdb",
                        pw);
         }
       }},
      {"sec7:db-server-files",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S7W("[client]\nuser=" + f.User() + "\npassword=" + pw + "\nhost=" + f.Host(),
                        pw);
           case 1:
             return S7W("[mysqldump]\nuser=" + f.User() + "\npassword=\"" + pw + "\"", pw);
           // In a Redis ACL rule ">" means "add this password", so the sign is not part of the
           // secret. The rules after it, beginning with "~" and "+", grant keys and commands.
           case 2:
             return S7W("127.0.0.1:6379> ACL SETUSER " + f.User() + " on >" + pw +
                            " ~cache:* +@read +@write\nOK",
                        pw);
           case 3:
             return S7W("[authentication]\nusername = " + f.User() + "\npassword = " + pw, pw);
           default: {
             // The user name is the element's name here and is needed for both the opening and the
             // closing tag. Drawing it twice would give two names and an XML text that is not well
             // formed.
             const std::string user = f.User();
             return S7W("<users>\n  <" + user + ">\n    <password>" + pw +
                            "</password>\n    <networks><ip>::/0</ip></networks>\n  </" + user +
                            ">\n</users>",
                        pw);
           }
         }
       }},
      {"sec7:broker-configs",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S7W("default_user = " + f.User() + "\ndefault_pass = " + pw, pw);
           // rabbitmqctl takes the new user and the password by position, so the second word after
           // add_user is the secret.
           case 1:
             return S7W("$ rabbitmqctl add_user " + f.User() + " " + pw, pw);
           // Keystore and key share one password, as is common, so the secret appears twice under
           // two different names. One local feeds both lines.
           case 2:
             return S7W(
                 "ssl.keystore.location=/etc/kafka/kafka.keystore.jks\n"
                 "ssl.keystore.password=" +
                     pw + "\nssl.key.password=" + pw,
                 pw);
           // An unquoted user and a quoted password on the same line. The quote, and not the
           // closing brace, ends the secret.
           case 3:
             return S7W("authorization {\n  users = [\n    { user: " + f.User() + ", password: \"" +
                            pw + "\" }\n  ]\n}",
                        pw);
           default:
             return S7W(
                 "<simpleAuthenticationPlugin>\n  <users>\n    "
                 "<authenticationUser username=\"" +
                     f.User() + "\" password=\"" + pw +
                     "\" groups=\"admins\"/>\n  </users>\n</simpleAuthenticationPlugin>",
                 pw);
         }
       }},
      {"sec7:monitoring-configs",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             return S7W("[security]\nadmin_user = admin\nadmin_password = " + pw, pw);
           case 1:
             return S7W(
                 "global:\n  smtp_smarthost: 'smtp.example.com:587'\n"
                 "  smtp_auth_username: 'alerts@example.com'\n  smtp_auth_password: '" +
                     pw + "'",
                 pw);
           // The excerpt starts in the middle of a scrape configuration and keeps its indentation.
           // The password is unquoted and is the last thing in the text.
           case 2:
             return S7W(
                 "  - job_name: node\n    basic_auth:\n      username: prom\n"
                 "      password: " +
                     pw,
                 pw);
           case 3:
             return S7W("elasticsearch.username: \"kibana_system\"\nelasticsearch.password: \"" +
                            pw + "\"",
                        pw);
           // Logstash assigns with "=>" in place of "=" or ":", so the arrow and a quote stand
           // between the key and the secret.
           case 4:
             return S7W(
                 "output {\n  elasticsearch {\n    hosts => [\"https://es:9200\"]\n"
                 "    user => \"logstash_writer\"\n    password => \"" +
                     pw + "\"\n  }\n}",
                 pw);
           // The key is spelled http_passwd, without the "or" in the middle, and the value has no
           // quotes.
           default:
             return S7W("pipeline:\n  outputs:\n    - name: http\n      http_user: " + f.User() +
                            "\n      http_passwd: " + pw,
                        pw);
         }
       }},
      {"sec7:keystore-passwords",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // Three properties share the prefix server.ssl.key-store. The path and the type are
           // ordinary settings; only the middle one, ending in -password, holds a secret.
           case 0:
             return S7W(
                 "server.ssl.key-store=classpath:keystore.p12\n"
                 "server.ssl.key-store-password=" +
                     pw + "\nserver.ssl.key-store-type=PKCS12",
                 pw);
           // A -D option joins a long dotted name and its value in one word. The one before it has
           // almost the same name but holds a path.
           case 1:
             return S7W(
                 "$ java -Djavax.net.ssl.trustStore=/etc/pki/trust.jks "
                 "-Djavax.net.ssl.trustStorePassword=" +
                     pw + " -jar app.jar",
                 pw);
           case 2:
             return S7W(
                 "<Connector port=\"8443\" SSLEnabled=\"true\" keystoreFile=\"conf/"
                 "keystore.jks\" keystorePass=\"" +
                     pw + "\" />",
                 pw);
           // "pass:" tells openssl that the password itself follows, rather than a file or a
           // variable. The secret starts after that colon.
           default:
             return S7W(
                 "$ openssl pkcs12 -export -in cert.pem -inkey key.pem -out bundle.p12 "
                 "-passout pass:" +
                     pw,
                 pw);
         }
       }},
      {"sec7:proxy-and-lb-auth",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // HAProxy's keyword for a password in clear text is "insecure-password", so the value
           // is the password itself and no hash.
           case 0:
             return S7W("userlist admins\n  user " + f.User() + " insecure-password " + pw, pw);
           case 1:
             return S7W(
                 "listen stats\n  bind :8404\n  stats enable\n  stats auth " + f.User() + ":" + pw,
                 pw);
           case 2:
             return S7W(
                 "cache_peer parent.corp 3128 0 no-query default login=" + f.User() + ":" + pw, pw);
           default: {
             // HTTP basic authentication encodes "user:password" as one string, so neither part
             // can be read in the configuration. The returned secret is the encoded string,
             // without the word "Basic" and the space after it.
             const std::string enc = Base64Of(f.User() + ":" + pw);
             return S7W(
                 "location /api/ {\n    proxy_set_header Authorization \"Basic " + enc + "\";\n}",
                 enc);
           }
         }
       }},
      // What tools print ------------------------------------------------------------
      {"sec7:vault-read-output",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           // The output is a table whose columns are lined up with spaces, so a run of four of
           // them separates the label from the password. The user name is printed below it.
           case 0: {
             const std::string pw = f.Plain();
             return S7W(
                 "$ vault kv get -mount=secret app/db\n====== Data ======\n"
                 "Key         Value\n---         -----\npassword    " +
                     pw + "\nusername    " + f.User(),
                 pw);
           }
           case 1: {
             // The fixed "A1a-" and 16 drawn characters give 20, and all 20 are the secret. The
             // lease ID and the generated user name also end in random characters, 24 and 12 of
             // them, but they only identify the lease and the account.
             const std::string pw = "A1a-" + f.Alnum(16);
             return S7W(
                 "$ vault read database/creds/readonly\nKey                Value\n"
                 "---                -----\nlease_id           database/creds/readonly/" +
                     f.Alnum(24) +
                     "\nlease_duration     1h\nlease_renewable    true\npassword"
                     "           " +
                     pw + "\nusername           v-token-readonly-" + f.Alnum(12),
                 pw);
           }
           // The local is drawn like a password but is printed under "api_key", inside two nested
           // objects that are both called "data". The metadata after it is not secret.
           case 2: {
             const std::string pw = f.Plain();
             return S7W("{\n  \"data\": {\n    \"data\": {\n      \"api_key\": \"" + pw +
                            "\"\n    },\n    \"metadata\": {\n      \"version\": 3\n    }\n  }\n}",
                        pw);
           }
           default: {
             // Two UUIDs of the same shape are printed. The first is the secret ID; the accessor
             // is a handle for managing it. Nothing but the label separates them, so it matters
             // that the first is kept in a local and returned.
             const std::string id = f.Uuid();
             return S7W(
                 "$ vault write auth/approle/role/ci/secret-id -f\nKey                   "
                 "Value\n---                   -----\nsecret_id             " +
                     id + "\nsecret_id_accessor    " + f.Uuid(),
                 id);
           }
         }
       }},
      {"sec7:cli-token-printers",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(5)) {
           case 0: {
             // Prefix and drawn part make 4 + 36 = 40 characters. The command prints the token
             // alone, so the prefix and the command above are its only marks.
             const std::string tok = "gho_" + f.Alnum(36);
             return S7W("$ gh auth token\n" + tok, tok);
           }
           case 1: {
             // Three parts joined by dots, a fixed opening part of 36 characters and drawn parts
             // of 120 and 86, together 36 + 1 + 120 + 1 + 86 = 244. The whole string, dots
             // included, is the secret. The subscription's UUID further down is not.
             const std::string tok = "eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9." + f.From(kDrawUrlSafe, 120) +
                                     "." + f.From(kDrawUrlSafe, 86);
             return S7W("$ az account get-access-token\n{\n  \"accessToken\": \"" + tok +
                            "\",\n  \"expiresOn\": \"2026-05-12 10:41:07.000000\",\n"
                            "  \"subscription\": \"" +
                            f.Uuid() + "\",\n  \"tokenType\": \"Bearer\"\n}",
                        tok);
           }
           case 2: {
             // One very long line, 1200 drawn characters and a closing "=" that is part of the
             // secret. It shows a credential far longer than the others here, printed without a
             // label.
             const std::string tok = f.B64(1200) + "=";
             return S7W("$ aws ecr get-login-password --region eu-west-1\n" + tok, tok);
           }
           case 3: {
             // The prefix and a UUID make 5 + 36 = 41 characters. A warning line comes between the
             // command and the token, so the secret is not on the line right after the command.
             const std::string tok = "HRKU-" + f.Uuid();
             return S7W("$ heroku auth:token\n ›   Warning: token will expire 05/12/2027\n" + tok,
                        tok);
           }
           default: {
             // The token sits in a table drawn with box characters. A UUID's 36 characters and a
             // space on each side fill the right-hand cell of 38 exactly, so a token of another
             // length would push the border out of line.
             const std::string tok = f.Uuid();
             return S7W(
                 "$ npm token create --read-only\n┌────────────────┬──────────────────"
                 "────────────────────┐\n│ token          │ " +
                     tok +
                     " │\n├────────────────┼──────────────────────────────────"
                     "────┤\n│ readonly       │ true                                 "
                     "│\n└────────────────┴──────────────────────────────────────┘",
                 tok);
           }
         }
       }},
      {"sec7:kubeconfig-raw",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(3)) {
           case 0: {
             // A bootstrap token has six characters, a dot and sixteen more, 23 in all. Both
             // halves and the dot are returned as one secret.
             const std::string tok = f.Alnum(6) + "." + f.Alnum(16);
             return S7W(
                 "$ kubectl config view --raw\nusers:\n- name: kubeadm-admin\n  user:\n"
                 "    token: " +
                     tok,
                 tok);
           }
           case 1: {
             const std::string pw = f.Plain();
             return S7W(
                 "users:\n- name: basic-admin\n  user:\n    username: admin\n"
                 "    password: " +
                     pw,
                 pw);
           }
           default: {
             // The field starts with a fixed piece that is the same in each sample. The secret is
             // the 120 drawn characters after it, with no break between the two. The certificate
             // in the line above is public data.
             const std::string key = f.B64(120);
             return S7W(
                 "users:\n- name: admin@prod\n  user:\n    client-certificate-data: "
                 "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0t\n    client-key-data: LS0tLS1CRUdJTiBSU0Eg" +
                     key,
                 key);
           }
         }
       }},
      {"sec7:paas-config-listings",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // The database address is printed with its password inside, and the label DATABASE_URL
           // does not mention one. The secret lies between the user's colon and the "@"; the
           // random name at the end of the address is the database.
           case 0:
             return S7W(
                 "$ heroku config -a shop\n=== shop Config Vars\nDATABASE_URL:      postgres://" +
                     f.User() + ":" + pw + "@ec2-34-1-2-3.compute-1.amazonaws.com:5432/" +
                     f.Alnum(8) + "\nRACK_ENV:          production",
                 pw);
           case 1:
             return S7W("$ heroku config:get SMTP_PASSWORD -a shop\n" + pw, pw);
           // The padding after the password is a fixed run of spaces, so the right border shifts
           // with the password's length. The spaces and the box characters are outside the secret.
           case 2:
             return S7W("$ railway variables\n║ DB_PASSWORD      │ " + pw +
                            "                ║\n║ PORT             │ 8080               ║",
                        pw);
           default:
             return S7W("$ dokku config:show shop\n=====> shop env vars\nDB_PASSWORD:  " + pw +
                            "\nDOKKU_APP_TYPE:  herokuish",
                        pw);
         }
       }},
      {"sec7:password-manager-output",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // By convention the first line of a pass entry is the password and any lines after it
           // are notes. That is why the secret comes first and without a label, and the user after
           // it with one.
           case 0:
             return S7W("$ pass show corp/ldap\n" + pw + "\nuser: " + f.User(), pw);
           case 1:
             return S7W("$ secret-tool lookup service smtp user " + f.User() + "\n" + pw, pw);
           case 2:
             return S7W("$ bw get password corp-vpn\n" + pw, pw);
           // Here the tool prints labelled fields, and -s makes it show the password instead of
           // hiding it. The secret is one line among others of the same form.
           case 3:
             return S7W("$ keepassxc-cli show -s vault.kdbx corp/vpn\nTitle: vpn\nUserName: " +
                            f.User() + "\nPassword: " + pw + "\nURL: https://vpn.corp",
                        pw);
           default:
             return S7W("$ gopass show -o corp/db\n" + pw, pw);
         }
       }},
      {"sec7:disk-recovery-keys",
       [](const Draw& d) {
         S7 f(d);
         std::string key;
         // Builds the numerical recovery key: eight groups of six digits, with a dash before each
         // group but the first. That is 48 digits and 7 dashes, 55 characters, and the dashes
         // belong to the secret.
         for (int i = 0; i < 8; ++i) key += (i ? "-" : "") + f.Digits(6);
         switch (f.Below(3)) {
           // The label "Password:" ends its line, and the key follows on the next one behind eight
           // spaces. The UUID in braces names the protector and is not secret.
           case 0:
             return S7W(
                 "PS C:\\> manage-bde -protectors -get C:\n\nVolume C: [OS]\n"
                 "All Key Protectors\n\n    Numerical Password:\n      ID: {" +
                     f.Uuid() + "}\n      Password:\n        " + key,
                 key);
           case 1:
             return S7W("BitLocker recovery key for " + f.User() + "-laptop: " + key, key);
           default: {
             // Six groups of four joined by five dashes, 24 + 5 = 29 characters. The alphabet
             // leaves out I, O, 0 and 1, which are easily confused. This form returns fv, and the
             // numerical key drawn above is not written.
             const std::string fv = f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4) + "-" +
                                    f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4) + "-" +
                                    f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4) + "-" +
                                    f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4) + "-" +
                                    f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4) + "-" +
                                    f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 4);
             return S7W("$ sudo fdesetup changerecovery -personal\nEnter the user name:" +
                            f.User() + "\nNew personal recovery key = '" + fv + "'",
                        fv);
           }
         }
       }},
      {"sec7:service-first-run-passwords",
       [](const Draw& d) {
         S7 f(d);
         switch (f.Below(4)) {
           case 0: {
             // Thirty-two hex digits alone between blank lines. The word "password" is in the
             // sentences above, and the path below ends in initialAdminPassword but only says
             // where the file is.
             const std::string pw = f.Hex(32);
             return S7W(
                 "Jenkins initial setup is required. An admin user has been created and a "
                 "password generated.\nPlease use the following password to proceed to "
                 "installation:\n\n" +
                     pw +
                     "\n\nThis may also be found at: "
                     "/var/jenkins_home/secrets/initialAdminPassword",
                 pw);
           }
           case 1: {
             // Sixteen characters on a line of their own right after the command. The sentence
             // after the blank line mentions a password but holds none.
             const std::string pw = f.From(kDrawUrlSafe, 16);
             return S7W("$ argocd admin initial-password -n argocd\n" + pw +
                            "\n\n This password must be only used for first time login.",
                        pw);
           }
           case 2: {
             // The heading ends in a colon, but the value comes on the next line, indented by two
             // spaces. The command in backquotes has "password" in its name and must not be taken
             // for the secret.
             const std::string pw = f.From(kS7Lower, 20);
             return S7W(
                 "Elasticsearch security features have been automatically configured!\n"
                 "Authentication is enabled and cluster connections are encrypted.\n\n"
                 "Password for the elastic user (reset with "
                 "`bin/elasticsearch-reset-password -u elastic`):\n  " +
                     pw,
                 pw);
           }
           default: {
             const std::string pw = f.Plain();
             return S7W("GENERATED ROOT PASSWORD: " + pw, pw);
           }
         }
       }},
      {"sec7:sql-crypt-functions",
       [](const Draw& d) {
         S7 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // The password is the first argument of crypt() and is hashed by the database, so the
           // statement itself still shows it in clear text. The salt call after it holds no
           // secret.
           case 0:
             return S7W("INSERT INTO users (email, pass) VALUES ('" + f.User() +
                            "@example.com', crypt('" + pw + "', gen_salt('bf')));",
                        pw);
           // The column is called password_hash, but the literal inside SHA2() is the password
           // before hashing. The number 256 after it is the digest's length in bits.
           case 1:
             return S7W("UPDATE accounts SET password_hash = SHA2('" + pw +
                            "', 256) WHERE login = '" + f.User() + "';",
                        pw);
           // A login check written as a query: the secret is the argument of md5(), enclosed in
           // quotes and a bracket, and the user name stands before it in the same kind of quotes.
           case 2:
             return S7W("SELECT * FROM users WHERE login = '" + f.User() + "' AND pass = md5('" +
                            pw + "');",
                        pw);
           // PASSWORD appears twice, first as the column and then as the function. The secret is
           // the quoted argument of the function.
           default:
             return S7W("UPDATE auth_user SET password = PASSWORD('" + pw + "') WHERE id = 1;", pw);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
