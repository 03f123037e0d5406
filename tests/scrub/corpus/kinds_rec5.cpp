// Corpus kinds of credentials in source code, logs and histories, and chat,
// as the client libraries' and tools' documentation writes them: a
// password or key given to a client's constructor or builder at its place,
// a literal made bytes for a name (Go, Rust, Node), an LDAP bind
// credential by its name, a line editor's history that writes its blanks in
// octal, the dumps and histories a session shows (a process's environment,
// a container's Env, fish's history, a request log), and a password pasted
// in chat in several languages. Beside them, developer content of the same
// shapes that holds none: calls given variables, byte literals of data,
// bracketed types, paths of credential files, histories of queries. Every
// field is drawn from the generator.
#include <string>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class Rec5 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Account() { return One({"app", "etl", "mailer", "svc_web", "deploy", "guest"}); }
  std::string Host() { return One({"db", "cache", "mq", "smtp", "ldap"}) + "." + Domain(); }
  std::string Domain() { return One({"corp.example", "internal.example.net", "example.org"}); }
  // A key as a service draws one.
  std::string Key() { return Alnum(24 + Below(16)); }
};

WrittenSecret Rec5W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

// `"` as Java, Go, C# and JavaScript write a string's quote; `'` as Ruby,
// Python and PHP do.
std::string Q(std::string_view s, char q = '"') { return q + std::string(s) + q; }

}  // namespace

const std::vector<ExtraSecretKind>& Rec5SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A client's constructor or builder given an account's password or a
      // key at its place, as each library's documentation shows it.
      {"rec5:client-call-password",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         const std::string user = f.Account();
         switch (f.Below(12)) {
           case 0:
             return Rec5W("String jws = Jwts.builder().setSubject(" + Q(user) +
                              ").signWith(SignatureAlgorithm.HS256, " + Q(pw) + ").compact();",
                          pw);
           case 1:
             return Rec5W("UserDetails user = User.withDefaultPasswordEncoder()\n    .username(" +
                              Q(user) + ")\n    .password(" + Q(pw) +
                              ")\n    .roles(\"USER\")\n    .build();",
                          pw);
           case 2:
             return Rec5W("MongoCredential credential = MongoCredential.createCredential(" +
                              Q(user) + ", \"admin\", " + Q(pw) + ".toCharArray());",
                          pw);
           case 3:
             return Rec5W("const sequelize = new Sequelize('" + f.One({"shop", "crm", "billing"}) +
                              "', '" + user + "', '" + pw + "', {\n  host: '" + f.Host() +
                              "',\n  dialect: 'postgres'\n});",
                          pw);
           case 4:
             return Rec5W("Net::SMTP.start('" + f.Host() + "', 587, '" + f.Domain() + "', '" +
                              user + "', '" + pw + "', :plain) do |smtp|",
                          pw);
           case 5: {
             const std::string key = f.Key();
             return Rec5W(
                 "minioClient, err := minio.New(endpoint, &minio.Options{\n\tCreds:  "
                 "credentials.NewStaticV4(\"" +
                     f.Alnum(20) + "\", " + Q(key) + ", \"\"),\n\tSecure: true,\n})",
                 key);
           }
           case 6:
             return Rec5W("credentials = pika.PlainCredentials('" + user + "', '" + pw +
                              "')\nparams = pika.ConnectionParameters('" + f.Host() +
                              "', 5672, '/', credentials)",
                          pw);
           case 7:
             return Rec5W("  WiFi.begin(\"" + f.One({"HomeNet", "Office-5G", "lab-iot"}) + "\", " +
                              Q(pw) + ");\n  while (WiFi.status() != WL_CONNECTED) delay(500);",
                          pw);
           case 8:
             return Rec5W("Authentication auth = new UsernamePasswordAuthenticationToken(" +
                              Q(user) + ", " + Q(pw) + ");",
                          pw);
           case 9: {
             const std::string secret = f.Alnum(3) + f.Digits(1) + "Q~" + f.From(kDrawUrlSafe, 34);
             return Rec5W("var credential = new ClientSecretCredential(tenantId, clientId, " +
                              Q(secret) + ");",
                          secret);
           }
           case 10:
             return Rec5W(
                 "Request request = new Request.Builder().url(url)\n    .header("
                 "\"Authorization\", Credentials.basic(" +
                     Q(user) + ", " + Q(pw) + "))\n    .build();",
                 pw);
           default:
             return Rec5W("$client->setAuth('" + user + "', '" + pw + "');", pw);
         }
       }},
      // "user:password" encoded for a basic Authorization header, and
      // drivers' connects that take the password at its place.
      {"rec5:basic-encoded-and-positional",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         const std::string user = f.Account();
         switch (f.Below(7)) {
           case 0:
             return Rec5W("const auth = 'Basic ' + btoa('" + user + ":" + pw + "');", pw);
           case 1:
             return Rec5W("headers = {\"Authorization\": \"Basic \" + base64.b64encode(b\"" + user +
                              ":" + pw + "\").decode()}",
                          pw);
           case 2:
             return Rec5W("String basic = Base64.getEncoder().encodeToString(\"" + user + ":" + pw +
                              "\".getBytes(StandardCharsets.UTF_8));",
                          pw);
           case 3:
             return Rec5W("ssh.connect('" + f.Host() + "', 22, '" + user + "', '" + pw + "')", pw);
           case 4:
             return Rec5W("conn = cx_Oracle.connect(\"" + user + "\", \"" + pw + "\", \"" +
                              f.Host() + "/XEPDB1\")",
                          pw);
           case 5:
             return Rec5W(
                 "transport.connect(\"" + f.Host() + "\", \"" + user + "\", \"" + pw + "\");", pw);
           default:
             return Rec5W("client.Authenticator = new HttpBasicAuthenticator(\"" + user + "\", \"" +
                              pw + "\");",
                          pw);
         }
       }},
      // A Make recipe's command, its echo silenced, and a test's log-in
      // helper given a chosen password.
      {"rec5:recipe-and-test-login",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         const std::string user = f.Account();
         switch (f.Below(4)) {
           case 0:
             return Rec5W("seed:\n\t@mysql -u" + user + " -p" + pw + " shop < db/seed.sql", pw);
           case 1:
             return Rec5W("deploy:\n\t@sshpass -p '" + pw + "' rsync -a dist/ " + user + "@" +
                              f.Host() + ":/srv/app",
                          pw);
           case 2:
             return Rec5W("flush:\n\t@redis-cli -h " + f.Host() + " -a " + pw + " FLUSHALL", pw);
           default:
             return Rec5W("def test_admin_can_log_in(client):\n    assert login(\"" + user +
                              "\", \"" + pw + "\")",
                          pw);
         }
       }},
      // A literal made bytes for a name: Go's []byte, Rust's byte strings
      // under a bracketed type, Node's Buffer.from.
      {"rec5:byte-literal-secret",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         const std::string name = f.One({"jwtSecret", "signingKey", "hmacSecret", "sessionKey"});
         switch (f.Below(5)) {
           case 0:
             return Rec5W("var " + name + " = []byte(" + Q(pw) + ")", pw);
           case 1:
             return Rec5W("\t" + name + " := []byte(" + Q(pw) + ")", pw);
           case 2:
             return Rec5W("const JWT_SECRET: &[u8] = b" + Q(pw) + ";", pw);
           case 3:
             return Rec5W("let secret: Vec<u8> = b" + Q(pw) + ".to_vec();", pw);
           default:
             return Rec5W("const " + name + " = Buffer.from('" + pw + "');", pw);
         }
       }},
      // What a directory bind or a naming context logs in with, by its name.
      {"rec5:bind-credential",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         switch (f.Below(3)) {
           case 0:
             return Rec5W("LDAP_BIND_DN=cn=admin,dc=corp,dc=example\nLDAP_BIND_CREDENTIALS=" + pw,
                          pw);
           case 1:
             return Rec5W("java.naming.provider.url=ldap://" + f.Host() +
                              ":389\njava.naming.security.principal=cn=admin\n"
                              "java.naming.security.credentials=" +
                              pw,
                          pw);
           default:
             return Rec5W("  bindCredential: \"" + pw + "\"", pw);
         }
       }},
      // A line editor's history (mysql's, sqlite3's), each blank written in
      // octal.
      {"rec5:octal-history",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         const std::string user = f.Account();
         std::string line;
         switch (f.Below(3)) {
           case 0:
             line =
                 "CREATE\\040USER\\040'" + user + "'@'%'\\040IDENTIFIED\\040BY\\040'" + pw + "';";
             break;
           case 1:
             line = "ALTER\\040USER\\040'" + user + "'@'localhost'\\040IDENTIFIED\\040BY\\040'" +
                    pw + "';";
             break;
           default:
             line = "SET\\040PASSWORD\\040FOR\\040'" + user + "'@'%'\\040=\\040'" + pw + "';";
             break;
         }
         return Rec5W("$ tail -3 ~/.mysql_history\n_HiStOrY_V2_\nshow\\040databases;\n" + line, pw);
       }},
      // Dumps and histories a session shows: a process's environment, a
      // container's Env, fish's history, a request log's header.
      {"rec5:dumps-and-histories",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         switch (f.Below(5)) {
           case 0:
             return Rec5W("$ cat /proc/" + f.Digits(4) +
                              "/environ | tr '\\0' '\\n'\nHOME=/srv/app\n" +
                              f.One({"SMTP_PASSWORD", "RABBITMQ_DEFAULT_PASS",
                                     "MINIO_ROOT_PASSWORD", "KEYCLOAK_ADMIN_PASSWORD"}) +
                              "=" + pw + "\nLANG=C.UTF-8",
                          pw);
           case 1:
             return Rec5W(
                 "$ docker inspect app --format '{{json .Config.Env}}'\n[\"PATH=/usr/local/bin\","
                 "\"DB_PASSWORD=" +
                     pw + "\",\"TZ=UTC\"]",
                 pw);
           case 2:
             return Rec5W("- cmd: set -gx DB_PASSWORD " + pw + "\n  when: 17" + f.Digits(8) +
                              "\n- cmd: git status\n  when: 17" + f.Digits(8),
                          pw);
           case 3: {
             const std::string key = f.Key();
             return Rec5W(f.Digits(2) + ".0.0." + f.Digits(1) + " - - [18/Dec/2026:10:0" +
                              f.Digits(1) +
                              ":11 +0000] \"GET /v1/items HTTP/1.1\" 200 512 "
                              "\"-\" \"curl/8.5.0\" x-api-key=" +
                              key,
                          key);
           }
           default:
             return Rec5W("app  " + f.Digits(4) +
                              "  1  0 10:00 ?  00:00:09 java "
                              "-Djavax.net.ssl.trustStorePassword=" +
                              pw + " -jar app.jar",
                          pw);
         }
       }},
      // The default a lookup of a credential's name falls back to: a
      // block, a keyword argument, a lookup's key before it.
      {"rec5:lookup-default",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         switch (f.Below(4)) {
           case 0:
             return Rec5W("  password: ENV.fetch(\"DB_PASSWORD\") { \"" + pw + "\" }", pw);
           case 1:
             return Rec5W("        \"PASSWORD\": config(\"DB_PASSWORD\", default=\"" + pw + "\"),",
                          pw);
           case 2:
             return Rec5W("secret = parser.get(\"auth\", \"secret\", fallback=\"" + pw + "\")", pw);
           default:
             return Rec5W("SECRET_KEY = env.str(\"SECRET_KEY\", default=\"" + pw + "\")", pw);
         }
       }},
      // An account and its password stated together in chat, the password
      // after the slash or an arrow.
      {"rec5:chat-account-and-password",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         const std::string user = f.Account();
         switch (f.Below(5)) {
           case 0:
             return Rec5W("staging credentials: " + user + " / " + pw, pw);
           case 1:
             return Rec5W("Zugangsdaten: " + user + " / " + pw, pw);
           case 2:
             return Rec5W("identifiants : " + user + " / " + pw + " (VPN)", pw);
           case 3:
             return Rec5W("user/pass: " + user + " / " + pw, pw);
           default:
             return Rec5W("new password \xE2\x86\x92 " + pw, pw);
         }
       }},
      // A password pasted in chat, in several languages, with full-width
      // colons and corner quotes where the language writes them.
      {"rec5:chat-password",
       [](const Draw& d) {
         Rec5 f(d);
         const std::string pw = f.Password();
         switch (f.Below(9)) {
           case 0:
             return Rec5W("hey, staging db is back. the password is " + pw + " until friday", pw);
           case 1:
             return Rec5W("Das Passwort für den Testserver lautet " + pw + ", bitte nicht teilen.",
                          pw);
           case 2:
             return Rec5W("mot de passe : " + pw + " (à changer après la démo)", pw);
           case 3:
             return Rec5W("La contraseña del VPN es " + pw, pw);
           case 4:
             return Rec5W(
                 "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93\xE5\xAF\x86\xE7\xA0\x81\xEF\xBC\x9A" + pw,
                 pw);  // 数据库密码：
           case 5:
             return Rec5W(
                 "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89\xEF\xBC\x9A"
                 "\xE3\x80\x8C" +
                     pw + "\xE3\x80\x8D",
                 pw);  // パスワード：「…」
           case 6:
             return Rec5W("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C: " + pw, pw);  // пароль
           case 7:
             return Rec5W("has\xC5\x82o do bazy to " + pw, pw);  // hasło
           default:
             return Rec5W("\xEB\xB9\x84\xEB\xB2\x88: " + pw, pw);  // 비번
         }
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Rec5DevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // Clients' constructors and builders given variables, the
      // environment or a hash.
      {"rec5-calls-given-variables",
       [](const Draw& d) -> std::string {
         Rec5 f(d);
         switch (f.Below(10)) {
           case 0:
             return "UserDetails u = User.withUsername(name).password(encoder.encode(raw))"
                    ".roles(\"USER\").build();";
           case 1:
             return "const sequelize = new Sequelize(process.env.DB_NAME, process.env.DB_USER, "
                    "process.env.DB_PASS, { dialect: 'postgres' });";
           case 2:
             return "  WiFi.begin(WIFI_SSID, WIFI_PASSWORD);";
           case 3:
             return "\tCreds: credentials.NewStaticV4(os.Getenv(\"MINIO_ACCESS_KEY\"), "
                    "os.Getenv(\"MINIO_SECRET_KEY\"), \"\"),";
           case 4:
             return "credentials = pika.PlainCredentials(os.environ[\"RABBIT_USER\"], "
                    "os.environ[\"RABBIT_PASS\"])";
           case 5:
             return "Net::SMTP.start('" + f.Host() +
                    "', 587, 'example.com', ENV['SMTP_USER'], ENV['SMTP_PASS'], :login)";
           case 6:
             return "auth = new UsernamePasswordAuthenticationToken(principal, null, authorities);";
           case 7:
             return ".password(System.getenv(\"DB_PASSWORD\"))";
           case 8:
             return "$client->setAuth($user, $pass);";
           default:
             return "var credential = new ClientSecretCredential(tenantId, clientId, "
                    "clientSecret);";
         }
       }},
      // Byte literals of data, bracketed types and calls that make bytes of
      // what is no secret.
      {"rec5-bytes-and-types",
       [](const Draw& d) -> std::string {
         Rec5 f(d);
         switch (f.Below(12)) {
           case 10:
             return "seed:\n\t@mysql -u root -p shop < db/seed.sql";
           case 11:
             return "    await page.login(\"admin\", \"password\")";
           case 7:
             return "const auth = 'Basic ' + btoa(`${user}:${password}`);";
           case 8:
             return "digest = base64.b64encode(b\"" + f.One({"hello world", "payload"}) + "\")";
           case 9:
             return "ssh.connect(host, username=user, key_filename=key_path)";
           case 0:
             return "jwtSecret := []byte(os.Getenv(\"JWT_SECRET\"))";
           case 1:
             return "sum := sha256.Sum256([]byte(\"" + f.One({"hello world", "payload", "abc"}) +
                    "\"))";
           case 2:
             return "let tokens: Vec<String> = Vec::new();";
           case 3:
             return "const HEADER: &[u8] = b\"PK\\x03\\x04\";";
           case 4:
             return "const buf = Buffer.from('" + f.One({"hello world", "ping", "ok"}) +
                    "', 'utf8');";
           case 5:
             return "const SECRET_LEN: [u8; 2] = [0, " + f.Digits(2) + "];";
           default:
             return "let key_id: Option<String> = None;";
         }
       }},
      // Lookups with defaults that are no secret, and slashes and arrows in
      // prose that give none.
      {"rec5-defaults-and-prose",
       [](const Draw& d) -> std::string {
         Rec5 f(d);
         switch (f.Below(6)) {
           case 0:
             return "  max_threads: ENV.fetch(\"RAILS_MAX_THREADS\") { " + f.Digits(1) + " }";
           case 1:
             return "DEBUG = config(\"DEBUG\", default=False, cast=bool)";
           case 2:
             return "level = parser.get(\"log\", \"level\", fallback=\"info\")";
           case 3:
             return "the credentials are in 1Password / Vault, ask " + f.Account();
           case 4:
             return "open Settings \xE2\x86\x92 Security \xE2\x86\x92 Change password";
           default:
             return "\"PASSWORD\": config(\"DB_PASSWORD\", default=\"\"),";
         }
       }},
      // Paths of credential files and references, and a line editor's
      // history of queries.
      {"rec5-paths-and-query-history",
       [](const Draw& d) -> std::string {
         Rec5 f(d);
         switch (f.Below(5)) {
           case 0:
             return "GOOGLE_APPLICATION_CREDENTIALS=/home/dev/.config/gcloud/" +
                    f.One({"sa-key", "ci", "app-" + f.Digits(3)}) + ".json";
           case 1:
             return "AWS_SHARED_CREDENTIALS_FILE=/home/dev/.aws/credentials";
           case 2:
             return "LDAP_BIND_CREDENTIALS=${LDAP_ADMIN_PASSWORD}";
           case 3:
             return "SELECT\\040*\\040FROM\\040orders\\040WHERE\\040id\\040=\\040" + f.Digits(4) +
                    ";";
           default:
             return "UPDATE\\040users\\040SET\\040last_login\\040=\\040NOW()\\040WHERE\\040id\\040="
                    "\\040" +
                    f.Digits(3) + ";";
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
