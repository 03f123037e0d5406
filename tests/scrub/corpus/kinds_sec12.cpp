// Corpus kinds of credentials in the commands, configuration files and tool
// output the kinds above leave out, each written from the tool's or the
// format's own documentation: private gem servers' accounts in Bundler's
// settings; password files shown whole (OpenVPN's auth-user-pass, vault
// and rsync password files, first-run password files); the user files of
// rsync, Exim and davfs2; mail fetchers' and syncers' configuration; what
// terraform, cloud command lines, key generators and servers' first starts
// print; the MinIO client; database, broker and service-discovery clients
// and their configuration (Kafka, Cassandra, ClickHouse, NATS, etcd,
// Consul, Nomad, InfluxDB, RabbitMQ); monitoring and identity servers'
// configuration (Alertmanager, Prometheus, Grafana, Keycloak,
// oauth2-proxy, Dex); infrastructure variables (tfvars, Ansible
// inventories, Helm); file shares mounted with their password; cloud
// command lines' configuration files and JSON answers; and signed URLs.
// Every field is drawn from the generator, and most kinds are written in
// more than one way.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kS12Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

class S12 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting in a shell word, a URL's query or XML.
  std::string Plain() { return Password("_-."); }
  std::string User() {
    return One({"deploy", "svc-", "ci_", "admin", "app", "ops", "backup", "relay", "vpn"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  std::string Host() {
    return One({"db", "mq", "kafka", "cass", "ch", "nats", "etcd", "consul", "mail", "files"}) +
           Digits(1 + Below(2)) + "." + One({"internal", "corp.example.com", "prod.lan"});
  }
  std::string Ip() {
    return "10." + std::to_string(Below(250)) + "." + std::to_string(Below(250)) + "." +
           std::to_string(1 + Below(250));
  }
  std::string B64(std::size_t n) { return From(kDrawBase64, n); }
  std::string UrlSafe(std::size_t n) { return From(kDrawUrlSafe, n); }
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  std::string Date() {
    return "2026-0" + std::to_string(1 + Below(9)) + "-1" + std::to_string(Below(10)) + "T0" +
           std::to_string(Below(10)) + ":2" + std::to_string(Below(10)) + ":4" +
           std::to_string(Below(10)) + "Z";
  }
  std::string Prompt() { return One({"$ ", "% ", "dev@build:~$ ", "# "}); }
};

WrittenSecret S12W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec12SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Package servers and password files -----------------------------------
      {"sec12:bundler-gem-server",
       [](const Draw& d) {
         S12 f(d);
         const std::string host = f.One({"gems.contribsys.com", "rubygems.pkg.github.com",
                                         "gems.graphql.pro", "enterprise.contribsys.com"});
         const std::string user = f.Hex(8);
         const std::string pw = f.Below(2) == 0 ? f.Hex(8) : f.Plain();
         std::string env = "BUNDLE_";
         for (char c : host)
           env += c == '.' ? std::string("__")
                           : std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
         switch (f.Below(5)) {
           case 0:
             return S12W(f.Prompt() + "bundle config set --global " + host + " " + user + ":" + pw,
                         pw);
           case 1:
             return S12W("bundle config --local " + host + " " + user + ":" + pw +
                             "\nbundle install --jobs 4",
                         pw);
           case 2:
             return S12W("export " + env + "=\"" + user + ":" + pw + "\"", pw);
           case 3:
             return S12W("$ cat .bundle/config\n---\nBUNDLE_PATH: \"vendor/bundle\"\n" + env +
                             ": \"" + user + ":" + pw + "\"\n",
                         pw);
           default:
             return S12W("      - name: Install gems\n        env:\n          " + env + ": " +
                             user + ":" + pw + "\n        run: bundle install",
                         pw);
         }
       }},
      {"sec12:openvpn-auth-user-pass",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(4)) {
           case 0:
             return S12W(f.Prompt() + "cat /etc/openvpn/client/" +
                             f.One({"auth.txt", "login.conf", "credentials", "pass.txt"}) + "\n" +
                             user + "\n" + pw + "\n",
                         pw);
           case 1:
             return S12W("$ sudo cat ~/vpn/" + f.One({"auth-user-pass", "creds.txt", "vpn.auth"}) +
                             "\n" + user + "@corp.example.com\n" + pw,
                         pw);
           case 2:
             return S12W("client\ndev tun\nremote vpn.corp.example.com 1194\n<auth-user-pass>\n" +
                             user + "\n" + pw + "\n</auth-user-pass>\n",
                         pw);
           default:
             return S12W("auth-user-pass /etc/openvpn/auth.txt\n\n" + f.Prompt() +
                             "cat /etc/openvpn/auth.txt\n" + user + "\n" + pw + "\n\n" +
                             f.Prompt() + "systemctl restart openvpn-client@corp",
                         pw);
         }
       }},
      {"sec12:password-files-shown",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         const std::string tok = f.Alnum(32 + f.Below(12));
         switch (f.Below(5)) {
           case 0:
             return S12W(f.Prompt() + "cat ~/." +
                             f.One({"vault_pass", "vault-password", "ansible-vault-pass"}) + "\n" +
                             pw,
                         pw);
           case 1:
             return S12W(f.Prompt() + "sudo cat /etc/" +
                             f.One({"rsync.pass", "rsyncd.passwd", "backup.secret"}) + "\n" + pw +
                             "\n",
                         pw);
           case 2:
             return S12W(f.Prompt() + "cat ~/.config/" + f.One({"linear", "sentry", "codecov"}) +
                             "/" + f.One({"token", "auth_token", "api.key"}) + "\n" + tok + "\n" +
                             f.Prompt() + "ls",
                         tok);
           case 3:
             return S12W("PS C:\\Users\\dev> Get-Content .\\" +
                             f.One({"secrets\\db-password.txt", "token.txt", "creds.txt"}) + "\n" +
                             pw,
                         pw);
           default: {
             const std::string hex = f.Hex(32);
             return S12W(
                 "$ docker exec jenkins cat /var/jenkins_home/secrets/initialAdminPassword\n" + hex,
                 hex);
           }
         }
       }},
      {"sec12:service-user-files",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S12W("$ sudo cat /etc/rsyncd.secrets\n" + f.User() + ":" + pw + "\n", pw);
           case 1:
             return S12W(
                 "$ cat /etc/exim4/passwd.client\n# target.mail.server.example:login:"
                 "password\n*." +
                     f.Host() + ":" + f.User() + "@example.com:" + pw + "\n",
                 pw);
           case 2:
             return S12W("$ cat ~/.davfs2/secrets\nhttps://dav." + f.Host() +
                             "/remote.php/webdav " + f.User() + " " + pw + "\n",
                         pw);
           default:
             return S12W("$ cat /etc/davfs2/secrets\n/media/dav " + f.User() + " \"" + pw + "\"\n",
                         pw);
         }
       }},
      {"sec12:fetchmail-poll",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W("poll pop." + f.Host() + " proto pop3 user " + f.User() + " pass " + pw +
                             " is dev here",
                         pw);
           case 1:
             return S12W("$ cat ~/.fetchmailrc\nset daemon 300\npoll imap." + f.Host() +
                             " protocol IMAP\n    user '" + f.User() + "' password '" + pw +
                             "' ssl keep\n",
                         pw);
           default:
             return S12W("poll mail." + f.Host() + " with proto IMAP user \"" + f.User() +
                             "\" there with password \"" + pw + "\" is dev here",
                         pw);
         }
       }},
      // What command lines print --------------------------------------------
      {"sec12:terraform-named-output",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         const std::string name =
             f.One({"db_password", "admin_password", "rds_master_password", "api_secret"});
         switch (f.Below(3)) {
           case 0:
             return S12W(f.Prompt() + "terraform output " + name + "\n\"" + pw + "\"\n", pw);
           case 1:
             return S12W(f.Prompt() + "tofu output " + name + "\n\"" + pw + "\"", pw);
           default:
             return S12W(f.Prompt() + "terraform output -raw " + name + "\n" + pw, pw);
         }
       }},
      {"sec12:cli-config-getters",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         const std::string key = f.B64(40);
         switch (f.Below(4)) {
           case 0:
             return S12W(f.Prompt() + "aws configure get aws_secret_access_key --profile " +
                             f.One({"prod", "ci", "staging"}) + "\n" + key,
                         key);
           case 1:
             return S12W(f.Prompt() + "netlify env:get " +
                             f.One({"STRIPE_SECRET", "DB_PASSWORD", "AUTH_SECRET"}) + "\n" + pw,
                         pw);
           case 2:
             return S12W(f.Prompt() + "keyring get " + f.One({"smtp", "pypi", "jira"}) + " " +
                             f.User() + "\n" + pw,
                         pw);
           default: {
             const std::string tok = "hvs." + f.UrlSafe(24);
             return S12W(f.Prompt() + "vault print token\n" + tok, tok);
           }
         }
       }},
      {"sec12:key-generator-output",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(5)) {
           case 0: {
             const std::string k = f.Hex(128);
             return S12W(
                 f.Prompt() + f.One({"bin/rails secret", "rails secret", "rake secret"}) + "\n" + k,
                 k);
           }
           case 1: {
             const std::string k = f.B64(64);
             return S12W(f.Prompt() + "mix phx.gen.secret\n" + k, k);
           }
           case 2: {
             const std::string k = f.UrlSafe(43);
             return S12W(
                 f.Prompt() + "python3 -c 'import secrets; print(secrets.token_urlsafe(32))'\n" + k,
                 k);
           }
           case 3: {
             const std::string k = "base64:" + f.B64(43) + "=";
             return S12W(f.Prompt() + "php artisan key:generate --show\n" + k, k);
           }
           default: {
             const std::string k = f.Hex(64);
             return S12W(f.Prompt() +
                             "node -e \"console.log(require('crypto').randomBytes(32)"
                             ".toString('hex'))\"\n" +
                             k,
                         k);
           }
         }
       }},
      {"sec12:server-first-start",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.From("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz", 2) +
                                f.From(";:+#%_-", 1) + f.Alnum(4) + f.From(",.(<", 1) + f.Alnum(4);
         const std::string tok = f.UrlSafe(20);
         switch (f.Below(4)) {
           case 0:
             return S12W(f.Date() +
                             " 6 [Note] [MY-010454] [Server] A temporary password is "
                             "generated for root@localhost: " +
                             pw,
                         pw);
           case 1:
             return S12W(
                 "Password for the elastic user (reset with "
                 "`bin/elasticsearch-reset-password -u elastic`):\n  " +
                     tok + "\n",
                 tok);
           case 2: {
             const std::string gl = f.B64(43) + "=";
             return S12W(
                 "$ sudo cat /etc/gitlab/initial_root_password\n# WARNING: This value is "
                 "valid only in the following conditions\nPassword: " +
                     gl + "\n",
                 gl);
           }
           default: {
             const std::string a = f.Alnum(16);
             return S12W(
                 "standalone | Airflow is ready\nstandalone | Login with username: admin  "
                 "password: " +
                     a,
                 a);
           }
         }
       }},
      {"sec12:vault-and-minio-banners",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string key = f.B64(43) + "=";
             return S12W("$ vault operator init -key-shares=1 -key-threshold=1\nUnseal Key 1: " +
                             key + "\n\nInitial Root Token: hvs." + f.UrlSafe(24) + "\n",
                         key);
           }
           case 1: {
             const std::string tok = "hvs." + f.UrlSafe(24);
             return S12W("Unseal Key 1: " + f.B64(43) + "=\n\nInitial Root Token: " + tok +
                             "\n\nVault initialized with 1 key shares",
                         tok);
           }
           default: {
             const std::string pw = f.Plain();
             return S12W("API: http://" + f.Ip() + ":9000  http://127.0.0.1:9000\nRootUser: " +
                             f.User() + "\nRootPass: " + pw + "\n",
                         pw);
           }
         }
       }},
      // Object storage, service discovery and cluster joins ------------------
      {"sec12:minio-client",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S12W(f.Prompt() + "mc alias set " + f.One({"local", "backup", "prod"}) +
                             " https://" + f.Host() + ":9000 " + f.User() + " " + pw,
                         pw);
           case 1:
             return S12W("mc config host add s3 https://s3.amazonaws.com AKIA" +
                             f.From(kS12Upper, 16) + " " + pw + " --api S3v4",
                         pw);
           case 2:
             return S12W("mc admin user add myminio " + f.User() + " " + pw, pw);
           default:
             return S12W("mc admin user svcacct add --access-key " + f.Alnum(12) +
                             " --secret-key " + pw + " myminio " + f.User(),
                         pw);
         }
       }},
      {"sec12:consul-nomad-acl",
       [](const Draw& d) {
         S12 f(d);
         const std::string id = f.Uuid();
         switch (f.Below(4)) {
           case 0:
             return S12W("$ consul acl bootstrap\nAccessorID:       " + f.Uuid() +
                             "\nSecretID:         " + id +
                             "\nDescription:      Bootstrap Token (Global Management)\nLocal:      "
                             "      false\n",
                         id);
           case 1:
             return S12W("$ nomad acl bootstrap\nAccessor ID  = " + f.Uuid() +
                             "\nSecret ID    = " + id +
                             "\nName         = Bootstrap Token\nType    "
                             "     = management\n",
                         id);
           case 2:
             return S12W("export CONSUL_HTTP_TOKEN=" + id + "\nconsul members", id);
           default:
             return S12W("NOMAD_ADDR=https://nomad." + f.Host() + ":4646 NOMAD_TOKEN=" + id +
                             " nomad job status",
                         id);
         }
       }},
      {"sec12:microk8s-and-swarm-joins",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(2)) {
           case 0: {
             const std::string tok = f.Hex(32);
             return S12W(
                 "$ microk8s add-node\nFrom the node you wish to join to this cluster, run "
                 "the following:\nmicrok8s join " +
                     f.Ip() + ":25000/" + tok + "/" + f.Hex(12) + "\n",
                 tok);
           }
           default: {
             const std::string tok = "SWMTKN-1-" +
                                     f.From("abcdefghijklmnopqrstuvwxyz0123456789", 50) + "-" +
                                     f.From("abcdefghijklmnopqrstuvwxyz0123456789", 25);
             return S12W(
                 "To add a worker to this swarm, run the following command:\n\n    docker "
                 "swarm join --token " +
                     tok + " " + f.Ip() + ":2377\n",
                 tok);
           }
         }
       }},
      // Databases and brokers -------------------------------------------------
      {"sec12:kafka-client-properties",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W(
                 "security.protocol=SASL_SSL\nsasl.mechanism=SCRAM-SHA-512\nsasl.jaas."
                 "config=org.apache.kafka.common.security.scram.ScramLoginModule required "
                 "username=\"" +
                     f.User() + "\" password=\"" + pw + "\";\n",
                 pw);
           case 1:
             return S12W(
                 "ssl.truststore.location=/etc/kafka/truststore.jks\nssl.keystore."
                 "password=" +
                     pw + "\nssl.key.password=" + pw + "\n",
                 pw);
           default:
             return S12W("kafka-console-consumer.sh --bootstrap-server " + f.Host() +
                             ":9093 --topic orders --consumer-property "
                             "sasl.jaas.config='org.apache.kafka.common.security.plain."
                             "PlainLoginModule required username=\"" +
                             f.User() + "\" password=\"" + pw + "\";'",
                         pw);
         }
       }},
      {"sec12:cassandra-clickhouse",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S12W("$ cat ~/.cassandra/cqlshrc\n[authentication]\nusername = " + f.User() +
                             "\npassword = " + pw + "\n\n[connection]\nhostname = " + f.Host(),
                         pw);
           case 1:
             return S12W("cqlsh " + f.Host() + " 9042 -u " + f.User() + " -p " + pw, pw);
           case 2: {
             const std::string user = f.User();
             return S12W("<clickhouse>\n  <users>\n    <" + user + ">\n      <password>" + pw +
                             "</password>\n      <networks><ip>::/0</ip></networks>\n    </" +
                             user + ">\n  </users>\n</clickhouse>",
                         pw);
           }
           default:
             return S12W("clickhouse-client --host " + f.Host() + " --user " + f.User() +
                             " --password " + pw + " --query 'SELECT version()'",
                         pw);
         }
       }},
      {"sec12:nats-etcd-influx",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S12W("nats --server nats://" + f.Host() + ":4222 --user " + f.User() +
                             " --password " + pw + " pub orders.new '{}'",
                         pw);
           case 1: {
             const std::string seed = "SU" + f.From(kS12Upper, 56);
             return S12W(
                 "-----BEGIN USER NKEY SEED-----\n" + seed + "\n------END USER NKEY SEED------\n",
                 seed);
           }
           case 2:
             return S12W("etcdctl --endpoints=https://" + f.Ip() + ":2379 --user root:" + pw +
                             " get /registry --prefix --keys-only",
                         pw);
           case 3:
             return S12W("influx v1 auth create --username grafana --password " + pw +
                             " --read-bucket " + f.Hex(16),
                         pw);
           default: {
             const std::string tok = f.UrlSafe(86) + "==";
             return S12W("influx config create --config-name prod --host-url https://influx." +
                             f.Host() + ":8086 --org acme --token " + tok + " --active",
                         tok);
           }
         }
       }},
      {"sec12:rabbitmq-declare-user",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S12W("rabbitmqadmin declare user name=" + f.User() + " password=" + pw +
                             " tags=monitoring",
                         pw);
           default:
             return S12W("rabbitmqadmin -H " + f.Host() + " -u admin -p " + pw + " list queues",
                         pw);
         }
       }},
      // Monitoring and identity -----------------------------------------------
      {"sec12:alertmanager-receivers",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string pw = f.Plain();
             return S12W(
                 "global:\n  smtp_smarthost: 'smtp.example.com:587'\n  smtp_from: "
                 "'alerts@example.com'\n  smtp_auth_username: 'alerts@example.com'\n  "
                 "smtp_auth_password: '" +
                     pw + "'\n",
                 pw);
           }
           case 1: {
             const std::string k = f.Hex(32);
             return S12W("receivers:\n- name: pager\n  pagerduty_configs:\n  - routing_key: '" + k +
                             "'\n    severity: critical\n",
                         k);
           }
           case 2: {
             const std::string k = f.Uuid();
             return S12W("  opsgenie_configs:\n  - api_key: " + k + "\n    priority: P2\n", k);
           }
           default: {
             const std::string k = f.Alnum(24);
             return S12W("  slack_configs:\n  - api_url: https://hooks.slack.com/services/T0" +
                             f.From(kS12Upper, 8) + "/B0" + f.From(kS12Upper, 8) + "/" + k +
                             "\n    channel: '#alerts'\n",
                         k);
           }
         }
       }},
      {"sec12:prometheus-scrape-auth",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(2)) {
           case 0: {
             const std::string pw = f.Plain();
             return S12W(
                 "scrape_configs:\n  - job_name: node\n    basic_auth:\n      username: "
                 "prom\n      password: " +
                     pw + "\n    static_configs:\n      - targets: ['" + f.Host() + ":9100']\n",
                 pw);
           }
           default: {
             const std::string tok = f.Alnum(40);
             return S12W(
                 "  - job_name: api\n    authorization:\n      type: Bearer\n      "
                 "credentials: " +
                     tok + "\n",
                 tok);
           }
         }
       }},
      {"sec12:grafana-datasource",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S12W(
                 "apiVersion: 1\ndatasources:\n  - name: Postgres\n    type: postgres\n    "
                 "url: " +
                     f.Host() +
                     ":5432\n    user: grafana\n    secureJsonData:\n      "
                     "password: " +
                     pw + "\n",
                 pw);
           default:
             return S12W(
                 "  - name: Loki\n    type: loki\n    basicAuth: true\n    basicAuthUser: "
                 "loki\n    secureJsonData:\n      basicAuthPassword: " +
                     pw + "\n",
                 pw);
         }
       }},
      {"sec12:identity-proxy-secrets",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(5)) {
           case 0: {
             const std::string c = f.B64(43) + "=";
             return S12W("client_id = \"oauth2-proxy\"\nclient_secret = \"" + f.Alnum(32) +
                             "\"\ncookie_secret = \"" + c + "\"\n",
                         c);
           }
           case 1: {
             const std::string c = f.UrlSafe(32);
             return S12W("oauth2-proxy --provider=oidc --client-id=app --client-secret=" + c +
                             " --cookie-secret=" + f.B64(32) + "=",
                         c);
           }
           case 2: {
             const std::string pw = f.Plain();
             return S12W("KEYCLOAK_ADMIN=admin\nKEYCLOAK_ADMIN_PASSWORD=" + pw + "\nKC_DB=postgres",
                         pw);
           }
           case 3: {
             const std::string s = f.UrlSafe(32);
             return S12W(
                 "staticClients:\n- id: example-app\n  redirectURIs:\n  - "
                 "'http://127.0.0.1:5555/callback'\n  name: 'Example App'\n  secret: " +
                     s + "\n",
                 s);
           }
           default: {
             const std::string pw = f.Plain();
             return S12W(
                 "OAUTH2_PROXY_COOKIE_SECRET=" + f.B64(32) + "\nKC_DB_PASSWORD=" + pw + "\n", pw);
           }
         }
       }},
      {"sec12:jupyter-token-urls",
       [](const Draw& d) {
         S12 f(d);
         const std::string tok = f.Hex(48);
         switch (f.Below(2)) {
           case 0:
             return S12W(
                 "$ jupyter server list\nCurrently running servers:\nhttp://localhost:8888/"
                 "?token=" +
                     tok + " :: /home/dev/notebooks\n",
                 tok);
           default:
             return S12W("    Or copy and paste one of these URLs:\n        http://127.0.0.1:" +
                             std::to_string(8888 + f.Below(4)) + "/lab?token=" + tok + "\n",
                         tok);
         }
       }},
      {"sec12:service-web-ui-passwords",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S12W(
                 "[inet_http_server]\nport=127.0.0.1:9001\nusername=admin\npassword=" + pw + "\n",
                 pw);
           case 1:
             return S12W("{\n    \"rpc-authentication-required\": true,\n    \"rpc-password\": \"" +
                             pw + "\",\n    \"rpc-username\": \"admin\"\n}",
                         pw);
           case 2:
             return S12W("passdb {\n  driver = static\n  args = password=" + pw + "\n}\n", pw);
           default:
             return S12W("smtp_sasl_auth_enable = yes\nsmtp_sasl_password_maps = static:" +
                             f.User() + "@example.com:" + pw + "\n",
                         pw);
         }
       }},
      // Infrastructure variables ----------------------------------------------
      {"sec12:terraform-variables",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W(
                 "# terraform.tfvars\nregion      = \"eu-west-1\"\ndb_username = \"app\"\n"
                 "db_password = \"" +
                     pw + "\"\n",
                 pw);
           case 1:
             return S12W("export TF_VAR_" + f.One({"db_password", "admin_password", "api_token"}) +
                             "='" + pw + "'\nterraform apply",
                         pw);
           default:
             return S12W("terraform apply -var=\"db_password=" + pw + "\" -var=\"env=prod\"", pw);
         }
       }},
      {"sec12:ansible-inventory",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W(
                 "[web]\n" + f.Host() + " ansible_user=deploy ansible_password=" + pw + "\n", pw);
           case 1:
             return S12W("[db]\n" + f.Host() + " ansible_ssh_pass=" + pw + " ansible_become=true\n",
                         pw);
           default:
             return S12W(
                 "ansible-playbook site.yml -i hosts -e 'ansible_become_password=" + pw + "'", pw);
         }
       }},
      {"sec12:helm-set-string",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         return S12W("helm upgrade --install " + f.One({"pg", "redis", "mongo"}) +
                         " bitnami/postgresql --set-string " +
                         f.One({"auth.postgresPassword", "auth.password", "auth.rootPassword"}) +
                         "=" + pw + " --set-string auth.database=app",
                     pw);
       }},
      // Mail and file shares ----------------------------------------------------
      {"sec12:mail-sync-configs",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W("IMAPAccount work\nHost imap." + f.Host() + "\nUser " + f.User() +
                             "@example.com\nPass " + pw + "\nSSLType IMAPS\n",
                         pw);
           case 1:
             return S12W("[work]\nsource        = imaps://" + f.User() + "%40example.com:" + pw +
                             "@imap.example.com\n",
                         pw);
           default:
             return S12W("account work\nhost smtp." + f.Host() + "\nport 587\nauth on\nuser " +
                             f.User() + "\npassword " + pw + "\n",
                         pw);
         }
       }},
      {"sec12:file-transfer-sites",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(2)) {
           case 0: {
             const std::string b = Base64Of(f.Plain());
             return S12W("<Server>\n  <Host>ftp." + f.Host() +
                             "</Host>\n  <Port>21</Port>\n  "
                             "<User>deploy</User>\n  <Pass "
                             "encoding=\"base64\">" +
                             b + "</Pass>\n</Server>",
                         b);
           }
           default: {
             const std::string h = f.From("0123456789ABCDEF", 48);
             return S12W(
                 "[Sessions\\deploy@files.example.com]\nHostName=files.example.com\n"
                 "UserName=deploy\nPassword=" +
                     h + "\n",
                 h);
           }
         }
       }},
      {"sec12:cifs-mounts",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W("sudo mount -t cifs //fs01/share /mnt/share -o username=" + f.User() +
                             ",password=" + pw + ",vers=3.0",
                         pw);
           case 1:
             return S12W("//fs01/projects /mnt/projects cifs username=" + f.User() +
                             ",password=" + pw + ",uid=1000 0 0",
                         pw);
           default:
             return S12W("$ cat ~/.smbcredentials\nusername=" + f.User() + "\npassword=" + pw +
                             "\ndomain=CORP\n",
                         pw);
         }
       }},
      // Cloud command lines ----------------------------------------------------
      {"sec12:aws-credential-json",
       [](const Draw& d) {
         S12 f(d);
         const std::string secret = f.B64(40);
         const std::string token = "IQoJb3JpZ2luX2Vj" + f.B64(120);
         switch (f.Below(3)) {
           case 0:
             return S12W("{\n    \"Credentials\": {\n        \"AccessKeyId\": \"ASIA" +
                             f.From(kS12Upper, 16) + "\",\n        \"SecretAccessKey\": \"" +
                             secret + "\",\n        \"SessionToken\": \"" + token +
                             "\",\n        \"Expiration\": \"" + f.Date() + "\"\n    }\n}",
                         secret);
           case 1:
             return S12W("$ aws sts get-session-token --serial-number arn:aws:iam::" +
                             f.Digits(12) + ":mfa/dev --token-code " + f.Digits(6) +
                             "\n{\n    \"Credentials\": {\n        \"SessionToken\": \"" + token +
                             "\",\n        \"Expiration\": \"" + f.Date() + "\"\n    }\n}",
                         token);
           default:
             return S12W("{\"Version\": 1, \"AccessKeyId\": \"ASIA" + f.From(kS12Upper, 16) +
                             "\", \"SecretAccessKey\": \"" + secret + "\", \"SessionToken\": \"" +
                             token + "\"}",
                         secret);
         }
       }},
      {"sec12:azure-service-principal",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.UrlSafe(3) + "8Q~" + f.UrlSafe(34);
         switch (f.Below(2)) {
           case 0:
             return S12W("$ az ad sp create-for-rbac --name ci\n{\n  \"appId\": \"" + f.Uuid() +
                             "\",\n  \"displayName\": \"ci\",\n  \"password\": \"" + pw +
                             "\",\n  \"tenant\": \"" + f.Uuid() + "\"\n}",
                         pw);
           default:
             return S12W("az login --service-principal -u " + f.Uuid() + " -p " + pw +
                             " --tenant " + f.Uuid(),
                         pw);
         }
       }},
      {"sec12:oci-credentials",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S12W("[DEFAULT]\nuser=ocid1.user.oc1.." +
                             f.From("abcdefghijklmnopqrstuvwxyz0123456789", 20) +
                             "\nfingerprint=20:3b:97:13:55:1c:3d:4e:5f:60:71:82:93:a4:b5:c6\n"
                             "key_file=~/.oci/oci_api_key.pem\npass_phrase=" +
                             pw + "\nregion=us-ashburn-1\n",
                         pw);
           default: {
             const std::string tok =
                 f.From("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz0123456789;:+#()<>", 20);
             return S12W("{\n  \"data\": {\n    \"description\": \"ci\",\n    \"token\": \"" + tok +
                             "\",\n    \"lifecycle-state\": \"ACTIVE\"\n  }\n}",
                         tok);
           }
         }
       }},
      {"sec12:cloud-cli-config-files",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string k = f.Uuid();
             return S12W("$ cat ~/.config/scw/config.yaml\naccess_key: SCW" +
                             f.From(kS12Upper, 17) + "\nsecret_key: " + k +
                             "\ndefault_project_id: " + f.Uuid() + "\n",
                         k);
           }
           case 1: {
             const std::string k = f.Alnum(64);
             return S12W(
                 "active_context = \"prod\"\n\n[[contexts]]\n  name = \"prod\"\n  token = "
                 "\"" +
                     k + "\"\n",
                 k);
           }
           case 2: {
             const std::string k = f.Hex(64);
             return S12W("[DEFAULT]\ndefault-user = " + f.User() + "\n\n[" + f.User() +
                             "]\ntoken = " + k + "\nregion = us-east\n",
                         k);
           }
           default: {
             const std::string k = "dop_v1_" + f.Hex(64);
             return S12W("access-token: " + k + "\ncontext: default\noutput: text\n", k);
           }
         }
       }},
      {"sec12:cloud-cli-key-prompts",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string k = f.UrlSafe(44);
             return S12W(
                 "$ ibmcloud iam api-key-create ci\nName          ci\nDescription\nCreated "
                 "At    " +
                     f.Date() + "\nAPI Key       " + k + "\nLocked        false\n",
                 k);
           }
           case 1: {
             const std::string k = f.Alnum(30);
             return S12W("$ aliyun configure --mode AK --profile prod\nAccess Key Id []: LTAI5t" +
                             f.Alnum(18) + "\nAccess Key Secret []: " + k + "\n",
                         k);
           }
           default: {
             const std::string k = f.Alnum(32);
             return S12W("tccli configure set secretId AKID" + f.Alnum(32) + " secretKey " + k, k);
           }
         }
       }},
      {"sec12:signed-object-urls",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string sig = f.Hex(64);
             return S12W(
                 "https://" + f.One({"backups", "assets", "exports"}) +
                     ".s3.amazonaws.com/report.pdf?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-"
                     "Credential=ASIA" +
                     f.From(kS12Upper, 16) +
                     "%2F20260601%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20260601T120000Z"
                     "&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature=" +
                     sig,
                 sig);
           }
           case 1: {
             const std::string sig = f.Hex(256);
             return S12W("https://storage.googleapis.com/" + f.One({"exports", "media"}) +
                             "/data.csv?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Credential=sa%"
                             "40proj.iam.gserviceaccount.com%2F20260601%2Fauto%2Fstorage%2Fgoog4_"
                             "request&X-Goog-Date=20260601T120000Z&X-Goog-Expires=900&X-Goog-"
                             "SignedHeaders=host&X-Goog-Signature=" +
                             sig,
                         sig);
           }
           case 2: {
             const std::string sig = f.B64(43);
             return S12W("https://" + f.One({"acct", "backupstore"}) +
                             ".blob.core.windows.net/backups/db.bak?sv=2022-11-02&ss=b&srt=o&sp=r&"
                             "se=2026-06-02T00:00:00Z&spr=https&sig=" +
                             sig + "%3D",
                         sig);
           }
           default: {
             const std::string sig = f.UrlSafe(120) + "__";
             return S12W("https://d111111abcdef8.cloudfront.net/video.mp4?Expires=17" +
                             f.Digits(8) + "&Signature=" + sig + "&Key-Pair-Id=K" +
                             f.From(kS12Upper, 13),
                         sig);
           }
         }
       }},
      {"sec12:openstack-credentials",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string k = f.UrlSafe(86);
             return S12W("clouds:\n  prod:\n    auth:\n      auth_url: https://keystone." +
                             f.Host() + ":5000/v3\n      application_credential_id: " + f.Hex(32) +
                             "\n      application_credential_secret: " + k +
                             "\n    auth_type: v3applicationcredential\n",
                         k);
           }
           case 1: {
             const std::string pw = f.Plain();
             return S12W("export OS_AUTH_URL=https://keystone." + f.Host() +
                             ":5000/v3\nexport OS_USERNAME=" + f.User() +
                             "\nexport OS_PASSWORD=" + pw + "\nexport OS_PROJECT_NAME=app\n",
                         pw);
           }
           default: {
             const std::string k = f.UrlSafe(86);
             return S12W(
                 "$ openstack application credential create ci\n+------------+---------+\n| "
                 "Field      | Value   |\n+------------+---------+\n| id         | " +
                     f.Hex(32) + " |\n| name       | ci |\n| secret     | " + k +
                     " |\n+------------+---------+\n",
                 k);
           }
         }
       }},
      {"sec12:gitlab-runner-register",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string t = "GR1348941" + f.UrlSafe(20);
             return S12W("gitlab-runner register --non-interactive --url https://gitlab." +
                             f.Host() + "/ --registration-token " + t + " --executor docker",
                         t);
           }
           case 1: {
             const std::string t = "glrt-" + f.UrlSafe(20);
             return S12W("sudo gitlab-runner register --url https://gitlab.com/ --token " + t +
                             " --executor shell --description build-01",
                         t);
           }
           default: {
             const std::string t = "glrt-" + f.UrlSafe(20);
             return S12W(
                 "[[runners]]\n  name = \"build-01\"\n  url = \"https://gitlab.com/\"\n  "
                 "token = \"" +
                     t + "\"\n  executor = \"docker\"\n",
                 t);
           }
         }
       }},
      {"sec12:app-store-connect-key-content",
       [](const Draw& d) {
         S12 f(d);
         const std::string body = "MIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg" + f.B64(64);
         switch (f.Below(2)) {
           case 0: {
             const std::string k =
                 Base64Of("-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----");
             return S12W("$ fastlane run app_store_connect_api_key key_id:" +
                             f.From(kS12Upper, 10) + " issuer_id:" + f.Uuid() + " key_content:\"" +
                             k + "\" is_key_content_base64:true",
                         k);
           }
           default:
             return S12W("{\n  \"key_id\": \"" + f.From(kS12Upper, 10) +
                             "\",\n  \"issuer_id\": \"" + f.Uuid() +
                             "\",\n  \"key\": \"-----BEGIN PRIVATE KEY-----\\n" + body +
                             "\\n-----END PRIVATE KEY-----\",\n  \"in_house\": false\n}",
                         body);
         }
       }},
      {"sec12:snowflake-clients",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W("SNOWSQL_PWD='" + pw + "' snowsql -a xy" + f.Digits(5) +
                             ".eu-west-1 -u loader -d analytics",
                         pw);
           case 1:
             return S12W("$ cat ~/.snowsql/config\n[connections]\naccountname = xy" + f.Digits(5) +
                             "\nusername = loader\npassword = " + pw + "\n",
                         pw);
           default:
             return S12W("[connections.loader]\naccount = \"xy" + f.Digits(5) +
                             "\"\nuser = \"loader\"\npassword = \"" + pw + "\"\n",
                         pw);
         }
       }},
      {"sec12:ci-upload-tokens",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string t = f.Hex(64);
             return S12W("sentry-cli --auth-token " + t + " releases new " +
                             std::to_string(1 + f.Below(9)) + ".4.2",
                         t);
           }
           case 1: {
             const std::string t = f.Uuid();
             return S12W("codecov upload-process -t " + t + " -F unit -f coverage.xml", t);
           }
           case 2: {
             const std::string t = f.Uuid();
             return S12W("atlas config set private_api_key " + t + " --profile prod", t);
           }
           default: {
             const std::string t = f.Alnum(24);
             return S12W("npx vercel deploy --prod --token " + t + " --yes", t);
           }
         }
       }},
      {"sec12:pulumi-shown-secrets",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S12W(f.Prompt() + "pulumi stack output " +
                             f.One({"dbPassword", "adminPassword", "apiSecret"}) +
                             " --show-secrets\n" + pw,
                         pw);
           default:
             return S12W(f.Prompt() +
                             "pulumi config --show-secrets\nKEY                 VALUE\n"
                             "aws:region          us-east-1\nmyproj:dbPassword   " +
                             pw + "\n",
                         pw);
         }
       }},
      {"sec12:chat-webhook-long-forms",
       [](const Draw& d) {
         S12 f(d);
         switch (f.Below(2)) {
           case 0: {
             const std::string url = "https://hooks.slack.com/" + f.One({"workflows", "triggers"}) +
                                     "/T0" + f.From(kS12Upper, 8) + "/A0" + f.From(kS12Upper, 8) +
                                     "/" + f.Digits(18) + "/" + f.Alnum(24);
             return S12W(
                 "curl -X POST -H 'Content-type: application/json' --data "
                 "'{\"status\":\"deployed\"}' " +
                     url,
                 url.substr(url.size() - 24));
           }
           default: {
             const std::string tail = f.Hex(32) + "/" + f.Uuid();
             return S12W("TEAMS_WEBHOOK: https://outlook.office.com/webhook/" + f.Uuid() + "@" +
                             f.Uuid() + "/IncomingWebhook/" + tail,
                         tail);
           }
         }
       }},
      {"sec12:pulumi-plain-and-kubeseal",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W("pulumi config set " +
                             f.One({"dbPassword", "myproj:apiToken", "adminSecret"}) + " " + pw +
                             " --stack dev",
                         pw);
           case 1:
             return S12W("echo -n '" + pw +
                             "' | kubeseal --raw --from-file=/dev/stdin --namespace app --name db",
                         pw);
           default:
             return S12W(
                 "kubeseal --raw --namespace app --name db --from-file=/dev/stdin <<< '" + pw + "'",
                 pw);
         }
       }},
      {"sec12:jaas-module-users",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S12W(
                 "KafkaServer {\n   org.apache.kafka.common.security.plain.PlainLoginModule "
                 "required\n   username=\"admin\"\n   password=\"" +
                     f.Plain() + "\"\n   user_admin=\"" + f.Plain() + "\"\n   user_" + f.User() +
                     "=\"" + pw + "\";\n};\n",
                 pw);
           default:
             return S12W(
                 "Server {\n    org.apache.zookeeper.server.auth.DigestLoginModule "
                 "required\n    user_super=\"" +
                     pw + "\";\n};\n",
                 pw);
         }
       }},
      {"sec12:cloud-admin-passwords",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S12W(
                 "az vm create -n vm1 -g rg --image Ubuntu2204 --admin-username azureuser "
                 "--admin-password '" +
                     pw + "'",
                 pw);
           case 1:
             return S12W("az sql server create -n srv" + f.Digits(2) +
                             " -g rg -l westeurope -u sqladmin -p '" + pw + "'",
                         pw);
           case 2:
             return S12W(
                 "bin/elasticsearch-users useradd " + f.User() + " -p '" + pw + "' -r superuser",
                 pw);
           default:
             return S12W(
                 "oc login -u " + f.User() + " -p '" + pw + "' https://api.crc.testing:6443", pw);
         }
       }},
      {"sec12:terraform-random-password",
       [](const Draw& d) {
         S12 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S12W(
                 "$ terraform show\n# random_password.db:\nresource \"random_password\" "
                 "\"db\" {\n    id          = \"none\"\n    length      = 20\n    "
                 "result      = \"" +
                     pw + "\"\n    special     = true\n}\n",
                 pw);
           case 1:
             return S12W(
                 "      \"type\": \"random_password\",\n      \"name\": \"admin\",\n      "
                 "\"instances\": [\n        {\n          \"attributes\": {\n            "
                 "\"length\": 24,\n            \"result\": \"" +
                     pw + "\",\n            \"special\": true\n",
                 pw);
           default:
             return S12W(
                 "$ terraform state pull | jq -r '.resources[] | select(.type == "
                 "\"random_password\") | .instances[0].attributes.result'\n" +
                     pw + "\n",
                 pw);
         }
       }},
      {"sec12:box-drawn-token-tables",
       [](const Draw& d) {
         S12 f(d);
         // Rich, cli-table and linode-cli rule their tables with box-drawing
         // characters.
         const std::string v = "\xE2\x94\x82", h = "\xE2\x94\x80";
         const auto line = [&](std::string_view l, std::string_view m, std::string_view r,
                               std::size_t a, std::size_t b) {
           std::string out(l);
           for (std::size_t k = 0; k < a; ++k) out += h;
           out += m;
           for (std::size_t k = 0; k < b; ++k) out += h;
           return out + std::string(r) + "\n";
         };
         std::string secret, name;
         switch (f.Below(3)) {
           case 0:
             secret = f.Hex(64);
             name = "token";
             break;
           case 1:
             secret = f.Plain();
             name = "password";
             break;
           default:
             secret = f.UrlSafe(40);
             name = "secret";
             break;
         }
         const std::size_t w = secret.size() + 2;
         std::string cell = name;
         cell.resize(secret.size(), ' ');
         return S12W("$ " +
                         f.One({"linode-cli profile token-create --label ci",
                                "npx cli-tool keys list", "python manage.py show_credentials"}) +
                         "\n" + line("\xE2\x94\x8C", "\xE2\x94\xAC", "\xE2\x94\x90", 10, w) + v +
                         " id       " + v + " " + cell + " " + v + "\n" +
                         line("\xE2\x94\x9C", "\xE2\x94\xBC", "\xE2\x94\xA4", 10, w) + v + " " +
                         f.Digits(8) + " " + v + " " + secret + " " + v + "\n" +
                         line("\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\x98", 10, w),
                     secret);
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
