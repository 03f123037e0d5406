// Corpus kinds of provider credentials drawn in the layouts their issuers
// document (prefix, alphabet, length, the parts they join), each written in
// the places a developer pastes one: an environment file, a request header,
// a command's login, a URL's query, a JSON config and a line of its own in
// prose. Most places give the key a name that says nothing of a secret, so
// only its layout tells it.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Lower-case letters and digits, 36 symbols, for the keys that carry no capitals. Adding a capital
// here would break the layout of each key drawn from it.
constexpr std::string_view kS9Lower = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kS9Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kS9Bech32 = "QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L";

// Adds two shapes to the drawing helpers of Drawn and inherits its constructors, so each generator
// can start with S9 f(d) and take the whole sample from that one Draw.
class S9 : public Drawn {
 public:
  using Drawn::Drawn;
  // Two places are not free: the third group starts with 4, the version, and the fourth with 8, 9,
  // a or b, the variant. The result has 8+4+4+4+12 digits and four hyphens, 36 characters.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Needed for the layouts that end in eight capital hex digits, such as the Trello, Bitbucket and
  // Jira tokens below.
  std::string UpperHex(std::size_t n) { return From("0123456789ABCDEF", n); }
};

// A provider's key and the word a developer names it by ("linear",
// "notion"), which is no credential word.
struct Issued {
  // The tool name ends up in host names, variable names and JSON or YAML keys, so keep it to
  // lower-case letters and digits. The token is the exact secret, with no quotes or padding.
  std::string tool, token;
};

// `token` written in one of the places a pasted key stands, named `tool`.
WrittenSecret Placed(S9& f, const Issued& k) {
  const std::string& t = k.token;
  std::string upper;
  // ASCII capitals lie 32 below the small letters, so "linear" gives "LINEAR". Other characters
  // pass through, which turns "e2b" into "E2B".
  for (char c : k.tool) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  std::string text;
  // The cases are not in numeric order, and default stands for 7 alone. A new place needs its own
  // case and a higher bound; without the bound it is never drawn.
  switch (f.Below(11)) {
    case 8:
      // Here the token touches a closing bracket and a comma, which must not be taken as part of
      // it.
      text = "rotated the " + k.tool + " key (now " + t + "), the old one is gone";
      break;
    case 9:
      // The token is a path segment, so a slash bounds it on both sides and no parameter name
      // introduces it.
      text = "GET https://gateway.example.com/" + k.tool + "/" + t + "/status 200";
      break;
    case 10:
      text = k.tool + " key: <" + t + ">, expires in 90 days.";
      break;
    case 0:
      // The variable is the bare tool name, as in LINEAR=lin_api_..., and an ordinary setting
      // follows on the next line to mark where the value stops.
      text = "# " + k.tool + "\n" + upper + "=" + t + "\nREGION=eu-west-1\n";
      break;
    case 1:
      text = "curl -sS -H \"" + f.One({"X-Api-Key", "X-Auth", "Api-Key", "X-Access"}) + ": " + t +
             "\" https://api." + k.tool + ".example/v1/projects";
      break;
    case 2:
      text = "$ " + k.tool + " " + f.One({"login", "auth login", "configure"}) + " " + t +
             "\nLogged in.";
      break;
    case 3:
      // The token is the last query parameter, after a harmless limit=50, and ends at the space
      // before HTTP/1.1.
      text = "GET https://api." + k.tool + ".example/v2/items?limit=50&" +
             f.One({"key", "access", "auth", "k"}) + "=" + t + " HTTP/1.1";
      break;
    case 4:
      text = "{\n  \"" + k.tool + "\": {\n    \"" + f.One({"value", "id", "credential", "v"}) +
             "\": \"" + t + "\",\n    \"enabled\": true\n  }\n}";
      break;
    case 5:
      // The one place that leaves out the tool name: the token stands on its own line between
      // blank lines, so nothing but its layout gives it away.
      text = f.One({"Here is the one from the dashboard:", "new one below, the old one is revoked",
                    "pasting it so you can try:"}) +
             "\n\n" + t + "\n\nlet me know if it works";
      break;
    case 6:
      text = k.tool + ":\n  " + f.One({"value", "with", "auth"}) + ": " + t + "\n  timeout: 30\n";
      break;
    default:
      text = "client = " + k.tool + ".Client(\"" + t + "\")";
      break;
  }
  // The second field must be the token exactly as it occurs in the text. The token is copied
  // because k is const, while the finished text can be moved.
  return WrittenSecret{std::move(text), t};
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec9SecretKinds() {
  // Built on the first call and never deleted, so the returned reference stays valid until the
  // process ends, even for code that runs during static destruction. The entries hold only a name
  // and a function; nothing is drawn until one is called.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      {"sec9:collaboration-saas-keys",
       [](const Draw& d) {
         // The same f draws the token and is then passed by reference to Placed, so both choices
         // come from one sequence of draws. The other generators built on Placed work the same
         // way.
         S9 f(d);
         Issued k;
         switch (f.Below(7)) {
           case 0:
             k = {"linear", "lin_api_" + f.Alnum(40)};
             break;
           case 1:
             k = {"notion", "ntn_" + f.Digits(11) + f.Alnum(35)};
             break;
           case 2:
             k = {"figma", "figd_" + f.From(kDrawUrlSafe, 40)};
             break;
           case 3:
             k = {"trello", "ATTA" + f.Hex(64) + f.UpperHex(8)};
             break;
           case 4:
             // ClickUp shares the pk_ prefix with Klaviyo further down. What differs is the rest:
             // eight digits, an underscore and 32 capitals or digits here, against 34 lower-case
             // letters or digits there.
             k = {"clickup", "pk_" + f.Digits(8) + "_" + f.From(kS9Upper, 32)};
             break;
           case 5:
             k = {"airtable", "pat" + f.Alnum(14) + "." + f.Hex(64)};
             break;
           default:
             k = {"postman", "PMAK-" + f.Hex(24) + "-" + f.Hex(34)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:deploy-platform-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(8)) {
           case 0:
             k = {"pulumi", "pul-" + f.Hex(40)};
             break;
           case 1:
             // The fixed marker sits in the middle, after 14 drawn characters, so the secret
             // starts before the part that identifies it. The whole is 14+9+67, or 90 characters.
             k = {"terraform", f.Alnum(14) + ".atlasv1." + f.Alnum(67)};
             break;
           case 2:
             k = {"supabase", "sbp_" + f.Hex(40)};
             break;
           case 3:
             k = {"planetscale", "pscale_tkn_" + f.Alnum(43)};
             break;
           case 4:
             k = {"neon", "napi_" + f.From(kS9Lower, 64)};
             break;
           case 5:
             // The prefixes differ in length, so a token has 53 characters with cfut_ or cfat_ and
             // 52 with cfk_. The last eight come from the hex alphabet only.
             k = {"cloudflare", f.One({"cfut_", "cfat_", "cfk_"}) + f.Alnum(40) + f.Hex(8)};
             break;
           case 6:
             k = {"appwrite", "standard_" + f.Hex(256)};
             break;
           default:
             k = {"fly", "fo1_" + f.From(kDrawUrlSafe, 43)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:mail-and-messaging-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(6)) {
           case 0:
             k = {"brevo", "xsmtpsib-" + f.Hex(64) + "-" + f.Alnum(16)};
             break;
           case 1:
             k = {"brevo", "xkeysib-" + f.Hex(64) + "-" + f.Alnum(16)};
             break;
           case 2:
             // Both dots belong to the key: 3+22+1+43 gives 69 characters, and a match that
             // stopped at the second dot would leave the longer part in the text.
             k = {"sendgrid", "SG." + f.From(kDrawUrlSafe, 22) + "." + f.From(kDrawUrlSafe, 43)};
             break;
           case 3:
             k = {"slack",
                  "xapp-1-A" + f.From(kS9Upper, 10) + "-" + f.Digits(13) + "-" + f.Hex(64)};
             break;
           case 4:
             // No letters lead this one. Ten digits and a colon come first, then AA and 33 more
             // characters, and the digits count as part of the secret.
             k = {"telegram", f.Digits(10) + ":AA" + f.From(kDrawUrlSafe, 33)};
             break;
           default:
             k = {"mailgun", "key-" + f.Hex(32)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:payments-and-commerce-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(7)) {
           case 0:
             k = {"plaid",
                  "access-" + f.One({"sandbox", "development", "production"}) + "-" + f.Uuid()};
             break;
           case 1:
             k = {"square", "EAAA" + f.From(kDrawUrlSafe, 60)};
             break;
           case 2:
             k = {"woocommerce", f.One({"ck_", "cs_"}) + f.Hex(40)};
             break;
           case 3:
             k = {"shopify", f.One({"shpat_", "shpss_", "shpca_"}) + f.Hex(32)};
             break;
           case 4:
             k = {"stripe", "rk_live_" + f.Alnum(99)};
             break;
           case 5:
             k = {"klaviyo", "pk_" + f.From(kS9Lower, 34)};
             break;
           default:
             k = {"paddle",
                  "pdl_sdbx_apikey_" + f.From(kS9Lower, 26) + "_" + f.Alnum(22) + "_" + f.Alnum(3)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:ai-provider-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(9)) {
           case 0:
             k = {"replicate", "r8_" + f.Alnum(37)};
             break;
           case 1:
             k = {"groq", "gsk_" + f.Alnum(52)};
             break;
           case 2:
             k = {"perplexity", "pplx-" + f.Alnum(48)};
             break;
           case 3:
             // The same sk- start also opens the Langfuse key below, which goes on with lf- and a
             // UUID instead of 32 hex digits.
             k = {"deepseek", "sk-" + f.Hex(32)};
             break;
           case 4:
             k = {"firecrawl", "fc-" + f.Hex(32)};
             break;
           case 5:
             k = {"e2b", "e2b_" + f.Hex(40)};
             break;
           case 6:
             k = {"langfuse", "sk-lf-" + f.Uuid()};
             break;
           case 7:
             k = {"modal", "as-" + f.Alnum(22)};
             break;
           default:
             k = {"xai", "xai-" + f.Alnum(80)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:observability-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(6)) {
           case 0:
             // The marker is a suffix here: 36 hex digits, then NRAL, 40 characters in all.
             k = {"newrelic", f.Hex(36) + "NRAL"};
             break;
           case 1:
             k = {"newrelic", "NRJS-" + f.Hex(19)};
             break;
           case 2:
             k = {"grafana", "glsa_" + f.Alnum(32) + "_" + f.Hex(8)};
             break;
           case 3:
             k = {"sentry", "sntryu_" + f.Hex(64)};
             break;
           case 4:
             k = {"dynatrace", "dt0s16." + f.From(kS9Upper, 24) + "." + f.From(kS9Upper, 64)};
             break;
           default:
             k = {"honeycomb", "hcxik_01" + f.From(kS9Lower, 56)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:code-hosting-and-registry-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(8)) {
           case 0:
             // Half of the range gives a 40-digit hex token; the other half picks a prefix for a
             // 20-character tail. The two hex digits of the longer glcbt- form are drawn even when
             // another prefix wins, because the whole list is built before One chooses.
             k = {"gitlab", f.Below(2) == 0
                                ? "glptt-" + f.Hex(40)
                                : f.One({"glcbt-" + f.Hex(2) + "_", "glcbt-", "glft-", "glrt-"}) +
                                      f.From(kDrawUrlSafe, 20)};
             break;
           case 1:
             k = {"gitlab", "GR1348941" + f.From(kDrawUrlSafe, 20)};
             break;
           case 2:
             k = {"bitbucket", "ATBB" + f.Alnum(32) + f.UpperHex(8)};
             break;
           case 3:
             // The equals sign is inside the token, with eight hex digits after it, so the secret
             // does not end there. The length is 12+170+1+8, or 191.
             k = {"jira", "ATATT3xFfGF0" + f.From(kDrawUrlSafe, 170) + "=" + f.UpperHex(8)};
             break;
           case 4:
             k = {"github", "github_pat_11" + f.From(kS9Upper, 20) + "_" + f.Alnum(59)};
             break;
           case 5:
             k = {"rubygems", "rubygems_" + f.Hex(48)};
             break;
           case 6:
             k = {"docker", "dckr_pat_" + f.From(kDrawUrlSafe, 27)};
             break;
           default:
             k = {"pypi", "pypi-AgEIcHlwaS5vcmc" + f.From(kDrawUrlSafe, 120)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:access-and-edge-keys",
       [](const Draw& d) {
         S9 f(d);
         Issued k;
         switch (f.Below(8)) {
           case 0:
             k = {"vault", "hvs." + f.Alnum(24)};
             break;
           case 1:
             k = {"age", "AGE-SECRET-KEY-1" + f.From(kS9Bech32, 58)};
             break;
           case 2:
             k = {"akamai", "akab-" + f.From(kS9Lower, 16) + "-" + f.From(kS9Lower, 16)};
             break;
           case 3:
             // Three parts joined by dots, of which the short sk and the fixed start of the second
             // part are constant.
             k = {"mapbox", "sk.eyJ1Ijoi" + f.From(kDrawUrlSafe, 40) + "." + f.From(kDrawUrlSafe, 22)};
             break;
           case 4:
             k = {"zoho", "1000." + f.Hex(32) + "." + f.Hex(32)};
             break;
           case 5:
             k = {"tailscale", "tskey-auth-" + f.Alnum(12) + "-" + f.Alnum(33)};
             break;
           case 6:
             k = {"modal", "ak-" + f.Alnum(22)};
             break;
           default:
             k = {"onepassword", "opw_jeHlwBjfMO1VOJGnSGYdVoar" + f.From(kDrawBase64, 300)};
             break;
         }
         return Placed(f, k);
       }},
      {"sec9:provider-schemes-and-endpoints",
       [](const Draw& d) {
         S9 f(d);
         // These samples skip Placed because the key's layout says too little by itself. The
         // header scheme, host or surrounding output is what identifies it, so each case writes
         // its own text.
         switch (f.Below(7)) {
           case 0: {
             // A plain UUID, which could be any record's id; only the GenieKey scheme in front
             // marks it as a key.
             const std::string key = f.Uuid();
             return WrittenSecret{
                 "curl -XPOST https://api.opsgenie.com/v2/alerts -H "
                 "\"Authorization: GenieKey " +
                     key + "\" -d '{\"message\": \"disk full\"}'",
                 key};
           }
           case 1: {
             const std::string key = "00" + f.From(kDrawUrlSafe, 40);
             return WrittenSecret{"curl -H \"Authorization: SSWS " + key + "\" https://dev-" +
                                      f.Digits(6) + ".okta.com/api/v1/users?limit=25",
                                  key};
           }
           case 2: {
             // The :fx ending is part of the key, so the secret is 36+3, or 39 characters long.
             const std::string key = f.Uuid() + ":fx";
             return WrittenSecret{
                 "curl -X POST https://api-free.deepl.com/v2/translate --header "
                 "\"Authorization: DeepL-Auth-Key " +
                     key + "\" --data-urlencode 'text=Hallo'",
                 key};
           }
           case 3: {
             const std::string key = f.Hex(32);
             return WrittenSecret{"const provider = new JsonRpcProvider(\"https://" +
                                      f.One({"mainnet", "sepolia", "polygon-mainnet"}) +
                                      ".infura.io/v3/" + key + "\");",
                                  key};
           }
           case 4: {
             // The exclamation mark is inside the session token: 18 characters stand before it and
             // 94 after. Taking the first 62 symbols of kDrawUrlSafe ties this case to the order
             // of that alphabet, so reordering it changes which characters can appear.
             const std::string sid = "00D" + f.Alnum(15) + "!AQ" + f.One({"4A", "EA", "cA"}) +
                                     f.From(kDrawUrlSafe.substr(0, 62), 90);
             return WrittenSecret{"$ sf org display --target-org prod\nAccess Token     " + sid +
                                      "\nAlias            prod\nApi Version      61.0",
                                  sid};
           }
           case 5: {
             const std::string tok = "st." + f.Hex(24) + "." + f.Hex(32) + "." + f.Hex(32);
             return WrittenSecret{"docker run -e INFISICAL=" + tok + " app:latest", tok};
           }
           default: {
             // The same layout as the Airtable key above, now inside a file name. The token holds
             // a dot of its own, and the secret ends before the second one, which starts .json.
             const std::string tok = "pat" + f.Alnum(14) + "." + f.Hex(64);
             return WrittenSecret{"wrote /tmp/airtable-" + tok + ".json", tok};
           }
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
