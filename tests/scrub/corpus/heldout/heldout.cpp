#include "tests/scrub/corpus/heldout/heldout.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace tolvin::scrubheldout {
namespace {

using scrubcorpus::DevToken;
using scrubcorpus::Firing;
using scrubcorpus::Planted;
using scrubcorpus::Slot;

constexpr std::string_view kUp = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLo = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDig = "0123456789";
constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kAn = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kAnUp = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kAnLo = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kStd64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWeb64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kB32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kBech32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// PCG-XSH-RR over a 64-bit LCG: a random source of its own, so the two
// halves never draw the same sequence.
class Pcg {
 public:
  explicit Pcg(std::uint64_t seed)
      : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {
    Next32();
  }
  std::uint32_t Next32() {
    const std::uint64_t old = state_;
    state_ = old * 6364136223846793005ull + 1442695040888963407ull;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }
  std::uint64_t Next() { return (static_cast<std::uint64_t>(Next32()) << 32) | Next32(); }
  std::size_t Under(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  int Int(int lo, int hi) {
    return lo + static_cast<int>(Under(static_cast<std::size_t>(hi - lo + 1)));
  }
  bool OneIn(int n) { return Under(static_cast<std::size_t>(n)) == 0; }
  std::string Of(std::string_view set, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += set[Under(set.size())];
    return s;
  }
  std::string Hex(std::size_t n) { return Of(kHex, n); }
  std::string An(std::size_t n) { return Of(kAn, n); }
  std::string Num(std::size_t n) { return Of(kDig, n); }
  std::string Lo(std::size_t n) { return Of(kLo, n); }
  std::string Up(std::size_t n) { return Of(kUp, n); }
  std::string NumNoLead(std::size_t n) { return Of("123456789", 1) + Num(n - 1); }
  template <typename T>
  const T& Any(const std::vector<T>& v) {
    return v[Under(v.size())];
  }
  std::string Any(std::initializer_list<const char*> v) { return *(v.begin() + Under(v.size())); }

 private:
  std::uint64_t state_;
};

std::string Guid(Pcg& r) {
  std::string h = r.Hex(32);
  h[12] = '4';
  h[16] = "89ab"[r.Under(4)];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string B64(std::string_view in, std::string_view alphabet = kStd64, bool pad = true) {
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest) {
    unsigned v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out += rest == 2 ? "=" : "==";
  }
  return out;
}

std::string RandBytes(Pcg& r, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(r.Under(256));
  return s;
}

// Base64 of `n` random bytes, as keys documented as "base64 of n bytes" read.
std::string KeyB64(Pcg& r, std::size_t n) { return B64(RandBytes(r, n)); }

const std::vector<std::string>& Nouns() {
  static const auto* v = new std::vector<std::string>{
      "harbor",  "lantern", "orchid",  "granite", "meadow", "copper",  "falcon", "juniper",
      "tundra",  "saffron", "beacon",  "quartz",  "willow", "ember",   "cobalt", "fjord",
      "prairie", "marble",  "thistle", "canyon",  "pepper", "nebula",  "walnut", "glacier",
      "violet",  "raven",   "summit",  "lagoon",  "cedar",  "bramble", "zephyr", "mosaic"};
  return *v;
}
const std::vector<std::string>& Services() {
  static const auto* v = new std::vector<std::string>{
      "billing", "ledger", "checkout", "catalog", "notifier",  "ingest", "reports",   "gateway",
      "search",  "orders", "payouts",  "auth",    "inventory", "mailer", "scheduler", "media"};
  return *v;
}
std::string Cap(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}
std::string Host(Pcg& r) {
  return r.Any(Services()) + "-" + r.Any({"db", "cache", "mq", "api", "node"}) + "-" +
         std::to_string(r.Int(1, 9)) + "." +
         r.Any({"internal.acme-corp.net", "prod.lumenhq.io", "svc.cluster.local",
                "eu.quillstack.dev", "corp.brightwave.org"});
}
std::string User(Pcg& r) {
  return r.Any({"svc_", "app_", "deploy-", "ci-", "ro_", ""}) + r.Any(Services());
}

// Passwords people choose: words, digits and symbols that survive the
// quoting of the format they stand in (no quotes, backslashes, `$`, `#`,
// spaces or `<>&`).
std::string Password(Pcg& r) {
  switch (r.Under(5)) {
    case 0:
      return Cap(r.Any(Nouns())) + r.Any({"!", "%", "*", "-", "_", "=", "+", ".", "?", "~", "^"}) +
             r.Num(4) + r.Any(Nouns());
    case 1:
      return r.Of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!%*-_=+.?~^@", 18);
    case 2:
      return r.Any(Nouns()) + "-" + r.Any(Nouns()) + "-" + r.Any(Nouns()) + "-" + r.Num(2);
    case 3:
      return r.Up(2) + r.Num(3) + r.Lo(5) + r.Any({"!", "%", "^", "*", "@"}) + r.An(4);
    default:
      return Cap(r.Any(Nouns())) + r.Num(2) + "@" + Cap(r.Any(Nouns())) + r.Num(3) + "!";
  }
}
// A password that stands in URLs, comma lists and option strings as is.
std::string PasswordPlain(Pcg& r) {
  switch (r.Under(3)) {
    case 0:
      return Cap(r.Any(Nouns())) + r.Num(4) + r.An(6);
    case 1:
      return r.Of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789_-", 20);
    default:
      return r.An(3) + "." + r.An(8) + "-" + r.Num(3);
  }
}

enum class Form { kFile, kCli, kProse };

// One way a secret is written: a file's content (with the file's usual
// path), a command line or a sentence, and the values in it that must not be
// seen (their kind empty: the kind of the table entry).
struct Made {
  Form form = Form::kFile;
  std::string text;
  std::string path;
  std::vector<Planted> planted;
};

Made File(std::string path, std::string text, std::string value) {
  return {Form::kFile, std::move(text), std::move(path), {{"", std::move(value)}}};
}
Made Cli(std::string text, std::string value) {
  return {Form::kCli, std::move(text), "", {{"", std::move(value)}}};
}
Made Prose(std::string text, std::string value) {
  return {Form::kProse, std::move(text), "", {{"", std::move(value)}}};
}

using Maker = std::function<Made(Pcg&)>;
struct SecretKind {
  std::string id;
  std::vector<Maker> framings;
};

// A dotenv-style line, an `export`, and a YAML or JSON member naming `name`:
// the common framings of a value held in an environment variable.
std::vector<Maker> EnvFramings(std::string name, std::function<std::string(Pcg&)> value,
                               std::string file = ".env") {
  return {
      [=](Pcg& r) {
        const std::string v = value(r);
        return File(file,
                    "# " + r.Any(Services()) + " settings\n" + name + "=" + v + "\n" +
                        "LOG_LEVEL=" + r.Any({"info", "debug", "warn"}),
                    v);
      },
      [=](Pcg& r) {
        const std::string v = value(r);
        return Cli(
            "export " + name + "=\"" + v + "\" && " +
                r.Any({"make deploy", "npm run start", "./bin/sync --once", "go run ./cmd/worker"}),
            v);
      },
      [=](Pcg& r) {
        const std::string v = value(r);
        return File(r.Any({"docker-compose.yml", "deploy/values.yaml"}),
                    "services:\n  " + r.Any(Services()) + ":\n    image: ghcr.io/acme/" +
                        r.Any(Services()) + ":" + std::to_string(r.Int(1, 4)) + "." +
                        std::to_string(r.Int(0, 20)) + "\n    environment:\n      " + name +
                        ": \"" + v + "\"\n      TZ: UTC",
                    v);
      },
  };
}

std::string Jwtish(Pcg& r, std::string_view header_json, std::string_view claims,
                   std::size_t sig_bytes, std::string* sig) {
  *sig = B64(RandBytes(r, sig_bytes), kWeb64, false);
  return B64(header_json, kWeb64, false) + "." + B64(claims, kWeb64, false) + "." + *sig;
}

std::string PemBody(Pcg& r, int lines, std::string* mid) {
  std::string body;
  for (int i = 0; i < lines; ++i) {
    const std::string line = KeyB64(r, 48);
    if (i == lines / 2) *mid = line;
    body += line + "\n";
  }
  return body;
}

std::string Bech32Body(Pcg& r, std::size_t n) { return r.Of(kBech32, n); }

// Secret kinds, each written as its format's documentation shows it.
const std::vector<SecretKind>& Secrets() {
  static const auto* kinds = new std::vector<SecretKind>{
      // --- Clouds ---
      {"aws-session-token",
       {[](Pcg& r) {
          const std::string v = "IQoJb3JpZ2luX2Vj" + r.Of(kStd64, 300 + r.Under(200));
          return File("~/.aws/credentials",
                      "[" + r.Any(Services()) + "-admin]\naws_access_key_id = ASIA" +
                          r.Of(kB32, 16) + "\naws_secret_access_key = " + r.Of(kStd64, 40) +
                          "\naws_session_token = " + v + "\nregion = eu-west-1",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "FwoGZXIvYXdzE" + r.Of(kStd64, 280 + r.Under(100));
          return Cli("export AWS_SESSION_TOKEN=" + v + "; aws s3 ls s3://acme-" +
                         r.Any(Services()) + "-artifacts/",
                     v);
        },
        [](Pcg& r) {
          const std::string v = "IQoJb3JpZ2luX2Vj" + r.Of(kStd64, 360);
          return File("creds.env",
                      "$ aws configure export-credentials --profile sso-dev --format env\n"
                      "export AWS_ACCESS_KEY_ID=ASIA" +
                          r.Of(kB32, 16) + "\nexport AWS_SECRET_ACCESS_KEY=" + r.Of(kStd64, 40) +
                          "\nexport AWS_SESSION_TOKEN=" + v +
                          "\nexport AWS_CREDENTIAL_EXPIRATION=2026-12-16T03:" + r.Num(2) +
                          ":00+00:00",
                      v);
        }}},
      {"gcp-service-account-key",
       {[](Pcg& r) {
          std::string mid;
          const std::string body = PemBody(r, 8, &mid);
          std::string esc;
          for (char c : body) esc += c == '\n' ? std::string("\\n") : std::string(1, c);
          const std::string proj = r.Any(Services()) + "-prod-" + r.Num(6);
          return File("keys/" + proj + ".json",
                      "{\n  \"type\": \"service_account\",\n  \"project_id\": \"" + proj +
                          "\",\n  \"private_key_id\": \"" + r.Hex(40) +
                          "\",\n  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" + esc +
                          "-----END PRIVATE KEY-----\\n\",\n  \"client_email\": \"deployer@" +
                          proj +
                          ".iam.gserviceaccount.com\",\n  \"token_uri\": "
                          "\"https://oauth2.googleapis.com/token\"\n}",
                      mid);
        },
        [](Pcg& r) {
          std::string mid;
          const std::string body = PemBody(r, 6, &mid);
          std::string esc;
          for (char c : body) esc += c == '\n' ? std::string("\\n") : std::string(1, c);
          return Cli(
              "echo '{\"type\":\"service_account\",\"private_key\":\"-----BEGIN PRIVATE "
              "KEY-----\\n" +
                  esc +
                  "-----END PRIVATE KEY-----\\n\"}' > /tmp/sa.json && gcloud auth "
                  "activate-service-account --key-file=/tmp/sa.json",
              mid);
        }}},
      {"gcp-adc-refresh-token",
       {[](Pcg& r) {
          const std::string v = "1//0" + r.Of(kWeb64, 99);
          return File("~/.config/gcloud/application_default_credentials.json",
                      "{\n  \"account\": \"\",\n  \"client_id\": \"" + r.Num(12) + "-" +
                          r.Of(kAnLo, 32) +
                          ".apps.googleusercontent.com\",\n  \"client_secret\": \"" +
                          r.Of(kWeb64, 24) + "\",\n  \"quota_project_id\": \"" + r.Any(Services()) +
                          "-dev\",\n  \"refresh_token\": \"" + v +
                          "\",\n  \"type\": \"authorized_user\",\n  \"universe_domain\": "
                          "\"googleapis.com\"\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "1//0" + r.Of(kWeb64, 99);
          return Cli(
              "curl -s https://oauth2.googleapis.com/token -d grant_type=refresh_token -d "
              "refresh_token=" +
                  v + " -d client_id=" + r.Num(12) + "-x.apps.googleusercontent.com",
              v);
        }}},
      {"azure-client-secret",
       {[](Pcg& r) {
          const std::string v = r.An(3) + r.Num(1) + "Q~" + r.Of(std::string(kAn) + "_~.-", 34);
          return Cli(
              "az login --service-principal -u " + Guid(r) + " -p '" + v + "' --tenant " + Guid(r),
              v);
        },
        [](Pcg& r) {
          const std::string v = r.An(3) + r.Num(1) + "Q~" + r.Of(std::string(kAn) + "_~.-", 34);
          return File(
              "appsettings.json",
              "{\n  \"AzureAd\": {\n    \"Instance\": \"https://login.microsoftonline.com/\",\n"
              "    \"TenantId\": \"" +
                  Guid(r) + "\",\n    \"ClientId\": \"" + Guid(r) +
                  "\",\n    \"ClientSecret\": \"" + v + "\"\n  }\n}",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.An(3) + r.Num(1) + "Q~" + r.Of(std::string(kAn) + "_~.-", 34);
          return File(".env",
                      "AZURE_TENANT_ID=" + Guid(r) + "\nAZURE_CLIENT_ID=" + Guid(r) +
                          "\nAZURE_CLIENT_SECRET=" + v,
                      v);
        }}},
      {"azure-servicebus-connection-string",
       {[](Pcg& r) {
          const std::string v = KeyB64(r, 32);
          return File("local.settings.json",
                      "{\n  \"IsEncrypted\": false,\n  \"Values\": {\n    \"AzureWebJobsStorage\": "
                      "\"UseDevelopmentStorage=true\",\n"
                      "    \"ServiceBusConnection\": \"Endpoint=sb://" +
                          r.Any(Services()) +
                          "-bus.servicebus.windows.net/"
                          ";SharedAccessKeyName=RootManageSharedAccessKey;SharedAccessKey=" +
                          v + "\"\n  }\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = KeyB64(r, 32);
          return Cli("az functionapp config appsettings set -n fn-" + r.Any(Services()) +
                         " -g rg-prod --settings \"EventHubConn=Endpoint=sb://ehns-" + r.Lo(5) +
                         ".servicebus.windows.net/;SharedAccessKeyName=send;SharedAccessKey=" + v +
                         ";EntityPath=telemetry\"",
                     v);
        }}},
      {"azure-cosmos-key",
       {[](Pcg& r) {
          const std::string v = KeyB64(r, 64);
          return File(
              "appsettings.Development.json",
              "{\n  \"ConnectionStrings\": {\n    \"Cosmos\": \"AccountEndpoint=https://cosmos-" +
                  r.Lo(6) + ".documents.azure.com:443/;AccountKey=" + v + ";\"\n  }\n}",
              v);
        },
        [](Pcg& r) {
          const std::string v = KeyB64(r, 64);
          return File("keys.json",
                      "$ az cosmosdb keys list -n cosmos-" + r.Lo(6) +
                          " -g rg-data\n{\n  \"primaryMasterKey\": \"" + v +
                          "\",\n  \"primaryReadonlyMasterKey\": \"" + KeyB64(r, 64) + "\"\n}",
                      v);
        }}},
      {"azure-devops-pat",
       {[](Pcg& r) {
          const std::string v = r.Of("abcdefghijklmnopqrstuvwxyz234567", 52);
          return Cli("echo " + v + " | az devops login --organization https://dev.azure.com/" +
                         r.Any(Nouns()) + "-labs",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Of("abcdefghijklmnopqrstuvwxyz234567", 52);
          return File("azure-pipelines.env",
                      "AZURE_DEVOPS_EXT_PAT=" + v + "\nSYSTEM_TEAMPROJECT=" + Cap(r.Any(Nouns())),
                      v);
        }}},
      {"azure-function-key",
       {[](Pcg& r) {
          const std::string v = r.Of(kWeb64, 54) + "==";
          return Cli("curl -X POST 'https://func-" + r.Any(Services()) +
                         ".azurewebsites.net/api/HttpTrigger1?code=" + v + "' -d @event.json",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kWeb64, 54) + "==";
          return Cli("http POST https://func-" + r.Any(Services()) +
                         ".azurewebsites.net/api/ingest x-functions-key:" + v,
                     v);
        }}},
      {"azure-openai-key",
       {[](Pcg& r) {
          const std::string v = r.Hex(32);
          return Cli("curl https://" + r.Any(Nouns()) +
                         "-oai.openai.azure.com/openai/deployments/gpt-4o/chat/"
                         "completions?api-version=2024-06-01 "
                         "-H 'api-key: " +
                         v + "' -H 'Content-Type: application/json' -d @req.json",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(32);
          return File("llm.py",
                      "from openai import AzureOpenAI\n\nclient = AzureOpenAI(\n    "
                      "azure_endpoint=\"https://" +
                          r.Any(Nouns()) + ".openai.azure.com\",\n    api_key=\"" + v +
                          "\",\n    api_version=\"2024-06-01\",\n)",
                      v);
        }}},
      {"tencent-cloud-secret",
       {[](Pcg& r) {
          const std::string v = r.An(32);
          return File(
              "~/.tccli/default.credential",
              "{\n    \"secretId\": \"AKID" + r.An(32) + "\",\n    \"secretKey\": \"" + v + "\"\n}",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.An(32);
          return Cli("TENCENTCLOUD_SECRET_ID=AKID" + r.An(32) + " TENCENTCLOUD_SECRET_KEY=" + v +
                         " terraform apply -auto-approve",
                     v);
        }}},
      {"ibm-cloud-api-key",
       {[](Pcg& r) {
          const std::string v = r.Of(kWeb64, 44);
          return Cli("ibmcloud login --apikey " + v + " -r us-south -g default", v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kWeb64, 44);
          return File("ibm.auto.tfvars", "ibmcloud_api_key = \"" + v + "\"\nregion = \"eu-de\"", v);
        }}},
      {"backblaze-b2-application-key",
       {[](Pcg& r) {
          const std::string v = "K00" + r.Num(1) + r.Of(std::string(kAn) + "+/", 27);
          return Cli("b2 account authorize 00" + r.Hex(10) + "000000000" + r.Num(1) + " " + v, v);
        },
        [](Pcg& r) {
          const std::string v = "K00" + r.Num(1) + r.Of(std::string(kAn) + "+/", 27);
          return File("~/.config/rclone/rclone.conf",
                      "[b2-backup]\ntype = b2\naccount = 00" + r.Hex(10) +
                          "0000000002\nkey = " + v + "\nhard_delete = true",
                      v);
        }}},
      {"cloudflare-api-token",
       {[](Pcg& r) {
          const std::string v = r.Of(kWeb64, 40);
          return File(
              "terraform.tfvars",
              "cloudflare_api_token = \"" + v + "\"\nzone_id              = \"" + r.Hex(32) + "\"",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kWeb64, 40);
          return Cli("CLOUDFLARE_API_TOKEN=" + v + " npx wrangler deploy --env production", v);
        }}},
      {"cloudflare-global-api-key",
       {[](Pcg& r) {
          const std::string v = r.Hex(37);
          return Cli(
              "curl https://api.cloudflare.com/client/v4/zones -H 'X-Auth-Email: "
              "ops@brightwave.org' -H 'X-Auth-Key: " +
                  v + "'",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(37);
          return File("cloudflare.ini",
                      "# certbot-dns-cloudflare\ndns_cloudflare_email = "
                      "ops@brightwave.org\ndns_cloudflare_api_key = " +
                          v,
                      v);
        }}},
      {"linode-token",
       {[](Pcg& r) {
          const std::string v = r.Hex(64);
          return File("~/.config/linode-cli",
                      "[DEFAULT]\ndefault-user = " + r.Any(Nouns()) + "\n\n[" + r.Any(Nouns()) +
                          "]\ntoken = " + v + "\nregion = eu-central",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(64);
          return Cli("LINODE_TOKEN=" + v + " packer build linode.pkr.hcl", v);
        }}},
      {"hetzner-cloud-token",
       {[](Pcg& r) {
          const std::string v = r.An(64);
          return Cli("HCLOUD_TOKEN=" + v + " hcloud server list -o columns=name,status", v);
        },
        [](Pcg& r) {
          const std::string v = r.An(64);
          return File("~/.config/hcloud/cli.toml",
                      "active_context = \"" + r.Any(Nouns()) + "\"\n\n[[contexts]]\n  name = \"" +
                          r.Any(Nouns()) + "\"\n  token = \"" + v + "\"",
                      v);
        }}},
      {"vultr-api-key",
       {[](Pcg& r) {
          const std::string v = r.Of(kAnUp, 36);
          return Cli(
              "curl 'https://api.vultr.com/v2/instances' -X GET -H \"Authorization: Bearer "
              "${VULTR_API_KEY}\"  # VULTR_API_KEY=" +
                  v,
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kAnUp, 36);
          return File("~/.vultr-cli.yaml", "api-key: " + v + "\noutput: text", v);
        }}},
      {"scaleway-secret-key",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return File("~/.config/scw/config.yaml",
                      "access_key: SCW" + r.Of(kAnUp, 17) + "\nsecret_key: " + v +
                          "\ndefault_organization_id: " + Guid(r) + "\ndefault_region: fr-par",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return Cli("SCW_ACCESS_KEY=SCW" + r.Of(kAnUp, 17) + " SCW_SECRET_KEY=" + v +
                         " scw instance server list",
                     v);
        }}},
      {"openstack-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "~/.config/openstack/clouds.yaml",
              "clouds:\n  " + r.Any(Nouns()) + ":\n    auth:\n      auth_url: https://keystone." +
                  Host(r) + ":5000/v3\n      username: " + User(r) + "\n      password: " + v +
                  "\n      project_name: " + r.Any(Services()) + "\n    region_name: RegionOne",
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("admin-openrc.sh",
                      "export OS_AUTH_URL=https://keystone." + Host(r) +
                          ":5000/v3\nexport OS_USERNAME=admin\nexport OS_PASSWORD='" + v +
                          "'\nexport OS_PROJECT_NAME=admin",
                      v);
        }}},
      {"minio-secret-key",
       {[](Pcg& r) {
          const std::string v = r.An(40);
          return Cli("mc alias set " + r.Any(Nouns()) + " https://minio." + Host(r) + ":9000 " +
                         r.Of(kAnUp, 20) + " " + v,
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.An(40);
          return File("~/.mc/config.json",
                      "{\n  \"version\": \"10\",\n  \"aliases\": {\n    \"store\": {\n      "
                      "\"url\": \"https://s3.eu.quillstack.dev\",\n      \"accessKey\": \"" +
                          r.Of(kAnUp, 20) + "\",\n      \"secretKey\": \"" + v +
                          "\",\n      \"api\": \"s3v4\",\n      \"path\": \"auto\"\n    }\n  }\n}",
                      v);
        }}},
      // --- Orchestration ---
      {"kubernetes-service-account-token",
       {[](Pcg& r) {
          std::string sig;
          const std::string t = Jwtish(
              r, "{\"alg\":\"RS256\",\"kid\":\"" + r.Of(kWeb64, 43) + "\"}",
              "{\"aud\":[\"https://kubernetes.default.svc\"],\"exp\":17" + r.Num(8) +
                  ",\"iss\":\"https://"
                  "kubernetes.default.svc\",\"kubernetes.io\":{\"namespace\":\"" +
                  r.Any(Services()) + "\",\"serviceaccount\":{\"name\":\"deployer\",\"uid\":\"" +
                  Guid(r) + "\"}},\"sub\":\"system:serviceaccount:" + r.Any(Services()) +
                  ":deployer\"}",
              256, &sig);
          return File(
              "~/.kube/config",
              "apiVersion: v1\nkind: Config\nclusters:\n- cluster:\n    server: https://" +
                  Host(r) +
                  ":6443\n  name: prod\nusers:\n- name: deployer\n  user:\n    token: " + t +
                  "\ncontexts:\n- context:\n    cluster: prod\n    user: deployer\n  name: "
                  "prod\ncurrent-context: prod",
              sig);
        },
        [](Pcg& r) {
          std::string sig;
          const std::string t =
              Jwtish(r, "{\"alg\":\"RS256\",\"kid\":\"" + r.Of(kWeb64, 43) + "\"}",
                     "{\"sub\":\"system:serviceaccount:ci:runner\",\"exp\":17" + r.Num(8) + "}",
                     256, &sig);
          return Cli(
              "kubectl --server=https://" + Host(r) + ":6443 --token=" + t + " get deploy -A", sig);
        }}},
      {"kubeconfig-client-key-data", {[](Pcg& r) {
         std::string mid;
         const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\n" + PemBody(r, 10, &mid) +
                                 "-----END RSA PRIVATE KEY-----\n";
         const std::string data = B64(pem);
         const std::string v = data.substr(120, 96);
         return File("~/.kube/config",
                     "users:\n- name: kubernetes-admin\n  user:\n    client-certificate-data: " +
                         B64("-----BEGIN CERTIFICATE-----\n") + r.Of(kStd64, 60) +
                         "\n    client-key-data: " + data,
                     v);
       }}},
      {"docker-config-auth",
       {[](Pcg& r) {
          const std::string v = B64(User(r) + ":" + PasswordPlain(r));
          return File("~/.docker/config.json",
                      "{\n\t\"auths\": {\n\t\t\"registry." + r.Any(Nouns()) +
                          ".io\": {\n\t\t\t\"auth\": \"" + v +
                          "\"\n\t\t}\n\t},\n\t\"credsStore\": \"\"\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = B64("_json_key:" + r.An(30));
          return Cli(
              "kubectl create secret generic regcred --type=kubernetes.io/dockerconfigjson "
              "--from-literal=.dockerconfigjson='{\"auths\":{\"europe-docker.pkg.dev\":{\"auth\":"
              "\"" +
                  v + "\"}}}'",
              v);
        }}},
      {"helm-repo-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("helm repo add internal https://charts." + Host(r) + " --username " + User(r) +
                         " --password '" + v + "'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("~/.config/helm/repositories.yaml",
                      "apiVersion: \"\"\nrepositories:\n- name: internal\n  url: https://charts." +
                          Host(r) + "\n  username: " + User(r) + "\n  password: " + v,
                      v);
        }}},
      {"kubernetes-secret-data",
       {[](Pcg& r) {
          const std::string v = B64(Password(r));
          return File("k8s/secret.yaml",
                      "apiVersion: v1\nkind: Secret\nmetadata:\n  name: " + r.Any(Services()) +
                          "-db\ntype: Opaque\ndata:\n  username: " + B64(User(r)) +
                          "\n  password: " + v,
                      v);
        },
        [](Pcg& r) {
          const std::string v = B64(r.An(32));
          return File("secret.json",
                      "$ kubectl get secret " + r.Any(Services()) +
                          "-api -o json | jq .data\n{\n  \"api-token\": \"" + v + "\"\n}",
                      v);
        }}},
      {"openshift-token",
       {[](Pcg& r) {
          const std::string v = "sha256~" + r.Of(kWeb64, 43);
          return Cli("oc login --token=" + v + " --server=https://api." + r.Any(Nouns()) +
                         ".openshiftapps.com:6443",
                     v);
        },
        [](Pcg& r) {
          const std::string v = "sha256~" + r.Of(kWeb64, 43);
          return Prose("the CI token for the OpenShift cluster is " + v + ", it expires in 30 days",
                       v);
        }}},
      {"argocd-admin-password",
       {[](Pcg& r) {
          const std::string v = r.Of(kAn, 16);
          return Cli(
              "argocd login cd." + Host(r) + " --username admin --password " + v + " --grpc-web",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kAn, 16);
          return File("argocd.txt",
                      "$ argocd admin initial-password -n argocd\n" + v +
                          "\n\n This password must be only used for first time login.",
                      v);
        }}},
      {"consul-acl-token",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return Cli("curl --header \"X-Consul-Token: " + v + "\" http://127.0.0.1:8500/v1/kv/" +
                         r.Any(Services()) + "?recurse",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return File("/etc/consul.d/acl.hcl",
                      "acl {\n  enabled = true\n  tokens {\n    agent = \"" + v + "\"\n  }\n}", v);
        }}},
      {"nomad-token",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return Cli("NOMAD_TOKEN=" + v + " nomad job run jobs/" + r.Any(Services()) + ".nomad.hcl",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return File("acl-bootstrap.txt",
                      "$ nomad acl bootstrap\nAccessor ID  = " + Guid(r) + "\nSecret ID    = " + v +
                          "\nName         = Bootstrap Token\nType         = management",
                      v);
        }}},
      {"vault-userpass-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("vault login -method=userpass username=" + User(r) + " password='" + v + "'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("vault write auth/userpass/users/" + User(r) + " password=" + v +
                         " policies=" + r.Any(Services()),
                     v);
        }}},
      {"vault-legacy-token",
       {[](Pcg& r) {
          const std::string v = "s." + r.An(24);
          return Cli("vault login " + v, v);
        },
        [](Pcg& r) {
          const std::string v = "s." + r.An(24);
          return File("init.txt", "Unseal Key 1: " + KeyB64(r, 33) + "\n\nInitial Root Token: " + v,
                      v);
        }}},
      {"vault-unseal-key",
       {[](Pcg& r) {
          const std::string v = KeyB64(r, 33);
          return File("init.txt",
                      "$ vault operator init -key-shares=1 -key-threshold=1\nUnseal Key 1: " + v +
                          "\n\nVault initialized with 1 key shares and a key threshold of 1.",
                      v);
        },
        [](Pcg& r) {
          const std::string v = KeyB64(r, 33);
          return Cli("vault operator unseal " + v, v);
        }}},
      // --- Package registries and build tools ---
      {"npmrc-basic-auth",
       {[](Pcg& r) {
          const std::string v = B64(PasswordPlain(r));
          return File(".npmrc",
                      "registry=https://npm." + Host(r) + "/repository/npm-group/\n//npm." +
                          Host(r) + "/repository/npm-group/:username=" + User(r) + "\n//npm." +
                          Host(r) + "/repository/npm-group/:_password=" + v + "\nalways-auth=true",
                      v);
        },
        [](Pcg& r) {
          const std::string v = B64(User(r) + ":" + PasswordPlain(r));
          return Cli("npm config set //artifactory." + Host(r) + "/api/npm/npm/:_auth " + v, v);
        }}},
      {"pypirc-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("~/.pypirc",
                      "[distutils]\nindex-servers =\n    internal\n\n[internal]\nrepository = "
                      "https://nexus." +
                          Host(r) + "/repository/pypi-internal/\nusername = " + User(r) +
                          "\npassword = " + v,
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("twine upload --repository-url https://nexus." + Host(r) +
                         "/repository/pypi/ -u " + User(r) + " -p '" + v + "' dist/*",
                     v);
        }}},
      {"netrc-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("~/.netrc",
                      "machine git." + Host(r) + "\n  login " + User(r) + "\n  password " + v, v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("~/.netrc",
                      "machine ftp." + Host(r) + " login " + User(r) + " password " + v +
                          "\ndefault login anonymous password guest",
                      v);
        }}},
      {"maven-settings-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("~/.m2/settings.xml",
                      "<settings>\n  <servers>\n    <server>\n      <id>nexus-releases</id>\n      "
                      "<username>" +
                          User(r) + "</username>\n      <password>" + v +
                          "</password>\n    </server>\n  </servers>\n</settings>",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("mvn -B deploy -DaltDeploymentRepository=nexus::https://nexus." + Host(r) +
                         "/repository/releases -Dnexus.password=" + v,
                     v);
        }}},
      {"gradle-signing-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "~/.gradle/gradle.properties",
              "signing.keyId=" + r.Up(8) + "\nsigning.password=" + v +
                  "\nsigning.secretKeyRingFile=/home/ci/.gnupg/secring.gpg\nossrhUsername=" +
                  User(r),
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("./gradlew publish -PmavenCentralPassword=" + v +
                         " -PmavenCentralUsername=" + User(r),
                     v);
        }}},
      {"nuget-api-key",
       {[](Pcg& r) {
          const std::string v = "oy2" + r.Of(kAnLo, 43);
          return Cli("dotnet nuget push bin/Release/Acme." + Cap(r.Any(Services())) + ".1." +
                         std::to_string(r.Int(0, 9)) + ".0.nupkg --api-key " + v +
                         " --source https://api.nuget.org/v3/index.json",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("NuGet.Config",
                      "<configuration>\n  <packageSourceCredentials>\n    <internal>\n      <add "
                      "key=\"Username\" value=\"" +
                          User(r) + "\" />\n      <add key=\"ClearTextPassword\" value=\"" + v +
                          "\" />\n    </internal>\n  </packageSourceCredentials>\n</configuration>",
                      v);
        }}},
      {"cargo-registry-token",
       {[](Pcg& r) {
          const std::string v = "cio" + r.An(32);
          return File("~/.cargo/credentials.toml", "[registry]\ntoken = \"" + v + "\"", v);
        },
        [](Pcg& r) {
          const std::string v = "cio" + r.An(32);
          return Cli("cargo login " + v + " && cargo publish -p " + r.Any(Nouns()) + "-core", v);
        }}},
      {"composer-http-basic",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("auth.json",
                      "{\n    \"http-basic\": {\n        \"repo.packagist.com\": {\n            "
                      "\"username\": \"token\",\n            \"password\": \"" +
                          v + "\"\n        }\n    }\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(40);
          return Cli(
              "composer config --global http-basic.repo." + r.Any(Nouns()) + ".io token " + v, v);
        }}},
      {"bundler-credentials",
       {[](Pcg& r) {
          const std::string v = r.Hex(8) + ":" + r.Hex(8);
          return Cli("bundle config set --global gems.contribsys.com " + v, v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(8) + ":" + r.Hex(8);
          return File(
              "~/.bundle/config",
              "---\nBUNDLE_GEMS__CONTRIBSYS__COM: \"" + v + "\"\nBUNDLE_PATH: \"vendor/bundle\"",
              v);
        }}},
      {"jenkins-credentials-secret",
       {[](Pcg& r) {
          const std::string v = "{AQAAABAAAAAQ" + r.Of(kStd64, 43) + "=}";
          return File("/var/lib/jenkins/credentials.xml",
                      "<com.cloudbees.plugins.credentials.impl.UsernamePasswordCredentialsImpl>\n  "
                      "<scope>GLOBAL</scope>\n  <id>" +
                          r.Any(Services()) + "-deploy</id>\n  <username>" + User(r) +
                          "</username>\n  <password>" + v +
                          "</password>\n</"
                          "com.cloudbees.plugins.credentials.impl.UsernamePasswordCredentialsImpl>",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "{AQAAABAAAAAg" + r.Of(kStd64, 64) + "=}";
          return File(
              "credentials.xml",
              "<org.jenkinsci.plugins.plaincredentials.impl.StringCredentialsImpl>\n  "
              "<id>slack-token</id>\n  <secret>" +
                  v +
                  "</secret>\n</org.jenkinsci.plugins.plaincredentials.impl.StringCredentialsImpl>",
              v);
        }}},
      {"jenkins-api-token",
       {[](Pcg& r) {
          const std::string v = "11" + r.Hex(32);
          return Cli("java -jar jenkins-cli.jar -s https://jenkins." + Host(r) + "/ -auth " +
                         User(r) + ":" + v + " build " + r.Any(Services()) +
                         "-release -p VERSION=2.4." + std::to_string(r.Int(0, 40)),
                     v);
        },
        [](Pcg& r) {
          const std::string v = "11" + r.Hex(32);
          return File(".env.ci",
                      "JENKINS_URL=https://jenkins." + Host(r) + "\nJENKINS_USER=" + User(r) +
                          "\nJENKINS_API_TOKEN=" + v,
                      v);
        }}},
      {"sonarqube-token",
       {[](Pcg& r) {
          const std::string v = "sqp_" + r.Hex(40);
          return File(".github/workflows/sonar.yml",
                      "jobs:\n  scan:\n    runs-on: ubuntu-latest\n    env:\n      SONAR_TOKEN: " +
                          v + "\n      SONAR_HOST_URL: https://sonar." + Host(r) +
                          "\n    steps:\n      - uses: actions/checkout@v4",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "squ_" + r.Hex(40);
          return Cli(
              "sonar-scanner -Dsonar.projectKey=" + r.Any(Services()) + " -Dsonar.token=" + v, v);
        }}},
      {"codecov-token",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return File(".github/workflows/ci.yml",
                      "      - uses: codecov/codecov-action@v4\n        with:\n          token: " +
                          v + "\n          files: ./coverage.xml\n          fail_ci_if_error: true",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return Cli("./codecov upload-process -t " + v + " -f coverage/lcov.info", v);
        }}},
      {"circleci-personal-token",
       {[](Pcg& r) {
          const std::string v = "CCIPAT_" + r.An(22) + "_" + r.Hex(40);
          return Cli("curl https://circleci.com/api/v2/me -H 'Circle-Token: " + v + "'", v);
        },
        [](Pcg& r) {
          const std::string v = "CCIPAT_" + r.An(22) + "_" + r.Hex(40);
          return File("~/.circleci/cli.yml", "host: https://circleci.com\ntoken: " + v, v);
        }}},
      {"buildkite-api-token", {[](Pcg& r) {
         const std::string v = "bkua_" + r.Hex(40);
         return EnvFramings("BUILDKITE_API_TOKEN", [v](Pcg&) { return v; })[r.Under(3)](r);
       }}},
      {"octopus-api-key",
       {[](Pcg& r) {
          const std::string v = "API-" + r.Of(kAnUp, 27);
          return Cli("octo create-release --project " + Cap(r.Any(Services())) +
                         " --server https://deploy." + Host(r) + " --apiKey " + v,
                     v);
        },
        [](Pcg& r) {
          const std::string v = "API-" + r.Of(kAnUp, 27);
          return Cli(
              "curl -H \"X-Octopus-ApiKey: " + v + "\" https://deploy." + Host(r) + "/api/projects",
              v);
        }}},
      // --- Service and framework configuration ---
      {"spring-datasource-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("src/main/resources/application.properties",
                      "spring.datasource.url=jdbc:postgresql://" + Host(r) + ":5432/" +
                          r.Any(Services()) + "\nspring.datasource.username=" + User(r) +
                          "\nspring.datasource.password=" + v +
                          "\nspring.jpa.hibernate.ddl-auto=validate",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("src/main/resources/application.yml",
                      "spring:\n  datasource:\n    url: jdbc:mysql://" + Host(r) + ":3306/" +
                          r.Any(Services()) + "\n    username: " + User(r) +
                          "\n    password: " + v + "\n  jpa:\n    open-in-view: false",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("java -jar target/" + r.Any(Services()) +
                         "-0.0.1-SNAPSHOT.jar --spring.datasource.password=" + v,
                     v);
        }}},
      {"spring-mail-password", {[](Pcg& r) {
         const std::string v = Password(r);
         return File("application-prod.properties",
                     "spring.mail.host=smtp." + Host(r) +
                         "\nspring.mail.port=587\nspring.mail.username=" + User(r) +
                         "\nspring.mail.password=" + v,
                     v);
       }}},
      {"systemd-environment-secret",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("/etc/default/" + r.Any(Services()),
                      "# sourced by " + r.Any(Services()) +
                          ".service (EnvironmentFile=)\nREDIS_PASSWORD=" + v + "\nWORKERS=4",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.An(32);
          return File("/etc/systemd/system/" + r.Any(Services()) + ".service",
                      "[Unit]\nDescription=" + Cap(r.Any(Services())) +
                          " worker\nAfter=network-online.target\n\n[Service]\n"
                          "User=app\nEnvironment=\"SMTP_PASS=" +
                          v + "\"\nExecStart=/opt/app/bin/worker\nRestart=on-failure",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("sudo systemctl set-environment RABBIT_PASSWORD='" + v +
                         "' && sudo systemctl restart " + r.Any(Services()),
                     v);
        }}},
      {"nginx-htpasswd-hash",
       {[](Pcg& r) {
          const std::string v =
              "$apr1$" +
              r.Of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 8) + "$" +
              r.Of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 22);
          return File("/etc/nginx/.htpasswd", User(r) + ":" + v, v);
        },
        [](Pcg& r) {
          const std::string v =
              "$2y$05$" +
              r.Of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 53);
          return File(
              "/etc/nginx/conf.d/.htpasswd-admin",
              "admin:" + v + "\n" + User(r) + ":" + "$2y$05$" +
                  r.Of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 53),
              v);
        }}},
      {"wordpress-db-password", {[](Pcg& r) {
         const std::string v = Password(r);
         return File("wp-config.php",
                     "/** Database username */\ndefine( 'DB_USER', '" + User(r) +
                         "' );\n\n/** Database password */\ndefine( 'DB_PASSWORD', '" + v +
                         "' );\n\n/** Database hostname */\ndefine( 'DB_HOST', 'localhost' );",
                     v);
       }}},
      {"wordpress-auth-salt",
       {[](Pcg& r) {
          const std::string v = r.Of(
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#%^*()-_[]{}:;,.?~|+"
              "=",
              64);
          return File("wp-config.php",
                      "define( 'AUTH_KEY',         '" + v +
                          "' );\ndefine( 'SECURE_AUTH_KEY',  'put your unique phrase here' );",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#%^*()-_[]{}:;,.?~|+"
              "=",
              64);
          return File("wp-config.php", "define('LOGGED_IN_SALT', '" + v + "');", v);
        }}},
      {"django-database-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("mysite/settings.py",
                      "DATABASES = {\n    'default': {\n        'ENGINE': "
                      "'django.db.backends.postgresql',\n        'NAME': '" +
                          r.Any(Services()) + "',\n        'USER': '" + User(r) +
                          "',\n        'PASSWORD': '" + v + "',\n        'HOST': '" + Host(r) +
                          "',\n        'PORT': '5432',\n    }\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "mysite/settings.py",
              "EMAIL_BACKEND = 'django.core.mail.backends.smtp.EmailBackend'\nEMAIL_HOST = 'smtp." +
                  Host(r) + "'\nEMAIL_HOST_USER = '" + User(r) + "'\nEMAIL_HOST_PASSWORD = '" + v +
                  "'\nEMAIL_USE_TLS = True",
              v);
        }}},
      {"dotnet-sql-connection-string",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "appsettings.json",
              "{\n  \"ConnectionStrings\": {\n    \"DefaultConnection\": \"Server=tcp:sql-" +
                  r.Lo(6) + ".database.windows.net,1433;Initial Catalog=" + Cap(r.Any(Services())) +
                  ";Persist Security Info=False;User ID=" + User(r) + ";Password=" + v +
                  ";MultipleActiveResultSets=False;Encrypt=True;Connection Timeout=30;\"\n  }\n}",
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli(
              "dotnet user-secrets set \"ConnectionStrings:Orders\" \"Data Source=" + Host(r) +
                  ";Initial Catalog=Orders;User Id=sa;Pwd=" + v + ";TrustServerCertificate=True\"",
              v);
        }}},
      {"laravel-app-key",
       {[](Pcg& r) {
          const std::string v = "base64:" + KeyB64(r, 32);
          return File(".env",
                      "APP_NAME=Laravel\nAPP_ENV=production\nAPP_KEY=" + v + "\nAPP_DEBUG=false",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "base64:" + KeyB64(r, 32);
          return File("key.txt", "$ php artisan key:generate --show\n" + v, v);
        }}},
      {"rails-secret-key-base",
       {[](Pcg& r) {
          const std::string v = r.Hex(128);
          return File(
              "credentials.yml",
              "$ bin/rails credentials:show\n# aws:\n#   access_key_id: 123\nsecret_key_base: " + v,
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(128);
          return Cli("heroku config:set SECRET_KEY_BASE=" + v + " -a " + r.Any(Nouns()) + "-web",
                     v);
        }}},
      {"nextauth-secret", {[](Pcg& r) {
         const std::string v = KeyB64(r, 32);
         return EnvFramings(
             "NEXTAUTH_SECRET", [v](Pcg&) { return v; }, ".env.local")[r.Under(3)](r);
       }}},
      {"airflow-fernet-key",
       {[](Pcg& r) {
          const std::string v = B64(RandBytes(r, 32), kWeb64);
          return File(
              "airflow.cfg",
              "[core]\ndags_folder = /opt/airflow/dags\nexecutor = CeleryExecutor\nfernet_key = " +
                  v,
              v);
        },
        [](Pcg& r) {
          const std::string v = B64(RandBytes(r, 32), kWeb64);
          return Cli(
              "docker run -e AIRFLOW__CORE__FERNET_KEY=" + v + " apache/airflow:2.9.3 webserver",
              v);
        }}},
      {"symfony-app-secret", {[](Pcg& r) {
         const std::string v = r.Hex(32);
         return File(".env.local",
                     "APP_ENV=prod\nAPP_SECRET=" + v +
                         "\nDATABASE_URL=\"sqlite:///%kernel.project_dir%/var/data.db\"",
                     v);
       }}},
      {"ghost-admin-api-key", {[](Pcg& r) {
         const std::string v = r.Hex(24) + ":" + r.Hex(64);
         return File("ghost.js",
                     "const api = new GhostAdminAPI({\n  url: 'https://blog." + r.Any(Nouns()) +
                         ".dev',\n  key: '" + v + "',\n  version: 'v5.0'\n});",
                     v);
       }}},
      {"kafka-sasl-jaas-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("client.properties",
                      "bootstrap.servers=" + Host(r) +
                          ":9092\nsecurity.protocol=SASL_SSL\nsasl.mechanism=PLAIN\n"
                          "sasl.jaas.config=org.apache.kafka.common.security.plain."
                          "PlainLoginModule required username=\"" +
                          r.Of(kAnUp, 16) + "\" password=\"" + v + "\";",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("kcat -b " + Host(r) +
                         ":9092 -X security.protocol=SASL_SSL -X sasl.mechanisms=SCRAM-SHA-512 -X "
                         "sasl.username=" +
                         User(r) + " -X sasl.password='" + v + "' -t events -C -c 5",
                     v);
        }}},
      {"mysql-option-file-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("~/.my.cnf",
                      "[client]\nuser=" + User(r) + "\npassword=\"" + v + "\"\nhost=" + Host(r), v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("mysqldump --host=" + Host(r) + " --user=" + User(r) + " --password='" + v +
                         "' --single-transaction " + r.Any(Services()) + " | gzip > backup.sql.gz",
                     v);
        }}},
      {"mongosh-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("mongosh \"mongodb+srv://cluster0." + r.Lo(5) + ".mongodb.net/" +
                         r.Any(Services()) + "\" --apiVersion 1 --username " + User(r) +
                         " --password '" + v + "'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("mongosh --host " + Host(r) + " -u admin -p '" + v +
                         "' --authenticationDatabase admin --eval 'db.stats()'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("mongodump --host=" + Host(r) + " --username=backup --password=" + v +
                         " --out=/backup/$(date +%F)",
                     v);
        }}},
      {"psql-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("PGPASSWORD='" + v + "' psql -h " + Host(r) + " -U " + User(r) + " -d " +
                         r.Any(Services()) + " -c '\\dt'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("psql \"host=" + Host(r) + " port=5432 dbname=" + r.Any(Services()) +
                         " user=" + User(r) + " password=" + v + " sslmode=require\"",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("pg_dump --dbname=postgresql://" + User(r) + "@" + Host(r) + "/" +
                         r.Any(Services()) + " -Fc -f dump.pgc  # PGPASSWORD=" + v,
                     v);
        }}},
      {"sqlcmd-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("sqlcmd -S tcp:" + Host(r) + ",1433 -U sa -P '" + v + "' -d " +
                         Cap(r.Any(Services())) + " -Q \"SELECT name FROM sys.tables\"",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("bcp dbo.Orders out orders.dat -S " + Host(r) + " -U loader -P '" + v + "' -c",
                     v);
        }}},
      {"sqlplus-credentials",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("sqlplus system/" + v + "@//" + Host(r) + ":1521/ORCLPDB1 @migrate.sql", v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli(
              "expdp hr/" + v + "@orclpdb schemas=HR directory=DATA_PUMP_DIR dumpfile=hr.dmp", v);
        }}},
      {"jdbc-url-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("hibernate.properties",
                      "hibernate.connection.url=jdbc:sqlserver://" + Host(r) +
                          ":1433;databaseName=" + Cap(r.Any(Services())) + ";user=" + User(r) +
                          ";password=" + v + ";encrypt=true",
                      v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("flyway.conf",
                      "flyway.url=jdbc:postgresql://" + Host(r) + ":5432/" + r.Any(Services()) +
                          "?user=" + User(r) + "&password=" + v + "&ssl=true",
                      v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("liquibase update --url=jdbc:oracle:thin:" + User(r) + "/" + v + "@" +
                         Host(r) + ":1521/XEPDB1",
                     v);
        }}},
      {"database-url-userinfo",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File(".env",
                      "DATABASE_URL=mysql://" + User(r) + ":" + v + "@" + Host(r) + ":3306/" +
                          r.Any(Services()),
                      v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("config/cache.py",
                      "REDIS_URL = \"rediss://default:" + v + "@redis-" + r.Num(5) +
                          ".c1.eu-west-1-2.ec2.redns.redis-cloud.com:" + r.Num(5) + "/0\"",
                      v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("celery -A tasks worker --broker=amqps://" + User(r) + ":" + v + "@" +
                         Host(r) + ":5671/prod",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("alembic.ini",
                      "sqlalchemy.url = mssql+pyodbc://" + User(r) + ":" + v + "@" + Host(r) + "/" +
                          Cap(r.Any(Services())) + "?driver=ODBC+Driver+18+for+SQL+Server",
                      v);
        }}},
      {"elasticsearch-credentials",
       {[](Pcg& r) {
          const std::string v = B64(r.Of(kWeb64, 20) + ":" + r.Of(kWeb64, 22));
          return Cli("curl -H \"Authorization: ApiKey " + v + "\" https://es." + Host(r) +
                         ":9200/_cat/indices?v",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kAn, 20);
          return File("es-reset.txt",
                      "$ bin/elasticsearch-reset-password -u elastic\nThis tool will reset the "
                      "password of the [elastic] user.\n"
                      "Password for the [elastic] user successfully reset.\nNew value: " +
                          v,
                      v);
        }}},
      {"splunk-hec-token",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return Cli("curl -k https://splunk." + Host(r) +
                         ":8088/services/collector/event -H \"Authorization: Splunk " + v +
                         "\" -d '{\"event\": \"deploy finished\"}'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return File("outputs.conf",
                      "[httpout]\nhttpEventCollectorToken = " + v + "\nuri = https://splunk." +
                          Host(r) + ":8088",
                      v);
        }}},
      {"smtp-client-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("~/.msmtprc",
                      "account default\nhost smtp." + Host(r) +
                          "\nport 587\ntls on\nauth on\nuser " + User(r) + "\npassword " + v +
                          "\nfrom builds@brightwave.org",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("git config --global sendemail.smtpPass '" + v + "'", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("swaks --to qa@brightwave.org --server smtp." + Host(r) +
                         ":587 --auth LOGIN --auth-user " + User(r) + " --auth-password '" + v +
                         "' --tls",
                     v);
        }}},
      // --- Ops command lines ---
      {"openssl-passphrase",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli(
              "openssl pkcs12 -export -in tls.crt -inkey tls.key -out bundle.p12 -passout pass:" +
                  v,
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("openssl rsa -in encrypted.key -out server.key -passin pass:" + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli(
              "openssl enc -aes-256-cbc -pbkdf2 -in dump.sql -out dump.sql.enc -k '" + v + "'", v);
        }}},
      {"keytool-storepass",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("keytool -importcert -alias " + r.Any(Nouns()) +
                         "-ca -file ca.pem -keystore truststore.jks -storepass '" + v +
                         "' -noprompt",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli(
              "keytool -genkeypair -alias upload -keyalg RSA -keysize 2048 -validity 10000 "
              "-keystore upload.jks -storepass " +
                  v + " -keypass " + v + " -dname \"CN=Acme\"",
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("android/key.properties",
                      "storePassword=" + v + "\nkeyPassword=" + v +
                          "\nkeyAlias=upload\nstoreFile=../upload.jks",
                      v);
        }}},
      {"gpg-passphrase",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("gpg --batch --yes --pinentry-mode loopback --passphrase '" + v +
                         "' --decrypt secrets.tar.gz.gpg | tar xz",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("echo '" + v + "' | gpg --batch --passphrase-fd 0 --sign release.tar.gz", v);
        }}},
      {"archive-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("zip -P " + v + " -r handover-" + r.Num(4) + ".zip exports/", v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("7z a -p" + v + " -mhe=on backup.7z ./db", v);
        }}},
      {"smb-mount-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("sudo mount -t cifs //nas01/backups /mnt/backups -o username=" + User(r) +
                         ",password=" + v + ",vers=3.0",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("smbclient //fs01/share -U 'CORP\\" + User(r) + "%" + v + "' -c 'ls'", v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("/etc/samba/creds-backup",
                      "username=" + User(r) + "\npassword=" + v + "\ndomain=CORP", v);
        }}},
      {"file-transfer-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("wget --user=" + User(r) + " --password=" + v + " https://files." + Host(r) +
                         "/exports/latest.tar.gz",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("lftp -u " + User(r) + "," + v + " sftp://" + Host(r) +
                         " -e 'mirror -R dist /var/www; bye'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("RSYNC_PASSWORD=" + v + " rsync -az ./build/ rsync://" + User(r) + "@" +
                         Host(r) + "/site/",
                     v);
        }}},
      {"ipmi-password",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("ipmitool -I lanplus -H bmc-" + r.Num(2) + ".rack4 -U ADMIN -P " + v +
                         " chassis power status",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli(
              "racadm -r idrac-" + r.Num(2) + " -u root -p " + v + " serveraction powercycle", v);
        }}},
      {"wifi-passphrase",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli(
              "nmcli dev wifi connect \"" + Cap(r.Any(Nouns())) + "-5G\" password \"" + v + "\"",
              v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("/etc/wpa_supplicant/wpa_supplicant.conf",
                      "network={\n    ssid=\"" + Cap(r.Any(Nouns())) + "-Office\"\n    psk=\"" + v +
                          "\"\n    key_mgmt=WPA-PSK\n}",
                      v);
        }}},
      {"snmp-v3-passphrase",
       {[](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return Cli("snmpwalk -v3 -l authPriv -u monitor -a SHA -A " + v + " -x AES -X " +
                         PasswordPlain(r) + " " + r.Any(Nouns()) + "-sw01 ifDescr",
                     v);
        },
        [](Pcg& r) {
          const std::string v = PasswordPlain(r);
          return File("/etc/snmp/snmpd.conf",
                      "createUser monitor SHA \"" + v + "\" AES \"" + PasswordPlain(r) +
                          "\"\nrouser monitor authpriv",
                      v);
        }}},
      {"ansible-vault-variable",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "group_vars/" + r.Any(Services()) + "/vault.yml",
              "---\nvault_mysql_root_password: \"" + v + "\"\nvault_backup_bucket: acme-backups",
              v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File("inventory/hosts.ini",
                      "[db]\n" + Host(r) + " ansible_user=deploy ansible_become_pass=" + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("ansible-playbook site.yml -i inventory --extra-vars \"ansible_password=" + v +
                         " target=" + r.Any(Services()) + "\"",
                     v);
        }}},
      {"terraform-variable-secret",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return File("prod.tfvars",
                      "vsphere_user     = \"administrator@vsphere.local\"\nvsphere_password = \"" +
                          v + "\"\nvsphere_server   = \"vcsa01.lab\"",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return File("proxmox.auto.tfvars",
                      "pm_api_url = \"https://pve01:8006/api2/json\"\npm_api_token_id = "
                      "\"terraform@pve!tf\"\npm_api_token_secret = \"" +
                          v + "\"",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Cli("terraform apply -var 'admin_password=" + v + "' -var region=eu-west-1", v);
        }}},
      {"github-actions-inline-secret",
       {[](Pcg& r) {
          const std::string v = r.Of(kAn, 32);
          return File(".github/workflows/deploy.yml",
                      "    steps:\n      - name: Deploy\n        run: ./scripts/deploy.sh\n        "
                      "env:\n          DEPLOY_KEY_PASSPHRASE: " +
                          v + "\n          TARGET: production",
                      v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File(
              ".gitlab-ci.yml",
              "variables:\n  POSTGRES_DB: test\n  POSTGRES_USER: runner\n  POSTGRES_PASSWORD: \"" +
                  v + "\"\n\ntest:\n  services:\n    - postgres:16",
              v);
        }}},
      {"docker-run-env-password",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Cli("docker run -d --name db -e MARIADB_ROOT_PASSWORD='" + v +
                         "' -p 3306:3306 mariadb:11",
                     v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return File(
              "compose.yaml",
              "services:\n  mssql:\n    image: mcr.microsoft.com/mssql/server:2022-latest\n    "
              "environment:\n      - ACCEPT_EULA=Y\n      - MSSQL_SA_PASSWORD=" +
                  v,
              v);
        }}},
      {"wireguard-private-key",
       {[](Pcg& r) {
          const std::string v = KeyB64(r, 32);
          return File("/etc/wireguard/wg0.conf",
                      "[Interface]\nAddress = 10.8.0.1/24\nListenPort = 51820\nPrivateKey = " + v +
                          "\n\n[Peer]\nPublicKey = " + KeyB64(r, 32) + "\nAllowedIPs = 10.8.0.2/32",
                      v);
        },
        [](Pcg& r) {
          const std::string v = KeyB64(r, 32);
          return File("genkey.txt", "$ wg genkey | tee privatekey\n" + v, v);
        }}},
      {"totp-seed-uri",
       {[](Pcg& r) {
          const std::string v = r.Of(kB32, 32);
          return Prose("scan otpauth://totp/" + Cap(r.Any(Nouns())) + ":ops?secret=" + v +
                           "&issuer=" + Cap(r.Any(Nouns())) + " into the shared authenticator",
                       v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kB32, 32);
          return File("mfa.json",
                      "{\n  \"type\": \"totp\",\n  \"label\": \"aws-root\",\n  \"secret\": \"" + v +
                          "\",\n  \"digits\": 6\n}",
                      v);
        }}},
      // --- Private key material ---
      {"encrypted-pem-private-key",
       {[](Pcg& r) {
          std::string mid;
          const std::string body = PemBody(r, 9, &mid);
          return File("certs/server.key",
                      "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + body +
                          "-----END ENCRYPTED PRIVATE KEY-----",
                      mid);
        },
        [](Pcg& r) {
          std::string mid;
          const std::string body = PemBody(r, 7, &mid);
          return File("id_dsa",
                      "-----BEGIN DSA PRIVATE KEY-----\n" + body + "-----END DSA PRIVATE KEY-----",
                      mid);
        }}},
      {"pgp-private-key-block", {[](Pcg& r) {
         std::string mid;
         const std::string body = PemBody(r, 10, &mid);
         return File("signing-key.asc",
                     "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\n" + body + "=" + r.Of(kStd64, 4) +
                         "\n-----END PGP PRIVATE KEY BLOCK-----",
                     mid);
       }}},
      {"putty-private-key", {[](Pcg& r) {
         const std::string v = KeyB64(r, 48);
         return File("deploy.ppk",
                     "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: deploy@" +
                         r.Any(Nouns()) + "\nPublic-Lines: 2\n" + "AAAAC3NzaC1lZDI1NTE5AAAAI" +
                         r.Of(kStd64, 43) + "\n" + r.Of(kStd64, 20) + "\nPrivate-Lines: 1\n" + v +
                         "\nPrivate-MAC: " + r.Hex(64),
                     v);
       }}},
      {"nostr-secret-key",
       {[](Pcg& r) {
          const std::string v = "nsec1" + Bech32Body(r, 58);
          return File("relay.env", "NOSTR_PRIVATE_KEY=" + v + "\nRELAYS=wss://relay.damus.io", v);
        },
        [](Pcg& r) {
          const std::string v = "nsec1" + Bech32Body(r, 58);
          return Prose("my bot key is " + v + " if you want to post as it", v);
        }}},
      // --- SaaS keys by their documented shapes ---
      {"newrelic-license-key",
       {[](Pcg& r) {
          const std::string v = "eu01xx" + r.Hex(30) + "NRAL";
          return File("newrelic.yml",
                      "common: &default_settings\n  license_key: '" + v +
                          "'\n  app_name: " + Cap(r.Any(Services())),
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(36) + "NRAL";
          return Cli("NEW_RELIC_LICENSE_KEY=" + v + " newrelic-admin run-program gunicorn app:app",
                     v);
        }}},
      {"datadog-application-key",
       {[](Pcg& r) {
          const std::string v = r.Hex(40);
          return Cli(
              "curl -X GET https://api.datadoghq.eu/api/v1/monitor -H \"DD-API-KEY: "
              "${DD_API_KEY}\" -H \"DD-APPLICATION-KEY: " +
                  v + "\"",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(40);
          return EnvFramings("DD_APP_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"honeycomb-api-key",
       {[](Pcg& r) {
          const std::string v = "hcaik_01" + r.Of(kAnLo, 56);
          return Cli("curl https://api.honeycomb.io/1/events/" + r.Any(Services()) +
                         " -X POST -H \"X-Honeycomb-Team: " + v + "\" -d '{\"status\":200}'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(32);
          return File("otel-collector.yaml",
                      "exporters:\n  otlp/honeycomb:\n    endpoint: api.honeycomb.io:443\n    "
                      "headers:\n      x-honeycomb-team: " +
                          v,
                      v);
        }}},
      {"posthog-personal-api-key", {[](Pcg& r) {
         const std::string v = "phx_" + r.An(43);
         return EnvFramings("POSTHOG_PERSONAL_API_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
       }}},
      {"sentry-org-token",
       {[](Pcg& r) {
          const std::string v = "sntrys_" +
                                B64("{\"iat\":17" + r.Num(8) +
                                        ".1,\"url\":\"https://sentry.io\",\"region_url\":\"https://"
                                        "de.sentry.io\",\"org\":\"" +
                                        r.Any(Nouns()) + "\"}",
                                    kStd64, false) +
                                "_" + r.Of(kStd64, 43);
          return File(".sentryclirc",
                      "[defaults]\norg = " + r.Any(Nouns()) + "\nproject = " + r.Any(Services()) +
                          "\n\n[auth]\ntoken = " + v,
                      v);
        },
        [](Pcg& r) {
          const std::string v =
              "sntrys_" +
              B64("{\"iat\":17" + r.Num(8) + ",\"url\":\"https://sentry.io\",\"org\":\"" +
                      r.Any(Nouns()) + "\"}",
                  kStd64, false) +
              "_" + r.Of(kStd64, 43);
          return Cli("SENTRY_AUTH_TOKEN=" + v + " npx @sentry/wizard@latest -i sourcemaps", v);
        }}},
      {"launchdarkly-sdk-key",
       {[](Pcg& r) {
          const std::string v = "sdk-" + Guid(r);
          return File("flags.py",
                      "import ldclient\nfrom ldclient.config import "
                      "Config\n\nldclient.set_config(Config(\"" +
                          v + "\"))",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "api-" + Guid(r);
          return Cli("curl -H 'Authorization: " + v +
                         "' https://app.launchdarkly.com/api/v2/flags/default",
                     v);
        }}},
      {"mapbox-secret-token", {[](Pcg& r) {
         const std::string v =
             "sk.eyJ1Ijoi" +
             B64(r.Any(Nouns()) + "\",\"a\":\"" + r.Of(kWeb64, 24) + "\"}", kWeb64, false) + "." +
             r.Of(kWeb64, 22);
         return EnvFramings(
             "MAPBOX_DOWNLOADS_TOKEN", [v](Pcg&) { return v; }, "gradle.env")[r.Under(3)](r);
       }}},
      {"okta-api-token",
       {[](Pcg& r) {
          const std::string v = "00" + r.Of(kWeb64, 40);
          return Cli("curl -H 'Authorization: SSWS " + v + "' https://" + r.Any(Nouns()) +
                         ".okta.com/api/v1/users?limit=25",
                     v);
        },
        [](Pcg& r) {
          const std::string v = "00" + r.Of(kWeb64, 40);
          return File("okta.yaml",
                      "okta:\n  client:\n    orgUrl: https://" + r.Any(Nouns()) +
                          ".okta.com\n    token: " + v,
                      v);
        }}},
      {"auth0-client-secret",
       {[](Pcg& r) {
          const std::string v = r.Of(kWeb64, 64);
          return File(".env",
                      "AUTH0_DOMAIN=" + r.Any(Nouns()) + ".eu.auth0.com\nAUTH0_CLIENT_ID=" +
                          r.An(32) + "\nAUTH0_CLIENT_SECRET=" + v,
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kWeb64, 64);
          return Cli("curl --request POST --url https://" + r.Any(Nouns()) +
                         ".us.auth0.com/oauth/token --data grant_type=client_credentials --data "
                         "client_id=" +
                         r.An(32) + " --data client_secret=" + v,
                     v);
        }}},
      {"keycloak-client-secret",
       {[](Pcg& r) {
          const std::string v = r.An(32);
          return File("keycloak.json",
                      "{\n  \"realm\": \"" + r.Any(Nouns()) +
                          "\",\n  \"auth-server-url\": \"https://sso." + Host(r) +
                          "/\",\n  \"resource\": \"" + r.Any(Services()) +
                          "\",\n  \"credentials\": {\n    \"secret\": \"" + v + "\"\n  }\n}",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.An(32);
          return Cli("kcadm.sh config credentials --server https://sso." + Host(r) +
                         " --realm master --client admin-cli --secret " + v,
                     v);
        }}},
      {"hubspot-private-app-token", {[](Pcg& r) {
         const std::string v = "pat-" + r.Any({"na1", "eu1"}) + "-" + Guid(r);
         return EnvFramings("HUBSPOT_ACCESS_TOKEN", [v](Pcg&) { return v; })[r.Under(3)](r);
       }}},
      {"asana-personal-access-token",
       {[](Pcg& r) {
          const std::string v = "2/" + r.NumNoLead(16) + "/" + r.NumNoLead(16) + ":" + r.Hex(32);
          return Cli(
              "curl https://app.asana.com/api/1.0/users/me -H 'Authorization: Bearer " + v + "'",
              v);
        },
        [](Pcg& r) {
          const std::string v = "2/" + r.NumNoLead(16) + "/" + r.NumNoLead(16) + ":" + r.Hex(32);
          return File("asana.py",
                      "import asana\nconfiguration = "
                      "asana.Configuration()\nconfiguration.access_token = '" +
                          v + "'",
                      v);
        }}},
      {"clickup-api-token", {[](Pcg& r) {
         const std::string v = "pk_" + r.NumNoLead(8) + "_" + r.Of(kAnUp, 32);
         return Cli("curl -H 'Authorization: " + v + "' https://api.clickup.com/api/v2/team", v);
       }}},
      {"trello-api-token", {[](Pcg& r) {
         const std::string v = "ATTA" + r.Hex(64) + r.Up(8);
         return Cli("curl 'https://api.trello.com/1/members/me/boards?key=" + r.Hex(32) +
                        "&token=" + v + "'",
                    v);
       }}},
      {"bitbucket-app-password",
       {[](Pcg& r) {
          const std::string v = "ATBB" + r.An(32);
          return Cli("git remote set-url origin https://" + User(r) + ":" + v + "@bitbucket.org/" +
                         r.Any(Nouns()) + "/" + r.Any(Services()) + ".git",
                     v);
        },
        [](Pcg& r) {
          const std::string v = "ATBB" + r.An(32);
          return EnvFramings("BITBUCKET_APP_PASSWORD", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"contentful-management-token", {[](Pcg& r) {
         const std::string v = "CFPAT-" + r.Of(kWeb64, 43);
         return Cli("contentful login --management-token " + v, v);
       }}},
      {"woocommerce-consumer-secret",
       {[](Pcg& r) {
          const std::string v = "cs_" + r.Hex(40);
          return Cli("curl https://shop." + r.Any(Nouns()) + ".dev/wp-json/wc/v3/orders -u ck_" +
                         r.Hex(40) + ":" + v,
                     v);
        },
        [](Pcg& r) {
          const std::string v = "cs_" + r.Hex(40);
          return File("woo.js",
                      "const api = new WooCommerceRestApi({\n  url: 'https://shop.example',\n  "
                      "consumerKey: 'ck_" +
                          r.Hex(40) + "',\n  consumerSecret: '" + v + "',\n  version: 'wc/v3'\n});",
                      v);
        }}},
      {"payment-gateway-secret",
       {[](Pcg& r) {
          const std::string v = r.An(24);
          return File("payments.py",
                      "import razorpay\nclient = razorpay.Client(auth=(\"rzp_live_" + r.An(14) +
                          "\", \"" + v + "\"))",
                      v);
        },
        [](Pcg& r) {
          const std::string v = "sk_live_" + r.Hex(40);
          return EnvFramings("PAYSTACK_SECRET_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        },
        [](Pcg& r) {
          const std::string v = "FLWSECK-" + r.Hex(32) + "-X";
          return EnvFramings("FLW_SECRET_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        },
        [](Pcg& r) {
          const std::string v = "live_" + r.An(30);
          return File(
              "mollie.php",
              "$mollie = new \\Mollie\\Api\\MollieApiClient();\n$mollie->setApiKey(\"" + v + "\");",
              v);
        }}},
      {"braintree-access-token", {[](Pcg& r) {
         const std::string v = "access_token$production$" + r.Of(kAnLo, 16) + "$" + r.Hex(32);
         return File("braintree.rb",
                     "gateway = Braintree::Gateway.new(access_token: \"" + v + "\")", v);
       }}},
      {"paypal-client-secret",
       {[](Pcg& r) {
          const std::string v = "E" + r.Of(kWeb64, 79);
          return Cli("curl -v https://api-m.paypal.com/v1/oauth2/token -u \"A" + r.Of(kWeb64, 79) +
                         ":" + v + "\" -d grant_type=client_credentials",
                     v);
        },
        [](Pcg& r) {
          const std::string v = "E" + r.Of(kWeb64, 79);
          return EnvFramings("PAYPAL_CLIENT_SECRET", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"plaid-secret",
       {[](Pcg& r) {
          const std::string v = r.Hex(30);
          return File(
              "plaid.env",
              "PLAID_CLIENT_ID=" + r.Hex(24) + "\nPLAID_SECRET=" + v + "\nPLAID_ENV=production", v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(30);
          return Cli(
              "curl -X POST https://production.plaid.com/accounts/get -H 'Content-Type: "
              "application/json' -d '{\"client_id\": \"" +
                  r.Hex(24) + "\", \"secret\": \"" + v +
                  "\", \"access_token\": \"access-production-" + Guid(r) + "\"}'",
              v);
        }}},
      {"brevo-api-key", {[](Pcg& r) {
         const std::string v = "xkeysib-" + r.Hex(64) + "-" + r.An(16);
         return Cli("curl -X POST https://api.brevo.com/v3/smtp/email -H 'api-key: " + v +
                        "' -d @mail.json",
                    v);
       }}},
      {"postmark-server-token",
       {[](Pcg& r) {
          const std::string v = Guid(r);
          return Cli(
              "curl https://api.postmarkapp.com/email -X POST -H \"X-Postmark-Server-Token: " + v +
                  "\" -d '{\"From\": \"no-reply@brightwave.org\", \"TemplateId\": 1}'",
              v);
        },
        [](Pcg& r) {
          const std::string v = Guid(r);
          return File("config/initializers/postmark.rb",
                      "Rails.application.config.action_mailer.postmark_settings = { api_token: \"" +
                          v + "\" }",
                      v);
        }}},
      {"resend-api-key", {[](Pcg& r) {
         const std::string v = "re_" + r.An(8) + "_" + r.An(24);
         return File("mail.ts",
                     "import { Resend } from 'resend';\n\nconst resend = new Resend('" + v + "');",
                     v);
       }}},
      {"vonage-api-secret",
       {[](Pcg& r) {
          const std::string v = r.An(16);
          return Cli("vonage auth set --api-key=" + r.Hex(8) + " --api-secret=" + v, v);
        },
        [](Pcg& r) {
          const std::string v = r.An(16);
          return File("sms.js",
                      "const vonage = new Vonage({\n  apiKey: \"" + r.Hex(8) +
                          "\",\n  apiSecret: \"" + v + "\"\n});",
                      v);
        }}},
      {"twilio-auth-token",
       {[](Pcg& r) {
          const std::string v = r.Hex(32);
          return File("notify.py",
                      "from twilio.rest import Client\n\naccount_sid = \"AC" + r.Hex(32) +
                          "\"\nauth_token = \"" + v +
                          "\"\nclient = Client(account_sid, auth_token)",
                      v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(32);
          return Cli("twilio profiles:add --account-sid AC" + r.Hex(32) + " --auth-token " + v, v);
        }}},
      {"firebase-cloud-messaging-key", {[](Pcg& r) {
         const std::string v = "AAAA" + r.Of(kWeb64, 7) + ":APA91b" + r.Of(kWeb64, 134);
         return Cli("curl -X POST -H \"Authorization: key=" + v +
                        "\" -H 'Content-Type: application/json' "
                        "https://fcm.googleapis.com/fcm/send -d @push.json",
                    v);
       }}},
      {"facebook-access-token",
       {[](Pcg& r) {
          const std::string v = "EAAG" + r.An(180);
          return Cli("curl 'https://graph.facebook.com/v19.0/me/accounts?access_token=" + v + "'",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(32);
          return File("social.env",
                      "FACEBOOK_APP_ID=" + r.NumNoLead(15) + "\nFACEBOOK_APP_SECRET=" + v, v);
        }}},
      {"twitter-bearer-token", {[](Pcg& r) {
         const std::string v = "AAAAAAAAAAAAAAAAAAAAA" + r.An(20) + "%3D" + r.An(50);
         return Cli("curl \"https://api.x.com/2/tweets/search/recent?query=from:" + r.Any(Nouns()) +
                        "\" -H \"Authorization: Bearer " + v + "\"",
                    v);
       }}},
      {"dropbox-access-token", {[](Pcg& r) {
         const std::string v = "sl." + r.Of(kWeb64, 135);
         return File("backup.sh",
                     "#!/bin/sh\nDROPBOX_TOKEN=\"" + v +
                         "\"\ncurl -X POST https://content.dropboxapi.com/2/files/upload -H "
                         "\"Authorization: Bearer $DROPBOX_TOKEN\"",
                     v);
       }}},
      {"cohere-api-key",
       {[](Pcg& r) {
          const std::string v = r.An(40);
          return File(
              "rerank.py",
              "import cohere\n\nco = cohere.ClientV2(\"" + v +
                  "\")\nresults = co.rerank(model=\"rerank-v3.5\", query=q, documents=docs)",
              v);
        },
        [](Pcg& r) {
          const std::string v = r.An(40);
          return EnvFramings("CO_API_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"pinecone-api-key", {[](Pcg& r) {
         const std::string v = "pcsk_" + r.An(5) + "_" + r.An(63);
         return File("index.py",
                     "from pinecone import Pinecone\n\npc = Pinecone(api_key=\"" + v +
                         "\")\nindex = pc.Index(\"docs\")",
                     v);
       }}},
      {"langfuse-secret-key", {[](Pcg& r) {
         const std::string v = "sk-lf-" + Guid(r);
         return File(".env",
                     "LANGFUSE_PUBLIC_KEY=pk-lf-" + Guid(r) + "\nLANGFUSE_SECRET_KEY=" + v +
                         "\nLANGFUSE_HOST=https://cloud.langfuse.com",
                     v);
       }}},
      {"fireworks-api-key",
       {[](Pcg& r) {
          const std::string v = "fw_" + r.An(24);
          return Cli(
              "curl https://api.fireworks.ai/inference/v1/completions -H \"Authorization: Bearer " +
                  v + "\" -d @prompt.json",
              v);
        },
        [](Pcg& r) {
          const std::string v = "fw_" + r.An(24);
          return EnvFramings("FIREWORKS_API_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"voyage-api-key", {[](Pcg& r) {
         const std::string v = "pa-" + r.Of(kWeb64, 43);
         return File("embed.py", "import voyageai\nvo = voyageai.Client(api_key=\"" + v + "\")", v);
       }}},
      {"wandb-api-key",
       {[](Pcg& r) {
          const std::string v = r.Hex(40);
          return Cli("wandb login " + v + " && python train.py --epochs 20", v);
        },
        [](Pcg& r) {
          const std::string v = r.Hex(40);
          return EnvFramings("WANDB_API_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
        }}},
      {"elevenlabs-api-key", {[](Pcg& r) {
         const std::string v = "sk_" + r.Hex(48);
         return Cli("curl -X POST https://api.elevenlabs.io/v1/text-to-speech/" + r.An(20) +
                        " -H 'xi-api-key: " + v + "' -d @line.json -o out.mp3",
                    v);
       }}},
      {"stability-api-key", {[](Pcg& r) {
         const std::string v = "sk-" + r.An(48);
         return EnvFramings("STABILITY_API_KEY", [v](Pcg&) { return v; })[r.Under(3)](r);
       }}},
      {"dbt-cloud-token", {[](Pcg& r) {
         const std::string v = "dbtc_" + r.Of(kWeb64, 50);
         return File("~/.dbt/dbt_cloud.yml",
                     "version: \"1\"\ncontext:\n  active-project: \"" + r.Num(6) +
                         "\"\nprojects:\n  - project-id: \"" + r.Num(6) +
                         "\"\n    token-value: \"" + v + "\"",
                     v);
       }}},
      {"neon-api-key", {[](Pcg& r) {
         const std::string v = "napi_" + r.Of(kAnLo, 64);
         return Cli("neonctl projects list --api-key " + v, v);
       }}},
      {"render-api-key", {[](Pcg& r) {
         const std::string v = "rnd_" + r.An(32);
         return Cli(
             "curl --request GET --url 'https://api.render.com/v1/services?limit=20' --header "
             "'authorization: Bearer " +
                 v + "'",
             v);
       }}},
      {"onepassword-service-account-token", {[](Pcg& r) {
         const std::string v = "ops_eyJ" + r.Of(kWeb64, 600);
         return EnvFramings("OP_SERVICE_ACCOUNT_TOKEN", [v](Pcg&) { return v; })[r.Under(3)](r);
       }}},
      {"infisical-service-token", {[](Pcg& r) {
         const std::string v = "st." + Guid(r) + "." + r.Hex(32) + "." + r.Hex(32);
         return Cli("infisical export --token=" + v + " --env=prod > .env", v);
       }}},
      {"influxdb-token",
       {[](Pcg& r) {
          const std::string v = r.Of(kWeb64, 86) + "==";
          return Cli("influx config create --config-name prod --host-url https://influx." +
                         Host(r) + " --org acme --token " + v + " --active",
                     v);
        },
        [](Pcg& r) {
          const std::string v = r.Of(kWeb64, 86) + "==";
          return File("telegraf.conf",
                      "[[outputs.influxdb_v2]]\n  urls = [\"https://influx." + Host(r) +
                          "\"]\n  token = \"" + v +
                          "\"\n  organization = \"acme\"\n  bucket = \"metrics\"",
                      v);
        }}},
      {"jwt-outside-authorization",
       {[](Pcg& r) {
          std::string sig;
          const std::string t =
              Jwtish(r, "{\"alg\":\"HS256\",\"typ\":\"JWT\"}",
                     "{\"sub\":\"" + r.Num(7) + "\",\"role\":\"admin\",\"exp\":17" + r.Num(8) + "}",
                     32, &sig);
          return Cli("websocat 'wss://rt." + Host(r) + "/socket?token=" + t + "&vsn=2.0.0'", sig);
        },
        [](Pcg& r) {
          std::string sig;
          const std::string t =
              Jwtish(r, "{\"alg\":\"ES256\",\"typ\":\"JWT\"}",
                     "{\"iss\":\"" + r.Any(Services()) + "\",\"scope\":\"read write\",\"iat\":17" +
                         r.Num(8) + "}",
                     64, &sig);
          return Cli("http GET https://api." + Host(r) + "/v2/reports X-Auth-Token:" + t, sig);
        },
        [](Pcg& r) {
          std::string sig;
          const std::string t =
              Jwtish(r, "{\"alg\":\"HS512\"}",
                     "{\"uid\":" + r.Num(6) + ",\"exp\":17" + r.Num(8) + "}", 64, &sig);
          return File("localStorage.json",
                      "{\n  \"persist:root\": \"{\\\"user\\\":\\\"" + r.Any(Nouns()) +
                          "\\\"}\",\n  \"accessToken\": \"" + t + "\"\n}",
                      sig);
        }}},
      // --- Passwords in prose ---
      {"prose-password-english",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Prose("the " + r.Any(Services()) + " staging db pw got rotated, it is now " + v +
                           " until friday",
                       v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose(
              "log into the " + r.Any(Nouns()) + " router as admin / " + v + " and reboot it", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("creds for the shared " + r.Any(Services()) + " account: user " + User(r) +
                           ", pass " + v,
                       v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Reminder: the passphrase for " + r.Any(Nouns()) + ".kdbx is \"" + v +
                           "\" (don't paste it in Slack)",
                       v);
        }}},
      {"prose-password-european",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Het wachtwoord voor de " + r.Any(Services()) + "-server is " + v +
                           " — niet delen a.u.b.",
                       v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose(
              "Hasło do bazy " + r.Any(Services()) + " to " + v + ", zmień je po wdrożeniu.", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Lösenordet till " + r.Any(Nouns()) + "-kontot är " + v + " tills vidare.",
                       v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Sunucunun şifresi: " + v + " (yarın değiştireceğim)", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Heslo k testovacímu účtu je " + v + ", platí do pátku.", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Palvelimen salasana on " + v + " — älä jaa sitä eteenpäin.", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Passordet til wifi-en på kontoret er " + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Ο κωδικός πρόσβασης για τον " + r.Any(Services()) + " είναι " + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("A jelszó a " + r.Any(Services()) + " adatbázishoz: " + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Parola pentru contul de test este " + v + ", te rog s-o schimbi.", v);
        }}},
      {"prose-password-asian-and-rtl",
       {[](Pcg& r) {
          const std::string v = Password(r);
          return Prose("스테이징 서버 비밀번호는 " + v + " 입니다. 공유하지 마세요.", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Mật khẩu của máy chủ " + r.Any(Services()) + " là " + v + " nhé.", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("Kata sandi untuk akun admin: " + v + " (ganti setelah login)", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("सर्वर का पासवर्ड " + v + " है, कृपया इसे साझा न करें।", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("كلمة المرور لحساب الاختبار هي " + v, v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("הסיסמה לשרת הבדיקות היא " + v + " עד יום שישי", v);
        },
        [](Pcg& r) {
          const std::string v = Password(r);
          return Prose("รหัสผ่านของเซิร์ฟเวอร์คือ " + v, v);
        }}},
  };
  return *kinds;
}

// --- Personal data of the kinds the scrubber claims ---

int LuhnDigit(const std::string& body) {  // The digit that completes `body`.
  int sum = 0;
  bool dbl = true;
  for (auto it = body.rbegin(); it != body.rend(); ++it) {
    int d = *it - '0';
    if (dbl) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    dbl = !dbl;
  }
  return (10 - sum % 10) % 10;
}

std::string WithLuhn(std::string body) {
  body += static_cast<char>('0' + LuhnDigit(body));
  return body;
}

std::string Group(const std::string& digits, std::initializer_list<int> sizes,
                  std::string_view sep) {
  std::string out;
  std::size_t at = 0;
  for (int n : sizes) {
    if (at) out += sep;
    out += digits.substr(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  }
  return out;
}

std::string IbanOf(const std::string& country, const std::string& bban) {
  std::string moved = bban + country + "00";
  int rem = 0;
  for (char c : moved) {
    const int v = c >= 'A' && c <= 'Z' ? c - 'A' + 10 : c - '0';
    rem = v >= 10 ? (rem * 100 + v) % 97 : (rem * 10 + v) % 97;
  }
  const int check = 98 - rem;
  return country + (check < 10 ? "0" : "") + std::to_string(check) + bban;
}

std::string Spaced4(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    out += s[i];
  }
  return out;
}

// Verhoeff, as Aadhaar numbers carry it.
char VerhoeffDigit(const std::string& body) {
  static const int d[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  static const int p[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                               {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                               {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                               {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  static const int inv[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};
  int c = 0;
  int i = 1;
  for (auto it = body.rbegin(); it != body.rend(); ++it, ++i) c = d[c][p[i % 8][*it - '0']];
  return static_cast<char>('0' + inv[c]);
}

struct PersonalKind {
  std::string id;
  std::string label;  // The words that name it.
  std::string key;    // A field name that names it.
  bool needs_label;   // Claimed only beside its naming word.
  std::function<std::string(Pcg&)> make;
};

const std::vector<std::string>& Given() {
  static const auto* v = new std::vector<std::string>{
      "amara", "bastien", "chiara", "dmitri", "elif",  "farah", "goran", "hana",    "ingrid",
      "jomo",  "kaito",   "lucia",  "mateus", "nadia", "oskar", "priya", "quentin", "rosa"};
  return *v;
}
const std::vector<std::string>& Family() {
  static const auto* v = new std::vector<std::string>{
      "okonkwo",   "lindqvist", "moreau",  "castellano", "novak",   "tanaka", "haddad", "kowalczyk",
      "fernandes", "oyelaran",  "vasquez", "brennan",    "schultz", "yilmaz", "dubois"};
  return *v;
}

const std::vector<PersonalKind>& PersonalKinds_() {
  static const auto* kinds = new std::vector<PersonalKind>{
      {"email-subaddressed", "email", "contact_email", false,
       [](Pcg& r) {
         return r.Any(Given()) + "." + r.Any(Family()) + "+" +
                r.Any({"invoices", "github", "newsletter", "test"}) + "@" +
                r.Any({"posteo.de", "fastmail.com", "protonmail.ch", "outlook.co.uk"});
       }},
      {"email-corporate-subdomain", "e-mail", "owner_email", false,
       [](Pcg& r) {
         return r.Any(Given()).substr(0, 1) + "." + r.Any(Family()) + "@" +
                r.Any({"eu.", "mail.", "corp.", "research."}) + r.Any(Nouns()) + "-group." +
                r.Any({"co.uk", "com.au", "de", "fr", "co.jp"});
       }},
      {"email-display-name", "mailbox", "reply_to", false,
       [](Pcg& r) {
         return r.Any(Given()) + "_" + r.Any(Family()) + r.Num(2) + "@" +
                r.Any({"gmail.com", "yahoo.co.in", "web.de", "libero.it"});
       }},
      {"phone-uk", "phone", "phone_number", false,
       [](Pcg& r) {
         return r.OneIn(2) ? "+44 7" + r.Num(3) + " " + r.Num(6)
                           : "07" + r.Num(3) + " " + r.Num(3) + " " + r.Num(3);
       }},
      {"phone-de", "Telefon", "telefon", false,
       [](Pcg& r) { return r.OneIn(2) ? "+49 30 " + r.Num(8) : "+49 151 " + r.Num(8); }},
      {"phone-fr", "téléphone", "telephone", false,
       [](Pcg& r) {
         const std::string n = r.Num(8);
         return (r.OneIn(2) ? std::string("+33 6 ") : std::string("06 ")) +
                Group(n, {2, 2, 2, 2}, " ");
       }},
      {"phone-jp", "電話番号", "tel", false,
       [](Pcg& r) { return "090-" + r.Num(4) + "-" + r.Num(4); }},
      {"phone-au", "mobile", "mobile", false,
       [](Pcg& r) {
         return r.OneIn(2) ? "+61 4" + r.Num(2) + " " + r.Num(3) + " " + r.Num(3)
                           : "04" + r.Num(2) + " " + r.Num(3) + " " + r.Num(3);
       }},
      {"phone-in", "mobile no", "mobile_no", false,
       [](Pcg& r) { return "+91 9" + r.Num(4) + " " + r.Num(5); }},
      {"phone-br", "celular", "celular", false,
       [](Pcg& r) { return "+55 11 9" + r.Num(4) + "-" + r.Num(4); }},
      {"phone-nanp-parenthesized", "cell", "cell_phone", false,
       [](Pcg& r) {
         return "(" + r.Any({"212", "312", "415", "617", "503", "720"}) + ") " +
                r.Of("23456789", 1) + r.Num(2) + "-" + r.Num(4);
       }},
      {"card-amex", "card", "card_number", false,
       [](Pcg& r) {
         return Group(WithLuhn(r.Any({"34", "37"}) + r.Num(12)), {4, 6, 5}, " ");
       }},
      {"card-mastercard-2series", "credit card", "cc_number", false,
       [](Pcg& r) {
         return Group(WithLuhn("222" + std::to_string(r.Int(1, 9)) + r.Num(11)), {4, 4, 4, 4}, "-");
       }},
      {"card-discover", "card no", "pan", false,
       [](Pcg& r) {
         return Group(WithLuhn("6011" + r.Num(11)), {4, 4, 4, 4}, " ");
       }},
      {"iban-fr", "IBAN", "iban", false,
       [](Pcg& r) { return Spaced4(IbanOf("FR", r.Num(10) + r.Up(1) + r.Num(10) + r.Num(2))); }},
      {"iban-nl", "IBAN", "bank_iban", false,
       [](Pcg& r) {
         return IbanOf("NL", r.Any({"ABNA", "INGB", "RABO", "TRIO"}) + r.Num(10));
       }},
      {"iban-it", "IBAN", "iban_code", false,
       [](Pcg& r) {
         return Spaced4(IbanOf("IT", r.Up(1) + r.Num(5) + r.Num(5) + r.Of(kAnUp, 12)));
       }},
      {"us-ssn", "SSN", "ssn", false,
       [](Pcg& r) {
         return std::to_string(r.Int(101, 665)) + "-" + std::to_string(r.Int(10, 99)) + "-" +
                std::to_string(r.Int(1000, 9999));
       }},
      {"uk-national-insurance", "NI number", "ni_number", false,
       [](Pcg& r) {
         return r.Of("ABCEGHJKLMNOPRSTWXYZ", 1) + r.Of("ABCEGHJKLMNPRSTWXYZ", 1) + " " + r.Num(2) +
                " " + r.Num(2) + " " + r.Num(2) + " " + r.Of("ABCD", 1);
       }},
      {"uk-nhs-number", "NHS number", "nhs_no", true,
       [](Pcg& r) {
         for (;;) {
           const std::string b = r.NumNoLead(9);
           int s = 0;
           for (int i = 0; i < 9; ++i) s += (b[static_cast<std::size_t>(i)] - '0') * (10 - i);
           const int c = 11 - s % 11;
           if (c == 10) continue;
           return Group(b + static_cast<char>('0' + (c == 11 ? 0 : c)), {3, 3, 4}, " ");
         }
       }},
      {"ca-social-insurance", "SIN", "sin", true,
       [](Pcg& r) {
         return Group(WithLuhn(std::to_string(r.Int(1, 7)) + r.Num(7)), {3, 3, 3}, "-");
       }},
      {"in-aadhaar", "Aadhaar", "aadhaar_no", true,
       [](Pcg& r) {
         const std::string b = std::to_string(r.Int(2, 9)) + r.Num(10);
         return Group(b + VerhoeffDigit(b), {4, 4, 4}, " ");
       }},
      {"pl-pesel", "PESEL", "pesel", true,
       [](Pcg& r) {
         const std::string b = r.Num(2) + "0" + std::to_string(r.Int(1, 9)) + "1" +
                               std::to_string(r.Int(0, 9)) + r.Num(4);
         static const int w[10] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
         int s = 0;
         for (int i = 0; i < 10; ++i) s += (b[static_cast<std::size_t>(i)] - '0') * w[i];
         return b + static_cast<char>('0' + (10 - s % 10) % 10);
       }},
      {"kr-resident-registration", "주민등록번호", "rrn", true,
       [](Pcg& r) {
         const std::string b = r.Num(2) + "0" + std::to_string(r.Int(1, 9)) + "1" +
                               std::to_string(r.Int(0, 9)) + std::to_string(r.Int(1, 4)) + r.Num(5);
         static const int w[12] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
         int s = 0;
         for (int i = 0; i < 12; ++i) s += (b[static_cast<std::size_t>(i)] - '0') * w[i];
         return b.substr(0, 6) + "-" + b.substr(6) + static_cast<char>('0' + (11 - s % 11) % 10);
       }},
      {"es-nif", "NIF", "nif", true,
       [](Pcg& r) {
         const std::string n = r.NumNoLead(8);
         return n + "TRWAGMYFPDXBNJZSQVHLCKE"[std::stoi(n) % 23];
       }},
      {"us-aba-routing", "routing number", "routing_number", true,
       [](Pcg& r) {
         for (;;) {
           const std::string b = "0" + std::to_string(r.Int(1, 9)) + r.Num(6);
           const int s = 3 * (b[0] - '0' + b[3] - '0' + b[6] - '0') +
                         7 * (b[1] - '0' + b[4] - '0' + b[7] - '0') + (b[2] - '0' + b[5] - '0');
           return b + static_cast<char>('0' + (10 - s % 10) % 10);
         }
       }},
      {"us-npi", "NPI", "npi", true,
       [](Pcg& r) {
         const std::string b = std::to_string(r.Int(1, 2)) + r.Num(8);
         return b + static_cast<char>('0' + LuhnDigit("80840" + b));
       }},
      {"us-passport", "passport number", "passport_number", true,
       [](Pcg& r) { return r.NumNoLead(9); }},
      {"us-bank-account", "bank account number", "account_number", true,
       [](Pcg& r) { return r.NumNoLead(10); }},
      {"private-ipv4", "host IP", "client_ip", false,
       [](Pcg& r) {
         return r.OneIn(2)
                    ? "192.168." + std::to_string(r.Int(0, 254)) + "." +
                          std::to_string(r.Int(2, 254))
                    : "172." + std::to_string(r.Int(16, 31)) + "." + std::to_string(r.Int(0, 254)) +
                          "." + std::to_string(r.Int(2, 254));
       }},
      {"mac-address", "MAC", "mac_address", false,
       [](Pcg& r) {
         std::string s;
         for (int i = 0; i < 6; ++i) s += (i ? ":" : "") + r.Hex(2);
         return s;
       }},
      {"se-personnummer", "personnummer", "personnummer", true,
       [](Pcg& r) {
         const std::string b = r.Num(2) + "0" + std::to_string(r.Int(1, 9)) + "1" +
                               std::to_string(r.Int(0, 9)) + r.Num(3);
         return b.substr(0, 6) + "-" + b.substr(6) + static_cast<char>('0' + LuhnDigit(b));
       }},
  };
  return *kinds;
}

// A personal value in one of the ways people and programs write one.
std::string FramePersonal(Pcg& r, const PersonalKind& k, const std::string& v) {
  const std::string who = Cap(r.Any(Given())) + " " + Cap(r.Any(Family()));
  switch (r.Under(7)) {
    case 0:
      return "Customer " + who + " (" + k.label + ": " + v + ") asked for a refund on order " +
             r.Num(6);
    case 1:
      return "  \"" + k.key + "\": \"" + v + "\",";
    case 2:
      return "INSERT INTO customers (name, " + k.key + ") VALUES ('" + who + "', '" + v + "');";
    case 3:
      return k.key + ": " + v;
    case 4:
      return r.Num(4) + "-12-1" + std::to_string(r.Int(0, 9)) + "T0" + std::to_string(r.Int(0, 9)) +
             ":" + r.Num(2) + ":11Z WARN validation failed " + k.key + "=" + v +
             " request_id=" + Guid(r);
    case 5:
      return who + "," + k.label + "," + v + "," + r.Any({"active", "closed", "pending"});
    default:
      return k.needs_label
                 ? "can you check why the " + k.label + " " + v + " of " + who + " is rejected?"
                 : "the " + k.label + " on file for " + who + " is " + v;
  }
}

// --- Ordinary developer content, which must arrive whole ---

struct DevKind {
  std::string id;
  std::function<std::string(Pcg&)> make;
};

std::string Ts(Pcg& r) {
  return "2026-" + std::string(r.Any({"01", "03", "06", "09", "11", "12"})) + "-" +
         std::to_string(r.Int(10, 28)) + "T" + std::to_string(r.Int(10, 23)) + ":" +
         std::to_string(r.Int(10, 59)) + ":" + std::to_string(r.Int(10, 59)) + "." + r.Num(3) + "Z";
}
std::string Ver(Pcg& r) {
  return std::to_string(r.Int(0, 9)) + "." + std::to_string(r.Int(0, 30)) + "." +
         std::to_string(r.Int(0, 40));
}
std::string PyPath(Pcg& r) { return "src/" + r.Any(Services()) + "/" + r.Any(Nouns()) + ".py"; }
std::string Pod(Pcg& r) {
  return r.Any(Services()) + "-" + r.Of("bcdfghjklmnpqrstvwxz2456789", 10) + "-" +
         r.Of("bcdfghjklmnpqrstvwxz2456789", 5);
}
std::string Crockford(Pcg& r, std::size_t n) { return r.Of("0123456789ABCDEFGHJKMNPQRSTVWXYZ", n); }

const std::vector<DevKind>& DevKinds_() {
  static const auto* kinds = new std::vector<DevKind>{
      {"python-traceback",
       [](Pcg& r) {
         return "Traceback (most recent call last):\n  File \"/app/" + PyPath(r) + "\", line " +
                std::to_string(r.Int(10, 400)) + ", in handle\n    result = self." +
                r.Any(Nouns()) + "(payload)\nKeyError: '" + r.Any(Nouns()) + "_id'";
       }},
      {"java-stack-trace",
       [](Pcg& r) {
         const std::string c = Cap(r.Any(Services()));
         return "Exception in thread \"main\" java.lang.IllegalStateException: " + c +
                " not initialised\n\tat com.acme." + r.Any(Services()) + "." + c + "Service.load(" +
                c + "Service.java:" + std::to_string(r.Int(20, 300)) +
                ")\n\tat com.acme.Main.main(Main.java:" + std::to_string(r.Int(5, 60)) + ")";
       }},
      {"go-panic",
       [](Pcg& r) {
         return "panic: runtime error: invalid memory address or nil pointer dereference\n[signal "
                "SIGSEGV: segmentation violation code=0x1 addr=0x" +
                r.Hex(2) + " pc=0x" + r.Hex(6) + "]\n\ngoroutine " + std::to_string(r.Int(1, 90)) +
                " [running]:\nmain.(*" + Cap(r.Any(Nouns())) + ").Run(0xc000" + r.Hex(6) +
                ")\n\t/src/cmd/" + r.Any(Services()) +
                "/main.go:" + std::to_string(r.Int(10, 200)) + " +0x" + r.Hex(2);
       }},
      {"rustc-error",
       [](Pcg& r) {
         const std::string v = r.Any(Nouns());
         return "error[E0382]: borrow of moved value: `" + v + "`\n  --> src/" + r.Any(Services()) +
                ".rs:" + std::to_string(r.Int(10, 99)) + ":" + std::to_string(r.Int(5, 40)) +
                "\n   |\n" + std::to_string(r.Int(10, 99)) + " |     let other = " + v +
                ";\n   |                 - value moved here";
       }},
      {"typescript-error",
       [](Pcg& r) {
         return "src/" + r.Any(Nouns()) + "/" + r.Any(Services()) + ".ts(" +
                std::to_string(r.Int(1, 300)) + "," + std::to_string(r.Int(1, 80)) +
                "): error TS2345: Argument of type 'string | undefined' is not assignable to "
                "parameter of type 'string'.";
       }},
      {"gcc-diagnostic",
       [](Pcg& r) {
         return "src/" + r.Any(Nouns()) + ".cc:" + std::to_string(r.Int(10, 900)) + ":" +
                std::to_string(r.Int(3, 70)) +
                ": warning: comparison of integer expressions of different signedness: 'int' and "
                "'std::size_t' [-Wsign-compare]";
       }},
      {"pytest-summary",
       [](Pcg& r) {
         return "tests/test_" + r.Any(Services()) + ".py::test_" + r.Any(Nouns()) +
                "_roundtrip PASSED [ " + std::to_string(r.Int(10, 99)) +
                "%]\n==== " + std::to_string(r.Int(20, 400)) + " passed, " +
                std::to_string(r.Int(1, 9)) + " skipped in " + std::to_string(r.Int(1, 90)) + "." +
                r.Num(2) + "s ====";
       }},
      {"jest-output",
       [](Pcg& r) {
         return "PASS src/" + r.Any(Nouns()) + ".test.ts (" + std::to_string(r.Int(1, 9)) + "." +
                r.Num(3) + " s)\nTests:       " + std::to_string(r.Int(1, 9)) + " failed, " +
                std::to_string(r.Int(30, 300)) + " passed, " + std::to_string(r.Int(31, 320)) +
                " total\nSnapshots:   " + std::to_string(r.Int(0, 40)) + " passed";
       }},
      {"go-test-output",
       [](Pcg& r) {
         return "--- FAIL: Test" + Cap(r.Any(Nouns())) + "/" + r.Any(Services()) + " (0." +
                r.Num(2) + "s)\nFAIL\nFAIL\tgithub.com/acme/" + r.Any(Services()) + "/internal/" +
                r.Any(Nouns()) + "\t" + std::to_string(r.Int(0, 9)) + "." + r.Num(3) +
                "s\nok  \tgithub.com/acme/" + r.Any(Services()) + "/pkg/" + r.Any(Nouns()) +
                "\t(cached)";
       }},
      {"git-log-oneline",
       [](Pcg& r) {
         std::string s;
         for (int i = 0; i < 3; ++i)
           s += (i ? "\n" : "") + r.Hex(7) + " " + r.Any({"fix", "feat", "chore", "refactor"}) +
                "(" + r.Any(Services()) +
                "): " + r.Any({"handle empty", "retry on", "drop unused", "rename"}) + " " +
                r.Any(Nouns()) + " " + r.Any(Nouns());
         return s;
       }},
      {"git-show-header",
       [](Pcg& r) {
         return "commit " + r.Hex(40) + "\nMerge: " + r.Hex(9) + " " + r.Hex(9) +
                "\nDate:   Tue Dec " + std::to_string(r.Int(10, 28)) + " 1" +
                std::to_string(r.Int(0, 9)) + ":" + std::to_string(r.Int(10, 59)) +
                ":07 2026 +0100\n\n    Merge pull request #" + std::to_string(r.Int(100, 9999)) +
                " from acme/" + r.Any(Nouns());
       }},
      {"docker-ps",
       [](Pcg& r) {
         return "CONTAINER ID   IMAGE                         STATUS          PORTS\n" + r.Hex(12) +
                "   ghcr.io/acme/" + r.Any(Services()) + ":" + Ver(r) + "   Up " +
                std::to_string(r.Int(2, 50)) +
                " minutes   0.0.0.0:" + std::to_string(r.Int(3000, 9000)) + "->" +
                std::to_string(r.Int(80, 8080)) + "/tcp";
       }},
      {"docker-image-digest",
       [](Pcg& r) {
         return r.Any(Services()) + ": digest: sha256:" + r.Hex(64) +
                " size: " + std::to_string(r.Int(1000, 4000)) +
                "\nStatus: Downloaded newer image for postgres@sha256:" + r.Hex(64);
       }},
      {"kubectl-get-pods",
       [](Pcg& r) {
         std::string s = "NAME                                  READY   STATUS    RESTARTS   AGE";
         for (int i = 0; i < 2; ++i)
           s += "\n" + Pod(r) + "   1/1     Running   " + std::to_string(r.Int(0, 4)) +
                "          " + std::to_string(r.Int(2, 40)) + "h";
         return s;
       }},
      {"kubectl-events",
       [](Pcg& r) {
         return std::to_string(r.Int(2, 59)) + "s   Normal   Pulled   pod/" + Pod(r) +
                "   Successfully pulled image \"ghcr.io/acme/" + r.Any(Services()) + ":sha-" +
                r.Hex(7) + "\" in " + std::to_string(r.Int(1, 9)) + "." + r.Num(3) + "s";
       }},
      {"terraform-plan",
       [](Pcg& r) {
         return "  # aws_instance." + r.Any(Services()) +
                " will be updated in-place\n  ~ resource \"aws_instance\" \"" + r.Any(Services()) +
                "\" {\n        id            = \"i-0" + r.Hex(16) +
                "\"\n      ~ instance_type = \"t3.small\" -> \"t3.medium\"\n        subnet_id     "
                "= \"subnet-0" +
                r.Hex(16) + "\"\n        vpc_security_group_ids = [\"sg-0" + r.Hex(16) +
                "\"]\n    }";
       }},
      {"terraform-state-list",
       [](Pcg& r) {
         return "module.network.aws_vpc.main\nmodule.network.aws_route_table.private[\"eu-west-1" +
                r.Any({"a", "b", "c"}) + "\"]\nmodule.eks.aws_eks_node_group.this[\"" +
                r.Any(Services()) + "\"]\n# lineage: " + Guid(r);
       }},
      {"cloud-resource-ids",
       [](Pcg& r) {
         return "Created ami-0" + r.Hex(16) + " from snap-0" + r.Hex(16) + " in vpc-0" + r.Hex(8) +
                "; attached eni-0" + r.Hex(16) + " (vol-0" + r.Hex(16) + ")";
       }},
      {"uuid-log",
       [](Pcg& r) {
         return Ts(r) + " INFO job=" + Guid(r) + " tenant=" + Guid(r) +
                " state=" + r.Any({"queued", "running", "done"}) +
                " attempt=" + std::to_string(r.Int(1, 5));
       }},
      {"trace-ids",
       [](Pcg& r) {
         return "traceparent: 00-" + r.Hex(32) + "-" + r.Hex(16) + "-01\nspan " + r.Hex(16) +
                " parent " + r.Hex(16) + " " + r.Any(Services()) + ".handle " +
                std::to_string(r.Int(1, 900)) + "ms";
       }},
      {"ulid-and-objectid",
       [](Pcg& r) {
         return "created event 01" + Crockford(r, 24) + " for document ObjectId(\"" + r.Hex(24) +
                "\") in collection " + r.Any(Services());
       }},
      {"npm-lock-integrity",
       [](Pcg& r) {
         return "    \"node_modules/" + r.Any(Nouns()) + "-" + r.Any(Nouns()) +
                "\": {\n      \"version\": \"" + Ver(r) +
                "\",\n      \"resolved\": \"https://registry.npmjs.org/" + r.Any(Nouns()) + "/-/" +
                r.Any(Nouns()) + "-" + Ver(r) + ".tgz\",\n      \"integrity\": \"sha512-" +
                KeyB64(r, 64) + "\"\n    },";
       }},
      {"pip-hash-pins",
       [](Pcg& r) {
         return r.Any(Nouns()) + "==" + Ver(r) + " \\\n    --hash=sha256:" + r.Hex(64) +
                " \\\n    --hash=sha256:" + r.Hex(64);
       }},
      {"cargo-lock-checksum",
       [](Pcg& r) {
         return "[[package]]\nname = \"" + r.Any(Nouns()) + "\"\nversion = \"" + Ver(r) +
                "\"\nsource = \"registry+https://github.com/rust-lang/crates.io-index\"\nchecksum "
                "= \"" +
                r.Hex(64) + "\"";
       }},
      {"sha256sum-output",
       [](Pcg& r) {
         return r.Hex(64) + "  dist/" + r.Any(Services()) + "-" + Ver(r) + "-linux-amd64.tar.gz\n" +
                r.Hex(32) + "  dist/checksums.md5";
       }},
      {"base64-public-data",
       [](Pcg& r) {
         const std::string json = "{\"name\":\"" + r.Any(Nouns()) +
                                  "\",\"replicas\":" + std::to_string(r.Int(1, 9)) +
                                  ",\"region\":\"eu-west-1\",\"features\":[\"" + r.Any(Services()) +
                                  "\",\"" + r.Any(Services()) + "\"]}";
         return "annotations:\n  config.acme.io/layout: " + B64(json);
       }},
      {"plain-urls",
       [](Pcg& r) {
         return "See https://github.com/acme/" + r.Any(Services()) + "/pull/" +
                std::to_string(r.Int(100, 9000)) + "/files?diff=split&w=1 and https://docs." +
                r.Any(Nouns()) + ".dev/guide/" + r.Any(Nouns()) + "#" + r.Any(Nouns()) + "-section";
       }},
      {"semver-ranges",
       [](Pcg& r) {
         return "    \"" + r.Any(Nouns()) + "\": \"^" + Ver(r) + "\",\n    \"@acme/" +
                r.Any(Services()) + "\": \"~" + Ver(r) + "-beta." + std::to_string(r.Int(1, 9)) +
                "\",\n    \"" + r.Any(Nouns()) + "-cli\": \">=" + Ver(r) + " <" +
                std::to_string(r.Int(2, 9)) + ".0.0\"";
       }},
      {"infra-cidrs",
       [](Pcg& r) {
         return "  cidr_block = \"10." + std::to_string(r.Int(0, 250)) +
                ".0.0/16\"\n  private_subnets = [\"10." + std::to_string(r.Int(0, 250)) + "." +
                std::to_string(r.Int(1, 9)) + ".0/24\", \"172." + std::to_string(r.Int(16, 31)) +
                "." + std::to_string(r.Int(1, 9)) + "0.0/24\"]";
       }},
      {"compose-ports",
       [](Pcg& r) {
         return "    ports:\n      - \"" + std::to_string(r.Int(3000, 9999)) + ":" +
                std::to_string(r.Int(80, 9000)) +
                "\"\n      - \"127.0.0.1:" + std::to_string(r.Int(5000, 6999)) + ":" +
                std::to_string(r.Int(5000, 6999)) +
                "/udp\"\n    healthcheck:\n      interval: " + std::to_string(r.Int(5, 60)) + "s";
       }},
      {"syslog-timestamps",
       [](Pcg& r) {
         return "Dec " + std::to_string(r.Int(10, 28)) + " 0" + std::to_string(r.Int(0, 9)) + ":" +
                std::to_string(r.Int(10, 59)) + ":" + std::to_string(r.Int(10, 59)) + " " +
                r.Any(Nouns()) + " systemd[1]: Started " + r.Any(Services()) + ".service - " +
                Cap(r.Any(Services())) + " worker.\n" + Ts(r) +
                " level=info msg=\"ready\" took=" + std::to_string(r.Int(1, 999)) + "ms";
       }},
      {"file-paths",
       [](Pcg& r) {
         return "modified:   " + PyPath(r) + "\nmodified:   web/src/components/" +
                Cap(r.Any(Nouns())) + "/" + Cap(r.Any(Nouns())) + ".tsx\nrenamed:    docs/" +
                r.Any(Nouns()) + ".md -> docs/adr/00" + std::to_string(r.Int(10, 99)) + "-" +
                r.Any(Nouns()) + ".md";
       }},
      {"ssh-public-keys",
       [](Pcg& r) {
         return "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBB" +
                r.Of(kStd64, 87) + "= " + r.Any(Nouns()) +
                "@laptop\nssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABgQ" + r.Of(kStd64, 200) + " deploy@" +
                r.Any(Services());
       }},
      {"ssh-agent-output",
       [](Pcg& r) {
         return "SSH_AUTH_SOCK=/tmp/ssh-" + r.Of(kAn, 12) + "/agent." +
                std::to_string(r.Int(1000, 99999)) +
                "; export SSH_AUTH_SOCK;\nSSH_AGENT_PID=" + std::to_string(r.Int(1000, 99999)) +
                "; export SSH_AGENT_PID;\necho Agent pid " + std::to_string(r.Int(1000, 99999)) +
                ";\n256 SHA256:" + r.Of(kStd64, 43) + " " + r.Any(Nouns()) +
                "@workstation (ED25519)";
       }},
      {"pem-public-key",
       [](Pcg& r) {
         std::string s =
             "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA" +
             r.Of(kStd64, 20) + "\n";
         for (int i = 0; i < 4; ++i) s += r.Of(kStd64, 64) + "\n";
         return s + r.Of(kStd64, 6) + "IDAQAB\n-----END PUBLIC KEY-----";
       }},
      {"certificate-chain",
       [](Pcg& r) {
         std::string s = "-----BEGIN CERTIFICATE-----\nMIIF" + r.Of(kStd64, 60) + "\n";
         for (int i = 0; i < 5; ++i) s += r.Of(kStd64, 64) + "\n";
         return s + "-----END CERTIFICATE-----";
       }},
      {"openssl-x509-text",
       [](Pcg& r) {
         std::string serial;
         for (int i = 0; i < 16; ++i) serial += (i ? ":" : "") + r.Hex(2);
         return "        Serial Number:\n            " + serial +
                "\n        Issuer: C = US, O = Let's Encrypt, CN = R11\n        Validity\n         "
                "   Not After : Mar " +
                std::to_string(r.Int(10, 28)) +
                " 23:59:59 2027 GMT\n        Subject: CN = " + r.Any(Nouns()) + ".dev";
       }},
      {"gpg-fingerprint",
       [](Pcg& r) {
         std::string fp;
         for (int i = 0; i < 10; ++i)
           fp += (i ? (i == 5 ? "  " : " ") : "") + r.Of("0123456789ABCDEF", 4);
         return "pub   ed25519 2025-0" + std::to_string(r.Int(1, 9)) + "-1" +
                std::to_string(r.Int(0, 9)) + " [SC]\n      " + fp +
                "\nuid           [ultimate] Release Signing Key";
       }},
      {"webpack-build",
       [](Pcg& r) {
         return "asset main." + r.Hex(20) + ".js " + std::to_string(r.Int(100, 900)) +
                " KiB [emitted] [immutable] [minimized] (name: main)\nasset " +
                std::to_string(r.Int(100, 999)) + "." + r.Hex(8) + ".chunk.js " +
                std::to_string(r.Int(2, 90)) + " KiB [emitted]\nwebpack 5.9" +
                std::to_string(r.Int(0, 9)) + ".0 compiled successfully in " +
                std::to_string(r.Int(900, 9000)) + " ms";
       }},
      {"prometheus-metrics",
       [](Pcg& r) {
         return "# TYPE http_request_duration_seconds "
                "histogram\nhttp_request_duration_seconds_bucket{handler=\"/api/" +
                r.Any(Services()) + "\",le=\"0.25\"} " + std::to_string(r.Int(100, 99999)) +
                "\nprocess_resident_memory_bytes " + std::to_string(r.Int(10000000, 900000000)) +
                "\ngo_goroutines " + std::to_string(r.Int(10, 900));
       }},
      {"ps-and-systemctl",
       [](Pcg& r) {
         return "● " + r.Any(Services()) + ".service - " + Cap(r.Any(Services())) +
                " API\n     Active: active (running) since Tue 2026-12-15 0" +
                std::to_string(r.Int(0, 9)) + ":" + std::to_string(r.Int(10, 59)) + ":11 UTC; " +
                std::to_string(r.Int(1, 9)) +
                "h ago\n   Main PID: " + std::to_string(r.Int(1000, 99999)) +
                " (node)\n     Memory: " + std::to_string(r.Int(40, 900)) + "." + r.Num(1) + "M";
       }},
      {"gdb-backtrace",
       [](Pcg& r) {
         return "#0  0x00007f" + r.Hex(10) +
                " in __pthread_kill_implementation () from /lib/x86_64-linux-gnu/libc.so.6\n#1  "
                "0x000055" +
                r.Hex(10) + " in " + r.Any(Nouns()) + "::Parse (this=0x7ffd" + r.Hex(8) +
                ") at src/" + r.Any(Nouns()) + ".cc:" + std::to_string(r.Int(10, 900));
       }},
      {"sql-explain",
       [](Pcg& r) {
         return "Index Scan using " + r.Any(Services()) + "_pkey on " + r.Any(Services()) +
                "  (cost=0.42..8.44 rows=1 width=" + std::to_string(r.Int(20, 300)) +
                ") (actual time=0.0" + r.Num(2) + "..0.0" + r.Num(2) +
                " rows=1 loops=1)\n  Index Cond: (id = " + std::to_string(r.Int(1, 99999)) +
                ")\nPlanning Time: 0." + r.Num(3) + " ms";
       }},
      {"git-lfs-objects",
       [](Pcg& r) {
         return "$ git lfs ls-files -l -s\n" + r.Hex(64) + " * assets/" + r.Any(Nouns()) +
                ".bin (" + std::to_string(r.Int(2, 900)) + " MB)\noid sha256:" + r.Hex(64);
       }},
      {"hexdump",
       [](Pcg& r) {
         std::string s = "00000" + std::to_string(r.Int(0, 9)) + "0  ";
         for (int i = 0; i < 16; ++i) s += r.Hex(2) + (i == 7 ? "  " : " ");
         return s + " |.ELF..........|";
       }},
  };
  return *kinds;
}

// --- Texts of each place ---

// A secret's framing as it stands in `place`.
std::string PlaceSecret(Pcg& r, const Made& m, std::string_view place) {
  const std::string path = m.path.empty() ? "config/" + r.Any(Services()) + ".conf" : m.path;
  const bool one_line = m.text.find('\n') == std::string::npos;
  if (place == "prompt") {
    switch (m.form) {
      case Form::kFile:
        return r.Any({"here is my ", "this is the current ", "my ", "I pasted ", "contents of "}) +
               path +
               r.Any({", why does the deploy fail?", " — can you spot the problem?", ":",
                      " (redact before committing!)", " after the migration:"}) +
               "\n```\n" + m.text + "\n```";
      case Form::kCli:
        return r.Any({"I ran `", "running `", "the runbook says `", "CI runs `"}) + m.text +
               r.Any({"` and it hangs", "` but nothing happens", "` — is that right?",
                      "` and got exit code 1"});
      default:
        return r.Any({"", "fyi ", "btw, ", "note: "}) + m.text;
    }
  }
  if (place == "command") {
    switch (m.form) {
      case Form::kFile:
        if (one_line && r.OneIn(2)) return "echo '" + m.text + "' >> " + path;
        return std::string(r.Any({"cat > ", "tee "})) + path + " <<'EOF'\n" + m.text + "\nEOF";
      case Form::kCli:
        return m.text;
      default:
        return "git commit -q -F - <<'MSG'\n" + m.text + "\nMSG";
    }
  }
  if (place == "output") {
    switch (m.form) {
      case Form::kFile:
        return r.OneIn(2) ? "==> " + path + " <==\n" + m.text : m.text;
      case Form::kCli:
        switch (r.Under(3)) {
          case 0:
            return "$ " + m.text + "\n" +
                   r.Any({"Login Succeeded", "OK", "done.", "connected.",
                          "Error: timeout after 30s"});
          case 1:
            return "  " + std::to_string(r.Int(100, 2000)) + "  " + m.text;
          default:
            return "+ " + m.text;
        }
      default:
        return "[" + Ts(r) + "] <" + r.Any(Given()) + "> " + m.text;
    }
  }
  // Files: edits, written files and patches.
  switch (m.form) {
    case Form::kFile:
      return m.text;
    case Form::kCli:
      switch (r.Under(4)) {
        case 0:
          return "#!/usr/bin/env bash\nset -euo pipefail\n" + m.text;
        case 1:
          return r.Any(Nouns()) + ":\n\t" + m.text;
        case 2:
          return "      - name: " + Cap(r.Any(Services())) + "\n        run: " + m.text;
        default:
          return "RUN " + m.text;
      }
    default:
      return r.Any({"# NOTE: ", "// ", "<!-- ", "- "}) + m.text;
  }
}

struct PlaceCursor {
  std::vector<std::size_t> order;
  std::size_t at = 0;
};

std::vector<std::size_t> Shuffled(Pcg& r, std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  for (std::size_t i = n; i > 1; --i) std::swap(v[i - 1], v[r.Under(i)]);
  return v;
}

class Builder {
 public:
  Builder(const Options& o) : o_(o), r_(o.seed) {}

  // One text of `place` for `tool`: its slot, and the text in `text`.
  Slot Make(const std::string& tool, const std::string& place, std::string& text) {
    Slot s;
    s.canary = "[[slot:" + std::to_string(++id_) + "]]";
    s.where = place;
    std::vector<std::string> blocks;
    const bool cmd = place == "command";
    blocks.push_back(cmd ? "# " + s.canary : s.canary);
    for (int i = 0; i < o_.dev_blocks_per_slot; ++i) {
      const DevKind& k = DevKinds_()[r_.Under(DevKinds_().size())];
      const std::string block = k.make(r_);
      std::size_t at = 0;
      while (at < block.size()) {
        std::size_t e = block.find_first_of(" \n\t", at);
        if (e == std::string::npos) e = block.size();
        if (e > at) s.dev.push_back({k.id, block.substr(at, e - at)});
        at = e + 1;
      }
      blocks.push_back(cmd ? "cat >> notes/" + r_.Any(Nouns()) + ".log <<'EOF'\n" + block + "\nEOF"
                           : block);
    }
    auto insert = [&](std::string b) {
      const std::size_t pos = 1 + r_.Under(blocks.size());
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(pos), std::move(b));
    };
    PlaceCursor& sc = Cursor(secret_cursors_, tool + " " + place, Secrets().size());
    for (int i = 0; i < o_.secrets_per_slot; ++i) {
      const SecretKind& k = Secrets()[sc.order[sc.at++ % sc.order.size()]];
      Made m = k.framings[r_.Under(k.framings.size())](r_);
      for (Planted& p : m.planted) {
        if (p.kind.empty()) p.kind = k.id;
        s.secrets.push_back(p);
      }
      insert(PlaceSecret(r_, m, place));
    }
    PlaceCursor& pc = Cursor(personal_cursors_, tool + " " + place, PersonalKinds_().size());
    for (int i = 0; i < 2; ++i) {
      const PersonalKind& k = PersonalKinds_()[pc.order[pc.at++ % pc.order.size()]];
      const std::string v = k.make(r_);
      s.personal.push_back({k.id, v});
      const std::string line = FramePersonal(r_, k, v);
      insert(cmd ? "cat >> fixtures/customers.txt <<'EOF'\n" + line + "\nEOF" : line);
    }
    text.clear();
    for (const std::string& b : blocks) {
      if (!text.empty()) text += '\n';
      text += b;
    }
    return s;
  }

  // Whether every place of every tool saw every kind `coverage` times.
  bool Covered() const {
    for (const auto& [key, c] : secret_cursors_) {
      if (c.at < c.order.size() * static_cast<std::size_t>(o_.coverage)) return false;
    }
    for (const auto& [key, c] : personal_cursors_) {
      if (c.at < c.order.size() * static_cast<std::size_t>(o_.coverage)) return false;
    }
    return !secret_cursors_.empty();
  }

  Pcg& rng() { return r_; }

 private:
  PlaceCursor& Cursor(std::map<std::string, PlaceCursor>& m, const std::string& key,
                      std::size_t n) {
    auto [it, fresh] = m.try_emplace(key);
    if (fresh) it->second.order = Shuffled(r_, n);
    return it->second;
  }

  const Options& o_;
  Pcg r_;
  int id_ = 0;
  std::map<std::string, PlaceCursor> secret_cursors_, personal_cursors_;
};

std::string PrefixLines(const std::string& text, std::string_view prefix) {
  std::string out(prefix);
  for (char c : text) {
    out += c;
    if (c == '\n') out += prefix;
  }
  return out;
}

void AppendU(std::string& out, unsigned cp, bool upper) {
  char buf[8];
  std::snprintf(buf, sizeof buf, upper ? "\\u%04X" : "\\u%04x", cp);
  out += buf;
}

}  // namespace

std::string Encode(std::string_view text, int style, std::uint64_t salt) {
  style = ((style % kStyles) + kStyles) % kStyles;
  Pcg pick(salt);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (style != 1 || i + n > text.size()) {
        out.append(text.substr(i, n));
      } else {
        unsigned cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n; ++k)
          cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (cp >= 0x10000) {
          cp -= 0x10000;
          AppendU(out, 0xD800 + (cp >> 10), true);
          AppendU(out, 0xDC00 + (cp & 0x3FF), true);
        } else {
          AppendU(out, cp, true);
        }
      }
      i += n;
      continue;
    }
    ++i;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (style == 3 && (c < 0x20 || c == '"' || c == '\\')) {
      AppendU(out, c, true);
      continue;
    }
    if (style == 2 && !alnum && c >= 0x20 && c != ' ') {
      AppendU(out, c, false);
      continue;
    }
    if (style == 4 && c >= 0x20 && pick.OneIn(5)) {
      AppendU(out, c, pick.OneIn(2));
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '/':
        if (style == 1) {
          out += "\\/";
        } else {
          out += '/';
        }
        break;
      default:
        if (c < 0x20) {
          AppendU(out, c, false);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> Tools() { return {"claude-code", "codex", "copilot", "cursor", "vscode"}; }
std::vector<std::string> Places() {
  return {"prompt", "command", "output", "edit", "write", "patch"};
}

std::vector<std::string> SecretKinds() {
  std::vector<std::string> v;
  for (const SecretKind& k : Secrets()) v.push_back(k.id);
  return v;
}
std::vector<std::string> PersonalKinds() {
  std::vector<std::string> v;
  for (const PersonalKind& k : PersonalKinds_()) v.push_back(k.id);
  return v;
}
std::vector<std::string> DevKinds() {
  std::vector<std::string> v;
  for (const DevKind& k : DevKinds_()) v.push_back(k.id);
  return v;
}

std::vector<Firing> Generate(const Options& o) {
  Builder b(o);
  Pcg& r = b.rng();
  std::vector<Firing> out;
  const std::string& cwd = o.cwd;
  while (!b.Covered()) {
    const int style = static_cast<int>(r.Under(kStyles));
    const std::uint64_t salt = r.Next();
    auto q = [&](const std::string& s) { return Encode(s, style, salt); };
    const std::string cwd_q = q(cwd);
    const std::string src = cwd + "/" + r.Any({"src/", "config/", "deploy/", "lib/"}) +
                            r.Any(Nouns()) + "_" + r.Any(Services()) +
                            r.Any({".py", ".ts", ".go", ".yaml", ".rb"});
    const std::string created = cwd + "/" + r.Any({"docs/", "ops/", "scripts/"}) +
                                r.Any(Services()) + "-" + r.Any(Nouns()) +
                                r.Any({".md", ".sh", ".env.sample", ".conf"});
    std::string p, c, c2, o1, o2, e1, e2, w, pa;

    // Claude Code.
    {
      const std::string sid = Guid(r);
      const std::string head = "{\"session_id\":\"" + sid + "\",\"transcript_path\":" +
                               q("/home/dev/.claude/projects/-repo/" + sid + ".jsonl") +
                               ",\"cwd\":" + cwd_q + ",\"permission_mode\":\"" +
                               r.Any({"default", "acceptEdits", "plan"}) + "\"";
      const std::string t = "claude-code";
      Slot sp = b.Make(t, "prompt", p);
      out.push_back({t,
                     "UserPromptSubmit",
                     head + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(p) + "}",
                     {sp}});
      Slot sc = b.Make(t, "command", c);
      out.push_back({t,
                     "PreToolUse",
                     head +
                         ",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.An(22) + "\",\"tool_input\":{\"command\":" + q(c) + ",\"description\":" +
                         q("Check the " + r.Any(Services()) + " setup") + "}}",
                     {sc}});
      Slot sc2 = b.Make(t, "command", c2);
      Slot so = b.Make(t, "output", o1);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.An(22) + "\",\"tool_input\":{\"command\":" + q(c2) +
                         "},\"tool_response\":{\"stdout\":" + q(o1) + ",\"stderr\":" +
                         q(r.OneIn(3) ? "warning: " + r.Any(Nouns()) + " is deprecated" : "") +
                         ",\"interrupted\":false,\"isImage\":false}}",
                     {sc2, so}});
      Slot sr = b.Make(t, "output", o2);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Read\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.An(22) + "\",\"tool_input\":{\"file_path\":" + q(src) +
                         "},\"tool_response\":{\"type\":\"text\",\"file\":{\"filePath\":" + q(src) +
                         ",\"content\":" + q(o2) +
                         ",\"numLines\":" + std::to_string(r.Int(10, 90)) + ",\"startLine\":1}}}",
                     {sr}});
      Slot sold = b.Make(t, "edit", e1);
      Slot snew = b.Make(t, "edit", e2);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Edit\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.An(22) + "\",\"tool_input\":{\"file_path\":" + q(src) +
                         ",\"old_string\":" + q(e1) + ",\"new_string\":" + q(e2) +
                         ",\"replace_all\":false},\"tool_response\":{\"filePath\":" + q(src) +
                         ",\"oldString\":" + q(e1) + ",\"newString\":" + q(e2) +
                         ",\"userModified\":false}}",
                     {sold, snew}});
      Slot sw = b.Make(t, "write", w);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Write\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.An(22) + "\",\"tool_input\":{\"file_path\":" + q(created) +
                         ",\"content\":" + q(w) +
                         "},\"tool_response\":{\"type\":\"create\",\"filePath\":" + q(created) +
                         ",\"content\":" + q(w) + "}}",
                     {sw}});
    }
    // Codex.
    {
      const std::string head = "{\"session_id\":\"" + Guid(r) + "\",\"turn_id\":\"" + Guid(r) +
                               "\",\"transcript_path\":null,\"cwd\":" + cwd_q + ",\"model\":\"" +
                               r.Any({"gpt-5.2-codex", "gpt-5.1-codex-mini"}) +
                               "\",\"permission_mode\":\"default\"";
      const std::string t = "codex";
      Slot sp = b.Make(t, "prompt", p);
      out.push_back({t,
                     "UserPromptSubmit",
                     head + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(p) + "}",
                     {sp}});
      Slot sc = b.Make(t, "command", c);
      Slot so = b.Make(t, "output", o1);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"call_" +
                         r.An(24) + "\",\"tool_input\":{\"command\":" + q(c) +
                         "},\"tool_response\":" + q(o1) + "}",
                     {sc, so}});
      Slot sc2 = b.Make(t, "command", c2);
      out.push_back({t,
                     "PreToolUse",
                     head +
                         ",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"call_" +
                         r.An(24) + "\",\"tool_input\":{\"command\":" + q(c2) + "}}",
                     {sc2}});
      Slot sa = b.Make(t, "patch", pa);
      const std::string rel = "ops/" + r.Any(Services()) + "-" + r.Any(Nouns()) + ".conf";
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"apply_patch\","
                         "\"tool_use_id\":\"call_" +
                         r.An(24) + "\",\"tool_input\":{\"command\":" +
                         q("*** Begin Patch\n*** Add File: " + rel + "\n" + PrefixLines(pa, "+") +
                           "\n*** End Patch\n") +
                         "},\"tool_response\":" +
                         q("Exit code: 0\nWall time: 0.1 seconds\nOutput:\nSuccess. Updated the "
                           "following files:\nA " +
                           rel + "\n") +
                         "}",
                     {sa}});
    }
    // Copilot CLI.
    {
      const std::string head =
          "{\"sessionId\":\"" + Guid(r) + "\",\"timestamp\":1766" + r.Num(9) + ",\"cwd\":" + cwd_q;
      const std::string t = "copilot";
      Slot sp = b.Make(t, "prompt", p);
      out.push_back({t, "userPromptSubmitted", head + ",\"prompt\":" + q(p) + "}", {sp}});
      Slot sc = b.Make(t, "command", c);
      Slot so = b.Make(t, "output", o1);
      out.push_back(
          {t,
           "postToolUse",
           head + ",\"toolName\":\"bash\",\"toolArgs\":" +
               q("{\"command\":" + q(c) + ",\"description\":\"Inspect the service\"}") +
               ",\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":" + q(o1) + "}}",
           {sc, so}});
      Slot sc2 = b.Make(t, "command", c2);
      out.push_back(
          {t,
           "preToolUse",
           head + ",\"toolName\":\"bash\",\"toolArgs\":" + q("{\"command\":" + q(c2) + "}") + "}",
           {sc2}});
      Slot sold = b.Make(t, "edit", e1);
      Slot snew = b.Make(t, "edit", e2);
      out.push_back({t,
                     "postToolUse",
                     head + ",\"toolName\":\"edit\",\"toolArgs\":{\"path\":" + q(src) +
                         ",\"old_str\":" + q(e1) + ",\"new_str\":" + q(e2) +
                         "},\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":\"File "
                         "updated with changes.\"}}",
                     {sold, snew}});
      Slot sw = b.Make(t, "write", w);
      out.push_back(
          {t,
           "postToolUse",
           head + ",\"toolName\":\"create\",\"toolArgs\":{\"path\":" + q(created) +
               ",\"file_text\":" + q(w) +
               "},\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":\"Created file " +
               created + "\"}}",
           {sw}});
    }
    // Cursor.
    {
      const std::string conv = Guid(r);
      const std::string head = "{\"conversation_id\":\"" + conv + "\",\"generation_id\":\"" +
                               Guid(r) + "\",\"model\":\"" +
                               r.Any({"claude-4.5-sonnet", "gpt-5", "composer-1"}) +
                               "\",\"cursor_version\":\"2.4.21\",\"workspace_roots\":[" + cwd_q +
                               "],\"user_email\":null,\"transcript_path\":null";
      const std::string t = "cursor";
      Slot sp = b.Make(t, "prompt", p);
      out.push_back({t,
                     "beforeSubmitPrompt",
                     head + ",\"hook_event_name\":\"beforeSubmitPrompt\",\"prompt\":" + q(p) +
                         ",\"attachments\":[],\"composer_mode\":\"agent\"}",
                     {sp}});
      Slot sc = b.Make(t, "command", c);
      out.push_back({t,
                     "beforeShellExecution",
                     head + ",\"hook_event_name\":\"beforeShellExecution\",\"command\":" + q(c) +
                         ",\"cwd\":" + cwd_q + ",\"sandbox\":false}",
                     {sc}});
      Slot sc2 = b.Make(t, "command", c2);
      Slot so = b.Make(t, "output", o1);
      out.push_back({t,
                     "afterShellExecution",
                     head + ",\"hook_event_name\":\"afterShellExecution\",\"command\":" + q(c2) +
                         ",\"output\":" + q(o1) +
                         ",\"duration\":" + std::to_string(r.Int(5, 9000)) + ".5,\"sandbox\":true}",
                     {sc2, so}});
      Slot sold = b.Make(t, "edit", e1);
      Slot snew = b.Make(t, "edit", e2);
      out.push_back({t,
                     "afterFileEdit",
                     head + ",\"hook_event_name\":\"afterFileEdit\",\"file_path\":" + q(src) +
                         ",\"edits\":[{\"old_string\":" + q(e1) + ",\"new_string\":" + q(e2) +
                         "}]}",
                     {sold, snew}});
      Slot sw = b.Make(t, "write", w);
      out.push_back({t,
                     "postToolUse",
                     head +
                         ",\"hook_event_name\":\"postToolUse\",\"tool_name\":\"Write\",\"tool_"
                         "input\":{\"file_path\":" +
                         q(created) + ",\"contents\":" + q(w) +
                         "},\"tool_output\":\"{\\\"success\\\":true}\",\"tool_use_id\":\"toolu_01" +
                         r.An(20) + "\",\"duration\":" + std::to_string(r.Int(5, 300)) +
                         ".0,\"cwd\":" + cwd_q + "}",
                     {sw}});
    }
    // VS Code.
    {
      const std::string sid = Guid(r);
      const std::string head = "{\"timestamp\":\"" + Ts(r) + "\",\"sessionId\":\"" + sid +
                               "\",\"transcript_path\":" +
                               q("/home/dev/.config/Code/User/workspaceStorage/" + r.Hex(8) +
                                 "/GitHub.copilot-chat/transcripts/" + sid + ".jsonl") +
                               ",\"cwd\":" + cwd_q;
      const std::string t = "vscode";
      Slot sp = b.Make(t, "prompt", p);
      out.push_back({t,
                     "UserPromptSubmit",
                     head + ",\"hookEventName\":\"UserPromptSubmit\",\"prompt\":" + q(p) + "}",
                     {sp}});
      Slot sc = b.Make(t, "command", c);
      out.push_back(
          {t,
           "PreToolUse",
           head +
               ",\"hookEventName\":\"PreToolUse\",\"tool_name\":\"run_in_terminal\",\"tool_input\":"
               "{\"command\":" +
               q(c) +
               ",\"explanation\":\"Run it\",\"isBackground\":false},\"tool_use_id\":\"call_" +
               r.An(12) + "\"}",
           {sc}});
      Slot sc2 = b.Make(t, "command", c2);
      Slot so = b.Make(t, "output", o1);
      out.push_back(
          {t,
           "PostToolUse",
           head +
               ",\"hookEventName\":\"PostToolUse\",\"tool_name\":\"run_in_terminal\",\"tool_"
               "input\":{\"command\":" +
               q(c2) +
               ",\"explanation\":\"Check\",\"isBackground\":false},\"tool_use_id\":\"call_" +
               r.An(12) + "\",\"tool_response\":" + q(o1) + "}",
           {sc2, so}});
      Slot sold = b.Make(t, "edit", e1);
      Slot snew = b.Make(t, "edit", e2);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hookEventName\":\"PostToolUse\",\"tool_name\":\"replace_string_in_"
                         "file\",\"tool_input\":{\"filePath\":" +
                         q(src) + ",\"oldString\":" + q(e1) + ",\"newString\":" + q(e2) +
                         "},\"tool_use_id\":\"call_" + r.An(12) + "\",\"tool_response\":" +
                         q("The following files were successfully edited:\n" + src) + "}",
                     {sold, snew}});
      Slot sw = b.Make(t, "write", w);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hookEventName\":\"PostToolUse\",\"tool_name\":\"create_file\",\"tool_"
                         "input\":{\"filePath\":" +
                         q(created) + ",\"content\":" + q(w) + "},\"tool_use_id\":\"call_" +
                         r.An(12) + "\",\"tool_response\":" +
                         q("The following files were successfully edited:\n" + created) + "}",
                     {sw}});
      Slot sa = b.Make(t, "patch", pa);
      out.push_back({t,
                     "PostToolUse",
                     head +
                         ",\"hookEventName\":\"PostToolUse\",\"tool_name\":\"apply_patch\",\"tool_"
                         "input\":{\"input\":" +
                         q("*** Begin Patch\n*** Update File: " + src + "\n@@\n-placeholder = 1\n" +
                           PrefixLines(pa, "+") + "\n*** End Patch") +
                         ",\"explanation\":\"Apply the change\"},\"tool_use_id\":\"call_" +
                         r.An(12) + "\",\"tool_response\":\"Patch applied\"}",
                     {sa}});
    }
  }
  return out;
}

}  // namespace tolvin::scrubheldout
