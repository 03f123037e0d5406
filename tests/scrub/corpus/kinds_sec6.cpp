// Corpus kinds of secrets where the kinds of the other files do not look:
// what the command lines of clouds and platforms print when they create or
// show a credential (JSON, YAML, tables and plain text); the connection
// strings and flags of less common databases, brokers and file shares;
// credentials echoed by stack traces, error messages and printed objects;
// Kubernetes Secrets' stringData and container inspections; environment
// dumps under unusual names; the user and role statements of many SQL
// dialects; key material of encryption tools, VPNs, onion services and
// message brokers; values in heredocs, here-strings, ANSI-C, triple and raw
// quoting; and keys of providers by their published prefixes. Every field
// is drawn from the generator, and most kinds are written in more than one
// way.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kS6Base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kS6Lower = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kS6Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

class S6 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping in any of the places here.
  std::string Plain() { return Password("_-."); }
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops", "backup", "etl"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  std::string Host() {
    return One({"db", "cache", "mq", "api", "graph", "ts", "files", "ldap", "broker"}) +
           Digits(1 + Below(2)) + "." + One({"internal", "corp.example.com", "prod.local"});
  }
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  std::string B64(std::size_t n) { return From(kDrawBase64, n); }
  std::string Date() {
    return "2026-0" + std::to_string(1 + Below(9)) + "-1" + std::to_string(Below(10)) + "T0" +
           std::to_string(Below(10)) + ":1" + std::to_string(Below(10)) + ":3" +
           std::to_string(Below(10)) + "Z";
  }
};

WrittenSecret S6W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec6SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // What cloud command lines print when they make or show a credential ------
      {"sec6:aws-cli-credentials-output",
       [](const Draw& d) {
         S6 f(d);
         const std::string secret = f.B64(40);
         const std::string id = "AKIA" + f.From(kS6Upper, 16);
         switch (f.Below(4)) {
           case 0:
             return S6W(
                 "{\n    \"AccessKey\": {\n        \"UserName\": \"" + f.User() +
                     "\",\n        \"AccessKeyId\": \"" + id +
                     "\",\n        \"Status\": \"Active\",\n        \"SecretAccessKey\": \"" +
                     secret + "\",\n        \"CreateDate\": \"" + f.Date() + "\"\n    }\n}",
                 secret);
           case 1:
             return S6W(
                 "-----------------------------------------------------------\n"
                 "|                    CreateAccessKey                     |\n"
                 "+---------------------------------------------------------+\n"
                 "||                       AccessKey                       ||\n"
                 "|+------------------+--------------------------------------+|\n"
                 "||  AccessKeyId     |  " +
                     id +
                     "                 ||\n"
                     "||  SecretAccessKey |  " +
                     secret + "  ||\n||  Status          |  Active  ||",
                 secret);
           case 2:
             return S6W("export AWS_ACCESS_KEY_ID=" + id + "\nexport AWS_SECRET_ACCESS_KEY=" +
                            secret + "\nexport AWS_CREDENTIAL_EXPIRATION=" + f.Date(),
                        secret);
           default:
             return S6W(
                 "ACCESSKEY\t" + id + "\t" + f.Date() + "\t" + secret + "\tActive\t" + f.User(),
                 secret);
         }
       }},
      {"sec6:azure-cli-keys-output",
       [](const Draw& d) {
         S6 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string key = f.B64(86) + "==";
             return S6W("[\n  {\n    \"creationTime\": \"" + f.Date() +
                            "\",\n    \"keyName\": \"key1\",\n    \"permissions\": \"FULL\",\n"
                            "    \"value\": \"" +
                            key + "\"\n  }\n]",
                        key);
           }
           case 1: {
             const std::string pw = f.From(kDrawUrlSafe, 3) + "8Q~" + f.From(kDrawUrlSafe, 34);
             return S6W("{\n  \"appId\": \"" + f.Uuid() + "\",\n  \"displayName\": \"" + f.User() +
                            "-sp\",\n  \"password\": \"" + pw + "\",\n  \"tenant\": \"" + f.Uuid() +
                            "\"\n}",
                        pw);
           }
           case 2: {
             const std::string pw = f.B64(32) + "+ACR" + f.From(kDrawUrlSafe, 6);
             return S6W(
                 "{\n  \"passwords\": [\n    {\n      \"name\": \"password\",\n      "
                 "\"value\": \"" +
                     pw +
                     "\"\n    },\n    {\n      \"name\": \"password2\",\n      "
                     "\"value\": \"" +
                     f.B64(42) + "\"\n    }\n  ],\n  \"username\": \"" + f.User() + "\"\n}",
                 pw);
           }
           default: {
             const std::string key = f.B64(86) + "==";
             return S6W("{\n  \"primaryMasterKey\": \"" + key +
                            "\",\n  \"primaryReadonlyMasterKey\": \"" + f.B64(86) + "==\"\n}",
                        key);
           }
         }
       }},
      {"sec6:gcloud-and-doctl-output",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0: {
             // Columns as doctl's tab writer pads them.
             const std::string host = "db-pg-" + f.Hex(6) + ".db.ondigitalocean.com";
             const std::pair<std::string, std::string> cells[] = {
                 {"URI",
                  "postgresql://doadmin:" + pw + "@" + host + ":25060/defaultdb?sslmode=require"},
                 {"Database", "defaultdb"},
                 {"Host", host},
                 {"Port", "25060"},
                 {"User", "doadmin"},
                 {"Password", pw},
                 {"SSL", "true"}};
             std::string header, row;
             for (const auto& [name, value] : cells) {
               const std::size_t width = std::max(name.size(), value.size()) + 4;
               header += name + std::string(width - name.size(), ' ');
               row += value + std::string(width - value.size(), ' ');
             }
             return S6W("$ doctl databases connection " + f.Uuid() + "\n" + header + "\n" + row,
                        pw);
           }
           case 1:
             return S6W("$ gcloud sql users set-password " + f.User() + " --instance=main-pg " +
                            "--password=" + pw + "\nUpdating Cloud SQL user...done.",
                        pw);
           case 2:
             return S6W("connection:\n  host: db-mysql-" + f.Hex(6) +
                            ".db.ondigitalocean.com\n  port: 25060\n  user: doadmin\n"
                            "  password: " +
                            pw + "\n  database: defaultdb\n  ssl: true",
                        pw);
           default: {
             const std::string auth = f.Uuid();
             return S6W("$ gcloud redis instances get-auth-string cache-main --region=" +
                            f.One({"us-central1", "europe-west1"}) + "\nauthString: " + auth,
                        auth);
           }
         }
       }},
      {"sec6:paas-cli-output",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W(
                 "Postgres cluster my-app-db created\n  Username:    postgres\n"
                 "  Password:    " +
                     pw +
                     "\n  Hostname:    my-app-db.internal\n  Flycast:     fdaa:0:1::3\n"
                     "  Proxy port:  5432\n  Postgres port:  5433\n"
                     "  Connection string: postgres://postgres:" +
                     pw + "@my-app-db.flycast:5432",
                 pw);
           case 1: {
             const std::string jwt = "super-secret-jwt-" + f.Alnum(32);
             return S6W(
                 "         API URL: http://127.0.0.1:54321\n     GraphQL URL: "
                 "http://127.0.0.1:54321/graphql/v1\n          DB URL: "
                 "postgresql://postgres:postgres@127.0.0.1:54322/postgres\n"
                 "      JWT secret: " +
                     jwt + "\n        anon key: eyJhbGciOiJIUzI1NiJ9",
                 jwt);
           }
           case 2: {
             const std::string key = f.Hex(64);
             return S6W("=== my-app Config Vars\nDATABASE_URL:    postgres://u" + f.Hex(8) + ":" +
                            pw + "@ec2-3-8-1-2.eu-west-1.compute.amazonaws.com:5432/d" + f.Hex(6) +
                            "\nSECRET_KEY_BASE: " + key + "\nWEB_CONCURRENCY: 2",
                        key);
           }
           default: {
             const std::string key = f.Hex(32);
             return S6W(
                 "Vercel CLI 39.1.0\n> Downloading `development` Environment Variables\n"
                 "$ cat .env.local\n# Created by Vercel CLI\nSTRIPE_WEBHOOK_SIGNING_KEY=\"" +
                     key + "\"\nNEXT_PUBLIC_SITE=\"https://app.example.com\"",
                 key);
           }
         }
       }},
      {"sec6:secret-printing-commands",
       [](const Draw& d) {
         // The command that reads a secret out of a store, and the line it
         // prints: the secret alone.
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string name = f.One({"db-password", "prod/db", "api-token", "smtp"});
         std::string cmd;
         switch (f.Below(8)) {
           case 0:
             cmd = "vault kv get -field=password secret/" + name;
             break;
           case 1:
             cmd = "op read \"op://Private/" + name + "/password\"";
             break;
           case 2:
             cmd = "aws secretsmanager get-secret-value --secret-id " + name +
                   " --query SecretString --output text";
             break;
           case 3:
             cmd = "gcloud secrets versions access latest --secret=" + name;
             break;
           case 4:
             cmd = "az keyvault secret show --vault-name kv-prod --name " + name +
                   " --query value -o tsv";
             break;
           case 5:
             cmd =
                 "kubectl get secret " + name + " -o jsonpath='{.data.password}' | base64 -d; echo";
             break;
           case 6:
             cmd = "security find-generic-password -a \"$USER\" -s " + name + " -w";
             break;
           default:
             cmd = "doppler secrets get DB_PASSWORD --plain";
             break;
         }
         return S6W("$ " + cmd + "\n" + pw + "\n$ ", pw);
       }},
      // Connection strings and flags of less common databases and brokers ------
      {"sec6:analytics-db-urls",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S6W("clickhouse://" + f.User() + ":" + pw + "@" + f.Host() +
                            ":9440/analytics?secure=true",
                        pw);
           case 1:
             return S6W("clickhouse-client --host " + f.Host() + " --secure --user " + f.User() +
                            " --password " + pw + " --query 'SELECT 1'",
                        pw);
           case 2:
             return S6W("cockroach sql --url \"postgresql://" + f.User() + ":" + pw + "@" +
                            f.Host() + ":26257/defaultdb?sslmode=verify-full\"",
                        pw);
           case 3:
             return S6W("DATABASE_URL=cockroachdb://" + f.User() + ":" + pw + "@free-tier." +
                            f.Hex(4) + ".cockroachlabs.cloud:26257/bank",
                        pw);
           default:
             return S6W("influx -host " + f.Host() + " -ssl -username " + f.User() +
                            " -password '" + pw + "' -database telegraf",
                        pw);
         }
       }},
      {"sec6:graph-and-wide-column-db",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             return S6W("NEO4J_AUTH=neo4j/" + pw, pw);
           case 1:
             return S6W(
                 "cypher-shell -a neo4j+s://" + f.Hex(8) + ".databases.neo4j.io -u neo4j -p " + pw,
                 pw);
           case 2:
             return S6W("driver = GraphDatabase.driver(\"bolt://" + f.Host() +
                            ":7687\", auth=(\"neo4j\", \"" + pw + "\"))",
                        pw);
           case 3:
             return S6W("cqlsh " + f.Host() + " 9042 -u cassandra -p " + pw + " --ssl", pw);
           case 4:
             return S6W("couchbase-cli cluster-init -c " + f.Host() +
                            " --cluster-username Administrator --cluster-password " + pw +
                            " --services data,index,query",
                        pw);
           default:
             return S6W("cbq -e couchbases://" + f.Host() + " -u Administrator -p " + pw, pw);
         }
       }},
      {"sec6:broker-urls-and-flags",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             return S6W("nats://" + f.User() + ":" + pw + "@" + f.Host() + ":4222", pw);
           case 1:
             return S6W("nats context save prod --server tls://" + f.Host() + ":4222 --user " +
                            f.User() + " --password " + pw,
                        pw);
           case 2:
             return S6W("amqps://" + f.User() + ":" + pw + "@b-" + f.Uuid() +
                            ".mq.us-east-1.amazonaws.com:5671",
                        pw);
           case 3:
             return S6W("mosquitto_sub -h " + f.Host() + " -p 8883 -u " + f.User() + " -P " + pw +
                            " -t 'sensors/#' -v",
                        pw);
           case 4:
             return S6W(
                 "broker_url = \"mqtts://" + f.User() + ":" + pw + "@" + f.Host() + ":8883\"", pw);
           default:
             return S6W("kafka-console-producer --bootstrap-server " + f.Host() +
                            ":9093 --producer-property "
                            "'sasl.jaas.config=org.apache.kafka.common.security.plain."
                            "PlainLoginModule required username=\"" +
                            f.User() + "\" password=\"" + pw + "\";' --topic events",
                        pw);
         }
       }},
      {"sec6:nats-nkey-seeds",
       [](const Draw& d) {
         S6 f(d);
         const std::string seed = "SU" + f.From(kS6Base32, 56);
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "-----BEGIN NATS USER JWT-----\neyJ0eXAiOiJKV1QiLCJhbGciOiJlZDI1NTE5LW5rZXkif"
                 "Q.eyJqdGkiOiJ" +
                     f.Alnum(40) +
                     "\n------END NATS USER JWT------\n\n************************* IMPORTANT "
                     "*************************\nNKEY Seed printed below can be used to "
                     "sign and prove identity.\n\n-----BEGIN USER NKEY SEED-----\n" +
                     seed + "\n------END USER NKEY SEED------",
                 seed);
           case 1:
             return S6W("nats:\n  url: tls://" + f.Host() + ":4222\n  nkey_seed: " + seed + "\n",
                        seed);
           default:
             return S6W("nc, err := nats.Connect(url, nats.Nkey(pub, sign))\n// NKEY_SEED=" + seed,
                        seed);
         }
       }},
      {"sec6:file-share-credentials",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(6)) {
           case 0:
             return S6W("smbclient //" + f.Host() + "/share -U " + user + "%" + pw, pw);
           case 1:
             return S6W("smb://CORP;" + user + ":" + pw + "@" + f.Host() + "/public", pw);
           case 2:
             return S6W("net use Z: \\\\" + f.Host() + "\\projects " + pw + " /user:CORP\\" + user +
                            " /persistent:yes",
                        pw);
           case 3:
             return S6W("rpcclient -U \"" + user + "%" + pw + "\" " + f.Host(), pw);
           case 4:
             return S6W("lftp -u " + user + "," + pw + " sftp://" + f.Host(), pw);
           default:
             return S6W("ldapsearch -H ldaps://" + f.Host() + " -D \"cn=" + user +
                            ",dc=corp,dc=example,dc=com\" -w " + pw + " -b \"dc=corp\" \"(uid=*)\"",
                        pw);
         }
       }},
      {"sec6:oracle-slash-credentials",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(4)) {
           case 0:
             return S6W("sqlplus " + user + "/" + pw + "@//" + f.Host() + ":1521/ORCLPDB1", pw);
           case 1:
             return S6W("expdp " + user + "/" + pw +
                            "@PROD schemas=HR directory=DATA_PUMP_DIR "
                            "dumpfile=hr.dmp",
                        pw);
           case 2:
             return S6W("rman target " + user + "/" + pw + "@PRODDB", pw);
           default:
             return S6W("sqlldr userid=" + user + "/" + pw + "@ORCL control=load.ctl log=load.log",
                        pw);
         }
       }},
      // Stack traces, errors and printed objects ----------------------------------
      {"sec6:traceback-locals",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W(
                 "Traceback (most recent call last):\n  File \"/app/db.py\", line 42, in "
                 "connect\n    conn = psycopg2.connect(host=\"" +
                     f.Host() + "\", user=\"app\", password=\"" + pw +
                     "\")\npsycopg2.OperationalError: connection to server failed",
                 pw);
           case 1:
             return S6W(
                 "│ /app/client.py:88 in login\n│ ╭───────── locals ─────────╮\n"
                 "│ │     self = <Client>               │\n│ │ password = '" +
                     pw + "'                │\n│ │     user = 'app'                 │",
                 pw);
           case 2: {
             const std::string tok = f.Alnum(32);
             return S6W(
                 "E       AssertionError: assert 401 == 200\n\nresp       = <Response [401]>\n"
                 "api_token  = '" +
                     tok + "'",
                 tok);
           }
           default:
             return S6W("    def test_login(client):\n        secret     = '" + pw +
                            "'\n>       assert client.login(\"app\", secret)\nE       assert False",
                        pw);
         }
       }},
      {"sec6:printed-config-objects",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S6W("DataSourceConfig(url=jdbc:postgresql://" + f.Host() +
                            "/app, username=app, password=" + pw + ", poolSize=10)",
                        pw);
           case 1:
             return S6W("WARN  Retrying with properties {user=app, password=" + pw + ", ssl=true}",
                        pw);
           case 2:
             return S6W("DEBUG settings: Settings { host: \"" + f.Host() + "\", password: \"" + pw +
                            "\", port: 5432 }",
                        pw);
           case 3:
             return S6W(
                 "#<struct Config host=\"" + f.Host() + "\", password=\"" + pw + "\", port=5432>",
                 pw);
           default:
             return S6W("ERROR connect failed: DbOptions { user: \"app\", passwd: Some(\"" + pw +
                            "\"), host: \"" + f.Host() + "\" }",
                        pw);
         }
       }},
      {"sec6:error-echoes-credential",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W("java.sql.SQLException: Access denied for url jdbc:mysql://" + f.Host() +
                            ":3306/app?user=app&password=" + pw +
                            "\n\tat com.mysql.cj.jdbc.exceptions.SQLError.createSQLException",
                        pw);
           case 1:
             return S6W("Error: getaddrinfo ENOTFOUND " + f.Host() +
                            "\n    at connect (redis://default:" + pw + "@" + f.Host() + ":6379)",
                        pw);
           case 2:
             return S6W("panic: dial failed: amqp://" + f.User() + ":" + pw + "@" + f.Host() +
                            ":5672/: connection refused\n\ngoroutine 1 [running]:",
                        pw);
           default:
             return S6W(
                 "sqlalchemy.exc.OperationalError: (pymysql.err.OperationalError) (2003, "
                 "\"Can't connect\")\n(Background on this error: mysql+pymysql://app:" +
                     pw + "@" + f.Host() + "/app)",
                 pw);
         }
       }},
      // Kubernetes and containers --------------------------------------------------
      {"sec6:k8s-stringdata-members",
       [](const Draw& d) {
         // stringData holds nothing but secrets, whatever each key is called.
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string key =
             f.One({"rootpw", "admin-creds", "MYSQL_ROOT", "adminpw", "smtp", "ldap-bind", "auth"});
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "apiVersion: v1\nkind: Secret\nmetadata:\n  name: app-secrets\n"
                 "type: Opaque\nstringData:\n  " +
                     key + ": " + pw + "\n",
                 pw);
           case 1:
             return S6W(
                 "kind: Secret\nstringData:\n  username: admin\n  " + key + ": \"" + pw + "\"\n",
                 pw);
           default:
             return S6W("{\"apiVersion\":\"v1\",\"kind\":\"Secret\",\"stringData\":{\"" + key +
                            "\":\"" + pw + "\"}}",
                        pw);
         }
       }},
      {"sec6:k8s-stringdata-file",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           case 0:
             return S6W(
                 "stringData:\n  config.yaml: |\n    apiUrl: https://api.example.com\n"
                 "    username: app\n    password: " +
                     pw + "\n",
                 pw);
           default:
             return S6W("stringData:\n  .pgpass: |\n    " + f.Host() + ":5432:app:app:" + pw + "\n",
                        pw);
         }
       }},
      {"sec6:container-env-names",
       [](const Draw& d) {
         // Environment names that container images document for their
         // initial credentials.
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string name =
             f.One({"RABBITMQ_DEFAULT_PASS", "MONGO_INITDB_ROOT_PASSWORD", "MINIO_ROOT_PASSWORD",
                    "KEYCLOAK_ADMIN_PASSWORD", "GF_SECURITY_ADMIN_PASSWORD", "ELASTIC_PASSWORD",
                    "DOCKER_INFLUXDB_INIT_PASSWORD", "ARANGO_ROOT_PASSWORD", "NEO4J_PASSWORD",
                    "KC_DB_PASSWORD", "SA_PASSWORD", "MSSQL_SA_PASSWORD"});
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "            \"Env\": [\n                \"" + name + "=" + pw +
                     "\",\n                \"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin\"\n"
                     "            ],",
                 pw);
           case 1:
             return S6W(
                 "[PATH=/usr/local/sbin:/usr/local/bin " + name + "=" + pw + " LANG=C.UTF-8]", pw);
           default:
             return S6W("    environment:\n      - " + name + "=" + pw + "\n", pw);
         }
       }},
      {"sec6:env-dump-abbreviations",
       [](const Draw& d) {
         // Names that abbreviate the word: PW, PWD after a word, PASS, PASSWD, SECRET_KEY.
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string name = f.One({"DB_PW", "LDAP_BIND_PW", "ADMIN_PW", "VNC_PW", "ROOTPW",
                                         "MYSQL_PWD", "SMB_PASS", "MAIL_PASSWD", "BIND_PWD",
                                         "REDIS_PASSWD", "SMTP_PASSWD", "FTP_PASS"});
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "SHELL=/bin/bash\nHOSTNAME=web-7f9c\n" + name + "=" + pw + "\nHOME=/home/app\n",
                 pw);
           case 1:
             return S6W("declare -x " + name + "=\"" + pw + "\"\ndeclare -x LANG=\"C.UTF-8\"", pw);
           default:
             return S6W(
                 "Name                           Value\n----                           -----\n" +
                     name + std::string(31 - name.size(), ' ') + pw +
                     "\nNUMBER_OF_PROCESSORS           8",
                 pw);
         }
       }},
      // SQL users and roles in many dialects ---------------------------------------
      {"sec6:sql-identified-by",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(5)) {
           case 0:
             return S6W("CREATE USER " + user + " IDENTIFIED BY " + pw +
                            " DEFAULT TABLESPACE users QUOTA UNLIMITED ON users;",
                        pw);
           case 1:
             return S6W("ALTER USER " + user + " IDENTIFIED BY \"" + pw + "\" ACCOUNT UNLOCK;", pw);
           case 2:
             return S6W("CREATE USER '" + user +
                            "'@'%' IDENTIFIED WITH caching_sha2_password BY '" + pw + "';",
                        pw);
           case 3:
             return S6W("CREATE USER " + user + " IDENTIFIED WITH sha256_password BY '" + pw +
                            "' HOST ANY;",
                        pw);
           default:
             return S6W("SET PASSWORD FOR '" + user + "'@'localhost' = '" + pw + "';", pw);
         }
       }},
      {"sec6:sql-password-clauses",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(6)) {
           case 0:
             return S6W("CREATE USER " + user + " PASSWORD = '" + pw +
                            "' DEFAULT_ROLE = analyst MUST_CHANGE_PASSWORD = FALSE;",
                        pw);
           case 1:
             return S6W("CREATE ROLE " + user + " WITH PASSWORD = '" + pw +
                            "' AND LOGIN = true AND SUPERUSER = false;",
                        pw);
           case 2:
             return S6W(
                 "CREATE LOGIN " + user + " WITH PASSWORD = '" + pw + "', CHECK_POLICY = OFF;", pw);
           case 3:
             return S6W("CREATE USER " + user + " SET PASSWORD '" + pw + "' CHANGE NOT REQUIRED;",
                        pw);
           case 4:
             return S6W("CREATE USER " + user + " WITH PASSWORD '" + pw + "' WITH ALL PRIVILEGES",
                        pw);
           default:
             return S6W("CREATE USER " + user + " PASSWORD '" + pw + "' CREATEDB;", pw);
         }
       }},
      {"sec6:document-db-users",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         const std::string user = f.User();
         switch (f.Below(3)) {
           case 0:
             return S6W("db.createUser({ user: \"" + user + "\", pwd: \"" + pw +
                            "\", roles: [ { role: \"readWrite\", db: \"app\" } ] })",
                        pw);
           case 1:
             return S6W("db.changeUserPassword(\"" + user + "\", \"" + pw + "\")", pw);
           default:
             return S6W("ACL SETUSER " + user + " on >" + pw + " ~cache:* +get +set", pw);
         }
       }},
      // Key material ----------------------------------------------------------------
      {"sec6:age-and-sops-keys",
       [](const Draw& d) {
         S6 f(d);
         const std::string key =
             "AGE-SECRET-KEY-1" + f.From("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", 58);
         switch (f.Below(3)) {
           case 0:
             return S6W("export SOPS_AGE_KEY=" + key, key);
           case 1:
             return S6W("age --decrypt -i <(echo " + key + ") secrets.age > secrets.yaml", key);
           default:
             return S6W("      - name: Decrypt\n        env:\n          SOPS_AGE_KEY: " + key +
                            "\n        run: sops -d secrets.enc.yaml",
                        key);
         }
       }},
      {"sec6:wireguard-other-configs",
       [](const Draw& d) {
         S6 f(d);
         const std::string key = f.B64(43) + "=";
         switch (f.Below(4)) {
           case 0:
             return S6W("[WireGuard]\nListenPort=51820\nPrivateKey=" + key +
                            "\n\n[WireGuardPeer]\nPublicKey=" + f.B64(43) + "=",
                        key);
           case 1:
             return S6W(
                 "[wireguard]\nlisten-port=51820\nprivate-key=" + key + "\nprivate-key-flags=0",
                 key);
           case 2:
             return S6W("wg set wg0 listen-port 51820 private-key <(echo " + key + ")", key);
           default:
             return S6W("[Peer]\nPublicKey = " + f.B64(43) + "=\nPresharedKey=" + key +
                            "\nEndpoint = vpn.example.com:51820",
                        key);
         }
       }},
      {"sec6:onion-client-auth",
       [](const Draw& d) {
         S6 f(d);
         const std::string key = f.From(kS6Base32, 52);
         const std::string onion = f.From("abcdefghijklmnopqrstuvwxyz234567", 56);
         switch (f.Below(2)) {
           case 0:
             return S6W(onion + ":descriptor:x25519:" + key, key);
           default:
             return S6W("$ cat /var/lib/tor/onion_auth/alice.auth_private\n" + onion +
                            ":descriptor:x25519:" + key,
                        key);
         }
       }},
      {"sec6:jwk-symmetric-and-rsa",
       [](const Draw& d) {
         S6 f(d);
         const std::string k = f.From(kDrawUrlSafe, 43);
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "{\"kty\":\"oct\",\"kid\":\"hmac-1\",\"alg\":\"HS256\",\"k\":\"" + k + "\"}", k);
           case 1:
             return S6W(
                 "{\n  \"keys\": [\n    {\n      \"kty\": \"oct\",\n      \"use\": \"enc\",\n"
                 "      \"k\": \"" +
                     k + "\"\n    }\n  ]\n}",
                 k);
           default: {
             const std::string dv = f.From(kDrawUrlSafe, 342);
             return S6W("{\"kty\":\"RSA\",\"n\":\"" + f.From(kDrawUrlSafe, 342) +
                            "\",\"e\":\"AQAB\",\"d\":\"" + dv + "\",\"p\":\"" +
                            f.From(kDrawUrlSafe, 171) + "\"}",
                        dv);
           }
         }
       }},
      {"sec6:keystore-in-variables",
       [](const Draw& d) {
         // A PKCS#12 or PKCS#8 DER file kept base64 in a variable.
         S6 f(d);
         const std::string der =
             "MII" + f.From("CDEJK", 1) + f.B64(1 + f.Below(2)) + "IBAzCC" + f.B64(180);
         switch (f.Below(3)) {
           case 0:
             return S6W("ANDROID_KEYSTORE_BASE64=" + der, der);
           case 1:
             return S6W("      - run: echo \"" + der + "\" | base64 -d > release.p12", der);
           default:
             return S6W("  tls.p12: " + der + "\n", der);
         }
       }},
      // Heredocs, here-strings and unusual quoting -----------------------------------
      {"sec6:here-strings",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S6W("docker login -u " + f.User() +
                            " --password-stdin registry.example.com <<< \"" + pw + "\"",
                        pw);
           case 1:
             return S6W("chpasswd <<< \"" + f.User() + ":" + pw + "\"", pw);
           case 2:
             return S6W("vault login -method=userpass username=" + f.User() + " password=- <<< '" +
                            pw + "'",
                        pw);
           case 3:
             return S6W("$password = @\"\n" + pw +
                            "\n\"@\n$secure = ConvertTo-SecureString $password -AsPlainText -Force",
                        pw);
           default:
             return S6W("mysql -u root -p" + pw + " <<< 'SHOW DATABASES;'", pw);
         }
       }},
      {"sec6:heredoc-answers",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S6W("ftp -n " + f.Host() + " <<END\nquote USER " + f.User() + "\nquote PASS " +
                            pw + "\nbinary\nput dump.tar.gz\nquit\nEND",
                        pw);
           case 1:
             return S6W("expect <<'EOF'\nspawn sftp " + f.User() + "@" + f.Host() +
                            "\nexpect \"password:\"\nsend \"" + pw + "\\r\"\nexpect eof\nEOF",
                        pw);
           default:
             return S6W(
                 "kubectl create secret generic db --from-env-file=/dev/stdin <<EOF\nDB_PASSWORD=" +
                     pw + "\nEOF",
                 pw);
         }
       }},
      {"sec6:triple-and-raw-quotes",
       [](const Draw& d) {
         S6 f(d);
         const std::string tok = f.Alnum(32);
         switch (f.Below(6)) {
           case 0:
             return S6W("API_TOKEN = \"\"\"" + tok + "\"\"\"", tok);
           case 1:
             return S6W("password = '''" + tok + "'''", tok);
           case 2:
             return S6W("const API_KEY: &str = r#\"" + tok + "\"#;", tok);
           case 3:
             return S6W("const char* kApiSecret = R\"(" + tok + ")\";", tok);
           case 4:
             return S6W("let apiToken = #\"" + tok + "\"#", tok);
           default:
             return S6W("var clientSecret = \"\"\"\n    " + tok + "\n    \"\"\";", tok);
         }
       }},
      {"sec6:backtick-literals",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S6W("const dbPassword = `" + pw + "`", pw);
           case 1:
             return S6W("export const config = { apiSecret: `" + pw + "` };", pw);
           default:
             return S6W("var smtpPassword = `" + pw + "`", pw);
         }
       }},
      // Keys of providers by their published prefixes ----------------------------------
      {"sec6:observability-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(5)) {
           case 0:
             tok = "NRAK-" + f.From(kS6Upper, 27);
             break;
           case 1:
             tok = "dt0c01." + f.From(kS6Upper, 24) + "." + f.From(kS6Upper, 64);
             break;
           case 2:
             tok = "sntryu_" + f.Hex(64);
             break;
           case 3:
             tok = "xaat-" + f.Uuid();
             break;
           default:
             tok = "hcaik_01" + f.From(kS6Lower, 56);
             break;
         }
         return S6W(f.Below(2) == 0 ? "exporter:\n  headers:\n    api-key: " + tok
                                    : "curl -H \"Authorization: Api-Token " + tok + "\" " +
                                          "https://api.example.com/v2/metrics",
                    tok);
       }},
      {"sec6:payments-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(5)) {
           case 0:
             tok = "FLWSECK-" + f.Hex(32) + "-X";
             break;
           case 1:
             tok = "sk_live_" + f.Hex(40);
             break;
           case 2:
             tok = "access_token$production$" + f.From(kS6Lower, 16) + "$" + f.Hex(32);
             break;
           case 3:
             tok = "APP_USR-" + f.Digits(16) + "-" + f.Digits(6) + "-" + f.Hex(32) + "-" +
                   f.Digits(9);
             break;
           default:
             tok = "pdl_live_apikey_" + f.From(kS6Lower, 26) + "_" + f.Alnum(22) + "_" + f.Alnum(3);
             break;
         }
         return S6W(f.Below(2) == 0 ? "gateway = Gateway(\"" + tok + "\")" : "PAY_KEY=" + tok, tok);
       }},
      {"sec6:data-platform-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(5)) {
           case 0:
             tok = "dbtc_" + f.Alnum(48);
             break;
           case 1:
             tok = "pnu_" + f.Alnum(36);
             break;
           case 2:
             tok = "xau_" + f.Alnum(32);
             break;
           case 3:
             tok = "AVNS_" + f.From(kDrawUrlSafe, 19);
             break;
           default:
             tok = "pscale_pw_" + f.Alnum(43);
             break;
         }
         return S6W(
             f.Below(2) == 0 ? "client = connect(token=\"" + tok + "\")" : "Here it is: " + tok,
             tok);
       }},
      {"sec6:devtools-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(6)) {
           case 0:
             tok = "glrt-" + f.From(kDrawUrlSafe, 20);
             break;
           case 1:
             tok = "gldt-" + f.From(kDrawUrlSafe, 20);
             break;
           case 2:
             tok = "squ_" + f.Hex(40);
             break;
           case 3:
             tok = "figd_" + f.From(kDrawUrlSafe, 40);
             break;
           case 4:
             tok = "depot_" + f.Alnum(40);
             break;
           default:
             tok = "CCIPAT_" + f.Alnum(22) + "_" + f.Hex(40);
             break;
         }
         return S6W(f.Below(2) == 0 ? "  token: " + tok : "tool login --with-token " + tok, tok);
       }},
      {"sec6:cloud-vendor-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(5)) {
           case 0:
             tok = "doo_v1_" + f.Hex(64);
             break;
           case 1:
             tok = "LTAI" + f.Alnum(20);
             break;
           case 2:
             tok = "dor_v1_" + f.Hex(64);
             break;
           case 3:
             tok = "y0_" + f.From(kDrawUrlSafe, 55);
             break;
           default:
             tok = "dop_v1_" + f.Hex(64);
             break;
         }
         return S6W(f.Below(2) == 0 ? "credentials = {\"key\": \"" + tok + "\"}"
                                    : "I set the key to " + tok + " yesterday",
                    tok);
       }},
      {"sec6:crm-and-support-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(5)) {
           case 0:
             tok = "pat-na1-" + f.Uuid();
             break;
           case 1:
             tok = "dG9rOj" + f.B64(54) + "=";
             break;
           case 2:
             tok = "xkeysib-" + f.Hex(64) + "-" + f.Alnum(16);
             break;
           case 3:
             tok = "tfp_" + f.Alnum(44) + "_" + f.Alnum(14);
             break;
           default:
             tok = "retool_" + f.Alnum(32);
             break;
         }
         return S6W(f.Below(2) == 0 ? "const api = new Client('" + tok + "');" : "KEY: " + tok,
                    tok);
       }},
      {"sec6:ai-platform-keys",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         switch (f.Below(3)) {
           case 0:
             tok = "sk_" + f.Hex(48);
             break;
           case 1:
             tok = "nvapi-" + f.From(kDrawUrlSafe, 64);
             break;
           default:
             tok = "csk-" + f.From(kS6Lower, 48);
             break;
         }
         return S6W(f.Below(2) == 0 ? "client = AI(api_key=\"" + tok + "\")"
                                    : "curl -H \"Authorization: Bearer " + tok +
                                          "\" https://api.example.ai/v1/models",
                    tok);
       }},
      // More places -------------------------------------------------------------------
      {"sec6:terraform-and-pulumi-outputs",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W(
                 "{\n  \"db_password\": {\n    \"sensitive\": true,\n    \"type\": \"string\",\n"
                 "    \"value\": \"" +
                     pw + "\"\n  }\n}",
                 pw);
           case 1:
             return S6W(
                 "Current stack outputs (3):\n    OUTPUT          VALUE\n    dbEndpoint      " +
                     f.Host() + "\n    dbPassword      " + pw + "\n    region          eu-west-1",
                 pw);
           case 2:
             return S6W(
                 "KEY                 VALUE\naws:region          eu-west-1\napp:dbPassword      " +
                     pw + "\napp:replicas        3",
                 pw);
           default:
             return S6W("$ terraform output -raw admin_password\n" + pw, pw);
         }
       }},
      {"sec6:ini-inventory-lines",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S6W("[web]\nweb1 ansible_host=10.0.0." + std::to_string(2 + f.Below(200)) +
                            " ansible_user=" + f.User() + " ansible_ssh_pass=" + pw,
                        pw);
           case 1:
             return S6W("[win]\nwin1 ansible_connection=winrm ansible_winrm_password=" + pw, pw);
           default:
             return S6W("node1 ansible_become_password='" + pw + "' ansible_port=22", pw);
         }
       }},
      {"sec6:git-remote-tokens",
       [](const Draw& d) {
         S6 f(d);
         const std::string tok = "glpat-" + f.From(kDrawUrlSafe, 20);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S6W(
                 "origin\thttps://oauth2:" + tok + "@gitlab.example.com/group/app.git (fetch)",
                 tok);
           case 1:
             return S6W(
                 "[remote \"origin\"]\n\turl = https://" + f.User() + ":" + pw +
                     "@git.example.com/scm/app.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*",
                 pw);
           default:
             return S6W("svn checkout https://svn.example.com/repo --username " + f.User() +
                            " --password " + pw + " --non-interactive",
                        pw);
         }
       }},
      {"sec6:webhook-signing-secrets",
       [](const Draw& d) {
         S6 f(d);
         std::string tok;
         std::string name;
         switch (f.Below(4)) {
           case 0:
             tok = "whsec_" + f.B64(32);
             name = "STRIPE_WEBHOOK_SECRET";
             break;
           case 1:
             tok = f.Hex(40);
             name = "GITHUB_WEBHOOK_SECRET";
             break;
           case 2:
             tok = f.Alnum(32);
             name = "SLACK_SIGNING_SECRET";
             break;
           default:
             tok = f.Hex(64);
             name = "LINE_CHANNEL_SECRET";
             break;
         }
         return S6W(f.Below(2) == 0 ? name + "=" + tok : "      " + name + ": \"" + tok + "\"",
                    tok);
       }},
      {"sec6:prose-shared-credentials",
       [](const Draw& d) {
         // A credential handed on in a chat message, after the words and
         // abbreviations people write for one.
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W("staging db creds: " + f.User() + ":" + pw, pw);
           case 1:
             return S6W("the grafana admin password is " + pw + ", change it after the demo", pw);
           case 2:
             return S6W("root pw is " + pw + " (rotate after the demo)", pw);
           default:
             return S6W("Login: " + f.User() + "\nPass: " + pw, pw);
         }
       }},
      {"sec6:wifi-and-router",
       [](const Draw& d) {
         S6 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S6W("WIFI:T:WPA;S:office-5g;P:" + pw + ";;", pw);
           case 1:
             return S6W("uci set wireless.default_radio0.key='" + pw + "'", pw);
           case 2:
             return S6W("netsh wlan set hostednetwork mode=allow ssid=lab key=" + pw, pw);
           default:
             return S6W("set system login user admin authentication plaintext-password " + pw, pw);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
