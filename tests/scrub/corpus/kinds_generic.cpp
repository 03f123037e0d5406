// Corpus kinds for detection that generalises: values given to credential
// names in the syntaxes of configuration and code, secrets split over
// lines, passwords stated in prose in other languages, random tokens longer
// than any fixed bound, and the public material beside them that must
// arrive whole.
#include <array>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {


std::string GenFrom(const Draw& d, std::string_view set, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += set[d() % set.size()];
  return out;
}

template <std::size_t N>
std::string_view GenPick(const Draw& d, const std::array<std::string_view, N>& v) {
  return v[d() % N];
}

// A password as people choose them: a word, digits, a symbol, and random
// letters a manager adds.
std::string ChosenPassword(const Draw& d) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "Velvet", "Harbor", "Quartz", "Maple", "Falcon", "Cobalt", "Saffron", "Tundra"};
  static constexpr std::array<std::string_view, 6> kSymbols = {"$", "!", "#", "%", "@", "&"};
  return std::string(GenPick(d, kWords)) + GenFrom(d, "0123456789", 4) +
         std::string(GenPick(d, kSymbols)) + GenFrom(d, kDrawAlnum, 6);
}

std::string Base62Of160(const std::array<std::uint8_t, 20>& bytes) {
  std::array<std::uint32_t, 5> n{};
  for (int i = 0; i < 5; ++i) {
    n[static_cast<std::size_t>(i)] = (std::uint32_t{bytes[4 * i]} << 24) |
                                     (std::uint32_t{bytes[4 * i + 1]} << 16) |
                                     (std::uint32_t{bytes[4 * i + 2]} << 8) | bytes[4 * i + 3];
  }
  std::string out(27, '0');
  for (int pos = 26; pos >= 0; --pos) {
    std::uint64_t rem = 0;
    for (auto& w : n) {
      const std::uint64_t cur = (rem << 32) | w;
      w = static_cast<std::uint32_t>(cur / 62);
      rem = cur % 62;
    }
    out[static_cast<std::size_t>(pos)] = kDrawAlnum[rem < 10 ? 52 + rem : rem - 10];
  }
  return out;
}

// A KSUID of a time between 2021 and 2026.
std::string Ksuid(const Draw& d) {
  std::array<std::uint8_t, 20> b{};
  const std::uint32_t seconds =
      1609459200u - 1400000000u + static_cast<std::uint32_t>(d() % 157680000u);
  b[0] = static_cast<std::uint8_t>(seconds >> 24);
  b[1] = static_cast<std::uint8_t>(seconds >> 16);
  b[2] = static_cast<std::uint8_t>(seconds >> 8);
  b[3] = static_cast<std::uint8_t>(seconds);
  for (std::size_t i = 4; i < 20; ++i) b[i] = static_cast<std::uint8_t>(d());
  return Base62Of160(b);
}

struct Stated {
  std::string_view before, after;
};

}  // namespace

const std::vector<ExtraSecretKind>& GenericSecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      {"named:hcl-aligned",
       [](const Draw& d) {
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{"  db_name         = \"orders\"\n  db_password     = \"" + pw +
                                  "\"\n  instance_class  = \"db.t3.micro\"",
                              pw};
       }},
      {"named:yaml-bare",
       [](const Draw& d) {
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{"spring:\n  datasource:\n    username: app\n    password: " + pw, pw};
       }},
      {"named:ini",
       [](const Draw& d) {
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{"[client]\nuser      = app\npassword  = " + pw, pw};
       }},
      {"named:properties",
       [](const Draw& d) {
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{"keystore.location=/etc/app/ks.p12\nkeystore.passphrase=" + pw, pw};
       }},
      {"named:json-camel",
       [](const Draw& d) {
         const std::string tok = GenFrom(d, kDrawUrlSafe, 48);
         return WrittenSecret{"{\"clientId\": \"web\", \"clientSecret\": \"" + tok + "\"}", tok};
       }},
      {"named:toml-signing-key",
       [](const Draw& d) {
         const std::string tok = GenFrom(d, kDrawBase64, 44);
         return WrittenSecret{"[jwt]\nsigning_key = \"" + tok + "\"\nissuer = \"api\"", tok};
       }},
      {"named:sssd-authtok",
       [](const Draw& d) {
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{
             "ldap_default_bind_dn = cn=svc,dc=corp,dc=example\nldap_default_authtok = " + pw, pw};
       }},
      {"split:concatenated",
       [](const Draw& d) {
         const std::string a = GenFrom(d, kDrawAlnum, 18), b = GenFrom(d, kDrawAlnum, 18);
         return WrittenSecret{"const apiKey =\n  \"" + a + "\" +\n  \"" + b + "\";", a};
       }},
      {"split:continuation",
       [](const Draw& d) {
         const std::string a = GenFrom(d, kDrawAlnum, 20), b = GenFrom(d, kDrawAlnum, 20);
         return WrittenSecret{"export DEPLOY_TOKEN=" + a + "\\\n" + b, b};
       }},
      {"prose:password",
       [](const Draw& d) {
         static constexpr std::array<Stated, 10> kStated = {{
             {"Das Passwort lautet ", "."},
             {"le mot de passe est ", " pour la base"},
             {"la contraseña es ", ", no la compartas"},
             {"a senha é ", " no servidor"},
             {"het wachtwoord is ", "."},
             {"пароль: ", " для базы"},
             {"パスワードは", "です"},
             {"密码是", "。"},
             {"hasło to ", " do bazy"},
             {"salasana on ", "."},
         }};
         const Stated s = kStated[d() % kStated.size()];
         const std::string pw = ChosenPassword(d);
         return WrittenSecret{std::string(s.before) + pw + std::string(s.after), pw};
       }},
      {"long:stripe-curl",
       [](const Draw& d) {
         const std::string key = "sk_live_" + GenFrom(d, kDrawAlnum, 99);
         return WrittenSecret{"curl https://api.stripe.com/v1/charges -u " + key + ":", key};
       }},
      {"long:atlassian",
       [](const Draw& d) {
         const std::string tok =
             "ATATT3xFfGF0" + GenFrom(d, kDrawUrlSafe, 170) + "=" + GenFrom(d, "0123456789ABCDEF", 8);
         return WrittenSecret{"jira token " + tok + " for the bot", tok};
       }},
      {"long:minisign",
       [](const Draw& d) {
         const std::string key = "RWRTY0Iy" + GenFrom(d, kDrawBase64, 204);
         return WrittenSecret{"untrusted comment: minisign encrypted secret key\n" + key, key};
       }},
      {"long:ya29",
       [](const Draw& d) {
         const std::string body = "a0" + GenFrom(d, kDrawUrlSafe, 160);
         return WrittenSecret{"got ya29." + body + " from the metadata server", body};
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& GenericDevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      {"nix-store-path",
       [](const Draw& d) {
         return "/nix/store/" + GenFrom(d, "0123456789abcdfghijklmnpqrsvwxyz", 32) +
                "-openssl-3.0.13/lib/libssl.so.3";
       }},
      {"ipfs-cid",
       [](const Draw& d) {
         return "ipfs pin add bafybei" + GenFrom(d, "abcdefghijklmnopqrstuvwxyz234567", 52) +
                " Qm" +
                GenFrom(d, "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", 44);
       }},
      {"ksuid",
       [](const Draw& d) {
         return "{\"event_id\": \"" + Ksuid(d) + "\", \"type\": \"order.created\"}";
       }},
      {"payment-object-id",
       [](const Draw& d) {
         return "charge ch_3" + GenFrom(d, kDrawAlnum, 23) + " for cus_" +
                GenFrom(d, kDrawAlnum, 14) + " via pi_3" + GenFrom(d, kDrawAlnum, 23);
       }},
      {"cidr",
       [](const Draw& d) {
         return "cidr_blocks = [\"10." + std::to_string(d() % 250) + ".0.0/16\", \"172.16." +
                std::to_string((d() % 60) * 4) + ".0/22\"]";
       }},
      {"expose-ports",
       [](const Draw& d) {
         return "EXPOSE " + std::to_string(1024 + d() % 9000) + " " +
                std::to_string(1024 + d() % 9000) + " " + std::to_string(10000 + d() % 50000);
       }},
      {"ssh-ed25519",
       [](const Draw& d) {
         return "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + GenFrom(d, kDrawBase64, 43) + " dev@laptop";
       }},
      {"certificate",
       [](const Draw& d) {
         std::string body;
         for (int i = 0; i < 4; ++i) body += GenFrom(d, kDrawBase64, 64) + "\n";
         return "-----BEGIN CERTIFICATE-----\nMIID" + body + "-----END CERTIFICATE-----";
       }},
      {"source-map",
       [](const Draw& d) {
         std::string m;
         for (int i = 0; i < 24; ++i) {
           m += (i ? (d() % 5 == 0 ? ";" : ",") : "") + GenFrom(d, "ACEGIKMOQSUWYacegikmoqsuwy", 4);
         }
         return "{\"version\":3,\"sources\":[\"app.ts\"],\"mappings\":\"" + m + "\"}";
       }},
      {"gcloud",
       [](const Draw&) { return std::string("TOKEN=$(gcloud auth print-access-token)"); }},
      {"terraform-aligned",
       [](const Draw& d) {
         return "  instance_class    = \"db.t3.micro\"\n  password_length   = " +
                std::to_string(16 + d() % 16) + "\n  secret_name       = \"db-credentials\"";
       }},
      {"prose-password-talk",
       [](const Draw& d) {
         static constexpr std::array<std::string_view, 6> kTalk = {
             "Das Passwort ist abgelaufen, bitte zurücksetzen",
             "le mot de passe est incorrect pour cet utilisateur",
             "la contraseña es obligatoria en el formulario",
             "пароль неверный, попробуйте снова",
             "the password is required when SSO is off",
             "パスワードを忘れた場合はリセットしてください"};
         return std::string(kTalk[d() % kTalk.size()]);
       }},
      {"long-name",
       [](const Draw& d) {
         static constexpr std::array<std::string_view, 4> kNames = {
             "generated-client-library-for-the-payments-service-internal-api-v2-release-candidate-"
             "build",
             "AbstractSingletonProxyFactoryBeanWithTransactionalInterceptorAndRetryPolicyForOrders",
             "test_checkout_flow_applies_discount_codes_and_recalculates_tax_for_eu_customers_v2",
             "ORDER_SERVICE_FEATURE_FLAG_ENABLE_ASYNC_INVOICE_GENERATION_FOR_ENTERPRISE_TENANTS"};
         return std::string(kNames[d() % kNames.size()]);
       }},
      {"string-concat",
       [](const Draw&) {
         return std::string(
             "log.info(\"retrying the request \" + attempt + \" after the timeout\");");
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
