// Corpus kinds of credentials in build, deploy and service configuration
// as the tools' documentation writes them: an LDAP bind's password in a web
// server's or a mail server's directive, a unit's own credential, a build
// tool's credentials call, a CI client's and a package client's login on
// the command line, an Erlang node's cookie, names numbered among several,
// and YAML's anchors and tags before a value. Beside them, the same places
// holding references, prompts, programs and numbers that are no secret.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class R1 : public Drawn {
 public:
  using Drawn::Drawn;
  // An Erlang cookie as RabbitMQ's packages write one: capital letters.
  std::string Cookie() { return From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 20); }
  std::string Realm() {
    return One({"Sonatype Nexus Repository Manager", "Artifactory Realm", "GitLab Packages"});
  }
  std::string RepoHost() {
    return One({"nexus", "repo", "artifacts", "maven"}) + "." +
           One({"example.com", "corp.example.com", "internal"});
  }
};

WrittenSecret R1W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Rec1SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // The password a server binds to its directory with, in its own
      // configuration's directive.
      {"rec1:ldap-bind-directive",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         const std::string host = f.ServerHost();
         switch (f.Below(3)) {
           case 0:
             return R1W(
                 "<Location /admin>\n  AuthType Basic\n  AuthBasicProvider ldap\n"
                 "  AuthLDAPURL \"ldap://" +
                     host +
                     "/ou=people,dc=example,dc=com?uid\"\n"
                     "  AuthLDAPBindDN \"cn=apache,dc=example,dc=com\"\n"
                     "  AuthLDAPBindPassword " +
                     pw + "\n  Require valid-user\n</Location>\n",
                 pw);
           case 1:
             return R1W("server_host = ldap://" + host +
                            "\nsearch_base = dc=example, dc=com\nbind = yes\n"
                            "bind_dn = cn=postfix,dc=example,dc=com\nbind_pw = " +
                            pw + "\nquery_filter = (mail=%s)\n",
                        pw);
           default:
             return R1W("hosts = " + host + "\ndn = cn=dovecot,dc=example,dc=com\ndnpass = " + pw +
                            "\nauth_bind = yes\nbase = ou=people,dc=example,dc=com\n",
                        pw);
         }
       }},
      // A systemd unit that carries its service's credential itself.
      {"rec1:unit-set-credential",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         const std::string id = f.One({"dbpass", "api-token", "smtp.password", "redis"});
         return R1W(
             "[Service]\nExecStart=/usr/local/bin/app --config /etc/app/app.toml\n"
             "SetCredential=" +
                 id + ":" + pw +
                 "\nLoadCredential=tls.key:/etc/app/tls.key\n"
                 "DynamicUser=yes\n",
             pw);
       }},
      // A build's credentials given to a call: sbt's four arguments, a
      // Java authenticator's char[].
      {"rec1:build-credentials-call",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         const std::string user = f.ServiceUser();
         if (f.Below(2) == 0) {
           return R1W("credentials += Credentials(\"" + f.Realm() + "\", \"" + f.RepoHost() +
                          "\", \"" + user + "\", \"" + pw + "\")",
                      pw);
         }
         return R1W(
             "Authenticator.setDefault(new Authenticator() {\n"
             "  protected PasswordAuthentication getPasswordAuthentication() {\n"
             "    return new PasswordAuthentication(\"" +
                 user + "\", \"" + pw + "\".toCharArray());\n  }\n});",
             pw);
       }},
      // A CI server's and a package server's clients logging in on their
      // command line; an Erlang node given its cookie.
      {"rec1:build-client-login",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("%^*_-+.~");
         const std::string user = f.ServiceUser();
         switch (f.Below(4)) {
           case 0:
             return R1W("java -jar jenkins-cli.jar -s https://ci." +
                            f.One({"example.com", "internal"}) + "/ -auth " + user + ":" + pw +
                            " build deploy-" + f.One({"web", "api", "worker"}) + " -f -v",
                        pw);
           case 1:
             return R1W("conan remote login " + f.One({"artifactory", "conancenter-mirror"}) + " " +
                            user + " -p " + pw,
                        pw);
           case 2: {
             const std::string c = f.Cookie();
             return R1W("erl -sname " + f.One({"node1", "rabbit", "worker"}) + " -setcookie " + c +
                            " -noshell -s app start",
                        c);
           }
           default: {
             const std::string c = f.Cookie();
             return R1W("iex --sname console --cookie " + c + " --remsh app@" + f.ServerHost(), c);
           }
         }
       }},
      // A chart's values with the Erlang cookie in camel case.
      {"rec1:chart-erlang-cookie",
       [](const Draw& d) {
         R1 f(d);
         const std::string c = f.Cookie();
         return R1W("rabbitmq:\n  auth:\n    username: " + f.ServiceUser() +
                        "\n    erlangCookie: " + c + "\n  replicaCount: 3\n",
                    c);
       }},
      // A name numbered or versioned among several of its kind.
      {"rec1:numbered-credential-name",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         const std::string n = f.Digits(1);
         switch (f.Below(4)) {
           case 0:
             return R1W(
                 "DB_HOST_" + n + "=" + f.ServerHost() + "\nDB_PASSWORD_" + n + "=" + pw + "\n",
                 pw);
           case 1:
             return R1W(
                 "replicas:\n  - host: " + f.ServerHost() + "\n    password" + n + ": " + pw + "\n",
                 pw);
           case 2:
             return R1W(
                 "[smtp]\nuser = " + f.ServiceUser() + "\nsecret" + n + " = \"" + pw + "\"\n", pw);
           default: {
             const std::string k = f.Alnum(32);
             return R1W("{\"api_key_v" + n + "\": \"" + k + "\", \"region\": \"eu-west-1\"}", k);
           }
         }
       }},
      // A template's parameter named for a credential, with its default.
      {"rec1:template-parameter-default",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         const std::string name = f.One(
             {"DBPassword", "AdminPassword", "MasterUserPassword", "RedisAuthToken", "ApiSecret"});
         if (f.Below(2) == 0) {
           return R1W("Parameters:\n  " + name +
                          ":\n    NoEcho: true\n    Type: String\n    MinLength: 8\n"
                          "    Default: " +
                          pw + "\n  InstanceType:\n    Type: String\n    Default: t3.micro\n",
                      pw);
         }
         return R1W("\"Parameters\": {\n  \"" + name +
                        "\": {\n    \"NoEcho\": \"true\",\n    \"Type\": \"String\",\n"
                        "    \"Default\": \"" +
                        pw + "\"\n  }\n}",
                    pw);
       }},
      // A value behind a YAML anchor or the core string tag.
      {"rec1:yaml-anchored-password",
       [](const Draw& d) {
         R1 f(d);
         const std::string pw = f.Password("!%^*_-+.~");
         if (f.Below(2) == 0) {
           return R1W("primary:\n  admin_password: &adminpw " + pw +
                          "\nreplica:\n  admin_password: *adminpw\n",
                      pw);
         }
         return R1W("database:\n  user: " + f.ServiceUser() + "\n  password: !!str " + pw + "\n",
                    pw);
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Rec1DevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // The same places given a reference, a prompt, a program or a number.
      {"rec1-build-config-lookalikes",
       [](const Draw& d) -> std::string {
         R1 f(d);
         switch (f.Below(10)) {
           case 0:
             return "AuthLDAPBindPassword exec:/usr/local/bin/ldap-bind-pw\n"
                    "AuthLDAPBindDN \"cn=apache,dc=example,dc=com\"";
           case 1:
             return std::string(
                 "LoadCredential=dbpass:/etc/credstore/dbpass\n"
                 "ImportCredential=app.*\nEnvironment=LOG_LEVEL=info");
           case 2:
             return "java -jar jenkins-cli.jar -s https://ci.internal/ -auth @/home/" +
                    f.ServiceUser() + "/.jenkins-auth list-jobs";
           case 3:
             return "conan remote login artifactory " + f.ServiceUser() +
                    " -p\nPlease enter a password";
           case 4:
             return std::string("erl -sname node1 -setcookie \"$ERLANG_COOKIE\" -noshell");
           case 5:
             return std::string(
                 "MasterUserPassword: !Ref DbPassword\n"
                 "replica_password: *adminpw\n");
           case 6:
             return "password2: ${DB_PASSWORD_2}\nsha256: " + f.Hex(64) + "\nx509: enabled\n";
           case 7:
             return "password_min_length_8: 12\nkey2=value2\nretries_v2: " + f.Digits(1) + "\n";
           case 8:
             if (f.Below(2) == 0) {
               return "Parameters:\n  DBPasswordLength:\n    Type: Number\n    Default: " +
                      f.Digits(2) + "\n  Environment:\n    Type: String\n    Default: staging\n";
             }
             return "credentials += Credentials(Path.userHome / \".sbt\" / \".credentials\")";
           default:
             return "erlangCookie: \"{{ .Values.auth.cookie }}\"\nversion2: 1." + f.Digits(1) +
                    "." + f.Digits(1);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
