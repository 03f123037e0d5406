// Corpus kinds of secrets written where the other kinds files put none:
// credential names in the syntaxes of XML, .NET, Java, Gradle, PowerShell,
// systemd units, web servers, SQL, Kubernetes, Compose, Ansible, CI files and
// Makefiles; query parameters and headers that carry a credential; user
// information in URLs of many schemes; command lines of tools that take a
// secret by flag, by position or on their input; credential files and key
// blocks of other layouts; provider tokens of unusual length or shape;
// literals joined or continued across lines in more languages; and
// passwords stated in prose in more languages and scripts. Every field of
// every kind is drawn from the generator, and most kinds are written in
// more than one way.
#include <array>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kMoBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

class Mo : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping anywhere.
  std::string PlainPassword() { return Password("_-."); }
  std::string Quoted(const std::string& v) {
    switch (Below(3)) {
      case 0:
        return v;
      case 1:
        return "'" + v + "'";
      default:
        return "\"" + v + "\"";
    }
  }
  std::string Host() {
    return One({"db", "cache", "mq", "api", "ci", "vault", "files", "ldap"}) +
           Digits(1 + Below(2)) + "." +
           One({"internal", "corp.example.com", "prod.local", "eu-west-1.example.net"});
  }
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  std::string B64Lines(std::size_t lines, std::size_t width = 64) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) out += From(kDrawBase64, width) + "\n";
    return out;
  }
};

// Percent-encoding of what a URL's user information cannot hold as is.
std::string MoUrlEscaped(const std::string& v) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

WrittenSecret W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& MoreSecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Credential names in more syntaxes ---------------------------------------
      {"more:xml-attribute",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W(
                 "<Connector port=\"8443\" SSLEnabled=\"true\" keystoreFile=\"conf/ks.jks\" "
                 "keystorePass=\"" +
                     pw + "\" />",
                 pw);
           case 1:
             return W("<datasource jndi-name=\"java:/AppDS\">\n  <security user-name=\"" +
                          f.User() + "\" password=\"" + pw + "\"/>\n</datasource>",
                      pw);
           default:
             return W("<ldap url=\"ldaps://" + f.Host() + "\" bindDn=\"cn=svc\" bindPassword=\"" +
                          pw + "\"/>",
                      pw);
         }
       }},
      {"more:xml-element",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(32 + f.Below(8));
         const std::string tag =
             f.One({"apiKey", "AccessToken", "client-secret", "authToken", "SecretAccessKey"});
         return W("<config>\n  <endpoint>https://" + f.Host() + "/v2</endpoint>\n  <" + tag + ">" +
                      tok + "</" + tag + ">\n</config>",
                  tok);
       }},
      {"more:dotnet-odbc",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.Password("!#%^*_-+.~");
         switch (f.Below(3)) {
           case 0:
             return W("Driver={ODBC Driver 18 for SQL Server};Server=" + f.Host() +
                          ";Database=app;UID=" + f.User() + ";PWD={" + pw + "};Encrypt=yes;",
                      pw);
           case 1:
             return W("Data Source=" + f.Host() + ":1521/ORCL;User Id=" + f.User() +
                          ";Password=" + pw + ";",
                      pw);
           default:
             return W("Host=" + f.Host() + ";Port=5432;Username=" + f.User() + ";Password=" + pw +
                          ";Database=orders",
                      pw);
         }
       }},
      {"more:spring-properties",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string key = f.One({"spring.mail.password",
                                        "spring.security.oauth2.client.registration.github.client-"
                                        "secret",
                                        "server.ssl.key-store-password", "spring.rabbitmq.password",
                                        "spring.data.redis.password"});
         return f.Below(2) ? W(key + "=" + pw, pw) : W(key + ": " + pw, pw);
       }},
      {"more:gradle-credentials",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("maven {\n    url = uri(\"https://" + f.Host() +
                          "/repository/releases\")\n    credentials {\n        username = \"" +
                          f.User() + "\"\n        password = \"" + pw + "\"\n    }\n}",
                      pw);
           case 1:
             return W("signing.keyId=" + f.Hex(8) + "\nsigning.password=" + pw +
                          "\nsigning.secretKeyRingFile=/home/ci/.gnupg/secring.gpg",
                      pw);
           default:
             return W("ossrhUsername=" + f.User() + "\nossrhPassword=" + pw, pw);
         }
       }},
      {"more:powershell-securestring",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(3)) {
           case 0:
             return W("$secure = ConvertTo-SecureString \"" + pw + "\" -AsPlainText -Force", pw);
           case 1:
             return W("$cred = New-Object System.Management.Automation.PSCredential(\"" + f.User() +
                          "\", (ConvertTo-SecureString -String '" + pw + "' -AsPlainText -Force))",
                      pw);
           default:
             return W(
                 "ConvertTo-SecureString -AsPlainText -Force -String " + pw + " | Set-Variable sp",
                 pw);
         }
       }},
      {"more:systemd-environment",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string name =
             f.One({"DB_PASSWORD", "REDIS_PASS", "SMTP_PASSWORD", "ADMIN_PASSWD", "APP_SECRET"});
         return f.Below(2) ? W("[Service]\nUser=app\nEnvironment=\"" + name + "=" + pw +
                                   "\"\nExecStart=/usr/bin/app",
                               pw)
                           : W("[Service]\nEnvironment=PORT=8080 " + name + "=" + pw, pw);
       }},
      {"more:web-server-config",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0: {
             const std::string b = Base64Of(f.User() + ":" + pw);
             return W(
                 "location /api/ {\n    proxy_pass http://backend;\n    proxy_set_header "
                 "Authorization \"Basic " +
                     b + "\";\n}",
                 b);
           }
           case 1:
             return W("userlist admins\n    user " + f.User() + " insecure-password " + pw, pw);
           default:
             return W("listen stats\n    bind :8404\n    stats enable\n    stats auth " + f.User() +
                          ":" + pw,
                      pw);
         }
       }},
      {"more:sql-password",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(4)) {
           case 0:
             return W("CREATE USER " + f.User() + " WITH PASSWORD '" + pw + "';", pw);
           case 1:
             return W("ALTER USER '" + f.User() + "'@'%' IDENTIFIED BY '" + pw + "';", pw);
           case 2:
             return W(
                 "CREATE LOGIN " + f.User() + " WITH PASSWORD = '" + pw + "', CHECK_POLICY = OFF;",
                 pw);
           default:
             return W("create user " + f.User() + " identified by \"" + pw + "\";", pw);
         }
       }},
      {"more:k8s-secret-data",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string b = Base64Of(pw);
         return W(
             "apiVersion: v1\nkind: Secret\nmetadata:\n  name: db-credentials\ntype: "
             "Opaque\ndata:\n  username: " +
                 Base64Of(f.User()) + "\n  " + f.One({"password", "db-password", "token"}) + ": " +
                 b,
             b);
       }},
      {"more:compose-environment",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string name =
             f.One({"POSTGRES_PASSWORD", "MYSQL_ROOT_PASSWORD", "MONGO_INITDB_ROOT_PASSWORD",
                    "RABBITMQ_DEFAULT_PASS", "MINIO_ROOT_PASSWORD"});
         return f.Below(2)
                    ? W("services:\n  db:\n    image: postgres:16\n    environment:\n      - " +
                            name + "=" + pw,
                        pw)
                    : W("    environment:\n      " + name + ": " + pw, pw);
       }},
      {"more:ansible",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("web1 ansible_host=10.0.0." + std::to_string(2 + f.Below(200)) +
                          " ansible_user=root ansible_password=" + pw,
                      pw);
           case 1:
             return W("all:\n  vars:\n    ansible_become_pass: " + pw, pw);
           default:
             return W("[db]\ndb1 ansible_ssh_pass=" + pw + " ansible_port=2222", pw);
         }
       }},
      {"more:helm-set",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string key =
             f.One({"auth.rootPassword", "auth.password", "global.postgresql.auth.postgresPassword",
                    "redis.auth.password", "adminPassword"});
         return W("helm upgrade --install db bitnami/postgresql --namespace data --set " + key +
                      "=" + pw + " --wait",
                  pw);
       }},
      {"more:ci-file",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W(
                 "pipeline {\n  agent any\n  environment {\n    DEPLOY_PASS = '" + pw + "'\n  }\n}",
                 pw);
           case 1:
             return W("deploy:\n  stage: deploy\n  variables:\n    REGISTRY_PASSWORD: \"" + pw +
                          "\"\n  script:\n    - ./deploy.sh",
                      pw);
           default:
             return W("      - uses: docker/login-action@v3\n        with:\n          username: " +
                          f.User() + "\n          password: " + pw,
                      pw);
         }
       }},
      {"more:makefile-vars",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(28 + f.Below(12));
         const std::string name = f.One({"API_TOKEN", "REGISTRY_TOKEN", "SIGNING_KEY", "AUTH"});
         return W(name + " " + f.One({":=", "?=", "="}) + " " + tok +
                      "\n\ndeploy:\n\t./push.sh --token $(" + name + ")",
                  tok);
       }},
      // Query parameters and headers -------------------------------------------
      {"more:url-query",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.From(kDrawUrlSafe, 32 + f.Below(16));
         const std::string name = f.One({"api_key", "apikey", "access_token", "token", "key",
                                         "auth", "client_secret", "sig", "private_token"});
         return W("curl 'https://" + f.Host() + "/v1/items?limit=50&" + name + "=" + tok +
                      "&format=json'",
                  tok);
       }},
      {"more:aws-presigned",
       [](const Draw& d) {
         Mo f(d);
         const std::string sig = f.Hex(64);
         return W(
             "https://bucket.s3.amazonaws.com/report.csv?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-"
             "Amz-Credential=AKIA" +
                 f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16) +
                 "%2F20260101%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20260101T000000Z&X-"
                 "Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=" +
                 sig,
             sig);
       }},
      {"more:header-basic",
       [](const Draw& d) {
         Mo f(d);
         const std::string b = Base64Of(f.User() + ":" + f.PlainPassword());
         switch (f.Below(3)) {
           case 0:
             return W("Authorization: Basic " + b, b);
           case 1:
             return W("curl -H 'Authorization: basic " + b + "' https://" + f.Host(), b);
           default: {
             const std::string r = f.Hex(32);
             return W("> Authorization: Digest username=\"" + f.User() +
                          "\", realm=\"api\", nonce=\"" + f.Hex(32) +
                          "\", uri=\"/v1/items\", "
                          "qop=auth, nc=00000001, cnonce=\"" +
                          f.Hex(16) + "\", response=\"" + r + "\"",
                      r);
           }
         }
       }},
      {"more:header-token",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(24 + f.Below(20));
         const std::string h =
             f.One({"Authorization: Token ", "X-Api-Key: ", "PRIVATE-TOKEN: ", "X-Auth-Token: ",
                    "Api-Key: ", "X-Access-Token: ", "X-Service-Token: ", "apikey: "});
         return f.Below(2) ? W(h + tok, tok)
                           : W("curl -sS -H \"" + h + tok + "\" https://" + f.Host() + "/api", tok);
       }},
      {"more:header-custom",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Hex(40);
         const std::string h = f.One({"X-Vault-Token", "X-Shopify-Access-Token", "X-Figma-Token",
                                      "X-TrackerToken", "X-Consul-Token", "X-Session-Token"});
         return f.Below(2) ? W("headers = {\"" + h + "\": \"" + tok + "\"}", tok)
                           : W("-H '" + h + ": " + tok + "'", tok);
       }},
      {"more:url-scheme-userinfo",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string scheme = f.One({"amqps", "ftp", "sftp", "smtps", "ldaps", "nats", "mqtt",
                                           "redis", "mysql", "mssql", "clickhouse", "git+https",
                                           "svn+https", "socks5", "neo4j+s", "cassandra"});
         return W("connect " + scheme + "://" + f.User() + ":" + pw + "@" + f.Host() + ":" +
                      std::to_string(1000 + f.Below(9000)) + "/",
                  pw);
       }},
      {"more:proxy-url",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.Password("!#*_-+.~");
         const std::string esc = MoUrlEscaped(pw);
         return W("export " + f.One({"https_proxy", "HTTP_PROXY", "ALL_PROXY"}) + "=http://" +
                      f.User() + ":" + esc + "@proxy.corp.example.com:3128",
                  esc);
       }},
      // Command lines ------------------------------------------------------------
      {"more:mysql-tools",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W(
                 "mysqldump -h " + f.Host() + " -u root --password=" + pw + " orders > orders.sql",
                 pw);
           case 1:
             return W("mysqladmin -uroot -p" + pw + " status", pw);
           default:
             return W("MYSQL_PWD=" + pw + " mysql -h " + f.Host() + " -u " + f.User() + " app", pw);
         }
       }},
      {"more:pg-env",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("PGPASSWORD=" + pw + " " + f.One({"psql", "pg_dump", "pg_restore"}) + " -h " +
                      f.Host() + " -U " + f.User() + " -d app",
                  pw);
       }},
      {"more:openssl-pass",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W(
                 "openssl pkcs12 -export -in cert.pem -inkey key.pem -out bundle.p12 "
                 "-passout pass:" +
                     pw,
                 pw);
           case 1:
             return W("openssl enc -aes-256-cbc -salt -in db.sql -out db.sql.enc -k " + pw, pw);
           default:
             return W("openssl pkcs12 -in bundle.p12 -nodes -password pass:" + pw, pw);
         }
       }},
      {"more:jarsigner",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return f.Below(2)
                    ? W("jarsigner -keystore release.jks -storepass " + pw + " app.apk release", pw)
                    : W("keytool -importkeystore -srckeystore old.jks -srcstorepass " + pw +
                            " -destkeystore new.p12 -deststoretype PKCS12",
                        pw);
       }},
      {"more:jvm-property",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         const std::string prop =
             f.One({"javax.net.ssl.keyStorePassword", "javax.net.ssl.trustStorePassword",
                    "spring.datasource.password", "db.password"});
         return W("java -Xmx2g -D" + prop + "=" + pw + " -jar app.jar", pw);
       }},
      {"more:az-login",
       [](const Draw& d) {
         Mo f(d);
         const std::string secret = f.From(kDrawAlnum, 3) + "8Q~" + f.From(kDrawUrlSafe, 31);
         return W("az login --service-principal -u " + f.Uuid() + " " +
                      f.One({"-p", "--password"}) + " " + secret + " --tenant " + f.Uuid(),
                  secret);
       }},
      {"more:cli-token-flag",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(24 + f.Below(16));
         switch (f.Below(5)) {
           case 0:
             return W("vercel deploy --prod --token " + tok, tok);
           case 1:
             return W("netlify deploy --prod --auth " + tok, tok);
           case 2:
             return W("doctl auth init --access-token " + tok, tok);
           case 3:
             return W("linode-cli --token " + tok + " linodes list", tok);
           default:
             return W("hcloud context create prod --token " + tok, tok);
         }
       }},
      {"more:heroku",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(32);
         return f.Below(2) ? W("heroku config:set STRIPE_KEY=" + tok + " -a shop-api", tok)
                           : W("heroku config:set SESSION_SECRET=" + tok + " --app shop-api", tok);
       }},
      {"more:gh-with-token",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(36);
         return f.Below(2)
                    ? W("gh auth login --hostname git.corp.example.com --with-token <<< " + tok,
                        tok)
                    : W("echo " + tok + " | gh auth login --with-token", tok);
       }},
      {"more:npm-config",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Uuid();
         return f.Below(2)
                    ? W("npm config set //npm.corp.example.com/:_authToken " + tok, tok)
                    : W("npm config set \"//registry.example.com/npm/:_authToken=" + tok + "\"",
                        tok);
       }},
      {"more:pip-poetry",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("pip install --index-url https://" + f.User() + ":" + pw + "@" + f.Host() +
                          "/simple/ app-core",
                      pw);
           case 1:
             return W("poetry config http-basic.corp " + f.User() + " " + pw, pw);
           default:
             return W("uv pip install --extra-index-url https://__token__:" + pw + "@" + f.Host() +
                          "/pypi/simple app",
                      pw);
         }
       }},
      {"more:wget-password",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("wget --user=" + f.User() + " " +
                      f.One({"--password=", "--http-password=", "--ftp-password="}) + pw +
                      " https://" + f.Host() + "/dist/app.tar.gz",
                  pw);
       }},
      {"more:git-extraheader",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(40);
         return f.Below(2) ? W("git -c http.extraheader=\"AUTHORIZATION: bearer " + tok +
                                   "\" clone https://" + f.Host() + "/app.git",
                               tok)
                           : W("git config --global http.https://" + f.Host() +
                                   "/.extraheader \"PRIVATE-TOKEN: " + tok + "\"",
                               tok);
       }},
      {"more:docker-run-env",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("docker run -d --name db -e " +
                      f.One({"POSTGRES_PASSWORD", "MYSQL_ROOT_PASSWORD",
                             "ACCEPT_EULA=Y -e "
                             "MSSQL_SA_PASSWORD"}) +
                      "=" + pw + " -p 5432:5432 postgres:16",
                  pw);
       }},
      {"more:sqlcmd",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("sqlcmd -S " + f.Host() + " -U sa -P " + pw + " -Q \"SELECT @@VERSION\"", pw);
       }},
      {"more:curl-other-auth",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Alnum(32);
         const std::string pw = f.PlainPassword();
         return f.Below(2) ? W("curl --oauth2-bearer " + tok + " https://" + f.Host() + "/me", tok)
                           : W("curl -x http://proxy:3128 --proxy-user " + f.User() + ":" + pw +
                                   " https://example.com",
                               pw);
       }},
      {"more:remote-desktop",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("xfreerdp /v:10.0.0." + std::to_string(2 + f.Below(200)) + " /u:" + f.User() +
                          " /p:" + pw + " /cert:ignore",
                      pw);
           case 1:
             return W("net use \\\\fs01\\share " + pw + " /user:CORP\\" + f.User(), pw);
           default:
             return W("cmdkey /generic:TERMSRV/app01 /user:" + f.User() + " /pass:" + pw, pw);
         }
       }},
      {"more:kubectl-secret",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("kubectl create secret generic db-creds --from-literal=username=" + f.User() +
                      " --from-literal=" + f.One({"password", "api-token", "secret"}) + "=" + pw,
                  pw);
       }},
      {"more:zip-password",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return f.Below(2) ? W("zip -r -P " + pw + " backup.zip data/", pw)
                           : W("unzip -P " + pw + " backup.zip -d restore/", pw);
       }},
      {"more:vault-kv-put",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("vault kv put secret/app/db username=" + f.User() + " password=" + pw, pw);
       }},
      {"more:influx-setup",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.From(kDrawUrlSafe, 86) + "==";
         return W("influx setup --username admin --password " + f.PlainPassword() +
                      " --org acme --bucket metrics --token " + tok + " --force",
                  tok);
       }},
      // Credential files and key blocks -------------------------------------------
      {"more:npmrc",
       [](const Draw& d) {
         Mo f(d);
         const std::string b = Base64Of(f.User() + ":" + f.PlainPassword());
         return f.Below(2)
                    ? W("registry=https://npm.corp.example.com/\n_auth=" + b + "\nalways-auth=true",
                        b)
                    : W("//npm.corp.example.com/:_auth=\"" + b + "\"", b);
       }},
      {"more:yarnrc",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Uuid();
         return W(
             "npmScopes:\n  corp:\n    npmRegistryServer: \"https://npm.corp.example.com\"\n"
             "    npmAuthToken: \"" +
                 tok + "\"",
             tok);
       }},
      {"more:kubeconfig",
       [](const Draw& d) {
         Mo f(d);
         switch (f.Below(2)) {
           case 0: {
             const std::string key =
                 "LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQo" + f.From(kDrawBase64, 200 + f.Below(40));
             return W(
                 "users:\n- name: admin\n  user:\n    client-certificate-data: "
                 "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUM" +
                     f.From(kDrawBase64, 120) + "\n    client-key-data: " + key,
                 key);
           }
           default: {
             const std::string tok = "eyJhbGciOiJSUzI1NiIsImtpZCI6I" + f.From(kDrawUrlSafe, 40) + "." +
                                     f.From(kDrawUrlSafe, 300) + "." + f.From(kDrawUrlSafe, 342);
             return W("users:\n- name: ci\n  user:\n    token: " + tok, tok);
           }
         }
       }},
      {"more:aws-session-token",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = "IQoJb3JpZ2luX2Vj" + f.From(kDrawBase64, 300 + f.Below(400));
         return f.Below(2) ? W("[default]\naws_session_token = " + tok, tok)
                           : W("export AWS_SESSION_TOKEN=" + tok, tok);
       }},
      {"more:s3cfg",
       [](const Draw& d) {
         Mo f(d);
         const std::string key = f.From(kDrawBase64, 40);
         return W("[default]\naccess_key = " + f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 20) +
                      "\nsecret_key = " + key + "\nhost_base = s3.example.com",
                  key);
       }},
      {"more:rclone-conf",
       [](const Draw& d) {
         Mo f(d);
         const std::string refresh = "1//0" + f.From(kDrawUrlSafe, 99);
         return W("[gdrive]\ntype = drive\ntoken = {\"access_token\":\"ya29.a0" +
                      f.From(kDrawUrlSafe, 120) + "\",\"token_type\":\"Bearer\",\"refresh_token\":\"" +
                      refresh + "\",\"expiry\":\"2026-01-01T10:00:00Z\"}",
                  refresh);
       }},
      {"more:tor-onion-key",
       [](const Draw& d) {
         Mo f(d);
         const std::string key = f.From(kDrawBase64, 86) + "==";
         return W("ADD_ONION ED25519-V3:" + key + " Port=80,127.0.0.1:8080", key);
       }},
      {"more:private-key-headers",
       [](const Draw& d) {
         Mo f(d);
         const std::string body = f.B64Lines(5);
         const std::string first = body.substr(0, 64);
         switch (f.Below(4)) {
           case 0:
             return W("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"rsa-key-2026\"\n" +
                          body + "---- END SSH2 ENCRYPTED PRIVATE KEY ----",
                      first);
           case 1:
             return W("-----BEGIN DSA PRIVATE KEY-----\n" + body + "-----END DSA PRIVATE KEY-----",
                      first);
           case 2:
             return W("-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + body +
                          "-----END ENCRYPTED PRIVATE KEY-----",
                      first);
           default:
             return W("-----BEGIN PGP PRIVATE KEY BLOCK-----\n\n" + body + "=" + f.From(kDrawBase64, 4) +
                          "\n-----END PGP PRIVATE KEY BLOCK-----",
                      first);
         }
       }},
      {"more:signify-secret-key",
       [](const Draw& d) {
         Mo f(d);
         const std::string key = "RWRCSwAAA" + f.From(kDrawBase64, 143) + "=";
         return W("untrusted comment: signify secret key\n" + key, key);
       }},
      {"more:wireguard-psk",
       [](const Draw& d) {
         Mo f(d);
         const std::string psk = f.From(kDrawBase64, 43) + "=";
         return W("[Peer]\nPublicKey = " + f.From(kDrawBase64, 43) + "=\nPresharedKey = " + psk +
                      "\nAllowedIPs = 10.8.0.0/24",
                  psk);
       }},
      {"more:hub-config",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Hex(40);
         return W(
             "github.com:\n- user: " + f.User() + "\n  oauth_token: " + tok + "\n  protocol: https",
             tok);
       }},
      {"more:redis-masterauth",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("replicaof " + f.Host() + " 6379\n" +
                      f.One({"masterauth", "masteruser app\nmasterauth"}) + " " + pw,
                  pw);
       }},
      {"more:jupyter-token",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Hex(48);
         return f.Below(2) ? W("c.ServerApp.token = '" + tok + "'", tok)
                           : W("    http://127.0.0.1:8888/lab?token=" + tok, tok);
       }},
      {"more:docker-identitytoken",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.From(kDrawUrlSafe, 36) + "." + f.From(kDrawUrlSafe, 60);
         return W("{\n  \"auths\": {\n    \"corp.azurecr.io\": {\n      \"identitytoken\": \"" +
                      tok + "\"\n    }\n  }\n}",
                  tok);
       }},
      {"more:bitcoin-xprv",
       [](const Draw& d) {
         Mo f(d);
         const std::string key = "xprv9s21ZrQH143K" + f.From(kMoBase58, 95);
         return W("master key " + key, key);
       }},
      // Provider tokens of unusual length or shape --------------------------------
      {"more:dropbox-short-lived",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = "sl." + f.From(kDrawUrlSafe, 130 + f.Below(40));
         return f.Below(2) ? W("DROPBOX_TOKEN=" + tok, tok)
                           : W("dbx = dropbox.Dropbox(\"" + tok + "\")", tok);
       }},
      {"more:twitter-bearer",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok =
             "AAAAAAAAAAAAAAAAAAAAA" + f.From(kDrawAlnum, 30) + "%3D" + f.From(kDrawAlnum, 50);
         return W("client = tweepy.Client(bearer_token=\"" + tok + "\")", tok);
       }},
      {"more:salesforce-session",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok =
             "00D" + f.From(kDrawAlnum, 12) + "!AQ" + f.From(kDrawAlnum, 4) + "." + f.From(kDrawUrlSafe, 90);
         return f.Below(2) ? W("sf org display: Access Token  " + tok, tok)
                           : W("curl https://acme.my.salesforce.com/services/data/v60.0/ -H "
                               "\"Authorization: Bearer " +
                                   tok + "\"",
                               tok);
       }},
      {"more:azure-devops-pat",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.From("abcdefghijklmnopqrstuvwxyz234567", 52);
         return f.Below(2)
                    ? W("AZURE_DEVOPS_EXT_PAT=" + tok, tok)
                    : W("git clone https://pat:" + tok + "@dev.azure.com/acme/app/_git/app", tok);
       }},
      {"more:launchdarkly-sdk-key",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.One({"sdk-", "api-"}) + f.Uuid();
         return W("ldclient.set_config(Config(\"" + tok + "\"))", tok);
       }},
      {"more:vault-batch-token",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = "hvb." + f.From(kDrawUrlSafe, 140 + f.Below(60));
         return W("VAULT_TOKEN=" + tok + " vault kv get secret/app", tok);
       }},
      {"more:slack-refresh",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = "xoxe-1-" + f.From(kDrawAlnum, 140);
         return W("{\"ok\":true,\"refresh_token\":\"" + tok + "\",\"exp\":43200}", tok);
       }},
      {"more:scaleway-secret",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Uuid();
         return W("export SCW_ACCESS_KEY=SCW" + f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 17) +
                      "\nexport SCW_SECRET_KEY=" + tok,
                  tok);
       }},
      // Joined and continued literals in more languages -----------------------------
      {"more:split-literals",
       [](const Draw& d) {
         Mo f(d);
         const std::string a = f.Alnum(20), b = f.Alnum(20);
         switch (f.Below(9)) {
           case 0:
             return W("API_TOKEN = (\n    \"" + a + "\"\n    \"" + b + "\"\n)", a);
           case 1:
             return W("const apiToken = \"" + a + "\" +\n\t\"" + b + "\"", a);
           case 2:
             return W("val secretKey = \"" + a + "\" +\n        \"" + b + "\"", a);
           case 3:
             return W("let token = concat!(\"" + a + "\", \"" + b + "\");", a);
           case 4:
             return W("apiToken = \"" + a + "\" ++\n  \"" + b + "\"", b);
           case 5:
             return W("Dim apiToken As String = \"" + a + "\" & _\n    \"" + b + "\"", b);
           case 6:
             return W("$apiToken = \"" + a + "\" + `\n  \"" + b + "\"", b);
           case 7:
             return W("String apiToken = String.join(\"\", \"" + a + "\", \"" + b + "\");", b);
           default:
             return W("api_token <- paste0(\"" + a + "\",\n                    \"" + b + "\")", b);
         }
       }},
      {"more:shell-append",
       [](const Draw& d) {
         Mo f(d);
         const std::string a = f.Alnum(20), b = f.Alnum(20);
         return W("TOKEN=\"" + a + "\"\nTOKEN+=\"" + b + "\"\nexport TOKEN", b);
       }},
      // Prose in more languages and scripts -------------------------------------------
      {"more:prose-password",
       [](const Draw& d) {
         Mo f(d);
         struct Said {
           std::string_view before, after;
         };
         static constexpr std::array<Said, 16> kSaid = {{
             {"la password è ", " per il database"},
             {"la contrasenya és ", "."},
             {"slaptažodis: ", ""},
             {"parole ir ", " serverim"},
             {"parool on ", "."},
             {"lozinka je ", " za bazu"},
             {"geslo je ", "."},
             {"паролата е ", " за базата"},
             {"رمز عبور: ", ""},
             {"পাসওয়ার্ড হলো ", ""},
             {"kata laluan ialah ", "."},
             {"nenosiri ni ", "."},
             {"пароль — ", " для сервера"},
             {"Passwort: ", ""},
             {"mật khẩu: ", ""},
             {"पासवर्ड: ", ""},
         }};
         const Said s = kSaid[f.Below(kSaid.size())];
         const std::string pw = f.Password("!#%*_-+.");
         return W(std::string(s.before) + pw + std::string(s.after), pw);
       }},
      // Second pass: more layouts, tools and token shapes ------------------------
      {"more:gradle-groovy-signing",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W(
             "signingConfigs {\n    release {\n        storeFile file(\"release.jks\")\n"
             "        storePassword '" +
                 pw + "'\n        keyAlias 'release'\n        keyPassword '" + pw + "'\n    }\n}",
             pw);
       }},
      {"more:terraform-variable-default",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("variable \"" + f.One({"db_password", "admin_password", "smtp_password"}) +
                      "\" {\n  type      = string\n  sensitive = true\n  default   = \"" + pw +
                      "\"\n}",
                  pw);
       }},
      {"more:rubygems-credentials",
       [](const Draw& d) {
         Mo f(d);
         const std::string tok = f.Hex(32);
         return W("---\n:rubygems_api_key: " + tok, tok);
       }},
      {"more:jwk-private",
       [](const Draw& d) {
         Mo f(d);
         const std::string dv = f.From(kDrawUrlSafe, 43);
         return f.Below(2) ? W("{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"" +
                                   f.From(kDrawUrlSafe, 43) + "\",\"d\":\"" + dv + "\"}",
                               dv)
                           : W("{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"" + f.From(kDrawUrlSafe, 43) +
                                   "\",\"y\":\"" + f.From(kDrawUrlSafe, 43) + "\",\"d\":\"" + dv +
                                   "\",\"use\":\"sig\"}",
                               dv);
       }},
      {"more:mail-client-config",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("set " + f.One({"smtp_pass", "imap_pass", "pop_pass"}) + " = \"" + pw + "\"", pw);
       }},
      {"more:dovecot-passwd-file",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W(f.User() + "@example.com:{PLAIN}" + pw + "::::::", pw);
       }},
      {"more:stdin-password",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("echo '" + pw + "' | sudo -S systemctl restart nginx", pw);
           case 1:
             return W("echo " + pw + " | kinit " + f.User() + "@CORP.EXAMPLE.COM", pw);
           default:
             return W("printf '%s\\n' '" + pw + "' | sudo --stdin apt-get update", pw);
         }
       }},
      {"more:wifi-tools",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return f.Below(2) ? W("wpa_passphrase " + f.One({"Office", "HomeNet"}) + " " + pw +
                                   " >> /etc/wpa_supplicant.conf",
                               pw)
                           : W("iwctl --passphrase " + pw + " station wlan0 connect Office", pw);
       }},
      {"more:mosquitto-passwd",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return W("mosquitto_passwd -b /etc/mosquitto/passwd " + f.User() + " " + pw, pw);
       }},
      {"more:cloud-secret-store",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W(
                 "aws secretsmanager create-secret --name prod/db --secret-string '" + pw + "'",
                 pw);
           case 1:
             return W(
                 "az keyvault secret set --vault-name kv-prod --name db-password --value " + pw,
                 pw);
           default:
             return W(
                 "aws ssm put-parameter --name /prod/db/password --type SecureString "
                 "--value " +
                     pw + " --overwrite",
                 pw);
         }
       }},
      {"more:build-vars",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(4)) {
           case 0:
             return W("terraform apply -var=\"db_password=" + pw + "\" -auto-approve", pw);
           case 1:
             return W("docker build --build-arg NPM_TOKEN=" + pw + " -t app .", pw);
           case 2:
             return W("ansible-playbook site.yml -e \"ansible_become_password=" + pw + "\"", pw);
           default:
             return W("mvn deploy -DrepositoryId=corp -Drepo.password=" + pw, pw);
         }
       }},
      {"more:package-publish",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("twine upload --repository-url https://" + f.Host() + "/pypi -u " + f.User() +
                          " -p " + pw + " dist/*",
                      pw);
           case 1:
             return W("dotnet nuget add source https://" + f.Host() +
                          "/nuget/v3/index.json -n "
                          "corp -u " +
                          f.User() + " -p " + pw + " --store-password-in-clear-text",
                      pw);
           default:
             return W("nuget sources add -Name corp -Source https://" + f.Host() +
                          "/nuget -Username " + f.User() + " -Password " + pw,
                      pw);
         }
       }},
      {"more:db-clients",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         switch (f.Below(3)) {
           case 0:
             return W("clickhouse-client --host " + f.Host() + " --user default --password " + pw,
                      pw);
           case 1:
             return W("cqlsh " + f.Host() + " 9042 -u cassandra -p " + pw, pw);
           default:
             return W("influx -username admin -password " + pw + " -execute 'SHOW DATABASES'", pw);
         }
       }},
      {"more:archive-password",
       [](const Draw& d) {
         Mo f(d);
         const std::string pw = f.PlainPassword();
         return f.Below(2) ? W("unrar x -p" + pw + " backup.rar", pw)
                           : W("rar a -hp" + pw + " backup.rar data/", pw);
       }},
      {"more:filezilla-sitemanager",
       [](const Draw& d) {
         Mo f(d);
         const std::string b = Base64Of(f.PlainPassword());
         return W("<Server>\n  <Host>" + f.Host() + "</Host>\n  <Port>21</Port>\n  <User>" +
                      f.User() + "</User>\n  <Pass encoding=\"base64\">" + b + "</Pass>\n</Server>",
                  b);
       }},
  };
  static const auto* folded = [] {
    // Kinds written in more than one layout: each host kind draws one of its
    // own texts or one of the kinds folded into it, so that related layouts
    // share one id and the corpus stays within the kinds its slots cover.
    struct Fold {
      std::string_view host, id;
      std::vector<std::string_view> guests;
    };
    const std::vector<Fold> folds = {
        {"more:gradle-credentials", "more:gradle-credentials", {"more:gradle-groovy-signing"}},
        {"more:makefile-vars", "more:build-file-vars", {"more:terraform-variable-default"}},
        {"more:xml-element", "more:xml-element", {"more:filezilla-sitemanager"}},
        {"more:hub-config",
         "more:dotfile-credentials",
         {"more:rubygems-credentials", "more:mail-client-config"}},
        {"more:private-key-headers", "more:private-keys", {"more:jwk-private"}},
        {"more:web-server-config", "more:server-config", {"more:dovecot-passwd-file"}},
        {"more:gh-with-token", "more:stdin-secret", {"more:stdin-password"}},
        {"more:remote-desktop", "more:admin-tools", {"more:wifi-tools", "more:mosquitto-passwd"}},
        {"more:kubectl-secret", "more:secret-stores", {"more:cloud-secret-store"}},
        {"more:helm-set", "more:deploy-vars", {"more:build-vars"}},
        {"more:pip-poetry", "more:package-registries", {"more:package-publish"}},
        {"more:sqlcmd", "more:db-clients", {"more:db-clients"}},
        {"more:zip-password", "more:archive-password", {"more:archive-password"}},
    };
    auto* out = new std::vector<ExtraSecretKind>();
    const auto find = [&](std::string_view id) -> const ExtraSecretKind& {
      for (const ExtraSecretKind& k : *kinds) {
        if (k.id == id) return k;
      }
      return kinds->front();
    };
    for (const ExtraSecretKind& k : *kinds) {
      bool guest = false;
      for (const Fold& f : folds) {
        for (std::string_view g : f.guests) guest = guest || (g == k.id && g != f.host);
      }
      if (guest) continue;
      const Fold* fold = nullptr;
      for (const Fold& f : folds) {
        if (f.host == k.id) fold = &f;
      }
      if (fold == nullptr) {
        out->push_back(k);
        continue;
      }
      std::vector<std::function<WrittenSecret(const Draw&)>> makes = {k.make};
      for (std::string_view g : fold->guests) makes.push_back(find(g).make);
      out->push_back({std::string(fold->id), [makes](const Draw& d) {
                        Drawn pick(d);
                        return makes[pick.Below(makes.size())](d);
                      }});
    }
    return out;
  }();
  return *folded;
}

}  // namespace tolvin::scrubcorpus
