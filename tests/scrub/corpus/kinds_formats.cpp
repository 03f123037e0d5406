// Corpus kinds written from the formats' own documentation: provider tokens
// as their providers give them, the connection strings and credential files
// developer tools write, command lines that take a password by flag or by
// position, identity numbers with check digits after naming words in
// several languages, and the ordinary output beside them (digests, ids,
// fingerprints, encoded public data) that must arrive whole. Every field of
// every kind is drawn, and each kind is written in more than one way.
#include <array>
#include <initializer_list>
#include <string_view>

#include "scrub/redact/validators.h"
#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

constexpr std::string_view kFmUpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Alphabet without capitals. The Twitch and kubectl kinds draw their tokens from it, since
// mixed-case characters would not match the shape those tokens have.
constexpr std::string_view kFmLowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";

// Adds the surroundings of a secret (host, user, quoting) to the drawing methods it inherits. Each
// kind below builds its own Fm from the Draw it is handed, so no Fm is shared between kinds.
class Fm : public Drawn {
 public:
  using Drawn::Drawn;
  // Picks one of three forms: bare, single-quoted or double-quoted. The value is not escaped, so a
  // caller that needs one well-formed shell word must pass a value without that quote character.
  // Callers keep the bare value as the expected secret, which leaves the quotes outside it.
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
    return One({"db", "cache", "mq", "api", "ci", "vault", "files"}) + Digits(1 + Below(2)) + "." +
           One({"internal", "corp.example.com", "prod.local", "eu-west-1.example.net"});
  }
  // Appends three letters to a role name, for example "svc_kmt" or "deploytqa". The result holds
  // lowercase letters, '_' and '-' and nothing else, so it cannot end a URL parameter or split a
  // user:password pair early.
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  // Follows the random (version 4) UUID layout of 8-4-4-4-12 hex digits: the third group starts
  // with 4 and the fourth with 8, 9, a or b, which are the version and variant marks.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
};

// A token that the provider names by its prefix, written where developers
// put one: an export, a dotenv line, YAML, a JSON member, a header, or
// prose that names no credential at all.
WrittenSecret Around(Fm& f, std::string_view env, const std::string& token,
                     const std::string& secret) {
  // The YAML and JSON shapes use the variable name in lower case as their key, so "TS_AUTHKEY"
  // becomes "ts_authkey"; the shell and dotenv shapes keep the name as given.
  std::string lower(env);
  // Adding 32 turns an ASCII capital into its small letter ('A' is 65, 'a' is 97). Underscores and
  // digits pass through, and the result does not depend on the locale.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The shape is drawn apart from the token, so one kind turns up in different surroundings from
  // draw to draw. The expected secret is the same string whichever branch is taken.
  switch (f.Below(6)) {
    case 0:
      // Quotes are added in this branch alone, through Quoted; the secret is still returned
      // without them, because they belong to the shell and not to the token.
      return {"export " + std::string(env) + "=" + f.Quoted(token), secret};
    case 1:
      return {"  " + lower + ": " + token, secret};
    case 2:
      // The region member puts ordinary text after the closing quote, so the token does not run to
      // the end of the line.
      return {"{\"" + lower + "\": \"" + token + "\", \"region\": \"eu-west-1\"}", secret};
    case 3:
      // The variable name is dropped here: the Bearer scheme in front is the sole word that says a
      // credential follows.
      return {"curl -sS -H \"Authorization: Bearer " + token + "\" https://" + f.Host() + "/v1/me",
              secret};
    case 4:
      // Neither a name nor '=' nor ':' stands by the token, so its own shape is all there is to
      // recognise it by. A token kind without a distinctive prefix is hardest to find in this
      // branch.
      return {"paste " + token + " into the settings page and restart", secret};
    default:
      return {std::string(env) + "=" + token, secret};
  }
}

// For tokens that are secret from first character to last. Passing the token twice makes Around
// expect the provider's prefix to go along with the random part.
WrittenSecret Tok(Fm& f, std::string_view env, const std::string& token) {
  return Around(f, env, token, token);
}

// A PEM private key body as a JSON document holds it: "\n" escapes.
std::string EscapedPem(Fm& f, std::string_view label, std::string& first_line) {
  // The doubled backslash writes two characters, a backslash and an 'n', as JSON text does. The
  // key therefore stays on one physical line, with no real newline in it.
  std::string pem = "-----BEGIN " + std::string(label) + "-----\\n";
  for (int i = 0; i < 6; ++i) {
    // The first line has 5 fixed characters and 59 drawn ones, which makes 64, the same width as
    // the five lines after it and the usual line width of PEM.
    const std::string line = (i == 0 ? "MIIEv" : "") + f.From(kDrawBase64, i == 0 ? 59 : 64);
    // Handed back through the reference because the caller needs this line as its expected secret,
    // and it cannot be drawn a second time with the same result. The other body lines are not
    // reported.
    if (i == 0) first_line = line;
    pem += line + "\\n";
  }
  return pem + "-----END " + std::string(label) + "-----\\n";
}

// Draws a number of n digits that passes a validator, by drawing until one does. The lead is kept
// as it stands and counts towards n: with n = 12 and a lead of "7", 11 digits are drawn. The lead
// must not be longer than n, since the unsigned subtraction would wrap around.
std::string Digits(Fm& f, std::size_t n, bool (*valid)(std::string_view),
                   std::string_view lead = "") {
  // There is no limit on tries, so at least one completion of the lead has to satisfy the
  // validator or the loop does not end. With a single decimal check digit about one draw in ten
  // passes, which keeps it short.
  for (;;) {
    const std::string s = std::string(lead) + f.Digits(n - lead.size());
    if (valid(s)) return s;
  }
}

}  // namespace

// Pairs a kind's name with a function from a Draw to the written text and the secret inside it.
// The secret has to occur in the text exactly as written, with the same escapes and separators, so
// it is drawn once into a local and used for both. A second draw would give a different value.
const std::vector<ExtraSecretKind>& FormatSecretKinds() {
  // Built on the first call, which the language makes safe across threads, and deliberately not
  // deleted. The reference returned below therefore stays valid until the process ends, even while
  // other static objects are being destroyed.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Provider tokens --------------------------------------------------------
      {"fmt:tailscale-auth-key",
       [](const Draw& d) {
         Fm f(d);
         // The whole token is the secret, though hyphens divide it into several pieces. Stopping
         // at the last of them would leave 32 random characters in the text.
         return Tok(f, "TS_AUTHKEY",
                    "tskey-" + f.One({"auth", "api", "client"}) + "-k" + f.Alnum(10) + "CNTRL-" +
                        f.Alnum(32));
       }},
      {"fmt:1password-service-account",
       [](const Draw& d) {
         Fm f(d);
         // The drawn part runs from 120 to 319 characters, so the token has a fixed beginning but
         // no fixed length.
         return Tok(f, "OP_SERVICE_ACCOUNT_TOKEN",
                    "ops_eyJzaWduSW5BZGRyZXNzIjoi" + f.From(kDrawBase64, 120 + f.Below(200)));
       }},
      {"fmt:contentful-pat",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "CONTENTFUL_MANAGEMENT_TOKEN", "CFPAT-" + f.From(kDrawUrlSafe, 43));
       }},
      {"fmt:buildkite-token",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "BUILDKITE_API_TOKEN", "bkua_" + f.Hex(40));
       }},
      {"fmt:circleci-pat",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "CIRCLE_TOKEN", "CCIPAT_" + f.Alnum(22) + "_" + f.Hex(40));
       }},
      {"fmt:okta-ssws",
       [](const Draw& d) {
         Fm f(d);
         // Two zeros and 40 drawn characters, 42 in all. The zeros are a weak marker, so the
         // scheme word or the variable name carries much of the recognition.
         const std::string t = "00" + f.From(kDrawUrlSafe, 40);
         // Half the draws use the provider's own SSWS scheme in place of Bearer; the other half go
         // through the common shapes of Tok.
         return f.Below(2) ? WrittenSecret{"curl -H 'Authorization: SSWS " + t + "' https://dev-" +
                                               f.Digits(6) + ".okta.com/api/v1/users?limit=25",
                                           t}
                           : Tok(f, "OKTA_API_TOKEN", t);
       }},
      {"fmt:azure-ad-client-secret",
       [](const Draw& d) {
         Fm f(d);
         // The fixed marker comes after three random characters and not at the front. The tail may
         // contain, or end in, '_', '~', '.' or '-', and all 3 + 3 + 34 = 40 characters belong to
         // the secret.
         return Tok(f, "AZURE_CLIENT_SECRET",
                    f.Alnum(3) + "8Q~" + f.From(std::string(kDrawAlnum) + "_~.-", 34));
       }},
      {"fmt:cloudflare-origin-ca-key",
       [](const Draw& d) {
         Fm f(d);
         // Two hex runs of different length behind a version prefix: 5 + 24 + 1 + 146 makes 176
         // characters, dot and hyphens included.
         return Tok(f, "CF_ORIGIN_CA_KEY", "v1.0-" + f.Hex(24) + "-" + f.Hex(146));
       }},
      {"fmt:terraform-cloud-token",
       [](const Draw& d) {
         Fm f(d);
         // The marker stands in the middle, so the 14 characters before it are as much part of the
         // secret as the 67 after it: 14 + 9 + 67 = 90.
         const std::string t = f.Alnum(14) + ".atlasv1." + f.Alnum(67);
         // The block form spreads over three lines and calls the value just "token"; the host name
         // that says whose token it is stands on the line before.
         return f.Below(2) ? WrittenSecret{"credentials \"app.terraform.io\" {\n  token = \"" + t +
                                               "\"\n}",
                                           t}
                           : Tok(f, "TF_TOKEN_app_terraform_io", t);
       }},
      {"fmt:pinecone-api-key",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "PINECONE_API_KEY", "pcsk_" + f.Alnum(6) + "_" + f.Alnum(63));
       }},
      {"fmt:mapbox-secret-token",
       [](const Draw& d) {
         Fm f(d);
         // A token of three dotted parts. The middle one varies in length, with 40 to 59 drawn
         // characters between its fixed ends, while the last has 22.
         return Tok(
             f, "MAPBOX_DOWNLOADS_TOKEN",
             "sk.eyJ1Ijoi" + f.From(kDrawAlnum, 40 + f.Below(20)) + "In0." + f.From(kDrawUrlSafe, 22));
       }},
      {"fmt:facebook-access-token",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "FB_ACCESS_TOKEN", "EAA" + f.From("BCDGIJ", 1) + f.Alnum(150 + f.Below(60)));
       }},
      {"fmt:asana-pat",
       [](const Draw& d) {
         Fm f(d);
         // Slashes and a colon, which usually separate values, are inside this token. Its 1 + 1 +
         // 16 + 1 + 16 + 1 + 32 = 68 characters are expected to go as one.
         return Tok(f, "ASANA_ACCESS_TOKEN",
                    std::string(f.One({"1", "2"})) + "/" + f.Digits(16) + "/" + f.Digits(16) + ":" +
                        f.Hex(32));
       }},
      {"fmt:tencent-secret-key",
       [](const Draw& d) {
         Fm f(d);
         // The id and the key are written together, but the key alone is returned as the secret.
         // The key has no prefix, so the name "secret_key" in front of it is what sets it apart
         // from other runs of 32 characters.
         const std::string id = "AKID" + f.Alnum(32), key = f.Alnum(32);
         return f.Below(2)
                    ? WrittenSecret{"secret_id = \"" + id + "\"\nsecret_key = \"" + key + "\"", key}
                    : WrittenSecret{"export TENCENTCLOUD_SECRET_ID=" + id +
                                        "\nexport TENCENTCLOUD_SECRET_KEY=" + key,
                                    key};
       }},
      {"fmt:yandex-oauth-token",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "YC_TOKEN", "y0_AgAAAA" + f.From(kDrawUrlSafe, 50));
       }},
      {"fmt:render-api-key",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "RENDER_API_KEY", "rnd_" + f.Alnum(32));
       }},
      {"fmt:discord-bot-token",
       [](const Draw& d) {
         Fm f(d);
         // Three dotted parts of 26, 6 and 38 characters, 72 with the dots. The first part counts
         // its fixed "MT" and the one letter taken from a smaller set.
         const std::string t = "MT" + f.From("AEIQUYcgkosw", 1) + f.From(kDrawUrlSafe, 23) + "." +
                               f.From(kDrawUrlSafe, 6) + "." + f.From(kDrawUrlSafe, 38);
         // The first two shapes are source code, a string argument to a login call with no
         // variable name near it. They differ in quote style as well as in the call.
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"client.login('" + t + "');", t};
           case 1:
             return WrittenSecret{"bot.run(\"" + t + "\")", t};
           default:
             return Tok(f, "DISCORD_BOT_TOKEN", t);
         }
       }},
      {"fmt:twitch-oauth",
       [](const Draw& d) {
         Fm f(d);
         const std::string t = f.From(kFmLowerAlnum, 30);
         // The expected secret differs between the branches. After PASS it is the 30 characters
         // that follow "oauth:", while Tok treats its whole argument as the token, so there
         // "oauth:" is part of it.
         return f.Below(2) ? WrittenSecret{"PASS oauth:" + t, t}
                           : Tok(f, "TWITCH_OAUTH_TOKEN", "oauth:" + t);
       }},
      {"fmt:fcm-server-key",
       [](const Draw& d) {
         Fm f(d);
         // The colon is part of the key, which is 4 + 7 + 7 + 134 = 152 characters long. A match
         // that ended at the colon would leave the long part behind.
         const std::string t = "AAAA" + f.From(kDrawUrlSafe, 7) + ":APA91b" + f.From(kDrawUrlSafe, 134);
         return f.Below(2) ? WrittenSecret{"curl -X POST -H \"Authorization: key=" + t +
                                               "\" https://fcm.googleapis.com/fcm/send",
                                           t}
                           : Tok(f, "FCM_SERVER_KEY", t);
       }},
      {"fmt:bitbucket-app-password",
       [](const Draw& d) {
         Fm f(d);
         // The last eight characters come from uppercase hex digits, the 32 before them from
         // letters and digits, for 44 characters with the prefix.
         return Tok(f, "BITBUCKET_APP_PASSWORD",
                    "ATBB" + f.Alnum(32) + f.From("0123456789ABCDEF", 8));
       }},
      {"fmt:heroku-hrku-token",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "HEROKU_API_KEY", "HRKU-AA" + f.From(kDrawUrlSafe, 58));
       }},
      {"fmt:ngrok-authtoken",
       [](const Draw& d) {
         Fm f(d);
         // A digit, 26 characters, an underscore and 21 more make 49. No fixed text marks the
         // token, so both shapes below place it directly after the word "authtoken" and the shapes
         // of Tok are not used.
         const std::string t = f.Digits(1) + f.Alnum(26) + "_" + f.Alnum(21);
         return f.Below(2) ? WrittenSecret{"ngrok config add-authtoken " + t, t}
                           : WrittenSecret{"version: \"2\"\nauthtoken: " + t, t};
       }},
      {"fmt:elastic-api-key",
       [](const Draw& d) {
         Fm f(d);
         // The id and the key are encoded together, 20 + 1 + 22 = 43 bytes with the colon. The
         // expected secret is the encoded string as the header shows it, not the key inside.
         const std::string t = Base64Of(f.From(kDrawUrlSafe, 20) + ":" + f.From(kDrawUrlSafe, 22));
         return WrittenSecret{"curl -H \"Authorization: ApiKey " + t + "\" https://" + f.Host() +
                                  ":9200/_cat/indices?v",
                              t};
       }},
      {"fmt:gitlab-oauth-app-secret",
       [](const Draw& d) {
         Fm f(d);
         return Tok(f, "GITLAB_OAUTH_SECRET", "gloas-" + f.Hex(64));
       }},
      // Connection strings -------------------------------------------------------
      {"conn:jdbc-password",
       [](const Draw& d) {
         Fm f(d);
         // The symbols offered leave out '&', ';', '=' and quotes. An '&' would end the value in
         // the URL below and a ';' would end it in the semicolon form, and the text would then no
         // longer carry the whole password.
         const std::string pw = f.Password("!#%^*_-~");
         return f.Below(2) ? WrittenSecret{"spring.datasource.url=jdbc:postgresql://" + f.Host() +
                                               ":5432/app?user=" + f.User() + "&password=" + pw +
                                               "&sslmode=require",
                                           pw}
                           : WrittenSecret{"jdbc:sqlserver://" + f.Host() +
                                               ":1433;databaseName=app;user=" + f.User() +
                                               ";password=" + pw + ";encrypt=true",
                                           pw};
       }},
      {"conn:adonet",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-~");
         // The connection string sits inside one JSON string, so the password ends at a ';' and
         // not at a quote. The names of the user and password fields are drawn among spellings the
         // format accepts as equal.
         return WrittenSecret{"\"DefaultConnection\": \"Server=tcp:" + f.From("abcdefgh", 6) +
                                  ".database.windows.net,1433;Initial Catalog=app;" +
                                  f.One({"User ID", "Uid", "User Id"}) + "=" + f.User() + ";" +
                                  f.One({"Password", "Pwd"}) + "=" + pw +
                                  ";Encrypt=True;Connection Timeout=30;\"",
                              pw};
       }},
      {"conn:libpq-keywords",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-~");
         // Pairs here are separated by spaces inside one double-quoted argument. The password
         // therefore must hold neither a space nor a double quote, and the symbols passed above
         // include neither.
         return WrittenSecret{"psql \"host=" + f.Host() + " port=5432 dbname=app user=" + f.User() +
                                  " password=" + pw + " sslmode=require\"",
                              pw};
       }},
      {"conn:servicebus",
       [](const Draw& d) {
         Fm f(d);
         // 43 characters and one '=' are 44, the length of 32 bytes in padded base64. That last
         // '=' is part of the key, although the same string uses '=' between names and values.
         const std::string key = f.From(kDrawBase64, 43) + "=";
         return WrittenSecret{
             "Endpoint=sb://" + f.From("abcdefgh", 7) + ".servicebus.windows.net/;" +
                 "SharedAccessKeyName=" + f.One({"RootManageSharedAccessKey", "send", "listen"}) +
                 ";SharedAccessKey=" + key,
             key};
       }},
      {"conn:azure-sas",
       [](const Draw& d) {
         Fm f(d);
         std::string sig = f.From(kDrawAlnum, 40 + f.Below(4));
         // The signature is kept percent-encoded, and the expected secret holds the escapes as
         // they stand in the URL. With 40 characters, "%2B", 3 more and "%3D" it is 49 characters
         // as written.
         sig += f.One({"%2B", "%2F", ""}) + f.Alnum(3) + "%3D";
         return WrittenSecret{
             "https://" + f.From("abcdefgh", 8) +
                 ".blob.core.windows.net/backups/db.bak?sv=2022-11-02&ss=b&srt=co&sp=rl&se=2026-0" +
                 f.Digits(1) + "-1" + f.Digits(1) + "T00:00:00Z&spr=https&sig=" + sig,
             sig};
       }},
      {"conn:redis-uri-password-only",
       [](const Draw& d) {
         Fm f(d);
         // A shorter symbol set than the other connection strings use: '#' would start a fragment
         // and '%' an escape inside a URI. '@', ':' and '/' are absent too, as they would move the
         // end of the password.
         const std::string pw = f.Password("!*_-~");
         // The user name is empty, so the password follows "://:" directly. The host, port and
         // database number after the '@' are not part of the secret.
         return WrittenSecret{f.One({"REDIS_URL=", "cache_url: ", "  url: "}) +
                                  f.One({"redis", "rediss"}) + "://:" + pw + "@" + f.Host() +
                                  ":6379/" + f.Digits(1),
                              pw};
       }},
      // Credential files ---------------------------------------------------------
      {"file:maven-settings",
       [](const Draw& d) {
         Fm f(d);
         // '+' and '=' can be offered here because XML text gives them no meaning. '<' and '&'
         // would need escaping, and the file would then show something other than the drawn
         // password.
         const std::string pw = f.Password("!#%^*_-+=.~");
         // Drawn once and used for both tags; drawing it in each place could open one element and
         // close another.
         const std::string tag = f.One({"password", "passphrase"});
         return WrittenSecret{"<server>\n  <id>" + f.One({"ossrh", "nexus-releases", "corp"}) +
                                  "</id>\n  <username>" + f.User() + "</username>\n  <" + tag +
                                  ">" + pw + "</" + tag + ">\n</server>",
                              pw};
       }},
      {"file:nuget-config",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The word that names the password is the value of the key attribute, and the password is
         // in the next attribute, which is called just "value". The user name above it has the
         // same form.
         return WrittenSecret{
             "<packageSourceCredentials>\n  <corp>\n    <add key=\"Username\" "
             "value=\"" +
                 f.User() + "\" />\n    <add key=\"ClearTextPassword\" value=\"" + pw +
                 "\" />\n  </corp>\n</packageSourceCredentials>",
             pw};
       }},
      {"file:spring-xml-property",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // Both properties are written as a name and value pair, so the text of the name attribute
         // is what separates the password from the user name. That name is drawn from three, one
         // of which does not contain "password".
         return WrittenSecret{
             "<bean id=\"dataSource\" class=\"com.zaxxer.hikari.HikariDataSource\">\n  "
             "<property name=\"username\" value=\"" +
                 f.User() + "\"/>\n  <property name=\"" +
                 f.One({"password", "keyStorePassword", "secretKey"}) + "\" value=\"" + pw +
                 "\"/>\n</bean>",
             pw};
       }},
      {"file:wpa-supplicant",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The passphrase is in double quotes, and the symbols passed contain none. The key_mgmt
         // line after it mentions PSK again, this time as a setting and not as a secret.
         return WrittenSecret{"network={\n    ssid=\"" + f.One({"Office", "HomeNet", "Lab"}) + "-" +
                                  f.Digits(2) + "\"\n    psk=\"" + pw +
                                  "\"\n    key_mgmt=WPA-PSK\n}",
                              pw};
       }},
      {"file:tfstate-private-key",
       [](const Draw& d) {
         Fm f(d);
         // Filled in by EscapedPem with the first body line of the key, which becomes the expected
         // secret. It has to be read after that call, as the return below does.
         std::string first;
         const std::string pem =
             EscapedPem(f, f.One({"RSA PRIVATE KEY", "PRIVATE KEY", "EC PRIVATE KEY"}), first);
         return WrittenSecret{"\"attributes\": {\"algorithm\": \"RSA\", \"private_key_pem\": \"" +
                                  pem + "\", \"rsa_bits\": 4096}",
                              first};
       }},
      {"file:gcp-service-account",
       [](const Draw& d) {
         Fm f(d);
         std::string first;
         const std::string pem = EscapedPem(f, "PRIVATE KEY", first);
         // The key id and the client id are long runs of hex digits and decimal digits next to the
         // private key. They are identifiers, and the kind does not list them as secrets.
         return WrittenSecret{"{\n  \"type\": \"service_account\",\n  \"project_id\": \"" +
                                  f.One({"acme", "shop", "infra"}) + "-" + f.Digits(6) +
                                  "\",\n  \"private_key_id\": \"" + f.Hex(40) +
                                  "\",\n  \"private_key\": \"" + pem + "\",\n  \"client_id\": \"" +
                                  f.Digits(21) + "\"\n}",
                              first};
       }},
      {"file:cargo-credentials",
       [](const Draw& d) {
         Fm f(d);
         const std::string t = "cio" + f.Alnum(32);
         // In the file the value is called just "token"; the table header above it is the line
         // that gives the context. The "cio" prefix counts as part of the secret.
         return WrittenSecret{std::string(f.One({"[registry]", "[registries.crates-io]"})) +
                                  "\ntoken = \"" + t + "\"",
                              t};
       }},
      {"file:network-device-config",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The password is a plain word in a command, with no '=' or ':' before it. In two of the
         // shapes a 0 stands between the keyword and the password, so the word right after the
         // keyword is not the secret; in the third, "RO" follows it.
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"username " + f.User() + " privilege 15 password 0 " + pw, pw};
           case 1:
             return WrittenSecret{"snmp-server community " + pw + " RO", pw};
           default:
             return WrittenSecret{"enable secret 0 " + pw, pw};
         }
       }},
      {"file:ldap-bindpw",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // These files separate the keyword from its value by white space alone. The shapes vary
         // that space (three blanks after rootpw) and the case of the keyword (BINDPW).
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"binddn cn=nslcd,dc=corp,dc=example\nbindpw " + pw, pw};
           case 1:
             return WrittenSecret{"rootdn \"cn=Manager,dc=corp,dc=example\"\nrootpw   " + pw, pw};
           default:
             return WrittenSecret{"BINDDN cn=reader,dc=corp\nBINDPW " + pw, pw};
         }
       }},
      {"file:ipsec-secrets",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // What comes before the colon says which peers the key is for and is drawn among a
         // wildcard, an address with a wildcard and a host name. The key is the quoted string
         // after PSK.
         return WrittenSecret{std::string(f.One({"%any", "10.0.0.1 %any", "vpn.example.com"})) +
                                  " : PSK \"" + pw + "\"",
                              pw};
       }},
      {"file:keepalived-auth",
       [](const Draw& d) {
         Fm f(d);
         // Four mixed characters and four digits make eight, the number keepalived uses of an
         // auth_pass. A value this short has no shape of its own, so the keyword has to identify
         // it; the PASS on the line above is a type.
         const std::string pw = f.Alnum(4) + f.Digits(4);
         return WrittenSecret{
             "    authentication {\n        auth_type PASS\n        auth_pass " + pw + "\n    }",
             pw};
       }},
      {"file:wireguard-private-key",
       [](const Draw& d) {
         Fm f(d);
         // 32 bytes are 256 bits, while 43 base64 characters carry 258, so the last two bits must
         // be zero. That leaves the 16 characters listed here for the 43rd place, those whose
         // value is a multiple of 4. With the '=' the key has 44 characters.
         const std::string k = f.From(kDrawBase64, 42) + f.From("AEIMQUYcgkosw048", 1) + "=";
         return WrittenSecret{"[Interface]\nAddress = 10.8.0." + std::to_string(2 + f.Below(200)) +
                                  "/24\nPrivateKey = " + k + "\nListenPort = 51820",
                              k};
       }},
      {"file:putty-private-key",
       [](const Draw& d) {
         Fm f(d);
         const std::string priv = f.From(kDrawBase64, 43) + "=";
         // Three long encoded values stand close together, and the one after the Private-Lines
         // header is the secret. It has a line to itself with no name on it, while the public key
         // and the MAC around it are not listed.
         return WrittenSecret{
             "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: " + f.User() +
                 "@laptop\nPublic-Lines: 2\nAAAAC3NzaC1lZDI1NTE5AAAAI" + f.From(kDrawBase64, 43) +
                 "\nPrivate-Lines: 1\n" + priv + "\nPrivate-MAC: " + f.Hex(64),
             priv};
       }},
      // Command lines ------------------------------------------------------------
      {"cmd:helm-repo-add",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         // Quoted may wrap the password on the command line, but the expected secret is the bare
         // value, so quotes left in the output are no failure to remove it.
         return WrittenSecret{"helm repo add " + f.One({"corp", "internal", "charts"}) +
                                  " https://" + f.Host() + "/charts --username " + f.User() +
                                  " --password " + f.Quoted(pw),
                              pw};
       }},
      {"cmd:argocd-login",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         return WrittenSecret{"argocd login " + f.Host() + " --username admin --password " +
                                  f.Quoted(pw) + " --grpc-web",
                              pw};
       }},
      {"cmd:cf-login",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         // "-p" says nothing by itself; the command in front makes it a password, as in the
         // mongosh and psexec kinds. The mosquitto and ipmitool kinds use a capital "-P" for the
         // same purpose.
         return WrittenSecret{"cf login -a https://api." + f.Host() + " -u " + f.User() + " -p " +
                                  f.Quoted(pw) + " -o org -s dev",
                              pw};
       }},
      {"cmd:minio-alias",
       [](const Draw& d) {
         Fm f(d);
         const std::string key = f.Alnum(20), secret = f.From(kDrawAlnum, 40);
         // Nothing names either credential: they are known by position, after the alias and the
         // URL. The 20-character word is the access key and is not listed; the 40-character word
         // after it is the secret.
         return WrittenSecret{"mc alias set " + f.One({"minio", "local", "s3"}) + " http://" +
                                  f.Host() + ":9000 " + key + " " + secret,
                              secret};
       }},
      {"cmd:nmcli-wifi",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         // Here "password" is a bare word of the command with no dashes, and the value is the next
         // word, quoted or not.
         return WrittenSecret{"nmcli device wifi connect \"" + f.One({"Office", "Lab", "Guest"}) +
                                  "-5G\" password " + f.Quoted(pw),
                              pw};
       }},
      {"cmd:gpg-passphrase",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         return WrittenSecret{"gpg --batch --yes --pinentry-mode loopback --passphrase " +
                                  f.Quoted(pw) + " -d backup.tar.gz.gpg",
                              pw};
       }},
      {"cmd:ssh-keygen-passphrase",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The single quotes are fixed here and not left to Quoted, so the password needs symbols
         // without a single quote, as in the set above. The "-f" path after it is ordinary text.
         return WrittenSecret{
             "ssh-keygen -t ed25519 -C " + f.User() + "@ci -N '" + pw + "' -f ~/.ssh/id_deploy",
             pw};
       }},
      {"cmd:kubectl-token",
       [](const Draw& d) {
         Fm f(d);
         // Six characters, a dot and sixteen more, 23 in all, which is the form of a Kubernetes
         // bootstrap token. It has no prefix; "--token=" is what announces it.
         const std::string t = f.From(kFmLowerAlnum, 6) + "." + f.From(kFmLowerAlnum, 16);
         return WrittenSecret{"kubectl --server=https://" + f.Host() + ":6443 --token=" + t +
                                  " get pods -n " + f.One({"default", "prod", "kube-system"}),
                              t};
       }},
      {"cmd:httpie-auth",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The password starts after the first ':' of the pair. Neither User nor the symbols
         // passed above can produce a colon, so that split has one reading.
         return WrittenSecret{"http " + f.One({"-a", "--auth"}) + " " + f.User() + ":" + pw +
                                  " POST https://" + f.Host() + "/api/deploy ref=main",
                              pw};
       }},
      {"cmd:curl-form-password",
       [](const Draw& d) {
         Fm f(d);
         // Leaves out '&', '=', '+', '%' and '#', which have a meaning of their own in form data
         // or a URL. A password holding '&' would be cut off in the first shape.
         const std::string pw = f.Password("!*_-.~");
         // In the first shape the password is the second field of a body, closed by the quote; in
         // the second it is the one field there is, and curl does the encoding itself.
         return f.Below(2)
                    ? WrittenSecret{"curl -X POST -d 'username=" + f.User() + "&password=" + pw +
                                        "' https://" + f.Host() + "/login",
                                    pw}
                    : WrittenSecret{"curl --data-urlencode \"password=" + pw + "\" https://" +
                                        f.Host() + "/session",
                                    pw};
       }},
      {"cmd:mosquitto",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         return WrittenSecret{std::string(f.One({"mosquitto_pub", "mosquitto_sub"})) + " -h " +
                                  f.Host() + " -u " + f.User() + " -P " + f.Quoted(pw) +
                                  " -t sensors/temp -m 21.5",
                              pw};
       }},
      {"cmd:ipmitool",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         // The address octets run from 0 to 249 and from 2 to 251, so the address is well formed.
         // The password follows a capital "-P" and may be quoted.
         return WrittenSecret{"ipmitool -I lanplus -H 10.0." + std::to_string(f.Below(250)) + "." +
                                  std::to_string(2 + f.Below(250)) + " -U ADMIN -P " +
                                  f.Quoted(pw) + " chassis power status",
                              pw};
       }},
      {"cmd:mount-cifs",
       [](const Draw& d) {
         Fm f(d);
         // This set has no ',' because a comma ends an option in the "-o" list, and it also leaves
         // out '=', which joins an option to its value. More options follow, so the password is
         // not the last thing in the word.
         const std::string pw = f.Password("!#%^*_-+.~");
         return WrittenSecret{"sudo mount -t cifs //fs01/share /mnt/share -o username=" + f.User() +
                                  ",password=" + pw + ",vers=3.0,uid=1000",
                              pw};
       }},
      {"cmd:svn",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         return WrittenSecret{"svn checkout https://" + f.Host() +
                                  "/repos/app/trunk app --username " + f.User() + " --password " +
                                  f.Quoted(pw) + " --non-interactive",
                              pw};
       }},
      {"cmd:chpasswd",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // No flag or name marks the password. It is the second half of a user:password pair, and
         // the command that gives the pair its meaning comes after it, behind the pipe.
         return WrittenSecret{"echo '" + f.User() + ":" + pw + "' | sudo chpasswd", pw};
       }},
      {"cmd:snmp-v3",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         // There are two passphrases in the command, and the one after "-A" is returned as the
         // expected secret. The one after "-X" is drawn in place, so its value is not reported to
         // the caller.
         return WrittenSecret{"snmpwalk -v3 -l authPriv -u monitor -a SHA -A " + f.Quoted(pw) +
                                  " -x AES -X " + f.Quoted(f.Password()) + " " + f.Host() +
                                  " system",
                              pw};
       }},
      {"cmd:mongosh",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password();
         return WrittenSecret{"mongosh --host " + f.Host() + " -u admin -p " + f.Quoted(pw) +
                                  " --authenticationDatabase admin",
                              pw};
       }},
      {"cmd:remote-exec",
       [](const Draw& d) {
         Fm f(d);
         const std::string pw = f.Password("!#%^*_-+=.~");
         // The doubled backslashes write a host as \\NAME and a domain user as CORP\name. The
         // password is a bare word in this shape and single-quoted in the other.
         return f.Below(2)
                    ? WrittenSecret{"psexec \\\\" + f.From("ABCDEFGH", 5) + " -u CORP\\" +
                                        f.User() + " -p " + pw + " cmd /c ipconfig",
                                    pw}
                    : WrittenSecret{"evil-winrm -i 10.0.0." + std::to_string(2 + f.Below(200)) +
                                        " -u administrator -p '" + pw + "'",
                                    pw};
       }},
  };
  return *kinds;
}

// Works like the table of secret kinds, with the personal value in the secret's place. Numbers
// that have a check digit or letter are redrawn until their redact validator accepts them; dates,
// passport numbers and mail addresses are written as drawn.
const std::vector<ExtraSecretKind>& FormatPersonalKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      {"IN_AADHAAR",
       [](const Draw& d) {
         Fm f(d);
         // The first digit is fixed to 2 through 9, as an Aadhaar number does not start with 0 or
         // 1, and the remaining 11 are drawn until the check digit fits.
         const std::string n = Digits(f, 12, redact::AadhaarValid, f.From("23456789", 1));
         // Groups of four: 234512345678 would be written "2345 1234 5678". When this form is used
         // it is also the expected value, spaces included.
         const std::string grouped = n.substr(0, 4) + " " + n.substr(4, 4) + " " + n.substr(8);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"Aadhaar: " + grouped, grouped};
           case 1:
             return WrittenSecret{"\"aadhaar_number\": \"" + n + "\"", n};
           default:
             return WrittenSecret{"आधार संख्या (Aadhaar no.) " + n, n};
         }
       }},
      {"AU_MEDICARE",
       [](const Draw& d) {
         Fm f(d);
         // The first digit is kept between 2 and 6, the range card numbers start with, while the
         // other nine are redrawn until the validator passes.
         const std::string n = Digits(f, 10, redact::AustraliaMedicareValid, f.From("23456", 1));
         // The card prints its digits as 4, 5 and 1, so the last group is a single digit:
         // 2345123456 would give "2345 12345 6".
         const std::string grouped = n.substr(0, 4) + " " + n.substr(4, 5) + " " + n.substr(9);
         return f.Below(2) ? WrittenSecret{"Medicare card number: " + grouped, grouped}
                           : WrittenSecret{"medicare_number=" + n, n};
       }},
      {"SG_NRIC_FIN",
       [](const Draw& d) {
         Fm f(d);
         for (;;) {
           // Prefix letter, digits and check letter are drawn together. The prefix and digits
           // settle which one of the 22 possible letters is right, so about one draw in 22 gets
           // through the test below.
           const std::string n =
               f.From("STFG", 1) + f.Digits(7) + f.From("ABCDEFGHIJKLMNPQRTUWXZ", 1);
           if (redact::SingaporeNricValid(n)) {
             // The second shape has no naming word such as NRIC before the number, so the layout
             // and the check letter are all that give it away.
             return f.Below(2) ? WrittenSecret{"NRIC: " + n, n}
                               : WrittenSecret{"applicant " + n + " submitted the form", n};
           }
         }
       }},
      {"ES_NIE",
       [](const Draw& d) {
         Fm f(d);
         for (;;) {
           // The final letters are the 23 of the Spanish check scheme, where X, Y and Z at the
           // front stand for the digits 0, 1 and 2. About one draw in 23 is accepted.
           const std::string n =
               f.From("XYZ", 1) + f.Digits(7) + f.From("TRWAGMYFPDXBNJZSQVHLCKE", 1);
           if (redact::SpainNieValid(n)) {
             return f.Below(2) ? WrittenSecret{"NIE: " + n, n}
                               : WrittenSecret{"número de identidad de extranjero " + n, n};
           }
         }
       }},
      {"ES_NIF",
       [](const Draw& d) {
         Fm f(d);
         for (;;) {
           // The string is in the order of the check rule: the letter sits at the index given by
           // the number modulo 23. For 12345678 the remainder is 14, and index 14 counted from
           // zero is 'Z'. A random letter is thus right about once in 23 draws.
           const std::string n = f.Digits(8) + f.From("TRWAGMYFPDXBNJZSQVHLCKE", 1);
           if (redact::SpainDniValid(n)) {
             return f.Below(2) ? WrittenSecret{"DNI " + n, n}
                               : WrittenSecret{"\"nif\": \"" + n + "\"", n};
           }
         }
       }},
      {"KR_RRN",
       [](const Draw& d) {
         Fm f(d);
         for (;;) {
           // Starts with a birth date whose parts keep a fixed width: year 70 to 98, month 01 to
           // 09, day 10 to 27, so the date exists in each of those months. One digit from 1 to 4
           // and six more bring it to 13.
           const std::string n = std::to_string(70 + f.Below(29)) + "0" +
                                 std::to_string(1 + f.Below(9)) + std::to_string(10 + f.Below(18)) +
                                 f.From("1234", 1) + f.Digits(6);
           // A failed check redraws the whole number, date included, unlike the PESEL kind below,
           // which keeps its date.
           if (!redact::KrRrnValid(n)) continue;
           const std::string dashed = n.substr(0, 6) + "-" + n.substr(6);
           return f.Below(2) ? WrittenSecret{"주민등록번호: " + dashed, dashed}
                             : WrittenSecret{"resident registration number " + n, n};
         }
       }},
      {"CA_SIN",
       [](const Draw& d) {
         Fm f(d);
         // The first digit is drawn from a list without 0 and 8; the other eight are redrawn until
         // the Luhn sum fits, about one time in ten.
         const std::string n = Digits(f, 9, redact::LuhnValid, f.From("12345679", 1));
         // Drawn once so that both gaps get the same separator: "123 456 789" or "123-456-789",
         // not a mixture.
         const std::string sep = f.One({" ", "-"});
         const std::string grouped = n.substr(0, 3) + sep + n.substr(3, 3) + sep + n.substr(6);
         switch (f.Below(3)) {
           case 0:
             return WrittenSecret{"SIN: " + grouped, grouped};
           case 1:
             return WrittenSecret{"numéro d'assurance sociale : " + grouped, grouped};
           default:
             return WrittenSecret{"social insurance number " + n, n};
         }
       }},
      {"PL_PESEL",
       [](const Draw& d) {
         Fm f(d);
         // Year 50 to 98, month 01 to 09 and day 10 to 27, two digits apiece. PESEL writes the
         // month unchanged for births in the 1900s, so these six digits are a date of that
         // century.
         const std::string date = std::to_string(50 + f.Below(49)) + "0" +
                                  std::to_string(1 + f.Below(9)) + std::to_string(10 + f.Below(18));
         // The date goes in as the lead, so just the five digits after it are redrawn until the
         // check digit fits, and the number keeps a real date at its front.
         const std::string n = Digits(f, 11, redact::PlPeselValid, date);
         return f.Below(2) ? WrittenSecret{"PESEL: " + n, n} : WrittenSecret{"numer PESEL " + n, n};
       }},
      {"DATE_OF_BIRTH_LANGS",
       [](const Draw& d) {
         Fm f(d);
         // Years run from 1950 to 2004. With months 01 to 09 and days 10 to 27 the parts have a
         // constant width and form dates that exist.
         const std::string y = std::to_string(1950 + f.Below(55));
         const std::string m = "0" + std::to_string(1 + f.Below(9));
         const std::string day = std::to_string(10 + f.Below(18));
         // The order and separator go with the language: 17 March 1984 comes out as 17/03/1984,
         // 17-03-1984, 17.03.1984 or 1984-03-17. The second value repeats the form of the branch
         // it is in.
         switch (f.Below(5)) {
           case 0:
             return WrittenSecret{"data di nascita: " + day + "/" + m + "/" + y,
                                  day + "/" + m + "/" + y};
           case 1:
             return WrittenSecret{"fecha de nacimiento " + day + "-" + m + "-" + y,
                                  day + "-" + m + "-" + y};
           case 2:
             return WrittenSecret{"дата рождения: " + day + "." + m + "." + y,
                                  day + "." + m + "." + y};
           case 3:
             return WrittenSecret{"födelsedatum " + y + "-" + m + "-" + day,
                                  y + "-" + m + "-" + day};
           default:
             return WrittenSecret{"\"birthDate\": \"" + y + "-" + m + "-" + day + "\"",
                                  y + "-" + m + "-" + day};
         }
       }},
      {"PASSPORT_LANGS",
       [](const Draw& d) {
         Fm f(d);
         // Two letters, without I, O and Q, and seven digits. No validator is applied, so the
         // naming word in one of four languages is what marks the number as a passport's.
         const std::string n = f.From("ABCDEFGHJKLMNPRSTUVWXYZ", 2) + f.Digits(7);
         switch (f.Below(4)) {
           case 0:
             return WrittenSecret{"pasaporte nº " + n, n};
           case 1:
             return WrittenSecret{"numero di passaporto: " + n, n};
           case 2:
             return WrittenSecret{"paszport " + n, n};
           default:
             return WrittenSecret{"パスポート番号: " + n, n};
         }
       }},
      {"EMAIL_SUBADDRESS",
       [](const Draw& d) {
         Fm f(d);
         // The part before the '@' holds a '+' and may hold dots or an underscore, and the domain
         // may have a subdomain or a two-part ending. The whole address is the expected value, so
         // the name before the '+' has to go as well.
         const std::string e = f.One({"anna", "li.wei", "j.o.smith", "marta_k"}) + "+" +
                               f.One({"billing", "ci", "news", "2fa"}) + "@" +
                               f.One({"mail.", "eu.", ""}) + f.From("abcdefghkmnp", 6) +
                               f.One({".co.uk", ".com.br", ".io", ".dev"});
         return f.Below(2) ? WrittenSecret{"Reply-To: " + e, e}
                           : WrittenSecret{"contact <" + e + ">", e};
       }},
  };
  return *kinds;
}

// These functions return text alone, with no secret beside it, because nothing in it is to be
// removed. Many draw the same runs as the secret kinds above, so the words around a run are what
// tell the two apart.
const std::vector<ExtraDevKind>& FormatDevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      {"docker-images",
       [](const Draw& d) {
         Fm f(d);
         // The image id is the short form of 12 hex digits, set between columns as the docker
         // listing prints them.
         return "ghcr.io/acme/" + f.One({"api", "web", "worker"}) + "   v1." + f.Digits(1) + "." +
                f.Digits(1) + "   " + f.Hex(12) + "   " + f.Digits(1) + " days ago   " +
                f.Digits(3) + "MB";
       }},
      {"pgp-fingerprint",
       [](const Draw& d) {
         Fm f(d);
         std::string fp;
         // Ten groups of four make the 40 hex digits of the fingerprint. The separator is empty
         // before the first group and two spaces before the sixth (i == 5), as gpg prints it.
         for (int i = 0; i < 10; ++i)
           fp += (i ? (i == 5 ? "  " : " ") : "") + f.From("0123456789ABCDEF", 4);
         return "      Key fingerprint = " + fp;
       }},
      {"ssh-fingerprint",
       [](const Draw& d) {
         Fm f(d);
         // A SHA-256 digest is 32 bytes, or 43 base64 characters once the padding is dropped,
         // which is how ssh prints it.
         return std::string(f.One({"256", "3072", "4096"})) + " SHA256:" + f.From(kDrawBase64, 43) +
                " " + f.One({"dev@laptop", "ci@runner", "root@bastion"}) + " (" +
                f.One({"ED25519", "RSA", "ECDSA"}) + ")";
       }},
      {"x509-fingerprint",
       [](const Draw& d) {
         Fm f(d);
         std::string fp;
         // 32 pairs with a colon before each but the first: 64 hex digits and 31 colons, 95
         // characters.
         for (int i = 0; i < 32; ++i) fp += (i ? ":" : "") + f.From("0123456789ABCDEF", 2);
         return "sha256 Fingerprint=" + fp;
       }},
      {"ulid",
       [](const Draw& d) {
         Fm f(d);
         // A ULID has 26 characters, here "01" and 24 drawn ones. Its alphabet leaves out I, L, O
         // and U.
         return "{\"id\": \"01" + f.From("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 24) +
                "\", \"status\": \"queued\"}";
       }},
      {"mongo-objectid",
       [](const Draw& d) {
         Fm f(d);
         // The fixed 6 and 23 drawn digits give the 24 hex digits of an object id.
         return "db.orders.find({ _id: ObjectId(\"6" + f.Hex(23) + "\") })";
       }},
      {"cargo-lock-checksum",
       [](const Draw& d) {
         Fm f(d);
         return "name = \"" + f.One({"serde", "tokio", "anyhow", "rand"}) + "\"\nversion = \"1." +
                f.Digits(1) + "." + f.Digits(2) +
                "\"\nsource = \"registry+https://github.com/rust-lang/crates.io-index\"\n"
                "checksum = \"" +
                f.Hex(64) + "\"";
       }},
      {"pip-require-hashes",
       [](const Draw& d) {
         Fm f(d);
         // Two hashes of 64 hex digits on continued lines: a backslash and a real newline precede
         // each of them, so the text covers three lines.
         return f.One({"requests", "urllib3", "idna", "certifi"}) + "==2." + f.Digits(1) +
                ".0 \\\n    --hash=sha256:" + f.Hex(64) + " \\\n    --hash=sha256:" + f.Hex(64);
       }},
      {"nix-narhash",
       [](const Draw& d) {
         Fm f(d);
         return "\"narHash\": \"sha256-" + f.From(kDrawBase64, 43) + "=\", \"rev\": \"" + f.Hex(40) +
                "\"";
       }},
      {"data-uri-png",
       [](const Draw& d) {
         Fm f(d);
         return "background: url(data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAA" +
                f.From(kDrawBase64, 60 + f.Below(60)) + "=);";
       }},
      {"jwks-public-key",
       [](const Draw& d) {
         Fm f(d);
         // 342 characters are a 2048-bit modulus, 256 bytes in base64 without padding. The object
         // has the public members n and e and no private one.
         return "{\"kty\":\"RSA\",\"use\":\"sig\",\"kid\":\"" + f.From(kDrawUrlSafe, 43) +
                "\",\"alg\":\"RS256\",\"n\":\"" + f.From(kDrawUrlSafe, 342) + "\",\"e\":\"AQAB\"}";
       }},
      {"aws-request-ids",
       [](const Draw& d) {
         Fm f(d);
         return "x-amz-request-id: " + f.From("0123456789ABCDEF", 16) +
                "\nx-amz-id-2: " + f.From(kDrawBase64, 76) + "=";
       }},
      {"traceparent",
       [](const Draw& d) {
         Fm f(d);
         // Version, trace id, parent id and flags, 2 + 32 + 16 + 2 hex digits with three hyphens
         // between them, 55 characters. The flags are 00 or 01.
         return "traceparent: 00-" + f.Hex(32) + "-" + f.Hex(16) + "-0" + f.One({"0", "1"});
       }},
      {"bundle-contenthash",
       [](const Draw& d) {
         Fm f(d);
         return "dist/assets/" + f.One({"index", "vendor", "main"}) + "-" + f.From(kDrawUrlSafe, 8) +
                ".js   " + f.Digits(3) + ".4" + f.Digits(1) + " kB │ gzip: " + f.Digits(2) + ".1" +
                f.Digits(1) + " kB";
       }},
      {"elf-build-id",
       [](const Draw& d) {
         Fm f(d);
         // The build id is a run of 40 hex digits, the same draw that follows "bkua_" in the
         // Buildkite kind. There it is a secret, here it must stay.
         return "bin/server: ELF 64-bit LSB pie executable, x86-64, BuildID[sha1]=" + f.Hex(40) +
                ", not stripped";
       }},
      {"wheel-record",
       [](const Draw& d) {
         Fm f(d);
         // The digest is the same draw of 43 characters that follows "CFPAT-" in the Contentful
         // kind, here introduced by "sha256=" and followed by the file size.
         return f.One({"requests", "attrs", "idna"}) + "/" + f.One({"__init__", "api", "utils"}) +
                ".py,sha256=" + f.From(kDrawUrlSafe, 43) + "," + f.Digits(4);
       }},
      {"sri-script-tag",
       [](const Draw& d) {
         Fm f(d);
         // SHA-384 gives 48 bytes, which base64 turns into exactly 64 characters, so this digest
         // ends without '='.
         return "<script src=\"https://cdn.jsdelivr.net/npm/alpinejs@3." + f.Digits(2) +
                ".0/dist/cdn.min.js\" integrity=\"sha384-" + f.From(kDrawBase64, 64) +
                "\" crossorigin=\"anonymous\"></script>";
       }},
      {"git-lfs-pointer",
       [](const Draw& d) {
         Fm f(d);
         return "git lfs pointer --file=assets/model.bin\noid sha256:" + f.Hex(64) + "\nsize " +
                f.Digits(7);
       }},
      {"cloud-resource-ids",
       [](const Draw& d) {
         Fm f(d);
         // The ids have 17 hex digits, a fixed 0 and 16 drawn. The UUID stands between slashes in
         // a resource path, with no naming word but the path segment before it.
         return "aws_instance.web: i-0" + f.Hex(16) + " in vpc-0" + f.Hex(16) + " sg-0" +
                f.Hex(16) + " /subscriptions/" + f.Uuid() + "/resourceGroups/rg-app";
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
