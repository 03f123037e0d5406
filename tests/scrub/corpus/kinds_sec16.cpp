// Corpus kinds of credentials in the layouts their issuers and tools
// document that the kinds above leave out: keys by their issuers' prefixes,
// node providers' endpoints, Teams webhooks, names that say "token" in a
// tool's own word, appliances' and network devices' configurations and
// command lines, Authorization schemes of particular services, Lightning
// macaroons, Windows account hashes, two-factor recovery codes, and a CLI's
// box table of a new key. Every field is drawn from the generator.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class S16 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Lower(std::size_t n) { return From("abcdefghijklmnopqrstuvwxyz0123456789", n); }
  std::string Upper(std::size_t n) { return From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", n); }
  std::string Uuid() { return Hex(8) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(4) + "-" + Hex(12); }
  // A key a person types into a device's configuration: letters and digits,
  // with or without a mark.
  std::string DeviceKey() {
    return From("ABCDEFGHJKLMNPQRSTUVWXYZ", 1) + From("abcdefghijkmnpqrstuvwxyz", 4 + Below(3)) +
           Digits(2 + Below(3)) + (Below(2) == 0 ? From("!#%*.-", 1) : std::string()) +
           Alnum(2 + Below(4));
  }
};

WrittenSecret S16W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec16SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Keys whose issuers publish their prefixes, with no name beside them
      // or under a name that says nothing of a secret.
      {"sec16:documented-prefix-keys",
       [](const Draw& d) {
         S16 f(d);
         std::string key;
         switch (f.Below(10)) {
           case 0:
             key = "dose" + f.Hex(32);
             break;
           case 1:
             key = "signkey-" + f.One({"prod", "test", "branch"}) + "-" + f.Hex(64);
             break;
           case 2:
             key = "tr_" + f.One({"dev", "prod", "stg"}) + "_" + f.Alnum(20);
             break;
           case 3:
             key = "zpka_" + f.Hex(32) + "_" + f.Hex(8);
             break;
           case 4:
             key = "sk_sbox_" + f.From("abcdefghijklmnopqrstuvwxyz234567", 26);
             break;
           case 5:
             key = "esecret_" + f.Alnum(24);
             break;
           case 6:
             key = "sk-helicone-" + f.Lower(7) + "-" + f.Lower(7) + "-" + f.Lower(7) + "-" +
                   f.Lower(7);
             break;
           case 7:
             key = "lin_oauth_" + f.Hex(64);
             break;
           case 8:
             key = "pk." + f.Hex(32);
             break;
           default:
             key = "bce-v3/ALTAK-" + f.Alnum(21) + "/" + f.Hex(40);
             break;
         }
         switch (f.Below(3)) {
           case 0:
             return S16W("I pasted " + key + " into the dashboard and it worked.\n", key);
           case 1:
             return S16W("{\"value\": \"" + key + "\", \"region\": \"us-east-1\"}\n", key);
           default:
             return S16W("export SERVICE_VALUE=" + key + "\n", key);
         }
       }},
      // Feature flags' and short-prefixed keys: Unleash, Flagsmith, Mandrill
      // and Neon.
      {"sec16:flag-and-short-prefix-keys",
       [](const Draw& d) {
         S16 f(d);
         std::string key;
         switch (f.Below(4)) {
           case 0:
             key = std::string(f.Below(2) == 0 ? "*" : "default") + ":" +
                   f.One({"development", "production", "staging"}) + "." + f.Hex(64);
             break;
           case 1:
             key = "ser." + f.Alnum(22);
             break;
           case 2:
             key = "md-" + f.From(kDrawUrlSafe, 22);
             break;
           default:
             key = "npg_" + f.Alnum(12);
             break;
         }
         return S16W(f.Below(2) == 0 ? "client = Client(\"" + key + "\")\n"
                                     : "use " + key + " for the staging project\n",
                     key);
       }},
      // Blockchain node providers' endpoints, whose path holds the key.
      {"sec16:node-provider-endpoint",
       [](const Draw& d) {
         S16 f(d);
         switch (f.Below(5)) {
           case 0: {
             const std::string k = f.Hex(64);
             return S16W("RPC_URL=https://rpc.ankr.com/" + f.One({"eth", "polygon", "bsc"}) + "/" +
                             k + "\n",
                         k);
           }
           case 1: {
             const std::string k = f.From(kDrawUrlSafe, 32);
             return S16W("const url = \"https://eth-mainnet.g.alchemy.com/v2/" + k + "\";\n", k);
           }
           case 2: {
             const std::string k = f.Hex(32);
             return S16W("https://go.getblock.io/" + k + "/\n", k);
           }
           case 3: {
             const std::string k = f.Hex(32);
             return S16W("endpoint: https://nd-" + f.Digits(3) + "-" + f.Digits(3) + "-" +
                             f.Digits(3) + ".p2pify.com/" + k + "\n",
                         k);
           }
           default: {
             const std::string k = f.Uuid();
             return S16W("https://eth-mainnet.blastapi.io/" + k + "\n", k);
           }
         }
       }},
      // A Teams webhook on its current host; the corpus's rule would mask
      // four digits of it.
      {"sec16:teams-webhook-current-host",
       [](const Draw& d) {
         S16 f(d);
         const std::string tail = f.Hex(32) + "/" + f.Uuid();
         const std::string url = "https://" + f.One({"acme", "contoso", "fabrikam"}) +
                                 ".webhook.office.com/webhookb2/" + f.Uuid() + "@" + f.Uuid() +
                                 "/IncomingWebhook/" + tail +
                                 (f.Below(2) == 0 ? "/V2" + f.From(kDrawUrlSafe, 40) : "");
         return S16W("TEAMS_WEBHOOK=" + url + "\n", tail);
       }},
      // Names that say "token" in a tool's own word.
      {"sec16:tool-word-names",
       [](const Draw& d) {
         S16 f(d);
         switch (f.Below(4)) {
           case 0: {
             const std::string v = f.Below(2) == 0 ? f.Hex(40) : f.Alnum(36);
             return S16W("docker run -e " +
                             f.One({"CR_PAT", "GITHUB_PAT", "AZURE_DEVOPS_EXT_PAT"}) + "=" + v +
                             " app:latest\n",
                         v);
           }
           case 1: {
             const std::string v = f.From(kDrawBase64, 86) + "==";
             return S16W("export BW_SESSION=\"" + v + "\"\n", v);
           }
           case 2: {
             const std::string v = f.From(kDrawUrlSafe, 43);
             return S16W("env:\n  OP_SESSION_" + f.One({"my", "acme", "team"}) + ": " + v + "\n",
                         v);
           }
           default: {
             const std::string v = f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 20);
             return S16W("RABBITMQ_ERLANG_COOKIE=" + v + "\n", v);
           }
         }
       }},
      // CouchDB's local.ini and a pre-shared key under a router's name.
      {"sec16:appliance-config-values",
       [](const Draw& d) {
         S16 f(d);
         const std::string v = f.DeviceKey();
         switch (f.Below(3)) {
           case 0: {
             // A member of a section of accounts counts when it looks chosen.
             const std::string pw = f.Password("!#%*.-");
             return S16W("[admins]\nadmin = " + pw + "\n", pw);
           }
           case 1:
             return S16W(
                 "/interface wireless security-profiles set default wpa2-pre-shared-key=\"" + v +
                     "\"\n",
                 v);
           default:
             return S16W(
                 "<ipsec><phase1><pre-shared-key>" + v + "</pre-shared-key></phase1></ipsec>\n", v);
         }
       }},
      // Network devices' configuration lines.
      {"sec16:network-device-keys",
       [](const Draw& d) {
         S16 f(d);
         const std::string v = f.DeviceKey();
         switch (f.Below(4)) {
           case 0:
             return S16W("ntp authentication-key " + f.Digits(1) + " md5 " + v + "\n", v);
           case 1:
             return S16W(
                 "dot11 ssid HomeNet\n authentication key-management wpa\n wpa-psk ascii 0 " + v +
                     "\n",
                 v);
           case 2:
             return S16W(
                 "set security ike policy ike-pol pre-shared-key ascii-text \"" + v + "\"\n", v);
           default: {
             // A community beside words like "public" must look chosen.
             const std::string c = f.Password("!#%*.-");
             return S16W("set snmp community " + c + " authorization read-only\n", c);
           }
         }
       }},
      // Command lines that take a token or a password as a flag's value or
      // an argument.
      {"sec16:tool-command-lines",
       [](const Draw& d) {
         S16 f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(8)) {
           case 0: {
             const std::string t = f.Lower(52);
             return S16W("npx @vscode/vsce publish -p " + t + "\n", t);
           }
           case 1: {
             const std::string t = f.Uuid();
             return S16W("npx ovsx publish ext.vsix -p " + t + "\n", t);
           }
           case 2:
             return S16W("knife bootstrap 10.0.0." + f.Digits(2) + " -U ubuntu -P '" + pw +
                             "' --sudo -N web1\n",
                         pw);
           case 3: {
             const std::string t = f.Hex(64);
             return S16W("doctl auth init -t " + t + "\n", t);
           }
           case 4:
             return S16W("p4 -u jdoe -P '" + pw + "' sync //depot/...\n", pw);
           case 5:
             return S16W("bw unlock '" + pw + "'\n", pw);
           case 6:
             return S16W("ipmitool user set password 2 '" + pw + "'\n", pw);
           default:
             return S16W("esxcli system account set -i root -p '" + pw + "' -c '" + pw + "'\n", pw);
         }
       }},
      // Authorization schemes that name their service.
      {"sec16:service-authorization-schemes",
       [](const Draw& d) {
         S16 f(d);
         switch (f.Below(3)) {
           case 0: {
             const std::string t = f.Uuid();
             return S16W(
                 "curl -k https://splunk:8088/services/collector -H \"Authorization: Splunk " + t +
                     "\" -d '{\"event\": \"hello\"}'\n",
                 t);
           }
           case 1: {
             const std::string t = f.Alnum(12) + "_" + f.Alnum(22) + ":" + f.Alnum(22);
             return S16W("curl -H \"Authorization: sso-key " + t +
                             "\" https://api.godaddy.com/v1/domains\n",
                         t);
           }
           default: {
             const std::string t = "1000." + f.Hex(32) + "." + f.Hex(32);
             return S16W("Authorization: Zoho-oauthtoken " + t + "\n", t);
           }
         }
       }},
      // A Lightning node's macaroon in hex and a Windows account's hashes.
      {"sec16:node-macaroon-and-account-hashes",
       [](const Draw& d) {
         S16 f(d);
         if (f.Below(2) == 0) {
           const std::string m = "0201036c6e6402f801030a10" + f.Hex(200 + f.Below(200));
           return S16W("curl --header \"Grpc-Metadata-macaroon: " + m +
                           "\" https://localhost:8080/v1/getinfo\n",
                       m);
         }
         const std::string nt = f.Hex(32);
         return S16W(f.One({"Administrator", "CORP\\jdoe", "svc_backup"}) + ":" +
                         f.Digits(3 + f.Below(2)) + ":aad3b435b51404eeaad3b435b51404ee:" + nt +
                         ":::\n",
                     nt);
       }},
      // Two-factor recovery codes under their heading.
      {"sec16:recovery-codes",
       [](const Draw& d) {
         S16 f(d);
         std::string list, first;
         const bool github = f.Below(2) == 0;
         for (int k = 1; k <= 8; ++k) {
           const std::string code =
               github ? f.Hex(5) + "-" + f.Hex(5) : f.Digits(4) + " " + f.Digits(4);
           if (k == 1) first = code;
           list += (github ? "" : std::to_string(k) + ". ") + code + "\n";
         }
         return S16W(std::string(github ? "$ cat github-recovery-codes.txt\n"
                                        : "BACKUP VERIFICATION CODES\n") +
                         list,
                     first);
       }},
      // A CLI's box table of a new key, the box's border opening the text.
      {"sec16:box-table-new-key",
       [](const Draw& d) {
         S16 f(d);
         const std::string secret = f.From(kDrawBase64, 64);
         const std::string rule =
             "+------------+------------------------------------------------------------------+\n";
         return S16W(rule + "| API Key    | " + f.Upper(16) +
                         "                                                 |\n| API Secret | " +
                         secret + " |\n" + rule,
                     secret);
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
