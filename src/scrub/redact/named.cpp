// The named-value detector: a value is judged by the name it is given, in
// whatever syntax gives it, and a password stated in prose by the word that
// names it in the writer's language.
#include "scrub/redact/named.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "base/mathfn.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/find_needle.h"
#include "scrub/redact/lines.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/triggers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvin::redact {

const std::vector<AssignmentForm>& AssignmentForms() {
  static const auto* forms = new std::vector<AssignmentForm>{
      {"JSON member",
       {R"({"access_token": "ya29.a0AfH6SMBx3Kq9Lm2Np4Rs6Tu8Vw0Xy", "expires_in": 3599})",
        R"("SessionToken":"IQoJb3JpZ2luX2VjEJr//////////wEaCXVzLWVhc3QtMSJHMEUCIQD")"},
       {R"({"token_type": "Bearer", "expires_in": 3599})", R"({"primary_key": "user_id"})"}},
      {"YAML",
       {"database:\n  password: Velvet4990$uDWgXk\n", "  client_secret: 'p4ss w0rd!'\n"},
       {"  password: ${DB_PASSWORD}\n", "  token: required\n",
        "interface: wg0\n  public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n"}},
      {"a label of words",
       {"  private key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n",
        "the key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n",
        "see public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n"},
       {"  public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n",
        "Public key: 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n",
        "{\"out\": \"interface: wg0\\n  public key: "
        "8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\"}"}},
      {"TOML and INI",
       {"[db]\npassword = \"Velvet4990$uDWgXk\"\n", "auth_token=AbC9dEf1GhI3jKl5MnO7pQr9\n",
        "api_token = \"9MzqMazRYonotPMX3Zqv\"\n", "api_token = \"P1mHPTtlfbUrpJhyifpw\"\n"},
       {"password = env(\"DB_PASSWORD\")\n", "key = \"app.kubernetes.io/name\"\n",
        "api_key = \"YOUR_API_KEY_HERE\"\n", "token = \"AccessTokenFromServer\"\n",
        "auth_token = \"ReplaceWithYourToken\"\n"}},
      {".env and .properties",
       {"DB_PASSWORD=Velvet4990$uDWgXk\n", "spring.datasource.password: hunter2!x\n",
        "DB_PASSWORD=Aruf967.gzF\n", "ansible_password=Fbazhhs8727.xWwvBCK\n",
        "  password: Maple2024.harbor\n", "LDAP_BIND_CREDENTIALS=Harbor2024\n",
        "java.naming.security.credentials=Harbor2024\n",
        "ASANA_ACCESS_TOKEN=2/1204417437258714/"
        "1207265018372044:9f3c1a7e5b2d4f6a8c0e1b3d5f7a9c2e\n"},
       {"DB_PASSWORD=$SECRET_FROM_VAULT\n", "sort_key: created_at\n",
        "DB_PASSWORD=settings.db.password\n", "api_key: config.s3.apiKey\n",
        "ADMIN_PASS=cfg.Db2Password\n", "api_token_issued: 2024-03-12T10:22:33.123Z\n",
        "GOOGLE_APPLICATION_CREDENTIALS=/home/dev/sa-key.json\n",
        "LDAP_BIND_CREDENTIALS=${LDAP_PASSWORD}\n"}},
      {"HCL aligned by its formatter",
       {"  db_password     = \"Velvet4990$uDWgXk\"\n  db_user         = \"app\"\n",
        "master_key              = \"Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3\"\n"},
       {"  password_length = 24\n", "  secret_name       = \"db-credentials\"\n"}},
      {"code",
       {"const clientSecret = 'Velvet4990$uDWgXk';", "signing_key := \"q9Wm2Lx7Rb4Kt8Zp1Vn5Hc3\"",
        "Dim apiToken As String = \"zBbpyOCFLU0HygKHveii\""},
       {"const password = getPassword();", "self.api_key = api_key",
        "Dim tokenCount As Integer = 3"}},
      {"XML element and key-value attributes",
       {"<server>\n  <id>ossrh</id>\n  <password>Velvet4990.uDWgXk</password>\n</server>",
        "<add key=\"ClearTextPassword\" value=\"Velvet4990$uDWgXk\" />",
        "<property name=\"keyStorePassword\" value=\"Velvet4990.uDWgXk\"/>",
        "<Pass encoding=\"base64\">VmVsdmV0NDk5MCR1RFdnWGs=</Pass>",
        "<AdministratorPassword>\n  <Value>Velvet4990$uDWgXk</Value>\n  "
        "<PlainText>true</PlainText>\n</AdministratorPassword>"},
       {"<password>${env.DB_PASSWORD}</password>",
        "<AdministratorPassword>\n  "
        "<Value>%AdminPass%</Value>\n</AdministratorPassword>",
        "<property name=\"username\" value=\"app\"/>", "<Pass encoding=\"base64\"></Pass>",
        "<passwordPolicy minLength=\"12\">strict</other>",
        "<add key=\"TokenLifetime\" value=\"3600\" />"}},
      {"connection string",
       {"Server=tcp:db.local,1433;Database=app;Uid=app;Pwd=Velvet4990*uDWgXk;Encrypt=True;",
        "Driver={ODBC Driver 18 for SQL Server};Server=db;UID=app;PWD={Velvet4990;uD}}WgXk};",
        "$ cat ~/.odbc.ini\n[prod]\n; the reporting replica\nDriver=PostgreSQL\nServer=db2\n"
        "UID=app\nPWD=Velvet4990*uDWgXk\n"},
       {"cd $PWD && make", "export PWD=/home/dev/app", "export PWD=/home/dev2/app",
        "[build]\nexport PWD=/home/dev2/app\nPWD=/home/dev3/app make\n",
        "$ env\nHOME=/home/dev\nPWD=/home/dev2/app\n", "cd $(pwd)/build2",
        "see [password](docs/auth2.md)",
        "Driver={ODBC Driver 18 for SQL Server};Server=db;Trusted_Connection=yes;"}},
      {"a call without parentheses (Groovy, Gradle, Ruby)",
       {"signingConfigs {\n  release {\n    storePassword 'Velvet4990$uDWgXk'\n  }\n}",
        "  password \"Velvet4990$uDWgXk\"\n",
        // After many quotes of the other kind.
        "{\"a\": \"b\", \"c\": [\"d\", \"e\"]}\n    storePassword 'Velvet4990$uDWgXk'\n",
        "it's 'one' or 'two'\n  password \"Velvet4990$uDWgXk\"\n"},
       {"    storePassword System.getenv('STORE_PASSWORD')\n", "    keyAlias 'release'\n",
        "echo password 'is required'\n", "  password \"${PASSWORD}\"\n"}},
      {"a plan's change of a value",
       {"  ~ admin_password = \"Velvet4990$uDWgXk\" -> \"Maple2024.harbor\"\n"},
       {"  ~ admin_password = (sensitive value)\n",
        "  ~ admin_password = \"${var.pw}\" -> \"${var.pw2}\"\n"}},
      {"a block's label (HCL variables) or its sensitive flag",
       {"variable \"db_password\" {\n  type    = string\n  default = \"Velvet4990$uDWgXk\"\n}",
        "variable \"stripe\" {\n  type      = string\n  sensitive = true\n  default   = "
        "\"Velvet4990.uDWgXk\"\n}",
        "variable \"stripe\" {\n  default   = \"Velvet4990.uDWgXk\"\n  sensitive = true\n}"},
       {"variable \"db_password\" {\n  type      = string\n  sensitive = true\n}",
        "variable \"region\" {\n  default   = \"eu-west-1\"\n  sensitive = false\n}",
        "variable \"region\" {\n  default = \"eu-west-1\"\n}",
        "variable \"db_password\" {}\nvariable \"db_port\" {\n  default = \"Velvet4990\"\n}"}},
      {"YAML block scalar (literal or folded, a token split over its lines)",
       {"stringData:\n  password: |\n    Velvet4990.uDWgXk\n",
        "auth:\n  token: >-\n    Zq8Lk2Mx9Pw4Rt7Ys1Nb\n    6Vc3Hd5Jf0Tq8Lk2Mx9P\n  ttl: 3600\n"},
       {"config:\n  password: |\n    ${DB_PASSWORD}\n",
        "  description: >\n    the token is required\n", "  secret: |\nnext: value\n"}},
      {"LDIF base64 value and a salted hash",
       {"dn: uid=bob,dc=corp\nuserPassword:: VmVsdmV0NDk5MCR1RFdnWGs=\n",
        "userPassword: {SSHA}xcOO+WwM+eVDgFOoyysNzTxTgc5Uy5+Y\n"},
       {"objectClass:: dG9w\n", "userPassword: {SSHA}\n"}},
      {"a name with its type (Swift, Kotlin, TypeScript, Rust, Python)",
       {"let apiKey: String = \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"",
        "const API_SECRET: &str = \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\";",
        "const JWT_SECRET: &[u8] = b\"Velvet4990$uDWgXk\";",
        "static API_TOKEN: [u8; 20] = b\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\";",
        "let secret: Vec<u8> = b\"Velvet4990$uDWgXk\".to_vec();"},
       {"let apiKey: String = ProcessInfo.processInfo.environment[\"API_KEY\"]!",
        "timeout: int = 30", "let tokens: Vec<String> = Vec::new();",
        "api_key: Optional[str] = None", "const SECRET_LEN: [u8; 2] = [0, 32];"}},
      {"a literal made bytes (Go, Python, Node)",
       {"jwtSecret := []byte(\"Velvet4990$uDWgXk\")",
        "var signingKey = []byte(\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\")",
        "const secret = Buffer.from('Velvet4990$uDWgXk')"},
       {"jwtSecret := []byte(os.Getenv(\"JWT_SECRET\"))", "signingKey := []byte(cfg.Key)"}},
      {"a literal's prefix (@, r, b, N)",
       {"static NSString *const kApiToken = @\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\";",
        "ALTER LOGIN sa WITH PASSWORD = N'Velvet4990$uDWgXk';"},
       {"var token = @\"ReplaceWithYourToken\";", "password = r\"${DB_PASSWORD}\""}},
      {"R's <-, a C macro, Kotlin's to",
       {"api_token <- \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"", "#define API_SECRET \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"",
        "mapOf(\"apiToken\" to \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\")"},
       {"api_token <- Sys.getenv(\"API_TOKEN\")", "#define API_SECRET_LEN 32",
        "mapOf(\"apiToken\" to token)", "x <- \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\""}},
      {"a property list's key and string",
       {"<key>SentryAuthToken</key>\n\t<string>Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3</string>"},
       {"<key>BUNDLE_ID</key>\n\t<string>com.example.app</string>",
        "<key>API_KEY</key>\n\t<string>$(API_KEY)</string>"}},
      {"a value named by the member before it",
       {"env:\n  - name: DB_PASSWORD\n    value: Velvet4990$uDWgXk\n",
        R"([{"name": "API_TOKEN", "value": "Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3"}])",
        R"({"Name": "/prod/db/password", "Type": "SecureString", "Value": "Velvet4990$uDWgXk"})"},
       {"env:\n  - name: LOG_LEVEL\n    value: debug\n",
        R"([{"name": "PORT", "value": "8080"}, {"name": "DB_PASSWORD", "valueFrom": "arn:x"}])",
        "- name: db_password\n  valueFrom:\n    secretKeyRef:\n      key: password\n"}},
      {"a pair's name and value under keys whose last words say so, a list that names a pair",
       {R"([{"ParameterKey": "DBPassword", "ParameterValue": "Velvet4990$uDWgXk"}])",
        R"({"Namespace": "aws:elasticbeanstalk:application:environment", "OptionName": )"
        R"("DB_PASSWORD", "Value": "Velvet4990.uDWgXk"})",
        R"("apikey": [{"key": "key", "value": "X-Api-Key"}, {"key": "value", "value": )"
        R"("Velvet4990.uDWgXk"}])",
        R"("headers": [{"name": "Authorization", "value": "Bearer Velvet4990.uDWgXk"}])"},
       {R"([{"ParameterKey": "Environment", "ParameterValue": "production"}])",
        R"({"ParameterKey": "DBPassword", "UsePreviousValue": true})",
        R"({"settingName": "theme", "settingValue": "dark"})",
        R"("apikey": [{"key": "key", "value": "X-Api-Key"}, {"key": "value", "value": "{{apiKey}}"}])",
        R"("headers": [{"name": "Authorization", "value": "Bearer {{token}}"}])"}},
      {"a value its object marks as secret",
       {R"({"Name": "/prod/app/stripe", "Type": "SecureString", "Value": "Velvet4990.uDWgXk"})",
        R"({"id": "x1", "type": "CONCEALED", "label": "api", "value": "Velvet4990.uDWgXk"})",
        R"({"db_url": {"sensitive": true, "type": "string", "value": "Velvet4990.uDWgXk"}})",
        R"({"id": "https://kv1.vault.azure.net/secrets/stripe/7b5a4c1d", "value": "Velvet4990.uDWgXk"})",
        R"({"payload": {"data": "VmVsdmV0NDk5MC51RFdnWGs=", "dataCrc32c": "1791364540"}})",
        R"({"4dabf18193072939515e22adb298388d": "1b47061264138c4ac30d75fd1eb44270", )"
        R"("plaintext": "\"Velvet4990.uDWgXk\""})",
        R"({"KeyId": "k1", "Plaintext": "VmVsdmV0NDk5MC51RFdnWGs=", "EncryptionAlgorithm": "SYMMETRIC_DEFAULT"})"},
       {R"({"Name": "/prod/app/region", "Type": "String", "Value": "us-east-1"})",
        R"({"vpc_id": {"sensitive": false, "type": "string", "value": "vpc-0a1b2c3d4e5f67890"}})",
        R"({"id": "x1", "type": "CONCEALED", "label": "api", "value": "********"})",
        R"({"id": "https://kv1.vault.azure.net/secrets/stripe", "value": null})",
        R"({"4dabf18193072939515e22adb298388d": "1b47061264138c4ac30d75fd1eb44270", )"
        R"("ciphertext": "v1:Velvet4990"})"}},
      {"a token's name holding a password a person chose",
       {"API_TOKEN=Wfmurvd35..nld\n", "REGISTRY_AUTH_TOKEN=Xapph20.1pPo\n", "api_key: Szmm71_S5\n",
        "  api_key: \"Maple2024.harbor\"\n", "deploy_secret_key = \"Phbjg71__7hjCz\"\n"},
       {"API_TOKEN=v1.2.3-Beta4\n", "api_key: config.s3.apiKey\n",
        "token = \"AccessTokenFromServer\"\n", "API_KEY=YOUR_API_KEY_2024\n",
        "auth_token: Node-18.x\n", "api_key = \"${API_KEY:-Dev2024.x}\"\n",
        "SECRET_KEY_FILE=/run/secrets/app_2024.key\n"}},
      {"a setter's name and value as a call's first arguments",
       {"os.Setenv(\"REGISTRY_PASSWORD\", \"Wcyp5227.QadcFXE\")",
        "System.put_env(\"DEPLOY_SECRET_KEY\", \"Phbjg71__7hjCz\")",
        "define('AUTH_KEY', 'Velvet4990$uDWgXk');", "{password, \"Velvet4990$uDWgXk\"},",
        "viper.Set(\"db.password\",\"Velvet4990.uDWgXk\")"},
       {"os.Setenv(\"DB_PASSWORD\", os.Getenv(\"X\"))", "os.Setenv(\"LOG_LEVEL\", \"debug\")",
        "t.Errorf(\"password\", \"want %s\")", "f(x, \"Velvet4990$uDWgXk\")",
        "{password, \"${DB_PASSWORD}\"},"}},
      {"a setter verb, the name and its value apart by blanks",
       {"setenv DEPLOY_AUTH_TOKEN Cvfmc276.-5ZQ\n", "set -gx DB_PASSWORD 'Velvet4990$uDWgXk'\n",
        "set password \"Velvet4990$uDWgXk\"\n", "ENV DEPLOY_PASS Tagmqyc8144_.3hbbSf\n"},
       {"set password [gets stdin]\n", "setenv DB_PASSWORD $PW\n", "set -gx PATH /opt/bin\n",
        "ENV API_TOKEN_FILE /run/secrets/token\n", "set password_length 12\n"}},
      {"a quote operator's literal (Ruby, Perl, Lua, Nix)",
       {"config.api_key = %q(Velvet4990$uDWgXk)", "  password: %Q{Velvet4990$uDWgXk},",
        "my %cfg = (password => qq(Velvet4990.uDWgXk));", "local password = [[Velvet4990$uDWgXk]]",
        "dbpassword = ''Velvet4990.uDWgXk'';", "ENV['DB_PASSWORD'] ||= %q[Velvet4990.uDWgXk]",
        "@password ||= 'Velvet4990$uDWgXk'"},
       {"password = ''; user = '';", "api_key = [[\n", "token = %w[a b]",
        "@password ||= params[:password]", "valid = token || password"}},
      {"a member of an object or a section that holds credentials",
       {"{\n  \"bearer\": {\n    \"repo.packagist.com\": \"Velvet4990.uDWgXk\"\n  }\n}",
        "{\"gitlab-token\": {\"gitlab.example.com\": \"Wcyp5227.QadcFXE\"}}",
        "[credentials]\nci4.internal = Jersrb0220-.D7DP\n",
        "[users]\nadmin = Velvet4990.uDWgXk, admin\n",
        "[registries.credentials]\n\"repo.internal\" = \"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"",
        "printf '[credentials]\nci4.internal = Jersrb0220-.D7DP\n' >> ~/.config/ci.ini",
        "content: \"[auth]\nrepo.internal = Velvet4990.uDWgXk\n\"",
        "content: \"[auth]\nci = \"x\"\nrepo.internal = \"Velvet4990.uDWgXk\"\n\""},
       {"{\"auth\": {\"type\": \"oauth\", \"authority\": \"https://id.example.com\"}}",
        "[auth]\ndisable_login_form = false\noauth_auto_login = true\n",
        "[users]\nadmin = admin, operator\n",
        "{\"secrets\": {\"db\": \"${{ secrets.DB }}\", \"ref\": \"projects/p/secrets/s\"}}",
        "[credentials]\nhelper = store\n\n[core]\nname = Velvet4990.uDWgXk\n",
        "[credentials]\n\"principalId\": \"f82140ca-5db6-41cc-8b93-b17c66bdaf2a\",\n",
        "[credentials]\nmd5_hash: Velvet4990.uDWgXk\n", "echo '[core]\nname = Velvet4990.uDWgXk\n'",
        "print(d[\"[credentials]\"])\nname = Velvet4990.uDWgXk\n",
        "printf '[credentials]\nci.internal = $CI_PW\n' > a.ini\nmode = Velvet4990.uDWgXk\n"}},
      {"a cookie's value, whatever the cookie is called",
       {"{\"cookies\":[{\"name\":\"sid\",\"value\":\"aB7xK2mQ9pL4wR8vT1yZ\",\"domain\":"
        "\"app.example.com\",\"path\":\"/\",\"httpOnly\":true}]}",
        "cookies:\n  - name: sessionid\n    value: 8f3k2l9x7q1w5e0r\n    domain: .example.com\n"
        "    path: /\n    secure: true\n",
        "[\n  {\n    \"domain\": \".github.com\",\n    \"hostOnly\": false,\n    \"name\": "
        "\"user_session\",\n    \"value\": \"Jq8mWbc1xKzT4vLp9Rr2Ny6\"\n  }\n]"},
       {"{\"records\":[{\"name\":\"www\",\"type\":\"CNAME\",\"value\":\"cname.vercel-dns.com\","
        "\"domain\":\"example.com\",\"ttl\":60}]}",
        "- name: LOG_LEVEL\n  value: debug\n- name: path\n  domain: x\n",
        "{\"name\":\"theme\",\"value\":\"dark\"}, {\"domain\":\"a.com\",\"path\":\"/\"}"}},
      {"a PIN, a PUK or a passcode by its name",
       {"sim_pin = 65755381\n", "  \"pin\": \"482913\",\n", "USER_PIN=4829\n", "pinCode: 739204\n"},
       {"led_pin = 13\n", "pin: true\n", "spin = 12345\n", "pin = \"1.2.3\"\n",
        "pinned_version = 20240101\n"}},
      {"a protocol's or a chat client's line that gives a password",
       {"USER ops\r\nPASS Velvet4990.uDWgXk\r\n", "a001 LOGIN bob Velvet4990$uDWgXk\n",
        "127.0.0.1:6379> AUTH Velvet4990.uDWgXk\n", "/msg *sasl Set bob Velvet4990.uDWgXk\n",
        "/secure set libera_password Velvet4990.uDWgXk\n",
        "    Server = irc.libera.chat +6697 Velvet4990.uDWgXk\n"},
       {"PASS src/App.test.js (5.2 s)\n", "a001 LOGIN bob {7}\n", "AUTH PLAIN\n",
        "/secure set libera_password ${sec.data.pw}\n", "    Server = irc.libera.chat +6697\n"}},
      {"a name in a subscript, after a sigil, or as a verb's literal",
       {"$ENV{REDIS_PASSWORD} = 'Velvet4990$uDWgXk';", "set ::env(API_SECRET) Velvet4990.uDWgXk\n",
        "  @api_key \"Velvet4990.uDWgXk\"", "{:db {:password \"Velvet4990.uDWgXk\"}}",
        " :api-key \"Velvet4990.uDWgXk\"", "setEnv \"API_SECRET\" \"Velvet4990.uDWgXk\"",
        "Unix.putenv \"DB_PASS\" \"Velvet4990.uDWgXk\""},
       {"$ENV{DB_PASSWORD} = $ENV{PW};", "${DB_PASSWORD} = x", "set ::env(PATH) /usr/bin\n",
        "  @api_key System.get_env(\"API_KEY\")", "{:password \"${PW}\"}",
        "print(\"password\" \"Velvet4990.uDWgXk\")", "setEnv \"LOG_LEVEL\" \"debug\"",
        "resource \"random_password\" \"db\" {\n  length = 16\n}\n",
        "data \"vault_generic_secret\" \"Velvet4990\" {}"}},
      {"a PIN, a passcode or recovery codes stated in prose",
       {"SIM PIN: 65755381", "The PIN for the card is 482913, keep it safe.", "passcode 83920174",
        "Ihre Geheimzahl lautet 4821", "Your verification code is 739204.",
        "Recovery codes:\nvaj4f-kqz3r\n1qrf6-i1tr5\n", "backup codes: 1qrf6-i1tr5 pedbi-a4ooe",
        "Or enter this key manually: oyn5 5jqj knq6 ozj2 ws7y d6oh ot3d qyhr",
        "Setup key: JBSW Y3DP EHPK 3PXP",
        "Or enter this key manually: jwno bfpq pyed hols tqkp kizk fkye bnnj",
        "Or enter this key manually: jzum sdpc uofy vxeq lujj agi6 efku gqac",
        // No digit, and vowels as often as words hold them.
        "Or enter this key manually: zxeu nxle jwuu cyof zibs toji vfih rzab"},
       {"pin the version to 20240101", "PIN 3 of the header", "the PIN is required",
        "verification code expired", "Recovery codes are shown once.", "PINs: 4 to 8 digits",
        "backup codes: see the-docs-page", "enter the setup key: make sure your code runs",
        "secret key: dead beef cafe babe", "secret key: this team will ship code once more",
        "secret key: this team will ship code once more then",
        "secret key: this team will ship code once more than that",
        "Recovery codes:\n\nchecksum-2a3b4c\n"}},
      {"a call that takes a password at a place of its own",
       {"my $dbh = DBI->connect($dsn, 'app', 'Velvet4990$uDWgXk');",
        "local ok, err = red:auth(\"Velvet4990.uDWgXk\")",
        "server.login(\"ops@example.com\", \"Velvet4990.uDWgXk\")",
        "req.SetBasicAuth(\"deploy\", \"Velvet4990.uDWgXk\")",
        "$pdo = new PDO('mysql:host=db;dbname=app', 'app', 'Velvet4990$uDWgXk');",
        "new NetworkCredential(\"svc\", \"Velvet4990.uDWgXk\", \"CORP\")",
        "new PasswordAuthentication(\"svc\", \"Velvet4990.uDWgXk\".toCharArray())",
        "$ok = ldap_bind($ds, 'cn=admin,dc=corp', 'Velvet4990$uDWgXk');",
        "ftp = ftplib.FTP(\"ftp.example.com\", \"deploy\", \"Velvet4990.uDWgXk\")",
        "keyring.set_password(\"smtp\", \"ops\", \"Velvet4990.uDWgXk\")"},
       {"my $dbh = DBI->connect($dsn, $user, $pass);", "server.login(user, password)",
        "red:auth(os.getenv(\"REDIS_PASSWORD\"))", "client.connect(host, port, 'utf-8')",
        "page.login(\"alice\", \"\")", "form.login(\"user\", \"see the docs\")",
        "$conn = oci_connect($user, getenv('ORA_PW'), 'db1/XE');"}},
      {"a credential after its authorization scheme",
       {"[registries.internal]\ntoken = \"Bearer Wcyp5227.QadcFXE\"",
        "api_token: \"Token Zq8Lk2Mx9Pw4Rt7Ys1Nb\""},
       {"token = \"Bearer token required\"", "auth_token: \"Basic authentication\""}},
      {"a one-time-password seed in base32, and a document held in a value",
       {"TOTP_KEY=JBSWY3DPEHPK3PXPOYN55JQJKNQ6OZJ2\n", "otp_secret: GEZDGNBVGY3TQOJQ\n",
        "export COMPOSER_AUTH='{\"bearer\":{\"repo.packagist.com\":\"Wcyp5227.QadcFXE\"}}'"},
       {"API_KEY=PRODUCTION_ENVIRONMENT\n", "api_key: ABCDEFGHIJKLMNOP\n",
        "export COMPOSER_AUTH='{\"bearer\":{\"repo.packagist.com\":\"see-docs\"}}'"}},
      {"a setter, a section or a protocol line in a diff",
       {"+setenv DEPLOY_AUTH_TOKEN Cvfmc276.-5ZQ\n",
        "+[credentials]\n+ci4.internal = Jersrb0220-.D7DP\n",
        "+a001 LOGIN bob Velvet4990$uDWgXk\n"},
       {"--- a/setenv.sh\n+++ b/setenv.sh\n", "-set -gx PATH /opt/bin\n"}},
      {"keyword pairs on one line",
       {"poll mail.example.com protocol imap user \"bob\" password \"Zbvdjbj61-.dew\" ssl"},
       {"echo \"x\" password \"is required\"", "say \"hi\" token \"${TOKEN}\""}},
      {"appended to",
       {"TOKEN=\"J8m1kRmOMeO5ujTY\"\nTOKEN+=\"6bMCUAsn4P1QwM489SMx\"\n",
        // The piece appended looks like words alone, but goes with the rest.
        "TOKEN=\"J8m1kRmOMeO5ujTYab12\"\nTOKEN+=\"evrTHaspUYVcSGneuixU\"\n",
        "db_password+='Velvet4990$uDWgXk'"},
       {"count+=1\n", "PATH+=\":/opt/bin\"\n", "TOKEN_COUNT+=1\n",
        "TOKEN=\"$(cat token.txt)\"\nTOKEN+=\"evrTHaspUYVcSGneuixU\"\n"}},
      {"PW ending a name",
       {"DB_PW=Rsizm126_WVkSjB\n", "declare -x VNC_PW=\"Rsizm126_WVkSjB\"",
        "  bindPw: Rsizm126_WVkSjB\n", "ROOTPW=Rsizm126_WVkSjB\n"},
       {"DB_PW=${DB_PW}\n", "npw=3\n", "pw = pw_open(path)\n", "PW_LENGTH=24\n"}},
      {"MongoDB's pwd member given a literal",
       {R"(db.createUser({ user: "app", pwd: "Xqdymhw809.TM", roles: [] }))"},
       {R"({"cwd": "/home/dev", "pwd": "/home/dev/app"})", "pwd: passwordPrompt()\n",
        R"({"pwd": "C:\\Users\\dev"})"}},
      {"a Kubernetes Secret's stringData, JSON or a YAML mapping",
       {"kind: Secret\nstringData:\n  rootpw: Zpakhjy4770-Sh\n",
        R"({"kind":"Secret","stringData":{"MYSQL_ROOT":"Zpakhjy4770-Sh"}})"},
       {"stringData:\n  username: admin\n  host: db.internal\n",
        "auth:\n  type: oauth\n  enabled: true\n  provider: github\n",
        "secrets:\n  db_password:\n    file: ./db_password.txt\n"}},
      {"a value member of an object its key names",
       {"{\n  \"db_password\": {\n    \"sensitive\": true,\n    \"value\": \"Wjmbi5696-_KRB\"\n  "
        "}\n}"},
       {"{\n  \"db_port\": {\n    \"sensitive\": false,\n    \"value\": \"Wjmbi5696\"\n  }\n}",
        "{\"db_password\": {\"sensitive\": true, \"value\": \"${var.db_password}\"}}"}},
      {"triple quotes, raw strings and here-strings",
       {"API_TOKEN = \"\"\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"\"\"",
        "const API_KEY: &str = r#\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"#;",
        "let apiToken = #\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\"#",
        "var clientSecret = \"\"\"\n    Zq8Lk2Mx9Pw4Rt7Ys1Nb\n    \"\"\";",
        "$password = @\"\nVelvet4990$uDWgXk\n\"@\n",
        "  password = <<~PW\n    Velvet4990$uDWgXk\n  PW\n",
        "$db_password = <<<'EOT'\nVelvet4990$uDWgXk\nEOT;\n"},
       {"password = \"\"\"${DB_PASSWORD}\"\"\"", "token = r#\"{{ .Values.token }}\"#",
        "$password = @\"\n$env:DB_PASSWORD\n\"@\n", "$password = @\"\nthe one in the vault\n\"@\n",
        "password = <<~SQL\n  SELECT password FROM users\nSQL\n",
        "$password = <<<EOT\n$dbPassword\nEOT;\n",
        "password = <<~PW\n  Velvet4990$uDWgXk\n  more\nPW\n"}},
      {"a literal inside a constructor",
       {"DbOptions { user: \"app\", passwd: Some(\"Nfjeg9774-74u\") }",
        "let api_key = String::from(\"Zq8Lk2Mx9Pw4Rt7Ys1Nb\");"},
       {"DbOptions { passwd: Some(env_password()) }", "token: Some(\"ReplaceWithYourToken\")",
        "passwd: None"}},
      {"a listing of names and values under its header",
       {"OUTPUT          VALUE\n    dbPassword      Wjmbi5696-_KRB\n",
        "KEY                 VALUE\napp:dbPassword      Wjmbi5696-_KRB\n"},
       {"NAME    VALUE\nreplicas    3\ntoken_ttl    3600\n",
        "KEY    VALUE\napi_key    ${API_KEY}\n", "dbPassword      Wjmbi5696-_KRB\n"}},
      {"a name and its value between bars",
       {"||  SecretAccessKey |  73upn6PFET6xsfeup18r7LxpaVehaE3AUUXuVpe+  ||\n",
        "-[ RECORD 1 ]------\nusername | app\npassword | Kxvq62.tbw_9\n",
        "| api_token | Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3 |\n",
        "\xe2\x95\x91 DB_PASSWORD \xe2\x94\x82 Kxvq62.tbw_9 \xe2\x95\x91\n",
        "\xe2\x94\x82 token \xe2\x94\x82 Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3 \xe2\x94\x82\n"},
       {"| Password | Notes |\n", "| password | ${DB_PASSWORD} |\n",
        "\xe2\x94\x82 password \xe2\x94\x82 ${DB_PASSWORD} \xe2\x94\x82\n",
        "\xe2\x94\x82 token_ttl \xe2\x94\x82 3600 \xe2\x94\x82\n",
        "||  AccessKeyId     |  ASIAEXAMPLE  ||\n", "| token_ttl | 3600 |\n"}},
      {"a table's credential column",
       {"USER       PASSWORD            SSL\ndoadmin    Libgfu28_ESyARsV    true\n"},
       {"NAME            PASSWORD    PORTS\nweb             <none>      80/TCP\n",
        "ID    Name     Token Count    Status\n1     alpha    3              ok\n",
        "USER       PASSWORD            SSL\n\ndoadmin    Libgfu28_ESyARsV    true\n"}},
      {"the line a secret store's reader prints",
       {"$ pass show web/github\nHunter2-long.x\n",
        "$ vault kv get -field=password secret/db\nWurahzd81_-fYB\n",
        "$ terraform output -raw admin_password\nGuxdp0868-_1Ee \xF0\x9F\x9A\x80\n",
        "$ echo $DB_PASSWORD\nKxvq62.tbw_9\n", "$ printenv API_TOKEN\nKq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3\n",
        "$ pwgen -s 16 1\nKxvq62.tbw_9\n",
        "$ gh auth token\ngho_Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR\n",
        "$ argocd admin initial-password -n argocd\nKq3Vx2Lm9Pw4-Rt7\n",
        "$ argocd admin initial-password -n argocd\n_Lok2WWDZ0fuvFf2\n\n This password must be "
        "only used for first time login.\n",
        "Please use the following password to proceed to installation:\n\n"
        "3f9a1c7e5b2d4f6a8c0e1b3d5f7a9c2e\n",
        "$ nmcli -s -g 802-11-wireless-security.psk connection show Office\nKxvq62.tbw_9\n",
        "$ heroku auth:token\n \xe2\x80\xba   Warning: token will "
        "expire\nHRKU-Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3\n",
        "$ terraform output db_password\n\"Kxvq62.tbw_9\"\n",
        "dev@build:~/infra$ terraform output -raw admin_password\nKxvq62.tbw_9\n",
        "$ aws configure get aws_secret_access_key\n73upn6PFET6xsfeup18r7LxpaVehaE3AUUXuVpe\n",
        "$ keyring get smtp alice\nKxvq62.tbw_9\n", "$ netlify env:get API_SECRET\nKxvq62.tbw_9\n",
        "$ bin/rails secret\n3f9a1c7e5b2d4f6a8c0e1b3d5f7a9c2e3f9a1c7e5b2d4f6a8c0e1b3d5f7a9c2e\n",
        "$ docker exec db printenv POSTGRES_PASSWORD\nKxvq62.tbw_9\n",
        "$ sops -d --extract '[\"db\"][\"password\"]' secrets.enc.yaml\nKxvq62.tbw_9\n",
        "$ python3 -c 'import secrets; print(secrets.token_urlsafe(32))'\n"
        "Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR\n",
        // The tool's own options before its command.
        "$ kubectl -n argocd get secret argocd-initial-admin-secret -o "
        "jsonpath=\"{.data.password}\" | base64 -d\nKxvq62.tbw_9\n",
        "$ aws --profile prod ssm get-parameter --name /app/db --with-decryption --output text\n"
        "Kxvq62.tbw_9\n"},
       {"$ vault kv get -field=password secret/db\nNo value found at secret/data/db\n",
        "$ op read op://Private/db/password\n[ERROR] could not read\n",
        "$ vault kv get secret/db\nWurahzd81_-fYB\n", "$ pass show web/github\n$ ls\n",
        "$ echo $HOME\n/home/dev\n", "$ echo $API_TOKEN | wc -c\n33\n",
        "$ gh auth token\nno oauth token found for github.com\n",
        "$ nmcli -s -g connection.id connection show Office\nOffice-5G-Guest\n",
        "Please use the following password to proceed to installation:\n\nthe-one-in-the-file\n",
        "$ terraform output\ndb_host = \"db.internal\"\n",
        "$ terraform output region\n\"eu-west-1\"\n", "$ aws configure get region\nus-east-1\n",
        "$ docker exec db printenv PGDATA\nKxvq62.tbw_9\n", "dev@build:~$ ls\nKxvq62.tbw_9\n",
        "total: 3 items $ pass show x\nKxvq62.tbw_9\n", "$ python3 -c 'print(1)'\n1\n",
        "$ terraform output -json\n{\"db_password\": {\"sensitive\": true}}\n",
        "$ kubectl --context=prod -n app get pods\nKxvq62.tbw_9   1/1   Running\n"}},
      {"ftp's raw commands",
       {"ftp -n db <<END\nquote USER app\nquote PASS Zbdj7110-_NRU\nEND\n"},
       {"quote PASS src/app.test.js\n", "literal PASS\n"}},
      {"a call that takes a password at a place of its own",
       {R"(db.changeUserPassword("app", "Xqdymhw809.TM"))"},
       {"db.changeUserPassword(\"app\", passwordPrompt())", "changeUserPassword(user, pw)"}},
      {"an account and its password under a token's name",
       {"NEO4J_AUTH=neo4j/Kxvq62.tbw_9\n", R"("raw_auth": "admin:Kxvq62.tbw_9")",
        "BASIC_AUTH=admin:Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\n", "    npmAuthIdent: \"ci:Kxvq62.tbw_9\"\n",
        "BUNDLE_GEMS__GRAPHQL__PRO=cafe1234:daf9bdbb\n",
        "  BUNDLE_RUBYGEMS__PKG__GITHUB__COM: \"octo:Kxvq62.tbw_9\"\n"},
       {"NEO4J_AUTH=none\n", "AUTH=app:v1.2.3-Beta4\n", "    npmAuthIdent: \"${NPM_AUTH_IDENT}\"\n",
        "    ident: \"ci:Kxvq62.tbw_9\"\n", "auth_url: https://auth.example.com/login\n",
        "NEO4J_AUTH=neo4j/password\n", "BUNDLE_GITHUB__HTTPS=true\n",
        "BUNDLE_LOCAL__RACK=/home/dev/src/rack\n",
        "BUNDLE_GEMS__GRAPHQL__PRO=${GRAPHQL_PRO_CREDS}\n",
        "BUNDLE_BUILD__NOKOGIRI=--use-system-libraries\n"}},
      {"Make's ?=, CMake's set(), Apache's SetEnv",
       {"DB_PASSWORD ?= Kxvq62.tbw_9\n", "set(DB_PASSWORD \"Kxvq62.tbw_9\")\n",
        "SetEnv DB_PASSWORD Kxvq62.tbw_9\n"},
       {"DB_PASSWORD ?= $(shell cat pw.txt)\n", "set(DB_PASSWORD_LENGTH \"24\")\n",
        "set(SOURCES main.cpp util.cpp)\n", "SetEnv LOG_LEVEL debug\n"}},
      {"a credentials object's second argument",
       {R"(new Credentials("app", "Kxvq62.tbw_9"))",
        R"(new BasicAWSCredentials("AKIAZ", "Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8"))"},
       {R"(new Credentials("app", System.getenv("DB_PASSWORD")))", "Credentials(user, pw)"}},
      {"delimited values under a header that names a credential column",
       {"name,url,username,password,note\ngithub,https://github.com,me,Kxvq62.tbw_9,\n",
        "\"Account\",\"Login Name\",\"Password\"\n\"GitHub\",\"me\",\"Kxvq62.tbw_9\"\n",
        "user\tpassword\thost\nadmin\tKxvq62.tbw_9\tdb1\n", "NAME\tTOKEN\nci\tQw8Er7Ty6Ui5Op4\n"},
       {"id,name,password_length,token_count\n1,alpha,24,3\n", "password,notes\nhunter2x9Lq,old\n",
        "NAME\tTOKEN_TTL\nci\t3600\n", "user;password;host\nadmin;${DB_PASSWORD};db1\n",
        "name,url,username,password\n\ngithub,https://github.com,me,Kxvq62.tbw_9\n"}},
      {"SQL's INSERT of a credential column",
       {"INSERT INTO users (username, password, role) VALUES ('admin', 'Kxvq62.tbw_9', 'admin');",
        "INSERT INTO `users` (`email`, `api_token`)\nVALUES\n  ('a', "
        "'Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3'),\n  ('b', 'Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3');"},
       {"INSERT INTO users (name, password_length) VALUES ('a', 24);",
        "INSERT INTO users (name, password) VALUES ('a', $1);",
        "INSERT INTO users (name, role) VALUES ('Kxvq62.tbw_9', 'admin');"}},
      {"a seed named by what it keys",
       {"NKEY_SEED=SUNDHFC2YLV3B75A4MVJB6T4ACHESRWREEDHT5XT7NNF4T4YEBYNDDTF4R\n",
        "  totpSeed: \"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\"\n"},
       {"random_seed = 1234567\n", "seed: 42\n", "NKEY_SEED=${NKEY_SEED}\n"}},
      {"a call named for the credential it takes",
       {"    .apiKey(\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\")\n", "config.setPassword(\"Kxvq62.tbw_9\");",
        "option.WithAPIKey(\"Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3\")",
        "new ApiKeyCredential(\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\")",
        ".withPassword(\"Kxvq62.tbw_9\".toCharArray())",
        "BearerTokens(\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\", \"\")"},
       {"client.getToken(\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\")", ".apiKey(\"YOUR_API_KEY\")",
        "setPassword(\"password\")", "Tokenizer(\"bert-base-uncased\")",
        "kubernetes.Secret(\"db-credentials\")", ".apiKey(System.getenv(\"API_KEY\"))",
        "max_tokens(\"4096\")", "sortKey(\"createdAt\")"}},
      {"a block, a fallback or a function that gives a credential its literal",
       {"  password { \"Kxvq62.tbw_9\" }\n", "let(:api_token) { \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\" }",
        "const t = process.env.GITHUB_TOKEN || \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\";",
        "const k = process.env.API_KEY ?? 'Kq3Vx2Lm9Pw4Rt7Ys1Nb6V';",
        "val s = System.getenv(\"DB_PASSWORD\") ?: \"Kxvq62.tbw_9\"",
        "env::var(\"API_TOKEN\").unwrap_or_else(|_| \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\".to_string())",
        "def api_key():\n    return \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\"\n",
        "password: ENV.fetch(\"DB_PASSWORD\") { \"Kxvq62.tbw_9\" }",
        "\"PASSWORD\": config(\"DB_PASSWORD\", default=\"Kxvq62.tbw_9\"),",
        "key = parser.get(\"auth\", \"secret\", fallback=\"Kxvq62.tbw_9\")"},
       {"  name { \"Kxvq62.tbw_9\" }\n", "const t = process.env.GITHUB_TOKEN || \"\";",
        "const k = process.env.API_KEY ?? 'YOUR_API_KEY';",
        "env::var(\"RUST_LOG\").unwrap_or_else(|_| \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\".to_string())",
        "def api_key_name():\n    return \"OPENAI_API_KEY\"\n",
        "def tokens():\n    return \"a b c\"\n",
        "env::var(\"API_TOKEN\").unwrap_or_else(|_| \"not set\".to_string())",
        "ENV.fetch(\"RAILS_MAX_THREADS\") { \"Kxvq62.tbw_9\" }",
        "DEBUG = config(\"DEBUG\", default=\"Kxvq62.tbw_9\")",
        "\"PASSWORD\": config(\"DB_PASSWORD\", default=\"\"),",
        "level = parser.get(\"log\", \"level\", fallback=\"Kxvq62.tbw_9\")"}},
      {"C's arrays, an option's constant, an annotation's default",
       {"char wifi_password[] = \"Kxvq62.tbw_9\";",
        "char api_key[64] = \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\";",
        "curl_easy_setopt(h, CURLOPT_KEYPASSWD, \"Kxvq62.tbw_9\");",
        "@ConfigProperty(name = \"github.token\", defaultValue = \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\")"},
       {"char wifi_ssid[] = \"Kxvq62.tbw_9\";", "int password_len[4] = {8, 12, 16, 24};",
        "curl_easy_setopt(h, CURLOPT_URL, \"https://example.com/Kxvq62\");",
        "@ConfigProperty(name = \"github.org\", defaultValue = \"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\")",
        "@ConfigProperty(name = \"github.token\", defaultValue = \"${GITHUB_TOKEN}\")"}},
      {"what PHP's var_dump prints, HTML's password fields and meta elements, fish's history",
       {"  [\"password\"]=>\n  string(12) \"Kxvq62.tbw_9\"\n",
        "<input type=\"password\" name=\"pwd\" value=\"Kxvq62.tbw_9\">",
        "<meta name=\"api-token\" content=\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\">",
        "- cmd: set -gx ANTHROPIC_API_KEY Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\n  when: 1712345678\n",
        "+- cmd: set -gx DB_PASSWORD Kxvq62.tbw_9\n+  when: 1712345678\n"},
       {"  [\"username\"]=>\n  string(12) \"Kxvq62.tbw_9\"\n",
        "<input type=\"text\" name=\"user\" value=\"Kxvq62.tbw_9\">",
        "<input type=\"password\" name=\"pwd\" value=\"\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "- cmd: set -gx EDITOR nvim\n  when: 1712345678\n"}},
      {"a URL's query, a credential's string, tokens drawn without a digit or with dashes",
       {"https://example.com/api/login?user=app&pwd=Kxvq62.tbw_9",
        "https://db1.internal/feed.ics?auth=WryqIGC2Suuyez-orpmj",
        "api_token = \"hRBeahMYZwvoyQBmrlZGxK\"\n", "AUTH_TOKEN=QbyBfRLpRiUBKxrQwMnZtPeA\n",
        "authString: 64508869-9209-48a7-b7bb-5920ff402156\n"},
       {"https://example.com/files?pwd=/home/dev/src&sort=name",
        "https://db1.internal/feed.ics?auth=my-calendar-feed_name", "token: XMLHttpRequestUpload\n",
        "api_key = \"MyApplicationApiKeyValue\"\n", "auth_token = \"PasteYourGitHubTokenHere\"\n",
        "api_token = \"AbstractSingletonProxyFactoryBean\"\n",
        "connectionString: Server=db1;Database=shop\n"}},
      {"resources and generated fields of an Android build",
       {"    <string name=\"api_token\">Kq3Vx2Lm9Pw4Rt7Ys1Nb6V</string>\n",
        "<entry key=\"db.password\">Kxvq62.tbw_9</entry>",
        "resValue(\"string\", \"db_password\", \"Kxvq62.tbw_9\")",
        "buildConfigField(\"String\", \"API_KEY\", \"\\\"Kq3Vx2Lm9Pw4Rt7Ys1Nb6V\\\"\")"},
       {"    <string name=\"app_name\">Kq3Vx2Lm9Pw4Rt7Ys1Nb6V</string>\n",
        "    <string name=\"token_hint\">Enter your access token</string>\n",
        "resValue(\"string\", \"app_name\", \"Kxvq62.tbw_9\")",
        "buildConfigField(\"String\", \"API_KEY\", \"\\\"${apiKey}\\\"\")",
        "buildConfigField(\"boolean\", \"USE_TOKEN\", \"true\")"}},
  };
  return *forms;
}

const std::vector<PasswordWord>& PasswordWords() {
  static const auto* words = new std::vector<PasswordWord>{
      {"English", "password", "the password is Velvet4990$uDWgXk", "the password is required"},
      {"English", "passphrase", "passphrase: Tr0ub4dor&3x", "the passphrase is stored in vault"},
      {"English (abbreviated)", "pw ", "the root pw is Velvet4990$uDWgXk", "the pw is wrong"},
      {"English (abbreviated)", "pw:", "pw: Velvet4990$uDWgXk", "pw: see the vault"},
      {"English (abbreviated)", "creds", "staging db creds: Velvet4990$uDWgXk",
       "the creds are in the vault"},
      {"English", "passwd", "the passwd is Velvet4990$uDWgXk", "the passwd file is world-readable"},
      {"English", "passcode", "passcode: Velvet4990$uDWgXk", "the passcode expired"},
      {"English", "wifi key", "the wifi key is Velvet4990$uDWgXk", "the wifi key is on the fridge"},
      {"German", "Passwort", "Das Passwort lautet Velvet4990$uDWgXk.",
       "Das Passwort ist abgelaufen"},
      {"German", "Kennwort", "Kennwort: Sommer!2024x", "Kennwort vergessen?"},
      {"French", "mot de passe", "le mot de passe est Velvet4990$uDWgXk",
       "le mot de passe est incorrect"},
      {"Spanish", "contraseña", "la contraseña es Velvet4990$uDWgXk", "la contraseña es segura"},
      {"Spanish", "contrasena", "contrasena: Velvet4990$uDWgXk", "contrasena olvidada"},
      {"Spanish", "clave", "la clave es Velvet4990$uDWgXk", "la clave primaria es user_id"},
      {"Portuguese", "senha", "a senha é Velvet4990$uDWgXk", "a senha expirou"},
      {"Portuguese", "palavra-passe", "palavra-passe: Velvet4990$uDWgXk", "palavra-passe errada"},
      {"Italian", "parola d'ordine", "la parola d'ordine è Velvet4990$uDWgXk",
       "la parola d'ordine è scaduta"},
      {"Dutch", "wachtwoord", "het wachtwoord is Velvet4990$uDWgXk", "het wachtwoord is verlopen"},
      {"Swedish", "lösenord", "lösenordet är Velvet4990$uDWgXk", "lösenordet är fel"},
      {"Danish and Norwegian", "adgangskode", "adgangskode: Velvet4990$uDWgXk",
       "adgangskode mangler"},
      {"Norwegian", "passord", "passordet er Velvet4990$uDWgXk", "passordet er feil"},
      {"Finnish", "salasana", "salasana on Velvet4990$uDWgXk", "salasana on vanhentunut"},
      {"Polish", "hasło", "hasło to Velvet4990$uDWgXk", "hasło jest nieprawidłowe"},
      {"Polish", "haslo", "haslo: Velvet4990$uDWgXk", "haslo wygaslo"},
      {"Czech and Slovak", "heslo", "heslo je Velvet4990$uDWgXk", "heslo je špatně"},
      {"Hungarian", "jelszó", "a jelszó: Velvet4990$uDWgXk", "a jelszó hibás"},
      {"Romanian and Italian", "parola", "parola este Velvet4990$uDWgXk", "parola este greșită"},
      {"Turkish", "şifre", "şifre: Velvet4990$uDWgXk", "şifre yanlış"},
      {"Turkish", "parolası", "veritabanı parolası Velvet4990$uDWgXk", "parolası yanlış"},
      {"Russian and Ukrainian", "пароль", "пароль: Velvet4990$uDWgXk", "пароль неверный"},
      {"Russian", "Пароль", "Пароль — Velvet4990$uDWgXk", "Пароль неверный"},
      {"Greek", "κωδικός", "ο κωδικός είναι Velvet4990$uDWgXk", "ο κωδικός είναι λάθος"},
      {"Japanese", "パスワード", "パスワードはVelvet4990$uDWgXkです", "パスワードを忘れた"},
      {"Chinese", "密码", "密码是Velvet4990$uDWgXk", "密码错误"},
      {"Chinese", "密碼", "密碼：Velvet4990$uDWgXk", "密碼錯誤"},
      {"Chinese", "口令", "口令：Velvet4990$uDWgXk", "口令错误"},
      {"Korean", "비밀번호", "비밀번호는 Velvet4990$uDWgXk 입니다", "비밀번호가 틀렸습니다"},
      {"Korean", "암호", "암호: Velvet4990$uDWgXk", "암호가 틀렸습니다"},
      {"Arabic", "كلمة المرور", "كلمة المرور: Velvet4990$uDWgXk", "كلمة المرور خاطئة"},
      {"Hebrew", "סיסמה", "הסיסמה היא Velvet4990$uDWgXk", "הסיסמה שגויה"},
      {"Hindi", "पासवर्ड", "पासवर्ड है Velvet4990$uDWgXk", "पासवर्ड गलत है"},
      {"Vietnamese", "mật khẩu", "mật khẩu là Velvet4990$uDWgXk", "mật khẩu sai"},
      {"Indonesian and Malay", "kata sandi", "kata sandi: Velvet4990$uDWgXk", "kata sandi salah"},
      {"Thai", "รหัสผ่าน", "รหัสผ่านคือ Velvet4990$uDWgXk", "รหัสผ่านไม่ถูกต้อง"},
      {"Catalan", "contrasenya", "la contrasenya és Velvet4990$uDWgXk",
       "la contrasenya és incorrecta"},
      {"Lithuanian", "slaptažodis", "slaptažodis: Velvet4990$uDWgXk", "slaptažodis neteisingas"},
      {"Latvian", "parole", "parole ir Velvet4990$uDWgXk", "parole ir nepareiza"},
      {"Estonian", "parool", "parool on Velvet4990$uDWgXk", "parool on aegunud"},
      {"Croatian, Serbian and Bosnian", "lozinka", "lozinka je Velvet4990$uDWgXk",
       "lozinka je istekla"},
      {"Slovenian", "geslo", "geslo je Velvet4990$uDWgXk", "geslo je napačno"},
      {"Icelandic", "lykilorð", "lykilorðið er Velvet4990$uDWgXk", "lykilorðið er rangt"},
      {"Albanian", "fjalëkalim", "fjalëkalimi është Velvet4990$uDWgXk",
       "fjalëkalimi është i gabuar"},
      {"Malay", "kata laluan", "kata laluan ialah Velvet4990$uDWgXk", "kata laluan salah"},
      {"Swahili", "nenosiri", "nenosiri ni Velvet4990$uDWgXk", "nenosiri si sahihi"},
      {"Bulgarian and Macedonian", "парола", "паролата е Velvet4990$uDWgXk", "паролата е грешна"},
      {"Serbian", "лозинка", "лозинка је Velvet4990$uDWgXk", "лозинка је погрешна"},
      {"Persian", "رمز عبور", "رمز عبور: Velvet4990$uDWgXk", "رمز عبور اشتباه است"},
      {"Urdu", "پاس ورڈ", "پاس ورڈ: Velvet4990$uDWgXk", "پاس ورڈ غلط ہے"},
      {"Bengali", "পাসওয়ার্ড", "পাসওয়ার্ড হলো Velvet4990$uDWgXk", "পাসওয়ার্ড ভুল"},
      {"Tamil", "கடவுச்சொல்", "கடவுச்சொல்: Velvet4990$uDWgXk", "கடவுச்சொல் தவறு"},
      {"Georgian", "პაროლი", "პაროლი: Velvet4990$uDWgXk", "პაროლი არასწორია"},
      {"Armenian", "գաղտնաբառ", "գաղտնաբառ: Velvet4990$uDWgXk", "գաղտնաբառը սխալ է"},
      {"Ukrainian", "гасло", "гасло: Velvet4990$uDWgXk", "гасло застаріло"},
      {"Korean", "패스워드", "패스워드는 Velvet4990$uDWgXk 입니다", "패스워드가 틀렸습니다"},
      {"Japanese", "暗証番号", "暗証番号はVelvet4990$uDWgXkです", "暗証番号を忘れた"},
      {"Hebrew", "סיסמא", "הסיסמא היא Velvet4990$uDWgXk", "הסיסמא שגויה"},
      {"Arabic", "كلمة السر", "كلمة السر: Velvet4990$uDWgXk", "كلمة السر خاطئة"},
      {"Greek", "συνθηματικό", "το συνθηματικό είναι Velvet4990$uDWgXk",
       "το συνθηματικό είναι λάθος"},
      {"Azerbaijani", "şifrə", "şifrə: Velvet4990$uDWgXk", "şifrə səhvdir"},
      {"Uzbek and Kazakh", "parol", "parol: Velvet4990$uDWgXk", "parol noto'g'ri"},
      {"Kazakh", "құпия сөз", "құпия сөз: Velvet4990$uDWgXk", "құпия сөз қате"},
      {"Mongolian", "нууц үг", "нууц үг: Velvet4990$uDWgXk", "нууц үг буруу"},
      {"Afrikaans", "wagwoord", "die wagwoord is Velvet4990$uDWgXk", "die wagwoord is verkeerd"},
      {"Welsh", "cyfrinair", "y cyfrinair yw Velvet4990$uDWgXk", "mae'r cyfrinair yn anghywir"},
      {"Irish", "pasfhocal", "an pasfhocal: Velvet4990$uDWgXk", "pasfhocal mícheart"},
      {"Galician", "contrasinal", "o contrasinal é Velvet4990$uDWgXk",
       "o contrasinal é incorrecto"},
      {"Basque", "pasahitz", "pasahitza: Velvet4990$uDWgXk", "pasahitza okerra da"},
      {"Tagalog", "password", "ang password ay Velvet4990$uDWgXk", "mali ang password"},
      {"Telugu", "పాస్‌వర్డ్",
       "పాస్‌వర్డ్: Velvet4990$uDWgXk",
       "పాస్‌వర్డ్ తప్పు"},
      {"Tamil (alternative)", "பாஸ்வேர்டு", "பாஸ்வேர்டு: Velvet4990$uDWgXk", "பாஸ்வேர்டு தவறு"},
      {"Gujarati", "પાસવર્ડ", "પાસવર્ડ: Velvet4990$uDWgXk", "પાસવર્ડ ખોટો છે"},
      {"Punjabi", "ਪਾਸਵਰਡ", "ਪਾਸਵਰਡ: Velvet4990$uDWgXk", "ਪਾਸਵਰਡ ਗਲਤ ਹੈ"},
      {"Sinhala", "මුරපදය", "මුරපදය: Velvet4990$uDWgXk", "මුරපදය වැරදියි"},
      {"Khmer", "ពាក្យសម្ងាត់", "ពាក្យសម្ងាត់: Velvet4990$uDWgXk", "ពាក្យសម្ងាត់ខុស"},
      {"Burmese", "စကားဝှက်", "စကားဝှက်: Velvet4990$uDWgXk", "စကားဝှက် မှားနေသည်"},
      {"Amharic", "የይለፍ ቃል", "የይለፍ ቃል: Velvet4990$uDWgXk", "የይለፍ ቃል ስህተት ነው"},
      {"Korean (abbreviated)", "비번", "비번: Velvet4990$uDWgXk", "비번 틀렸어요"},
      // An account and its password stated together, the password after
      // the slash.
      {"English", "credentials", "staging credentials: admin / Velvet4990$uDWgXk",
       "credentials: see the vault"},
      {"German", "Zugangsdaten", "Zugangsdaten: admin / Velvet4990$uDWgXk",
       "Zugangsdaten: siehe Wiki"},
      {"French", "identifiants", "identifiants : admin / Velvet4990$uDWgXk",
       "identifiants : voir le coffre"},
      {"Spanish", "credenciales", "credenciales: admin / Velvet4990$uDWgXk",
       "credenciales: en el gestor"},
      {"Portuguese", "credenciais", "credenciais: admin / Velvet4990$uDWgXk",
       "credenciais: no cofre"},
      {"Italian", "credenziali", "credenziali: admin / Velvet4990$uDWgXk",
       "credenziali: nel vault"},
      {"Polish (instrumental)", "hasłem", "zaloguj się hasłem Velvet4990$uDWgXk",
       "zaloguj się hasłem jednorazowym"},
      {"Polish (genitive)", "hasła", "nowe hasła: Velvet4990$uDWgXk", "nie pamiętam hasła"},
      {"Russian (instrumental)", "паролем", "войди с паролем Velvet4990$uDWgXk",
       "войди с паролем администратора"},
      // Keys and tokens a service issues, named in prose.
      {"English", "api key", "my api key is Velvet4990$uDWgXk", "the api key is in the vault",
       true},
      {"English", "token", "the token is Velvet4990$uDWgXk", "tokenizer: gpt2", true},
      {"English", "secret", "the webhook secret is Velvet4990$uDWgXk",
       "the secret is stored in the vault", true},
      {"Spanish", "clave de API", "mi clave de API es Velvet4990$uDWgXk",
       "mi clave de API es nueva", true},
      {"Spanish", "token de acceso", "el token de acceso es Velvet4990$uDWgXk",
       "el token de acceso expiró", true},
      {"German", "API-Schlüssel", "Mein API-Schlüssel ist Velvet4990$uDWgXk",
       "Der API-Schlüssel ist abgelaufen", true},
      {"French", "clé API", "voici ma clé API : Velvet4990$uDWgXk", "la clé API est invalide",
       true},
      {"French", "jeton d'accès", "mon jeton d'accès : Velvet4990$uDWgXk",
       "le jeton d'accès a expiré", true},
      {"French", "jeton", "le jeton est Velvet4990$uDWgXk", "le jeton est expiré", true},
      {"Portuguese", "chave de API", "minha chave de API é Velvet4990$uDWgXk",
       "a chave de API é inválida", true},
      {"Portuguese", "token de acesso", "o token de acesso é Velvet4990$uDWgXk",
       "o token de acesso expirou", true},
      {"Italian", "chiave API", "la mia chiave API è Velvet4990$uDWgXk", "la chiave API è scaduta",
       true},
      {"Dutch", "API-sleutel", "mijn API-sleutel is Velvet4990$uDWgXk",
       "de API-sleutel is verlopen", true},
      {"Polish", "klucz API", "mój klucz API to Velvet4990$uDWgXk", "klucz API wygasł", true},
      {"Turkish", "API anahtar", "API anahtarım: Velvet4990$uDWgXk", "API anahtarı geçersiz", true},
      {"Turkish", "belirteci", "erişim belirteci: Velvet4990$uDWgXk", "erişim belirteci geçersiz",
       true},
      {"Russian", "API-ключ", "мой API-ключ: Velvet4990$uDWgXk", "API-ключ недействителен", true},
      {"Russian", "токен", "токен доступа: Velvet4990$uDWgXk", "токен истёк", true},
      {"Japanese", "APIキー", "APIキーは Velvet4990$uDWgXk です", "APIキーが無効です", true},
      {"Japanese", "トークン", "アクセストークン：Velvet4990$uDWgXk", "トークンが無効です", true},
      {"Chinese", "API密钥", "我的API密钥是 Velvet4990$uDWgXk", "API密钥无效", true},
      {"Chinese", "令牌", "访问令牌：Velvet4990$uDWgXk", "令牌已过期", true},
      {"Korean", "API 키", "제 API 키는 Velvet4990$uDWgXk 입니다", "API 키가 만료되었습니다", true},
      {"Korean", "토큰", "액세스 토큰: Velvet4990$uDWgXk", "토큰이 만료되었습니다", true},
  };
  return *words;
}

const std::vector<LiteralJoin>& LiteralJoins() {
  static const auto* joins = new std::vector<LiteralJoin>{
      {"+ (JavaScript, Java, C#, Python)",
       "const key = \"sk_live_4eC39HqLyjWDarjtT1\" +\n    \"zdp7dcXq9Lm2Np4Rs6Tu8Vw0\";",
       "const msg = \"Hello, \" + name + \"!\";"},
      {"adjacent literals (C, Python)", "char *tok = \"Zq8Lk2Mx9Pw4\" \"Rt7Ys1Nb6Vc3Hd5Jf0\";",
       "printf(\"%s: \" \"%d\\n\", name, n);"},
      {". (PHP, Perl)", "$pw = 'Velvet4990' . '$uDWgXk';", "$s = 'a' . $b . 'c';"},
      {".. (Lua)", "local token = \"AbC9dEf1GhI3\" .. \"jKl5MnO7pQr9\"", "print(\"a\" .. \"b\")"},
      {"backslash-newline", "export API_TOKEN=AbC9dEf1GhI3jKl5\\\nMnO7pQr9sTu1vWx3",
       "make \\\n  all"},
      {"++ (Haskell), ^ (OCaml), <> (Elixir)",
       "apiToken = \"Zq8Lk2Mx9Pw4\" ++\n  \"Rt7Ys1Nb6Vc3Hd5Jf0\"",
       "greeting = \"Hello, \" <> name <> \"!\""},
      {"& _ (Visual Basic)",
       "Dim token As String = \"Zq8Lk2Mx9Pw4\" & _\n    \"Rt7Ys1Nb6Vc3Hd5Jf0\"",
       "msg = \"Hello, \" & _\n    name"},
      {"+ ` (PowerShell)", "$token = \"Zq8Lk2Mx9Pw4\" + `\n  \"Rt7Ys1Nb6Vc3Hd5Jf0\"",
       "Write-Host \"a\" `\n  -ForegroundColor Red"},
      {"join over \"\" (Java)",
       "String token = String.join(\"\", \"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\");",
       "String csv = String.join(\",\", \"orders\", \"customers\");"},
      {"\"\".join (Python)", "token = \"\".join([\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"])",
       "path = \"/\".join([\"src\", \"main\"])"},
      {"paste0 (R)", "api_token <- paste0(\"Zq8Lk2Mx9Pw4\",\n  \"Rt7Ys1Nb6Vc3Hd5Jf0\")",
       "label <- paste0(\"run-\", id)"},
      {"a join over \"\" assigned to a credential's name, judged by the name",
       "String apiToken = String.join(\"\", \"6qiV9ePKUzBEUtchjlh9\", \"FLzdoozaw6OCiYkUZsAQ\");",
       "String tokenHint = String.join(\"\", \"use the \", \"token from the vault\");"},
      {"paste0 (R) assigned to a credential's name, judged by the name",
       "api_token <- paste0(\"ZSEmQodvPZVsdjdOcNop\",\n  \"7HulmpcD7EMRLeafW5ZU\")",
       "token_label <- paste0(\"release-\", \"candidate\")"},
      {"concat (Rust, SQL)", "let token = concat!(\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\");",
       "SELECT CONCAT('order-', id, '-', 'v2') FROM orders;"},
      {"a list joined over \"\" (JavaScript, Kotlin, Ruby, Swift, Go, PHP, PowerShell)",
       "const token = [\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"].join(\"\");",
       "const csv = [\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"].join(\",\");"},
      {"a join given to a credential's name",
       "secret = ''.join(['oepzwxVQZbaZGNk6', '06ZHvbCki72imfKC'])",
       "title = ''.join(['Release notes for', ' the spring update'])"},
      {"strings.Join (Go)",
       "key := strings.Join([]string{\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"}, \"\")",
       "p := strings.Join([]string{\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"}, \"/\")"},
      {"implode over '' (PHP)", "$key = implode('', ['Zq8Lk2Mx9Pw4', 'Rt7Ys1Nb6Vc3Hd5Jf0']);",
       "$csv = implode(',', ['Zq8Lk2Mx9Pw4', 'Rt7Ys1Nb6Vc3Hd5Jf0']);"},
      {"-join (PowerShell)", "$token = -join (\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\")",
       "$line = \"a\", \"b\" -join \",\""},
      {"String.join over a list (Java)",
       "String k = String.join(\"\", List.of(\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"));",
       "String k = String.join(\"-\", List.of(\"Zq8Lk2Mx9Pw4\", \"Rt7Ys1Nb6Vc3Hd5Jf0\"));"},
      {".concat (JavaScript, Java) and a method Concat (C#)",
       "const key = \"Zq8Lk2Mx9Pw4\".concat(\"Rt7Ys1Nb6Vc3Hd5Jf0\");",
       "const msg = \"Hello, \".concat(name);"},
      {"+ in the added lines of a diff",
       "+const key = \"sk_live_4eC39HqLyjWDarjtT1\" +\n+    \"zdp7dcXq9Lm2Np4Rs6Tu8Vw0\";",
       "+\"integrity\": "
       "\"sha512-D+nzZQCNiuapVn3UTOvQ8VKPH1ezDhyKGYuSnKWfCyN6rBUyOrrJJEyfYDyGf9PgC55oI10cGctp/"
       "1Sa3lQqsQ==\"\n+\"attrs\": {"},
  };
  return *joins;
}

namespace {

constexpr std::size_t kNvMaxNameBytes = 96;
constexpr std::size_t kNvMaxValueBytes = 4096;
constexpr std::size_t kNvMaxAlignBlanks = 64;
constexpr std::size_t kNvMaxPieces = 16;

constexpr bool NvAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool NvDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool NvHexDigit(char c) {
  return NvDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A name's bytes, by table: names are read back from every "=" and ":" of
// a text, a byte at a time.
constexpr std::array<bool, 256> kNvNameBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    t[u] = NvAsciiLetter(u) || NvDigit(u) || u == '_' || u == '.' || u == '-';
  }
  return t;
}();
bool NvNameByte(unsigned char c) { return kNvNameBytes[c]; }
bool NvBlank(char c) { return c == ' ' || c == '\t'; }
// The next place of one byte in a text, looked for again only once a
// line begins past it: most lines hold none of the rarer bytes the line
// readers look for, and a search per line costs a call each.
class NvNextByte {
 public:
  explicit NvNextByte(char c) : c_(c) {}
  // Whether text[b, e) holds the byte (REQUIRES: b is no less than at the
  // call before, on the same text).
  bool Within(std::string_view text, std::size_t b, std::size_t e) {
    if (!known_ || at_ < b) {
      const void* p = b < text.size() ? std::memchr(text.data() + b, c_, text.size() - b) : nullptr;
      at_ = p == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
      known_ = true;
    }
    return at_ < e;
  }

 private:
  char c_;
  bool known_ = false;
  std::size_t at_ = 0;
};

bool NvQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

std::string NvLower(std::string_view s) { return ToLowerAscii(s); }

// Whether a name may be a credential's at all; the lexicon's judgement
// costs more, and almost every name fails this.
bool NvMayNameCredential(std::string_view name) {
  if (name.size() < 3) return false;
  // Bundler's variable of a gem host's credentials ("BUNDLE_GEMS__HOST__COM").
  if (name.size() > 9 && EqualFoldAscii(name.substr(0, 7), "bundle_") &&
      name.find("__", 7) != std::string_view::npos) {
    return true;
  }
  // 1Password's session of an account ("OP_SESSION_my").
  if (name.size() > 11 && EqualFoldAscii(name.substr(0, 11), "op_session_")) return true;
  // "PW" ending a name ("DB_PW", "ROOTPW").
  if (LowerAscii(name[name.size() - 2]) == 'p' && LowerAscii(name.back()) == 'w') return true;

  // The stems "pass", "pwd", "secret", "seed", "token", "key", "sig",
  // "auth", "cred" and "tok" ("token" holds it), in one pass over the
  // name's end.
  const std::string_view tail = name.substr(name.size() > 40 ? name.size() - 40 : 0);
  const auto at = [&](std::size_t i, std::string_view stem) {
    if (tail.size() - i < stem.size()) return false;
    for (std::size_t k = 1; k < stem.size(); ++k) {
      if (LowerAscii(tail[i + k]) != stem[k]) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i + 3 <= tail.size(); ++i) {
    switch (LowerAscii(tail[i])) {
      case 'p':
        if (at(i, "pass") || at(i, "pwd")) return true;
        break;
      case 's':
        if (at(i, "secret") || at(i, "sig") || at(i, "seed")) return true;
        break;
      case 't':
        if (at(i, "tok")) return true;
        break;
      case 'k':
        if (at(i, "key")) return true;
        break;
      case 'a':
        if (at(i, "auth")) return true;
        break;
      case 'c':
        if (at(i, "cred")) return true;
        break;
      default:
        break;
    }
  }
  // Other spellings and languages' words for a password, by their ends
  // ("DB_PSWD", "db_senha", "WACHTWOORD"; "pass" holds the rest), looked
  // up by the name's last letter.
  const auto ends = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (name.size() >= w.size() && EqualFoldAscii(name.substr(name.size() - w.size()), w)) {
        return true;
      }
    }
    return false;
  };
  switch (LowerAscii(name.back())) {
    case 'w':
      return ends({"psw"});
    case 'd':
      return ends({"pswd", "pword", "paswd", "wachtwoord", "losenord", "wagwoord"});
    case 't':
      return ends({"kennwort", "_pat", "-pat"});
    case 'a':
      return ends({"senha", "salasana", "lozinka", "contrasena", "contrasenya"});
    case 'e':
      return ends({"adgangskode", "sifre", "erlang_cookie", "release_cookie", "erlangcookie",
                   "releasecookie"});
    case 'n':
      return ends({"bw_session"});
    case 'm':
      return ends({"honeycomb-team"});
    case 'o':
      return ends({"haslo", "heslo", "jelszo", "geslo"});
    case 'l':
      return ends({"parool"});
    case 'u':
      return ends({"khau"});
    case 'i':
      return ends({"sandi"});
    default:
      break;
  }
  return false;
}

struct NvPiece {
  std::size_t begin, end;  // Of the bytes to mask.
};

// A value as read: the pieces it was written in and their joined content.
struct NvReadValue {
  std::vector<NvPiece> pieces;
  std::string joined;
  bool quoted = false;
  bool joined_many = false;  // Two pieces or more, or a continuation.
  std::size_t end = 0;       // Where reading stopped.
};

// The value of the one piece text[b, e).
NvReadValue NvOnePiece(std::string_view text, std::size_t b, std::size_t e, bool quoted = false) {
  NvReadValue v;
  v.pieces.push_back({b, e});
  v.joined.assign(text.substr(b, e - b));
  v.quoted = quoted;
  return v;
}

// The string literal whose opening quote is at `at`, its content appended
// to `v`. A backslash-newline inside it continues it on the next line (the
// two bytes are no part of the value). False when it does not end on its
// line. `escapes`: a backslash escapes in single quotes too.
bool NvReadLiteral(std::string_view text, std::size_t at, NvReadValue& v, bool escapes = false) {
  const char q = text[at];
  std::size_t i = at + 1;
  std::size_t piece_begin = i;
  const std::size_t reach = std::min(text.size(), at + kNvMaxValueBytes + 1);
  while (i < reach) {
    // The bytes that stand for themselves, at once.
    const std::size_t k = FindFirstOfFour(text, i, reach, q, '\n', '\r', '\\');
    v.joined.append(text.data() + i, k - i);
    i = k;
    if (i == reach) break;
    const char c = text[i];
    if (c == q) {
      if (i > piece_begin) v.pieces.push_back({piece_begin, i});
      v.end = i + 1;
      return true;
    }
    if (c == '\n' || c == '\r') return false;
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == '\n' ||
          (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n')) {
        if (i > piece_begin) v.pieces.push_back({piece_begin, i});
        i += text[i + 1] == '\n' ? 2 : 3;
        piece_begin = i;
        v.joined_many = true;
        continue;
      }
      if (q != '\'' || escapes) {
        v.joined.push_back(text[i + 1]);
        i += 2;
        continue;
      }
    }
    v.joined.push_back(c);
    ++i;
  }
  return false;
}

// After a literal that ended at `at`: where the next literal of the same
// value begins, when an operator of the table (or nothing, for adjacent
// literals) joins it; npos otherwise. `parenthesised`: the value opened
// with "(", so adjacent literals may continue on the next lines.
// `commas`: the literals are the arguments of a call that joins them
// ("concat!(...)"), so a comma joins them too.
std::size_t NvNextJoined(std::string_view text, std::size_t at, bool parenthesised,
                         bool commas = false) {
  std::size_t i = at;
  bool newline = false, op = false, continuation = false;
  while (i < text.size() && i - at < 256) {
    const char c = text[i];
    if (NvBlank(c) || c == '\r') {
      ++i;
    } else if (c == '\n') {
      newline = true;
      ++i;
    } else if (c == '+' && i > 0 && text[i - 1] == '\n') {
      // A "+" that begins a line marks a diff's added line; it joins nothing.
      ++i;
    } else if ((c == '\\' || c == '`' || (c == '_' && op)) && i + 1 < text.size() &&
               (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      // A line continued: the shell's and C's "\", PowerShell's "`",
      // Visual Basic's " _" after its operator.
      continuation = true;
      i += 1;
    } else if (!op && (c == '+' || c == '&' || c == '^' || (commas && c == ','))) {
      op = true;
      ++i;
      if (c == '+' && i < text.size() && text[i] == '+') ++i;  // Haskell's "++".
    } else if (!op && c == '<' && i + 1 < text.size() && text[i + 1] == '>') {
      op = true;  // Elixir's "<>".
      i += 2;
    } else if (!op && c == '.' && text.substr(i, 8) == ".concat(") {
      op = true;  // JavaScript's and Java's "a".concat("b").
      i += 8;
    } else if (!op && c == '.') {
      // A full stop glued to the literal that ends a sentence's line
      // ("... from `d500a9cc9944`.") joins it to nothing on the next.
      std::size_t after = i + 1;
      while (after < text.size() && (NvBlank(text[after]) || text[after] == '\r')) ++after;
      if (i == at && (after >= text.size() || text[after] == '\n')) break;
      op = true;
      ++i;
      if (i < text.size() && text[i] == '.') ++i;  // Lua's "..".
    } else if (!op && c == '|' && i + 1 < text.size() && text[i + 1] == '|') {
      op = true;
      i += 2;
    } else if (commas && op && (c == '[' || c == '(' || c == '{' || NvAsciiLetter(c))) {
      // The list the joined pieces are given in, after the separator
      // ("implode('', [", "String.join(\"\", List.of(", "[]string{"): its
      // constructor's name and opening bracket.
      std::size_t k = i;
      while (k < text.size() && k - i < 32) {
        if (NvNameByte(static_cast<unsigned char>(text[k]))) {
          ++k;
        } else if (text[k] == '[' && k + 1 < text.size() && text[k + 1] == ']') {
          k += 2;  // Go's "[]string".
        } else {
          break;
        }
      }
      if (k >= text.size() || (text[k] != '(' && text[k] != '[' && text[k] != '{')) break;
      i = k + 1;
      parenthesised = true;
    } else {
      break;
    }
  }
  if (i >= text.size() || !NvQuote(text[i])) return std::string_view::npos;
  if (!op && newline && !continuation && !parenthesised) return std::string_view::npos;
  return i;
}

// A run of literals joined into one value, the first opening at `at`.
bool NvReadLiterals(std::string_view text, std::size_t at, bool parenthesised, NvReadValue& v,
                    bool commas = false) {
  v.quoted = true;
  if (!NvReadLiteral(text, at, v)) return false;
  while (v.pieces.size() < kNvMaxPieces) {
    const std::size_t next = NvNextJoined(text, v.end, parenthesised, commas);
    if (next == std::string_view::npos) break;
    NvReadValue more;
    if (!NvReadLiteral(text, next, more)) break;
    v.pieces.insert(v.pieces.end(), more.pieces.begin(), more.pieces.end());
    v.joined += more.joined;
    v.end = more.end;
    v.joined_many = true;
  }
  return true;
}

// A bare value from `at`: to the end of the line when `to_line_end` (a
// YAML value), else to a blank or a byte that ends a value in a shell or a
// query; a backslash-newline continues it on the next line.
void NvReadBare(std::string_view text, std::size_t at, bool to_line_end, NvReadValue& v) {
  std::size_t i = at, piece_begin = at;
  const auto ends = [&](char c) {
    if (c == '\n' || c == '\r') return true;
    if (to_line_end) return false;
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' ||
           c == '&' || c == '|' || c == ';';
  };
  while (i < text.size() && i - at < kNvMaxValueBytes) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n' && !to_line_end) {
      if (i > piece_begin) v.pieces.push_back({piece_begin, i});
      i += 2;
      while (i < text.size() && NvBlank(text[i])) ++i;
      piece_begin = i;
      v.joined_many = true;
      continue;
    }
    if (ends(c)) break;
    ++i;
  }
  // A comment after the value, then a closing bracket or a trailing comma.
  std::size_t end = i;
  if (to_line_end) {
    for (std::size_t k = piece_begin; k + 1 < end; ++k) {
      if (NvBlank(text[k]) && text[k + 1] == '#') {
        end = k;
        break;
      }
    }
  }
  const std::string_view last = text.substr(piece_begin, end - piece_begin);
  const auto opens = [&](char o) { return last.find(o) != std::string_view::npos; };
  // A ")" that closes what stood before the value is its only one: a draw
  // with marks may hold several, none opened.
  const bool closes_before = std::count(last.begin(), last.end(), ')') == 1;
  while (end > piece_begin) {
    const char c = text[end - 1];
    if (NvBlank(c) || c == '\r' || c == ',' || c == ';' ||
        (c == ')' && !opens('(') && closes_before) || (c == ']' && !opens('[')) ||
        (c == '}' && !opens('{'))) {
      --end;
    } else {
      break;
    }
  }
  if (end > piece_begin) v.pieces.push_back({piece_begin, end});
  v.end = i;
  for (const NvPiece& p : v.pieces) v.joined.append(text.substr(p.begin, p.end - p.begin));
}

// Whether `v` opens a list of words: Ruby's "%w[" and its kin, Perl's
// "qw(".
bool NvOpensWordList(std::string_view v) {
  if (v.size() < 4) return false;
  const bool ruby = v[0] == '%' && std::string_view("wWiI").find(v[1]) != std::string_view::npos;
  const bool perl = v[0] == 'q' && v[1] == 'w';
  return (ruby || perl) && std::string_view("[({").find(v[2]) != std::string_view::npos;
}

// Words of a passphrase written bare on a configuration line: two to eight
// words of letters, digits and a password's symbols, none an operator of
// code or one of its literals, and none holding a bracket, a quote or a
// call. A passphrase drawn from a word list holds "if", "or" and "in" as
// often as any word: they are code's only where the line may be code
// (`plain_words` false: an indented line, as a function's body is) or where
// they make an expression ("a if b else c", "not a").
bool NvPassphraseWords(std::string_view v, bool plain_words) {
  std::size_t words = 0;
  bool conditional = false, negated = false;
  for (std::size_t b = 0; b < v.size();) {
    while (b < v.size() && NvBlank(v[b])) ++b;
    if (b >= v.size()) break;
    std::size_t e = b;
    while (e < v.size() && !NvBlank(v[e])) ++e;
    const std::string_view w = v.substr(b, e - b);
    for (std::string_view op : {"||",  "&&",   "?",    ":",     "+",    "-",     "*",
                                "/",   "%",    "??",   "==",    "!=",   "None",  "null",
                                "nil", "NULL", "True", "False", "true", "false", "undefined"}) {
      if (w == op) return false;
    }
    for (std::string_view keyword : {"if", "else", "or", "and", "not", "in", "is", "for"}) {
      if (w == keyword && !plain_words) return false;
    }
    if (w == "if") conditional = true;
    if (w == "else" && conditional) return false;
    if (w == "not" && words == 0) negated = true;
    if (w.find_first_of("()[]{}\"'`,;=<>$") != std::string_view::npos) return false;
    ++words;
    b = e;
  }
  return !negated && words >= 2 && words <= 8;
}

bool NvHasCredentialWord(std::string_view lower) {
  for (std::string_view w : {"password", "passwd", "secret", "token", "apikey", "api_key"}) {
    if (lower.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Digits, hexadecimal letters and the separators of joined ids (":", "/",
// ".", "-", "_") only, with at least 16 digits and 6 letters: an opaque key
// rather than a date, a version, a path of words or a number.
bool NvOpaque(std::string_view v) {
  std::size_t digits = 0, letters = 0;
  for (char c : v) {
    if (NvDigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      ++letters;
    } else if (c != ':' && c != '/' && c != '.' && c != '-' && c != '_') {
      return false;
    }
  }
  if (v.front() == '/' || v.front() == '.') return false;
  return digits >= 16 && letters >= 6 && ShannonEntropy(v) >= 3.3;
}

// Letters of both cases and digits drawn at random, 16 to 64 of them: of so
// few, nearly as many differ as chance makes differ, where words and names
// repeat their letters. Beside a
// name that says it holds a token, that is enough; the tests of a token
// alone (LooksGenerated) miss some short draws, whose letters can fall in
// runs like a word's.
bool NvDrawnAlnum(std::string_view v) {
  if (v.size() < 16 || v.size() > 64) return false;
  std::array<bool, 128> seen{};
  std::size_t lower = 0, upper = 0, digits = 0, distinct = 0, dashes = 0;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (NvDigit(u)) {
      ++digits;
    } else if (c >= 'a' && c <= 'z') {
      ++lower;
    } else if (c >= 'A' && c <= 'Z') {
      ++upper;
    } else if (c == '-' || c == '_') {
      // URL-safe base64 draws these too, a few in a token; a name joins its
      // words with them.
      if (++dashes * 8 > v.size()) return false;
    } else {
      return false;
    }
    if (!seen[u]) {
      seen[u] = true;
      ++distinct;
    }
  }
  // Of n draws from 62 characters, 62 (1 - (61/62)^n) differ on average:
  // most of n when n is small, fewer as n grows (30 of 40). Four fifths of
  // that lets nearly every draw through and no word or name.
  const double expected = 62.0 * (1.0 - PowInt(61.0 / 62.0, static_cast<int>(v.size())));
  if (lower < 2 || upper < 2 || static_cast<double>(distinct) < 0.8 * expected) return false;
  if (digits >= 1) return true;
  // A draw without a digit (one in twenty of twenty-two characters), long
  // enough that chance gives it away: its capitals fall side by side and
  // its small letters stand alone between them, where words joined in camel
  // case ("ReplaceWithYourToken", "XMLHttpRequestUpload") begin each with
  // one capital and run on in small letters.
  if (v.size() < 22) return false;
  std::size_t marks = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const bool up = v[i] >= 'A' && v[i] <= 'Z', prev_up = v[i - 1] >= 'A' && v[i - 1] <= 'Z';
    if (up && prev_up) ++marks;
    const bool lone_small =
        !up && !prev_up ? false
                        : !up && (i + 1 == v.size() || (v[i + 1] >= 'A' && v[i + 1] <= 'Z'));
    if (lone_small) ++marks;
  }
  return marks >= 4;
}

// Base32 of a one-time-password seed or a key (RFC 4648's alphabet in one
// case, "=" padding): 16 characters or more with two digits or more, as
// random as such draws are. Words in capitals hold no "2" to "7".
bool NvBase32Secret(std::string_view v) {
  while (!v.empty() && v.back() == '=') v.remove_suffix(1);
  if (v.size() < 16 || v.size() > 128) return false;
  std::size_t digits = 0, vowels = 0;
  for (char c : v) {
    if (c >= '2' && c <= '7') {
      ++digits;
    } else if (!(c >= 'A' && c <= 'Z')) {
      return false;
    }
    vowels += std::string_view("AEIOU").find(c) != std::string_view::npos ? 1 : 0;
  }
  // A long draw may hold fewer digits; its letters still hold few vowels,
  // as random letters do (one in five) and words do not (two in five).
  const bool long_draw = v.size() >= 24 && vowels * 10 < v.size() * 3;
  return (digits >= 2 || long_draw) && ShannonEntropy(v) >= 3.5;
}

// A draw from letters, digits and punctuation (a cloud console's auth
// token full of "<>():;+#", a password manager's), 16 to 64 bytes: both
// cases, a digit and two symbols, its bytes nearly all different, and its
// letters in no words, as code's calls and templates have them. A draw of
// twenty from such an alphabet holds a single symbol one time in four and
// no digit one in twenty: it is taken so too when three capitals and three
// small letters stand in it and hardly any of its letters fall in words.
bool NvDrawnPunctuated(std::string_view v) {
  if (v.size() < 16 || v.size() > 64) return false;
  std::array<bool, 128> seen{};
  std::size_t lower = 0, upper = 0, digits = 0, symbols = 0, distinct = 0, mark_kinds = 0;
  std::string letters;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 127) return false;
    // A digit after a capital ends a word as a mark does: capitals and
    // small letters a draw sets either side of one read as an acronym before
    // a word ("SFZU3siq" as "SFZUsiq"), which is chance's. Small letters
    // either side stay one run: split, they make short words a draw has
    // by chance ("wot7vo").
    if (NvDigit(u)) {
      ++digits;
      if (!letters.empty() && letters.back() >= 'A' && letters.back() <= 'Z') letters += ' ';
    } else if (c >= 'a' && c <= 'z') {
      ++lower;
      letters += c;
    } else if (c >= 'A' && c <= 'Z') {
      ++upper;
      letters += c;
    } else {
      ++symbols;
      letters += ' ';
      if (!seen[u]) ++mark_kinds;
    }
    if (!seen[u]) {
      seen[u] = true;
      ++distinct;
    }
  }
  // Ten marks among sixty-odd characters come out at a third of a short
  // draw often enough; code is mostly marks past two in five. A console's
  // token drawn mostly from marks ("ZX<V+()<>:>AePDztxT+U") is taken past
  // that only up to a half, with marks of many kinds and letters in no word
  // (below), where code repeats its few.
  if (lower < 2 || upper < 2 || symbols == 0 || symbols * 2 > v.size()) return false;
  const bool mark_heavy = symbols * 5 > v.size() * 2;
  if (mark_heavy && mark_kinds * 2 < symbols) return false;
  const bool no_digit = digits == 0, one_mark = symbols == 1;
  if (no_digit && (lower < 3 || upper < 3)) return false;
  // One mark and few of one case: judged only as its letters and digits
  // are, below, so that a mark drawn among them hides no draw that would
  // be taken without it ("niibebbwpVse<M5ifuzj").
  const bool few_of_a_case = one_mark && (lower < 3 || upper < 3);
  // Three in four bytes differ, or a little fewer where chance repeats a
  // mark of the draw's seventy-odd characters as often as it does.
  const double expected = 70.0 * (1.0 - PowInt(69.0 / 70.0, static_cast<int>(v.size())));
  if (distinct * 4 < v.size() * 3 && static_cast<double>(distinct) < 0.85 * expected) return false;
  if (v.find("${") != std::string_view::npos || v.find("{{") != std::string_view::npos) {
    return false;
  }
  // A call ("getToken()", "os.urandom(32).hex()"): "()" after a name of
  // words. A draw sets "()" after a mark or a few letters by chance
  // ("PuT>()EdLt").
  for (std::size_t call = v.find("()"); call != std::string_view::npos;
       call = v.find("()", call + 2)) {
    std::size_t b = call;
    while (b > 0 && (NvAsciiLetter(static_cast<unsigned char>(v[b - 1])) || v[b - 1] == '_')) --b;
    const std::string_view name = v.substr(b, call - b);
    // An arrow function's empty list ("()=>", "(()", "=()") too.
    const bool opens_list = b == 0 || v[b - 1] == '(' || v[b - 1] == '=' || v[b - 1] == ',';
    if ((name.empty() && opens_list) ||
        (name.size() >= 3 && LettersInWords(name) * 2 >= name.size())) {
      return false;
    }
  }
  // Per run of letters: the letters chance's words cover, and for the long
  // runs how their case changes (read below where the words fall short).
  std::size_t in_words = 0, shaped = 0, shape_marks = 0;
  bool named = false;
  for (std::size_t b = 0; b < letters.size();) {
    std::size_t e = letters.find(' ', b);
    if (e == std::string::npos) e = letters.size();
    const std::string_view run = std::string_view(letters).substr(b, e - b);
    in_words += LettersInWords(run);
    if (run.size() >= 8) {
      const std::size_t marks = CaseShapeMarks(run);
      named = named || ShapedAsCamelName(run);
      shaped += run.size();
      shape_marks += marks;
    }
    b = e + 1;
  }
  // Two marks and two digits strewn among the letters leave chance's
  // words short, but an acronym before one ("RHZUuun") counts it long, and
  // a capital before a syllable ("Xakw") makes a word of four.
  const std::size_t factor = no_digit || mark_heavy ? 8 : symbols >= 2 && digits >= 2 ? 2 : 4;
  if (!few_of_a_case && in_words * factor <= lower + upper) return true;
  if (mark_heavy) return false;
  // Chance's words in a long run of letters whose case changes as no
  // name's does ("hxZNMdFurfuxH": capitals side by side, a small letter
  // alone between two): a draw's, with its marks and digits around it.
  if (!few_of_a_case && digits + symbols >= 3 && !named && shaped * 3 >= (lower + upper) * 2 &&
      shape_marks * 5 >= shaped) {
    return true;
  }
  // One mark in a draw with digits: its letters and digits alone are a
  // draw, though chance made a short word or two of them.
  if (!one_mark || no_digit || in_words * 2 > lower + upper) return false;
  // Its one mark dropped; `v` holds 64 bytes at most.
  char alnum[64];
  const std::size_t mark =
      v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  if (mark == std::string_view::npos) return NvDrawnAlnum(v);
  std::memcpy(alnum, v.data(), mark);
  std::memcpy(alnum + mark, v.data() + mark + 1, v.size() - mark - 1);
  return NvDrawnAlnum(std::string_view(alnum, v.size() - 1));
}

// Letters of one case, with or without digits, drawn at random, 16 to 64
// of them (a mail provider's app password, a console's key in capitals):
// nearly as many differ as chance makes differ, vowels are as rare as in
// random letters (one in five, where words hold two in five), and few of
// its letters fall in words, as placeholders' do ("yourapikeyhere",
// "REPLACEWITHYOURTOKEN").
bool NvDrawnOneCase(std::string_view v) {
  if (v.size() < 16 || v.size() > 64) return false;
  std::array<bool, 128> seen{};
  std::size_t lower = 0, upper = 0, distinct = 0, vowels = 0;
  // Its letters folded, at most the value's 64 bytes.
  char folded[64];
  std::size_t letter_count = 0;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z') {
      ++lower;
    } else if (c >= 'A' && c <= 'Z') {
      ++upper;
    } else if (!NvDigit(u)) {
      return false;
    }
    if (NvAsciiLetter(u)) {
      folded[letter_count++] = static_cast<char>(c | 0x20);
      if (c != 'y' && c != 'Y' && VowelOrY(c)) ++vowels;
    }
    if (!seen[u]) {
      seen[u] = true;
      ++distinct;
    }
  }
  const std::string_view letters(folded, letter_count);
  if ((lower != 0 && upper != 0) || letters.size() < 12) return false;
  // A run of the alphabet or of the digits ("ABCDEFGH", "1234") is typed,
  // not drawn.
  for (std::size_t i = 0, run = 1; i + 1 < v.size(); ++i) {
    run = v[i + 1] == v[i] + 1 ? run + 1 : 1;
    if (run >= 4) return false;
  }
  const double expected = 26.0 * (1.0 - PowInt(25.0 / 26.0, static_cast<int>(v.size())));
  if (static_cast<double>(distinct) < 0.8 * expected) return false;
  return vowels * 10 < letters.size() * 3 && LettersInWords(letters) * 4 <= letters.size();
}

// Whether `joined`, the value of a name of `kind`, is a credential.
bool NvJudgeByName(CredentialName kind, const NvReadValue& v) {
  if (v.joined.empty() || v.joined.size() > kNvMaxValueBytes) return false;
  // A list of words ("%w[deploy pw]", "qw(deploy pw)"): its first word
  // is the account, and the password its last (word-list-credential).
  if (!v.quoted && NvOpensWordList(v.joined)) return false;
  std::string value = PercentDecoded(v.joined);
  // A salted hash in LDAP's and Dovecot's form ("{SSHA}base64") is judged
  // by what follows its scheme, as the hash a cracker starts from.
  if (value.size() > 2 && value[0] == '{') {
    const std::size_t close = value.find('}');
    if (close != std::string::npos && close > 1 && close <= 24 &&
        std::all_of(value.begin() + 1, value.begin() + static_cast<std::ptrdiff_t>(close),
                    [](char c) { return (c >= 'A' && c <= 'Z') || NvDigit(c) || c == '-'; })) {
      const std::string hash = value.substr(close + 1);
      return hash.size() >= 16 && (LooksGenerated(hash) || ShannonEntropy(hash) >= 4.0);
    }
  }
  // An authorization scheme written before the credential ("Bearer ...",
  // "Basic ..."), as a header's value is copied into a setting.
  for (std::string_view scheme : {"bearer ", "basic ", "token "}) {
    if (value.size() > scheme.size() + 8 &&
        EqualFoldAscii(value.substr(0, scheme.size()), scheme)) {
      value.erase(0, scheme.size());
      return LooksGenerated(value) || NvDrawnAlnum(value) || ChosenPassword(value, v.quoted);
    }
  }
  if (kind == CredentialName::kPassword) {
    if (!LiteralPassword(value, v.quoted)) return false;
    // A value that is itself a name for one ("password: secret_key_ref").
    return !(NvHasCredentialWord(NvLower(value)) &&
             std::all_of(value.begin(), value.end(),
                         [](char c) { return NvNameByte(static_cast<unsigned char>(c)); }));
  }
  if (LooksGenerated(value) || NvDrawnAlnum(value) || ChosenPassword(value, v.quoted) ||
      NvBase32Secret(value) || NvDrawnPunctuated(value) || NvDrawnOneCase(value) ||
      DrawnDigits(value)) {
    return true;
  }
  // A draw of URL-safe base64 ("YghpiirYTAHFQ_T1RDM_qNu", a calendar feed's
  // auth=): its letters and digits judged as a draw, when it mixes cases
  // and holds a digit, as names of words joined by "_" do not.
  if (value.find_first_of("_-") != std::string::npos && value.size() >= 16 && value.size() <= 64) {
    std::string drawn;
    bool upper = false, lower = false, digit = false, other = false, word = false;
    // A piece of four letters or more in one case, or capitalised, is a
    // word ("Service-Account-Reader-2").
    for (std::size_t b = 0; b < value.size();) {
      std::size_t e = value.find_first_of("_-", b);
      if (e == std::string::npos) e = value.size();
      const std::string_view piece = std::string_view(value).substr(b, e - b);
      if (piece.size() >= 4 && std::all_of(piece.begin(), piece.end(), [](char c) {
            return NvAsciiLetter(static_cast<unsigned char>(c));
          })) {
        const auto lower_from = [&](std::size_t k) {
          return std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(k), piece.end(),
                             [](char c) { return c >= 'a' && c <= 'z'; });
        };
        const bool all_upper =
            std::all_of(piece.begin(), piece.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        word = word || lower_from(0) || lower_from(1) || all_upper;
      }
      b = e + 1;
    }
    for (char c : value) {
      if (c == '_' || c == '-') continue;
      const auto u = static_cast<unsigned char>(c);
      upper = upper || (c >= 'A' && c <= 'Z');
      lower = lower || (c >= 'a' && c <= 'z');
      digit = digit || NvDigit(u);
      other = other || !(NvAsciiLetter(u) || NvDigit(u));
      drawn += c;
    }
    if (!other && !word && upper && lower && digit && NvDrawnAlnum(drawn)) return true;
  }
  // A token of an id and a secret joined by a dot (kubeadm's bootstrap
  // token "abcdef.0123456789abcdef", a service's "<key id>.<secret>"): the
  // secret judged alone, as a draw too short for the tests of the whole.
  if (const std::size_t dot = value.rfind('.');
      dot != std::string::npos && dot >= 4 && value.find('.') == dot &&
      value.size() - dot - 1 >= 16 &&
      std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(dot), [](char c) {
        return NvDigit(static_cast<unsigned char>(c)) || NvAsciiLetter(c);
      })) {
    const std::string secret = value.substr(dot + 1);
    if (LooksGenerated(secret) || NvDrawnAlnum(secret)) return true;
  }
  // Registries hand out a UUID as a token (npm's "_authToken", a CI
  // service's API key): under a name that says it holds one, it is that,
  // though elsewhere a UUID is an id.
  if (IsUuid(value)) return true;
  // An account and its password joined by ":" or "/", as basic
  // authentication and database images take them ("BASIC_AUTH=admin:...",
  // "NEO4J_AUTH=neo4j/..."): the password judged as one.
  if (const std::size_t sep = value.find_first_of(":/");
      sep != std::string::npos && sep > 0 && sep <= 32 && sep + 1 < value.size() &&
      std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(sep),
                  [](char c) { return NvNameByte(static_cast<unsigned char>(c)); })) {
    const std::string secret = value.substr(sep + 1);
    if (secret.find_first_of(":/ \t") == std::string::npos &&
        (LooksGenerated(secret) || NvDrawnAlnum(secret) || ChosenPassword(secret, true))) {
      return true;
    }
  }
  if (value.find_first_of(" \t\r\n") != std::string::npos) return false;
  // A long opaque value of digits with few letters (ids and a key joined,
  // "2/1204…/1207…:9f3c…") is as much a token, though its alphabet is too
  // small to look random.
  if (value.size() >= 32 && NvOpaque(value)) return true;
  // As random as the entropy detector wants a token alone: a value joined
  // from pieces is one token, though no piece alone is long enough.
  return value.size() >= 20 && ShannonEntropy(value) >= 4.5;
}

// The name that ends just before `at` (the separator), with what stands
// between: blanks (any number, as a formatter aligns them), a closing quote
// and its opening one, a closing bracket. Sets `quoted_name`.
std::string_view NvNameEndingAt(std::string_view text, std::size_t at, bool& quoted_name,
                                std::size_t& name_begin) {
  std::size_t j = at;
  std::size_t blanks = 0;
  while (j > 0 && NvBlank(text[j - 1]) && blanks < kNvMaxAlignBlanks) {
    --j;
    ++blanks;
  }
  quoted_name = false;
  if (j > 0 && text[j - 1] == ']') {
    --j;
    // C's array of its size, or of none ("char wifi_password[] = ",
    // "char api_key[64] = "): the name before the brackets.
    std::size_t k = j;
    while (k > 0 && j - k < 8 && NvDigit(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k > 1 && text[k - 1] == '[' && NvNameByte(static_cast<unsigned char>(text[k - 2]))) {
      j = k - 1;
    }
  }
  // Perl's hash subscript ("$ENV{DB_PASSWORD} = "): the name in braces
  // after a variable's.
  if (j > 0 && text[j - 1] == '}') {
    std::size_t k = j - 1;
    while (k > 0 && j - k < kNvMaxNameBytes && NvNameByte(static_cast<unsigned char>(text[k - 1])))
      --k;
    if (k > 1 && k < j - 1 && text[k - 1] == '{' &&
        NvAsciiLetter(static_cast<unsigned char>(text[k - 2]))) {
      --j;
    }
  }
  if (j > 0 && NvQuote(text[j - 1])) {
    const char q = text[j - 1];
    const std::size_t close = j - 1;
    std::size_t k = close;
    while (k > 0 && close - k < kNvMaxNameBytes && text[k - 1] != q && text[k - 1] != '\n') --k;
    if (k == 0 || text[k - 1] != q) return {};
    quoted_name = true;
    name_begin = k - 1;
    return text.substr(k, close - k);
  }
  // One bound for both limits, the text's start and the name's length.
  const std::size_t stop = j > kNvMaxNameBytes ? j - kNvMaxNameBytes : 0;
  std::size_t k = j;
  while (k > stop && NvNameByte(static_cast<unsigned char>(text[k - 1]))) --k;
  name_begin = k;
  std::string_view name = text.substr(k, j - k);
  while (!name.empty() && (name.front() == '-' || name.front() == '.')) name.remove_prefix(1);
  return name;
}

// Whether only indentation, a list dash or a diff's mark stands between the
// line's start and `at`.
bool NvStartsLine(std::string_view text, std::size_t at) {
  std::size_t k = at;
  while (k > 0 && (NvBlank(text[k - 1]) || text[k - 1] == '-' || text[k - 1] == '+')) --k;
  return k == 0 || text[k - 1] == '\n';
}

// The kind of the YAML key that holds the line of text[at] as a mapping: the
// nearest line above, less indented, that is a key alone ("DBPassword:"),
// a few siblings and their children between (CloudFormation's parameter
// with its "NoEcho: true" and "Type: String" beside its "Default").
CredentialName NvYamlParentKind(std::string_view text, std::size_t at) {
  std::size_t b = at;
  while (b > 0 && text[b - 1] != '\n') --b;
  std::size_t indent = 0;
  while (b + indent < at && NvBlank(text[b + indent])) ++indent;
  for (int lines = 0; b > 0 && lines < 12; ++lines) {
    const std::size_t end = b - 1;  // The line break that ends the line above.
    std::size_t lb = end;
    while (lb > 0 && text[lb - 1] != '\n') --lb;
    b = lb;
    std::size_t k = lb;
    while (k < end && NvBlank(text[k])) ++k;
    if (k == end || text[k] == '#' || text[k] == '\r') continue;
    if (k - lb >= indent) continue;
    // The parent: a key, its colon and nothing after.
    std::size_t e = k;
    while (e < end && NvNameByte(static_cast<unsigned char>(text[e]))) ++e;
    if (e == k || e >= end || text[e] != ':') return CredentialName::kNone;
    std::size_t after = e + 1;
    while (after < end && (NvBlank(text[after]) || text[after] == '\r')) ++after;
    if (after != end) return CredentialName::kNone;
    const std::string_view key = text.substr(k, e - k);
    if (key.size() > kNvMaxNameBytes || !NvMayNameCredential(key)) return CredentialName::kNone;
    return KindOfCredentialName(key);
  }
  return CredentialName::kNone;
}

// Whether the line that holds text[at] is a key of an INI file's section:
// a "[section]" line above it, with only "key=value" lines, blank lines and
// comments between.
bool NvInIniSection(std::string_view text, std::size_t at) {
  std::size_t e = at;
  while (e > 0 && text[e - 1] != '\n') --e;
  for (int lines = 0; e > 0 && lines < 64; ++lines) {
    const std::size_t end = e - 1;  // The line break that ends the line above.
    std::size_t b = end;
    while (b > 0 && text[b - 1] != '\n') --b;
    std::string_view above = text.substr(b, end - b);
    while (!above.empty() && (above.back() == '\r' || NvBlank(above.back())))
      above.remove_suffix(1);
    while (!above.empty() && NvBlank(above.front())) above.remove_prefix(1);
    if (above.size() >= 3 && above.front() == '[' && above.back() == ']' &&
        above.find_first_of(" =\"'") == std::string_view::npos) {
      return true;
    }
    const bool comment = !above.empty() && (above.front() == ';' || above.front() == '#');
    const std::size_t eq = above.find('=');
    if (!above.empty() && !comment &&
        (eq == std::string_view::npos || eq == 0 ||
         above.substr(0, eq).find_first_of(" \t$") != std::string_view::npos)) {
      return false;
    }
    e = b;
  }
  return false;
}

// Where the bare name that ends at `at` begins.
std::size_t NvNameStart(std::string_view text, std::size_t at) {
  std::size_t k = at;
  while (k > 0 && at - k < kNvMaxNameBytes && NvNameByte(static_cast<unsigned char>(text[k - 1])))
    --k;
  return k;
}

// A YAML block scalar whose indicator ("|", "|-", ">", ">-", "|2") is at
// `at`, of the key that begins at `key`: the lines below more indented than
// the key's, each a piece. Lines of one word each are a value folded to fit
// (a token split over lines) and are joined as they are; others as lines.
// Such a value has no empty line: one ends it, and what follows at the same
// indent is text of its own (a listing pasted below a secret's manifest).
bool NvReadBlockScalar(std::string_view text, std::size_t key, std::size_t at, NvReadValue& v) {
  const std::size_t n = text.size();
  std::size_t i = at + 1;
  while (i < n &&
         (text[i] == '-' || text[i] == '+' || NvDigit(static_cast<unsigned char>(text[i]))))
    ++i;
  while (i < n && NvBlank(text[i])) ++i;
  if (i < n && text[i] == '#') {
    while (i < n && text[i] != '\n') ++i;
  }
  if (i < n && text[i] == '\r') ++i;
  if (i >= n || text[i] != '\n') return false;
  std::size_t line_start = key;
  while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
  const std::size_t indent = key - line_start;
  bool words = true;
  std::vector<NvPiece> lines;
  std::size_t end = i;
  for (std::size_t b = i + 1; b < n && lines.size() < kNvMaxPieces;) {
    std::size_t e = b;
    while (e < n && text[e] != '\n') ++e;
    std::size_t cb = b;
    while (cb < e && text[cb] == ' ') ++cb;
    std::size_t ce = e;
    while (ce > cb && (NvBlank(text[ce - 1]) || text[ce - 1] == '\r')) --ce;
    if (ce > cb) {
      if (cb - b <= indent) break;
      for (std::size_t k = cb; k < ce; ++k) words = words && !NvBlank(text[k]);
      lines.push_back({cb, ce});
      end = e;
    } else if (words && !lines.empty()) {
      break;
    }
    b = e + 1;
  }
  if (lines.empty()) return false;
  for (const NvPiece& p : lines) {
    if (!v.joined.empty() && !words) v.joined.push_back('\n');
    v.joined.append(text.substr(p.begin, p.end - p.begin));
  }
  v.pieces = std::move(lines);
  v.quoted = true;
  v.joined_many = v.pieces.size() > 1;
  v.end = end;
  return true;
}

// Whether the object whose "value" member's key begins at text[at] is a
// cookie (a browser's export, Playwright's storage state, a cookie jar's
// YAML): beside its name and value it has a "domain" and one of the
// members only a cookie has (its path, its flags, its expiry). A DNS
// record's name, value and domain have none of them.
bool NvInCookieObject(std::string_view text, std::size_t at) {
  constexpr std::size_t kReach = 512;
  std::size_t b = at;
  for (std::size_t lines = 0; b > 0 && at - b < kReach; --b) {
    const char c = text[b - 1];
    if (c == '{' || c == '}' || c == '[' || c == ']') break;
    if (c == '\n' && ++lines > 8) break;
    // A YAML list's item begins the object: "- name: ...".
    if (c == '-' && b < text.size() && text[b] == ' ' &&
        (b == 1 || text[b - 2] == '\n' || NvBlank(text[b - 2]))) {
      std::size_t k = b - 1;
      while (k > 0 && NvBlank(text[k - 1])) --k;
      if (k == 0 || text[k - 1] == '\n') break;
    }
  }
  std::size_t e = at;
  for (std::size_t lines = 0; e < text.size() && e - at < kReach; ++e) {
    const char c = text[e];
    if (c == '{' || c == '}' || c == '[' || c == ']') break;
    if (c == '\n') {
      std::size_t k = e + 1;
      while (k < text.size() && NvBlank(text[k])) ++k;
      if (++lines > 12 || k >= text.size() || text[k] == '-' || text[k] == '\n') break;
    }
  }
  const std::string_view object = text.substr(b, e - b);
  // A member's key: a quote, a blank or a line's start before it, an
  // optional quote and a colon after it. The object is read once, each key
  // tried only where a key may begin and its first letter stands.
  static constexpr std::string_view kKeys[] = {"domain",   "path",     "httpOnly",
                                               "secure",   "expires",  "expirationDate",
                                               "sameSite", "hostOnly", "for_domain"};
  unsigned found = 0;
  for (std::size_t k = 0; k < object.size(); ++k) {
    if (k > 0 && object[k - 1] != '"' && object[k - 1] != '\'' && !NvBlank(object[k - 1]) &&
        object[k - 1] != '\n' && object[k - 1] != ',') {
      continue;
    }
    const char first = static_cast<char>(object[k] | 0x20);
    for (std::size_t key = 0; key < std::size(kKeys); ++key) {
      const std::string_view name = kKeys[key];
      if (name[0] != first || k + name.size() >= object.size() ||
          !EqualFoldAscii(object.substr(k, name.size()), name)) {
        continue;
      }
      std::size_t j = k + name.size();
      if (j < object.size() && (object[j] == '"' || object[j] == '\'')) ++j;
      if (j < object.size() && object[j] == ':') found |= 1u << key;
    }
  }
  // The domain, and a member only a cookie has.
  return (found & 1u) != 0 && (found >> 1) != 0;
}

// Whether the word that begins at name[at] is the last word of a longer
// name: after "_", "-" or ".", or a capital after a small letter
// ("ParameterKey", "OptionName", "secret_name").
bool NvLastWordAt(std::string_view name, std::size_t at) {
  if (at == 0 || at >= name.size()) return false;
  const char p = name[at - 1];
  if (p == '_' || p == '-' || p == '.') return true;
  return name[at] >= 'A' && name[at] <= 'Z' && p >= 'a' && p <= 'z';
}

// Whether a member's key gives the value of a pair whose name stands in
// another member: "value" and an annotation's "defaultValue", and keys
// whose last word is "value" ("ParameterValue", "OptionValue",
// "setting_value").
bool NvPairedValueKey(std::string_view name) {
  if (name.size() < 5 || (name[name.size() - 5] | 0x20) != 'v' ||
      !EqualFoldAscii(name.substr(name.size() - 5), "value")) {
    return false;
  }
  return name.size() == 5 || EqualFoldAscii(name, "defaultValue") ||
         NvLastWordAt(name, name.size() - 5);
}

// The kind of credential the key of the list that holds the object opened
// before `at` names ("apikey": [{"key": "value", "value": ...}]): the
// object's siblings before it are passed over.
CredentialName NvEnclosingListKind(std::string_view text, std::size_t at) {
  constexpr std::size_t kReach = 1024;
  const std::size_t lo = at > kReach ? at - kReach : 0;
  std::size_t k = at;
  while (k > lo && text[k - 1] != '{') {
    if (text[k - 1] == '}' || text[k - 1] == '[' || text[k - 1] == ']')
      return CredentialName::kNone;
    --k;
  }
  if (k == lo) return CredentialName::kNone;
  --k;
  // Siblings before the object, each whole: the list's "[" at depth 0.
  int depth = 0;
  while (k > lo) {
    const char c = text[k - 1];
    --k;
    if (c == '}' || c == ']') {
      ++depth;
    } else if (c == '{') {
      if (--depth < 0) return CredentialName::kNone;
    } else if (c == '[') {
      if (depth == 0) break;
      --depth;
    }
    if (k == lo) return CredentialName::kNone;
  }
  while (k > lo && (NvBlank(text[k - 1]) || text[k - 1] == '\n' || text[k - 1] == '\r')) --k;
  if (k == lo || (text[k - 1] != ':' && text[k - 1] != '=')) return CredentialName::kNone;
  --k;
  while (k > lo && NvBlank(text[k - 1])) --k;
  if (k > lo && (text[k - 1] == '"' || text[k - 1] == '\'')) --k;
  std::size_t b = k;
  while (b > lo && NvNameByte(static_cast<unsigned char>(text[b - 1]))) --b;
  const std::string_view key = text.substr(b, k - b);
  if (key.empty() || !NvMayNameCredential(key)) return CredentialName::kNone;
  return KindOfCredentialName(key);
}

// A member of a JSON object that marks another member's value as a secret
// whatever names the object: the key of the value, the marker's key and
// what the marker holds (empty: anything; `within`: somewhere in it).
struct NvSecretMarker {
  std::string_view value_key, marker_key, marker_value;
  bool within = false;
};
constexpr NvSecretMarker kNvSecretMarkers[] = {
    // AWS Systems Manager's get-parameter(s) --with-decryption.
    {"value", "type", "SecureString"},
    // 1Password's item fields of concealed text.
    {"value", "type", "CONCEALED"},
    // An API client's environment variable typed secret.
    {"value", "type", "secret"},
    // terraform output -json and show -json of a sensitive output.
    {"value", "sensitive", "true"},
    // Azure Key Vault's secret show: the secret's id is its URL.
    {"value", "id", ".vault.azure.net/secrets/", true},
    // Google Secret Manager's versions access: the payload and its checksum.
    {"data", "dataCrc32c", ""},
    // Pulumi's stack export --show-secrets: the secret's signature key.
    {"plaintext", "4dabf18193072939515e22adb298388d", ""},
    // AWS KMS's generate-data-key and decrypt: the key or text in the clear.
    {"plaintext", "CiphertextBlob", ""},
    {"plaintext", "EncryptionAlgorithm", ""},
};

// Whether a marker's member holding `held` marks its object.
bool NvMarkerHolds(const NvSecretMarker& m, std::string_view held) {
  if (m.marker_value.empty()) return true;
  return m.within ? held.find(m.marker_value) != std::string_view::npos
                  : EqualFoldAscii(held, m.marker_value);
}

// Whether a member keyed `marker` holds `want` (see NvSecretMarker) in
// `object`, a JSON object's text.
bool NvObjectHasMarker(std::string_view object, const NvSecretMarker& m) {
  // A key quoted on both sides, in any case (a tool writes "Type" or
  // "type").
  for (std::size_t q = object.find('"'); q != std::string_view::npos; q = object.find('"', q + 1)) {
    const std::size_t at = q + 1;
    if (!EqualFoldAscii(object.substr(at, m.marker_key.size()), m.marker_key)) continue;
    std::size_t k = at + m.marker_key.size();
    if (k >= object.size() || object[k] != '"') continue;
    ++k;
    while (k < object.size() && (NvBlank(object[k]) || object[k] == '\n' || object[k] == '\r')) {
      ++k;
    }
    if (k >= object.size() || object[k] != ':') continue;
    ++k;
    while (k < object.size() && (NvBlank(object[k]) || object[k] == '\n' || object[k] == '\r')) {
      ++k;
    }
    if (m.marker_value.empty()) return true;
    const bool quoted = k < object.size() && object[k] == '"';
    if (quoted) ++k;
    std::size_t e = k;
    while (e < object.size() && (quoted ? object[e] != '"' : NvNameByte(object[e]))) ++e;
    if (NvMarkerHolds(m, object.substr(k, e - k))) return true;
  }
  return false;
}

// The kind of credential the member keyed `name` at text[at] holds as its
// object marks it (kNvSecretMarkers); kNone when no marker says so.
CredentialName NvMarkedSecretValue(std::string_view text, std::size_t at, std::string_view name) {
  bool keyed = false;
  for (const NvSecretMarker& m : kNvSecretMarkers)
    keyed = keyed || EqualFoldAscii(name, m.value_key);
  if (!keyed) return CredentialName::kNone;
  // The object's bounds, its nested members passed over.
  constexpr std::size_t kReach = 1024;
  std::size_t b = at;
  for (int depth = 0; b > 0 && at - b < kReach; --b) {
    const char c = text[b - 1];
    if (c == '}' || c == ']') ++depth;
    if ((c == '{' || c == '[') && --depth < 0) break;
  }
  if (b == 0 || text[b - 1] != '{') return CredentialName::kNone;
  std::size_t e = at;
  for (int depth = 0; e < text.size() && e - at < kReach; ++e) {
    const char c = text[e];
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth < 0) break;
  }
  const std::string_view object = text.substr(b, e - b);
  for (const NvSecretMarker& m : kNvSecretMarkers) {
    // Whatever a person put there: judged as a password is.
    if (EqualFoldAscii(name, m.value_key) && NvObjectHasMarker(object, m)) {
      return CredentialName::kPassword;
    }
  }
  return CredentialName::kNone;
}

// The kind of credential a "value" member holds when the member just
// before it in its object names one: Kubernetes' and ECS's environment
// entries ("- name: DB_PASSWORD" then "value: ..."), a parameter store's
// {"Name": "/prod/db/password", ..., "Value": ...}, HCL's { name = ..., value
// = ... }. `value_begin` is where the member's key begins.
CredentialName NvPairedNameKind(std::string_view text, std::size_t value_begin) {
  const std::size_t lo = value_begin > 512 ? value_begin - 512 : 0;
  const std::string_view before = text.substr(lo, value_begin - lo);
  // The members between must all be of the one object: no bracket, and
  // few lines.
  std::size_t lines = 0;
  for (std::size_t k = before.size(); k > 0; --k) {
    const char c = before[k - 1];
    // The object opens as the value of a key that names it (terraform
    // output -json's {"db_password": {"sensitive": true, "value": ...}}).
    if (c == '{') {
      std::size_t j = k - 1;
      while (j > 0 && (NvBlank(before[j - 1]) || before[j - 1] == '\n' || before[j - 1] == '\r')) {
        --j;
      }
      if (j == 0 || (before[j - 1] != ':' && before[j - 1] != '=')) return CredentialName::kNone;
      --j;
      while (j > 0 && NvBlank(before[j - 1])) --j;
      if (j > 0 && (before[j - 1] == '"' || before[j - 1] == '\'')) --j;
      std::size_t b = j;
      while (b > 0 && NvNameByte(static_cast<unsigned char>(before[b - 1]))) --b;
      const std::string_view key = before.substr(b, j - b);
      if (key.empty() || !NvMayNameCredential(key)) return CredentialName::kNone;
      return KindOfCredentialName(key);
    }
    if (c == '}' || c == '[' || c == ']') return CredentialName::kNone;
    if (c == '\n' && ++lines > 4) return CredentialName::kNone;
    // A key "name" or "key" (any case, quoted or not) and its separator,
    // or a key whose last word is one ("ParameterKey", "OptionName",
    // "secret_name").
    const bool word_end = k >= 4 && (EqualFoldAscii(before.substr(k - 4, 4), "name") ||
                                     EqualFoldAscii(before.substr(k - 3, 3), "key"));
    if (!word_end) continue;
    const std::size_t wb = EqualFoldAscii(before.substr(k - 4, 4), "name") ? k - 4 : k - 3;
    if (wb > 0 && NvNameByte(static_cast<unsigned char>(before[wb - 1])) &&
        !NvLastWordAt(before, wb)) {
      continue;
    }
    std::size_t j = k;
    if (j < before.size() && (before[j] == '"' || before[j] == '\'')) ++j;
    while (j < before.size() && NvBlank(before[j])) ++j;
    if (j >= before.size() || (before[j] != ':' && before[j] != '=')) continue;
    ++j;
    while (j < before.size() && NvBlank(before[j])) ++j;
    if (j < before.size() && (before[j] == '"' || before[j] == '\'')) ++j;
    std::size_t e = j;
    while (e < before.size() && (NvNameByte(static_cast<unsigned char>(before[e])) ||
                                 before[e] == '/' || before[e] == ':')) {
      ++e;
    }
    std::string_view named = before.substr(j, e - j);
    // A parameter's path: its last segment names it.
    if (const std::size_t slash = named.rfind('/'); slash != std::string_view::npos) {
      named.remove_prefix(slash + 1);
    }
    if (named.empty()) return CredentialName::kNone;
    // A pair whose name is the generic word ("key": "value", as an API
    // client's auth lists write an API key's) is named by the list that
    // holds it ("apikey": [...]).
    if (EqualFoldAscii(named, "value")) return NvEnclosingListKind(text, lo + k);
    // An HTTP archive's or client's header list: the header that carries
    // a credential, whatever its scheme.
    if (EqualFoldAscii(named, "authorization") || EqualFoldAscii(named, "proxy-authorization")) {
      return CredentialName::kToken;
    }
    if (NvMayNameCredential(named)) {
      if (const CredentialName kind = KindOfCredentialName(named); kind != CredentialName::kNone) {
        return kind;
      }
    }
    // A cookie's value is a session whatever the cookie is called.
    return NvInCookieObject(text, value_begin) ? CredentialName::kToken : CredentialName::kNone;
  }
  return CredentialName::kNone;
}

// Whether the credential named at text[name_begin] is a field of a struct
// as Go's %+v prints it ("{Host:db Password:s3cret Debug:false}"): no
// blank after the colon, a brace open before it on its line.
bool NvInStructPrint(std::string_view text, std::size_t name_begin, CredentialName kind) {
  if (kind == CredentialName::kNone || name_begin == 0) return false;
  if (text[name_begin - 1] != '{' && text[name_begin - 1] != ' ') return false;
  for (std::size_t k = name_begin; k > 0 && name_begin - k < 512; --k) {
    const char c = text[k - 1];
    if (c == '\n' || c == '}') return false;
    if (c == '{') return true;
  }
  return false;
}

void NvEmit(const NvReadValue& v, std::vector<Match>& out) {
  for (const NvPiece& p : v.pieces) {
    if (p.end > p.begin) {
      out.push_back({static_cast<std::int64_t>(p.begin), static_cast<std::int64_t>(p.end),
                     std::string(kNamedValueType)});
    }
  }
}

// What the label of the block that holds text[at] names: HCL's
// `variable "db_password" {` a few lines above, with no closing brace
// between.
CredentialName NvBlockLabelKind(std::string_view text, std::size_t at) {
  const std::size_t lo = at > 1024 ? at - 1024 : 0;
  const std::string_view before = text.substr(lo, at - lo);
  const std::size_t v = before.rfind("variable ");
  if (v == std::string_view::npos) return CredentialName::kNone;
  // The label's quote, escaped where the block stands in a JSON string.
  std::size_t lb = v + 9;
  if (lb < before.size() && before[lb] == '\\') ++lb;
  if (lb >= before.size() || before[lb] != '"') return CredentialName::kNone;
  ++lb;
  std::size_t le = lb;
  while (le < before.size() && NvNameByte(static_cast<unsigned char>(before[le]))) ++le;
  if (le >= before.size() || (before[le] != '"' && before[le] != '\\')) {
    return CredentialName::kNone;
  }
  if (le - lb > kNvMaxNameBytes) return CredentialName::kNone;
  const std::string_view rest = before.substr(le);
  if (rest.find('{') == std::string_view::npos || rest.find('}') != std::string_view::npos) {
    return CredentialName::kNone;
  }
  const CredentialName kind = KindOfCredentialName(before.substr(lb, le - lb));
  if (kind != CredentialName::kNone) return kind;
  // A variable its block marks sensitive, before or after its default,
  // holds a secret whatever it is called.
  const std::size_t open = lo + le + rest.find('{');
  const std::size_t close = text.substr(open, 1024).find('}');
  const std::string_view block = text.substr(open, close == std::string_view::npos ? 1024 : close);
  for (std::size_t k = block.find("sensitive"); k != std::string_view::npos;
       k = block.find("sensitive", k + 9)) {
    if (k > 0 && NvNameByte(static_cast<unsigned char>(block[k - 1]))) continue;
    std::size_t j = k + 9;
    while (j < block.size() && NvBlank(block[j])) ++j;
    if (j >= block.size() || block[j] != '=') continue;
    ++j;
    while (j < block.size() && NvBlank(block[j])) ++j;
    if (block.substr(j, 4) == "true" &&
        (j + 4 >= block.size() || !NvNameByte(static_cast<unsigned char>(block[j + 4])))) {
      return CredentialName::kToken;
    }
  }
  return CredentialName::kNone;
}

// A default given by keyword to a lookup whose key is a literal before it
// in the call (python-decouple's config("DB_PASSWORD", default="..."),
// configparser's get("auth", "secret", fallback="...")): the key names the
// default. `at` is where the keyword begins.
CredentialName NvLookupKeyKind(std::string_view text, std::size_t from, std::size_t at) {
  std::size_t k = at;
  while (k > from && NvBlank(text[k - 1])) --k;
  if (k <= from || text[k - 1] != ',') return CredentialName::kNone;
  --k;
  while (k > from && NvBlank(text[k - 1])) --k;
  if (k <= from || !NvQuote(text[k - 1])) return CredentialName::kNone;
  const char q = text[k - 1];
  const std::size_t le = k - 1;
  std::size_t lb = le;
  while (lb > from && le - lb < kNvMaxNameBytes &&
         NvNameByte(static_cast<unsigned char>(text[lb - 1])))
    --lb;
  if (lb == le || lb <= from || text[lb - 1] != q) return CredentialName::kNone;
  std::size_t o = lb - 1;
  while (o > from && NvBlank(text[o - 1])) --o;
  if (o <= from || (text[o - 1] != '(' && text[o - 1] != ',')) return CredentialName::kNone;
  const std::string_view key = text.substr(lb, le - lb);
  return NvMayNameCredential(key) ? KindOfCredentialName(key) : CredentialName::kNone;
}

// Objects and sections whose members are credentials keyed by the host or
// the account they open (Composer's auth.json, a realm's [users], a
// registry's [credentials]): the member's own name says nothing.
constexpr WordList kNvCredentialContainers = {
    "bearer",
    "http-basic",
    "github-oauth",
    "gitlab-oauth",
    "gitlab-token",
    "bitbucket-oauth",
    "credentials",
    "passwords",
    "secrets",
    "tokens",
    "auth",
    "users",
    // CouchDB's [admins]: each admin's name, then its password.
    "admins",
    // A Kubernetes Secret's stringData holds nothing else, whatever its
    // keys are called.
    "stringData",
};

// Whether `name`, or its last dotted segment ("registries.credentials"),
// is a container of the table.
bool NvCredentialContainer(std::string_view name) {
  // A bit per container, by its length and by its first letter in either
  // case: most names share neither with any container.
  struct Index {
    std::array<std::uint32_t, 64> by_size{};
    std::array<std::uint32_t, 256> by_first{};
  };
  static constexpr Index kIndex = [] {
    static_assert(std::size(kNvCredentialContainers) <= 32);
    Index x;
    for (std::size_t k = 0; k < std::size(kNvCredentialContainers); ++k) {
      const std::string_view c = kNvCredentialContainers[k];
      const std::uint32_t bit = std::uint32_t{1} << k;
      if (c.size() < x.by_size.size()) x.by_size[c.size()] |= bit;
      for (int b = 0; b < 256; ++b) {
        if (LowerAscii(static_cast<char>(b)) == LowerAscii(c[0])) x.by_first[b] |= bit;
      }
    }
    return x;
  }();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (name.empty() || name.size() >= kIndex.by_size.size()) return false;
  std::uint32_t may =
      kIndex.by_size[name.size()] & kIndex.by_first[static_cast<unsigned char>(name[0])];
  for (; may != 0; may &= may - 1) {
    if (EqualFoldAscii(name, kNvCredentialContainers[std::countr_zero(may)])) return true;
  }
  return false;
}

// Whether a container's name says each of its members is a token
// ("tokens", "secrets"), rather than holds an account's parts.
bool NvTokensContainer(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return EqualFoldAscii(name, "tokens") || EqualFoldAscii(name, "secrets");
}

// A container's member: nothing but its place names it, so only a value
// that is a credential by its look counts (a drawn token, a chosen
// password), never a word, a URL or a flag.
bool NvMemberCredential(const NvReadValue& v, bool each_a_token = false) {
  if (v.joined.empty() || v.joined.find_first_of(" \t") != std::string::npos) return false;
  if (v.joined.size() > 64) return false;
  // A container that says each member is a token ("tokens", Consul's ACL
  // tokens by their role): a UUID or hexadecimal of a key's length is one,
  // as services without a prefix issue them.
  if (each_a_token && (IsUuid(v.joined) || (v.joined.size() >= 32 && LooksGenerated(v.joined)))) {
    return true;
  }
  // Hexadecimal alone (a UUID, a digest, an object id) is what ids and
  // checksums are written in; a token a host hands out has letters beyond
  // "f" or its maker's prefix, which the rules find.
  if (std::all_of(v.joined.begin(), v.joined.end(),
                  [](char c) { return NvHexDigit(c) || c == '-'; })) {
    return false;
  }
  return LooksGenerated(v.joined) || NvDrawnAlnum(v.joined) || ChosenPassword(v.joined, v.quoted);
}

bool NvMemberNamedPlainly(std::string_view name);

// The members of the object that opens at text[at] ("{"), one level deep:
// each string value judged as a container's member. Nested objects are
// left to the assignments of their own members.
void NvReadContainerObject(std::string_view text, std::size_t at, std::vector<Match>& out,
                           bool each_a_token = false) {
  const std::size_t n = std::min(text.size(), at + kNvMaxValueBytes);
  std::size_t i = at + 1;
  while (i < n) {
    while (i < n && (NvBlank(text[i]) || text[i] == '\n' || text[i] == '\r' || text[i] == ',')) ++i;
    if (i >= n || text[i] == '}') return;
    std::string_view member;
    if (NvQuote(text[i])) {
      const std::size_t key_end = text.find(text[i], i + 1);
      if (key_end == std::string_view::npos || key_end >= n) return;
      member = text.substr(i + 1, key_end - i - 1);
      i = key_end + 1;
    } else {
      // A bare key, as HCL and JavaScript write one.
      const std::size_t key = i;
      while (i < n && NvNameByte(static_cast<unsigned char>(text[i]))) ++i;
      if (i == key) return;
      member = text.substr(key, i - key);
    }
    while (i < n && NvBlank(text[i])) ++i;
    if (i >= n || (text[i] != ':' && text[i] != '=')) return;
    ++i;
    while (i < n && (NvBlank(text[i]) || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= n) return;
    if (text[i] == '{') {
      // Skip the nested object whole.
      int depth = 0;
      for (; i < n; ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) break;
      }
      ++i;
      continue;
    }
    if (!NvQuote(text[i])) return;
    NvReadValue v;
    if (!NvReadLiteral(text, i, v, false)) return;
    v.quoted = true;
    if (!NvMemberNamedPlainly(member) && NvMemberCredential(v, each_a_token)) NvEmit(v, out);
    i = v.end;
  }
}

// The members of the YAML mapping below the container's key that begins at
// text[key] (its value's line empty): the lines more indented than the key
// and as indented as the first, "member: value" each, judged as a
// container's members. A member whose value is a mapping, a list or a block
// is left to the assignments of its own members.
void NvReadContainerMapping(std::string_view text, std::size_t key, std::size_t at,
                            std::vector<Match>& out) {
  const std::size_t n = std::min(text.size(), at + kNvMaxValueBytes);
  std::size_t line_start = key;
  while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
  const std::size_t indent = key - line_start;
  std::size_t member_indent = 0;
  for (std::size_t b = at; b < n;) {
    std::size_t e = b;
    while (e < n && text[e] != '\n') ++e;
    std::size_t cb = b;
    while (cb < e && text[cb] == ' ') ++cb;
    std::size_t ce = e;
    while (ce > cb && (NvBlank(text[ce - 1]) || text[ce - 1] == '\r')) --ce;
    const std::size_t next = e + 1;
    if (ce == cb || text[cb] == '#') {
      b = next;
      continue;
    }
    if (cb - b <= indent) return;
    if (member_indent == 0) member_indent = cb - b;
    if (cb - b != member_indent) {
      b = next;
      continue;
    }
    // "member: value", the member bare or quoted.
    std::size_t sep = cb;
    if (NvQuote(text[cb])) {
      const std::size_t close = text.find(text[cb], cb + 1);
      if (close == std::string_view::npos || close >= ce) return;
      sep = close + 1;
    } else {
      while (sep < ce && text[sep] != ':' && !NvBlank(text[sep])) ++sep;
    }
    if (sep >= ce || text[sep] != ':' || sep + 1 >= ce || !NvBlank(text[sep + 1])) {
      b = next;
      continue;
    }
    const std::string_view member =
        NvQuote(text[cb]) ? text.substr(cb + 1, sep - cb - 2) : text.substr(cb, sep - cb);
    if (NvMemberNamedPlainly(member)) {
      b = next;
      continue;
    }
    std::size_t v = sep + 1;
    while (v < ce && NvBlank(text[v])) ++v;
    NvReadValue value;
    if (NvQuote(text[v])) {
      if (NvReadLiteral(text, v, value, text[v] == '"')) {
        value.quoted = true;
        if (NvMemberCredential(value)) NvEmit(value, out);
      }
    } else if (text[v] != '|' && text[v] != '>' && text[v] != '&' && text[v] != '*' &&
               text[v] != '{' && text[v] != '[') {
      value.pieces.push_back({v, ce});
      value.joined.assign(text.substr(v, ce - v));
      if (NvMemberCredential(value)) NvEmit(value, out);
    }
    b = next;
  }
}

// Names of a PIN, a PUK or a passcode: the whole name or its last word
// ("sim_pin", "USER_PIN", "so-pin", "pinCode"). A pin of a board or a
// package says nothing: its value is a few digits or a version, and a PIN
// is four digits or more alone.
constexpr WordList kNvPinTails = {"pin",      "pincode", "pin_code",   "pin-code",
                                  "passcode", "puk",     "geheimzahl", "code_pin"};

bool NvPinName(std::string_view name) {
  // Most names end in no tail's last letter.
  static constexpr auto kLast = [] {
    std::array<bool, 256> t{};
    for (std::string_view tail : kNvPinTails) t[static_cast<unsigned char>(tail.back())] = true;
    return t;
  }();
  if (name.empty() || !kLast[static_cast<unsigned char>(LowerAscii(name.back()))]) return false;
  for (std::string_view tail : kNvPinTails) {
    if (name.size() < tail.size() ||
        !EqualFoldAscii(name.substr(name.size() - tail.size()), tail)) {
      continue;
    }
    const std::size_t at = name.size() - tail.size();
    if (at == 0 || name[at - 1] == '_' || name[at - 1] == '-' || name[at - 1] == '.' ||
        (name[at] >= 'A' && name[at] <= 'Z')) {
      return true;
    }
  }
  return false;
}

// Digits alone, four to twelve of them: a PIN, a PUK, a passcode.
bool NvPinDigits(std::string_view v) {
  return v.size() >= 4 && v.size() <= 12 && std::all_of(v.begin(), v.end(), [](char c) {
           return NvDigit(static_cast<unsigned char>(c));
         });
}

// Constructors a literal value is wrapped in, to their "(".
constexpr WordList kNvValueWrappers = {
    "Some(",
    "String::from(",
    "Optional.of(",
    "Optional(",
    "SecretString::from(",
    "SecretString::new(",
    "Secret::new(",
    "SecretStr(",
    // Calls that make bytes of a literal (Go, Python, Node, .NET).
    "[]byte(",
    "bytes(",
    "Buffer.from(",
    "Encoding.UTF8.GetBytes(",
};

// Literals that open with more than a quote: Ruby's percent literals,
// Perl's quote operators, Lua's long brackets, Nix's indented strings,
// triple quotes (Python, Kotlin, TOML, C#, Java's text blocks), Rust's,
// Swift's and C++'s raw strings, PowerShell's here-strings. The closer is
// the opener's mate.
struct NvQuoteOperator {
  InlineWord<7> opener;  // Up to and with the bracket.
  InlineWord<7> closer;
};
constexpr NvQuoteOperator kNvQuoteOperators[] = {
    {"\"\"\"", "\"\"\""}, {"\'\'\'", "\'\'\'"}, {"r#\"", "\"#"},  {"r##\"", "\"##"}, {"#\"", "\"#"},
    {"R\"(", ")\""},      {"%q(", ")"},         {"%q[", "]"},     {"%q{", "}"},      {"%q<", ">"},
    {"%Q(", ")"},         {"%Q[", "]"},         {"%Q{", "}"},     {"%(", ")"},       {"%w[", " "},
    {"%w(", " "},         {"qq(", ")"},         {"qq{", "}"},     {"q(", ")"},       {"q{", "}"},
    {"[[", "]]"},         {"[=[", "]=]"},       {"[==[", "]==]"}, {"''", "''"},      {"@\"", "\"@"},
    {"@'", "'@"},
};

// A block's one line of content from text[b] (the line after its
// opener's), then its closer at the start of the next line: the content's
// piece, with `v.end` past the closer. False when the block is empty, holds
// more lines or words, or the closer does not follow.
bool NvReadOneLineBlock(std::string_view text, std::size_t b, std::string_view closer,
                        NvReadValue& v) {
  while (b < text.size() && NvBlank(text[b])) ++b;
  std::size_t e = b;
  while (e < text.size() && text[e] != '\n' && e - b <= kNvMaxValueBytes) ++e;
  std::size_t ce = e;
  while (ce > b && (NvBlank(text[ce - 1]) || text[ce - 1] == '\r')) --ce;
  std::size_t c = e + 1;
  while (c < text.size() && NvBlank(text[c])) ++c;
  if (ce == b || e >= text.size() || text.substr(c, closer.size()) != closer) return false;
  if (text.substr(b, ce - b).find_first_of(" \t") != std::string_view::npos) return false;
  v = NvOnePiece(text, b, ce, true);
  v.end = c + closer.size();
  return true;
}

// A heredoc at text[at] (Ruby's "<<~TAG" and "<<-TAG", PHP's "<<<TAG",
// "<<<'TAG'" and "<<<\"TAG\"", Perl's "<<'TAG'") that ends its line, as a
// value's one piece: its one line of content, then the tag on a line of
// its own. False for a block of more lines, which is a text, not a value.
bool NvReadHeredoc(std::string_view text, std::size_t at, NvReadValue& v) {
  std::size_t k = at + 2;
  if (k < text.size() && (text[k] == '~' || text[k] == '-' || text[k] == '<')) ++k;
  const char quote = k < text.size() && (text[k] == '\'' || text[k] == '"') ? text[k] : '\0';
  if (quote != '\0') ++k;
  const std::size_t tag_begin = k;
  while (k < text.size() && k - tag_begin < 32 &&
         (NvAsciiLetter(static_cast<unsigned char>(text[k])) || text[k] == '_' ||
          (k > tag_begin && NvDigit(static_cast<unsigned char>(text[k]))))) {
    ++k;
  }
  const std::string_view tag = text.substr(tag_begin, k - tag_begin);
  if (tag.empty() || (quote != '\0' && (k >= text.size() || text[k++] != quote))) return false;
  while (k < text.size() && (NvBlank(text[k]) || text[k] == '\r')) ++k;
  if (k >= text.size() || text[k] != '\n' || !NvReadOneLineBlock(text, k + 1, tag, v)) return false;
  // The tag ends its line: a longer word that starts with it closes nothing.
  const std::size_t after = v.end;
  return after >= text.size() ||
         !(NvAsciiLetter(static_cast<unsigned char>(text[after])) ||
           NvDigit(static_cast<unsigned char>(text[after])) || text[after] == '_');
}

// The literal of a quote operator of the table at text[at], as a value's
// one piece; false when none opens there or it does not close on its line.
bool NvReadQuoteOperator(std::string_view text, std::size_t at, NvReadValue& v) {
  if (text.substr(at, 2) == "<<") return NvReadHeredoc(text, at, v);
  for (const NvQuoteOperator& op : kNvQuoteOperators) {
    if (text.substr(at, op.opener.size()) != op.opener) continue;
    std::size_t b = at + op.opener.size();
    // A triple quote or a here-string's opener that ends its line opens a
    // block: one line of content, then the closer on a line of its own. A
    // here-string is no literal otherwise.
    const bool here_string = op.opener[0] == '@';
    if ((op.opener.size() == 3 && op.opener[0] == op.opener[2]) || here_string) {
      std::size_t k = b;
      while (k < text.size() && NvBlank(text[k])) ++k;
      if (k < text.size() && text[k] == '\r') ++k;
      if (k < text.size() && text[k] == '\n') return NvReadOneLineBlock(text, k + 1, op.closer, v);
    }
    if (here_string) return false;
    std::size_t e = b;
    while (e < text.size() && e - b <= kNvMaxValueBytes && text[e] != '\n' &&
           text.substr(e, op.closer.size()) != op.closer &&
           !(op.closer == " " && text[e] == op.opener.back() + (op.opener.back() == '(' ? 1 : 2))) {
      ++e;
    }
    if (e >= text.size() || e == b || text[e] == '\n') return false;
    // Two literals on a line ("a = ''; b = ''") are no one value.
    if (text.substr(b, e - b).find_first_of(" \t") != std::string_view::npos) return false;
    v = NvOnePiece(text, b, e, true);
    v.end = e + op.closer.size();
    return true;
  }
  return false;
}

// Assignments in text[from, end): a separator ("=", ":", ":=", "=>")
// between a credential name and a value.
// Whether the name at text[name_begin] is the last word of a label of two
// that says the key is public ("public key: ...", as wg show and key tools
// print one): the label begins its line. Other words before "key" ("the
// key: ...", "private key: ...") leave the name a credential's.
bool NvPublicKeyLabel(std::string_view text, std::size_t name_begin, std::string_view name) {
  constexpr std::string_view kPublic = "public ";
  if (!EqualFoldAscii(name, "key") || name_begin < kPublic.size()) return false;
  const std::size_t word = name_begin - kPublic.size();
  if (!EqualFoldAscii(text.substr(word, kPublic.size()), kPublic)) return false;
  if (NvStartsLine(text, word)) return true;
  // Or a line of a JSON string, after its "\\n".
  std::size_t k = word;
  while (k > 0 && NvBlank(text[k - 1])) --k;
  return k >= 2 && text[k - 2] == '\\' && text[k - 1] == 'n';
}

void NvFindAssignments(std::string_view text, std::size_t from, std::vector<Match>& out) {
  static constexpr auto kSeparator = [] {
    std::array<bool, 256> t{};
    t['='] = t[':'] = true;
    return t;
  }();
  const std::size_t n = text.size();
  std::size_t resume = from;  // Values already read are not read again.
  // The names whose values were found: a piece appended to one later
  // ("TOKEN+=...") is a piece of the same credential, however it looks
  // alone.
  std::vector<std::string_view> found_names;
  // The next "=" and ":", found by memchr: most bytes are neither.
  std::size_t next_eq = from, next_colon = from;
  const auto after = [&](char c, std::size_t at) {
    const void* p = at < n ? std::memchr(text.data() + at, c, n - at) : nullptr;
    return p == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
  };
  next_eq = after('=', from);
  next_colon = after(':', from);
  for (std::size_t s = from; s < n; ++s) {
    if (next_eq < s) next_eq = after('=', s);
    if (next_colon < s) next_colon = after(':', s);
    s = std::min(next_eq, next_colon);
    if (s >= n) break;
    if (!kSeparator[static_cast<unsigned char>(text[s])]) continue;
    if (s < resume) continue;
    const char c = text[s];
    std::size_t v = s + 1;
    if (c == '=') {
      if (v < n && (text[v] == '=' || text[v] == '~')) {
        ++s;
        continue;
      }
      // "NAME+=value" appends to a credential (a shell variable, a string
      // built up in code); other operators before "=" compare or compute.
      const bool appends =
          s > 1 && text[s - 1] == '+' && NvNameByte(static_cast<unsigned char>(text[s - 2]));
      // "||=" gives a value to a name that holds none yet (Ruby, Perl).
      const bool unless_set = s > 2 && text[s - 1] == '|' && text[s - 2] == '|';
      if (s > 0 && !appends && !unless_set &&
          std::string_view("=!<>+-*/%&|^").find(text[s - 1]) != std::string_view::npos) {
        continue;
      }
      if (v < n && text[v] == '>') ++v;
    } else {
      // LDIF gives a value in base64 after "::" ("userPassword:: c2VjcmV0").
      const bool ldif = v + 1 < n && text[v] == ':' && text[v + 1] == ' ' && s > 0 &&
                        NvNameByte(static_cast<unsigned char>(text[s - 1])) &&
                        NvStartsLine(text, NvNameStart(text, s));
      if (ldif) {
        ++v;
      } else {
        if (v < n && (text[v] == ':' || text[v] == '/')) {
          ++s;
          continue;
        }
        if (s > 0 && text[s - 1] == ':') continue;
      }
      if (v < n && text[v] == '=') ++v;
    }
    bool quoted_name = false;
    std::size_t name_begin = s;
    std::size_t name_end = c == '=' && s > 1 && text[s - 1] == '+' ? s - 1 : s;
    if (c == '=' && s > 2 && text[s - 1] == '|' && text[s - 2] == '|') name_end = s - 2;
    // Make's "NAME ?= value" gives a value unless one is set.
    if (c == '=' && s > 1 && text[s - 1] == '?') name_end = s - 1;
    std::string_view name = NvNameEndingAt(text, name_end, quoted_name, name_begin);
    // A name with its type ("let apiKey: String = ", "API_KEY: &str = ",
    // "token: str = "): the name is the one before the type's colon.
    if (c == '=' && !quoted_name) {
      std::size_t k = name.empty() ? from : name_begin;
      // A type written with brackets ("&[u8]", "[u8; 32]", "Vec<u8>"):
      // back over them and the type's head.
      std::size_t t = name_end;
      while (t > from && NvBlank(text[t - 1])) --t;
      if (t > from && (text[t - 1] == ']' || text[t - 1] == '>')) {
        const char close = text[t - 1], open = close == ']' ? '[' : '<';
        int depth = 0;
        std::size_t w = t;
        while (w > from && t - w < 48) {
          const char b = text[w - 1];
          if (b == '\n' || b == '=' || NvQuote(b)) break;
          --w;
          if (b == close) ++depth;
          if (b == open && --depth == 0) break;
        }
        if (depth == 0 && w < t && text[w] == open) {
          k = w;
          while (k > from && NvNameByte(static_cast<unsigned char>(text[k - 1]))) --k;
        }
      }
      while (k > from && (NvBlank(text[k - 1]) || text[k - 1] == '&')) --k;
      if (k > from + 1 && text[k - 1] == ':' && text[k - 2] != ':') {
        bool typed_quoted = false;
        std::size_t typed_begin = k - 1;
        const std::string_view typed = NvNameEndingAt(text, k - 1, typed_quoted, typed_begin);
        if (!typed.empty() && !typed_quoted) {
          name = typed;
          name_begin = typed_begin;
        }
      }
    }
    // Visual Basic's "Dim apiToken As String = ...": the name stands before
    // its type.
    // Its "s" first, before a call: most names follow no word, or another.
    if (!quoted_name && name_begin >= 5 && (text[name_begin - 2] | 0x20) == 's' &&
        EqualFoldAscii(text.substr(name_begin - 4, 4), " as ")) {
      bool typed_quoted = false;
      std::size_t typed_begin = name_begin - 4;
      const std::string_view typed =
          NvNameEndingAt(text, name_begin - 4, typed_quoted, typed_begin);
      if (!typed.empty() && !typed_quoted) {
        name = typed;
        name_begin = typed_begin;
      }
    }
    // A label of two words, as a command line prints its answer aligned
    // ("Secret ID    = ...", Nomad's ACL token): a word alone on its line
    // before the name, a blank apart, says what the name holds when the
    // name alone says nothing ("ID").
    CredentialName label_kind = CredentialName::kNone;
    if (!quoted_name && name_begin >= from + 2 && name.size() <= 8 && text[name_begin - 1] == ' ' &&
        NvAsciiLetter(static_cast<unsigned char>(text[name_begin - 2]))) {
      std::size_t w = name_begin - 1;
      while (w > from && name_begin - w < 24 &&
             NvAsciiLetter(static_cast<unsigned char>(text[w - 1]))) {
        --w;
      }
      if (NvStartsLine(text, w) && !NvMayNameCredential(name)) {
        // At most 23 letters, "_" and a name of 8.
        char buf[32];
        const std::size_t label = name_begin - 1 - w;
        std::memcpy(buf, text.data() + w, label);
        buf[label] = '_';
        std::memcpy(buf + label + 1, name.data(), name.size());
        const std::string_view joined(buf, label + 1 + name.size());
        if (NvMayNameCredential(joined)) label_kind = KindOfCredentialName(joined);
      }
    }
    // Every name read below (a PIN's, a container's, a credential's, a
    // label's) holds three bytes and a letter: a count, an index, a line
    // number before the separator ("request 12: ...") is none of them.
    if (label_kind == CredentialName::kNone &&
        (name.size() < 3 || std::none_of(name.begin(), name.end(), [](char ch) {
           return NvAsciiLetter(static_cast<unsigned char>(ch));
         }))) {
      continue;
    }
    const bool by_label =
        c == '=' && (EqualFoldAscii(name, "default") || EqualFoldAscii(name, "fallback"));
    // A value whose name stands in the member before it ("- name:
    // DB_PASSWORD" then "value: ...").
    // So does an annotation's default ("@ConfigProperty(name =
    // \"github.token\", defaultValue = \"...\")").
    CredentialName paired =
        NvPairedValueKey(name) ? NvPairedNameKind(text, name_begin) : CredentialName::kNone;
    // A value its object marks as secret, whatever names it (a parameter
    // store's SecureString, a vault item's concealed field, a sensitive
    // output, a secret manager's payload).
    if (paired == CredentialName::kNone && c == ':' && quoted_name) {
      paired = NvMarkedSecretValue(text, name_begin, name);
    }
    // A template's parameter named for a credential, given its default
    // below it (CloudFormation's "Parameters:", in YAML or in JSON).
    if (c == ':' && EqualFoldAscii(name, "default")) {
      paired = quoted_name                      ? NvPairedNameKind(text, name_begin)
               : NvStartsLine(text, name_begin) ? NvYamlParentKind(text, name_begin)
                                                : CredentialName::kNone;
    }
    if (c == ':' && !quoted_name && ArnResourceTypeAt(text, name_begin)) continue;
    if (name_begin >= from && NvPinName(name)) {
      std::size_t o = v;
      while (o < n && NvBlank(text[o]) && o - v < 64) ++o;
      NvReadValue pin;
      if (o < n && NvQuote(text[o]) ? NvReadLiteral(text, o, pin, false)
                                    : (NvReadBare(text, o, false, pin), true)) {
        if (NvPinDigits(pin.joined)) {
          NvEmit(pin, out);
          continue;
        }
      }
    }
    if (name_begin >= from && NvCredentialContainer(name)) {
      std::size_t o = v;
      while (o < n && (NvBlank(text[o]) || text[o] == '\n' || text[o] == '\r') && o - v < 64) ++o;
      if (o < n && text[o] == '{') {
        NvReadContainerObject(text, o, out, NvTokensContainer(name));
        continue;
      }
      // YAML's mapping on the lines below: the key ends its line.
      if (c == ':' && o > v && NvStartsLine(text, name_begin)) {
        std::size_t k = v;
        while (k < o && NvBlank(text[k])) ++k;
        if (k < o && (text[k] == '\n' || text[k] == '\r')) {
          while (k < n && text[k] != '\n') ++k;
          NvReadContainerMapping(text, name_begin, k + 1, out);
          continue;
        }
      }
    }
    if (name_begin < from || !(by_label || paired != CredentialName::kNone ||
                               label_kind != CredentialName::kNone || NvMayNameCredential(name))) {
      continue;
    }
    CredentialName kind = by_label                              ? CredentialName::kNone
                          : paired != CredentialName::kNone     ? paired
                          : label_kind != CredentialName::kNone ? label_kind
                                                                : KindOfCredentialName(name);
    // "Pwd" is the shell's working directory alone, but a password as a
    // member of a connection string ("...;Uid=app;Pwd=...;") or of a URL's
    // query ("?user=app&pwd=...", unless it holds a directory: see below).
    const bool pwd_query = kind == CredentialName::kNone && c == '=' && name_begin > 0 &&
                           (text[name_begin - 1] == '?' || text[name_begin - 1] == '&') &&
                           EqualFoldAscii(name, "pwd");
    if (pwd_query || (kind == CredentialName::kNone && c == '=' && name_begin > 0 &&
                      text[name_begin - 1] == ';' && EqualFoldAscii(name, "pwd"))) {
      kind = CredentialName::kPassword;
    }
    // So it is as a key of an INI file's section (odbc.ini's "[prod]" then
    // "PWD=..."), where no shell sets its directory.
    if (kind == CredentialName::kNone && c == '=' && EqualFoldAscii(name, "pwd") &&
        NvStartsLine(text, name_begin) && NvInIniSection(text, name_begin)) {
      kind = CredentialName::kPassword;
    }
    // And a password as an object's member given a string literal ("pwd:
    // \"...\"", as MongoDB's createUser takes it), where a path is the
    // directory.
    const bool pwd_member =
        kind == CredentialName::kNone && c == ':' && EqualFoldAscii(name, "pwd");
    if (pwd_member) kind = CredentialName::kPassword;
    // A default given inside a block whose label names a credential
    // (HCL's variable "db_password" { default = "..." }).
    if (by_label) {
      kind = NvBlockLabelKind(text, name_begin);
      if (kind == CredentialName::kNone) kind = NvLookupKeyKind(text, from, name_begin);
    }
    if (kind != CredentialName::kNone && !quoted_name &&
        (NvPublicKeyLabel(text, name_begin, name) ||
         IsTestVerdict(text.substr(0, name_begin), name))) {
      kind = CredentialName::kNone;
    }
    if (kind == CredentialName::kNone) continue;
    std::size_t blanks = 0;
    while (v < n && NvBlank(text[v]) && blanks < kNvMaxAlignBlanks) {
      ++v;
      ++blanks;
    }
    if (v >= n) break;
    NvReadValue value;
    // A literal inside the constructors that hold it, as debug output and
    // code write one (Rust's Some("..."), String::from("..."), Java's
    // Optional.of("...")).
    for (std::size_t w = v, depth = 0; depth < 3; ++depth) {
      bool wrapped = false;
      for (std::string_view ctor : kNvValueWrappers) {
        if (text.substr(w, ctor.size()) == ctor) {
          w += ctor.size();
          wrapped = true;
          break;
        }
      }
      if (!wrapped) break;
      if (w < n && NvQuote(text[w])) {
        v = w;
        break;
      }
    }
    // PHP's var_dump prints a member's value on the line below its key,
    // after its type and length ("[\"password\"]=>\n  string(15) \"...\"").
    if (c == '=' && v > s + 1 && text[v - 1] == '>' && v < n &&
        (text[v] == '\n' || text[v] == '\r')) {
      std::size_t k = v;
      while (k < n && (text[k] == '\n' || text[k] == '\r' || NvBlank(text[k])) && k - v < 64) ++k;
      if (text.substr(k, 7) == "string(") {
        k += 7;
        while (k < n && NvDigit(static_cast<unsigned char>(text[k]))) ++k;
        if (k + 2 < n && text[k] == ')' && text[k + 1] == ' ' && text[k + 2] == '"') v = k + 2;
      }
    }
    // A string literal's prefix (C#'s and Objective-C's "@", Python's "r",
    // "b", "u", "f", SQL's "N" and "E", C's "L") is none of its value.
    // PowerShell's here-string ("@\"" ending its line) is read whole below.
    if (v + 1 < n && NvQuote(text[v + 1]) &&
        std::string_view("@rbufNLE").find(text[v]) != std::string_view::npos &&
        !(text[v] == '@' && v + 2 < n && (text[v + 2] == '\n' || text[v + 2] == '\r'))) {
      ++v;
    }
    // A YAML anchor ("&pw") or the core string tag ("!!str") before the
    // value names or types it. A custom tag (CloudFormation's "!Ref") makes
    // the value a reference, and an alias ("*pw") is one: both are left to
    // the checks below.
    if (c == ':') {
      for (int k = 0; k < 2 && v < n; ++k) {
        std::size_t w = v;
        if (text[v] == '&') {
          ++w;
          while (w < n && NvNameByte(static_cast<unsigned char>(text[w]))) ++w;
          if (w == v + 1) break;
        } else if (text.substr(v, 5) == "!!str") {
          w = v + 5;
        } else {
          break;
        }
        if (w >= n || !NvBlank(text[w])) break;
        while (w < n && NvBlank(text[w])) ++w;
        if (w >= n || text[w] == '\n' || text[w] == '\r' || text[w] == '|' || text[w] == '>') break;
        v = w;
      }
    }
    const char first = text[v];
    if (NvOpensWordList(text.substr(v, 4))) {
      // A list of words ("%w[deploy pw]", "qw(deploy pw)"): its first word
      // is the account, and the password its last (word-list-credential).
      continue;
    } else if (NvReadQuoteOperator(text, v, value)) {
      // Read whole.
    } else if (first == '<' && text.substr(v, 2) == "<<") {
      // A heredoc of more lines than one: a text, or a password among them.
      continue;
    } else if (NvQuote(first)) {
      if (!NvReadLiterals(text, v, false, value)) continue;
    } else if (c == ':' && (first == '|' || first == '>') && NvStartsLine(text, name_begin)) {
      // A YAML block scalar: the lines below, more indented than the name.
      if (!NvReadBlockScalar(text, name_begin, v, value)) continue;
    } else if (first == '$' && v + 1 < n && text[v + 1] == '\'') {
      // The shell's $'...', as printf %q and declare -p write a value:
      // backslashes escape within it.
      if (!NvReadLiteral(text, v + 1, value, true)) continue;
      value.quoted = true;
    } else if (first == '{' && c == '=' && name_begin > 0 && text[name_begin - 1] == ';') {
      // ODBC's braced value of a connection string's member
      // ("...;PWD={p;w}}d};"): to the brace that closes it, "}}" being one.
      std::size_t k = v + 1;
      while (k < n && k - v <= kNvMaxValueBytes && text[k] != '\n') {
        if (text[k] == '}') {
          if (k + 1 < n && text[k + 1] == '}') {
            value.joined += '}';
            k += 2;
            continue;
          }
          break;
        }
        value.joined += text[k];
        ++k;
      }
      if (k >= n || text[k] != '}' || k == v + 1) continue;
      value.pieces.push_back({v + 1, k});
      value.quoted = true;
      value.end = k + 1;
    } else if (first == '(') {
      // A parenthesised value: literals, also over lines.
      std::size_t k = v + 1;
      while (k < n && k - v < kNvMaxAlignBlanks &&
             (NvBlank(text[k]) || text[k] == '\n' || text[k] == '\r'))
        ++k;
      if (k >= n || !NvQuote(text[k]) || !NvReadLiterals(text, k, true, value)) continue;
    } else {
      // A bare value: YAML's "name: value" runs to the line's end, and
      // wants a blank after the colon (a time, a URL, a scope have none).
      if (c == ':' && text[s + 1] != '=' && blanks == 0 && !quoted_name &&
          !NvInStructPrint(text, name_begin, kind)) {
        continue;
      }
      // A password scheme's braces ("{SSHA}…") open no mapping.
      const bool scheme = first == '{' && v + 2 < n && text[v + 1] >= 'A' && text[v + 1] <= 'Z';
      if (first == '\n' || first == '\r' || first == '|' || first == '>' ||
          (first == '{' && !scheme) || first == '[' || first == '&' || first == '*' ||
          first == '#' || first == '!' || first == ',') {
        continue;
      }
      // So does a label's ("auth token: ..."), a word or two before the
      // name on its line, as a tool or a person writes what they show.
      std::size_t label = name_begin;
      if (c == ':' && !quoted_name) {
        while (label > from && name_begin - label < 24 &&
               (NvAsciiLetter(static_cast<unsigned char>(text[label - 1])) ||
                text[label - 1] == ' ')) {
          --label;
        }
      }
      // (A declaration's type is no label: "let apiKey: String = ...".)
      const auto no_assignment_after = [&] {
        const std::size_t eol = text.find('\n', v);
        const std::size_t len = eol == std::string_view::npos ? eol : eol - v;
        return text.substr(v, len).find('=') == std::string_view::npos;
      };
      const bool yaml =
          c == ':' && text[s + 1] != '=' && !quoted_name &&
          (NvStartsLine(text, name_begin) || (label < name_begin && text[name_begin - 1] == ' ' &&
                                              NvStartsLine(text, label) && no_assignment_after()));
      NvReadBare(text, v, yaml, value);
      // A name that pairs an account with its password ("user/pass: admin
      // / Xk7..") gives both, the password after the slash.
      if (kind == CredentialName::kPassword && name_begin > from + 1 &&
          text[name_begin - 1] == '/' &&
          NvAsciiLetter(static_cast<unsigned char>(text[name_begin - 2])) &&
          !value.pieces.empty()) {
        std::size_t k = value.end;
        while (k < n && NvBlank(text[k])) ++k;
        if (k > value.end && k + 1 < n && text[k] == '/' && NvBlank(text[k + 1])) {
          ++k;
          while (k < n && NvBlank(text[k])) ++k;
          NvReadValue second;
          NvReadBare(text, k, false, second);
          if (!second.pieces.empty()) value = std::move(second);
        }
      }
      // A configuration line's password ("remotepass = correct horse
      // battery", blanks around the "=" as no shell writes them) runs to the
      // line's end: a passphrase of words is one value. Code's right-hand
      // sides ("token if ok else None", "a + b") are left to the first word.
      if (!yaml && kind == CredentialName::kPassword && c == '=' && s > 0 && NvBlank(text[s - 1]) &&
          NvStartsLine(text, name_begin) && value.end < n && NvBlank(text[value.end])) {
        NvReadValue line;
        NvReadBare(text, v, true, line);
        // Two pieces, the first word and the rest: the rule that reads the
        // first word alone keeps it, and the rest goes beside it.
        // A line at its line's start, or a key of an INI section, is a
        // configuration file's, whose words are the password's whatever
        // they are; so are a phrase's by its name.
        std::size_t indent = name_begin;
        while (indent > 0 && NvBlank(text[indent - 1])) --indent;
        const auto plain_words = [&] {
          return indent == 0 || text[indent - 1] == '\n' || text[indent - 1] == '+' ||
                 ContainsFoldAscii(name, "phrase") || NvInIniSection(text, name_begin);
        };
        if (line.pieces.size() == 1 && NvPassphraseWords(line.joined, plain_words())) {
          std::size_t rest = value.pieces.back().end;
          while (rest < line.pieces[0].end && NvBlank(text[rest])) ++rest;
          line.pieces = {value.pieces.back(), {rest, line.pieces[0].end}};
          value = std::move(line);
        }
      }
    }
    if (value.pieces.empty()) continue;
    // A PowerShell variable given what a cmdlet returns ("$pw =
    // ConvertTo-SecureString ...", "$env:TOKEN = Get-Secret ..."): the
    // command's name, not a value.
    if (!value.quoted && c == '=' && PowerShellCmdlet(value.joined) &&
        PowerShellSigilBefore(text.substr(0, name_begin))) {
      resume = value.end;
      continue;
    }
    // A bare value holds a letter or a digit: "(" or "-" alone is syntax.
    if (!value.quoted && std::none_of(value.joined.begin(), value.joined.end(), [](char ch) {
          return NvAsciiLetter(static_cast<unsigned char>(ch)) ||
                 NvDigit(static_cast<unsigned char>(ch));
        })) {
      continue;
    }
    if (pwd_member && (!value.quoted || value.joined.find_first_of("/\\~") != std::string::npos)) {
      continue;
    }
    if (pwd_query && (value.joined.find_first_of("/\\~") != std::string::npos ||
                      value.joined.starts_with("%2F") || value.joined.starts_with("%2f"))) {
      continue;
    }
    const bool appended_to_found =
        c == '=' && name_end + 1 == s &&
        std::find(found_names.begin(), found_names.end(), name) != found_names.end() &&
        LiteralPassword(value.joined, value.quoted);
    if (appended_to_found || NvJudgeByName(kind, value)) {
      NvEmit(value, out);
      found_names.push_back(name);
    }
    // A document held in the value ('{"bearer": {...}}') is read for the
    // assignments of its own members too.
    if (value.joined.empty() || (value.joined.front() != '{' && value.joined.front() != '[')) {
      resume = value.end;
    }
    // A plan's change of the value ("admin_password = \"...\" -> \"...\""):
    // the new one is the name's value too.
    if (value.quoted) {
      std::size_t k = value.end;
      while (k < n && NvBlank(text[k])) ++k;
      if (k + 3 < n && text[k] == '-' && text[k + 1] == '>' && NvBlank(text[k + 2])) {
        k += 3;
        while (k < n && NvBlank(text[k])) ++k;
        NvReadValue next;
        if (k < n && NvQuote(text[k]) && NvReadLiterals(text, k, false, next) &&
            !next.pieces.empty()) {
          if (NvJudgeByName(kind, next)) NvEmit(next, out);
          resume = std::max(resume, next.end);
        }
      }
    }
  }
}

// XML: an element named by the lexicon ("<password>...</password>") and an
// element whose key or name attribute holds such a name and whose value
// attribute holds the value ("<add key=\"ClearTextPassword\" value=\"...\"/>",
// "<property name=\"password\" value=\"...\"/>"). Attributes named so
// ("password=\"...\"") are assignments already.
bool NvXmlNameByte(unsigned char c) { return NvNameByte(c) || c == ':'; }

// The value of attribute `attr` in tag text[b, e), as [vb, ve).
bool NvXmlAttribute(std::string_view text, std::size_t b, std::size_t e, std::string_view attr,
                    std::size_t& vb, std::size_t& ve) {
  for (std::size_t at = text.substr(b, e - b).find(attr); at != std::string_view::npos;
       at = text.substr(b, e - b).find(attr, at + 1)) {
    const std::size_t p = b + at;
    if (p == 0) continue;
    // The attribute in a namespace ("android:value", as Android's
    // manifest writes its meta-data): its prefix follows the blank.
    std::size_t lead = p;
    if (text[lead - 1] == ':') {
      --lead;
      while (lead > b && NvAsciiLetter(static_cast<unsigned char>(text[lead - 1])) &&
             p - lead < 16) {
        --lead;
      }
      if (lead + 1 == p) continue;
    }
    // Attributes stand a blank apart, or each on a line of its own.
    if (lead == 0 || !(NvBlank(text[lead - 1]) || text[lead - 1] == '\n')) continue;
    std::size_t i = p + attr.size();
    if (i + 1 >= e || text[i] != '=' || (text[i + 1] != '"' && text[i + 1] != '\'')) continue;
    const char q = text[i + 1];
    const std::size_t close = text.find(q, i + 2);
    if (close == std::string_view::npos || close >= e) return false;
    vb = i + 2;
    ve = close;
    return true;
  }
  return false;
}

// Judges the quoted value text[vb, ve) by the credential name `kind`.
void NvJudgeQuoted(std::string_view text, CredentialName kind, std::size_t vb, std::size_t ve,
                   std::vector<Match>& out) {
  NvReadValue v = NvOnePiece(text, vb, ve, true);
  v.end = ve;
  if (NvJudgeByName(kind, v)) NvEmit(v, out);
}

void NvFindXml(std::string_view text, std::size_t from, std::vector<Match>& out) {
  const std::size_t n = text.size();
  for (std::size_t lt = text.find('<', from); lt != std::string_view::npos && lt + 1 < n;
       lt = text.find('<', lt + 1)) {
    std::size_t i = lt + 1;
    if (!NvAsciiLetter(static_cast<unsigned char>(text[i]))) continue;
    while (i < n && i - lt <= kNvMaxNameBytes && NvXmlNameByte(static_cast<unsigned char>(text[i])))
      ++i;
    if (i >= n) return;
    const std::string_view name = text.substr(lt + 1, i - lt - 1);
    if (text[i] == '>' && name == "key") {
      // A property list's <key>NAME</key> and the <string> after it.
      const std::size_t kb = i + 1;
      std::size_t ke = kb;
      while (ke < n && ke - kb <= kNvMaxNameBytes && text[ke] != '<' && text[ke] != '\n') ++ke;
      if (ke >= n || text.compare(ke, 6, "</key>") != 0) continue;
      const std::string_view key = text.substr(kb, ke - kb);
      if (!NvMayNameCredential(key)) continue;
      const CredentialName kind = KindOfCredentialName(key);
      if (kind == CredentialName::kNone) continue;
      std::size_t j = ke + 6;
      while (j < n && j - ke < kNvMaxAlignBlanks &&
             (NvBlank(text[j]) || text[j] == '\n' || text[j] == '\r')) {
        ++j;
      }
      if (j + 8 >= n || text.compare(j, 8, "<string>") != 0) continue;
      const std::size_t vb = j + 8;
      std::size_t ve = vb;
      while (ve < n && ve - vb <= kNvMaxValueBytes && text[ve] != '<' && text[ve] != '\n') ++ve;
      if (ve == vb || text.compare(ve, 9, "</string>") != 0) continue;
      NvJudgeQuoted(text, kind, vb, ve, out);
      lt = ve;
      continue;
    }
    if (text[i] == '>') {
      // <name>value</name>, the value on the element's line.
      if (!NvMayNameCredential(name)) continue;
      const CredentialName kind = KindOfCredentialName(name);
      if (kind == CredentialName::kNone) continue;
      const std::size_t vb = i + 1;
      // To the closing tag: a value may hold "<" (from XML's character
      // data), though an element inside is no value, bar Windows' <Value>.
      if (vb < n && text[vb] == '<' && text.compare(vb, 7, "<Value>") != 0) continue;
      std::size_t ve = vb;
      while (ve < n && ve - vb <= kNvMaxValueBytes && text[ve] != '\n' &&
             !(text[ve] == '<' && ve + 1 < n && text[ve + 1] == '/')) {
        ++ve;
      }
      if (ve == vb || (ve < n && text[ve] == '\n') ||
          (vb + 7 <= n && text.compare(vb, 7, "<Value>") == 0)) {
        // The value in a child element of its own, as Windows' answer
        // files write it (<AdministratorPassword><Value>…</Value>).
        std::size_t c = vb;
        while (c < n && c - vb < kNvMaxAlignBlanks &&
               (NvBlank(text[c]) || text[c] == '\n' || text[c] == '\r')) {
          ++c;
        }
        if (c + 7 < n && text.compare(c, 7, "<Value>") == 0) {
          const std::size_t cb = c + 7;
          std::size_t ce = cb;
          while (ce < n && ce - cb <= kNvMaxValueBytes && text[ce] != '<' && text[ce] != '\n') ++ce;
          // "%VAR%" is a variable of Windows' setup, not its value.
          const bool variable = ce - cb > 2 && text[cb] == '%' && text[ce - 1] == '%';
          if (ce > cb && !variable && text.compare(ce, 8, "</Value>") == 0) {
            NvJudgeQuoted(text, kind, cb, ce, out);
            lt = ce;
          }
        }
        continue;
      }
      if (ve + 2 + name.size() >= n || text.compare(ve, 2, "</") != 0 ||
          text.compare(ve + 2, name.size(), name) != 0 || text[ve + 2 + name.size()] != '>') {
        continue;
      }
      NvJudgeQuoted(text, kind, vb, ve, out);
      lt = ve;
      continue;
    }
    // A tag with attributes, on its line, or with each attribute on a line
    // of its own (as Android's manifest and formatters write them).
    const bool lines_apart = text[i] == '\n' || text[i] == '\r';
    if (!NvBlank(text[i]) && !lines_apart) continue;
    std::size_t gt = i;
    while (gt < n && gt - lt <= 2 * kNvMaxValueBytes && text[gt] != '>' &&
           (text[gt] != '\n' || lines_apart)) {
      ++gt;
    }
    if (gt >= n || text[gt] != '>') continue;
    // <name attr="...">value</name>: an element named by the lexicon whose
    // attributes say how its value is written (<Pass encoding="base64">).
    if (NvMayNameCredential(name) && text[gt - 1] != '/') {
      const CredentialName kind = KindOfCredentialName(name);
      const std::size_t vb = gt + 1;
      std::size_t ve = vb;
      while (ve < n && ve - vb <= kNvMaxValueBytes && text[ve] != '<' && text[ve] != '\n') ++ve;
      if (kind != CredentialName::kNone && ve > vb && ve + 2 + name.size() < n &&
          text.compare(ve, 2, "</") == 0 && text.compare(ve + 2, name.size(), name) == 0 &&
          text[ve + 2 + name.size()] == '>') {
        NvJudgeQuoted(text, kind, vb, ve, out);
        lt = ve;
        continue;
      }
    }
    std::size_t vb = 0, ve = 0, kb = 0, ke = 0;
    // The value attribute, or what a <meta> element names holds.
    if (!NvXmlAttribute(text, i, gt, "value", vb, ve) &&
        !(name == "meta" && NvXmlAttribute(text, i, gt, "content", vb, ve))) {
      // Or the element's text, on its line, when its name or key
      // attribute names a credential (Android's <string
      // name="api_token">...</string>, <entry key="password">...</entry>).
      if (text[gt - 1] == '/' || (!NvXmlAttribute(text, i, gt, "name", kb, ke) &&
                                  !NvXmlAttribute(text, i, gt, "key", kb, ke))) {
        continue;
      }
      const std::string_view key = text.substr(kb, ke - kb);
      const CredentialName kind =
          NvMayNameCredential(key) ? KindOfCredentialName(key) : CredentialName::kNone;
      if (kind == CredentialName::kNone) continue;
      const std::size_t tb = gt + 1;
      std::size_t te = tb;
      while (te < n && te - tb <= kNvMaxValueBytes && text[te] != '<' && text[te] != '\n') ++te;
      if (te > tb && te + 2 + name.size() < n && text.compare(te, 2, "</") == 0 &&
          text.compare(te + 2, name.size(), name) == 0 && text[te + 2 + name.size()] == '>') {
        NvJudgeQuoted(text, kind, tb, te, out);
        lt = te;
      }
      continue;
    }
    // An HTML form's password field holds a password whatever its name.
    if (std::size_t tb = 0, te = 0; EqualFoldAscii(name, "input") && ve > vb &&
                                    NvXmlAttribute(text, i, gt, "type", tb, te) &&
                                    EqualFoldAscii(text.substr(tb, te - tb), "password")) {
      NvJudgeQuoted(text, CredentialName::kPassword, vb, ve, out);
      lt = gt;
      continue;
    }
    if (!NvXmlAttribute(text, i, gt, "key", kb, ke) &&
        !NvXmlAttribute(text, i, gt, "name", kb, ke)) {
      continue;
    }
    const std::string_view key = text.substr(kb, ke - kb);
    if (!NvMayNameCredential(key)) continue;
    const CredentialName kind = KindOfCredentialName(key);
    if (kind == CredentialName::kNone || ve == vb) continue;
    NvJudgeQuoted(text, kind, vb, ve, out);
    lt = gt;
  }
}

// Whether the quote at text[q] opens the source list of a Content-Security-
// Policy directive ("script-src 'self' 'nonce-...' 'sha256-...'"): quoted
// sources apart by blanks, as adjacent literals are written, but a list of
// public ones that no language joins.
bool NvOpensCspSources(std::string_view text, std::size_t q) {
  std::size_t k = q;
  while (k > 0 && NvBlank(text[k - 1])) --k;
  if (k == q) return false;
  constexpr std::string_view kDirective = "-src";
  return k >= kDirective.size() &&
         EqualFoldAscii(text.substr(k - kDirective.size(), kDirective.size()), kDirective);
}

// Whether a list that closes at `at` (after blanks) is joined into one
// string with nothing between its items: a join over "" after it, or the
// empty separator as the join's last argument (Go's strings.Join).
bool NvJoinedAfter(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && i - at < 64 && (NvBlank(text[i]) || text[i] == '\n' || text[i] == '\r'))
    ++i;
  if (i >= text.size() || (text[i] != ']' && text[i] != ')' && text[i] != '}')) return false;
  ++i;
  while (i < text.size() && (text[i] == ')' || text[i] == ']')) ++i;
  const std::string_view rest = text.substr(i, 40);
  static constexpr WordList kJoins = {".join(\"\")",
                                      ".join('')",
                                      ".joinToString(\"\")",
                                      ".joinToString(separator = \"\")",
                                      ".concat()",
                                      ".joined()",
                                      ".joined(separator: \"\")",
                                      ".mkString",
                                      ", \"\")",
                                      ", '')",
                                      ".collect(Collectors.joining())",
                                      ".join(\"\\\"\\\"\")"};
  for (std::string_view j : kJoins) {
    if (rest.starts_with(j)) return true;
  }
  // Ruby's join with no argument.
  return rest.starts_with(".join") &&
         (rest.size() == 5 || !(NvNameByte(static_cast<unsigned char>(rest[5])) || rest[5] == '('));
}

// Literals joined into one value with no name before them: judged as one
// token, since each piece alone is too short to look random.
void NvFindJoinedLiterals(std::string_view text, std::size_t from, std::vector<Match>& out) {
  // The next quote of each kind, found by memchr: most texts hold few.
  std::array<std::size_t, 3> next{};
  static constexpr char kQuotes[] = {'"', '\'', '`'};
  const auto find = [&](std::size_t k, std::size_t at) {
    const void* p =
        at < text.size() ? std::memchr(text.data() + at, kQuotes[k], text.size() - at) : nullptr;
    next[k] = p == nullptr ? text.size()
                           : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
  };
  for (std::size_t k = 0; k < 3; ++k) find(k, from);
  std::size_t i = from;
  while (true) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (next[k] < i) find(k, i);
    }
    const std::size_t q = std::min({next[0], next[1], next[2]});
    if (q >= text.size()) return;
    const bool paren = q > 0 && text[q - 1] == '(';
    const bool listed = q > 0 && (text[q - 1] == '[' || paren || text[q - 1] == '{');
    // The calls whose arguments are joined into one string: Rust's
    // concat!, SQL's and spreadsheets' CONCAT, R's paste0, a join over ""
    // (Java's String.join("", ...), Python's "".join([...])).
    bool commas = false;
    // The credential name a joining call is assigned to ("api_token <-
    // paste0(...)"): the pieces are then judged as that name's value.
    CredentialName named = CredentialName::kNone;
    {
      std::size_t k = q;
      if (k > 0 && text[k - 1] == '[') --k;
      if (k > 1 && text[k - 1] == '(' && text[k - 2] == '(') --k;
      if (k > 0 && text[k - 1] == '(') {
        --k;
        if (k > 0 && text[k - 1] == '!') --k;
        while (k > 0 && NvBlank(text[k - 1])) --k;  // PowerShell's "-join (".
        // A function or a method ("string.Concat(", "strings.Join(").
        const auto called = [&](std::string_view f) {
          return k >= f.size() && EqualFoldAscii(text.substr(k - f.size(), f.size()), f) &&
                 (k == f.size() || text[k - f.size() - 1] == '.' ||
                  !NvNameByte(static_cast<unsigned char>(text[k - f.size() - 1])));
        };
        commas = called("concat") || called("paste0") || called("-join") ||
                 ((called("implode") || called("join")) &&
                  (text.substr(q).starts_with("\"\",") || text.substr(q).starts_with("'',")));
        // "".join(...) and String.join("", ...): a join whose separator is
        // empty.
        if (!commas && k >= 4 && text.substr(k - 4, 4) == "join") {
          const std::string_view before = text.substr(0, k - 4);
          commas = before.ends_with("\"\".") || before.ends_with("''.") ||
                   text.substr(q).starts_with("\"\",") || text.substr(q).starts_with("'',");
        }
        if (commas) {
          // Back over the callee ("paste0", "String.join", "\"\".join").
          std::size_t b = k;
          while (b > 0 && k - b < 64 &&
                 (NvNameByte(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '.' ||
                  text[b - 1] == '"' || text[b - 1] == '\'')) {
            --b;
          }
          while (b > 0 && NvBlank(text[b - 1])) --b;
          std::size_t sep = b;
          if (b >= 2 && text[b - 2] == '<' && text[b - 1] == '-') {
            sep = b - 2;
          } else if (b >= 1 && text[b - 1] == '=') {
            sep = b - 1;
          }
          bool quoted_name = false;
          std::size_t name_begin = sep;
          const std::string_view name =
              sep < b ? NvNameEndingAt(text, sep, quoted_name, name_begin) : std::string_view();
          if (NvMayNameCredential(name)) named = KindOfCredentialName(name);
        }
      }
    }
    // A literal with no backslash that nothing joins to another is no
    // value of several pieces, and is passed over unread.
    {
      const char quote = text[q];
      const std::size_t reach = std::min(text.size(), q + kNvMaxValueBytes + 1);
      const std::size_t k = FindFirstOfFour(text, q + 1, reach, quote, '\\', '\n', '\r');
      const bool closed = k < reach && text[k] == quote;
      const bool plain = !(k < reach && text[k] == '\\');
      if (plain) {
        if (!closed) {
          i = q + 1;
          continue;
        }
        if (NvNextJoined(text, k + 1, paren, commas || listed) == std::string_view::npos) {
          i = k + 1;
          continue;
        }
      }
    }
    NvReadValue v;
    if (!NvReadLiterals(text, q, paren, v, commas)) {
      i = q + 1;
      continue;
    }
    // A list of literals that a join over "" follows ("[...].join(\"\")",
    // "listOf(...).joinToString(\"\")", "strings.Join([]string{...}, \"\")").
    if (!commas && q > 0 && (text[q - 1] == '[' || text[q - 1] == '(' || text[q - 1] == '{')) {
      NvReadValue listed;
      if (NvReadLiterals(text, q, true, listed, true) && listed.pieces.size() >= 2 &&
          NvJoinedAfter(text, listed.end)) {
        v = std::move(listed);
      }
    }
    i = v.end;
    if (!v.joined_many || v.pieces.size() < 2 || NvOpensCspSources(text, q)) continue;
    if (named != CredentialName::kNone ? NvJudgeByName(named, v)
                                       : v.joined.size() >= 16 && LooksGenerated(v.joined) &&
                                             ShannonEntropy(v.joined) >= 3.5) {
      NvEmit(v, out);
      continue;
    }
    // Else by the name the joined value is given on its line ("token =
    // [...].join(\"\")", "apiKey := strings.Join(...)").
    std::size_t ls = q;
    while (ls > from && text[ls - 1] != '\n' && q - ls < 256) --ls;
    const std::size_t sep = text.substr(ls, q - ls).find_last_of("=:");
    if (sep == std::string_view::npos || sep == 0) continue;
    std::size_t name_end = ls + sep;
    if (text[name_end - 1] == ':') --name_end;
    bool quoted_name = false;
    std::size_t name_begin = name_end;
    const std::string_view name = NvNameEndingAt(text, name_end, quoted_name, name_begin);
    if (name_begin < from || !NvMayNameCredential(name)) continue;
    const CredentialName kind = KindOfCredentialName(name);
    if (kind != CredentialName::kNone && NvJudgeByName(kind, v)) NvEmit(v, out);
  }
}

// The literal at text[q] as the value of the credential that the name
// text[o, close) names, the two paired as a call's arguments or a tuple's
// members are: emitted when the name names a credential and the value is
// one. `one_word`: a message beside a word ("t.Errorf(\"password\", \"want
// %s\")") is no value, as a setter's holds no blank. Moves `q` to the last
// byte of a literal read.
void NvJudgePairedLiteral(std::string_view text, std::size_t o, std::size_t close, bool one_word,
                          std::size_t& q, std::vector<Match>& out) {
  const std::string_view paired = text.substr(o, close - o);
  const CredentialName kind =
      NvMayNameCredential(paired) ? KindOfCredentialName(paired) : CredentialName::kNone;
  NvReadValue v;
  if (kind == CredentialName::kNone || !NvReadLiterals(text, q, false, v)) return;
  // A literal that holds a quoted literal, as generated code is given one
  // (buildConfigField's "\"...\""): the inner value is judged.
  NvReadValue judged = v;
  if (judged.joined.size() > 2 && judged.joined.front() == '"' && judged.joined.back() == '"') {
    judged.joined = judged.joined.substr(1, judged.joined.size() - 2);
  }
  if ((!one_word || v.joined.find_first_of(" \t") == std::string::npos) &&
      NvJudgeByName(kind, judged)) {
    NvEmit(v, out);
  }
  q = v.end - 1;
}

// Calls that give a lookup's fallback, as written before the literal:
// Rust's Result and Option, Java's Optional, Scala's Option.
constexpr WordList kNvFallbackCalls = {
    ".unwrap_or(", ".unwrap_or_else(|_| ", ".unwrap_or_else(|| ", ".orElse(", ".getOrElse(",
};

// Where the fallback call that ends at `at` (a literal's opening quote,
// blanks before it passed) begins; 0 when none of the table ends there.
std::size_t NvFallbackCallBefore(std::string_view text, std::size_t from, std::size_t at) {
  if (at == from || (text[at - 1] != '(' && text[at - 1] != ' ')) return 0;
  for (std::string_view call : kNvFallbackCalls) {
    if (at >= from + call.size() + 1 && text.substr(at - call.size(), call.size()) == call) {
      return at - call.size();
    }
  }
  return 0;
}

// Verbs that begin the name of a call that reads, checks or removes a
// credential: its argument names one ("getToken(\"github\")",
// "hasPassword(\"admin\")") rather than giving its value.
constexpr WordList kNvReadingVerbs = {
    "get",    "has",    "is",       "find",     "fetch",  "load",     "read",    "lookup",
    "delete", "remove", "revoke",   "validate", "verify", "check",    "require", "parse",
    "decode", "list",   "describe", "mask",     "redact", "generate", "rotate",  "create",
};

// Whether a call of this name takes a credential as its first argument: a
// setter's or a builder's method named for it ("apiKey", "setPassword",
// "WithAPIKey", "bearer_auth") or a credential's type ("ApiKeyCredential",
// "OAuth2BearerToken"), and no verb of reading before it.
bool NvCalleeTakesCredential(std::string_view callee) {
  // A type of a pair of them ("BearerTokens(access, refresh)") takes one first.
  const std::string_view one =
      callee.size() > 4 && callee.back() == 's' ? callee.substr(0, callee.size() - 1) : callee;
  if (!NvMayNameCredential(callee) || (KindOfCredentialName(callee) == CredentialName::kNone &&
                                       KindOfCredentialName(one) == CredentialName::kNone)) {
    return false;
  }
  for (std::string_view verb : kNvReadingVerbs) {
    if (callee.size() > verb.size() && EqualFoldAscii(callee.substr(0, verb.size()), verb)) {
      const auto next = static_cast<unsigned char>(callee[verb.size()]);
      if ((next >= 'A' && next <= 'Z') || next == '_') return false;
    }
  }
  return true;
}

// Where the name of the function or method that `at` (the start of the
// line holding a "return") lies in, when the line above declares it: a
// definition keyword of the table, then the name and its "(" ("def
// api_key():", "func authToken() string {", "fn api_secret() -> &str {").
constexpr WordList kNvDefinitionWords = {"def ", "func ", "fn ", "function "};

std::string_view NvDefinedNameAbove(std::string_view text, std::size_t from, std::size_t at) {
  if (at <= from + 1) return {};
  const std::size_t line_end = at - 1;  // The "\n" that ends the line above.
  std::size_t b = line_end;
  while (b > from && text[b - 1] != '\n') --b;
  const std::string_view line = text.substr(b, line_end - b);
  for (std::string_view word : kNvDefinitionWords) {
    const std::size_t k = line.find(word);
    if (k == std::string_view::npos || (k > 0 && !NvBlank(line[k - 1]))) continue;
    std::size_t e = k + word.size();
    const std::size_t name_begin = e;
    while (e < line.size() && NvNameByte(static_cast<unsigned char>(line[e]))) ++e;
    if (e > name_begin && e < line.size() && line[e] == '(') {
      return line.substr(name_begin, e - name_begin);
    }
  }
  return {};
}

// The literal at `q` as the value of a credential of `kind`, kept when it
// is one piece (no blank) its name vouches for; `q` then points at its last
// byte. False, `q` as it was, when no credential's literal stands there.
bool NvTakeOnePieceLiteral(std::string_view text, CredentialName kind, std::size_t& q,
                           std::vector<Match>& out) {
  NvReadValue v;
  if (kind == CredentialName::kNone || !NvReadLiterals(text, q, false, v)) return false;
  if (v.joined.find_first_of(" \t") == std::string::npos && NvJudgeByName(kind, v)) {
    NvEmit(v, out);
  }
  q = v.end - 1;
  return true;
}

// A credential name that begins its line and takes a quoted literal after
// blanks, as a call without parentheses does (Groovy and Gradle's
// `storePassword 'x'`, Ruby's `password "x"`).
void NvFindCallStyle(std::string_view text, std::size_t from, std::vector<Match>& out) {
  const std::size_t n = text.size();
  // The next quote of each kind, searched again only once passed: a text
  // of many quotes of one kind and none of the other (JSON) would otherwise
  // be read to its end at each quote.
  const auto after = [&](char c, std::size_t at) {
    const void* p = at < n ? std::memchr(text.data() + at, c, n - at) : nullptr;
    return p == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
  };
  std::size_t next_single = after('\'', from), next_double = after('"', from);
  for (std::size_t q = from; q < n; ++q) {
    if (next_single < q) next_single = after('\'', q);
    if (next_double < q) next_double = after('"', q);
    q = std::min(next_single, next_double);
    if (q >= n) return;
    // A setter's first two arguments, the name and its value
    // ("os.Setenv(\"API_TOKEN\", \"...\")", "define('AUTH_KEY', '...')",
    // Erlang's "{password, \"...\"}"): a name, quoted or bare, just after
    // the bracket that opens the call or the tuple, then a comma.
    std::size_t comma = q;
    while (comma > from && NvBlank(text[comma - 1])) --comma;
    // CMake's set(NAME "value"): the name and the value apart by blanks.
    if (comma < q) {
      std::size_t o = comma;
      while (o > from && comma - o < kNvMaxNameBytes &&
             NvNameByte(static_cast<unsigned char>(text[o - 1]))) {
        --o;
      }
      if (o < comma && o >= from + 4 && EqualFoldAscii(text.substr(o - 4, 4), "set(")) {
        NvJudgePairedLiteral(text, o, comma, true, q, out);
        continue;
      }
    }
    // A call named for the credential it takes, the literal its first
    // argument (".apiKey(\"...\")", "setPassword(\"...\")", "new
    // ApiKeyCredential(\"...\")"): such a name says what the call is about,
    // so the literal must look like a credential itself.
    if (comma > from && text[comma - 1] == '(') {
      const std::size_t e = comma - 1;
      std::size_t o = e;
      while (o > from && e - o < kNvMaxNameBytes &&
             (NvAsciiLetter(static_cast<unsigned char>(text[o - 1])) ||
              NvDigit(static_cast<unsigned char>(text[o - 1])) || text[o - 1] == '_')) {
        --o;
      }
      if (o < e && NvCalleeTakesCredential(text.substr(o, e - o))) {
        NvReadValue v;
        if (NvReadLiterals(text, q, false, v)) {
          std::size_t k = v.end;
          while (k < n && NvBlank(text[k])) ++k;
          // Hexadecimal of a key's length or a UUID given to a call that
          // names a key or a token ("setApiKey(...)") is that key, as
          // services without a prefix issue one.
          const auto issued_bare = [](std::string_view s) {
            return IsUuid(s) || (s.size() >= 32 && s.size() <= 64 &&
                                 std::all_of(s.begin(), s.end(), NvHexDigit) && LooksGenerated(s));
          };
          if (k < n && (text[k] == ',' || text[k] == ')' || text[k] == '.') &&
              (NvMemberCredential(v) ||
               (KindOfCredentialName(text.substr(o, e - o)) == CredentialName::kToken &&
                issued_bare(v.joined)))) {
            NvEmit(v, out);
          }
          q = v.end - 1;
        }
        continue;
      }
    }
    // The fallback of a lookup that failed ("env::var(\"API_TOKEN\")
    // .unwrap_or_else(|_| \"...\")", "Optional.ofNullable(System.getenv(
    // \"TOKEN\")).orElse(\"...\")"): the name is the lookup's literal, the
    // last one closed before the fallback on its line.
    if (const std::size_t fb = NvFallbackCallBefore(text, from, q); fb != 0) {
      std::size_t close = fb;
      while (close > from && text[close - 1] != '\n' &&
             !(text[close - 1] == ')' && close >= from + 2 && NvQuote(text[close - 2]))) {
        --close;
      }
      if (close > from + 2 && text[close - 1] == ')') {
        const std::size_t name_end = close - 2;
        std::size_t name_begin = name_end;
        while (name_begin > from && name_end - name_begin < kNvMaxNameBytes &&
               NvNameByte(static_cast<unsigned char>(text[name_begin - 1]))) {
          --name_begin;
        }
        const std::string_view name = text.substr(name_begin, name_end - name_begin);
        const CredentialName kind =
            name_begin > from && text[name_begin - 1] == text[name_end] && NvMayNameCredential(name)
                ? KindOfCredentialName(name)
                : CredentialName::kNone;
        if (NvTakeOnePieceLiteral(text, kind, q, out)) continue;
      }
    }
    // A value given by a block or a default (FactoryBot's `password {
    // "..." }`, RSpec's `let(:api_token) { "..." }`, a variable read with a
    // fallback: `process.env.API_TOKEN || "..."`, `?? "..."`, Kotlin's
    // `?: "..."`), or returned by a function named for it (a fixture's `def
    // api_key(): return "..."`): the name before the brace, the operator or
    // the definition names the literal.
    {
      std::size_t b = comma;
      std::size_t name_end = 0, name_begin = 0;
      if (b > from && text[b - 1] == '{') {
        --b;
        while (b > from && NvBlank(text[b - 1])) --b;
        // RSpec's let(:name): the symbol inside the parentheses; a lookup's
        // literal (Ruby's ENV.fetch("DB_PASSWORD") { "..." }).
        if (b > from && text[b - 1] == ')') --b;
        name_end = b;
        if (b > from + 1 && text[b] == ')' && NvQuote(text[b - 1])) {
          std::size_t k = b - 1;
          while (k > from && b - 1 - k < kNvMaxNameBytes &&
                 NvNameByte(static_cast<unsigned char>(text[k - 1]))) {
            --k;
          }
          if (k > from && text[k - 1] == text[b - 1] && k < b - 1) {
            name_begin = k;
            name_end = b - 1;
          }
        }
      } else if (b >= from + 2 && ((text[b - 1] == '|' && text[b - 2] == '|') ||
                                   (text[b - 1] == '?' && text[b - 2] == '?') ||
                                   (text[b - 1] == ':' && text[b - 2] == '?'))) {
        b -= 2;
        while (b > from && NvBlank(text[b - 1])) --b;
        name_end = b;
        // A lookup's literal ("System.getenv(\"DB_PASSWORD\") ?: ...").
        if (b > from + 2 && text[b - 1] == ')' && NvQuote(text[b - 2])) {
          std::size_t k = b - 2;
          while (k > from && b - 2 - k < kNvMaxNameBytes &&
                 NvNameByte(static_cast<unsigned char>(text[k - 1]))) {
            --k;
          }
          if (k > from && text[k - 1] == text[b - 2] && k < b - 2) {
            name_begin = k;
            name_end = b - 2;
          }
        }
      } else if (b >= from + 6 && text.substr(b - 6, 6) == "return" &&
                 (b == from + 6 || NvBlank(text[b - 7])) && NvStartsLine(text, b - 6)) {
        std::size_t line = b - 6;
        while (line > from && text[line - 1] != '\n') --line;
        const std::string_view defined = NvDefinedNameAbove(text, from, line);
        if (!defined.empty()) {
          name_begin = static_cast<std::size_t>(defined.data() - text.data());
          name_end = name_begin + defined.size();
        }
      }
      if (name_end > from && name_begin == 0) {
        name_begin = name_end;
        while (name_begin > from && name_end - name_begin < kNvMaxNameBytes &&
               NvNameByte(static_cast<unsigned char>(text[name_begin - 1]))) {
          --name_begin;
        }
      }
      if (name_end > name_begin) {
        const std::string_view name = text.substr(name_begin, name_end - name_begin);
        const CredentialName kind =
            NvMayNameCredential(name) ? KindOfCredentialName(name) : CredentialName::kNone;
        if (NvTakeOnePieceLiteral(text, kind, q, out)) continue;
      }
    }
    if (comma > from && text[comma - 1] == ',') {
      std::size_t c = comma - 1;
      while (c > from && NvBlank(text[c - 1])) --c;
      std::size_t o = c, close = c;
      const bool quoted = c > from && (text[c - 1] == '"' || text[c - 1] == '\'');
      if (quoted) close = o = c - 1;
      while (o > from && close - o < kNvMaxNameBytes &&
             NvNameByte(static_cast<unsigned char>(text[o - 1]))) {
        --o;
      }
      std::size_t b = o;
      if (quoted) b = o > from && text[o - 1] == text[close] ? o - 1 : close;
      while (b > from && NvBlank(text[b - 1])) --b;
      // An option's constant as a later argument ("curl_easy_setopt(h,
      // CURLOPT_KEYPASSWD, \"...\")", PHP's curl_setopt): capitals alone.
      const bool option =
          !quoted && b > from && text[b - 1] == ',' &&
          std::all_of(text.begin() + static_cast<std::ptrdiff_t>(o),
                      text.begin() + static_cast<std::ptrdiff_t>(close), [](char ch) {
                        return (ch >= 'A' && ch <= 'Z') || ch == '_' ||
                               NvDigit(static_cast<unsigned char>(ch));
                      });
      // A name after a literal first argument that says the value's type
      // (Gradle's resValue("string", "db_password", "...") and
      // buildConfigField("String", "API_KEY", "\"...\"")).
      const auto after_type = [&] {
        if (!quoted || b <= from || text[b - 1] != ',') return false;
        std::size_t k = b - 1;
        while (k > from && NvBlank(text[k - 1])) --k;
        if (k <= from || !NvQuote(text[k - 1])) return false;
        const char tq = text[k - 1];
        std::size_t t = k - 1;
        while (t > from && k - t < 32 && text[t - 1] != tq &&
               NvAsciiLetter(static_cast<unsigned char>(text[t - 1]))) {
          --t;
        }
        if (t <= from + 1 || text[t - 1] != tq || t == k - 1) return false;
        t -= 1;
        while (t > from && NvBlank(text[t - 1])) --t;
        return t > from && text[t - 1] == '(';
      };
      if (o < close && b < (quoted ? o : close) && b > from &&
          (text[b - 1] == '(' || text[b - 1] == '{' || option || after_type())) {
        NvJudgePairedLiteral(text, o, close, true, q, out);
        continue;
      }
    }
    std::size_t k = q;
    while (k > from && NvBlank(text[k - 1])) --k;
    if (k == q || k == from) continue;
    // R's "<-" assigns as "=" does.
    if (k >= from + 2 && text[k - 1] == '-' && text[k - 2] == '<') {
      k -= 2;
      while (k > from && NvBlank(text[k - 1])) --k;
    }
    const std::size_t name_end = k;
    while (k > from && name_end - k < kNvMaxNameBytes &&
           (NvAsciiLetter(static_cast<unsigned char>(text[k - 1])) ||
            NvDigit(static_cast<unsigned char>(text[k - 1])) || text[k - 1] == '_')) {
      --k;
    }
    // A C macro's definition ("#define API_SECRET \"...\"") names its value too.
    const auto defines = [&] {
      constexpr std::string_view kDefine = "#define";
      std::size_t d = k;
      while (d > from && NvBlank(text[d - 1])) --d;
      return d >= from + kDefine.size() && d < k &&
             text.substr(d - kDefine.size(), kDefine.size()) == kDefine &&
             NvStartsLine(text, d - kDefine.size());
    };
    // Kotlin's pair ("\"apiToken\" to \"...\""): the quoted name before "to".
    if (name_end - k == 2 && text.substr(k, 2) == "to" && k > from + 1 && NvBlank(text[k - 1])) {
      std::size_t c = k - 1;
      while (c > from && NvBlank(text[c - 1])) --c;
      if (c > from && (text[c - 1] == '"' || text[c - 1] == '\'')) {
        const std::size_t close = c - 1;
        std::size_t o = close;
        while (o > from && close - o < kNvMaxNameBytes && text[o - 1] != text[close] &&
               NvNameByte(static_cast<unsigned char>(text[o - 1]))) {
          --o;
        }
        if (o > from && text[o - 1] == text[close] && o < close) {
          NvJudgePairedLiteral(text, o, close, false, q, out);
          continue;
        }
      }
    }
    // A verb, then the name and the value as two literals apart by blanks
    // (Haskell's setEnv "API_TOKEN" "...", OCaml's Unix.putenv).
    if (k == name_end && k > from && (text[k - 1] == '"' || text[k - 1] == '\'')) {
      const std::size_t close = k - 1;
      std::size_t o = close;
      while (o > from && close - o < kNvMaxNameBytes &&
             NvNameByte(static_cast<unsigned char>(text[o - 1]))) {
        --o;
      }
      std::size_t b = o > from && text[o - 1] == text[close] ? o - 1 : close;
      const std::size_t open = b;
      while (b > from && NvBlank(text[b - 1])) --b;
      // HCL's block header ("resource \"random_password\" \"db\" {"): a type
      // and the block's label, no name and value.
      std::size_t after = text.find(text[q], q + 1);
      if (after != std::string_view::npos) {
        ++after;
        while (after < text.size() && NvBlank(text[after])) ++after;
      }
      const bool block = after < text.size() && text[after] == '{';
      if (!block && o < close && open < close && b < open && b > from &&
          (NvAsciiLetter(static_cast<unsigned char>(text[b - 1])) ||
           NvDigit(static_cast<unsigned char>(text[b - 1])))) {
        NvJudgePairedLiteral(text, o, close, true, q, out);
        continue;
      }
    }
    // A name after a sigil: Elixir's module attribute ("@api_key \"...\""),
    // an EDN or Clojure keyword (":api-key \"...\"").
    {
      std::size_t ks = k;
      while (ks > from && name_end - ks < kNvMaxNameBytes &&
             NvNameByte(static_cast<unsigned char>(text[ks - 1])) && text[ks - 1] != '.') {
        --ks;
      }
      if (ks < name_end && ks > from && (text[ks - 1] == '@' || text[ks - 1] == ':') &&
          (ks - 1 == from || NvBlank(text[ks - 2]) || text[ks - 2] == '{' || text[ks - 2] == '(' ||
           text[ks - 2] == '\n')) {
        const std::string_view name = text.substr(ks, name_end - ks);
        const CredentialName kind =
            NvMayNameCredential(name) ? KindOfCredentialName(name) : CredentialName::kNone;
        NvReadValue v;
        if (kind != CredentialName::kNone && NvReadLiterals(text, q, false, v)) {
          if (NvJudgeByName(kind, v)) NvEmit(v, out);
          q = v.end - 1;
        }
        continue;
      }
    }
    // Keyword pairs on one line (fetchmail's `user "bob" password "..."`):
    // the name follows another pair's quoted value.
    const auto after_pair = [&] {
      std::size_t b = k;
      while (b > from && NvBlank(text[b - 1])) --b;
      return b < k && b > from && (text[b - 1] == '"' || text[b - 1] == '\'');
    };
    const bool paired = k < name_end && !NvStartsLine(text, k) && !defines() && after_pair();
    if (k == name_end || !(NvStartsLine(text, k) || defines() || paired)) continue;
    const std::string_view name = text.substr(k, name_end - k);
    if (!NvMayNameCredential(name)) continue;
    const CredentialName kind = KindOfCredentialName(name);
    if (kind == CredentialName::kNone) continue;
    NvReadValue v;
    if (!NvReadLiterals(text, q, false, v)) continue;
    if ((!paired || v.joined.find_first_of(" \t") == std::string::npos) && NvJudgeByName(kind, v)) {
      NvEmit(v, out);
    }
    q = v.end - 1;
  }
}

// The commands that give a name its value apart by blanks, at a line's
// start: csh's setenv, fish's set, Tcl's set, a Dockerfile's ENV in its
// older form, launchd's setenv.
constexpr WordList kNvSetterVerbs = {
    "setenv ", "set -gx ", "set -Ux ", "set -x ",           "set -g ",
    "set -U ", "set ",     "ENV ",     "launchctl setenv ", "SetEnv ",
};

// A name and its value after a setter verb of the table ("setenv
// API_TOKEN ...", "set -gx DB_PASSWORD '...'", "ENV DB_PASSWORD ...").
// Lines of a protocol's or a chat client's dialogue that give a password
// as a word of their own: FTP's and POP3's PASS (sent raw by ftp's quote),
// IMAP's tagged LOGIN,
// Redis's AUTH, ZNC's and WeeChat's commands, a bouncer's Server line.
// `word`: which word after the verb (0: the line's last).
struct NvProtocolVerb {
  InlineWord<15> verb;  // Matched in any case, a blank after it.
  int word;
  bool tagged;  // An IMAP tag may stand before it.
};
constexpr NvProtocolVerb kNvProtocolVerbs[] = {
    {"PASS", 1, false},
    {"LOGIN", 2, true},
    {"AUTH", 0, false},
    {"/msg *sasl set", 2, false},
    {"/secure set", 2, false},
    {"/znc addserver", 3, false},
    {"/oper", 2, false},
    {"Server =", 3, false},
    // ftp's raw commands, as scripts fed to "ftp -n" send the login.
    {"quote PASS", 1, false},
    {"literal PASS", 1, false},
};

// Which verbs of the table may begin at a byte: bit v for kNvProtocolVerbs[v]
// when that byte is its first letter in either case, apart for the verbs a
// tag may stand before. Built from the table, so a row added is indexed.
struct NvProtocolIndex {
  std::array<std::uint32_t, 256> plain{};   // Verbs read at the line's start.
  std::array<std::uint32_t, 256> tagged{};  // Verbs read after a tag, if any.
};
const NvProtocolIndex& NvProtocolVerbIndex() {
  static_assert(std::size(kNvProtocolVerbs) <= 32);
  static_assert(std::none_of(std::begin(kNvProtocolVerbs), std::end(kNvProtocolVerbs),
                             [](const NvProtocolVerb& v) { return v.verb.empty(); }));
  static const NvProtocolIndex index = [] {
    NvProtocolIndex x;
    for (std::size_t v = 0; v < std::size(kNvProtocolVerbs); ++v) {
      const NvProtocolVerb& pv = kNvProtocolVerbs[v];
      auto& at = pv.tagged ? x.tagged : x.plain;
      const auto first = static_cast<unsigned char>(LowerAscii(pv.verb[0]));
      for (int c = 0; c < 256; ++c) {
        if (static_cast<unsigned char>(LowerAscii(static_cast<char>(c))) == first) {
          at[static_cast<std::size_t>(c)] |= std::uint32_t{1} << v;
        }
      }
    }
    return x;
  }();
  return index;
}

bool NvAlnum(unsigned char c) { return NvAsciiLetter(c) || NvDigit(c); }

// The end of the run of ASCII letters and digits at text[from], no further
// than `to`: sixteen bytes a step, since a line of base64 or a hash is one
// such run to its end.
std::size_t NvAlnumRunEnd(std::string_view text, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto splat = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
  for (; from + 16 <= to; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    // A letter's lower case less "a", and a digit less "0", as unsigned
    // bytes: within 25 and 9.
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, splat(0x20)), splat('a'));
    const __m128i digit = _mm_sub_epi8(v, splat('0'));
    const __m128i in = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(letter, splat(25)), letter),
                                    _mm_cmpeq_epi8(_mm_min_epu8(digit, splat(9)), digit));
    if (const unsigned out = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu; out != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(out));
    }
  }
#endif
  while (from < to && NvAlnum(static_cast<unsigned char>(text[from]))) ++from;
  return from;
}

// The password of a verb of the table on the line text[b, e): judged by its
// look alone, since "PASS src/app.test.js" is a test runner's report.
void NvProtocolLine(std::string_view text, std::size_t b, std::size_t e, std::vector<Match>& out) {
  // "a001 LOGIN ...": a tagged verb follows a tag of letters and digits.
  // The tag is read first: a client's prompt cannot end inside it, so the
  // search for the prompt goes on from where the tag ends.
  if (b >= e) return;
  std::size_t t = NvAlnumRunEnd(text, b, e);
  // A client's prompt before the command ("127.0.0.1:6379> ", "ftp> "):
  // a "> " within the first word's first 48 bytes.
  const std::size_t reach = std::min(e - 1, b + 48);
  const std::size_t word_end = t < reach ? FindStop<' ', '\t'>(text, t, reach) : t;
  for (std::size_t p = t; p < word_end;) {
    const void* gt = std::memchr(text.data() + p, '>', word_end - p);
    if (gt == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const char*>(gt) - text.data());
    if (text[p + 1] == ' ') {
      b = p + 2;
      t = NvAlnumRunEnd(text, b, e);
      break;
    }
    ++p;
  }
  if (b >= e) return;
  const std::size_t tagged_at = t > b && t < e && text[t] == ' ' ? t + 1 : e;
  // Most lines hold no verb where one would begin: the first letters say
  // so before any verb is compared.
  const NvProtocolIndex& index = NvProtocolVerbIndex();
  std::uint32_t may = index.plain[static_cast<unsigned char>(text[b])] |
                      index.tagged[static_cast<unsigned char>(text[tagged_at < e ? tagged_at : b])];
  for (; may != 0; may &= may - 1) {
    const NvProtocolVerb& pv = kNvProtocolVerbs[std::countr_zero(may)];
    const std::size_t i = pv.tagged && tagged_at < e ? tagged_at : b;
    if (e - i <= pv.verb.size() || !EqualFoldAscii(text.substr(i, pv.verb.size()), pv.verb) ||
        !NvBlank(text[i + pv.verb.size()])) {
      continue;
    }
    std::size_t k = i + pv.verb.size();
    std::size_t wb = e, we = e;
    for (int w = 1; k < e; ++w) {
      while (k < e && NvBlank(text[k])) ++k;
      if (k >= e) break;
      const std::size_t start = k;
      while (k < e && !NvBlank(text[k])) ++k;
      if (pv.word == 0 || w == pv.word) {
        wb = start;
        we = k;
        if (pv.word != 0) break;
      }
    }
    if (wb >= e) return;
    const NvReadValue v = NvOnePiece(text, wb, we);
    if (NvMemberCredential(v)) NvEmit(v, out);
    return;
  }
}

// A member "key = value" of a section that holds
// credentials, on the line text[b, e): a value of a quoted literal or a
// bare word, with what a realm appends after a comma (its roles) left off.
void NvContainerMember(std::string_view text, std::size_t b, std::size_t e,
                       std::vector<Match>& out) {
  if (text[b] == '#' || text[b] == ';') return;
  std::size_t sep = b;
  if (NvQuote(text[sep])) {
    const std::size_t close = text.find(text[sep], sep + 1);
    if (close == std::string_view::npos || close >= e) return;
    sep = close + 1;
  }
  // INI's and TOML's "=": a line of YAML or JSON that follows the section
  // without a blank line is another document's.
  while (sep < e && text[sep] != '=' && !NvBlank(text[sep])) ++sep;
  while (sep < e && NvBlank(text[sep])) ++sep;
  if (sep >= e || sep == b || text[sep] != '=') return;
  std::size_t v = sep + 1;
  while (v < e && NvBlank(text[v])) ++v;
  if (v >= e) return;
  NvReadValue value;
  if (NvQuote(text[v])) {
    if (!NvReadLiteral(text, v, value, false)) return;
    value.quoted = true;
  } else {
    std::size_t end = v;
    while (end < e && !NvBlank(text[end]) && text[end] != ',') ++end;
    value.pieces.push_back({v, end});
    value.joined.assign(text.substr(v, end - v));
    value.end = end;
  }
  if (NvMemberCredential(value)) NvEmit(value, out);
}

bool NvPasswordShaped(std::string_view v, bool stated);

// The header of a listing of names and their values in two columns apart
// by blanks, as pulumi, PowerShell and many command lines print settings
// ("OUTPUT  VALUE", "KEY  VALUE", "Name  Value"): the rows below it, to a
// blank line, are a name and its value each.
constexpr WordList kNvListingNames = {"output",    "key",     "name",     "variable",
                                      "parameter", "setting", "property", "field"};

bool NvListingHeader(std::string_view text, std::size_t b, std::size_t e) {
  if (e - b < 9 || !EqualFoldAscii(text.substr(e - 5, 5), "value")) return false;
  std::size_t k = b;
  while (k < e && NvAsciiLetter(static_cast<unsigned char>(text[k]))) ++k;
  const std::string_view first = text.substr(b, k - b);
  std::size_t blanks = 0;
  while (k < e && NvBlank(text[k])) {
    ++k;
    ++blanks;
  }
  if (k != e - 5 || (blanks < 2 && !(blanks == 1 && text[k - 1] == '\t'))) return false;
  for (std::string_view w : kNvListingNames) {
    if (EqualFoldAscii(first, w)) return true;
  }
  return false;
}

// A row of such a listing on text[b, e): a name, blanks, one word. The
// name's last segment after ":" ("app:dbPassword", a stack's namespace)
// names the value.
void NvListingRow(std::string_view text, std::size_t b, std::size_t e, std::vector<Match>& out) {
  std::size_t k = b;
  while (k < e && (NvNameByte(static_cast<unsigned char>(text[k])) || text[k] == ':')) ++k;
  std::string_view name = text.substr(b, k - b);
  if (name.empty() || k >= e || !NvBlank(text[k])) return;
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name.remove_prefix(colon + 1);
  }
  while (k < e && NvBlank(text[k])) ++k;
  if (k >= e || !NvMayNameCredential(name)) return;
  for (std::size_t j = k; j < e; ++j) {
    if (NvBlank(text[j])) return;
  }
  const CredentialName kind = KindOfCredentialName(name);
  if (kind == CredentialName::kNone) return;
  const NvReadValue v = NvOnePiece(text, k, e);
  if (NvJudgeByName(kind, v)) NvEmit(v, out);
}

// A row of two cells between bars, a name and its value, as key-value
// tables print them (`aws --output table`, psql's expanded display,
// Markdown): "||  SecretAccessKey |  wJalr...  ||", "password | Kxvq62".
// Rows of more cells are a table's, whose names stand in its header.
void NvBarredPair(std::string_view text, std::size_t b, std::size_t e, std::vector<Match>& out) {
  std::array<std::pair<std::size_t, std::size_t>, 2> cells{};
  std::size_t count = 0;
  for (std::size_t k = b; k < e;) {
    for (std::size_t w; k < e && ((w = TableBarWidth(text, k, e)) > 0 || NvBlank(text[k]));) {
      k += w > 0 ? w : 1;
    }
    if (k >= e) break;
    const std::size_t start = k;
    while (k < e && TableBarWidth(text, k, e) == 0) ++k;
    std::size_t end = k;
    while (end > start && NvBlank(text[end - 1])) --end;
    if (count == cells.size()) return;
    cells[count++] = {start, end};
  }
  if (count != 2) return;
  const auto [nb, ne] = cells[0];
  const auto [vb, ve] = cells[1];
  std::string name(text.substr(nb, ne - nb));
  for (char& c : name) {
    if (NvBlank(c))
      c = '_';
    else if (!NvNameByte(static_cast<unsigned char>(c)))
      return;
  }
  for (std::size_t j = vb; j < ve; ++j) {
    if (NvBlank(text[j])) return;
  }
  if (!NvMayNameCredential(name)) return;
  const CredentialName kind = KindOfCredentialName(name);
  if (kind == CredentialName::kNone) return;
  const std::string_view value = text.substr(vb, ve - vb);
  // A header's second column ("| Password | Notes |") is a word.
  if (!(NvPasswordShaped(value, true) || LooksGenerated(value) || NvDrawnAlnum(value))) return;
  const NvReadValue v = NvOnePiece(text, vb, ve);
  if (NvJudgeByName(kind, v)) NvEmit(v, out);
}

// A table as command lines print one (doctl, az -o table, kubectl, docker):
// a header of column names apart by two blanks or more, and rows whose
// cells begin where their column's name begins. A column whose name is a
// credential's (PASSWORD, Token, "Secret Key") holds values of that name.
struct NvColumn {
  std::size_t offset = 0;  // From the line's start.
  CredentialName kind = CredentialName::kNone;
};

// Whether two spaces stand side by side in `line`, as they part a table's
// columns: sixteen bytes a test, not a search restarted at every space.
bool NvHasTwoSpaces(std::string_view line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  unsigned last = 0;  // Whether the byte before the block is a space.
  for (; k + 16 <= n; k += 16) {
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), space)));
    if ((m & ((m << 1) | last)) != 0) return true;
    last = m >> 15;
  }
  if (last != 0 && k < n && p[k] == ' ') return true;
#endif
  for (; k + 1 < n; ++k) {
    if (p[k] == ' ' && p[k + 1] == ' ') return true;
  }
  return false;
}

// The credential columns of the header on text[b, e), `b` its line's start;
// none when the line is no header or names no credential. A header begins
// with a capital letter at the line's start and holds no ":" or "=".
std::vector<NvColumn> NvCredentialColumns(std::string_view text, std::size_t b, std::size_t e) {
  std::vector<NvColumn> columns;
  if (e - b < 8 || text[b] < 'A' || text[b] > 'Z') return columns;
  const std::string_view line = text.substr(b, e - b);
  // One pass over the line: find_first_of would call memchr for each byte.
  if (!NvHasTwoSpaces(line) || std::any_of(line.begin(), line.end(), [](char c) {
        return c == ':' || c == '=' || c == '"' || c == '\'';
      })) {
    return columns;
  }
  std::size_t names = 0;
  for (std::size_t k = 0; k < line.size();) {
    const std::size_t start = k;
    // A column's name: words apart by one blank.
    while (k < line.size() && !(NvBlank(line[k]) && (k + 1 >= line.size() || NvBlank(line[k + 1]) ||
                                                     line[k] == '\t'))) {
      ++k;
    }
    std::string name(line.substr(start, k - start));
    std::replace(name.begin(), name.end(), ' ', '_');
    ++names;
    if (NvMayNameCredential(name)) {
      const CredentialName kind = KindOfCredentialName(name);
      if (kind != CredentialName::kNone) columns.push_back({start, kind});
    }
    while (k < line.size() && NvBlank(line[k])) ++k;
  }
  if (names < 3) columns.clear();
  return columns;
}

// A row of such a table on text[b, e): the cell of each credential column,
// when one begins at its column's place.
void NvColumnRow(std::string_view text, std::size_t b, std::size_t e,
                 const std::vector<NvColumn>& columns, std::vector<Match>& out) {
  for (const NvColumn& c : columns) {
    const std::size_t at = b + c.offset;
    if (at >= e || NvBlank(text[at]) || (at > b && !NvBlank(text[at - 1]))) continue;
    std::size_t end = at;
    while (end < e && !NvBlank(text[end])) ++end;
    const NvReadValue v = NvOnePiece(text, at, end);
    if (NvJudgeByName(c.kind, v)) NvEmit(v, out);
  }
}

// A header of delimited values (CSV, TSV, semicolons) as spreadsheets and
// password managers export them ("name,url,username,password",
// "\"Account\",\"Login Name\",\"Password\""): the credential columns by
// their index, with the delimiter; none when the line is no such header.
struct NvDelimitedColumns {
  char delimiter = 0;
  std::vector<std::pair<std::size_t, CredentialName>> columns;
};

// The fields of text[b, e) apart by `delimiter`, double quotes around a
// field taken off ("" inside one is a quote).
std::vector<std::pair<std::size_t, std::size_t>> NvSplitFields(std::string_view text, std::size_t b,
                                                               std::size_t e, char delimiter) {
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  std::size_t k = b;
  while (k <= e && fields.size() < 64) {
    if (k < e && text[k] == '"') {
      std::size_t close = k + 1;
      while (close < e && !(text[close] == '"' && (close + 1 >= e || text[close + 1] != '"'))) {
        close += text[close] == '"' ? 2 : 1;
      }
      fields.push_back({k + 1, std::min(close, e)});
      k = close + 1;
      while (k < e && text[k] != delimiter) ++k;
    } else {
      std::size_t end = k;
      while (end < e && text[end] != delimiter) ++end;
      fields.push_back({k, end});
      k = end;
    }
    if (k >= e) break;
    ++k;
  }
  return fields;
}

// Whether a line may be such a header, in one pass: a delimiter, and none
// of code's or prose's punctuation, for a header names columns.
bool NvMayBeDelimitedHeader(std::string_view line) {
  static constexpr auto kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (char c : std::string_view(",\t;")) t[static_cast<unsigned char>(c)] = 1;
    for (char c : std::string_view("(){}[]=<>:/.!?")) t[static_cast<unsigned char>(c)] = 2;
    return t;
  }();
  // Eight bytes a step, their classes or'ed: a block with punctuation
  // ends the search as a byte's would.
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::uint8_t seen = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    seen |= static_cast<std::uint8_t>(kClass[p[k]] | kClass[p[k + 1]] | kClass[p[k + 2]] |
                                      kClass[p[k + 3]] | kClass[p[k + 4]] | kClass[p[k + 5]] |
                                      kClass[p[k + 6]] | kClass[p[k + 7]]);
    if (seen & 2) return false;
  }
  for (; k < n; ++k) seen |= kClass[p[k]];
  return seen == 1;
}

NvDelimitedColumns NvDelimitedHeader(std::string_view text, std::size_t b, std::size_t e) {
  NvDelimitedColumns header;
  char delimiter = 0;
  for (char d : {',', '\t', ';'}) {
    if (std::memchr(text.data() + b, d, e - b) != nullptr) {
      delimiter = d;
      break;
    }
  }
  if (delimiter == 0) return header;
  const auto fields = NvSplitFields(text, b, e, delimiter);
  // Prose holds commas and semicolons, not tabs: a tab parts two columns
  // as surely as three (mysql --batch, psql -A -F'\t').
  if (fields.size() < (delimiter == '\t' ? 2u : 3u)) return header;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const auto [fb, fe] = fields[f];
    if (fe <= fb || fe - fb > 40) return header;
    std::string name(text.substr(fb, fe - fb));
    for (char& c : name) {
      if (c == ' ') c = '_';
      if (!NvNameByte(static_cast<unsigned char>(c))) return header;
    }
    if (!NvMayNameCredential(name)) continue;
    const CredentialName kind = KindOfCredentialName(name);
    if (kind != CredentialName::kNone) header.columns.push_back({f, kind});
  }
  if (!header.columns.empty()) header.delimiter = delimiter;
  return header;
}

// A row under such a header on text[b, e): each credential column's field.
void NvDelimitedRow(std::string_view text, std::size_t b, std::size_t e,
                    const NvDelimitedColumns& header, std::vector<Match>& out) {
  const auto fields = NvSplitFields(text, b, e, header.delimiter);
  for (const auto& [index, kind] : header.columns) {
    if (index >= fields.size()) continue;
    const auto [fb, fe] = fields[index];
    if (fe <= fb) continue;
    const NvReadValue v = NvOnePiece(text, fb, fe, fb > b && text[fb - 1] == '"');
    if (v.joined.find_first_of(" \t") == std::string::npos && NvJudgeByName(kind, v)) {
      NvEmit(v, out);
    }
  }
}

// SQL's INSERT INTO t (columns) VALUES (...), (...): the values of each
// column whose name is a credential's, in every row given. `at` is where
// "INSERT" begins.
void NvSqlInsert(std::string_view text, std::size_t at, std::vector<Match>& out) {
  const std::size_t n = std::min(text.size(), at + kNvMaxValueBytes);
  std::size_t open = text.find('(', at);
  if (open == std::string_view::npos || open >= n) return;
  const std::size_t close = text.find(')', open);
  if (close == std::string_view::npos || close >= n) return;
  // The columns, bare or quoted as dialects quote names.
  std::vector<CredentialName> kinds;
  bool any = false;
  for (const auto& [b, e] : NvSplitFields(text, open + 1, close, ',')) {
    std::size_t cb = b, ce = e;
    while (cb < ce && (NvBlank(text[cb]) || text[cb] == '\n' || text[cb] == '`' ||
                       text[cb] == '[' || text[cb] == '"')) {
      ++cb;
    }
    while (ce > cb && (NvBlank(text[ce - 1]) || text[ce - 1] == '\n' || text[ce - 1] == '`' ||
                       text[ce - 1] == ']' || text[ce - 1] == '"')) {
      --ce;
    }
    const std::string_view name = text.substr(cb, ce - cb);
    CredentialName kind = CredentialName::kNone;
    if (NvMayNameCredential(name)) kind = KindOfCredentialName(name);
    any = any || kind != CredentialName::kNone;
    kinds.push_back(kind);
  }
  if (!any) return;
  std::size_t k = close + 1;
  while (k < n && (NvBlank(text[k]) || text[k] == '\n' || text[k] == '\r')) ++k;
  if (n - k < 6 || !EqualFoldAscii(text.substr(k, 6), "values")) return;
  k += 6;
  // Each row: "(", literals and words apart by commas, ")".
  for (int rows = 0; rows < 64 && k < n; ++rows) {
    while (k < n && (NvBlank(text[k]) || text[k] == '\n' || text[k] == '\r' || text[k] == ',')) ++k;
    if (k >= n || text[k] != '(') return;
    std::size_t column = 0;
    ++k;
    while (k < n && text[k] != ')') {
      while (k < n && (NvBlank(text[k]) || text[k] == '\n')) ++k;
      if (k < n && text[k] == '\'') {
        NvReadValue v;
        if (!NvReadLiteral(text, k, v, false)) return;
        v.quoted = true;
        if (column < kinds.size() && kinds[column] != CredentialName::kNone &&
            NvJudgeByName(kinds[column], v)) {
          NvEmit(v, out);
        }
        k = v.end;
      } else {
        while (k < n && text[k] != ',' && text[k] != ')') {
          if (text[k] == '(') return;  // A call: no plain row.
          ++k;
        }
      }
      while (k < n && NvBlank(text[k])) ++k;
      if (k < n && text[k] == ',') {
        ++k;
        ++column;
      } else if (k < n && text[k] != ')') {
        return;
      }
    }
    ++k;
  }
}

// Commands that print a secret alone on the line after them: the readers
// of secret stores and password managers, with the flag that makes them
// print the bare value when they need one.
struct NvSecretPrinter {
  InlineWord<47> command;
  InlineWord<15> needs;  // A word the command line must hold; empty: none.
  // The command prints whatever value it is asked for: only one a word
  // after it names as a credential ("terraform output db_password").
  bool named = false;
};
constexpr NvSecretPrinter kNvSecretPrinters[] = {
    {"vault kv get ", "-field"},
    {"vault read ", "-field"},
    {"bao kv get ", "-field"},
    {"sops -d ", "--extract"},
    {"sops --decrypt ", "--extract"},
    {"lpass show ", "--password"},
    {"op item get ", "password"},
    {"kubectl view-secret ", ""},
    // A container's variable printed by name ("docker exec db printenv
    // POSTGRES_PASSWORD").
    {"docker exec ", "printenv", true},
    {"kubectl exec ", "printenv", true},
    {"op read ", ""},
    {"aws secretsmanager get-secret-value ", "text"},
    {"aws ssm get-parameter ", "text"},
    {"gcloud secrets versions access ", ""},
    {"az keyvault secret show ", "tsv"},
    {"kubectl get secret ", "base64"},
    {"security find-generic-password ", " -w"},
    {"security find-internet-password ", " -w"},
    {"doppler secrets get ", "--plain"},
    {"infisical secrets get ", "--plain"},
    {"terraform output -raw ", ""},
    // terraform prints one output's string in quotes.
    {"terraform output ", "", true},
    {"tofu output ", "", true},
    {"terragrunt output ", "", true},
    {"terraform state pull", "random_password"},
    {"pulumi config get ", ""},
    {"pulumi stack output ", "--show-secrets"},
    {"heroku config:get ", ""},
    {"netlify env:get ", "", true},
    {"aws configure get ", "", true},
    {"keyring get ", ""},
    {"vault print token", ""},
    {"pass show ", ""},
    {"gopass show ", ""},
    {"bw get password ", ""},
    {"secret-tool lookup ", ""},
    {"pwgen ", ""},
    // Tokens of a login, printed for a script to use.
    {"gh auth token", ""},
    {"glab auth token", ""},
    {"heroku auth:token", ""},
    {"aws ecr get-login-password", ""},
    {"gcloud auth print-access-token", ""},
    {"gcloud auth print-identity-token", ""},
    {"kubectl create token ", ""},
    {"nmcli -s -g ", "psk"},
    {"nmcli --show-secrets -g ", "psk"},
    {"openssl rand ", ""},
    // Frameworks' and languages' one-line key generators.
    {"rails secret", ""},
    {"bin/rails secret", ""},
    {"rake secret", ""},
    {"mix phx.gen.secret", ""},
    {"php artisan key:generate", "--show"},
    {"python3 -c ", "secrets.token"},
    {"python -c ", "secrets.token"},
    {"node -e ", "randomBytes"},
    {"ruby -e ", "SecureRandom"},
    {"head -c ", "/dev/urandom"},
    // Passwords a service makes on its first run, and the command or the
    // message that shows one.
    {"argocd admin initial-password", ""},
    {"please paste the token", ""},
    {"Please use the following password", ""},
    {"Password for the elastic user", ""},
    {"Password for the [elastic] user", ""},
};

// Bit p for kNvSecretPrinters[p] at its command's first byte, so a command
// line is compared only with the printers it may begin.
const std::array<std::uint64_t, 256>& NvSecretPrinterIndex() {
  static_assert(std::size(kNvSecretPrinters) <= 64);
  static_assert(std::none_of(std::begin(kNvSecretPrinters), std::end(kNvSecretPrinters),
                             [](const NvSecretPrinter& p) { return p.command.empty(); }));
  static const std::array<std::uint64_t, 256> index = [] {
    std::array<std::uint64_t, 256> t{};
    for (std::size_t p = 0; p < std::size(kNvSecretPrinters); ++p) {
      t[static_cast<unsigned char>(kNvSecretPrinters[p].command[0])] |= std::uint64_t{1} << p;
    }
    return t;
  }();
  return index;
}

// Whether a word of `args` other than a flag names a credential.
bool NvNamesCredentialWord(std::string_view args) {
  std::size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && NvBlank(args[i])) ++i;
    std::size_t k = i;
    while (k < args.size() && !NvBlank(args[k])) ++k;
    std::string_view w = args.substr(i, k - i);
    i = k;
    if (w.empty() || w[0] == '-') continue;
    if (w.size() > 2 && (w[0] == '"' || w[0] == '\'') && w.back() == w[0]) {
      w = w.substr(1, w.size() - 2);
    }
    if (NvMayNameCredential(w) && KindOfCredentialName(w) != CredentialName::kNone) return true;
  }
  return false;
}

// Whether the command line text[b, e), after a shell's prompt, is one
// that prints a secret.
bool NvPrintsSecret(std::string_view text, std::size_t b, std::size_t e) {
  // A prompt: "$ ", "% ", "# ", "> ", "PS C:\> ".
  if (e - b > 2 && (text[b] == '$' || text[b] == '%' || text[b] == '#' || text[b] == '>') &&
      text[b + 1] == ' ') {
    b += 2;
  } else if (e - b > 3 && text[b] == 'P' && text[b + 1] == 'S') {
    const std::size_t gt = text.substr(b, e - b).find("> ");
    if (gt != std::string_view::npos) b += gt + 2;
  } else {
    // A first word that ends as a prompt after a user, a host or a path
    // ("dev@build:~/app$ ").
    const std::size_t k = FindStop<' ', '\t'>(text, b, std::min(e, b + 96));
    if (k < e && k - b > 2 && NvBlank(text[k]) &&
        std::string_view("$#%").find(text[k - 1]) != std::string_view::npos &&
        text.substr(b, k - b).find_first_of("@:~") != std::string_view::npos) {
      b = k + 1;
    }
  }
  if (b >= e) return false;
  const char lead = text[b];
  std::uint64_t may = NvSecretPrinterIndex()[static_cast<unsigned char>(lead)];
  if (may == 0 && lead != 'e' && lead != 'p') return false;
  const std::string_view cmd = text.substr(b, e - b);
  // A variable that names a credential, echoed or printed alone.
  for (std::string_view printer : {"echo $", "echo \"$", "printenv "}) {
    if (lead != printer[0] || !cmd.starts_with(printer)) continue;
    std::string_view name = cmd.substr(printer.size());
    if (!name.empty() && name[0] == '{') name.remove_prefix(1);
    std::size_t k = 0;
    while (k < name.size() && NvNameByte(static_cast<unsigned char>(name[k])) && name[k] != '.') {
      ++k;
    }
    const std::string_view rest = name.substr(k);
    name = name.substr(0, k);
    if (!rest.empty() && rest.find_first_not_of("}\" ") != std::string_view::npos) return false;
    return NvMayNameCredential(name) && KindOfCredentialName(name) != CredentialName::kNone;
  }
  const auto prints = [&](std::string_view line) {
    for (std::uint64_t m = may; m != 0; m &= m - 1) {
      const NvSecretPrinter& p = kNvSecretPrinters[std::countr_zero(m)];
      if (line.starts_with(p.command) &&
          (p.needs.empty() || line.find(p.needs) != std::string_view::npos) &&
          (!p.named || NvNamesCredentialWord(line.substr(p.command.size())))) {
        return true;
      }
    }
    return false;
  };
  if (prints(cmd)) return true;
  // The tool's own options before its command ("kubectl -n argocd get
  // secret ...", "aws --profile prod ssm get-parameter ..."): each with
  // its value, unless written "--name=value".
  const std::size_t tool_end = cmd.find(' ');
  if (tool_end == std::string_view::npos || tool_end + 1 >= cmd.size() ||
      cmd[tool_end + 1] != '-') {
    return false;
  }
  std::size_t k = tool_end + 1;
  while (k < cmd.size() && cmd[k] == '-') {
    std::size_t w = k;
    while (w < cmd.size() && cmd[w] != ' ') ++w;
    const bool valued = cmd.substr(k, w - k).find('=') == std::string_view::npos;
    k = w + 1;
    if (valued && k < cmd.size() && cmd[k] != '-') {
      while (k < cmd.size() && cmd[k] != ' ') ++k;
      ++k;
    }
  }
  if (k >= cmd.size()) return false;
  std::string reduced(cmd.substr(0, tool_end + 1));
  reduced.append(cmd.substr(k));
  return prints(reduced);
}

// Bit v for kNvSetterVerbs[v] at the verb's first byte.
const std::array<std::uint16_t, 256>& NvSetterVerbIndex() {
  static_assert(std::size(kNvSetterVerbs) <= 16);
  static_assert(std::none_of(std::begin(kNvSetterVerbs), std::end(kNvSetterVerbs),
                             [](std::string_view v) { return v.empty(); }));
  static const std::array<std::uint16_t, 256> index = [] {
    std::array<std::uint16_t, 256> t{};
    for (std::size_t v = 0; v < std::size(kNvSetterVerbs); ++v) {
      t[static_cast<unsigned char>(kNvSetterVerbs[v][0])] |= static_cast<std::uint16_t>(1u << v);
    }
    return t;
  }();
  return index;
}

// The lines' readers that keep nothing from one line to the next: a
// protocol's command and a setter verb ("set PASSWORD ..."), on the line
// [line, line_end) whose text is [i, last) without its blanks.
void NvStatelessLine(std::string_view text, std::size_t line, std::size_t i, std::size_t last,
                     std::size_t line_end, std::vector<Match>& out) {
  if (i >= last) return;
  NvProtocolLine(text, i, last, out);
  const std::array<std::uint16_t, 256>& setter_index = NvSetterVerbIndex();
  // fish's history file holds each command after "- cmd: ".
  std::size_t verb_at = i;
  if (last - i > 7 && text[i] == '-' && text.substr(i, 7) == "- cmd: ") {
    verb_at = i + 7;  // In a diff that adds it ("+- cmd: ...").
  } else if (last - i > 5 && text[line] == '-' && text[i] == 'c' && text.substr(i, 5) == "cmd: ") {
    verb_at = i + 5;
  }
  std::uint32_t may_set =
      verb_at < last ? setter_index[static_cast<unsigned char>(text[verb_at])] : 0;
  for (; may_set != 0; may_set &= may_set - 1) {
    const std::string_view verb = kNvSetterVerbs[std::countr_zero(may_set)];
    if (text.substr(verb_at, verb.size()) != verb) continue;
    std::size_t k = verb_at + verb.size();
    while (k < line_end && NvBlank(text[k])) ++k;
    // Tcl's environment array: "set ::env(NAME) value".
    bool array = false;
    for (std::string_view env : {"::env(", "env("}) {
      if (text.substr(k, env.size()) == env) {
        k += env.size();
        array = true;
        break;
      }
    }
    const std::size_t name_begin = k;
    while (k < line_end && k - name_begin < kNvMaxNameBytes &&
           NvNameByte(static_cast<unsigned char>(text[k])) && text[k] != '.') {
      ++k;
    }
    const std::string_view name = text.substr(name_begin, k - name_begin);
    if (array) {
      if (k >= line_end || text[k] != ')') break;
      ++k;
    }
    if (k == name_begin || k >= line_end || !NvBlank(text[k])) break;
    while (k < line_end && NvBlank(text[k])) ++k;
    if (k >= line_end || !NvMayNameCredential(name)) break;
    const CredentialName kind = KindOfCredentialName(name);
    if (kind == CredentialName::kNone) break;
    NvReadValue v;
    if (NvQuote(text[k])) {
      if (!NvReadLiterals(text, k, false, v)) break;
    } else {
      // A command's output, a list or a reference is no literal.
      if (text[k] == '[' || text[k] == '(' || text[k] == '$' || text[k] == '{') break;
      NvReadBare(text, k, false, v);
    }
    if (!v.pieces.empty() && NvJudgeByName(kind, v)) NvEmit(v, out);
    break;
  }
}

// A JSON member's string value on the line [line, line_end) begins a line
// of its own, as lines.h's LineAround reads one: a command a service logs
// as {"output":"/msg *sasl Set ..."}. The stateless readers read each, to
// its closing quote (one written with as many backslashes as the opening
// one). Values never overlap, so one long line is read once.
void NvMemberValueLines(std::string_view text, std::size_t line, std::size_t line_end,
                        std::vector<Match>& out) {
  const auto next_quote = [&](std::size_t from) {
    const void* p =
        from < line_end ? std::memchr(text.data() + from, '"', line_end - from) : nullptr;
    return p == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
  };
  for (std::size_t at = line; at < line_end;) {
    const std::size_t q = next_quote(at);
    if (q == std::string_view::npos) return;
    at = q + 1;
    const std::size_t run = BackslashesBefore(text, q);
    if (q == line || !OpensMemberValue(text, q, run)) continue;
    const std::size_t close = StringCloseIn(text, q + 1, line_end, run);
    const std::size_t end = close == std::string_view::npos ? line_end : close;
    std::size_t i = q + 1;
    while (i < end && NvBlank(text[i])) ++i;
    std::size_t last = end;
    while (last > i && (NvBlank(text[last - 1]) || text[last - 1] == '\r')) --last;
    // The readers read a bare value to a blank or the text's end: the
    // string's closing quote ends it here.
    NvStatelessLine(text.substr(0, end), q + 1, i, last, end, out);
    at = std::max(at, end + run + 1);
  }
}

void NvFindSetterVerbs(std::string_view text, std::size_t from, std::vector<Match>& out) {
  NvNextByte bars('|'), box_bars('\xe2'), quotes('"');
  const std::size_t n = text.size();
  bool in_container = false;
  // The quote a held document's section followed, while its members last.
  char held_quote = '\0';
  bool in_listing = false;
  bool printed_secret = false;
  std::vector<NvColumn> columns;
  NvDelimitedColumns delimited;
  for (std::size_t line = from; line < n;) {
    const void* nl = std::memchr(text.data() + line, '\n', n - line);
    const std::size_t line_end =
        nl == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    std::size_t i = line;
    // A diff's mark first ("+setenv ...", "-[users]").
    if (i < line_end && (text[i] == '+' || text[i] == '-') &&
        !(i + 1 < line_end && text[i + 1] == text[i])) {
      ++i;
    }
    while (i < line_end && NvBlank(text[i])) ++i;
    std::size_t last = line_end;
    while (last > i && (NvBlank(text[last - 1]) || text[last - 1] == '\r')) --last;
    // A document held in a quoted value begins after the quote, on the
    // line of what holds it ("printf '[auth]\n...'", "content: \"[credentials]
    // \n..."): its section names its members as one on a line of its own.
    std::size_t section = i;
    if (i + 2 < last && text[i] != '[' && text[last - 1] == ']') {
      const std::size_t open = text.substr(i, last - i).rfind('[');
      if (open != std::string_view::npos && open > 0 && i + open + 2 < last &&
          (text[i + open - 1] == '"' || text[i + open - 1] == '\'')) {
        section = i + open;
      }
    }
    if (section < last && text[section] == '[' && text[last - 1] == ']') {
      // An INI or TOML section: its name says what its members hold.
      in_container =
          last - section > 2 && NvCredentialContainer(text.substr(section + 1, last - section - 2));
      // A held document ends with the value that holds it, at its closing
      // quote.
      held_quote = section > i ? text[section - 1] : '\0';
      line = line_end + 1;
      continue;
    }
    // A blank line ends what a section's header says of its members.
    if (i == last) {
      in_container = in_listing = false;
      columns.clear();
      delimited.columns.clear();
    }
    if (last - i > 12 && (text[i] == 'I' || text[i] == 'i') &&
        EqualFoldAscii(text.substr(i, 12), "insert into ")) {
      NvSqlInsert(text, i, out);
    }
    if (!delimited.columns.empty() && i < last) {
      NvDelimitedRow(text, line, last, delimited, out);
    } else if (i == line && i < last &&
               (NvAsciiLetter(static_cast<unsigned char>(text[i])) || text[i] == '"') &&
               NvMayBeDelimitedHeader(text.substr(i, last - i))) {
      delimited = NvDelimitedHeader(text, line, last);
    }
    if (!columns.empty() && i < last) NvColumnRow(text, line, last, columns, out);
    if (i == line && i < last && text[i] >= 'A' && text[i] <= 'Z') {
      columns = NvCredentialColumns(text, line, last);
    }
    if (in_container && i < last) NvContainerMember(text, i, last, out);
    // An HCL block named as a container ("tokens {", Consul's ACL tokens):
    // its members, one level deep.
    if (i + 2 < last && text[last - 1] == '{' && NvBlank(text[last - 2])) {
      std::size_t ne = last - 2;
      while (ne > i && NvBlank(text[ne - 1])) --ne;
      const std::string_view block = text.substr(i, ne - i);
      if (std::all_of(block.begin(), block.end(),
                      [](char ch) { return NvNameByte(static_cast<unsigned char>(ch)); }) &&
          NvCredentialContainer(block)) {
        NvReadContainerObject(text, last - 1, out, NvTokensContainer(block));
      }
    }
    // Its members' own quoted values hold the quote twice; the line that
    // closes the value holds it once more.
    if (held_quote != '\0' && i < last &&
        std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                   text.begin() + static_cast<std::ptrdiff_t>(last), held_quote) %
                2 ==
            1) {
      in_container = false;
      held_quote = '\0';
    }
    if (printed_secret && i < last && static_cast<unsigned char>(text[i]) >= 0x80) {
      // A command line's notice before what it prints ("›   Warning: ..."),
      // marked by a symbol.
    } else if (printed_secret && i < last) {
      // The line a secret-printing command printed: its first word (what
      // a writer adds after it, pasting it, is theirs).
      printed_secret = false;
      std::size_t b = i;
      // A label the tool prints before the value ("New value: ", as
      // elasticsearch-reset-password does): words, then ": ".
      for (std::size_t k = i; k < last && k - i < 24; ++k) {
        const auto ch = static_cast<unsigned char>(text[k]);
        if (text[k] == ':' && k > i && k + 1 < last && text[k + 1] == ' ') {
          b = k + 2;
          while (b < last && NvBlank(text[b])) ++b;
          break;
        }
        if (!NvAsciiLetter(ch) && text[k] != ' ') break;
      }
      std::size_t k = b;
      while (k < last && !NvBlank(text[k])) ++k;
      // A string printed as its language writes one (terraform's HCL, a
      // JSON value): the text between the quotes.
      if (k - b > 2 && text[b] == '"' && text[k - 1] == '"') {
        ++b;
        --k;
      }
      const std::string_view v = text.substr(b, k - b);
      const auto lead = static_cast<unsigned char>(text[b]);
      // A drawn password may begin with any of its alphabet's marks ("_"),
      // but a dash or a bullet opens a list item or an option.
      // A dash is the draw's own when what follows it is drawn too (a URL-safe
      // password generator's "-" leads one draw in 64, and "--" one in
      // 4096), as no option is: an option's name is words, and its value
      // follows an "=".
      std::string_view drawn = v;
      for (int dash = 0; dash < 2 && drawn.starts_with('-'); ++dash) drawn.remove_prefix(1);
      const bool url_safe = std::all_of(drawn.begin(), drawn.end(), [](char ch) {
        return NvAsciiLetter(static_cast<unsigned char>(ch)) ||
               NvDigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
      });
      // The draw's own dashes inside it ("Dnlej--aTpu...") split it into
      // pieces an option's words would be; its letters and digits alone are
      // judged as the draw they are: mixed, a third of them no word's, and
      // capitals side by side as chance puts them ("--skipTheVerifyStep",
      // "--enableHTTPSProxy" are an option's words).
      std::string joined;
      if (lead == '-' && url_safe) {
        for (char ch : drawn) {
          if (ch != '-') joined.push_back(ch);
        }
      }
      std::size_t capitals_side_by_side = 0;
      for (std::size_t c = 1; c < joined.size(); ++c) {
        capitals_side_by_side +=
            joined[c] >= 'A' && joined[c] <= 'Z' && joined[c - 1] >= 'A' && joined[c - 1] <= 'Z';
      }
      const bool drawn_after_dash =
          lead == '-' && v.size() > 16 && !drawn.empty() && drawn[0] != '-' && url_safe &&
          (LooksGenerated(drawn) || NvDrawnAlnum(drawn) || NvPasswordShaped(drawn, false) ||
           (joined.size() > 16 &&
            (LooksGenerated(joined) || NvDrawnAlnum(joined) ||
             (NvPasswordShaped(joined, true) && LettersInWords(joined) * 3 < joined.size() * 2 &&
              capitals_side_by_side >= 3))));
      if (((NvAsciiLetter(lead) || NvDigit(lead) || lead == '_') || drawn_after_dash) &&
          LiteralPassword(v, true) &&
          (drawn_after_dash || NvPasswordShaped(v, true) || LooksGenerated(v) || NvDrawnAlnum(v) ||
           NvDrawnOneCase(v))) {
        NvReadValue value;
        value.pieces.push_back({b, k});
        NvEmit(value, out);
      }
    } else if (i < last && NvPrintsSecret(text, i, last)) {
      printed_secret = true;
    }
    if (i < last && NvListingHeader(text, i, last)) {
      in_listing = true;
      line = line_end + 1;
      continue;
    }
    // A rule under the header ("----  -----").
    if (in_listing && i < last && text[i] == '-' &&
        text.substr(i, last - i).find_first_not_of("- \t") == std::string_view::npos) {
      line = line_end + 1;
      continue;
    }
    if (in_listing && i < last) NvListingRow(text, i, last, out);
    // Two byte searches: find_first_of calls memchr on its set for each byte
    // of the line. 0xE2 leads the box-drawing bars.
    if (i < last && (bars.Within(text, i, last) || box_bars.Within(text, i, last))) {
      NvBarredPair(text, i, last, out);
    }
    NvStatelessLine(text, line, i, last, line_end, out);
    // A member's value begins at a quote.
    if (quotes.Within(text, line, line_end)) NvMemberValueLines(text, line, line_end, out);
    line = line_end + 1;
  }
}

// Calls that take a password at a place of their own, by the callee's
// name as written before "(": Perl's DBI->connect($dsn, $user, $pass),
// PHP's new PDO(...) and mysqli_connect(...), Python's smtplib login(user,
// password), Go's SetBasicAuth(user, pass), .NET's NetworkCredential,
// Lua's red:auth(pass), MongoDB's changeUserPassword(user, pass). `arg`:
// the password's place, from 1.
struct NvCredentialCall {
  InlineWord<31> callee;
  int arg;
};
constexpr NvCredentialCall kNvCredentialCalls[] = {
    {"->connect", 3},
    {"mysqli_connect", 3},
    {"new mysqli", 3},
    {"new PDO", 3},
    {"pymysql.connect", 3},
    {"MySQLdb.connect", 3},
    {"DriverManager.getConnection", 3},
    {".login", 2},
    {"->login", 2},
    {":auth", 1},
    {".auth", 1},
    {"SetBasicAuth", 2},
    {"basic_auth", 2},
    {"HTTPBasicAuth", 2},
    {"PlainAuth", 3},
    {"NetworkCredential", 2},
    {"UsernamePasswordCredentials", 2},
    {"PasswordAuthentication", 2},
    {"simple_bind_s", 2},
    {"changeUserPassword", 2},
    {"Credentials", 2},
    // PHP's connect and log-in functions, the connection or the mailbox
    // first: odbc_connect($dsn, $user, $pw), ldap_bind($ds, $dn, $pw).
    {"mysql_connect", 3},
    {"mssql_connect", 3},
    {"odbc_connect", 3},
    {"oci_connect", 2},
    {"ldap_bind", 3},
    {"ftp_login", 3},
    {"ssh2_auth_password", 3},
    {"imap_open", 3},
    // Python's ftplib.FTP(host, user, passwd) and keyring's
    // set_password(service, user, password); Sequelize's (db, user, pw).
    {"FTP", 3},
    {"set_password", 3},
    {"new Sequelize", 3},
};

// Methods that turn a literal into the type a call takes: Java's and
// C#'s characters and bytes, Python's bytes, Rust's owned strings.
constexpr WordList kNvLiteralConversions = {
    ".toCharArray()", ".ToCharArray()", ".getBytes()", ".encode()",
    ".to_string()",   ".to_owned()",    ".into()",     ".as_bytes()",
};

// The literal at the call's place `arg`, the call's "(" at `open`; false
// when that argument is no literal or the call does not close soon.
bool NvCallArgument(std::string_view text, std::size_t open, int arg, NvReadValue& v) {
  const std::size_t n = std::min(text.size(), open + 1024);
  std::size_t i = open + 1;
  for (int at = 1; i < n; ++at) {
    while (i < n && (NvBlank(text[i]) || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= n || text[i] == ')') return false;
    if (at == arg) {
      // Rust's Some("...") and the other constructors a literal is wrapped in.
      bool wrapped = false;
      for (std::string_view ctor : kNvValueWrappers) {
        if (text.substr(i, ctor.size()) == ctor) {
          i += ctor.size();
          wrapped = true;
          break;
        }
      }
      if (i >= n || !NvQuote(text[i]) || !NvReadLiteral(text, i, v, text[i] == '"')) return false;
      v.quoted = true;
      std::size_t k = v.end;
      // The literal turned into what the call takes ("….toCharArray()").
      for (std::string_view method : kNvLiteralConversions) {
        if (text.substr(k, method.size()) == method) {
          k += method.size();
          break;
        }
      }
      while (k < n && NvBlank(text[k])) ++k;
      if (wrapped) {
        if (k >= n || text[k] != ')') return false;
        ++k;
        while (k < n && NvBlank(text[k])) ++k;
      }
      return k < n && (text[k] == ',' || text[k] == ')');
    }
    // Past this argument: a literal, or anything to a comma at its depth.
    int depth = 0;
    for (; i < n; ++i) {
      const char c = text[i];
      if (NvQuote(c)) {
        const std::size_t close = text.find(c, i + 1);
        if (close == std::string_view::npos || close >= n) return false;
        i = close;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (depth-- == 0) return false;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    ++i;
  }
  return false;
}

// Bit c for kNvCredentialCalls[c], by the callee's last byte and by the
// byte before it: a call is compared only with the callees both allow.
struct NvCalleeIndex {
  std::array<std::uint32_t, 256> last{};
  std::array<std::uint32_t, 256> before_last{};
};
const NvCalleeIndex& NvCredentialCallIndex() {
  static_assert(std::size(kNvCredentialCalls) <= 32);
  static_assert(std::all_of(std::begin(kNvCredentialCalls), std::end(kNvCredentialCalls),
                            [](const NvCredentialCall& c) { return c.callee.size() >= 2; }));
  static const NvCalleeIndex index = [] {
    NvCalleeIndex x;
    for (std::size_t c = 0; c < std::size(kNvCredentialCalls); ++c) {
      const std::string_view callee = kNvCredentialCalls[c].callee;
      x.last[static_cast<unsigned char>(callee.back())] |= std::uint32_t{1} << c;
      x.before_last[static_cast<unsigned char>(callee[callee.size() - 2])] |= std::uint32_t{1} << c;
    }
    return x;
  }();
  return index;
}

void NvFindCredentialCalls(std::string_view text, std::size_t from, std::vector<Match>& out) {
  const NvCalleeIndex& index = NvCredentialCallIndex();
  for (std::size_t p = from; p < text.size(); ++p) {
    const void* hit = std::memchr(text.data() + p, '(', text.size() - p);
    if (hit == nullptr) return;
    p = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t e = p;
    while (e > from && NvBlank(text[e - 1])) --e;
    // Every callee has two bytes or more.
    if (e - from < 2) continue;
    std::uint32_t may = index.last[static_cast<unsigned char>(text[e - 1])] &
                        index.before_last[static_cast<unsigned char>(text[e - 2])];
    for (; may != 0; may &= may - 1) {
      const NvCredentialCall& call = kNvCredentialCalls[std::countr_zero(may)];
      if (e - from < call.callee.size() ||
          text.substr(e - call.callee.size(), call.callee.size()) != call.callee) {
        continue;
      }
      NvReadValue v;
      if (NvCallArgument(text, p, call.arg, v) &&
          v.joined.find_first_of(" \t") == std::string::npos &&
          NvJudgeByName(CredentialName::kPassword, v)) {
        NvEmit(v, out);
      }
      break;
    }
  }
}

// Codes stated in prose: a PIN, a passcode, a one-time or recovery code.
// The words are matched in any case but "PIN", which lower case is a verb
// ("pin the version"). `digits`: the code is digits alone (4 to 12), else
// groups of letters and digits joined by "-" ("a1b2c-d3e4f"), one or more
// on its line and on the lines below.
struct NvCodeWord {
  InlineWord<23> word;
  bool digits;
  // The code is a one-time-password seed in base32, in groups of four
  // apart by blanks as authenticator set-up pages show it ("oyn5 5jqj ...").
  bool grouped = false;
};
constexpr NvCodeWord kNvCodeWords[] = {
    {"PIN", true},
    {"passcode", true},
    {"pass code", true},
    {"Geheimzahl", true},
    {"verification code", true},
    {"security code", true},
    {"access code", true},
    {"door code", true},
    {"one-time code", true},
    {"login code", true},
    {"code PIN", true},
    {"recovery code", false},
    {"recovery codes", false},
    {"backup code", false},
    {"backup codes", false},
    {"key manually", false, true},
    {"setup key", false, true},
    {"secret key", false, true},
};

// Base32 in groups of four apart by one blank, four groups or more in one
// case, two digits or more: the length of the seed at text[i, end).
std::size_t NvGroupedBase32(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t groups = 0, digits = 0, at = i, end = i;
  int lower = -1;
  while (at + 4 <= n) {
    bool base32 = true;
    std::size_t group_digits = 0;
    for (std::size_t k = at; k < at + 4 && base32; ++k) {
      const char c = text[k];
      const bool digit = c >= '2' && c <= '7';
      const int is_lower = c >= 'a' && c <= 'z' ? 1 : c >= 'A' && c <= 'Z' ? 0 : -1;
      base32 = digit || (is_lower >= 0 && (lower < 0 || is_lower == lower));
      if (!digit) lower = is_lower;
      group_digits += digit ? 1 : 0;
    }
    if (!base32) break;
    digits += group_digits;
    if (at + 4 < n && (NvAsciiLetter(static_cast<unsigned char>(text[at + 4])) ||
                       NvDigit(static_cast<unsigned char>(text[at + 4])))) {
      break;
    }
    ++groups;
    end = at + 4;
    if (at + 5 >= n || text[at + 4] != ' ') break;
    at += 5;
  }
  if (groups < 4) return 0;
  // A whole seed (eight groups, 160 bits) with a digit of base32 among its
  // letters is no run of four-letter words, however many vowels it drew.
  if (digits >= 2 || (digits >= 1 && groups >= 8)) return end - i;
  // Without digits: six groups or more of letters with few vowels.
  std::size_t vowels = 0, letters = 0;
  for (std::size_t k = i; k < end; ++k) {
    if (text[k] == ' ') continue;
    ++letters;
    vowels += std::string_view("aeiouAEIOU").find(text[k]) != std::string_view::npos ? 1 : 0;
  }
  if (groups >= 6 && vowels * 10 < letters * 3) return end - i;
  // A whole seed whose letters drew vowels as often as words hold them:
  // most of its groups are still no words ("zxeu", "jwuu"), where a line
  // of four-letter words is all words.
  if (groups < 8) return 0;
  std::size_t words = 0;
  for (std::size_t k = i; k + 4 <= end; k += 5) {
    words += LettersInWords(text.substr(k, 4)) >= 3 ? 1 : 0;
  }
  return words * 2 < groups ? end - i : 0;
}

// Where `lower` begins in `word`, ASCII case ignored.
constexpr std::size_t FoldedFind(std::string_view word, std::string_view lower) {
  for (std::size_t i = 0; i + lower.size() <= word.size(); ++i) {
    if (EqualFoldAscii(word.substr(i, lower.size()), lower)) return i;
  }
  return std::string_view::npos;
}

// Words that may stand between a code's word and the code.
bool NvCodeFiller(std::string_view w) {
  for (std::string_view f : {"is", "ist", "lautet", "est", "es", "for", "the", "your", "card",
                             "sim", "of", "to", "unlock", "new", "are", "was", "code"}) {
    if (EqualFoldAscii(w, f)) return true;
  }
  return false;
}

// A recovery code: letters and digits in groups of three or more joined by
// "-", holding a digit.
bool NvRecoveryCode(std::string_view v) {
  if (v.size() < 8 || v.size() > 40 || v.find('-') == std::string_view::npos) return false;
  std::size_t run = 0, digits = 0;
  for (char c : v) {
    if (c == '-') {
      if (run < 3) return false;
      run = 0;
    } else if (NvAsciiLetter(static_cast<unsigned char>(c)) ||
               NvDigit(static_cast<unsigned char>(c))) {
      ++run;
      digits += NvDigit(static_cast<unsigned char>(c)) ? 1 : 0;
    } else {
      return false;
    }
  }
  return run >= 3 && digits > 0;
}

// The code stated after the word `cw` at text[at, at + size).
void NvCodeAfter(std::string_view text, std::size_t at, const NvCodeWord& cw,
                 std::vector<Match>& out) {
  const std::size_t n = text.size();
  const std::size_t end = at + cw.word.size();
  const bool exact = cw.word == "PIN";
  if ((at > 0 && NvAsciiLetter(static_cast<unsigned char>(text[at - 1]))) ||
      (end < n && NvAsciiLetter(static_cast<unsigned char>(text[end])) &&
       !(exact && text[end] == 's'))) {
    return;
  }
  // Blanks, a colon, "=" and a few filler words, on the same line (or the
  // next lines for a list of codes).
  std::size_t i = end;
  int line_ends = 0;
  for (int words = 0; i < n && i - end < 64;) {
    while (i < n && (NvBlank(text[i]) || text[i] == ':' || text[i] == '=' ||
                     (!cw.digits && (text[i] == '\n' || text[i] == '\r')))) {
      if (text[i] == '\n' && ++line_ends > 1) return;
      ++i;
    }
    std::size_t w = i;
    while (w < n && NvAsciiLetter(static_cast<unsigned char>(text[w]))) ++w;
    if (w == i || w >= n || words >= 5 || !NvCodeFiller(text.substr(i, w - i)) ||
        !NvBlank(text[w])) {
      break;
    }
    i = w;
    ++words;
  }
  if (cw.grouped) {
    const std::size_t len = NvGroupedBase32(text, i);
    if (len > 0) {
      out.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + len),
                     std::string(kNamedValueType)});
    }
    return;
  }
  for (int codes = 0; i < n && codes < 16; ++codes) {
    std::size_t e = i;
    while (e < n && (NvAsciiLetter(static_cast<unsigned char>(text[e])) ||
                     NvDigit(static_cast<unsigned char>(text[e])) || text[e] == '-')) {
      ++e;
    }
    const std::string_view v = text.substr(i, e - i);
    if (!(cw.digits ? NvPinDigits(v) : NvRecoveryCode(v))) return;
    out.push_back(
        {static_cast<std::int64_t>(i), static_cast<std::int64_t>(e), std::string(kNamedValueType)});
    if (cw.digits) return;
    i = e;
    // The list goes on over one line end, never over a blank line.
    int lines = 0;
    while (i < n && (NvBlank(text[i]) || text[i] == '\n' || text[i] == '\r' || text[i] == ',')) {
      if (text[i] == '\n' && ++lines > 1) return;
      ++i;
    }
  }
}

// The table's words, each found where it begins a word of the text by the
// shared word walk (triggers.h), ids their places in the table.
const TriggerIndex& NvCodeWordIndex() {
  static const TriggerIndex* index = [] {
    auto* x = new TriggerIndex();
    for (std::size_t k = 0; k < std::size(kNvCodeWords); ++k) {
      x->Add(kNvCodeWords[k].word, static_cast<int>(k));
    }
    return x;
  }();
  return *index;
}

// Found by four anchors ("ode" of "code", "PIN", "key", "zahl"), written as
// they are, in the table's words. A code follows a word that no letter
// precedes, which is where the shared word walk keeps a start: the words
// found there are read in the order a search by each anchor in turn would
// read them (by anchor, then by the anchor's place, then by the table).
void NvFindCodes(std::string_view text, std::size_t from, std::vector<Match>& out) {
  struct Found {
    int anchor;             // 0 "ode", 1 "PIN", 2 "key", 3 "zahl".
    std::size_t anchor_at;  // Where the anchor stands.
    std::size_t word;       // Its place in the table.
    std::size_t at;         // Where the word begins.
  };
  std::vector<Found> found;
  const auto anchored = [&](std::size_t at, std::size_t idx, std::string_view anchor) {
    return text.compare(at + idx, anchor.size(), anchor) == 0;
  };
  NvCodeWordIndex().Scan(text, [&](int id, std::size_t at) {
    if (at < from) return;
    const auto k = static_cast<std::size_t>(id);
    const std::string_view word = kNvCodeWords[k].word;
    if (const std::size_t idx = FoldedFind(word, "code");
        idx != std::string_view::npos && anchored(at, idx + 1, "ode")) {
      found.push_back({0, at + idx + 1, k, at});
    }
    if (k == 0 && anchored(at, 0, "PIN")) found.push_back({1, at, k, at});
    if (const std::size_t idx = FoldedFind(word, "key");
        idx != std::string_view::npos && anchored(at, idx, "key")) {
      found.push_back({2, at + idx, k, at});
    }
    if (EqualFoldAscii(word, "Geheimzahl") && anchored(at, 6, "zahl")) {
      found.push_back({3, at + 6, k, at});
    }
  });
  if (found.empty()) return;
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.anchor, a.anchor_at, a.word) < std::tie(b.anchor, b.anchor_at, b.word);
  });
  for (const Found& f : found) {
    if (f.anchor == 1) {
      NvCodeAfter(text, f.at, kNvCodeWords[0], out);
    } else if (f.anchor == 3) {
      NvCodeAfter(text, f.at, {"Geheimzahl", true}, out);
    } else {
      NvCodeAfter(text, f.at, kNvCodeWords[f.word], out);
    }
  }
}

// Passwords stated in prose: a word of the table, a connecting word or a
// colon, and a value that looks chosen as a password.

std::string NvRegexQuote(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The table's words that begin with an ASCII letter are found at the word
// starts of the shared word walk (triggers.h), which a text without them
// costs little more. The others (scripts of their own) are found by one
// expression, over texts that hold a byte beyond ASCII.
struct NvProseIndex {
  TriggerIndex ascii;              // Ids index `words`, in the table's order.
  std::vector<std::size_t> sizes;  // Of each word of `ascii`.
  std::vector<bool> generated;     // Of each word of `ascii`.
  std::unique_ptr<RE2> other;
  // The words of `other` that name a generated credential, as written.
  std::vector<std::string_view> other_generated;
};

const NvProseIndex& NvProseWords() {
  static const NvProseIndex* index = [] {
    auto* x = new NvProseIndex();
    std::string pattern = "(?i)(";
    bool first = true;
    for (const PasswordWord& w : PasswordWords()) {
      const auto c = static_cast<unsigned char>(w.word[0]);
      if (NvAsciiLetter(c)) {
        x->ascii.Add(w.word, static_cast<int>(x->sizes.size()));
        x->sizes.push_back(w.word.size());
        x->generated.push_back(w.generated);
        continue;
      }
      if (w.generated) x->other_generated.push_back(w.word);
      if (!first) pattern += "|";
      first = false;
      pattern += NvRegexQuote(w.word);
    }
    pattern += ")";
    RE2::Options o;
    o.set_log_errors(false);
    x->other = std::make_unique<RE2>(pattern, o);
    return x;
  }();
  return *index;
}

// Words that join the name to the value in the table's languages.
constexpr WordList kNvConnectors = {
    "is",   "was",    "ist",   "lautet",
    "war",  "est",    "était", "es",
    "era",  "és",     "é",     "è",
    "er",   "är",     "var",   "on",
    "oli",  "to",     "je",    "jest",
    "este", "es:",    "是",    "为",
    "為",   "は",     "는",    "은",
    "это",  "–",      "—",     "-",
    "là",   "adalah", "คือ",    "היא",
    "है",    "είναι",  "de",    "ise",
    "now",  "ir",     "ialah", "ni",
    "е",    "је",     "është", "হলো",
    "ay",   "yw",     "are",   "\xE2\x86\x92" /* → */,
};

// The first bytes of kNvConnectors: a place whose byte begins none is
// passed without comparing each connector (a text of the table's words
// one after another asks at every word).
constexpr std::array<bool, 256> kNvConnectorLead = [] {
  std::array<bool, 256> lead{};
  for (std::string_view w : kNvConnectors) lead[static_cast<unsigned char>(w[0])] = true;
  return lead;
}();

bool NvMayConnect(std::string_view text, std::size_t k) {
  return k < text.size() && kNvConnectorLead[static_cast<unsigned char>(text[k])];
}

bool NvPasswordShaped(std::string_view v, bool stated) {
  if (v.size() < 6 || v.size() > 128) return false;
  // A path ("PWD=/home/dev2") is none.
  if (v[0] == '/' || v[0] == '~') return false;
  bool lower = false, upper_inner = false, digit = false, symbol = false, letter = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 'a' && c <= 'z') {
      lower = letter = true;
    } else if (c >= 'A' && c <= 'Z') {
      letter = true;
      if (i > 0) upper_inner = true;
    } else if (NvDigit(c)) {
      digit = true;
    } else if (c != '-' && c != '_' && c != '.' && c != '/') {
      symbol = true;
    }
  }
  const std::string lower_v = NvLower(v);
  if (v.find("://") != std::string_view::npos || NvHasCredentialWord(lower_v) ||
      lower_v.find("pass") != std::string::npos) {
    return false;
  }
  // A version ("v2.3.1") or a number alone.
  if (!letter || (v[0] == 'v' && v.size() > 1 && NvDigit(static_cast<unsigned char>(v[1])))) {
    return false;
  }
  const int classes = int(lower) + int(upper_inner) + int(digit) + int(symbol);
  if (!stated) return v.size() >= 8 && classes >= 3;
  return (digit && letter) || (upper_inner && lower) || (symbol && letter && classes >= 2);
}

// Where a run of value bytes (no blank, control byte or byte past ASCII)
// from `from` ends: the same `end` for every start inside the run, so a
// text of many words that each state what follows reads each run once.
struct NvValueRun {
  std::size_t from = std::string_view::npos, end = 0;
  // Likewise the run of small hexadecimal digits.
  std::size_t hex_from = std::string_view::npos, hex_end = 0;
};

void NvFindProseAfter(std::string_view text, std::size_t begin, std::string_view word,
                      bool generated, NvValueRun& run, std::vector<Match>& out);

void NvFindProse(std::string_view text, std::size_t from, std::vector<Match>& out) {
  const NvProseIndex& index = NvProseWords();
  NvValueRun run;
  const std::string_view rest = text.substr(from);
  const bool beyond_ascii = HasNonAsciiByte(rest);
  // A word of an ASCII script is followed by a blank or a colon before its
  // value: a text with neither (base64, a hash, a path) states none.
  const auto holds = [&](char c) { return std::memchr(rest.data(), c, rest.size()) != nullptr; };
  const bool separated = !rest.empty() && (holds(' ') || holds(':') || holds('\t'));
  if (separated) {
    // A word that stands as a word of its own (no ASCII letter before
    // it); of the table's words that begin there, the longest that states
    // a value ("clave de API es ..." rather than "clave"), and of those as
    // long, the first in its order.
    std::size_t at = std::string_view::npos;
    std::vector<int> here;
    const auto read = [&] {
      std::sort(here.begin(), here.end(), [&](int a, int b) {
        const std::size_t sa = index.sizes[static_cast<std::size_t>(a)];
        const std::size_t sb = index.sizes[static_cast<std::size_t>(b)];
        return sa != sb ? sa > sb : a < b;
      });
      for (const int id : here) {
        const std::size_t before = out.size();
        NvFindProseAfter(text, at, text.substr(at, index.sizes[static_cast<std::size_t>(id)]),
                         index.generated[static_cast<std::size_t>(id)], run, out);
        if (out.size() > before) break;
      }
      here.clear();
    };
    index.ascii.Scan(text, [&](int id, std::size_t p) {
      if (p < from || !NvAsciiLetter(static_cast<unsigned char>(text[p])) ||
          (p > 0 && NvAsciiLetter(static_cast<unsigned char>(text[p - 1])))) {
        return;
      }
      if (p != at) {
        read();
        at = p;
      }
      here.push_back(id);
    });
    read();
  }
  if (!beyond_ascii) return;
  // The whole match is the word: asking for no group of it spares RE2 the
  // slow search for groups at each word.
  const re2::StringPiece all(text.data(), text.size());
  re2::StringPiece word;
  for (std::size_t at = from;
       at < text.size() && index.other->Match(all, at, text.size(), RE2::UNANCHORED, &word, 1);
       at = static_cast<std::size_t>(word.data() + word.size() - text.data())) {
    if (word.empty()) break;
    const std::string_view w(word.data(), word.size());
    const bool generated = std::find(index.other_generated.begin(), index.other_generated.end(),
                                     w) != index.other_generated.end();
    NvFindProseAfter(text, static_cast<std::size_t>(word.data() - text.data()), w, generated, run,
                     out);
  }
}

// What a sentence puts between a value and the word that names it, the
// value first ("use Xk7.. as the password", "Xk7..をパスワードに設定",
// "Xk7..를 비밀번호로", "Xk7.. als Passwort"), each as written just before
// the word.
constexpr WordList kNvValueBefore = {
    " as the ",
    " as your ",
    " as my ",
    " as ",
    "\xE3\x82\x92" /* を */,
    "\xEB\xA5\xBC " /* 를 */,
    "\xEC\x9D\x84 " /* 을 */,
    " als ",
    " comme ",
    " como ",
    " come ",
    " jako ",
};

// The value stated before the word of the table at text[begin], when a
// phrase of kNvValueBefore joins them: it must look chosen as a password
// or, for a key's or a token's word, generated. Whether one was found.
bool NvFindProseBefore(std::string_view text, std::size_t from, std::size_t begin, bool generated,
                       std::vector<Match>& out) {
  for (std::string_view joint : kNvValueBefore) {
    if (begin < from + joint.size() + 6 ||
        !EqualFoldAscii(text.substr(begin - joint.size(), joint.size()), joint)) {
      continue;
    }
    std::size_t e = begin - joint.size();
    while (e > from && (text[e - 1] == '`' || text[e - 1] == '"' || text[e - 1] == '\'')) --e;
    std::size_t b = e;
    while (b > from && e - b <= 128) {
      const auto c = static_cast<unsigned char>(text[b - 1]);
      if (c <= ' ' || c >= 0x80 || c == '`' || c == '"' || c == '\'') break;
      --b;
    }
    const std::string_view value = text.substr(b, e - b);
    if (value.empty() || !LiteralPassword(value, false)) return false;
    const bool taken =
        generated ? LooksGenerated(value) || NvDrawnAlnum(value) || ChosenPassword(value, false)
                  : NvPasswordShaped(value, false) || ChosenPassword(value, false);
    if (!taken) return false;
    out.push_back(
        {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), std::string(kNamedValueType)});
    return true;
  }
  return false;
}

// What follows a word of the table at text[begin]: a stated password, or
// nothing. `generated`: the word names a key or a token a service issues.
void NvFindProseAfter(std::string_view text, std::size_t begin, std::string_view word,
                      bool generated, NvValueRun& run, std::vector<Match>& out) {
  if (NvFindProseBefore(text, 0, begin, generated, out)) return;
  {
    std::size_t i = begin + word.size();
    // An ASCII word is a whole word's start: "compassword" is none.
    if (NvAsciiLetter(static_cast<unsigned char>(word[0])) && begin > 0 &&
        NvAsciiLetter(static_cast<unsigned char>(text[begin - 1]))) {
      return;
    }
    // The word's inflections ("lösenordet", "passordet", "Passworts",
    // "parolası"); a word in a script of its own runs on into its
    // connector ("密码是").
    const bool latin = NvAsciiLetter(static_cast<unsigned char>(word[0]));
    // A word of the table written with its blank or colon ("pw ", "pw:")
    // has no inflections: the letters after it are the next word.
    const auto last = static_cast<unsigned char>(word.back());
    const bool inflects = NvAsciiLetter(last) || last >= 0x80;
    while (inflects && i < text.size() && i - begin < word.size() + 4 &&
           (NvAsciiLetter(static_cast<unsigned char>(text[i])) ||
            (latin && static_cast<unsigned char>(text[i]) >= 0x80))) {
      ++i;
    }
    // A word glued to code's punctuation ("$(pwd)/build", "[password]")
    // states nothing; nor does one inside an identifier or a member's path
    // ("AWS_SHARED_CREDENTIALS_FILE=~/.aws/credentials",
    // "credentials.NewStaticV4(...)").
    if (latin && i < text.size() &&
        std::string_view(")]}>/\\|&;,(_.").find(text[i]) != std::string_view::npos) {
      return;
    }
    // Nor does a member of a variable named for it ("password.toCharArray()",
    // "password.getBytes(UTF_8)"): a dot before a name, where a sentence's
    // full stop stands before a blank or the line's end.
    if (latin && i + 1 < text.size() && text[i] == '.' &&
        (NvAsciiLetter(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      return;
    }
    // A word of the table that holds its colon states its value.
    bool stated = word.back() == ':', skipped_words = false;
    // Blanks, colons, dashes and connecting words, a few at most.
    for (int step = 0; step < 4 && i < text.size(); ++step) {
      std::size_t k = i;
      // Markdown's emphasis around the word or its colon ("**Password:**").
      while (k < text.size() &&
             (NvBlank(text[k]) || text[k] == ':' || text[k] == '=' || text[k] == '*')) {
        if (text[k] == ':' || text[k] == '=') stated = true;
        ++k;
      }
      if (text.substr(k).starts_with("\xEF\xBC\x9A")) {  // A full-width colon.
        stated = true;
        k += 3;
      }
      bool joined = false;
      for (std::string_view w : kNvConnectors) {
        if (!NvMayConnect(text, k)) break;  // Nor would any other.
        if (!text.substr(k).starts_with(w)) continue;
        const std::size_t after = k + w.size();
        // An ASCII connector is a word of its own; a dash glued to the word
        // after it is a command's flag ("$password -AsPlainText").
        if ((NvAsciiLetter(static_cast<unsigned char>(w[0])) || w == "-") && after < text.size() &&
            !(NvBlank(text[after]) || text[after] == ':')) {
          continue;
        }
        k = after;
        stated = joined = true;
        break;
      }
      i = k;
      if (joined) continue;
      // A few words may stand between the word and its connector ("das
      // Passwort für den Server ist ..."); without a connector after them,
      // the value is what follows the word.
      if (stated || step > 0 || skipped_words) break;
      std::size_t w = k;
      for (int words = 0; words < 4; ++words) {
        std::size_t end = w;
        while (end < text.size() && (NvAsciiLetter(static_cast<unsigned char>(text[end])) ||
                                     static_cast<unsigned char>(text[end]) >= 0x80)) {
          ++end;
        }
        // A prompt's object, quoted or not, then its colon ("[sudo] password
        // for dev: ", "Enter host password for user 'admin': ").
        if (end == w && w < text.size() && (text[w] == '\'' || text[w] == '"')) {
          // Looked for no further than it may stand.
          const std::size_t rel = text.substr(w + 1, 64).find(text[w]);
          const std::size_t close = rel == std::string_view::npos ? rel : w + 1 + rel;
          if (close != std::string_view::npos &&
              text.substr(w, close - w).find_first_of(" \n") == std::string_view::npos) {
            end = close + 1;
          }
        }
        if (end > w && end + 1 < text.size() && text[end] == ':' &&
            (NvBlank(text[end + 1]) || text[end + 1] == '\n' || text[end + 1] == '\r')) {
          i = end + 1;
          stated = skipped_words = true;
          break;
        }
        if (end == w || end - w > 16 || end >= text.size() || !NvBlank(text[end])) break;
        w = end;
        while (w < text.size() && NvBlank(text[w])) ++w;
        bool connects = false;
        for (std::string_view c : kNvConnectors) {
          if (!NvMayConnect(text, w)) break;
          // A connector of a script of its own ("паролата е") stands as a
          // word of its own here too.
          const auto lead = static_cast<unsigned char>(c[0]);
          if ((NvAsciiLetter(lead) || lead >= 0x80) && text.substr(w).starts_with(c) &&
              w + c.size() < text.size() && NvBlank(text[w + c.size()])) {
            connects = true;
            break;
          }
        }
        if (connects) {
          i = w;
          skipped_words = true;
          break;
        }
      }
      if (!skipped_words) break;
      --step;
    }
    while (i < text.size() && NvBlank(text[i])) ++i;
    // A colon that ends its line states the value on the line below, or
    // after one blank line, as a line of its own ("Please use the following
    // password to proceed to installation:\n\n<password>").
    bool own_line = false;
    if (stated && i < text.size() && i > 0 && text[i - 1] == ':' &&
        (text[i] == '\n' || text[i] == '\r')) {
      std::size_t k = i;
      for (int breaks = 0; k < text.size() && breaks < 3 &&
                           (text[k] == '\n' || text[k] == '\r' || NvBlank(text[k]));
           ++k) {
        if (text[k] == '\n') ++breaks;
      }
      i = k;
      own_line = true;
    }
    std::size_t b = i;
    while (b < text.size() && (NvQuote(text[b]) || text[b] == '(')) ++b;
    std::size_t e = b;
    if (run.from != std::string_view::npos && b >= run.from && b <= run.end) {
      e = run.end;
    } else {
      while (e < text.size()) {
        const auto c = static_cast<unsigned char>(text[e]);
        if (c <= ' ' || c >= 0x80) break;
        ++e;
      }
      run = {b, e};
    }
    if (own_line && e < text.size() && text[e] != '\n' && text[e] != '\r') return;
    while (e > b && std::string_view(".,;:!?)\"'`").find(text[e - 1]) != std::string_view::npos) {
      --e;
    }
    const std::string_view value = text.substr(b, e - b);
    if (value.empty()) return;
    // An account and its password given together ("Zugangsdaten: admin /
    // Xk7..", "login admin / Xk7.."): the password follows the slash.
    if (!generated && e - b <= 64) {
      std::size_t k = e;
      while (k < text.size() && NvBlank(text[k])) ++k;
      if (k > e && k < text.size() && text[k] == '/' && k + 1 < text.size() &&
          NvBlank(text[k + 1])) {
        k += 1;
        while (k < text.size() && NvBlank(text[k])) ++k;
        std::size_t e2 = k;
        while (e2 < text.size() && static_cast<unsigned char>(text[e2]) > ' ' &&
               static_cast<unsigned char>(text[e2]) < 0x80 && e2 - k <= 128) {
          ++e2;
        }
        while (e2 > k &&
               std::string_view(".,;:!?)\"'`").find(text[e2 - 1]) != std::string_view::npos) {
          --e2;
        }
        const std::string_view second = text.substr(k, e2 - k);
        if (!second.empty() && second.size() <= 128 && LiteralPassword(second, false) &&
            NvPasswordShaped(second, stated)) {
          out.push_back({static_cast<std::int64_t>(k), static_cast<std::int64_t>(e2),
                         std::string(kNamedValueType)});
          return;
        }
      }
    }
    // Hexadecimal alone is a key's only after the words that name one.
    const auto hex = [](char c) {
      return NvDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    };
    const auto hex_key = [&] {
      if (value.size() < 32) return false;
      if (run.hex_from == std::string_view::npos || b < run.hex_from || b > run.hex_end) {
        run.hex_from = b;
        run.hex_end = b;
        while (run.hex_end < text.size() && hex(text[run.hex_end])) ++run.hex_end;
      }
      return run.hex_end >= e;
    };
    // Longer than any password or generated key the checks below take (but
    // hexadecimal): passed over before reading it, as a text of many words
    // before one long run would read the run once per word.
    if (value.size() > (generated ? 8192 : 128) && !(generated && hex_key())) return;
    if (!LiteralPassword(value, b > i) || NvOpensWordList(text.substr(i, 4))) return;
    if (generated) {
      if (!(LooksGenerated(value) || NvDrawnAlnum(value) || ChosenPassword(value, b > i) ||
            hex_key())) {
        return;
      }
    } else if (!NvPasswordShaped(value, stated) && !(!stated && ChosenPassword(value, b > i))) {
      // Unstated ("log in with password ..."), a password must look chosen
      // as one: capitals, small letters, digits and a symbol.
      return;
    }
    // A PowerShell variable given what a cmdlet returns ("$securePwd =
    // ConvertTo-SecureString ..."): the command's name, not a value.
    if (b == i && PowerShellCmdlet(value)) {
      std::size_t v = begin;
      while (v > 0 && NvNameByte(static_cast<unsigned char>(text[v - 1]))) --v;
      if (PowerShellSigilBefore(text.substr(0, v))) return;
    }
    out.push_back(
        {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), std::string(kNamedValueType)});
  }
}

// A name folded for the tables below: small letters, "-" and "_" left out;
// written into `buffer`, no longer than the name (REQUIRES: at most
// kNvMaxNameBytes), so that no name is copied to the heap.
std::string_view NvFoldedName(std::string_view name, std::array<char, kNvMaxNameBytes>& buffer) {
  std::size_t size = 0;
  for (const char c : name.substr(0, buffer.size())) {
    if (c != '-' && c != '_')
      buffer[size++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(buffer.data(), size);
}

// Maps whose every member holds a credential, whatever each member is
// called: a host, a database's or a service's name ({"tokens":
// {"ldap0.prod.local": "..."}}, a Secret's stringData, Composer's auth.json).
// Maps of tokens take only what looks generated or chosen, as a token's
// name does ({"usage": {"tokens": {"input": 812}}} is a count). `folded`
// is the map's name as NvFoldedName folds it.
CredentialName NvCredentialMapKind(std::string_view folded) {
  struct MapName {
    InlineWord<15> folded;
    CredentialName kind;
  };
  static constexpr MapName kMaps[] = {
      {"secrets", CredentialName::kPassword},     {"passwords", CredentialName::kPassword},
      {"credentials", CredentialName::kPassword}, {"creds", CredentialName::kPassword},
      {"passphrases", CredentialName::kPassword}, {"stringdata", CredentialName::kPassword},
      {"httpbasic", CredentialName::kPassword},   {"auth", CredentialName::kPassword},
      {"auths", CredentialName::kPassword},       {"tokens", CredentialName::kToken},
      {"bearer", CredentialName::kToken},         {"gitlaboauth", CredentialName::kToken},
      {"gitlabtoken", CredentialName::kToken},    {"githuboauth", CredentialName::kToken},
      {"bitbucketoauth", CredentialName::kToken}, {"apikeys", CredentialName::kToken},
      {"accesstokens", CredentialName::kToken},   {"authtokens", CredentialName::kToken},
      {"secretkeys", CredentialName::kToken},     {"privatekeys", CredentialName::kToken}};
  for (const MapName& m : kMaps) {
    if (m.folded == folded) return m.kind;
  }
  return CredentialName::kNone;
}

// Names that say their value (or the map they open) is no secret: who or
// where (a user, a host, a URL), an id, a kind, or a digest or public key
// that a credential map may sit beside ({"hashes": {"file": "<sha>"}}).
// A credential name further up the path does not reach past one. `folded`
// is the name as NvFoldedName folds it.
bool NvNonSecretName(std::string_view folded) {
  static constexpr WordList kNames = {
      "user",        "username",  "login",       "name",        "email",     "host",
      "hostname",    "server",    "url",         "uri",         "endpoint",  "id",
      "key",         "keyid",     "type",        "kind",        "scheme",    "region",
      "port",        "path",      "version",     "hash",        "hashes",    "checksum",
      "checksums",   "integrity", "digest",      "digests",     "sha",       "sha1",
      "sha256",      "sha512",    "md5",         "fingerprint", "publickey", "publickeys",
      "pubkey",      "pubkeys",   "certificate", "cert",        "expires",   "expiry",
      "expiresat",   "createdat", "scope",       "scopes",      "provider",  "namespace",
      "algorithm",   "alg",       "issuer",      "audience",    "clientid",  "account",
      "description", "comment",   "label",       "labels",      "tags",      "users",
      "hint",        "policy",    "rules",       "format",      "length",    "minlength",
      "maxlength",   "prompt",    "placeholder", "message",     "error",     "title",
      "help",        "enabled",   "required",    "status",      "mode",      "method"};
  if (std::find(std::begin(kNames), std::end(kNames), folded) != std::end(kNames)) return true;
  // Compounds of the same ("callbackUrl", "smtpHost", "adminUser").
  for (std::string_view end : {"url", "uri", "host", "user", "username", "email", "name", "port"}) {
    if (folded.size() > end.size() && folded.ends_with(end)) return true;
  }
  return folded.size() > 2 &&
         (folded.ends_with("id") || folded.ends_with("ids") || folded.ends_with("hash") ||
          folded.ends_with("hashes") || folded.ends_with("checksum") ||
          folded.ends_with("checksums") || folded.starts_with("public"));
}

// Whether a member of a map of credentials is named as what holds none: a
// digest kept beside them ("integrity", "sha256"), a user, a host, an id.
// The members of such a map are named by what they open, which no such
// name is; a name that says credential is judged as the others are.
bool NvMemberNamedPlainly(std::string_view name) {
  if (name.empty() || name.size() > kNvMaxNameBytes) return false;
  if (NvMayNameCredential(name) && KindOfCredentialName(name) != CredentialName::kNone) {
    return false;
  }
  std::array<char, kNvMaxNameBytes> buffer;
  return NvNonSecretName(NvFoldedName(name, buffer));
}

// Levels of a key path read above the member's own name.
constexpr int kNvFieldLevelsUp = 2;

// What the key path `field` (names joined by spaces, innermost last) says
// its value holds. The member's own name first; when it names nothing, the
// names above it, nearest first: a credential name there, or the name of a
// map of credentials, makes each member a credential. A name on the way
// that says the value is no secret (a user, a host, an id, a digest)
// stops the reading, as does a path of a digest or a public key.
CredentialName NvKindOfFieldPath(std::string_view field) {
  std::string_view rest = field;
  for (int level = 0; level <= kNvFieldLevelsUp && !rest.empty(); ++level) {
    std::string_view name = rest;
    if (const std::size_t sp = rest.find_last_of(' '); sp != std::string_view::npos) {
      name = rest.substr(sp + 1);
      rest = rest.substr(0, sp);
    } else {
      rest = {};
    }
    if (name.empty() || name.size() > kNvMaxNameBytes) return CredentialName::kNone;
    if (NvMayNameCredential(name)) {
      if (const CredentialName kind = KindOfCredentialName(name); kind != CredentialName::kNone) {
        return kind;
      }
    }
    std::array<char, kNvMaxNameBytes> buffer;
    const std::string_view folded = NvFoldedName(name, buffer);
    if (NvNonSecretName(folded)) return CredentialName::kNone;
    if (level > 0) {
      if (const CredentialName kind = NvCredentialMapKind(folded); kind != CredentialName::kNone) {
        return kind;
      }
    }
  }
  return CredentialName::kNone;
}

// The value of a field whose key path names a credential (see
// NvKindOfFieldPath): a JSON document's member, found under its key path.
bool NvFindInField(std::string_view text, std::size_t value_start, std::vector<Match>& out) {
  if (value_start == 0 || value_start > text.size()) return false;
  std::string_view field = text.substr(0, value_start - 1);
  const CredentialName kind = NvKindOfFieldPath(field);
  if (kind == CredentialName::kNone) return false;
  if (const std::size_t sp = field.find_last_of(' '); sp != std::string_view::npos) {
    field = field.substr(sp + 1);
  }
  std::size_t b = value_start, e = text.size();
  if (e - b > kNvMaxValueBytes) return false;
  while (b < e && (NvBlank(text[b]) || text[b] == '\r' || text[b] == '\n')) ++b;
  while (e > b && (NvBlank(text[e - 1]) || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  if (b == e) return false;
  const std::string_view value = text.substr(b, e - b);
  if (value.find('\n') != std::string_view::npos || value.front() == '{' || value.front() == '[') {
    return false;
  }
  if (NvLower(value) == NvLower(field)) return false;
  // A field's value is a literal, but code and names of other fields are
  // told apart as in a bare value (not quoted).
  const NvReadValue v = NvOnePiece(text, b, e);
  if (!NvJudgeByName(kind, v)) return false;
  NvEmit(v, out);
  return true;
}

}  // namespace

bool PairedValueKey(std::string_view key) { return NvPairedValueKey(key); }

bool PairedNameKey(std::string_view key) {
  for (std::string_view word : {"name", "key"}) {
    if (key.size() < word.size() || !EqualFoldAscii(key.substr(key.size() - word.size()), word)) {
      continue;
    }
    if (key.size() == word.size() || NvLastWordAt(key, key.size() - word.size())) return true;
  }
  return false;
}

bool MarksSecretValue(std::string_view value_key, std::string_view key, std::string_view held) {
  for (const NvSecretMarker& m : kNvSecretMarkers) {
    if (EqualFoldAscii(value_key, m.value_key) && EqualFoldAscii(key, m.marker_key) &&
        NvMarkerHolds(m, held)) {
      return true;
    }
  }
  return false;
}

bool MarkableValueKey(std::string_view key) {
  for (const NvSecretMarker& m : kNvSecretMarkers) {
    if (EqualFoldAscii(key, m.value_key)) return true;
  }
  return false;
}

namespace {

class NamedValueDetector final : public Detector,
                                 public ViewScopedDetector,
                                 public FieldCheckedDetector {
 public:
  std::vector<Match> Find(std::string_view text) const override { return Search(text, 0); }
  std::vector<Match> FindInView(std::string_view text, std::int64_t value_start) const override {
    return Search(text, static_cast<std::size_t>(value_start));
  }
  // Nothing read in the value reaches back over the newline after the
  // field: only the field's own name can change the findings.
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    std::vector<Match> out;
    same = !NvFindInField(text, static_cast<std::size_t>(value_start), out);
    SearchText(text, static_cast<std::size_t>(value_start), out);
    return out;
  }
  std::string_view Name() const override { return "namedValue"; }
  std::int64_t Priority() const override { return kNamedValuePriority; }
  const ViewScopedDetector* view_scoped() const override { return this; }
  const FieldCheckedDetector* field_checked() const override { return this; }
  bool Repeatable() const override { return true; }

 private:
  static std::vector<Match> Search(std::string_view text, std::size_t value_start) {
    std::vector<Match> out;
    if (value_start > 0) NvFindInField(text, value_start, out);
    SearchText(text, value_start, out);
    return out;
  }
  static void SearchText(std::string_view text, std::size_t from, std::vector<Match>& out) {
    NvFindAssignments(text, from, out);
    NvFindXml(text, from, out);
    NvFindCallStyle(text, from, out);
    NvFindSetterVerbs(text, from, out);
    NvFindCodes(text, from, out);
    NvFindCredentialCalls(text, from, out);
    NvFindJoinedLiterals(text, from, out);
    NvFindProse(text, from, out);
    std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // One value found by two of the syntaxes ("passphrase: ..." is both an
    // assignment and prose) is one finding.
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
};

}  // namespace

std::shared_ptr<const Detector> NewNamedValueDetector() {
  return std::make_shared<NamedValueDetector>();
}

}  // namespace tolvin::redact
