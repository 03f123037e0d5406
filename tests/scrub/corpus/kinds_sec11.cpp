// Corpus kinds of short keys with no name before them: tokens of twenty to
// forty letters and digits pasted alone on a line, into a table's cell,
// after a label that names a service and nothing of a secret, quoted or in
// backticks in prose, after "use", "with" and "is"; tokens of letters
// alone; keys of documented layouts (Klaviyo's private keys, Modal's token
// ids and secrets) whose draw may happen to read as words. Beside them,
// the short names and ids a developer writes in the same places, which
// must arrive whole.
#include <string>
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kS11Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kS11LowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";

class S11 : public Drawn {
 public:
  using Drawn::Drawn;
  // A token of twenty to thirty-two letters and digits, as many services
  // issue them.
  std::string Token() { return From(kDrawAlnum, 20 + Below(13)); }
  std::string Service() {
    return One({"staging", "linear", "sentry", "mailgun", "vercel", "posthog", "render", "segment",
                "mixpanel", "algolia", "pusher", "ably"});
  }
};

// `token` where a developer pastes one with no name that says it is a
// secret.
std::string InProse(S11& f, const std::string& token) {
  const std::string s = f.Service();
  switch (f.Below(10)) {
    case 0:
      return "use " + token + " for the " + s + " box, it expires friday";
    case 1:
      return "ok, the new one is " + token + ". the old one is revoked.";
    case 2:
      return "try with `" + token + "` and tell me if the 401 goes away";
    case 3:
      return "Here is what the dashboard gave me:\n\n" + token + "\n\nplease wire it up";
    case 4:
      return "set it to \"" + token + "\" in the " + s + " settings page";
    case 5:
      return "> " + token + "\n\nthat's the one from the " + s + " console";
    case 6:
      return s + ": " + token + "\nregion: eu-west-1\n";
    case 7:
      return "- " + s + " (" + token + ")\n- done";
    case 8:
      return "copied " + token + ", paste it into the CI variables";
    default:
      return "<p>Your key: <code>" + token + "</code></p>";
  }
}

// `token` in a cell of a table of environments or services.
std::string InTable(S11& f, const std::string& token) {
  const std::string s = f.Service();
  switch (f.Below(3)) {
    case 0:
      return "| env | value | rotated |\n|-----|-------|---------|\n| " + s + " | " + token +
             " | 2026-11-0" + std::to_string(1 + f.Below(9)) + " |";
    case 1:
      return "service\tvalue\towner\n" + s + "\t" + token + "\tplatform-team";
    default:
      return "+---------+----------------------------------+\n| " + s + " | " + token +
             " |\n+---------+----------------------------------+";
  }
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec11SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      {"sec11:bare-token-in-prose",
       [](const Draw& d) {
         S11 f(d);
         const std::string t = f.Token();
         return WrittenSecret{InProse(f, t), t};
       }},
      {"sec11:bare-token-in-a-table",
       [](const Draw& d) {
         S11 f(d);
         const std::string t = f.Token();
         return WrittenSecret{InTable(f, t), t};
       }},
      // Letters of both cases and no digit, as some dashboards issue keys.
      {"sec11:letters-only-token",
       [](const Draw& d) {
         S11 f(d);
         const std::string t = f.From(kS11Letters, 20 + f.Below(13));
         return WrittenSecret{f.Below(2) == 0 ? InProse(f, t) : InTable(f, t), t};
       }},
      // Klaviyo's private key: "pk_" and 34 small letters and digits.
      {"sec11:klaviyo-private-key",
       [](const Draw& d) {
         S11 f(d);
         const std::string k = "pk_" + f.From(kS11LowerAlnum, 34);
         switch (f.Below(4)) {
           case 3:
             return WrittenSecret{"klaviyo: " + k + " (marketing account)", k};
           case 0:
             return WrittenSecret{"klaviyo.ApiKey = '" + k + "'", k};
           case 1:
             return WrittenSecret{"the klaviyo private key " + k + " is in 1password now", k};
           default:
             return WrittenSecret{"curl -H 'Authorization: Klaviyo-API-Key " + k +
                                      "' https://a.klaviyo.com/api/lists/",
                                  k};
         }
       }},
      // Modal's token id and secret, as "modal token set" takes them.
      {"sec11:modal-token-pair",
       [](const Draw& d) {
         S11 f(d);
         const std::string id = "ak-" + f.From(kDrawAlnum, 22);
         const std::string secret = "as-" + f.From(kDrawAlnum, 22);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"modal token set --token-id " + id + " --token-secret " + secret,
                                  secret};
           case 1:
             return WrittenSecret{"modal creds for the acme workspace: " + id + " / " + secret,
                                  secret};
           default:
             break;
         }
         return WrittenSecret{"[default]\ntoken_id = \"" + id + "\"\ntoken_secret = \"" + secret +
                                  "\"\nactive = true",
                              secret};
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Dev11Kinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // Names of code in prose and in a table's cells.
      {"names-of-code-in-prose",
       [](const Draw& d) {
         S11 f(d);
         const std::string name =
             f.One({"getUserByIdV3Async", "XMLHttpRequestUpload", "kCFStreamErrorDomainSSL",
                    "UIApplicationDelegate", "CFBundleShortVersionString", "ISO8601DateFormatter",
                    "OAuth2ClientCredentials", "IPv6AddressParser", "i18nNextHttpBackend",
                    "ResourceNotFoundException", "myS3BucketForUploadsV2", "K8sClusterNodePoolA1",
                    "md5WithRSAEncryption", "TestAddUserHandlerV2"});
         switch (f.Below(3)) {
           case 0:
             return "the crash is in " + name + ", see the trace above";
           case 1:
             return "| symbol | file |\n|---|---|\n| " + name + " | src/core/" + name + ".ts |";
           default:
             return "rename `" + name + "` before the release";
         }
       }},
      // Ids a system hands back, under the word for an id.
      {"named-ids-in-prose",
       [](const Draw& d) {
         S11 f(d);
         const std::string id = f.From(kDrawAlnum, 20 + f.Below(8));
         switch (f.Below(3)) {
           case 0:
             return "request id: " + id + "\nstatus: 502";
           case 1:
             return "| Build ID | " + id + " |\n| Result | passed |";
           default:
             return "trace id " + id + ", span " + f.Hex(16);
         }
       }},
      // A Twilio message's or call's sid: the type's two capitals and 32
      // hexadecimal digits.
      {"twilio-sid-in-prose",
       [](const Draw& d) {
         S11 f(d);
         const std::string sid = f.One({"SM", "CA", "MG", "PN"}) + f.Hex(32);
         return "message " + sid + " was delivered at 10:02";
       }},
      // A build's id drawn into a path and a bundle's hash into a file
      // name, which name files.
      {"drawn-names-in-paths",
       [](const Draw& d) {
         S11 f(d);
         return "open /_next/static/" + f.From(kDrawAlnum, 21) +
                "/_buildManifest.js and dist/assets/index-" + f.From(kDrawAlnum, 8) + ".js";
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
