// Corpus kinds of keys that carry no prefix of their issuer: 32, 40 or 64
// hexadecimal digits, letters and digits of a fixed length, a UUID, or
// digits alone, which only a name or a place says are secret. Each is
// written where services' documentation puts it: a request's header, an
// environment variable, a configuration file's key, a command line's
// flag, a URL's query. Beside them, developer content that holds the same
// shapes as ids, digests and numbers: commit ids, request ids, resource
// ids, digests after their algorithm, ports and counts. Every field is
// drawn from the generator.
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class S19 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // A key as services without a prefix issue one.
  std::string Key() {
    switch (Below(6)) {
      case 0:
        return Hex(32);
      case 1:
        return Hex(40);
      case 2:
        return Hex(64);
      case 3:
        return From("0123456789ABCDEF", 32);
      case 4:
        return Alnum(24 + 8 * Below(3));
      default:
        return Uuid();
    }
  }
  // Digits alone, as some services issue an app's or a bot's token: twelve
  // to twenty of them, the first no zero.
  std::string Number() {
    std::size_t n = 12 + Below(9);
    if (n == 13) n = 14;
    return From("123456789", 1) + Digits(n - 1);
  }
  std::string Service() {
    return One(
        {"weather", "geo", "news", "maps", "sms", "mail", "search", "quotes", "fx", "translate"});
  }
  std::string Upper(std::string s) {
    for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return s;
  }
  std::string Host() { return "api." + Service() + One({".example.com", ".example.io"}); }
};

WrittenSecret S19W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Sec19SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A request's header that names a key: curl, a raw request, fetch and
      // requests.
      {"sec19:prefixless-key-in-header",
       [](const Draw& d) {
         S19 f(d);
         const std::string k = f.Key();
         const std::string h = f.One({"X-API-Key", "X-Api-Key", "x-api-key",
                                      "Ocp-Apim-Subscription-Key", "X-Auth-Token", "apikey",
                                      "X-Access-Token", "Api-Key", "X-Secret-Key", "X-App-Key"});
         const std::string host = f.Host();
         switch (f.Below(4)) {
           case 0:
             return S19W("curl -s -H \"" + h + ": " + k + "\" https://" + host + "/v1/current", k);
           case 1:
             return S19W("GET /v1/current?q=paris HTTP/1.1\nHost: " + host + "\n" + h + ": " + k +
                             "\nAccept: application/json\n",
                         k);
           case 2:
             return S19W("const res = await fetch(url, {\n  headers: { \"" + h + "\": \"" + k +
                             "\" },\n});",
                         k);
           default:
             return S19W(
                 "r = requests.get(url, headers={\"" + h + "\": \"" + k + "\"}, timeout=10)", k);
         }
       }},
      // An environment variable whose name ends in a key's word.
      {"sec19:prefixless-key-in-env",
       [](const Draw& d) {
         S19 f(d);
         const std::string k = f.Key();
         const std::string name =
             f.Upper(f.Service()) + f.One({"_API_KEY", "_TOKEN", "_SECRET", "_ACCESS_KEY",
                                           "_APP_KEY", "_AUTH_TOKEN", "_APIKEY", "_SECRET_KEY"});
         switch (f.Below(5)) {
           case 0:
             return S19W(name + "=" + k + "\nLOG_LEVEL=info\n", k);
           case 1:
             return S19W("export " + name + "=\"" + k + "\"", k);
           case 2:
             return S19W("docker run --rm -e " + name + "=" + k + " -p 8080:8080 app:latest", k);
           case 3:
             return S19W("    env:\n      " + name + ": " + k + "\n      NODE_ENV: production\n",
                         k);
           default:
             return S19W(
                 "        env:\n        - name: " + name + "\n          value: \"" + k + "\"\n", k);
         }
       }},
      // A configuration file's key: YAML, JSON, TOML, INI, XML, properties.
      {"sec19:prefixless-key-in-config",
       [](const Draw& d) {
         S19 f(d);
         const std::string k = f.Key();
         const std::string s = f.Service();
         switch (f.Below(6)) {
           case 0:
             return S19W(s + ":\n  base_url: https://" + f.Host() + "\n  api_key: " + k + "\n", k);
           case 1:
             return S19W("{\n  \"" + s + "\": {\n    \"apiKey\": \"" + k +
                             "\",\n    \"timeoutMs\": 5000\n  }\n}",
                         k);
           case 2:
             return S19W("[" + s + "]\ntoken = \"" + k + "\"\nretries = 3\n", k);
           case 3:
             return S19W("[" + s + "]\nendpoint = https://" + f.Host() + "\nsecret = " + k + "\n",
                         k);
           case 4:
             return S19W("<" + s + ">\n  <apiKey>" + k + "</apiKey>\n</" + s + ">", k);
           default:
             return S19W("app." + s + ".api-key=" + k + "\napp." + s + ".timeout=30s\n", k);
         }
       }},
      // A command line's flag that names a key.
      {"sec19:prefixless-key-in-flag",
       [](const Draw& d) {
         S19 f(d);
         const std::string k = f.Key();
         const std::string flag = f.One({"--api-key", "--token", "--auth-token", "--access-key",
                                         "--apikey", "--secret-key", "--app-key"});
         switch (f.Below(3)) {
           case 0:
             return S19W("./bin/" + f.Service() + "-sync " + flag + " " + k + " --region eu", k);
           case 1:
             return S19W("python fetch.py " + flag + "=" + k + " --out data.json", k);
           default:
             return S19W("$ " + f.Service() + "ctl login " + flag + " \"" + k + "\"\nLogged in.",
                         k);
         }
       }},
      // A URL's query parameter that names a key or a signature.
      {"sec19:prefixless-key-in-query",
       [](const Draw& d) {
         S19 f(d);
         const std::string k = f.Key();
         const std::string param = f.One({"api_key", "apikey", "key", "token", "access_token",
                                          "app_key", "auth", "client_secret", "sig", "signature"});
         const std::string url = "https://" + f.Host() + "/v2/lookup";
         switch (f.Below(3)) {
           case 0:
             return S19W("curl '" + url + "?q=berlin&" + param + "=" + k + "&units=metric'", k);
           case 1:
             return S19W("GET " + url + "?" + param + "=" + k + " 200 41ms", k);
           default:
             return S19W("const endpoint = `" + url + "?" + param + "=" + k + "&page=${page}`;", k);
         }
       }},
      // Digits alone as a token, and a PIN, under the names that hold them.
      {"sec19:digit-token-by-name",
       [](const Draw& d) {
         S19 f(d);
         const std::string n = f.Number();
         const std::string name = f.One(
             {"BOT_TOKEN", "APP_TOKEN", "ACCESS_TOKEN", "API_KEY", "SECRET_KEY", "AUTH_TOKEN"});
         std::string lower = name;
         for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
         switch (f.Below(5)) {
           case 0:
             return S19W(name + "=" + n + "\n", n);
           case 1:
             return S19W("{\"" + lower + "\": \"" + n + "\", \"expires_in\": 3600}", n);
           case 2:
             return S19W(lower + ": " + n + "\n", n);
           case 3:
             return S19W("curl 'https://" + f.Host() + "/v1/send?" + lower + "=" + n + "&to=ops'",
                         n);
           default: {
             const std::string pin = f.From("123456789", 1) + f.Digits(3 + f.Below(4));
             return S19W(
                 f.One({"sim_pin", "PIN_CODE", "device_pin", "admin_pin"}) + " = " + pin + "\n",
                 pin);
           }
         }
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Dev19Kinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // The shapes of keys as ids, digests and numbers: none is a secret.
      {"prefixless-shapes-as-ids",
       [](const Draw& d) {
         S19 f(d);
         switch (f.Below(10)) {
           case 0:
             return "git checkout " + f.Hex(40) + "\nHEAD is now at " + f.Hex(7) + " fix the retry";
           case 1:
             return "x-request-id: " + f.Uuid() + "\nx-ratelimit-remaining: 59";
           case 2:
             return "GET /api/v1/projects/" + f.Uuid() + "/builds 200";
           case 3:
             return "{\"id\": \"" + f.Uuid() + "\", \"status\": \"active\"}";
           case 4:
             return "image: registry.example.com/app@sha256:" + f.Hex(64);
           case 5:
             return "\"integrity\": \"sha512-" + f.From(kDrawBase64, 86) + "==\",";
           case 6:
             return "request_id=" + f.Hex(32) + " status=200 duration_ms=" + f.Digits(2);
           case 7:
             return "port: 8" + f.Digits(3) + "\nmax_tokens: 4096\nkey_size: 2048\n";
           case 8:
             return "ETag: \"" + f.Hex(32) + "\"\nContent-Length: " + f.Digits(4);
           default:
             return "user_id=" + f.From("123456789", 1) + f.Digits(8) + " chat_id=-100" +
                    f.Digits(10) + " token_count=" + f.Digits(5);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
