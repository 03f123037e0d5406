// Corpus kinds of secrets in source code, encodings and prose: the clients
// of providers' SDKs constructed in many languages (options objects, named
// arguments, builder chains, struct literals, maps and constants), defaults
// of configuration lookups and annotations, test fixtures and mocks,
// notebooks, container, CI, make and just files, shell histories, SQL
// dumps, what frameworks and languages print of a configuration object,
// values written with escapes, entities, percent-encoding and continuations,
// requests written in code, chat in many languages, and keys of providers by
// their published prefixes. Every field is drawn from the generator.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// The alphabet of 36 lower-case letters and digits for identifiers that carry no capitals: the
// 10-character application id in the JavaScript client kind and the 64-character tail of the napi_
// keys. Drawing those from a mixed-case set would give them a shape these samples don't mean to
// show.
constexpr std::string_view kS8Lower = "abcdefghijklmnopqrstuvwxyz0123456789";

// Adds composite fields to the basic draws inherited from Drawn. Each kind below constructs one of
// these on the Draw it receives and takes its random parts through it, so the helpers fix the
// shape of passwords, keys, user names, hosts and UUIDs for the whole table. Changing an alphabet
// or a length here changes many kinds at once.
class S8 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping in any place here.
  std::string Pw() { return Password("_-.!"); }
  // A generated key of letters and digits, of a length services issue.
  std::string Key() { return Alnum(20 + Below(21)); }
  // A value for a credential-named field: a password or a generated key.
  std::string Secret() { return Below(2) == 0 ? Pw() : Key(); }
  // Joins a role-like prefix to three letters, as in svc_ and abk giving svc_abk. The letter set
  // leaves out i, j, l and o. The result holds only letters, an underscore or a hyphen, so it fits
  // unescaped into the URLs, quoted strings and mail addresses built below.
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops", "etl"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  // Builds a host such as db3.prod.local from a service name, one digit and a domain. Callers put
  // a scheme, a port or a further label such as stream. around it, so it must stay a bare name
  // without a slash or colon.
  std::string Host() {
    return One({"db", "api", "cache", "mq", "search"}) + Digits(1) + "." +
           One({"internal", "corp.example.com", "prod.local"});
  }
  // Lays out 36 characters in the 8-4-4-4-12 form of a random UUID. The third group begins with
  // the version digit 4 and the fourth with 8, 9, a or b, the variant digits, so only the
  // remaining 30 hex digits are drawn.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
};

// Pairs a sample text with the secret it holds. Callers keep one rule: the second argument occurs
// in the first byte for byte, in its written form. With escapes or encodings the recorded secret
// is therefore the escaped spelling and not the decoded value, and quotes, scheme words and option
// letters around it stay out.
WrittenSecret S8W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

// `raw` with every byte that a URL's user information must escape written
// as %XX, as a client library builds a connection URL.
std::string PercentEncoded(std::string_view raw) {
  // Upper-case digits, the form that URL standards recommend for percent-encoding. An index from 0
  // to 15 selects one, and the array's closing null byte is never reached.
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : raw) {
    // Plain char may be signed, so a byte such as 0xE9 could be negative and its right shift would
    // give a negative index. The cast keeps both halves within 0 to 15.
    const auto u = static_cast<unsigned char>(c);
    // Only the unreserved characters of URLs pass unchanged. The percent sign isn't among them, so
    // it becomes %25, and a raw %40 comes out as %2540 and decodes back to exactly what went in.
    // The ranges are spelled out so that the result doesn't depend on the locale.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high half of the byte comes first: for the at sign, 0x40, the halves are 4 and 0,
      // which gives %40. Each escaped byte thus grows to three characters, and a multi-byte UTF-8
      // character is escaped byte by byte.
      out += kHexDigits[u >> 4];
      out += kHexDigits[u & 15];
    }
  }
  return out;
}

}  // namespace

// Returns the table of kinds, each a name starting with sec8: and a function that turns a Draw
// into one sample. Such a function draws the secret, picks one written form in a switch, and
// returns the text with the secret it contains. To add a form, raise the argument of Below
// together with the new case; otherwise default takes over the new number or the case is never
// reached.
const std::vector<ExtraSecretKind>& Sec8SecretKinds() {
  // Built on the first call, which C++ makes safe when several threads arrive together. The vector
  // is allocated and never deleted, so the returned reference stays valid even while other static
  // objects are destroyed at exit.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // Clients of SDKs as each language constructs them ---------------------
      {"sec8:js-client-options",
       [](const Draw& d) {
         S8 f(d);
         // The key is drawn once and held in a variable because it is needed twice, inside the
         // text and as the recorded secret. A second call to Key would draw a different value, and
         // the two would no longer match.
         const std::string k = f.Key();
         switch (f.Below(5)) {
           case 0:
             return S8W("import OpenAI from \"openai\";\n\nconst client = new OpenAI({ apiKey: \"" +
                            k + "\" });",
                        k);
           case 1:
             return S8W(
                 "const anthropic = new Anthropic({\n  apiKey: '" + k + "',\n  maxRetries: 2,\n});",
                 k);
           case 2:
             return S8W("const notion = new Client({ auth: \"" + k + "\" });", k);
           case 3:
             // A template literal without a substitution is just another string, so the backtick
             // serves as a third quoting style beside the double and single quotes of the forms
             // above.
             return S8W("const pc = new Pinecone({\n  apiKey: `" + k + "`,\n});", k);
           default:
             // The call carries two generated values. The first, ten lower-case characters, is the
             // application id, which clients may show openly; only the adminKey is recorded as the
             // secret.
             return S8W("export const algolia = algoliasearch(\"" + f.From(kS8Lower, 10) +
                            "\", { adminKey: \"" + k + "\" });",
                        k);
         }
       }},
      {"sec8:go-client-literals",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(5)) {
           case 0:
             // The credential is assigned to a package variable here instead of being passed to a
             // constructor, so the only name beside it is the short field Key with its package.
             return S8W("func init() {\n\tstripe.Key = \"" + k + "\"\n}", k);
           case 1:
             // The extra spaces after the colons follow gofmt, which aligns the values of a struct
             // literal. The host in Endpoint and the timeout are ordinary neighbours that aren't
             // part of the secret.
             return S8W("cfg := &Config{\n\tEndpoint: \"https://" + f.Host() +
                            "\",\n\tAPIKey:   \"" + k + "\",\n\tTimeout:  30 * time.Second,\n}",
                        k);
           case 2:
             return S8W("client := openai.NewClient(option.WithAPIKey(\"" + k + "\"))", k);
           case 3:
             return S8W("ts := oauth2.StaticTokenSource(&oauth2.Token{AccessToken: \"" + k + "\"})",
                        k);
           default:
             // Inside the data source name the secret has no quotes of its own: it runs from the
             // colon after the user to the at sign before tcp. It comes from Key, whose letters
             // and digits can't include either delimiter.
             return S8W("db, err := sql.Open(\"mysql\", \"" + f.User() + ":" + k + "@tcp(" +
                            f.Host() + ":3306)/app?parseTime=true\")",
                        k);
         }
       }},
      {"sec8:rust-client-literals",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(5)) {
           case 0:
             return S8W("let config = Config {\n    api_key: \"" + k +
                            "\".into(),\n    ..Default::default()\n};",
                        k);
           case 1:
             return S8W("let headers = HashMap::from([(\"token\", \"" + k +
                            "\"), (\"accept\", \"application/json\")]);",
                        k);
           case 2:
             return S8W("let res = client.get(url).bearer_auth(\"" + k + "\").send().await?;", k);
           case 3:
             return S8W("let api_token = String::from(\"" + k + "\");", k);
           // Basic authentication takes a user and a password, so this branch draws a password of
           // its own and records that one. The key drawn before the switch doesn't appear in this
           // text.
           default: {
             const std::string pw = f.Pw();
             return S8W("let res = client\n    .get(url)\n    .basic_auth(\"" + f.User() +
                            "\", Some(\"" + pw + "\"))\n    .send()?;",
                        pw);
           }
         }
       }},
      {"sec8:jvm-builder-chains",
       [](const Draw& d) {
         S8 f(d);
         // Secret yields a password or a generated key with equal chance, so each form in this
         // kind is seen with both shapes of value. Kinds that call Key directly are those where a
         // service would issue the credential.
         const std::string k = f.Secret();
         switch (f.Below(5)) {
           case 0:
             return S8W("OpenAIClient client = OpenAIOkHttpClient.builder()\n    .apiKey(\"" + k +
                            "\")\n    .build();",
                        k);
           case 1:
             // The secret is an argument of a setter, and the user name and URL are set by
             // near-identical calls just before it. Only the method name setPassword tells the
             // three strings apart.
             return S8W(
                 "HikariConfig config = new HikariConfig();\nconfig.setJdbcUrl(\"jdbc:"
                 "postgresql://" +
                     f.Host() + "/app\");\nconfig.setUsername(\"" + f.User() +
                     "\");\nconfig.setPassword(\"" + k + "\");",
                 k);
           case 2:
             // The secret is the first positional argument of BearerTokens, with no name beside it
             // in the call. Its role follows from the type name and the enclosing bearer block.
             return S8W(
                 "val client = HttpClient {\n    install(Auth) {\n        bearer {\n"
                 "            loadTokens { BearerTokens(\"" +
                     k + "\", \"\") }\n        }\n    }\n}",
                 k);
           case 3:
             return S8W("RedisURI uri = RedisURI.builder().withHost(\"" + f.Host() +
                            "\").withPassword(\"" + k + "\".toCharArray()).build();",
                        k);
           default:
             // The client id admin-cli is a public name and stays out of the record. Only the
             // argument of clientSecret is the secret, even though both calls have the same form
             // in the chain.
             return S8W("Keycloak kc = KeycloakBuilder.builder()\n    .serverUrl(\"https://" +
                            f.Host() + "\")\n    .clientId(\"admin-cli\")\n    .clientSecret(\"" +
                            k + "\")\n    .build();",
                        k);
         }
       }},
      {"sec8:jvm-annotation-defaults",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(4)) {
           case 0:
             // In a Spring placeholder the text between the first colon and the closing brace is
             // the default, used when the property is missing. The value has no quotes of its own
             // there, and a closing brace inside it would end it early; neither Pw nor Key puts
             // one in.
             return S8W(
                 "@Value(\"${spring.datasource.password:" + k + "}\")\nprivate String dbPassword;",
                 k);
           case 1:
             return S8W("@Value(\"${stripe.api-key:" + k + "}\")\nString apiKey;", k);
           case 2:
             // The property name and its default are separate quoted arguments here, so the word
             // that marks the value as a credential sits in the value of name and not directly
             // before the secret.
             return S8W("@ConfigProperty(name = \"github.token\", defaultValue = \"" + k +
                            "\")\nString token;",
                        k);
           default:
             // The property name is split only to keep the source line short. The two literals
             // join into one dotted name ending in secret.generator.secret, and the value follows
             // in a second argument.
             return S8W(
                 "@Property(name = \"micronaut.security.token.jwt.signatures.secret."
                 "generator.secret\", value = \"" +
                     k + "\")",
                 k);
         }
       }},
      {"sec8:kotlin-swift-named-arguments",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(5)) {
           case 0:
             return S8W("val openAI = OpenAI(token = \"" + k + "\", timeout = Timeout(60.seconds))",
                        k);
           case 1:
             return S8W("private const val API_KEY = \"" + k + "\"", k);
           case 2:
             return S8W("let openAI = OpenAI(apiToken: \"" + k + "\")", k);
           case 3:
             return S8W("static let apiKey = \"" + k + "\"", k);
           default:
             // The recorded secret starts after the word Bearer and its space, since the scheme
             // isn't part of the credential. In this call the header name comes after the value,
             // the reverse of the other header forms.
             return S8W(
                 "request.setValue(\"Bearer " + k + "\", forHTTPHeaderField: \"Authorization\")",
                 k);
         }
       }},
      {"sec8:csharp-clients",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(5)) {
           case 0:
             return S8W("var client = new OpenAIClient(new ApiKeyCredential(\"" + k + "\"));", k);
           case 1:
             return S8W("var credential = new AzureKeyCredential(\"" + k + "\");", k);
           case 2:
             return S8W("private const string ClientSecret = \"" + k + "\";", k);
           case 3:
             return S8W(
                 "services.AddHttpClient(\"billing\", c =>\n{\n    "
                 "c.DefaultRequestHeaders.Add(\"X-Api-Key\", \"" +
                     k + "\");\n});",
                 k);
           default:
             return S8W("var options = new ClientOptions\n{\n    ApiKey = \"" + k +
                            "\",\n    Region = \"eu\"\n};",
                        k);
         }
       }},
      {"sec8:php-ruby-clients",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(6)) {
           case 0:
             // Each doubled backslash is one in the sample, which reads \Stripe\Stripe::setApiKey,
             // a fully qualified PHP class name.
             return S8W("\\Stripe\\Stripe::setApiKey('" + k + "');", k);
           case 1:
             return S8W("$client = OpenAI::factory()\n    ->withApiKey('" + k + "')\n    ->make();",
                        k);
           case 2:
             // Three quoted strings stand in a row: the configuration key, the environment
             // variable and the default. Only the third is the secret; the second names where the
             // real value would be looked up.
             return S8W("'password' => env('DB_PASSWORD', '" + k + "'),", k);
           case 3:
             return S8W("Stripe.api_key = '" + k + "'", k);
           case 4:
             return S8W(
                 "client = OpenAI::Client.new(access_token: \"" + k + "\", log_errors: true)", k);
           default:
             return S8W("Octokit.configure do |c|\n  c.access_token = \"" + k + "\"\nend", k);
         }
       }},
      {"sec8:elixir-dart-scala",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(6)) {
           case 0:
             // The user name and host name are quoted just like the password and surround it on
             // both sides, so the field name alone separates the secret from plain settings.
             return S8W("config :my_app, MyApp.Repo,\n  username: \"postgres\",\n  password: \"" +
                            k + "\",\n  hostname: \"localhost\"",
                        k);
           case 1:
             return S8W("config :stripity_stripe, api_key: \"" + k + "\"", k);
           case 2:
             return S8W("final client = OpenAIClient(apiKey: '" + k + "');", k);
           case 3:
             return S8W("const String kApiKey = '" + k + "';", k);
           case 4:
             return S8W(
                 "val request = HttpRequest(uri = uri).withHeaders(Authorization("
                 "OAuth2BearerToken(\"" +
                     k + "\")))",
                 k);
           default:
             return S8W("%{api_token: \"" + k + "\", base_url: \"https://" + f.Host() + "\"}", k);
         }
       }},
      {"sec8:lua-r-julia",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(6)) {
           case 0:
             return S8W("local API_KEY = \"" + k + "\"", k);
           case 1:
             // The Redis client takes the password as the sole positional argument, so the method
             // name auth is the only hint beside the value.
             return S8W("local ok, err = red:auth(\"" + k + "\")", k);
           case 2:
             return S8W("Sys.setenv(OPENAI_API_KEY = \"" + k + "\")", k);
           case 3:
             // The first argument names the stored entry and isn't secret. The value follows as a
             // named argument, after a function name that itself contains the word key.
             return S8W("keyring::key_set_with_value(\"github\", password = \"" + k + "\")", k);
           case 4:
             return S8W("ENV[\"GITHUB_TOKEN\"] = \"" + k + "\"", k);
           default:
             return S8W("const API_SECRET = \"" + k + "\"", k);
         }
       }},
      {"sec8:c-cpp-constants",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(6)) {
           case 0:
             return S8W("static const char *kPass = \"" + k + "\";", k);
           case 1:
             return S8W("constexpr std::string_view kApiToken = \"" + k + "\";", k);
           case 2:
             return S8W("char wifi_password[] = \"" + k + "\";", k);
           case 3:
             return S8W("curl_easy_setopt(curl, CURLOPT_PASSWORD, \"" + k + "\");", k);
           case 4:
             return S8W("curl_easy_setopt(curl, CURLOPT_KEYPASSWD, \"" + k + "\");", k);
           default:
             // A trailing comment follows the closing quote and semicolon, so the sample doesn't
             // end with the secret or its delimiter as the other constants here do.
             return S8W("const char* const kMqttPassword = \"" + k + "\";  // broker login", k);
         }
       }},
      {"sec8:python-named-arguments",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(6)) {
           case 0:
             return S8W("client = OpenAI(api_key=\"" + k + "\")", k);
           case 1:
             // In this pair the position decides: the first string is the user, the second the
             // password. Neither has a name of its own; only the keyword auth before the bracket
             // covers both.
             return S8W("r = requests.get(url, auth=(\"" + f.User() + "\", \"" + k + "\"))", k);
           case 2:
             return S8W("session.auth = HTTPBasicAuth('" + f.User() + "', '" + k + "')", k);
           case 3:
             return S8W("async with aiohttp.ClientSession(auth=aiohttp.BasicAuth(\"" + f.User() +
                            "\", \"" + k + "\")) as s:",
                        k);
           case 4:
             // The port, the quotes and the fixed user elastic come between the host and the
             // secret. As in the other pairs of this kind, only the second element is recorded.
             return S8W("es = Elasticsearch(\"https://" + f.Host() +
                            ":9200\", basic_auth=(\"elastic\", \"" + k + "\"))",
                        k);
           default:
             return S8W("hf_hub.login(token=\"" + k + "\", add_to_git_credential=False)", k);
         }
       }},
      {"sec8:request-headers-in-code",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(6)) {
           case 0:
             return S8W("resp = httpx.get(url, headers={\"X-API-Key\": \"" + k + "\"})", k);
           case 1:
             return S8W("req.Header.Set(\"Authorization\", \"Bearer " + k + "\")", k);
           case 2:
             return S8W("conn.setRequestProperty(\"X-Auth-Token\", \"" + k + "\");", k);
           case 3:
             return S8W("await fetch(url, { headers: { 'x-api-key': '" + k + "' } });", k);
           case 4:
             // The metadata call takes keys and values as alternating arguments, so the lower-case
             // header name is a string of its own and the value begins with the scheme word, which
             // is left out of the record.
             return S8W("ctx = metadata.AppendToOutgoingContext(ctx, \"authorization\", \"Bearer " +
                            k + "\")",
                        k);
           default:
             // Some services use the word Token as their scheme in place of Bearer. It is followed
             // by one space, and the record begins after it.
             return S8W("axios.defaults.headers.common['Authorization'] = 'Token " + k + "';", k);
         }
       }},
      {"sec8:auth-objects-in-code",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(4)) {
           case 0:
             return S8W("const res = await axios.post(url, body, {\n  auth: { username: '" +
                            f.User() + "', password: '" + pw + "' },\n});",
                        pw);
           case 1:
             // GraphQL writes arguments as name, colon and string, without quotes around the name
             // as JSON would have. The word token further down is a field the query asks for and
             // carries no value.
             return S8W("mutation {\n  login(email: \"" + f.User() +
                            "@example.com\", password: \"" + pw + "\") {\n    token\n  }\n}",
                        pw);
           case 2:
             return S8W("transporter = nodemailer.createTransport({ host: \"smtp." +
                            f.One({"mailgun.org", "sendgrid.net", "example.com"}) +
                            "\", auth: { user: \"" + f.User() + "\", pass: \"" + pw + "\" } });",
                        pw);
           default:
             return S8W("ftp.login(user=\"" + f.User() + "\", passwd=\"" + pw + "\")", pw);
         }
       }},
      // Defaults of lookups: a value that stands in when a variable is unset --
      {"sec8:env-lookup-defaults",
       [](const Draw& d) {
         S8 f(d);
         // The forms below all hold the secret as a fallback behind the name of an environment
         // variable. The name is an ordinary identifier; what matters is the literal after it,
         // which the program uses when the variable is unset.
         const std::string k = f.Secret();
         switch (f.Below(8)) {
           case 0:
             return S8W("API_KEY = os.getenv(\"API_KEY\", \"" + k + "\")", k);
           case 1:
             return S8W("SECRET_KEY = os.environ.get('DJANGO_SECRET_KEY', '" + k + "')", k);
           case 2:
             // The fallback is joined by an operator here and by the double question mark in the
             // next form, so the secret follows an expression instead of sitting in a call's
             // argument list.
             return S8W("const token = process.env.GITHUB_TOKEN || \"" + k + "\";", k);
           case 3:
             return S8W("const apiKey = process.env.OPENAI_API_KEY ?? '" + k + "';", k);
           case 4:
             return S8W("password := getEnv(\"DB_PASSWORD\", \"" + k + "\")", k);
           case 5:
             return S8W(
                 "String token = System.getenv().getOrDefault(\"API_TOKEN\", \"" + k + "\");", k);
           case 6:
             // The closure bars and the opening quote come between the variable's name and the
             // secret, and the conversion call follows directly after the closing quote.
             return S8W("let token = env::var(\"API_TOKEN\").unwrap_or_else(|_| \"" + k +
                            "\".to_string());",
                        k);
           default:
             return S8W("token = ENV.fetch(\"SLACK_TOKEN\", \"" + k + "\")", k);
         }
       }},
      {"sec8:test-fixtures-and-mocks",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(8)) {
           case 0:
             // The sample stops after the function's header line. It is a fragment, as a quoted
             // excerpt would be, so it can't be parsed as a complete Python file.
             return S8W("@mock.patch.dict(os.environ, {\"OPENAI_API_KEY\": \"" + k +
                            "\"})\ndef test_client():",
                        k);
           case 1:
             return S8W("monkeypatch.setenv(\"GITHUB_TOKEN\", \"" + k + "\")", k);
           case 2:
             return S8W("t.Setenv(\"STRIPE_SECRET_KEY\", \"" + k + "\")", k);
           case 3:
             return S8W("vi.stubEnv('API_TOKEN', '" + k + "');", k);
           case 4:
             // No assignment or named field holds the value: the function's name, one line above
             // the return statement, is what says that the returned string is an API key.
             return S8W("@pytest.fixture\ndef api_key():\n    return \"" + k + "\"", k);
           case 5:
             return S8W("let(:api_token) { \"" + k + "\" }", k);
           case 6:
             // Both attributes are written as blocks with a quoted string inside. The mail address
             // is fixed and plain; only the string in the password block is recorded.
             return S8W("factory :admin do\n  email { \"admin@example.com\" }\n  password { \"" +
                            k + "\" }\nend",
                        k);
           default:
             return S8W("ClimateControl.modify(PAYMENT_API_KEY: \"" + k + "\") do", k);
         }
       }},
      // Files around code ------------------------------------------------------
      {"sec8:notebook-source-lines",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(4)) {
           case 0:
             // A notebook stores each line of code as a JSON string, so the code's own double
             // quotes appear as backslash and quote in the sample. The secret is followed by a
             // backslash, which isn't part of it, and then by the escaped quote and the two
             // characters of an escaped line end.
             return S8W(
                 "{\n \"cell_type\": \"code\",\n \"execution_count\": 3,\n \"metadata\": {},\n"
                 " \"source\": [\n  \"import openai\\n\",\n  \"openai.api_key = \\\"" +
                     k + "\\\"\\n\",\n  \"resp = openai.models.list()\"\n ]\n}",
                 k);
           case 1:
             // The magic command takes its value without quotes. In the sample a backslash and the
             // letter n follow the secret at once, as two characters and not as a real line break,
             // so the record must stop before them.
             return S8W(" \"source\": [\n  \"%env HF_TOKEN=" + k +
                            "\\n\",\n  \"from huggingface_hub import login\"\n ]",
                        k);
           case 2:
             return S8W(
                 " \"source\": [\n  \"import os\\n\",\n  \"os.environ[\\\"WANDB_API_KEY\\\"]"
                 " = \\\"" +
                     k + "\\\"\\n\"\n ]",
                 k);
           default:
             // The code uses single quotes, which JSON leaves unescaped, so this form has no
             // backslash directly around the secret. The call is spread over three source strings,
             // and the name Client stands in a different string from the value.
             return S8W("   \"source\": [\n    \"client = Client(\\n\",\n    \"    api_key='" + k +
                            "',\\n\",\n    \")\"\n   ]",
                        k);
         }
       }},
      {"sec8:dockerfile-defaults",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(4)) {
           case 0:
             return S8W("FROM python:3.12-slim\nARG PIP_INDEX_TOKEN=" + k +
                            "\nRUN pip install --no-cache-dir -r requirements.txt",
                        k);
           case 1:
             // One ENV instruction sets three variables across continued lines. The value has no
             // quotes and ends at the space before the backslash.
             return S8W(
                 "ENV APP_ENV=production \\\n    SENTRY_AUTH_TOKEN=" + k + " \\\n    PORT=8000", k);
           case 2:
             // The older form of ENV separates name and value by a space, so no equals sign stands
             // between them.
             return S8W("ENV MYSQL_ROOT_PASSWORD \"" + k + "\"", k);
           default:
             return S8W("RUN --mount=type=cache,target=/root/.npm \\\n    NPM_TOKEN=" + k +
                            " npm ci --ignore-scripts",
                        k);
         }
       }},
      {"sec8:actions-with-inputs",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(4)) {
           case 0:
             return S8W(
                 "      - uses: docker/login-action@v3\n        with:\n          username: " +
                     f.User() + "\n          password: " + k,
                 k);
           case 1:
             // The account id of 32 hex digits looks generated too, but it only identifies the
             // account and isn't recorded. It follows the token on the next line under the same
             // mapping.
             return S8W(
                 "      - uses: cloudflare/wrangler-action@v3\n        with:\n"
                 "          apiToken: " +
                     k + "\n          accountId: " + f.Hex(32),
                 k);
           case 2:
             return S8W(
                 "      - uses: codecov/codecov-action@v4\n        with:\n"
                 "          token: \"" +
                     k + "\"\n          fail_ci_if_error: true",
                 k);
           default:
             return S8W(
                 "      - uses: ./.github/actions/deploy\n        with:\n"
                 "          api-key: '" +
                     k + "'\n          environment: staging",
                 k);
         }
       }},
      {"sec8:make-and-just",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(5)) {
           case 0:
             return S8W("export API_TOKEN := \"" + k + "\"\n\ndeploy:\n    ./scripts/deploy.sh", k);
           case 1:
             // The recipe refers to the variable as {{token}}, so the Authorization header there
             // contains only the reference. The secret itself appears once, in the assignment at
             // the top.
             return S8W("token := \"" + k +
                            "\"\n\npublish:\n    curl -H \"Authorization: Bearer {{token}}\" "
                            "https://api.example.com",
                        k);
           case 2:
             // The line with the export gives the variable to this target alone, so it begins with
             // the target's name, and the target is then repeated for its recipe.
             return S8W("deploy: export REGISTRY_PASSWORD=" + k + "\ndeploy:\n\t./deploy.sh", k);
           case 3:
             // The value has no quotes and runs to the end of the line. The line break is part of
             // the sample text but not of the secret.
             return S8W("override SIGNING_KEY = " + k + "\n", k);
           default:
             // The leading at sign tells make not to echo the command. The variable is set for
             // that single command, and the quoted value is followed by the program it is passed
             // to.
             return S8W("release:\n\t@TWINE_PASSWORD='" + k + "' twine upload dist/*", k);
         }
       }},
      {"sec8:shell-history-lines",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         // Ten digits starting with 17, such as 1712345678, which reads as a Unix time in seconds.
         // It is drawn for each form but appears only in the zsh and fish entries, which store the
         // time of a command.
         const std::string ts = "17" + f.Digits(8);
         switch (f.Below(5)) {
           case 0:
             // The extended history of zsh writes a colon, the start time, the duration in seconds
             // and a semicolon before each command. Here the duration is 0 and the command begins
             // right after the semicolon.
             return S8W(": " + ts + ":0;export GH_TOKEN=" + k, k);
           case 1:
             // A listing from the history command puts a number first. The sum of 100 and a draw
             // below 900 stays between 100 and 999, so the number has three digits and the columns
             // keep their width.
             return S8W(" " + std::to_string(100 + f.Below(900)) + "  export OPENAI_API_KEY=" + k,
                        k);
           case 2:
             // The history file of fish looks like YAML, with the command and its time on separate
             // lines. Its set command puts a space, not an equals sign, between the variable and
             // the secret.
             return S8W("- cmd: set -gx ANTHROPIC_API_KEY " + k + "\n  when: " + ts, k);
           case 3:
             return S8W("$env:AZURE_CLIENT_SECRET = \"" + k + "\"", k);
           default:
             // The plus signs come from a shell's execution trace, which repeats one for each
             // level of nesting. The traced command shows the value after expansion, and the next
             // line is the command that ran afterwards.
             return S8W("++ export DEPLOY_TOKEN=" + k + "\n+ ./deploy.sh", k);
         }
       }},
      {"sec8:sql-dump-rows",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(4)) {
           case 0:
             // The row lists values without column names. The option's name is itself a value, and
             // the secret is the string after it, so the hint and the secret are neighbours in a
             // list and not a name and its value.
             return S8W("INSERT INTO `wp_options` VALUES (" + f.Digits(3) + ",'smtp_password','" +
                            k + "','yes');",
                        k);
           case 1:
             return S8W("INSERT INTO settings (name, value) VALUES ('api_token', '" + k + "');", k);
           case 2:
             return S8W("UPDATE integrations SET access_token = '" + k +
                            "' WHERE id = " + f.Digits(2) + ";",
                        k);
           default:
             // The column names stand in one list and the values in another. The password is the
             // second value because password is the second column; the mail address before it
             // isn't recorded.
             return S8W("INSERT INTO users (email, password) VALUES ('" + f.User() +
                            "@example.com', '" + k + "');",
                        k);
         }
       }},
      // What frameworks and languages print of a configuration -----------------
      {"sec8:printed-objects-of-languages",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(7)) {
           case 0:
             return S8W("Credentials{username='" + f.User() + "', password='" + k + "'}", k);
           case 1:
             // The printed form has no quotes, so the comma after the value is what ends the
             // secret. Neither a password from Pw nor a generated key contains one.
             return S8W(
                 "ApiConfig(baseUrl=https://" + f.Host() + ", apiKey=" + k + ", timeout=30s)", k);
           case 2:
             return S8W("ClientOptions { Endpoint = https://" + f.Host() + "/, ApiKey = " + k +
                            ", Retries = 3 }",
                        k);
           case 3:
             return S8W("%MyApp.Config{api_key: \"" + k + "\", region: \"eu-west-1\"}", k);
           case 4:
             return S8W("{ apiKey: '" + k + "', timeout: 30000, retries: 2 }", k);
           case 5:
             return S8W("Settings(api_key='" + k + "', debug=False, workers=4)", k);
           default:
             return S8W("SmtpConfig { host: \"smtp." + f.Host() + "\", port: 587, password: \"" +
                            k + "\" }",
                        k);
         }
       }},
      {"sec8:php-dumps",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(3)) {
           case 0:
             // A PHP var_dump prints the length in bytes before each string, so the number must be
             // taken from the secret: a 24-character key gives string(24), just as localhost gives
             // string(9). A fixed number would make the dump inconsistent.
             return S8W(
                 "array(3) {\n  [\"host\"]=>\n  string(9) \"localhost\"\n"
                 "  [\"password\"]=>\n  string(" +
                     std::to_string(k.size()) + ") \"" + k +
                     "\"\n  [\"port\"]=>\n"
                     "  int(3306)\n}",
                 k);
           case 1:
             // The print_r form shows strings without quotes or lengths, so the secret ends at the
             // line break.
             return S8W("Array\n(\n    [host] => localhost\n    [api_key] => " + k +
                            "\n    [port] => 3306\n)",
                        k);
           default:
             return S8W("array (\n  'driver' => 'mysql',\n  'password' => '" + k +
                            "',\n  'charset' => 'utf8mb4',\n)",
                        k);
         }
       }},
      {"sec8:framework-debug-logs",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(5)) {
           case 0:
             return S8W(
                 "DEBUG 2026-03-04 10:12:01 settings: {'NAME': 'app', 'USER': 'app', "
                 "'PASSWORD': '" +
                     k + "', 'HOST': '" + f.Host() + "'}",
                 k);
           case 1:
             // Ruby prints a nested hash with => between key and value. The password sits one
             // level down, in the hash under user, so two closing braces follow its quote.
             return S8W(
                 "Started POST \"/users/sign_in\" for 127.0.0.1\n  Parameters: "
                 "{\"user\"=>{\"email\"=>\"" +
                     f.User() + "@example.com\", \"password\"=>\"" + k + "\"}}",
                 k);
           case 2:
             return S8W("<Config {'DEBUG': True, 'SECRET_KEY': '" + k +
                            "', 'SESSION_COOKIE_NAME': 'session'}>",
                        k);
           case 3:
             return S8W(
                 "2026-03-04T10:12:01.512Z DEBUG o.s.b.c.p.PropertiesLogger : "
                 "spring.mail.password=" +
                     k,
                 k);
           default:
             // Go prints a struct's fields separated by spaces and without quotes. The address is
             // :8080, which gives the double colon after Addr, and the space before LogLevel ends
             // the secret. The quotes in the line enclose the whole struct, not the value.
             return S8W("level=debug msg=\"loaded config\" config=\"{Addr::8080 DBPassword:" + k +
                            " LogLevel:debug}\"",
                        k);
         }
       }},
      {"sec8:container-env-lists",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(4)) {
           case 0:
             // Name and value are two fields of one list entry, on separate lines. The label next
             // to the secret is just the word value; that it is a token is said only by the
             // entry's name, one line above.
             return S8W("        env:\n          - name: API_TOKEN\n            value: \"" + k +
                            "\"\n          - name: LOG_LEVEL\n            value: info",
                        k);
           case 1:
             return S8W("\"environment\": [\n  { \"name\": \"DB_PASSWORD\", \"value\": \"" + k +
                            "\" },\n  { \"name\": \"PORT\", \"value\": \"8080\" }\n]",
                        k);
           case 2:
             return S8W(
                 "environment = [\n  { name = \"STRIPE_SECRET\", value = \"" + k + "\" },\n]", k);
           default:
             return S8W("[{\"Name\":\"SMTP_PASS\",\"Value\":\"" + k + "\"}]", k);
         }
       }},
      // Values written with escapes, entities, encodings and continuations -----
      {"sec8:percent-encoded-userinfo",
       [](const Draw& d) {
         S8 f(d);
         // The password may draw characters that have a meaning in a URL, such as the colon, slash
         // and at sign. They must be encoded before it is placed in the URL, or the at sign in a
         // value like ab@c would end the user information too early.
         const std::string raw = f.Password("@:/#?%");
         // The encoded form is what the text contains, so it is what gets recorded: ab@c is
         // recorded as ab%40c. A password drawn without such characters comes out the same as the
         // raw one.
         const std::string enc = PercentEncoded(raw);
         switch (f.Below(4)) {
           case 0:
             return S8W(
                 "DATABASE_URL=postgres://" + f.User() + ":" + enc + "@" + f.Host() + ":5432/app",
                 enc);
           case 1:
             return S8W("engine = create_engine(\"mysql+pymysql://" + f.User() + ":" + enc + "@" +
                            f.Host() + "/shop\")",
                        enc);
           case 2:
             // The %2F at the end is the encoded slash, the name of RabbitMQ's default virtual
             // host. It comes after the host and port and has nothing to do with the encoded
             // password.
             return S8W("amqp://" + f.User() + ":" + enc + "@" + f.Host() + ":5672/%2F", enc);
           default:
             // The user is a mail address whose at sign is written as %40. That leaves one literal
             // at sign in the URL, the one between the secret and the host.
             return S8W("git clone https://" + f.User() + "%40corp.example.com:" + enc +
                            "@git.example.com/team/app.git",
                        enc);
         }
       }},
      {"sec8:json-unicode-escapes",
       [](const Draw& d) {
         S8 f(d);
         // JSON writers escape <, >, & and = for HTML's sake.
         const std::string a = f.Alnum(6 + f.Below(5)), b = f.Alnum(5 + f.Below(6)),
                           c = f.Alnum(4 + f.Below(5));
         const std::string s = a + f.One({"\\u0026", "\\u003c", "\\u003e", "\\u003d"}) + b +
                               f.One({"\\u0026", "\\u003d", "\\u0027", "\\u002b"}) + c;
         switch (f.Below(3)) {
           case 0:
             return S8W("{\"username\":\"" + f.User() + "\",\"password\":\"" + s + "\"}", s);
           case 1:
             return S8W("{\"client_secret\": \"" + s +
                            "\", \"grant_type\": "
                            "\"client_credentials\"}",
                        s);
           default:
             return S8W("  \"smtp\": {\n    \"pass\": \"" + s + "\"\n  }", s);
         }
       }},
      {"sec8:html-attributes-and-entities",
       [](const Draw& d) {
         S8 f(d);
         // The values are drawn inside the branches, because one form needs a value with entities
         // and the others need a plain key.
         switch (f.Below(4)) {
           case 0: {
             const std::string k = f.Key();
             return S8W("<script src=\"/widget.js\" data-api-key=\"" + k + "\" defer></script>", k);
           }
           case 1: {
             const std::string k = f.Key();
             return S8W(
                 "<script>\n  window.__CONFIG__ = { stripeSecret: \"" + k + "\" };\n</script>", k);
           }
           case 2: {
             // As written this is 24 characters: 6 drawn, 5 for the ampersand's entity, 5 for the
             // numeric entity of the exclamation mark, then 5 and 3 drawn. The semicolons and the
             // number sign belong to the entities and so to the recorded form.
             const std::string s = f.Alnum(6) + "&amp;" + f.Alnum(5) + "&#33;" + f.Digits(3);
             return S8W("<input type=\"password\" name=\"pwd\" value=\"" + s + "\">", s);
           }
           default: {
             const std::string k = f.Key();
             return S8W("<meta name=\"api-token\" content=\"" + k + "\">", k);
           }
         }
       }},
      {"sec8:code-continuations",
       [](const Draw& d) {
         S8 f(d);
         // Two halves of 12 to 17 characters each. Most forms below set them apart with quotes or
         // line breaks, so their joined value doesn't occur in the text and can't be recorded as a
         // single run; those forms record the second half, the one farther from the name.
         const std::string a = f.Alnum(12 + f.Below(6)), b = f.Alnum(12 + f.Below(6));
         switch (f.Below(5)) {
           case 0:
             return S8W("API_KEY = (\n    \"" + a + "\"\n    \"" + b + "\"\n)", b);
           case 1:
             // The backslash at the end of the line continues the macro, and the compiler then
             // joins the two adjacent literals into one string. The sample keeps them on separate
             // lines, each with its own quotes.
             return S8W("#define API_SECRET \"" + a + "\" \\\n                   \"" + b + "\"", b);
           case 2:
             // Here a single literal is broken inside its quotes by a backslash and a line break.
             // The second half must start in the first column, since any indentation would become
             // part of the string.
             return S8W("const char *token = \"" + a + "\\\n" + b + "\";", b);
           case 3:
             // In this form the halves stand side by side with nothing between them, so the whole
             // value of 24 to 34 characters is in the text and is recorded in full.
             return S8W("const privateToken = `" + a + b + "`", a + b);
           default:
             return S8W("token = \"" + a + "\" \\\n        \"" + b + "\"", b);
         }
       }},
      {"sec8:docker-auth-encoded",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         // HTTP basic authentication joins user and password with a colon and encodes the pair in
         // Base64. The password can't be read directly in the text, so the encoded string is
         // recorded as the secret, since decoding it gives the password back.
         const std::string auth = Base64Of(f.User() + ":" + pw);
         switch (f.Below(3)) {
           case 0:
             return S8W("{\n\t\"auths\": {\n\t\t\"registry.gitlab.com\": {\n\t\t\t\"auth\": \"" +
                            auth + "\"\n\t\t}\n\t}\n}",
                        auth);
           case 1:
             return S8W("const headers = { Authorization: \"Basic " + auth + "\" };", auth);
           default:
             return S8W("proxy_set_header Authorization \"Basic " + auth + "\";", auth);
         }
       }},
      // Chat in many languages ---------------------------------------------------
      {"sec8:chat-key-english",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(6)) {
           case 0:
             // The sentence goes on after the key with a space and a dash, so the secret sits in
             // the middle of prose. In other forms here it is followed by a comma or ends the
             // text.
             return S8W("here's my key: " + k + " - can you see why the request 401s?", k);
           case 1:
             return S8W("I set the api key to " + k + " but it still fails", k);
           case 2:
             return S8W("use this token " + k + " for the staging deploy", k);
           case 3:
             return S8W("my access token is " + k + ", expires Friday", k);
           case 4:
             return S8W("Paste this in the API key field: " + k, k);
           default:
             return S8W("the webhook secret is " + k, k);
         }
       }},
      {"sec8:chat-key-languages",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(12)) {
           case 0:
             return S8W("mi clave de API es " + k + ", ¿por qué falla?", k);
           case 1:
             return S8W("Mein API-Schlüssel ist " + k + " und trotzdem kommt 403.", k);
           case 2:
             // French puts a space before the colon, so the separator is a space, a colon and
             // another space, unlike the Turkish and Russian forms further down.
             return S8W("voici ma clé API : " + k, k);
           case 3:
             return S8W("minha chave de API é " + k + " mas dá erro", k);
           case 4:
             return S8W("la mia chiave API è " + k, k);
           case 5:
             return S8W("mijn API-sleutel is " + k, k);
           case 6:
             return S8W("mój klucz API to " + k, k);
           case 7:
             return S8W("API anahtarım: " + k, k);
           case 8:
             return S8W("мой API-ключ: " + k, k);
           case 9:
             return S8W("APIキーは " + k + " です", k);
           case 10:
             // The key is followed directly by a full-width comma, a character of three bytes in
             // UTF-8, with no space between. The secret ends at its first byte.
             return S8W("我的API密钥是 " + k + "，请帮我看看", k);
           default:
             return S8W("제 API 키는 " + k + " 입니다", k);
         }
       }},
      {"sec8:chat-token-languages",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Key();
         switch (f.Below(10)) {
           case 0:
             return S8W("el token es " + k, k);
           case 1:
             return S8W("Der Token lautet " + k, k);
           case 2:
             return S8W("mon jeton d'accès : " + k, k);
           case 3:
             return S8W("o token de acesso é " + k, k);
           case 4:
             return S8W("il token è " + k, k);
           case 5:
             return S8W("токен доступа: " + k, k);
           case 6:
             // The separator is the full-width colon of East Asian text, with no space on either
             // side. It isn't the ASCII colon, so the key touches a multi-byte character.
             return S8W("アクセストークン：" + k, k);
           case 7:
             return S8W("访问令牌：" + k, k);
           case 8:
             return S8W("액세스 토큰: " + k, k);
           default:
             return S8W("erişim belirteci: " + k, k);
         }
       }},
      {"sec8:chat-login-phrasings",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(14)) {
           case 0:
             return S8W("use password " + pw + " to log in", pw);
           case 1:
             return S8W("log in as admin with password " + pw, pw);
           case 2:
             return S8W("entra con la contraseña " + pw, pw);
           case 3:
             // The German verb is split, and its last part, an, comes after the password. The word
             // is separated by a space and isn't part of the secret.
             return S8W("melde dich mit dem Passwort " + pw + " an", pw);
           case 4:
             return S8W("connecte-toi avec le mot de passe " + pw, pw);
           case 5:
             return S8W("entre com a senha " + pw, pw);
           case 6:
             return S8W("accedi con la password " + pw, pw);
           case 7:
             return S8W("log in met wachtwoord " + pw, pw);
           case 8:
             return S8W("zaloguj się hasłem " + pw, pw);
           case 9:
             return S8W("giriş şifresi: " + pw, pw);
           case 10:
             return S8W("パスワード " + pw + " でログインしてください", pw);
           case 11:
             return S8W("用密码 " + pw + " 登录", pw);
           case 12:
             return S8W("войди с паролем " + pw, pw);
           default:
             return S8W("비밀번호 " + pw + " 로 로그인하세요", pw);
         }
       }},
      {"sec8:chat-credentials-pasted",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(5)) {
           case 0:
             return S8W("creds for staging are " + f.User() + ":" + pw, pw);
           case 1:
             return S8W("user: " + f.User() + "  pass: " + pw, pw);
           case 2:
             // Both lines are quoted and their values stand in backticks. The key is drawn in
             // place as surrounding text, and the password is the one recorded.
             return S8W("> API key: `" + f.Key() + "`\n> password: `" + pw + "`", pw);
           case 3:
             return S8W("the admin login is " + f.User() + " and the pw " + pw, pw);
           default:
             return S8W("I changed the root password to " + pw + " yesterday", pw);
         }
       }},
      {"sec8:android-build-secrets",
       [](const Draw& d) {
         S8 f(d);
         const std::string k = f.Secret();
         switch (f.Below(5)) {
           case 0:
             return S8W(
                 "<resources>\n    <string name=\"api_token\">" + k + "</string>\n</resources>", k);
           case 1:
             // The build script passes a string that must itself be a Java literal, so escaped
             // quotes are nested inside the outer ones. In the sample the secret has a backslash
             // and a quote on either side, and neither belongs to it.
             return S8W("buildConfigField(\"String\", \"API_KEY\", \"\\\"" + k + "\\\"\")", k);
           case 2:
             return S8W("resValue(\"string\", \"db_password\", \"" + k + "\")", k);
           case 3:
             return S8W("manifestPlaceholders = [mapsApiKey: \"" + k + "\"]", k);
           default:
             return S8W("signingConfigs {\n    release {\n        storePassword = \"" + k +
                            "\"\n        keyAlias = \"upload\"\n    }\n}",
                        k);
         }
       }},
      {"sec8:comments-and-docstrings",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(5)) {
           case 0:
             return S8W("# staging db password: " + pw + " (rotate before launch)", pw);
           case 1: {
             const std::string k = f.Key();
             return S8W("// TODO: remove before merge - token=" + k, k);
           }
           case 2:
             return S8W("/* admin password is " + pw + " */", pw);
           case 3:
             // A full stop ends the sentence directly after the password. Pw may itself contain
             // full stops, so only the last one, outside the recorded value, is punctuation.
             return S8W(
                 "\"\"\"Connect to the sandbox.\n\nThe sandbox password is " + pw + ".\n\"\"\"",
                 pw);
           default:
             return S8W("-- password for the reporting user: " + pw, pw);
         }
       }},
      {"sec8:escaped-values-in-code",
       [](const Draw& d) {
         S8 f(d);
         const std::string a = f.Alnum(5), b = f.Alnum(4), c = f.Digits(3);
         switch (f.Below(5)) {
           case 0: {
             // In the sample \x40 is four characters, the escape for an at sign, so the value is
             // 16 characters as written: 5, 4, 4 and 3.
             const std::string v = a + "\\x40" + b + c;
             return S8W("password = \"" + v + "\"", v);
           }
           case 1: {
             // JSON allows a slash to be written with a backslash before it. The extra 12
             // characters bring the written token to 26, longer than the password-like values of
             // the other escaped forms.
             const std::string v = a + "\\/" + b + c + f.Alnum(12);
             return S8W("{\"token\":\"" + v + "\",\"expires\":3600}", v);
           }
           case 2: {
             // A plain password without an escape. The feature of this form is the prefix b of a
             // Python bytes literal, which stands between the equals sign and the quote.
             const std::string v = f.Pw();
             return S8W("conn.auth(password=b\"" + v + "\")", v);
           }
           case 3: {
             // The %21 is an exclamation mark encoded for a form body. The value is the last
             // field, so the closing quote of the shell argument ends it. The earlier
             // grant_type=password has the word password as a value, not as a field name.
             const std::string v = a + "%21" + b + c;
             return S8W("curl -d 'grant_type=password&username=" + f.User() + "&password=" + v +
                            "' https://auth.example.com/token",
                        v);
           }
           default: {
             const std::string v = a + "\\u0021" + b + c;
             return S8W("const creds = { user: \"" + f.User() + "\", password: \"" + v + "\" };",
                        v);
           }
         }
       }},
      {"sec8:subprocess-arguments",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(4)) {
           case 0:
             // The mysql client takes the password attached to its option, with no space. The
             // argument therefore starts with -p, and the record leaves out those two characters.
             return S8W("subprocess.run([\"mysql\", \"-u\", \"root\", \"-p" + pw +
                            "\", \"-e\", \"SHOW DATABASES\"])",
                        pw);
           case 1:
             // The option and the password are separate elements of the argument list here, so a
             // quote, a comma and another quote stand between -p and the secret.
             return S8W("cmd := exec.Command(\"sshpass\", \"-p\", \"" + pw +
                            "\", \"ssh\", \"deploy@" + f.Host() + "\")",
                        pw);
           case 2:
             // The password goes in through the child's environment and not through its arguments,
             // so it follows a variable name inside a nested object.
             return S8W("spawn('psql', ['-h', '" + f.Host() + "'], { env: { PGPASSWORD: '" + pw +
                            "' } });",
                        pw);
           default:
             return S8W("ProcessBuilder pb = new ProcessBuilder(\"redis-cli\", \"-a\", \"" + pw +
                            "\", \"PING\");",
                        pw);
         }
       }},
      {"sec8:chat-passwords-more",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(8)) {
           case 0:
             return S8W("my password for the router is " + pw, pw);
           case 1:
             // A slash joins the user and the password, with no label for either. The record
             // starts after the slash.
             return S8W("grafana creds: admin/" + pw, pw);
           case 2:
             return S8W("I reset the password to " + pw + ", try again", pw);
           case 3:
             return S8W("usuario: admin, contraseña: " + pw, pw);
           case 4:
             return S8W("Benutzer admin, Passwort " + pw, pw);
           case 5:
             return S8W("wifi CoffeeShop5G, password " + pw, pw);
           case 6:
             // The closing bracket touches the password and isn't part of it. The host before it
             // comes from a draw and is plain context.
             return S8W("ssh deploy@" + f.Host() + " (pw: " + pw + ")", pw);
           default:
             return S8W("login `admin`, password `" + pw + "`", pw);
         }
       }},
      {"sec8:chat-value-before-word",
       [](const Draw& d) {
         S8 f(d);
         const std::string pw = f.Pw();
         switch (f.Below(9)) {
           case 0:
             return S8W("use " + pw + " as the password for the staging box", pw);
           case 1: {
             const std::string k = f.Key();
             return S8W("Paste " + k + " as the API key in the settings page.", k);
           }
           case 2:
             // The text begins with the password, and the next character is a Japanese particle in
             // multi-byte UTF-8, with no space. The word for password comes only after the value,
             // as it does throughout this kind.
             return S8W(pw + "をパスワードに設定してください", pw);
           case 3:
             return S8W(pw + "를 비밀번호로 사용하세요", pw);
           case 4:
             return S8W("nimm " + pw + " als Passwort", pw);
           case 5:
             return S8W("utilise " + pw + " comme mot de passe", pw);
           case 6:
             return S8W("usa " + pw + " como contraseña del admin", pw);
           case 7:
             return S8W("użyj " + pw + " jako hasła", pw);
           default:
             return S8W("set `" + pw + "` as your password and log in", pw);
         }
       }},
      // Keys of providers by their published prefixes ----------------------------
      {"sec8:ai-tool-prefixed-keys",
       [](const Draw& d) {
         S8 f(d);
         std::string k;
         // The first switch picks the key's format and a second, independent one picks its
         // surroundings, so the four formats and three settings give twelve combinations. As
         // written the keys are 35, 42, 44 and 69 characters long.
         switch (f.Below(4)) {
           case 0:
             k = "fc-" + f.Hex(32);
             break;
           case 1:
             k = "sk-lf-" + f.Uuid();
             break;
           case 2:
             k = "e2b_" + f.Hex(40);
             break;
           default:
             k = "napi_" + f.From(kS8Lower, 64);
             break;
         }
         switch (f.Below(3)) {
           case 0:
             // The key stands alone, with no name, quote or sentence around it. Only its prefix
             // and length say what it is, so text and secret are the same string.
             return S8W(k, k);
           case 1:
             return S8W("curl -H 'Authorization: Bearer " + k + "' https://api.example.com/v1", k);
           default:
             return S8W("client = Client(\"" + k + "\")", k);
         }
       }},
      {"sec8:commerce-prefixed-keys",
       [](const Draw& d) {
         S8 f(d);
         std::string k;
         switch (f.Below(3)) {
           case 0:
             k = "shippo_" + f.One({"live_", "test_"}) + f.Hex(40);
             break;
           case 1:
             // The tail is 24 to 99 characters long, as the draw adds 0 to 75 to 24. With the
             // eight characters of sk_live_ or sk_test_ the whole key has 32 to 107.
             k = "sk_" + f.One({"live_", "test_"}) + f.Alnum(24 + f.Below(76));
             break;
           default:
             k = "rk_" + f.One({"live_", "test_"}) + f.Alnum(24 + f.Below(76));
             break;
         }
         switch (f.Below(3)) {
           case 0:
             return S8W(k, k);
           case 1:
             // The surrounding code is chosen without regard to the prefix drawn above, so a key
             // with any of the three prefixes can appear here.
             return S8W("const shipping = require('shippo')('" + k + "');", k);
           default:
             return S8W("Bearer " + k, k);
         }
       }},
      {"sec8:url-token-parameters",
       [](const Draw& d) {
         S8 f(d);
         // Draws 24 to 43 characters. The value goes into the URLs below without encoding, so this
         // alphabet must not gain an ampersand, number sign or space, any of which would end the
         // parameter early.
         const std::string k = f.From(kDrawUrlSafe, 24 + f.Below(20));
         switch (f.Below(4)) {
           case 0:
             return S8W("wss://stream." + f.Host() + "/v1/events?access_token=" + k + "&v=2", k);
           case 1:
             return S8W("GET /api/v2/export?apikey=" + k + " HTTP/1.1", k);
           case 2:
             // The eight hex digits in the path identify the hook and aren't recorded. The secret
             // is the value of the short parameter key at the end of the URL.
             return S8W("https://hooks." + f.Host() + "/trigger/" + f.Hex(8) + "?key=" + k, k);
           default:
             // The token is in the fragment, after a number sign instead of a question mark, as in
             // the implicit flow of OAuth. The ampersand before token_type ends it.
             return S8W("redirect to https://app.example.com/callback#access_token=" + k +
                            "&token_type=bearer&expires_in=3600",
                        k);
         }
       }},
  };
  // Callers share this one vector through a const reference, so later calls cost nothing beyond
  // the check that it has been built.
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
