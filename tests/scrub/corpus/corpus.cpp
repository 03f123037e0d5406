#include "tests/scrub/corpus/corpus.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "base/sha256.h"
#include "tests/scrub/corpus/kinds.h"
#include "tests/scrub/corpus/kinds_structure.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHexChars = "0123456789abcdef";

// splitmix64: the same sequence on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1)));
  }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  std::string From(std::string_view set, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out += set[Below(set.size())];
    return out;
  }
  std::string Alnum(std::size_t n) { return From(kDrawAlnum, n); }
  std::string Hex(std::size_t n) { return From(kHexChars, n); }
  std::string Upper(std::size_t n) { return From(kUpper, n); }
  std::string Lower(std::size_t n) { return From(kLower, n); }
  std::string Digits(std::size_t n) { return From(kDigits, n); }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }
  std::string_view Pick(std::initializer_list<std::string_view> v) {
    return *(v.begin() + Below(v.size()));
  }

 private:
  std::uint64_t s_;
};

std::string Uuid(Rng& r) {
  std::string h = r.Hex(32);
  h[12] = '4';
  h[16] = "89ab"[r.Below(4)];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string Base64(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDrawBase64[v >> 18];
    out += kDrawBase64[(v >> 12) & 63];
    out += kDrawBase64[(v >> 6) & 63];
    out += kDrawBase64[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDrawBase64[v >> 18];
    out += kDrawBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDrawBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Url(std::string_view bytes) {
  std::string s = Base64(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

// A secret as it is written (`text`) and the part that must not be seen.
struct Made {
  std::string text, secret;
  bool framed = false;  // `text` already names what it is.
};

struct SecretKind {
  std::string id;
  std::string env;  // A variable name developers give it.
  std::function<Made(Rng&)> make;
};

Made Plain(std::string s) { return {s, s, false}; }
Made Framed(std::string text, std::string secret) {
  return {std::move(text), std::move(secret), true};
}

// A secret after the words that name it ("DD_API_KEY=", "NPI ").
Made Labeled(std::string_view label, std::string secret) {
  return Framed(std::string(label) + secret, secret);
}

const std::vector<SecretKind>& Secrets() {
  static const auto* kinds = [] {
    auto* v = new std::vector<SecretKind>{
      {"aws-access-token", "AWS_ACCESS_KEY_ID",
       [](Rng& r) { return Plain("AKIA" + r.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16)); }},
      {"aws-secret-access-key", "AWS_SECRET_ACCESS_KEY",
       [](Rng& r) { return Labeled("aws_secret_access_key = ", r.From(kDrawBase64, 40)); }},
      {"github-pat", "GITHUB_TOKEN", [](Rng& r) { return Plain("ghp_" + r.Alnum(36)); }},
      {"github-oauth", "GH_OAUTH_TOKEN", [](Rng& r) { return Plain("gho_" + r.Alnum(36)); }},
      {"github-app-token", "GH_APP_TOKEN", [](Rng& r) { return Plain("ghs_" + r.Alnum(36)); }},
      {"github-refresh-token", "GH_REFRESH", [](Rng& r) { return Plain("ghr_" + r.Alnum(36)); }},
      {"github-fine-grained-pat", "GH_PAT",
       [](Rng& r) { return Plain("github_pat_11" + r.Upper(20) + "_" + r.Alnum(59)); }},
      {"gitlab-pat", "GITLAB_TOKEN", [](Rng& r) { return Plain("glpat-" + r.From(kDrawUrlSafe, 20)); }},
      {"gitlab-ptt", "CI_TRIGGER_TOKEN", [](Rng& r) { return Plain("glptt-" + r.Hex(40)); }},
      {"gitlab-runner-authentication-token", "RUNNER_TOKEN",
       [](Rng& r) { return Plain("glrt-" + r.Alnum(20)); }},
      {"slack-bot-token", "SLACK_BOT_TOKEN",
       [](Rng& r) {
         return Plain("xoxb-" + r.Digits(11) + "-" + r.Digits(12) + "-" + r.Alnum(24));
       }},
      {"slack-user-token", "SLACK_USER_TOKEN",
       [](Rng& r) {
         return Plain("xoxp-" + r.Digits(11) + "-" + r.Digits(11) + "-" + r.Digits(12) + "-" +
                      r.Hex(32));
       }},
      {"slack-app-token", "SLACK_APP_TOKEN",
       [](Rng& r) {
         return Plain("xapp-1-A" + r.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 10) + "-" +
                      r.Digits(13) + "-" + r.Hex(64));
       }},
      {"slack-webhook-url", "SLACK_WEBHOOK_URL",
       [](Rng& r) {
         return Plain("https://hooks.slack.com/services/T" + r.Upper(8) + "/B" + r.Upper(10) + "/" +
                      r.Alnum(24));
       }},
      {"microsoft-teams-webhook", "TEAMS_WEBHOOK",
       [](Rng& r) {
         return Plain("https://contoso.webhook.office.com/webhookb2/" + Uuid(r) + "@" + Uuid(r) +
                      "/IncomingWebhook/" + r.Hex(32) + "/" + Uuid(r));
       }},
      {"discord-webhook-url", "DISCORD_WEBHOOK",
       [](Rng& r) {
         return Plain("https://discord.com/api/webhooks/" + r.Digits(18) + "/" +
                      r.From(kDrawUrlSafe, 68));
       }},
      {"stripe-access-token", "STRIPE_SECRET_KEY",
       [](Rng& r) {
         return Plain(std::string(r.Pick({"sk_live_", "rk_live_"})) + r.Alnum(24));
       }},
      {"stripe-webhook-secret", "STRIPE_WEBHOOK_SECRET",
       [](Rng& r) { return Plain("whsec_" + r.Alnum(32)); }},
      {"openai-api-key", "OPENAI_API_KEY",
       [](Rng& r) { return Plain("sk-" + r.Alnum(20) + "T3BlbkFJ" + r.Alnum(20)); }},
      {"openai-project-key", "OPENAI_API_KEY",
       [](Rng& r) { return Plain("sk-proj-" + r.From(kDrawUrlSafe, 40) + r.Alnum(40)); }},
      {"anthropic-api-key", "ANTHROPIC_API_KEY",
       [](Rng& r) { return Plain("sk-ant-api03-" + r.From(kDrawUrlSafe, 93) + "AA"); }},
      {"anthropic-admin-api-key", "ANTHROPIC_ADMIN_KEY",
       [](Rng& r) { return Plain("sk-ant-admin01-" + r.From(kDrawUrlSafe, 93) + "AA"); }},
      {"openrouter-api-key", "OPENROUTER_API_KEY",
       [](Rng& r) { return Plain("sk-or-v1-" + r.Hex(64)); }},
      {"gcp-api-key", "GOOGLE_API_KEY",
       [](Rng& r) { return Plain("AIza" + r.From(kDrawUrlSafe, 35)); }},
      {"gcp-oauth-client-secret", "GOOGLE_CLIENT_SECRET",
       [](Rng& r) { return Plain("GOCSPX-" + r.From(kDrawUrlSafe, 28)); }},
      {"private-key", "",
       [](Rng& r) {
         std::string body, mid;
         for (int i = 0; i < 6; ++i) {
           std::string line = r.From(kDrawBase64, 64);
           if (i == 3) mid = line;
           body += line + "\n";
         }
         const std::string kind(
             r.Pick({"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY", "OPENSSH PRIVATE KEY"}));
         return Framed("-----BEGIN " + kind + "-----\n" + body + "-----END " + kind + "-----", mid);
       }},
      {"jwt", "ID_TOKEN",
       [](Rng& r) {
         const std::string claims = "{\"sub\":\"" + r.Digits(10) + "\",\"name\":\"svc-" +
                                    r.Lower(6) + "\",\"iat\":17" + r.Digits(8) + "}";
         std::string sig;
         for (int i = 0; i < 32; ++i) sig += static_cast<char>(r.Below(256));
         return Plain("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9." + Base64Url(claims) + "." +
                      Base64Url(sig));
       }},
      {"npm-access-token", "NPM_TOKEN", [](Rng& r) { return Plain("npm_" + r.Alnum(36)); }},
      {"pypi-upload-token", "PYPI_TOKEN",
       [](Rng& r) { return Plain("pypi-AgEIcHlwaS5vcmc" + r.From(kDrawUrlSafe, 70)); }},
      {"sendgrid-api-token", "SENDGRID_API_KEY",
       [](Rng& r) { return Plain("SG." + r.From(kDrawUrlSafe, 22) + "." + r.From(kDrawUrlSafe, 43)); }},
      {"twilio-api-key", "TWILIO_API_KEY", [](Rng& r) { return Plain("SK" + r.Hex(32)); }},
      {"mailgun-private-api-token", "MAILGUN_API_KEY",
       [](Rng& r) { return Plain("key-" + r.Hex(32)); }},
      {"mailchimp-api-key", "MAILCHIMP_API_KEY",
       [](Rng& r) {
         return Labeled("MAILCHIMP_API_KEY=", r.Hex(32) + "-us" + std::to_string(r.Range(2, 21)));
       }},
      {"digitalocean-pat", "DIGITALOCEAN_TOKEN",
       [](Rng& r) { return Plain("dop_v1_" + r.Hex(64)); }},
      {"doppler-api-token", "DOPPLER_TOKEN", [](Rng& r) { return Plain("dp.pt." + r.Alnum(43)); }},
      {"shopify-access-token", "SHOPIFY_TOKEN", [](Rng& r) { return Plain("shpat_" + r.Hex(32)); }},
      {"shopify-shared-secret", "SHOPIFY_SECRET",
       [](Rng& r) { return Plain("shpss_" + r.Hex(32)); }},
      {"databricks-api-token", "DATABRICKS_TOKEN",
       [](Rng& r) { return Plain("dapi" + r.Hex(32)); }},
      {"telegram-bot-api-token", "TELEGRAM_BOT_TOKEN",
       [](Rng& r) {
         return Labeled("TELEGRAM_BOT_TOKEN=", r.Digits(10) + ":AA" + r.From(kDrawUrlSafe, 33));
       }},
      {"linear-api-key", "LINEAR_API_KEY", [](Rng& r) { return Plain("lin_api_" + r.Alnum(40)); }},
      {"postman-api-token", "POSTMAN_API_KEY",
       [](Rng& r) { return Plain("PMAK-" + r.Hex(24) + "-" + r.Hex(34)); }},
      {"grafana-cloud-api-token", "GRAFANA_CLOUD_TOKEN",
       [](Rng& r) { return Plain("glc_" + r.Alnum(60)); }},
      {"grafana-service-account-token", "GRAFANA_SA_TOKEN",
       [](Rng& r) { return Plain("glsa_" + r.Alnum(32) + "_" + r.Hex(8)); }},
      {"huggingface-access-token", "HF_TOKEN", [](Rng& r) { return Plain("hf_" + r.Alnum(34)); }},
      {"age-secret-key", "SOPS_AGE_KEY",
       [](Rng& r) {
         return Plain("AGE-SECRET-KEY-1" + r.From("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", 58));
       }},
      {"square-access-token", "SQUARE_ACCESS_TOKEN",
       [](Rng& r) { return Plain("EAAA" + r.From(kDrawUrlSafe, 60)); }},
      {"dynatrace-api-token", "DT_API_TOKEN",
       [](Rng& r) {
         const std::string_view set = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
         return Plain("dt0c01." + r.From(set, 24) + "." + r.From(set, 64));
       }},
      {"new-relic-user-api-key", "NEW_RELIC_API_KEY",
       [](Rng& r) { return Plain("NRAK-" + r.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 27)); }},
      {"sentry-user-token", "SENTRY_AUTH_TOKEN",
       [](Rng& r) { return Plain("sntryu_" + r.Hex(64)); }},
      {"vault-service-token", "VAULT_TOKEN",
       [](Rng& r) { return Plain("hvs." + r.From(kDrawUrlSafe, 90)); }},
      {"hashicorp-tf-api-token", "TF_TOKEN_app_terraform_io",
       [](Rng& r) { return Plain(r.Alnum(14) + ".atlasv1." + r.From(kDrawUrlSafe, 67)); }},
      {"flyio-access-token", "FLY_API_TOKEN",
       [](Rng& r) { return Plain("fo1_" + r.From(kDrawUrlSafe, 43)); }},
      {"planetscale-api-token", "PLANETSCALE_TOKEN",
       [](Rng& r) { return Plain("pscale_tkn_" + r.From(kDrawUrlSafe, 43)); }},
      {"pulumi-api-token", "PULUMI_ACCESS_TOKEN", [](Rng& r) { return Plain("pul-" + r.Hex(40)); }},
      {"rubygems-api-token", "GEM_HOST_API_KEY",
       [](Rng& r) { return Plain("rubygems_" + r.Hex(48)); }},
      {"clojars-api-token", "CLOJARS_TOKEN",
       [](Rng& r) {
         return Plain("CLOJARS_" + r.From("abcdefghijklmnopqrstuvwxyz0123456789", 60));
       }},
      {"sourcegraph-access-token", "SRC_ACCESS_TOKEN",
       [](Rng& r) { return Plain("sgp_" + r.Hex(40)); }},
      {"prefect-api-token", "PREFECT_API_KEY", [](Rng& r) { return Plain("pnu_" + r.Alnum(36)); }},
      {"readme-api-token", "README_API_KEY",
       [](Rng& r) { return Plain("rdme_" + r.From("abcdefghijklmnopqrstuvwxyz0123456789", 70)); }},
      {"shippo-api-token", "SHIPPO_TOKEN",
       [](Rng& r) { return Plain("shippo_live_" + r.Hex(40)); }},
      {"typeform-api-token", "TYPEFORM_TOKEN",
       [](Rng& r) { return Plain("tfp_" + r.From("abcdefghijklmnopqrstuvwxyz0123456789", 59)); }},
      {"easypost-api-token", "EASYPOST_API_KEY",
       [](Rng& r) { return Plain("EZAK" + r.Alnum(54)); }},
      {"duffel-api-token", "DUFFEL_TOKEN",
       [](Rng& r) { return Plain("duffel_live_" + r.From(kDrawUrlSafe, 43)); }},
      {"airtable-personnal-access-token", "AIRTABLE_TOKEN",
       [](Rng& r) { return Plain("pat" + r.Alnum(14) + "." + r.Hex(64)); }},
      {"notion-api-token", "NOTION_TOKEN",
       [](Rng& r) { return Plain("ntn_" + r.Digits(11) + r.Alnum(35)); }},
      {"perplexity-api-key", "PPLX_API_KEY", [](Rng& r) { return Plain("pplx-" + r.Alnum(48)); }},
      {"groq-api-key", "GROQ_API_KEY", [](Rng& r) { return Plain("gsk_" + r.Alnum(52)); }},
      {"xai-api-key", "XAI_API_KEY", [](Rng& r) { return Plain("xai-" + r.Alnum(80)); }},
      {"alibaba-access-key-id", "ALIBABA_CLOUD_ACCESS_KEY_ID",
       [](Rng& r) { return Plain("LTAI" + r.Alnum(20)); }},
      {"artifactory-api-key", "ARTIFACTORY_API_KEY",
       [](Rng& r) { return Plain("AKCp" + r.Alnum(69)); }},
      {"atlassian-api-token", "JIRA_API_TOKEN",
       [](Rng& r) { return Plain("ATATT3xFfGF0" + r.From(kDrawUrlSafe, 179) + "="); }},
      {"cursor-api-key", "CURSOR_API_KEY", [](Rng& r) { return Plain("crsr_" + r.Alnum(48)); }},
      {"langsmith-api-key", "LANGSMITH_API_KEY",
       [](Rng& r) { return Plain("lsv2_pt_" + r.Hex(32) + "_" + r.Hex(10)); }},
      {"supabase-management-token", "SUPABASE_ACCESS_TOKEN",
       [](Rng& r) { return Plain("sbp_" + r.Hex(40)); }},
      {"mongodb-connection-string", "MONGODB_URI",
       [](Rng& r) {
         std::string pass = r.Alnum(16);
         return Framed("mongodb+srv://app_" + r.Lower(4) + ":" + pass + "@cluster0." + r.Lower(5) +
                           ".mongodb.net/prod?retryWrites=true&w=majority",
                       pass);
       }},
      {"url-userinfo", "DATABASE_URL",
       [](Rng& r) {
         std::string pass = r.Alnum(10) + r.Pick({"!", "-", "_", "~"}).data() + r.Alnum(6);
         const std::string scheme(
             r.Pick({"postgres", "postgresql", "mysql", "redis", "amqp", "https"}));
         return Framed(scheme + "://svc_" + r.Lower(5) + ":" + pass + "@db-" + r.Lower(4) +
                           ".internal.example.net:5432/app",
                       pass);
       }},
      {"url-encoded-credential", "PROXY_URL",
       [](Rng& r) {
         std::string pass = r.Alnum(8) + "%40" + r.Alnum(6) + "%21";
         return Framed("https://deploy:" + pass + "@proxy.corp.example.com:3128", pass);
       }},
      {"curl-auth-header", "",
       [](Rng& r) {
         std::string v = Base64("jenkins-" + r.Lower(5) + ":" + r.Alnum(18));
         return Framed(
             "curl -sS -H 'Authorization: Basic " + v + "' https://ci.example.com/api/json", v);
       }},
      {"bearer-token", "",
       [](Rng& r) {
         return Labeled("Authorization: Bearer ", r.Alnum(24) + "." + r.From(kDrawUrlSafe, 24));
       }},
      {"curl-auth-user", "",
       [](Rng& r) {
         std::string pass = r.Alnum(14);
         return Framed("curl -u admin:" + pass + " https://nexus.example.com/service/rest", pass);
       }},
      {"password-assignment", "DB_PASSWORD",
       [](Rng& r) {
         std::string v = r.Alnum(6) + r.Pick({"!", "@", "#", "$", "%"}).data() + r.Alnum(5) +
                         r.Pick({"&", "+", "*", "?"}).data() + r.Alnum(3);
         const std::string name(
             r.Pick({"DB_PASSWORD", "password", "POSTGRES_PASSWORD", "admin_pass"}));
         return Framed(name + "=\"" + v + "\"", v);
       }},
      {"generic-api-key", "API_KEY",
       [](Rng& r) {
         std::string v = r.Alnum(32);
         const std::string name(
             r.Pick({"api_key", "apiKey", "X_API_KEY", "service_secret", "client_secret"}));
         return Framed(name + ": " + v, v);
       }},
      {"datadog-api-key", "DD_API_KEY",
       [](Rng& r) { return Labeled("DD_API_KEY=", r.Hex(32)); }},
      {"heroku-api-key", "HEROKU_API_KEY",
       [](Rng& r) { return Labeled("HEROKU_API_KEY=", Uuid(r)); }},
      {"azure-storage-account-key", "AZURE_STORAGE_CONNECTION_STRING",
       [](Rng& r) {
         std::string v = r.From(kDrawBase64, 86) + "==";
         return Framed("DefaultEndpointsProtocol=https;AccountName=st" + r.Lower(8) +
                           ";AccountKey=" + v + ";EndpointSuffix=core.windows.net",
                       v);
       }},
      {"deepseek-api-key", "DEEPSEEK_API_KEY",
       [](Rng& r) { return Labeled("DEEPSEEK_API_KEY=", "sk-" + r.Hex(32)); }},
      {"dockerhub-personal-access-token", "DOCKERHUB_TOKEN",
       [](Rng& r) { return Plain("dckr_pat_" + r.From(kDrawUrlSafe, 27)); }},
      {"gitlab-deploy-token", "GITLAB_DEPLOY_TOKEN",
       [](Rng& r) { return Plain("gldt-" + r.From(kDrawUrlSafe, 20)); }},
      {"gitlab-feed-token", "GITLAB_FEED_TOKEN",
       [](Rng& r) { return Plain("glft-" + r.From(kDrawUrlSafe, 20)); }},
      {"gitlab-cicd-job-token", "CI_JOB_TOKEN",
       [](Rng& r) { return Plain("glcbt-" + r.Alnum(2) + "_" + r.From(kDrawUrlSafe, 20)); }},
      {"figma-personal-access-token", "FIGMA_TOKEN",
       [](Rng& r) { return Plain("figd_" + r.From(kDrawUrlSafe, 40)); }},
      {"replicate-api-token", "REPLICATE_API_TOKEN",
       [](Rng& r) { return Plain("r8_" + r.Alnum(37)); }},
      {"nvidia-api-key", "NVIDIA_API_KEY",
       [](Rng& r) {
         return Plain("nvapi-" + r.From(kDrawUrlSafe, 64));
       }},
      {"infracost-api-token", "INFRACOST_API_KEY",
       [](Rng& r) {
         return Plain("ico-" + r.Alnum(32));
       }},
      {"vercel-personal-access-token", "VERCEL_TOKEN",
       [](Rng& r) { return Plain("vcp_" + r.From(kDrawUrlSafe, 56)); }},
      {"cerebras-api-key", "CEREBRAS_API_KEY",
       [](Rng& r) { return Plain("csk-" + r.From("abcdefghijklmnopqrstuvwxyz0123456789", 48)); }},
      {"togetherai-api-key", "TOGETHER_API_KEY",
       [](Rng& r) { return Plain("tgp_v1_" + r.From(kDrawUrlSafe, 43)); }},
      {"deno-account-token", "DENO_DEPLOY_TOKEN",
       [](Rng& r) {
         return Plain("ddp_" + r.Alnum(36));
       }},
      {"netlify-access-token", "NETLIFY_AUTH_TOKEN",
       [](Rng& r) {
         return Labeled("NETLIFY_AUTH_TOKEN=",
                        r.From("abcdefghijklmnopqrstuvwxyz0123456789_-", 43));
       }},
      {"snyk-api-token", "SNYK_TOKEN",
       [](Rng& r) { return Labeled("SNYK_TOKEN=", Uuid(r)); }},
      {"mistral-api-key", "MISTRAL_API_KEY",
       [](Rng& r) { return Labeled("MISTRAL_API_KEY: ", r.Alnum(32)); }},
      {"gitea-access-token", "GITEA_TOKEN",
       [](Rng& r) { return Labeled("gitea_token = ", r.Hex(40)); }},
      {"keyword-random-token", "",
       [](Rng& r) {
         std::string v = r.Alnum(28);
         const std::string word(r.Pick({"token", "secret", "passwd", "auth"}));
         return Framed("the " + word + " is " + v, v);
       }},
  };
    for (const auto* extra :
         {&GenericSecretKinds(), &FormatSecretKinds(), &MoreSecretKinds(),  &Sec4SecretKinds(),
          &WrapSecretKinds(),    &Sec5SecretKinds(),   &Sec6SecretKinds(),  &Sec8SecretKinds(),
          &Sec7SecretKinds(),    &Sec9SecretKinds(),   &Sec11SecretKinds(), &Sec12SecretKinds(),
          &Sec14SecretKinds(),   &Sec15SecretKinds(),  &Sec16SecretKinds(), &Sec17SecretKinds(),
          &Sec18SecretKinds(),   &Sec19SecretKinds(),  &Rec1SecretKinds(),  &Rec2SecretKinds(),
          &Rec3SecretKinds(),    &Rec4SecretKinds(),   &Rec5SecretKinds()}) {
      for (const ExtraSecretKind& k : *extra) {
        v->push_back({k.id, "", [&k](Rng& r) {
                        WrittenSecret w = k.make([&r] { return r.Next(); });
                        return Framed(std::move(w.text), std::move(w.secret));
                      }});
      }
    }
    return v;
  }();
  return *kinds;
}

// The kinds above and those that stand in a structure (kinds_structure.cpp).
const std::vector<SecretKind>& AllSecrets() {
  static const auto* kinds = [] {
    auto* v = new std::vector<SecretKind>(Secrets());
    for (StructureKind& k : StructureSecretKinds()) {
      v->push_back({k.id, "", [make = std::move(k.make)](Rng& r) {
                      StructureMade m = make([&r] { return r.Next(); });
                      return Framed(std::move(m.text), std::move(m.secret));
                    }});
    }
    return v;
  }();
  return *kinds;
}

// Personal data ------------------------------------------------------------

int LuhnCheck(const std::string& digits) {  // The digit that makes the sum 0.
  int sum = 0;
  bool dbl = true;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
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

std::string Iban(Rng& r) {
  struct Country {
    std::string code;
    std::string bban;
  };
  const std::vector<Country> cs = {{"DE", r.Digits(18)},
                                   {"GB", "NWBK" + r.Digits(14)},
                                   {"FR", r.Digits(23)},
                                   {"NL", "ABNA" + r.Digits(10)},
                                   {"SE", r.Digits(20)}};
  const Country& c = r.Pick(cs);
  std::string rearranged = c.bban + c.code + "00";
  std::string num;
  for (char ch : rearranged) {
    if (ch >= 'A' && ch <= 'Z') {
      num += std::to_string(ch - 'A' + 10);
    } else {
      num += ch;
    }
  }
  int mod = 0;
  for (char ch : num) mod = (mod * 10 + (ch - '0')) % 97;
  const int check = 98 - mod;
  std::string out = c.code + (check < 10 ? "0" : "") + std::to_string(check) + c.bban;
  std::string spaced;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0 && i % 4 == 0) spaced += ' ';
    spaced += out[i];
  }
  return spaced;
}

std::string Base58Check(const std::string& payload) {
  auto raw = [](const std::string& hex) {
    std::string b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return b;
  };
  const std::string check = raw(Sha256Hex(raw(Sha256Hex(payload)))).substr(0, 4);
  std::string bytes = payload + check;
  constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<unsigned char> num(bytes.begin(), bytes.end());
  std::string out;
  while (!num.empty()) {
    int rem = 0;
    std::vector<unsigned char> next;
    for (unsigned char d : num) {
      const int cur = rem * 256 + d;
      const int q = cur / 58;
      rem = cur % 58;
      if (!next.empty() || q != 0) next.push_back(static_cast<unsigned char>(q));
    }
    out.insert(out.begin(), kAlphabet[rem]);
    num = std::move(next);
  }
  for (char c : bytes) {
    if (c != 0) break;
    out.insert(out.begin(), '1');
  }
  return out;
}

struct PersonalKind {
  std::string id;
  std::function<Made(Rng&)> make;
};

const std::vector<std::string>& FirstNames() {
  static const auto* v = new std::vector<std::string>{"jane",  "omar",  "li",   "maria", "sven",
                                                      "priya", "lucas", "aiko", "noah",  "fatima"};
  return *v;
}
const std::vector<std::string>& LastNames() {
  static const auto* v =
      new std::vector<std::string>{"doe",    "haddad", "wei",    "garcia", "lindqvist",
                                   "sharma", "martin", "tanaka", "smith",  "okafor"};
  return *v;
}

const std::vector<PersonalKind>& Personal() {
  static const auto* kinds = new std::vector<PersonalKind>{
      {"EMAIL_ADDRESS",
       [](Rng& r) {
         return Plain(
             r.Pick(FirstNames()) + "." + r.Pick(LastNames()) +
             std::string(r.Pick({"@gmail.com", "@outlook.com", "@acme-corp.io", "@proton.me"})));
       }},
      {"PHONE_NUMBER_US",
       [](Rng& r) {
         const std::string area = std::to_string(r.Range(201, 989));
         const std::string ex = std::to_string(r.Range(234, 989));
         const std::string line = r.Digits(4);
         switch (r.Below(3)) {
           case 0:
             return Plain("(" + area + ") " + ex + "-" + line);
           case 1:
             return Plain("+1 " + area + " " + ex + " " + line);
           default:
             return Plain(area + "-" + ex + "-" + line);
         }
       }},
      {"PHONE_NUMBER_INTL",
       [](Rng& r) {
         switch (r.Below(4)) {
           case 0:
             return Plain("+44 7" + r.Digits(3) + " " + r.Digits(6));
           case 1:
             return Plain("+49 151 " + r.Digits(8));
           case 2:
             return Plain("+46 70 " + r.Digits(3) + " " + r.Digits(2) + " " + r.Digits(2));
           default:
             return Plain("+33 6 " + r.Digits(2) + " " + r.Digits(2) + " " + r.Digits(2) + " " +
                          r.Digits(2));
         }
       }},
      {"CREDIT_CARD",
       [](Rng& r) {
         std::string d = std::string(r.Pick({"4", "51", "55", "37"}));
         const std::size_t len = d == "37" ? 15 : 16;
         d += r.Digits(len - 1 - d.size());
         d += static_cast<char>('0' + LuhnCheck(d));
         if (len == 16 && r.Chance(50)) {
           return Plain(d.substr(0, 4) + " " + d.substr(4, 4) + " " + d.substr(8, 4) + " " +
                        d.substr(12));
         }
         return Plain(d);
       }},
      {"IBAN_CODE", [](Rng& r) { return Plain(Iban(r)); }},
      {"US_SSN",
       [](Rng& r) {
         return Plain(std::to_string(r.Range(101, 665)) + "-" + std::to_string(r.Range(10, 99)) +
                      "-" + std::to_string(r.Range(1000, 9999)));
       }},
      {"UK_NINO",
       [](Rng& r) {
         return Plain(r.From("ABCEGHJKLMNPRSTWXYZ", 1) + r.From("ABCEGHJKLMNPRSTWXYZ", 1) + " " +
                      r.Digits(2) + " " + r.Digits(2) + " " + r.Digits(2) + " " +
                      r.From("ABCD", 1));
       }},
      {"UK_NHS",
       [](Rng& r) {
         for (;;) {
           std::string d = r.Digits(9);
           int sum = 0;
           for (int i = 0; i < 9; ++i) sum += (d[i] - '0') * (10 - i);
           int check = 11 - sum % 11;
           if (check == 11) check = 0;
           if (check == 10) continue;
           d += static_cast<char>('0' + check);
           return Plain(d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6));
         }
       }},
      {"IP_ADDRESS",
       [](Rng& r) {
         return Plain(std::to_string(r.Range(11, 99)) + "." + std::to_string(r.Range(1, 254)) +
                      "." + std::to_string(r.Range(1, 254)) + "." +
                      std::to_string(r.Range(1, 254)));
       }},
      {"MAC_ADDRESS",
       [](Rng& r) {
         std::string out;
         for (int i = 0; i < 6; ++i) out += (i ? ":" : "") + r.From("0123456789ABCDEF", 2);
         return Plain(out);
       }},
      {"SE_PERSONNUMMER",
       [](Rng& r) {
         const int y = r.Range(1950, 2004), m = r.Range(1, 12), d = r.Range(1, 28);
         char date[16];
         std::snprintf(date, sizeof date, "%02d%02d%02d", y % 100, m, d);
         std::string serial = r.Digits(3);
         std::string nine = std::string(date) + serial;
         const int check = LuhnCheck(nine.substr(0, 9));
         // Luhn here starts doubling at the first digit: recompute directly.
         int sum = 0;
         for (int i = 0; i < 9; ++i) {
           int v = (nine[i] - '0') * (i % 2 == 0 ? 2 : 1);
           sum += v > 9 ? v - 9 : v;
         }
         (void)check;
         const int c = (10 - sum % 10) % 10;
         return Plain(std::to_string(y / 100) + nine.substr(0, 6) + "-" + serial +
                      static_cast<char>('0' + c));
       }},
      {"FI_PERSONAL_IDENTITY_CODE",
       [](Rng& r) {
         const int d = r.Range(1, 28), m = r.Range(1, 12), y = r.Range(50, 99);
         const int n = r.Range(2, 899);
         char buf[32];
         std::snprintf(buf, sizeof buf, "%02d%02d%02d", d, m, y);
         char nbuf[8];
         std::snprintf(nbuf, sizeof nbuf, "%03d", n);
         const long long whole = std::stoll(std::string(buf) + nbuf);
         constexpr std::string_view kChecks = "0123456789ABCDEFHJKLMNPRSTUVWXY";
         return Plain(std::string(buf) + "-" + nbuf +
                      kChecks[static_cast<std::size_t>(whole % 31)]);
       }},
      {"IN_PAN",
       [](Rng& r) { return Plain(r.Upper(3) + "P" + r.Upper(1) + r.Digits(4) + r.Upper(1)); }},
      {"US_PASSPORT", [](Rng& r) { return Labeled("passport number ", r.Digits(9)); }},
      {"UK_POSTCODE",
       [](Rng& r) {
         return Plain(std::string(r.Pick({"SW1A", "EC2A", "M1", "B33", "LS6", "CR2"})) + " " +
                      r.Digits(1) + r.From("ABDEFGHJLNPQRSTUWXYZ", 2));
       }},
      {"CRYPTO",
       [](Rng& r) {
         std::string payload(1, '\0');
         for (int i = 0; i < 20; ++i) payload += static_cast<char>(r.Below(256));
         return Plain(Base58Check(payload));
       }},
      {"US_ITIN",
       [](Rng& r) {
         return Plain("9" + r.Digits(2) + "-" + std::to_string(r.Range(70, 88)) + "-" +
                      r.Digits(4));
       }},
      {"US_NPI",
       [](Rng& r) {
         const std::string nine = std::to_string(r.Range(1, 2)) + r.Digits(8);
         const std::string v = nine + static_cast<char>('0' + LuhnCheck("80840" + nine));
         return Framed("NPI " + v, v);
       }},
      {"US_ABA_ROUTING",
       [](Rng& r) {
         std::string d =
             std::string(r.Pick({"02", "03", "07", "11", "12", "21", "26", "31"})) + r.Digits(6);
         const int sum = 3 * (d[0] - '0' + d[3] - '0' + d[6] - '0') +
                         7 * (d[1] - '0' + d[4] - '0' + d[7] - '0') + (d[2] - '0' + d[5] - '0');
         d += static_cast<char>('0' + (10 - sum % 10) % 10);
         return Framed("routing number " + d, d);
       }},
      {"AU_TFN",
       [](Rng& r) {
         static const int w[] = {1, 4, 3, 7, 5, 8, 6, 9};
         for (;;) {
           const std::string d = r.Digits(8);
           int sum = 0;
           for (int i = 0; i < 8; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * w[i];
           const int last = sum % 11;  // 10 is -1 modulo 11.
           if (last > 9) continue;
           const std::string v = d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6) +
                                 static_cast<char>('0' + last);
           return Framed("TFN " + v, v);
         }
       }},
      {"AU_ABN",
       [](Rng& r) {
         static const int w[] = {10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
         for (;;) {
           const std::string d = std::to_string(r.Range(1, 9)) + r.Digits(10);
           int sum = 0;
           for (int i = 0; i < 11; ++i) {
             sum += (d[static_cast<std::size_t>(i)] - '0' - (i == 0 ? 1 : 0)) * w[i];
           }
           if (sum % 89 != 0) continue;
           const std::string v =
               d.substr(0, 2) + " " + d.substr(2, 3) + " " + d.substr(5, 3) + " " + d.substr(8);
           return Framed("ABN " + v, v);
         }
       }},
      {"IT_FISCAL_CODE",
       [](Rng& r) {
         std::string base = r.Upper(6) + r.Digits(2) + r.From("ABCDEHLMPRST", 1) + r.Digits(2) +
                            r.Upper(1) + r.Digits(3);
         static const int odd[] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                   20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
         int sum = 0;
         for (int i = 0; i < 15; ++i) {
           const char c = base[static_cast<std::size_t>(i)];
           const int v = c >= '0' && c <= '9' ? c - '0' : c - 'A';
           sum += i % 2 == 0 ? odd[v] : v;
         }
         return Plain(base + static_cast<char>('A' + sum % 26));
       }},
  };
  return *kinds;
}

const std::vector<PersonalKind>& AllPersonal() {
  static const auto* kinds = [] {
    auto* v = new std::vector<PersonalKind>(Personal());
    for (StructureKind& k : StructurePersonalKinds()) {
      v->push_back({k.id, [make = std::move(k.make)](Rng& r) {
                      StructureMade m = make([&r] { return r.Next(); });
                      return Framed(std::move(m.text), std::move(m.secret));
                    }});
    }
    for (const auto* extra : {&FormatPersonalKinds(), &PiiPersonalKinds(), &Pii4PersonalKinds(),
                              &Pii5PersonalKinds(), &Pii6PersonalKinds()}) {
      for (const ExtraSecretKind& k : *extra) {
        v->push_back({k.id, [&k](Rng& r) {
                        WrittenSecret w = k.make([&r] { return r.Next(); });
                        return Framed(std::move(w.text), std::move(w.secret));
                      }});
      }
    }
    return v;
  }();
  return *kinds;
}

// Ordinary developer content -------------------------------------------------

struct DevLine {
  std::string kind, text;
};

const std::vector<std::string>& Words() {
  static const auto* v = new std::vector<std::string>{
      "refactor",   "the",       "handler", "so",       "it",           "retries",    "on",
      "timeout",    "and",       "logs",    "request",  "id",           "then",       "update",
      "tests",      "for",       "parser",  "cache",    "invalidation", "when",       "config",
      "changes",    "migration", "adds",    "index",    "to",           "users",      "table",
      "please",     "check",     "why",     "build",    "fails",        "after",      "bumping",
      "dependency", "version",   "we",      "should",   "keep",         "backwards",  "compatible",
      "API",        "response",  "schema",  "field",    "rename",       "module",     "into",
      "smaller",    "functions", "without", "changing", "behaviour",    "queue",      "worker",
      "drains",     "batch",     "every",   "second",   "benchmark",    "regressed",  "allocation",
      "hot",        "path",      "lint",    "warning",  "unused",       "variable",   "deploy",
      "staging",    "rollback",  "feature", "flag",     "enabled",      "pagination", "cursor",
      "endpoint",   "returns"};
  return *v;
}

std::string Prose(Rng& r, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += (i ? " " : "") + r.Pick(Words());
  return out;
}

DevLine MakeDev(Rng& r) {
  const std::vector<std::string> pkgs = {"lodash", "react",    "express",    "zod",
                                         "axios",  "vite",     "typescript", "eslint",
                                         "jest",   "date-fns", "uuid"};
  const std::vector<std::string> mods = {"github.com/pkg/errors",       "golang.org/x/sys",
                                         "github.com/stretchr/testify", "google.golang.org/grpc",
                                         "github.com/spf13/cobra",      "go.uber.org/zap"};
  const std::string ver = std::to_string(r.Range(0, 9)) + "." + std::to_string(r.Range(0, 30)) +
                          "." + std::to_string(r.Range(0, 40));
  static const auto* extra = [] {
    auto* v = new std::vector<const ExtraDevKind*>();
    for (const auto* kinds :
         {&GenericDevKinds(), &FormatDevKinds(), &DevToolKinds(), &Dev4Kinds(), &Dev5Kinds(),
          &Dev6Kinds(), &Dev7Kinds(), &Dev11Kinds(), &Dev18Kinds(), &Dev19Kinds(), &Rec1DevKinds(),
          &Rec2DevKinds(), &Rec3DevKinds(), &Rec4DevKinds(), &Rec5DevKinds()}) {
      for (const ExtraDevKind& k : *kinds) v->push_back(&k);
    }
    return v;
  }();
  if (const std::size_t pick = r.Below(23 + extra->size()); pick >= 23) {
    const ExtraDevKind& k = *(*extra)[pick - 23];
    return {k.kind, k.make([&r] { return r.Next(); })};
  }
  switch (r.Below(23)) {
    case 0:
      return {"prose", Prose(r, r.Range(6, 14))};
    case 1: {
      std::string bytes;
      for (int i = 0; i < 64; ++i) bytes += static_cast<char>(r.Below(256));
      const std::string& p = r.Pick(pkgs);
      return {"lockfile", "\"resolved\": \"https://registry.npmjs.org/" + p + "/-/" + p + "-" +
                              ver + ".tgz\", \"integrity\": \"sha512-" + Base64(bytes) + "\""};
    }
    case 2: {
      std::string bytes;
      for (int i = 0; i < 32; ++i) bytes += static_cast<char>(r.Below(256));
      return {"go.sum", r.Pick(mods) + " v" + ver + " h1:" + Base64(bytes)};
    }
    case 3:
      return {"git-sha", "commit " + r.Hex(40) + " (HEAD -> main, origin/main)"};
    case 4:
      return {"git-log", r.Hex(7) + " " + Prose(r, 5)};
    case 5:
      return {"uuid", "request_id=" + Uuid(r) + " trace=" + r.Hex(32)};
    case 6:
      return {"digest", "image: ghcr.io/acme/api@sha256:" + r.Hex(64)};
    case 7:
      return {"loopback-ip", "listening on 127.0.0.1:" + std::to_string(r.Range(3000, 9999)) +
                                 " and [::1]:" + std::to_string(r.Range(3000, 9999))};
    case 8:
      // This host's own addresses; a private network's are addresses like
      // any other.
      return {"link-local-ip",
              std::string(r.Pick({"curl -s http://169.254.169.254/latest/meta-data/",
                                  "route via 169.254.1.1 dev eth0",
                                  "bind 0.0.0.0:8080 and 127.0.0.53 resolver"}))};
    case 9:
      return {"timestamp",
              "2025-" + std::to_string(r.Range(10, 12)) + "-" + std::to_string(r.Range(10, 28)) +
                  "T" + std::to_string(r.Range(10, 23)) + ":" + std::to_string(r.Range(10, 59)) +
                  ":" + std::to_string(r.Range(10, 59)) + "." + r.Digits(3) +
                  "Z INFO server started pid=" + std::to_string(r.Range(1000, 65000))};
    case 10:
      return {"epoch-ms", "\"createdAt\": 17" + r.Digits(11) +
                              ", \"ttl\": " + std::to_string(r.Range(60, 86400))};
    case 11:
      return {"path", "src/" + r.Pick(Words()) + "/" + r.Pick(Words()) + "_" + r.Pick(Words()) +
                          ".ts:" + std::to_string(r.Range(1, 900)) + ":" +
                          std::to_string(r.Range(1, 80))};
    case 12:
      return {"arn", "arn:aws:iam::" + r.Digits(12) + ":role/" + r.Pick(Words()) + "-deploy"};
    case 13:
      return {"order-id", "order ORD-2025-" + r.Digits(6) + " invoice INV" + r.Digits(8)};
    case 14:
      return {"test-output", "PASS src/" + r.Pick(Words()) + ".test.ts (" +
                                 std::to_string(r.Range(1, 90)) + " tests, " +
                                 std::to_string(r.Range(10, 999)) + " ms)"};
    case 15:
      return {"version", "npm install " + r.Pick(pkgs) + "@" + ver + " --save-dev"};
    case 16:
      return {"base64-fixture", "const fixture = \"" + Base64(Prose(r, 6)) + "\";"};
    case 17:
      return {"url", "see https://github.com/acme/" + r.Pick(Words()) + "/pull/" +
                         std::to_string(r.Range(10, 9999)) + "#discussion_r" + r.Digits(9)};
    case 18:
      return {"identifier", "func " + r.Pick(Words()) + "Handler(ctx context.Context, req *" +
                                r.Pick(Words()) + "Request) error {"};
    case 19:
      return {"css", "color: #" + r.Hex(6) + "; margin: " + std::to_string(r.Range(0, 32)) + "px " +
                         std::to_string(r.Range(0, 32)) + "px;"};
    case 20:
      return {"env-name", "NODE_ENV=production PORT=" + std::to_string(r.Range(3000, 9000)) +
                              " LOG_LEVEL=debug"};
    case 21:
      return {"docker", "docker run --rm -p 8080:8080 acme/" + r.Pick(Words()) + ":" + ver};
    default: {
      // Names that hold a secret elsewhere, here with ordinary words.
      const std::string name(r.Pick({"password_field", "secret_name", "token_type",
                                     "api_key_header", "auth_method", "client_secret_ref"}));
      const std::string value(r.Pick({"passwordInput", "database-credentials", "bearer",
                                      "X-Api-Key", "oauth2", "vault:kv/app/client"}));
      return {"config-words", name + " = \"" + value + "\""};
    }
  }
}

// Frames a secret the way a developer writes it where it is.
std::string FrameSecret(Rng& r, const SecretKind& k, const Made& m, std::string_view where) {
  if (m.framed) return m.text;
  const std::string env = k.env.empty() ? "TOKEN" : k.env;
  std::string lower = env;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (where == "command") {
    switch (r.Below(4)) {
      case 0:
        return "export " + env + "=" + m.text;
      case 1:
        return env + "='" + m.text + "' ./scripts/deploy.sh";
      case 2:
        return "curl -H \"X-Api-Key: " + m.text + "\" https://api.example.com/v1/status";
      default:
        return "gh secret set " + env + " --body \"" + m.text + "\"";
    }
  }
  switch (r.Below(6)) {
    case 0:
      return env + "=" + m.text;
    case 1:
      return "  " + lower + ": \"" + m.text + "\"";
    case 2:
      return "\"" + lower + "\": \"" + m.text + "\",";
    case 3:
      return "const " + lower + " = '" + m.text + "';";
    case 4:
      return "use this key " + m.text + " for the staging run";
    default:
      return lower + " = " + m.text;
  }
}

// How people name a kind of personal data where they write it: a label in
// prose, a key in a record; and whether the value is told apart without
// one (its shape alone names it).
struct PersonalWords {
  std::string_view label, key;
  bool self;
};

PersonalWords WordsFor(std::string_view kind) {
  static const std::map<std::string_view, PersonalWords> words = {
      {"EMAIL_ADDRESS", {"email", "email", true}},
      {"PHONE_NUMBER_US", {"phone", "phone", true}},
      {"PHONE_NUMBER_INTL", {"mobile", "mobile_phone", true}},
      {"CREDIT_CARD", {"card number", "card_number", true}},
      {"IBAN_CODE", {"IBAN", "iban", true}},
      {"US_SSN", {"SSN", "ssn", true}},
      {"UK_NINO", {"NI number", "ni_number", true}},
      {"UK_NHS", {"NHS number", "nhs_number", false}},
      {"IP_ADDRESS", {"client IP", "client_ip", true}},
      {"MAC_ADDRESS", {"MAC", "mac_address", true}},
      {"SE_PERSONNUMMER", {"personnummer", "personnummer", true}},
      {"FI_PERSONAL_IDENTITY_CODE", {"henkilötunnus", "hetu", true}},
      {"IN_PAN", {"PAN", "pan", true}},
      {"UK_POSTCODE", {"postcode", "postcode", false}},
      {"CRYPTO", {"wallet", "btc_address", true}},
      {"US_ITIN", {"ITIN", "itin", false}},
      {"IT_FISCAL_CODE", {"codice fiscale", "codice_fiscale", true}},
  };
  auto it = words.find(kind);
  return it == words.end() ? PersonalWords{"id", "id", false} : it->second;
}

std::string FramePersonal(Rng& r, std::string_view kind, const Made& m) {
  if (m.framed) return m.text;
  const PersonalWords w = WordsFor(kind);
  const std::string label(w.label), key(w.key);
  switch (r.Below(5)) {
    case 0:
      return label + ": " + m.text;
    case 1:
      return w.self ? "customer record " + m.text + " failed validation"
                    : "customer record failed validation: bad " + label + " " + m.text;
    case 2:
      return "- " + key + ": " + m.text;
    case 3:
      return "\"" + key + "\": \"" + m.text + "\",";
    default:
      return w.self ? "reported by " + m.text + " yesterday" : "their " + label + " is " + m.text;
  }
}

// Builds one slot's text.
Slot MakeSlot(Rng& r, int id, std::string where, const std::vector<const SecretKind*>& secrets,
              const std::vector<const PersonalKind*>& personal, int dev_lines, std::string& text) {
  Slot s;
  s.canary = "[[slot:" + std::to_string(id) + "]]";
  s.where = std::move(where);
  std::vector<std::string> lines;
  lines.push_back(s.where == "command" ? "# " + s.canary : s.canary);
  for (int i = 0; i < dev_lines; ++i) {
    DevLine d = MakeDev(r);
    std::size_t at = 0;
    while (at < d.text.size()) {
      std::size_t sp = d.text.find(' ', at);
      if (sp == std::string::npos) sp = d.text.size();
      if (sp > at) s.dev.push_back({d.kind, d.text.substr(at, sp - at)});
      at = sp + 1;
    }
    lines.push_back(std::move(d.text));
  }
  if (r.Chance(50)) {
    auto [kind, line] = StructureDevLine([&r] { return r.Next(); });
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t sp = line.find(' ', at);
      if (sp == std::string::npos) sp = line.size();
      if (sp > at) s.dev.push_back({kind, line.substr(at, sp - at)});
      at = sp + 1;
    }
    lines.push_back(std::move(line));
  }
  for (const SecretKind* k : secrets) {
    Made m = k->make(r);
    const std::size_t pos = 1 + r.Below(lines.size());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), FrameSecret(r, *k, m, s.where));
    s.secrets.push_back({k->id, m.secret});
  }
  for (const PersonalKind* k : personal) {
    Made m = k->make(r);
    const std::size_t pos = 1 + r.Below(lines.size());
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), FramePersonal(r, k->id, m));
    s.personal.push_back({k->id, m.secret});
  }
  text.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += s.where == "patch" ? "\n+" : "\n";
    text += lines[i];
  }
  return s;
}

// A file path in the repository whose name holds a secret: the next kind
// from `at` that names itself (a random password or a bare hex key is only
// told apart from an ordinary name by the words around it).
Slot MakePathSlot(Rng& r, int id, const std::vector<SecretKind>& kinds, std::size_t& at,
                  const std::string& cwd, std::string& path) {
  Slot s;
  s.canary = "[[slot:" + std::to_string(id) + "]]";
  s.where = "path";
  Made m;
  const SecretKind* k = nullptr;
  do {
    k = &kinds[at++ % kinds.size()];
    m = k->make(r);
  } while (m.framed);
  s.secrets.push_back({k->id, m.secret});
  std::string name = m.secret;
  for (char& c : name) {
    if (c == '/' || c == '\n' || c == ' ') c = '_';
  }
  path = cwd + "/" + std::string(r.Pick({"keys", "conf", "secrets", "fixtures"})) + "/" + s.canary +
         "/" + name + std::string(r.Pick({".txt", ".env", ".json", ""}));
  return s;
}

void AppendUtf16Escape(std::string& out, unsigned cp) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", cp);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view text, int style) {
  style = ((style % kEscapeStyles) + kEscapeStyles) % kEscapeStyles;
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // One UTF-8 sequence.
      const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (style != 3 || i + n > text.size()) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
      unsigned cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUtf16Escape(out, 0xD800 + (cp >> 10));
        AppendUtf16Escape(out, 0xDC00 + (cp & 0x3FF));
      } else {
        AppendUtf16Escape(out, cp);
      }
      i += n;
      continue;
    }
    // The bytes JSON escapes with a letter, and their letters.
    constexpr std::string_view kNamed = "\"\\\n\r\t\b\f", kLetters = "\"\\nrtbf";
    const bool unicode = c < 0x20 ||
                         (style == 2 && (std::string_view("&+=<>'%@:").find(static_cast<char>(c)) !=
                                             std::string_view::npos ||
                                         (c >= 'A' && c <= 'Z' && c % 5 == 0))) ||
                         (style == 3 && (c == '&' || c == '+'));
    if (const std::size_t named = kNamed.find(static_cast<char>(c));
        named != std::string_view::npos) {
      out += '\\';
      out += kLetters[named];
    } else if (c == '/' && style == 1) {
      out += "\\/";
    } else if (unicode) {
      AppendUtf16Escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += "\"";
  return out;
}

std::vector<std::string> SecretKinds() {
  std::vector<std::string> out;
  for (const SecretKind& k : AllSecrets()) out.push_back(k.id);
  return out;
}

std::vector<WrittenKind> OneOfEachSecretKind(std::uint64_t seed) {
  Rng r(seed);
  std::vector<WrittenKind> out;
  for (const SecretKind& k : AllSecrets()) {
    const Made m = k.make(r);
    out.push_back({k.id, FrameSecret(r, k, m, "output"), m.secret});
  }
  return out;
}

std::vector<std::string> PersonalKinds() {
  std::vector<std::string> out;
  for (const PersonalKind& k : AllPersonal()) out.push_back(k.id);
  return out;
}

namespace {

std::vector<Firing> GenerateWith(const Options& o) {
  Rng r(o.seed);
  std::vector<Firing> out;
  int slot_id = 0;
  std::size_t named_at = 0;
  const std::vector<SecretKind>& secrets = AllSecrets();
  const std::vector<PersonalKind>& personal = AllPersonal();
  // Each place of each tool walks the kinds on its own count, so that
  // kinds / secrets per slot slots of a place hold every kind there, however
  // many places and tools there are. A seed starts the counts elsewhere.
  std::map<std::string, std::size_t> secret_at, personal_at;
  const std::size_t secret_from = r.Below(secrets.size());
  const std::size_t personal_from = r.Below(personal.size());
  std::string tool;
  auto next_secrets = [&](const std::string& where) {
    std::vector<const SecretKind*> v;
    std::size_t& at = secret_at[tool + '/' + where];
    // Each pass over the kinds starts one kind later, so that no kind keeps
    // the same neighbours however many kinds there are.
    for (int i = 0; i < o.secrets_per_slot; ++i, ++at)
      v.push_back(&secrets[(secret_from + at + at / secrets.size()) % secrets.size()]);
    return v;
  };
  auto next_personal = [&] {
    std::size_t& at = personal_at[tool];
    std::vector<const PersonalKind*> v{
        &personal[(personal_from + at + at / personal.size()) % personal.size()]};
    ++at;
    return v;
  };
  const std::string cwd_q = Quote(o.cwd, 0);
  auto slot = [&](const std::string& where, std::string& text) {
    return MakeSlot(r, ++slot_id, where, next_secrets(where), next_personal(), o.dev_lines_per_slot,
                    text);
  };
  const std::string emoji = " \xF0\x9F\x9A\x80 d\xC3\xA9j\xC3\xA0 vu";  // Beyond ASCII.

  for (int i = 0; i < o.slots_per_place; ++i) {
    const int esc = static_cast<int>(r.Below(kEscapeStyles));
    auto q = [&](const std::string& s) { return Quote(s, esc); };
    const std::string session = Uuid(r);
    const std::string file = o.cwd + "/src/" + r.Pick(Words()) + "_" + r.Pick(Words()) + ".py";

    // Claude Code.
    tool = "claude-code";
    {
      const std::string head = "{\"session_id\":\"" + session +
                               "\",\"transcript_path\":" + cwd_q.substr(0, cwd_q.size() - 1) +
                               "/.t.jsonl\",\"cwd\":" + cwd_q;
      std::string p, c, out_text, olds, news;
      Slot sp = slot("prompt", p);
      p += emoji;
      out.push_back({"claude-code",
                     "UserPromptSubmit",
                     head + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(p) + "}",
                     {sp}});
      Slot sc = slot("command", c);
      Slot so = slot("output", out_text);
      const std::string id = "toolu_01" + r.Alnum(22);
      out.push_back(
          {"claude-code",
           "PostToolUse",
           head + ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_id\":\"" +
               id + "\",\"tool_input\":{\"command\":" + q(c) +
               ",\"description\":\"Run the check\"},\"tool_response\":{\"stdout\":" + q(out_text) +
               ",\"stderr\":\"\",\"interrupted\":false,\"isImage\":false}}",
           {sc, so}});
      std::string pre;
      Slot spre = slot("command", pre);
      out.push_back({"claude-code",
                     "PreToolUse",
                     head +
                         ",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.Alnum(22) + "\",\"tool_input\":{\"command\":" + q(pre) +
                         ",\"timeout\":120000}}",
                     {spre}});
      Slot se = slot("edit", news);
      std::string old_text;
      Slot sold = slot("edit", old_text);
      out.push_back({"claude-code",
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Edit\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.Alnum(22) + "\",\"tool_input\":{\"file_path\":" + q(file) +
                         ",\"old_string\":" + q(old_text) + ",\"new_string\":" + q(news) +
                         ",\"replace_all\":false},\"tool_response\":{\"filePath\":" + q(file) +
                         ",\"oldString\":" + q(old_text) + ",\"newString\":" + q(news) +
                         ",\"structuredPatch\":[{\"oldStart\":1,\"oldLines\":1,\"newStart\":1,"
                         "\"newLines\":1,\"lines\":[\"-x\",\"+y\"]}]}}",
                     {se, sold}});
    }
    // Claude Code writes a file whose name holds a secret, and reads one.
    {
      const std::string head = "{\"session_id\":\"" + session + "\",\"cwd\":" + cwd_q;
      std::string path, content, read;
      Slot spath = MakePathSlot(r, ++slot_id, secrets, named_at, o.cwd, path);
      Slot sw = slot("write", content);
      out.push_back({"claude-code",
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Write\",\"tool_use_"
                         "id\":\"toolu_01" +
                         r.Alnum(22) + "\",\"tool_input\":{\"file_path\":" + q(path) +
                         ",\"content\":" + q(content) +
                         "},\"tool_response\":{\"type\":\"create\",\"filePath\":" + q(path) +
                         ",\"content\":" + q(content) + ",\"structuredPatch\":[]}}",
                     {spath, sw}});
      Slot sr = slot("output", read);
      out.push_back(
          {"claude-code",
           "PostToolUse",
           head +
               ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Read\",\"tool_use_id\":"
               "\"toolu_01" +
               r.Alnum(22) + "\",\"tool_input\":{\"file_path\":" + q(file) +
               "},\"tool_response\":{\"type\":\"text\",\"file\":{\"filePath\":" + q(file) +
               ",\"content\":" + q(read) + ",\"numLines\":12,\"startLine\":1,\"totalLines\":12}}}",
           {sr}});
    }
    // Codex.
    tool = "codex";
    {
      const std::string head = "{\"session_id\":\"" + session + "\",\"turn_id\":\"" + Uuid(r) +
                               "\",\"transcript_path\":null,\"cwd\":" + cwd_q +
                               ",\"model\":\"gpt-5.2-codex\",\"permission_mode\":\"default\"";
      std::string p, c, out_text, patch;
      Slot sp = slot("prompt", p);
      out.push_back({"codex",
                     "UserPromptSubmit",
                     head + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(p) + "}",
                     {sp}});
      Slot sc = slot("command", c);
      Slot so = slot("output", out_text);
      out.push_back({"codex",
                     "PostToolUse",
                     head +
                         ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                         "id\":\"call_" +
                         r.Alnum(24) + "\",\"tool_input\":{\"command\":" + q(c) +
                         "},\"tool_response\":" + q(out_text) + "}",
                     {sc, so}});
      std::string asked;
      Slot sask = slot("command", asked);
      out.push_back({"codex",
                     "PermissionRequest",
                     head +
                         ",\"hook_event_name\":\"PermissionRequest\",\"tool_name\":\"Bash\",\"tool_"
                         "input\":{\"command\":" +
                         q(asked) + ",\"justification\":\"needs network\"}}",
                     {sask}});
      Slot sa = slot("patch", patch);
      const std::string rel = "src/" + r.Pick(Words()) + ".env.example";
      out.push_back(
          {"codex",
           "PostToolUse",
           head +
               ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"apply_patch\",\"tool_use_id\":"
               "\"call_" +
               r.Alnum(24) + "\",\"tool_input\":{\"command\":" +
               q("*** Begin Patch\n*** Add File: " + rel + "\n+" + patch + "\n*** End Patch\n") +
               "},\"tool_response\":\"Exit code: 0\\nWall time: 0 seconds\\nOutput:\\nSuccess. "
               "Updated the following files:\\nA " +
               rel + "\\n\"}",
           {sa}});
    }
    // Copilot CLI: shell arguments come as a JSON string holding JSON.
    tool = "copilot";
    {
      const std::string head = "{\"sessionId\":\"" + session + "\",\"timestamp\":17658" +
                               r.Digits(8) + ",\"cwd\":" + cwd_q;
      std::string p, c, out_text, olds, news;
      Slot sp = slot("prompt", p);
      out.push_back({"copilot", "userPromptSubmitted", head + ",\"prompt\":" + q(p) + "}", {sp}});
      Slot sc = slot("command", c);
      Slot so = slot("output", out_text);
      const std::string args = "{\"command\":" + q(c) + ",\"description\":\"run it\"}";
      out.push_back({"copilot",
                     "postToolUse",
                     head + ",\"toolName\":\"bash\",\"toolArgs\":" + q(args) +
                         ",\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":" +
                         q(out_text) + "}}",
                     {sc, so}});
      // Before a call, the arguments as an object.
      std::string pre;
      Slot spre = slot("command", pre);
      out.push_back({"copilot",
                     "preToolUse",
                     head + ",\"toolName\":\"bash\",\"toolArgs\":{\"command\":" + q(pre) + "}}",
                     {spre}});
      Slot sn = slot("edit", news);
      Slot sold = slot("edit", olds);
      out.push_back({"copilot",
                     "postToolUse",
                     head + ",\"toolName\":\"edit\",\"toolArgs\":{\"path\":" + q(file) +
                         ",\"old_str\":" + q(olds) + ",\"new_str\":" + q(news) +
                         "},\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":\"File "
                         "updated with changes.\"}}",
                     {sn, sold}});
      std::string created;
      Slot scr = slot("write", created);
      out.push_back({"copilot",
                     "postToolUse",
                     head + ",\"toolName\":\"create\",\"toolArgs\":{\"path\":" +
                         q(o.cwd + "/docs/" + r.Pick(Words()) + ".md") +
                         ",\"file_text\":" + q(created) +
                         "},\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":"
                         "\"Created file.\"}}",
                     {scr}});
    }
  }
  return out;
}

// Whether every secret kind stands in every place of every tool, and every
// personal kind in every tool: what the tests judge per kind needs each
// kind everywhere, not most kinds.
bool CoversEveryKind(const std::vector<Firing>& firings) {
  std::set<std::string> tools;
  std::map<std::string, std::set<std::string>> tools_of, places_of;
  for (const Firing& f : firings) {
    tools.insert(f.tool);
    for (const Slot& s : f.slots) {
      for (const Planted& p : s.secrets) {
        tools_of[p.kind].insert(f.tool);
        places_of[p.kind].insert(s.where);
      }
      for (const Planted& p : s.personal) tools_of[p.kind].insert(f.tool);
    }
  }
  const auto everywhere = [&](const std::string& kind) {
    const auto t = tools_of.find(kind);
    return t != tools_of.end() && t->second.size() == tools.size();
  };
  for (const std::string& k : SecretKinds()) {
    if (!everywhere(k)) return false;
    for (const char* place : {"prompt", "command", "output", "edit"}) {
      if (!places_of[k].count(place)) return false;
    }
  }
  for (const std::string& k : PersonalKinds()) {
    if (!everywhere(k)) return false;
  }
  return true;
}

}  // namespace

std::vector<Firing> Generate(const Options& o) {
  // The slots asked for are a floor: a place of a tool holds every kind once
  // it has kinds / secrets per slot slots, so a new kind can never push an
  // old one out of a tool or a place.
  Options p = o;
  const int per_slot = std::max(1, o.secrets_per_slot);
  p.slots_per_place = std::max(p.slots_per_place,
                               static_cast<int>((AllSecrets().size() + per_slot - 1) / per_slot));
  std::vector<Firing> out = GenerateWith(p);
  // Should the tools' slots ever change so that this no longer holds, grow
  // rather than judge kinds that never stood somewhere.
  while (!CoversEveryKind(out) && p.slots_per_place < 4096) {
    p.slots_per_place += std::max(1, p.slots_per_place / 8);
    out = GenerateWith(p);
  }
  return out;
}

}  // namespace tolvin::scrubcorpus
