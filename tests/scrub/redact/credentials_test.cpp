// Credentials that no token rule knows by its shape, found by where they
// stand (a webhook's path, an Authorization header, a name that says what
// the value is), and the developer text beside them that must arrive whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/redact/rule_checks.h"
#include "tests/scrub/redact/scrub_cases.h"

namespace tolvin::redact {
namespace {

using test::ExpectScrubbed;
using Case = test::ScrubCase;

std::shared_ptr<const Scrubber> Daemon() { return test::DaemonScrubber(); }

TEST(CredentialsTest, ChatWebhooksLoseTheirSecretPath) {
  const std::vector<Case> cases = {
      {"discord in a command",
       "command",
       "curl -H 'Content-Type: application/json' -d '{\"content\":\"deploy done\"}' "
       "https://discord.com/api/webhooks/1187423981276543210/"
       "pX9-Kq2vLm7RtY4uWz8aBc3DeF6gHj1kNo5pQr_sTu0vWxYz2AbC4dEf6GhI8jKl",
       {"pX9-Kq2vLm7RtY4uWz8aBc3DeF6gHj1kNo5pQr_sTu0vWxYz2AbC4dEf6GhI8jKl"},
       {"https://discord.com/api/webhooks/", "deploy done"}},
      {"discordapp in a config edit",
       "new_string",
       "DISCORD_HOOK: https://discordapp.com/api/webhooks/998877665544332211/"
       "Ab3De5Fg7Hj9Kl1Mn3Pq5Rs7Tu9Vw1Xy3Za5Bc7De9\n",
       {"Ab3De5Fg7Hj9Kl1Mn3Pq5Rs7Tu9Vw1Xy3Za5Bc7De9"},
       {"discordapp.com/api/webhooks/"}},
      {"slack in tool output",
       "tool_response",
       "posting to https://hooks.slack.com/services/T04ABCD1234/B05EFGH5678/"
       "q8Zr3LmN5vTx7KpW2yHs9JdC\nok",
       {"q8Zr3LmN5vTx7KpW2yHs9JdC"},
       {"posting to", "\nok"}},
      {"teams workflow url signed with sig",
       "prompt",
       "the alert goes to https://prod-27.westeurope.logic.azure.com:443/workflows/"
       "5b2d4e8f0a1c3e5f7a9b1c3d5e7f9a1b/triggers/manual/paths/invoke?api-version=2016-06-01"
       "&sp=%2Ftriggers%2Fmanual%2Frun&sv=1.0&sig=Xk3vR9pLq2mN7tW5yZ8aB1cD4eF6gH0jK3lM5nP7qR9",
       {"Xk3vR9pLq2mN7tW5yZ8aB1cD4eF6gH0jK3lM5nP7qR9"},
       {"the alert goes to", "api-version=2016-06-01"}},
      {"mattermost",
       "command",
       "curl -i -X POST -d 'payload={\"text\": \"hi\"}' "
       "https://chat.example.org/hooks/xq7r3bt9cfn8mz5k1wdp4hs6ae",
       {"xq7r3bt9cfn8mz5k1wdp4hs6ae"},
       {"https://chat.example.org/hooks/"}},
      {"rocket.chat",
       "tool_response",
       "webhook: https://rocket.example.com/hooks/Zp4mT8sQ2rK6wN9xV/"
       "b3F7h2Jk9Lm4Np8Qr1St5Uv6Wx0Yz3Ab7Cd2Ef5Gh9Ij4Kl8Mn1Op",
       {"Zp4mT8sQ2rK6wN9xV", "b3F7h2Jk9Lm4Np8Qr1St5Uv6Wx0Yz3Ab7Cd2Ef5Gh9Ij4Kl8Mn1Op"},
       {"webhook:"}},
      {"google chat",
       "new_string",
       "url = \"https://chat.googleapis.com/v1/spaces/AAAAx1y2z3/messages?"
       "key=AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI&token="
       "u7Kq3PzR9tLm2WvX8yNb5c1D4eF6gH0jKlMnOpQrSt%3D\"",
       {"AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI", "u7Kq3PzR9tLm2WvX8yNb5c1D4eF6gH0jKlMnOpQrSt"},
       {"chat.googleapis.com/v1/spaces/"}},
      {"telegram bot api",
       "command",
       "curl https://api.telegram.org/bot7123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw4/"
       "sendMessage -d chat_id=42",
       {"AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw4"},
       {"sendMessage"}},
      {"zapier",
       "prompt",
       "the zap listens on https://hooks.zapier.com/hooks/catch/4481239/3kq9zt7/",
       {"4481239/3kq9zt7"},
       {"the zap listens on"}},
      {"lark",
       "tool_response",
       "POST https://open.feishu.cn/open-apis/bot/v2/hook/6f2b9c1e-4d7a-4b3e-9f1a-2c8d7e6b5a40 200",
       {"6f2b9c1e-4d7a-4b3e-9f1a-2c8d7e6b5a40"},
       {" 200"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, UrlEncodedFormsAndQueriesJudgedOnTheDecodedValue) {
  const std::vector<Case> cases = {
      {"client secret in a token request body",
       "command",
       "curl -X POST https://login.example.com/oauth2/token -d "
       "'grant_type=client_credentials&client_id=svc-reporting&"
       "client_secret=Ss1K%2BGq7vR2%2FmT9xLp4Wz8Yb%3D&scope=read'",
       {"Ss1K%2BGq7vR2%2FmT9xLp4Wz8Yb%3D", "Ss1K"},
       {"client_id=svc-reporting", "scope=read"}},
      {"password in a form body",
       "tool_response",
       "POST /login HTTP/1.1\nContent-Type: application/x-www-form-urlencoded\n\n"
       "username=alice&password=Summer0528%21x%23&remember=1",
       {"Summer0528%21x%23", "Summer0528"},
       {"username=alice", "remember=1"}},
      {"azure sas url",
       "prompt",
       "upload with https://acct.blob.core.windows.net/backups/db.bak?sv=2022-11-02&ss=b&srt=o"
       "&sp=rwdlac&se=2026-12-31T23:59:59Z&st=2026-01-01T00:00:00Z&spr=https"
       "&sig=nR8m%2F3kQ7vT2pL9xW4yZ1bC6dE0fG5hJ8kM2nP4qS7u%3D",
       {"nR8m%2F3kQ7vT2pL9xW4yZ1bC6dE0fG5hJ8kM2nP4qS7u%3D", "nR8m"},
       {"upload with", "acct.blob.core.windows.net/backups/db.bak", "sp=rwdlac"}},
      {"access token in a query",
       "tool_response",
       "GET /api/v2/items?access_token=ya29.a0AfB_byC7kP3mQ9rT2vX5zW8yN1bL4dF6gH0jK&limit=50 200",
       {"ya29.a0AfB_byC7kP3mQ9rT2vX5zW8yN1bL4dF6gH0jK"},
       {"limit=50"}},
      {"ordinary query arguments stay",
       "tool_response",
       "GET /search?key=name&order=asc&page_token=2&sort_key=created_at 200",
       {},
       {"key=name", "sort_key=created_at", "order=asc"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, AuthorizationHeadersAndRegistryAuth) {
  const std::vector<Case> cases = {
      {"basic in curl",
       "command",
       "curl -H \"Authorization: Basic ZGVwbG95OnM0bXBsZS1wYXNzd29yZA==\" "
       "https://ci.example.com/api",
       {"ZGVwbG95OnM0bXBsZS1wYXNzd29yZA=="},
       {"https://ci.example.com/api"}},
      {"basic in a raw request",
       "tool_response",
       "GET /v2/ HTTP/1.1\r\nHost: registry.example.com\r\nAuthorization: Basic "
       "YWRtaW46aHVudGVyMg==\r\n",
       {"YWRtaW46aHVudGVyMg=="},
       {"Host: registry.example.com"}},
      {"basic in the clear, as an editor's REST client takes it",
       "tool_response",
       "### Me\nGET https://api.example.com/me\nAuthorization: Basic admin:Gbkm09^aY\n\n"
       "### Other\nGET https://api.example.com/it\nAuthorization: Basic deploy Hmqtv48_x2\n",
       {"Gbkm09^aY", "Hmqtv48_x2"},
       {"GET https://api.example.com/me", "GET https://api.example.com/it"}},
      {"basic with a variable stays",
       "tool_response",
       "GET https://api.example.com/me\nAuthorization: Basic {{user}}:{{password}}\n",
       {},
       {"Basic {{user}}:{{password}}"}},
      {"docker config.json",
       "tool_response",
       "{\n  \"auths\": {\n    \"registry.example.com\": {\n"
       "      \"auth\": \"Y2ktYm90OlMzY3IzdC1SZWdpc3RyeS1Ub2tlbg==\"\n    }\n  }\n}",
       {"Y2ktYm90OlMzY3IzdC1SZWdpc3RyeS1Ub2tlbg=="},
       {"registry.example.com"}},
      {"opaque bearer",
       "command",
       "curl -H 'Authorization: Bearer 8f14e45fceea167a5a36dedd4bea2543' "
       "https://api.example.com/me",
       {"8f14e45fceea167a5a36dedd4bea2543"},
       {"https://api.example.com/me"}},
      {"dotted bearer",
       "new_string",
       "headers = {\"Authorization\": \"Bearer v2.local.Qm9vbGVhbi5BdXRoLkNyZWRzLlRva2Vu.Zx9\"}",
       {"v2.local.Qm9vbGVhbi5BdXRoLkNyZWRzLlRva2Vu.Zx9"},
       {"headers = "}},
      {"short opaque bearer",
       "tool_response",
       "> Authorization: Bearer s3cr3tT0k\n< HTTP/1.1 200 OK",
       {"s3cr3tT0k"},
       {"HTTP/1.1 200 OK"}},
      {"sanctum token",
       "prompt",
       "it fails with authorization: bearer 17|kR9vT2pL8xW4yZ1bC6dE0fG5hJ3kM7nP2qS4u",
       {"17|kR9vT2pL8xW4yZ1bC6dE0fG5hJ3kM7nP2qS4u", "kR9vT2pL8xW4yZ1bC6dE0fG5hJ3kM7nP2qS4u"},
       {"it fails with"}},
      {"a bearer variable stays",
       "command",
       "curl -H \"Authorization: Bearer $GITHUB_TOKEN\" https://api.github.com/user",
       {},
       {"$GITHUB_TOKEN"}},
      {"digest response",
       "tool_response",
       "> Authorization: Digest username=\"admin\", realm=\"api\", nonce=\"dcd98b7102dd2f0e\", "
       "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\"\n< HTTP/1.1 200 OK",
       {"6629fae49393a05397450978507c4ef1"},
       {"username=\"admin\"", "uri=\"/dir/index.html\"", "HTTP/1.1 200 OK"}},
      {"a digest challenge stays",
       "tool_response",
       "< WWW-Authenticate: Digest realm=\"api\", qop=\"auth\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
       {},
       {"nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, PasswordsByAssignmentWhateverTheyHold) {
  const std::vector<Case> cases = {
      {"env file",
       "new_string",
       "DB_HOST=db.internal\nDB_PASSWORD=Summer0528!x#q\nDB_PORT=5432\n",
       {"Summer0528!x#q", "Summer0528"},
       {"DB_HOST=db.internal", "DB_PORT=5432"}},
      {"yaml",
       "new_string",
       "database:\n  user: app\n  password: %gHcw!2zQ&p\n  host: localhost\n",
       {"%gHcw!2zQ&p", "gHcw"},
       {"user: app", "host: localhost"}},
      {"yaml with a comment",
       "new_string",
       "redis:\n  password: n0t-s0-s3cret # rotated in May\n",
       {"n0t-s0-s3cret"},
       {"# rotated in May"}},
      {"json",
       "tool_response",
       "{\"user\": \"svc\", \"password\": \"P@ss w0rd;\\\"x\", \"port\": 5432}",
       {"P@ss w0rd"},
       {"\"user\": \"svc\"", "\"port\": 5432"}},
      {"mysql -p quoted",
       "command",
       "mysql -h db.internal -u root -p'Tr0ub4dor&3' app_production",
       {"Tr0ub4dor&3"},
       {"app_production", "-h db.internal"}},
      {"mysql -p bare",
       "command",
       "mysqldump -uroot -pHunter2Hunter2 shop > shop.sql",
       {"Hunter2Hunter2"},
       {"shop > shop.sql"}},
      {"mysql -p prompts", "command", "mysql -u root -p app", {}, {"-p app"}},
      {"a name before its type in Visual Basic",
       "new_string",
       "Dim dbPassword As String = \"Wint3r!Gl0w\"\nDIM DB_PASSWORD AS STRING = \"Summ3r#Hq7\"",
       {"Wint3r!Gl0w", "Summ3r#Hq7"},
       {"Dim dbPassword As String", "DIM DB_PASSWORD AS STRING"}},
      {"a type in Visual Basic names nothing itself",
       "new_string",
       "Dim retries As Integer = 5\nDim label As String = \"password\"",
       {},
       {"Dim retries As Integer = 5", "Dim label As String = \"password\""}},
      {"PGPASSWORD",
       "command",
       "PGPASSWORD='x7!kQ2@vL' psql -h localhost -U postgres -c 'select 1'",
       {"x7!kQ2@vL"},
       {"psql -h localhost"}},
      {"--password with a blank",
       "command",
       "tool login --username admin --password 'c0rrect horse'",
       {"c0rrect horse"},
       {"--username admin"}},
      {"--password=",
       "command",
       "./migrate --db-password=Pa$$w0rd1 --dry-run",
       {"Pa$$w0rd1"},
       {"--dry-run"}},
      {"sshpass",
       "command",
       "sshpass -p 'gr33n-Apple' ssh deploy@10.0.0.5 uptime",
       {"gr33n-Apple"},
       {"uptime"}},
      {"python dict",
       "new_string",
       "conn = connect(host='db', user='app', password='h4rd2Guess!')",
       {"h4rd2Guess!"},
       {"host='db'"}},
      {"properties",
       "new_string",
       "spring.datasource.password=plainsecret42\n",
       {"plainsecret42"},
       {"spring.datasource.password="}},
      {"short password in toml", "new_string", "[db]\npassword = \"abc\"\n", {"\"abc\""}, {"[db]"}},
      {"references stay",
       "new_string",
       "password = os.environ[\"DB_PASSWORD\"]\nconnect(password=password)\n"
       "  password: ${DB_PASSWORD}\n  password: \"{{ vault_db_password }}\"\n"
       "PASSWORD=$(cat /run/secrets/db)\n",
       {},
       {"os.environ[\"DB_PASSWORD\"]", "connect(password=password)", "${DB_PASSWORD}",
        "{{ vault_db_password }}", "$(cat /run/secrets/db)"}},
      // Another tool masked the value already; its mark is no password.
      {"other tools' masks stay",
       "tool_response",
       "  password: ***REDACTED***\npassword = [FILTERED]\n  db_password: (sensitive value)\n"
       "\"password\": \"<hidden>\"\nPASSWORD=**masked**\n",
       {},
       {"***REDACTED***", "[FILTERED]", "(sensitive value)", "<hidden>", "**masked**"}},
      {"a password beside a mask still goes",
       "tool_response",
       "  password: ***REDACTED***\n  admin_password: Redacted4990$x\n",
       {"Redacted4990$x"},
       {"***REDACTED***"}},
      {"the shell's PWD stays",
       "tool_response",
       "PWD=/home/dev/src/app\nOLDPWD=/home/dev\n",
       {},
       {"/home/dev/src/app"}},
      {"docker --password-stdin stays",
       "command",
       "echo \"$CR_PAT\" | docker login ghcr.io -u bot --password-stdin",
       {},
       {"--password-stdin"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// A value a generator writes with punctuation, a leading dash, spaces
// between words or few kinds of letter is the value all the same when a
// credential's name stands before it; a name that only speaks of a
// password (its file, its length) or a value that stands for one stays.
TEST(CredentialsTest, ValuesAfterACredentialNameWhateverTheirLetters) {
  const std::vector<Case> cases = {
      {"a token with brackets and colons",
       "output",
       "{\n  \"data\": {\n    \"token\": \"#mifd5(iVyXP>1L+MrM(\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {"mifd5(iVyXP", "1L+MrM("},
       {"lifecycle-state", "ACTIVE"}},
      {"a token starting with punctuation",
       "output",
       "{\"token\": \";KHL+<QfV9wbCd:>mbd0\"}",
       {"KHL+<QfV9wbCd", "mbd0"},
       {"token"}},
      {"a token a third of whose characters are marks",
       "output",
       "{\"token\": \"#2+n<#6tb6>kx)9(qNAu\"}",
       {"2+n<#6tb6>kx)9(qNAu"},
       {"token"}},
      {"code full of marks under a token's name stays",
       "output",
       "token = f(a)+g(b)<h(c)>1;\n",
       {},
       {"f(a)+g(b)<h(c)>1"}},
      {"a punctuated key whose small letters run across a digit",
       "output",
       "/qwRN09Idvl key = ZVTgx.wot7vo+Xx=G\n",
       {"ZVTgx.wot7vo+Xx=G"},
       {"/qwRN09Idvl key = "}},
      {"a punctuated token with a single mark",
       "output",
       "{\n  \"data\": {\n    \"token\": \"qZSAb;UxmeaS1isrsJGN\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {"qZSAb;UxmeaS1isrsJGN"},
       {"lifecycle-state"}},
      {"hexadecimal and a uuid given to a call that names a key",
       "edit",
       "client.setApiKey(\"9f86d081884c7d659a2feaa0c55ad015\");\n"
       "sdk.set_auth_token(\"3f2b8c1e-7d4a-4e9b-a1c6-5d8e2f7b9a10\")\n",
       {"9f86d081884c7d659a2feaa0c55ad015", "3f2b8c1e-7d4a-4e9b-a1c6-5d8e2f7b9a10"},
       {"client.setApiKey(\"", "sdk.set_auth_token(\""}},
      {"hexadecimal given to a call that names no key stays",
       "edit",
       "cache.setEtag(\"9f86d081884c7d659a2feaa0c55ad015\");\n"
       "store.setPublicKey(\"a94a8fe5ccb19ba61c4c0873d391e987982fbbd3\")\n",
       {},
       {"9f86d081884c7d659a2feaa0c55ad015", "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3"}},
      {"an attribute pair in a namespace, as Android's manifest writes meta-data",
       "edit",
       "<meta-data\n    android:name=\"com.google.android.geo.API_KEY\"\n"
       "    android:value=\"9f86d081884c7d659a2feaa0c55ad015\" />\n"
       "<meta-data android:name=\"firebase_analytics_collection_enabled\" "
       "android:value=\"false\" />",
       {"9f86d081884c7d659a2feaa0c55ad015"},
       {"com.google.android.geo.API_KEY", "android:value=\"false\""}},
      {"a label of words before a token's name, its value to the line's end",
       "output",
       "Your new auth token: pxKjb)UXVz;j<sqTwZ<)\nthe token: is not set; run login first\n",
       {"pxKjb)UXVz", "j<sqTwZ<)"},
       {"Your new auth token: ", "the token: is not set; run login first"}},
      {"a punctuated token whose capitals run into small letters",
       "command",
       "oci iam auth-token create --description ci\n{\"data\": {\"token\": "
       "\"3fL>CY9+qwqm>RHZUuun#\"}}",
       {"3fL>CY9+qwqm>RHZUuun#"},
       {"auth-token create"}},
      {"generic code with marks and digits under a token's name stays",
       "edit",
       "token = arr[0]+Map<Key2,Value3>\n",
       {},
       {"arr[0]+Map<Key2,Value3>"}},
      {"a punctuated token without a digit",
       "edit",
       "auth:\n  registry: iad.ocir.io\n  token: 'pxKjb)UXVz;j<sqTwZ<)'\n",
       {"pxKjb)UXVz;j<sqTwZ<)"},
       {"registry: iad.ocir.io"}},
      {"a punctuated token of two marks and three digits, a chance word among its letters",
       "edit",
       "auth:\n  registry: iad.ocir.io\n  token: 'PYMT:QSYPRik<82Xakw2'\n",
       {"PYMT:QSYPRik<82Xakw2"},
       {"registry: iad.ocir.io"}},
      {"a punctuated token of mostly small letters, one mark among them",
       "output",
       "{\n  \"data\": {\n    \"token\": \"niibebbwpVse<M5ifuzj\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {"niibebbwpVse<M5ifuzj"},
       {"lifecycle-state"}},
      {"a punctuated token whose chance word runs across a digit",
       "output",
       "{\n  \"data\": {\n    \"token\": \"0)19QVu(#M#(SFZU3siq\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {"0)19QVu(#M#(SFZU3siq"},
       {"lifecycle-state"}},
      {"a punctuated token with \"()\" drawn after a mark",
       "output",
       "{\n  \"data\": {\n    \"token\": \"PuT>()EdLt:2772VVkV:\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {"PuT>()EdLt:2772VVkV:"},
       {"lifecycle-state"}},
      {"a punctuated token drawn mostly from marks, each of another kind",
       "write",
       "export OCI_AUTH_TOKEN='ZX<V+()<>:>AePDztxT+U'\n  token: 'Kq;#()<+>wRtzBmVd:H'\n",
       {"ZX<V+()<>:>AePDztxT+U", "Kq;#()<+>wRtzBmVd:H"},
       {"OCI_AUTH_TOKEN"}},
      {"a punctuated token whose long run of letters changes case as no name does",
       "output",
       "{\n  \"data\": {\n    \"token\": \";#>V(hxZNMdFurfuxH1+\",\n    \"lifecycle-state\": "
       "\"ACTIVE\"\n  }\n}",
       {";#>V(hxZNMdFurfuxH1+"},
       {"lifecycle-state"}},
      {"names of code among marks and digits under a token's name stay",
       "edit",
       "token = x<HttpRequestHandler>#1\nauth_token = (ResolveTokenValue)+2;\n",
       {},
       {"x<HttpRequestHandler>#1", "(ResolveTokenValue)+2;"}},
      {"code mostly of marks under a token's name stays",
       "edit",
       "token = \"std::vector<T>()>::x\"\nauth_token = a->b(c)->d(e)->Fg(Hi);\n",
       {},
       {"std::vector<T>()>::x", "a->b(c)->d(e)->Fg(Hi);"}},
      {"calls and arrow functions under a token's name stay",
       "edit",
       "token = cfg.getToken():Key2#x\nauth_token = (()=>Key2Value:x)\n",
       {},
       {"cfg.getToken():Key2#x", "(()=>Key2Value:x)"}},
      {"words with one mark, a digit and two capitals under a token's name stay",
       "edit",
       "token = cfg.apiToken2Value\nauth_token = session.getUser2Token\n",
       {},
       {"cfg.apiToken2Value", "session.getUser2Token"}},
      {"code with marks and digits under a token's name stays",
       "edit",
       "token = self.tokens[idx2].Value<T1>\ntoken = Parse<Int32>(raw:Value1)\n",
       {},
       {"self.tokens[idx2].Value<T1>", "Parse<Int32>(raw:Value1)"}},
      {"code with one mark and a digit under a token's name stays",
       "edit",
       "token = config.getValue(KEY_V2)\nauth_token = request.headers.authorization2\n",
       {},
       {"config.getValue(KEY_V2)", "request.headers.authorization2"}},
      {"a salt whose marks hold what reads as a control escape",
       "edit",
       "define( 'LOGGED_IN_KEY', "
       "'}#9OK!l|K#k!@%0DYdq{swb2l[K_@OZ1TKe%!gr<=,p6;=7sEM5>RY,H><_1Xr.x' "
       ");",
       {"OZ1TKe%!gr<=,p6;=7sEM5"},
       {"define( 'LOGGED_IN_KEY', '"}},
      {"a printed password that begins with two dashes",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: --Cim4n4WUg_CoqRm6FP\n",
       {"Cim4n4WUg_CoqRm6FP"},
       {"New value: "}},
      {"a printed password after a dash whose rest reads short of a draw",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: -egFIfmx5-jteggEetPP\n",
       {"egFIfmx5-jteggEetPP"},
       {"New value: "}},
      {"an option printed after the answer stays",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: --no-auth-warning-flag\n",
       {},
       {"--no-auth-warning-flag"}},
      {"a printed password of letters alone split by its own two dashes",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: -Dnlej--aTpuapKxRUIM\n",
       {"Dnlej--aTpuapKxRUIM"},
       {"New value: "}},
      {"a first-run password of small letters alone",
       "output",
       "Password for the elastic user (reset with "
       "`bin/elasticsearch-reset-password -u elastic`):\n  escjszodztsqlmwyqgid\n",
       {"escjszodztsqlmwyqgid"},
       {"elastic user"}},
      {"small words run together where the password was printed stay",
       "output",
       "Password for the elastic user (reset with "
       "`bin/elasticsearch-reset-password -u elastic`):\n  seeyourconsoleoutput\n",
       {},
       {"seeyourconsoleoutput"}},
      {"an option of words in camel case printed after the answer stays",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: "
       "--skipTheVerifyStepForNow\n",
       {},
       {"--skipTheVerifyStepForNow"}},
      {"an option with an acronym printed after the answer stays",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: --enableHTTPSProxy\n",
       {},
       {"--enableHTTPSProxy"}},
      {"nomad's aligned secret id",
       "output",
       "$ nomad acl bootstrap\nSecret ID    = 1127403c-6228-4617-87b0-280ce9983272\nName         = "
       "Bootstrap Token\n",
       {"1127403c-6228-4617-87b0-280ce9983272"},
       {"Name         = Bootstrap Token"}},
      {"a label of two words whose id is no secret's stays",
       "output",
       "Request ID   = 1127403c-6228-4617-87b0-280ce9983272\nNode ID: "
       "0e5f2d4a-2c1b-4e8f-9a6d-3b7c8e1f2a90\n",
       {},
       {"1127403c-6228-4617-87b0-280ce9983272", "0e5f2d4a-2c1b-4e8f-9a6d-3b7c8e1f2a90"}},
      {"a generated password starting with a dash",
       "output",
       "Password for the elastic user (reset with "
       "`bin/elasticsearch-reset-password -u elastic`):\n  -Fq2_x8HbWk1tV9pZ\n",
       {"Fq2_x8HbWk1tV9pZ"},
       {"elastic user"}},
      {"elasticsearch-reset-password's answer",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: -Fq2_x8HbWk1tV9pZx1\n",
       {"Fq2_x8HbWk1tV9pZx1"},
       {"New value: "}},
      {"a dash after an equals sign",
       "output",
       "ELASTIC_PASSWORD=-Fq2_x8HbWk1tV9pZ\n",
       {"Fq2_x8HbWk1tV9pZ"},
       {"ELASTIC_PASSWORD"}},
      {"a dash after a printed label",
       "output",
       "Password: -Fq2_x8HbWk1tV9pZ\n",
       {"Fq2_x8HbWk1tV9pZ"},
       {"Password: "}},
      {"a passphrase of words in an INI line",
       "edit",
       "[Repository remote]\ntype = IMAP\nremoteuser = bob\nremotepass = correct horse battery "
       "staple\n",
       {"correct", "horse", "battery", "staple"},
       {"remoteuser = bob", "type = IMAP"}},
      {"a passphrase of words before a comment",
       "edit",
       "password = correct horse battery  # from the vault\n",
       {"correct", "horse", "battery"},
       {"# from the vault"}},
      {"a passphrase whose words include code's keywords",
       "edit",
       "[Repository remote]\nremoteuser = bob\nremotepass = correct horse if battery\n",
       {"correct", "horse if battery"},
       {"remoteuser = bob"}},
      {"a passphrase by its name, indented, with \"or\" and \"in\" among its words",
       "edit",
       "  passphrase = velvet or orbit in canyon\n",
       {"velvet", "orbit in canyon"},
       {"passphrase = "}},
      {"a passphrase of words with \"for\" and \"is\"",
       "edit",
       "password = lantern for maple is river\n",
       {"lantern", "maple is river"},
       {"password = "}},
      {"code's conditional and boolean right-hand sides stay past their first word",
       "edit",
       "password = token if ok else fallback\n    password = token or default\n"
       "password = not required here\npassword = cached or None\n",
       {},
       {" if ok else fallback", " or default", " required here", " or None"}},
      {"a weak password after msmtp's key",
       "edit",
       "account default\nhost smtp.example.com\nuser bob\npassword hunter\n",
       {"hunter"},
       {"smtp.example.com", "user bob"}},
      {"a weak password after an equals sign",
       "edit",
       "db_password = letmein\n",
       {"letmein"},
       {"db_password"}},
      // A map of credentials keyed by the host each opens: a member named
      // as a digest, a user or a host holds none of them.
      {"a map of credentials by host beside members that hold none",
       "prompt",
       "credentials:\n  vault3.prod.local: Yjui05_gO07tW\n  username: deploycpm\n"
       "  \"integrity\": \"sha256-dqaU83owQpmn7cASqi+EGOIerhQr+aLk56fZQ+0nJaE=\"\n",
       {"Yjui05_gO07tW"},
       {"username: deploycpm", "sha256-dqaU83owQpmn7cASqi+EGOIerhQr+aLk56fZQ+0nJaE="}},
      {"a JSON map of credentials by host beside a digest",
       "output",
       "{\"credentials\": {\"vault77.internal\": \"Yjui05_gO07tW\", "
       "\"sha512\": "
       "\"UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA/TkB/"
       "j3t5U8P9wTUi5Mtj4PtN8Cm7ZvsA6Q3hOOuJ+qzFjbJWRsQ==\"}}",
       {"Yjui05_gO07tW"},
       {"UvImZaYMEtKJGF2VDuiBNgkWb2sRPReNbA/TkB/"
        "j3t5U8P9wTUi5Mtj4PtN8Cm7ZvsA6Q3hOOuJ+qzFjbJWRsQ=="}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// A cookie's value is a credential whatever the cookie is called: its
// object has a domain and a member only a cookie has (its path, flags or
// expiry), in any case, as a JSON key or a YAML one. A DNS record's name,
// value and domain have none of them.
TEST(CredentialsTest, ACookiesValueGoesAndADnsRecordsStays) {
  const std::vector<Case> cases = {
      {"a browser's export, the domain first",
       "output",
       "[{\"domain\":\".shop.example\",\"hostOnly\":false,\"name\":\"cart\","
       "\"value\":\"a7Kd9QmX2pLw\"}]",
       {"a7Kd9QmX2pLw"},
       {"cart", ".shop.example"}},
      {"a storage state, the domain after the value and flags in another case",
       "output",
       "{\"cookies\":[{\"name\":\"cart\",\"value\":\"a7Kd9QmX2pLw\",\"HttpOnly\":true,"
       "\"Domain\":\"shop.example\"}]}",
       {"a7Kd9QmX2pLw"},
       {"cart", "shop.example"}},
      {"a cookie jar's YAML",
       "output",
       "- name: cart\n  value: a7Kd9QmX2pLw\n  domain: shop.example\n  path: /\n",
       {"a7Kd9QmX2pLw"},
       {"cart", "shop.example"}},
      {"a DNS record",
       "output",
       "[{\"name\":\"www\",\"value\":\"a7Kd9QmX2pLw\",\"domain\":\"shop.example\","
       "\"ttl\":300}]",
       {},
       {"a7Kd9QmX2pLw", "shop.example"}},
      {"a cookie's member name inside another member's word",
       "output",
       "[{\"name\":\"www\",\"value\":\"a7Kd9QmX2pLw\",\"domain\":\"shop.example\","
       "\"xpath\":\"/a\",\"insecure\":1}]",
       {},
       {"a7Kd9QmX2pLw"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// A document held in a value (an environment variable, a JSON string, a
// command's quoted argument) is read as a document of its own: its lines,
// its sections and the type it says it is.
TEST(CredentialsTest, DocumentsHeldInValuesAreReadAsTheirOwn) {
  const std::vector<Case> cases = {
      {"fastlane's session cookies in a JSON string",
       "output",
       "{\"env\":{\"FASTLANE_SESSION\":\"---\\n- !ruby/object:HTTP::Cookie\\n  name: "
       "myacinfo\\n  value: DAWTKNV323952cf8084a204fb20ab2508441a07d02d3ea2a2\\n  domain: "
       "apple.com\\n\"}}",
       {"DAWTKNV323952cf8084a204fb20ab2508441a07d02d3ea2a2"},
       {"myacinfo", "apple.com"}},
      {"a Secret's data as kubectl prints it, in a tool's result",
       "output",
       "{\"content\":\"apiVersion: v1\\ndata:\\n  HOST: cG9zdGdyZXMuaW50ZXJuYWw=\\n  cfg: "
       "dkV4cWJGTk5ZMXBRYlZF\\nkind: Secret\\nmetadata:\\n  name: db\\n\"}",
       {"cG9zdGdyZXMuaW50ZXJuYWw=", "dkV4cWJGTk5ZMXBRYlZF"},
       {"kind: Secret", "name: db"}},
      {"a Secret as JSON held in a JSON string",
       "output",
       "{\"output\":\"{\\n  \\\"data\\\": {\\n    \\\"HOST\\\": "
       "\\\"cG9zdGdyZXMuaW50ZXJuYWw=\\\"\\n  },\\n  \\\"kind\\\": \\\"Secret\\\"\\n}\"}",
       {"cG9zdGdyZXMuaW50ZXJuYWw="},
       {"HOST", "Secret"}},
      {"a ConfigMap's data stays",
       "output",
       "{\"content\":\"apiVersion: v1\\ndata:\\n  HOST: cG9zdGdyZXMuaW50ZXJuYWw=\\nkind: "
       "ConfigMap\\n\"}",
       {},
       {"cG9zdGdyZXMuaW50ZXJuYWw="}},
      {"a section a command's quoted argument begins",
       "command",
       "printf '[auth]\\nci4.internal = Jersrb0220-.D7DP\\n' >> ~/.config/ci.ini",
       {"Jersrb0220-.D7DP"},
       {"ci4.internal", "~/.config/ci.ini"}},
      {"a section in an array's later element",
       "output",
       "{\"files\":[\"# notes\\n\", \"[credentials]\\nci4.internal = Jersrb0220-.D7DP\\n\"]}",
       {"Jersrb0220-.D7DP"},
       {"ci4.internal", "# notes"}},
      {"a passphrase with code's words in a JSON string",
       "output",
       "{\"content\":\"[remote]\\nremotepass = velvet if orbit canyon\\n\"}",
       {"velvet", "if orbit canyon"},
       {"remotepass"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, WhatOnlySpeaksOfAPasswordStays) {
  const std::vector<Case> cases = {
      {"a password's file", "edit", "password_file = /etc/x\n", {}, {"/etc/x"}},
      {"a password from the environment", "edit", "password = ${ENV}\n", {}, {"${ENV}"}},
      {"a placeholder", "edit", "password = <placeholder>\n", {}, {"<placeholder>"}},
      {"a token's lifetime", "edit", "token_ttl = 30m\n", {}, {"30m"}},
      {"a token's lifetime in words", "edit", "token_ttl = 30 minutes\n", {}, {"30 minutes"}},
      {"a flag after a password's word", "command", "mysql --password -u root\n", {}, {"-u root"}},
      {"a comment after a password key",
       "edit",
       "password =  # set in the vault\n",
       {},
       {"# set in the vault"}},
      {"an option name after a label", "output", "Usage: -h prints this\n", {}, {"-h prints"}},
      {"an option after a password printer",
       "output",
       "Password for the elastic user (reset with "
       "`bin/elasticsearch-reset-password -u elastic`):\n  --interactive\n",
       {},
       {"--interactive"}},
      {"a reset's answer that names no value",
       "output",
       "Password for the [elastic] user successfully reset.\nNew value: printed above\n",
       {},
       {"New value: printed above"}},
      {"code that makes a token",
       "edit",
       "token = \"Math.random().toString(36)\"\n",
       {},
       {"Math.random().toString(36)"}},
      {"a template of a token",
       "edit",
       "token: \"<%= ENV['API_TOKEN'] %>\"\n",
       {},
       {"<%= ENV['API_TOKEN'] %>"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, NamesTooShortOrWithoutALetterNameNoCredential) {
  // A count, an index or a line number before "=" or ":" names nothing; the
  // shortest names that do ("pin", "pwd", "key") still name their values.
  const std::vector<Case> cases = {
      {"a PIN by its three letters", "prompt", "PIN: 4921", {"4921"}, {"PIN:"}},
      {"a PIN in a longer name", "new_string", "card_pin=482913\n", {"482913"}, {"card_pin="}},
      {"a password member of a connection string",
       "new_string",
       "Server=db;Uid=app;Pwd=Wint3r!Gl0w;",
       {"Wint3r!Gl0w"},
       {"Uid=app"}},
      {"a key by its three letters",
       "new_string",
       "key = 'Zq8!vL2#pR7@xT'",
       {"Zq8!vL2#pR7@xT"},
       {"key ="}},
      {"a numbered step",
       "prompt",
       "request 12: refactor the parser",
       {},
       {"request 12: refactor the parser"}},
      {"digits before a colon", "prompt", "4921: 4921", {}, {"4921: 4921"}},
      {"two letters before a colon", "prompt", "id: 4921 ok", {}, {"id: 4921 ok"}},
      {"a version before an equals sign", "new_string", "v1.2.3=4921", {}, {"v1.2.3=4921"}},
      {"a separator that opens the text", "new_string", ": 4921", {}, {": 4921"}},
      {"a separator that ends the text", "new_string", "pin:", {}, {"pin:"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, CodesStatedAfterTheirWordWhereverTheWordStands) {
  // The code's word at the text's start and end, after signs and in mixed
  // case; inside a longer word it names no code.
  const std::vector<Case> cases = {
      {"a PIN that opens the text", "prompt", "PIN 4821 for the card", {"4821"}, {"PIN"}},
      {"a PIN after a sign", "prompt", "(PIN: 4821)", {"4821"}, {"(PIN:"}},
      {"a PIN as the text's last word", "prompt", "enter the PIN", {}, {"enter the PIN"}},
      {"a PIN inside a word", "prompt", "SPIN 4821 cycles", {}, {"SPIN 4821"}},
      {"a passcode in title case", "prompt", "Passcode: 739104", {"739104"}, {"Passcode:"}},
      {"a passcode inside a word", "prompt", "xpasscode 739104", {}, {"xpasscode 739104"}},
      {"a door code with filler words",
       "prompt",
       "the door code is 5512",
       {"5512"},
       {"the door code is"}},
      {"a verification code after a newline",
       "tool_response",
       "Sent.\nYour Verification Code: 402211",
       {"402211"},
       {"Your Verification Code:"}},
      {"a code word before a PIN", "prompt", "code PIN 9047", {"9047"}, {"code PIN"}},
      {"a Geheimzahl", "prompt", "Die Geheimzahl lautet 8264", {"8264"}, {"Die Geheimzahl lautet"}},
      {"backup codes on the lines below",
       "prompt",
       "backup codes:\nab12c-d3e4f\n77x1q-0k2mz",
       {"ab12c-d3e4f", "77x1q-0k2mz"},
       {"backup codes:"}},
      {"a recovery code that ends the text",
       "prompt",
       "Your recovery code is f3a91-0be27",
       {"f3a91-0be27"},
       {"Your recovery code is"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, RandomTokensNextToAKeyWordInEveryQuoting) {
  const std::string t = "q3Xv9LmT2pRz8WkY5nBc7Hd1";  // No known prefix.
  const std::string hex = "9f86d081884c7d659a2feaa0c55ad015";
  const std::vector<Case> cases = {
      {"env", "new_string", "API_KEY=" + t + "\n", {t}, {"API_KEY="}},
      {"export",
       "command",
       "export SERVICE_TOKEN=\"" + t + "\" && make deploy",
       {t},
       {"make deploy"}},
      {"json",
       "tool_response",
       "{\"api_key\": \"" + t + "\", \"region\": \"eu-west-1\"}",
       {t},
       {"eu-west-1"}},
      {"single quotes", "new_string", "config['secret'] = '" + t + "'", {t}, {"config['secret']"}},
      {"yaml bare", "new_string", "auth:\n  token: " + t + "\n  user: ci\n", {t}, {"user: ci"}},
      {"yaml quoted", "new_string", "webhook_secret: \"" + hex + "\"\n", {hex}, {"webhook_secret"}},
      {"js object",
       "new_string",
       "const client = new Client({ apiKey: '" + t + "' });",
       {t},
       {"new Client"}},
      {"go", "new_string", "secretKey := `" + t + "`", {t}, {"secretKey"}},
      {"ruby", "new_string", "config.access_key = \"" + hex + "\"", {hex}, {"config.access_key"}},
      {"flag", "command", "deployctl push --token " + t + " --env prod", {t}, {"--env prod"}},
      {"header",
       "command",
       "curl -H 'X-Api-Key: " + t + "' https://api.example.com",
       {t},
       {"https://api.example.com"}},
      {"glued to token=", "tool_response", "token=" + hex, {hex}, {"token="}},
      {"hex key in an environment line",
       "new_string",
       "DD_API_KEY=0bf43da3cabffe2098afc91317527199\nDD_APP_KEY=8486329fd29ddeae972019efc9038618\n",
       {"0bf43da3cabffe2098afc91317527199", "8486329fd29ddeae972019efc9038618"},
       {"DD_API_KEY=", "DD_APP_KEY="}},
      {"a storage account key beginning with a slash",
       "new_string",
       "DefaultEndpointsProtocol=https;AccountName=stqepvallx;AccountKey=/3B7OJuN3OQQKvuwZWzMvPfu"
       "mmtoySm3Gd30xaXzFUTRzZ7WAZOYMCUDnpRGOzCXql1lnZx2ws61Ayls8tQuGK==;EndpointSuffix=core."
       "windows.net",
       {"3B7OJuN3OQQKvuwZWzMvPfummtoySm3Gd30xaXzFUTRzZ7WAZOYMCUDnpRGOzCXql1lnZx2ws61Ayls8tQuGK"},
       {"AccountName=stqepvallx", "EndpointSuffix=core.windows.net"}},
      {"secrets a person chose",
       "new_string",
       "JWT_SECRET=super-secret-jwt-signing-key\n{\"client_secret\": \"mysecretvalue\"}\n",
       {"super-secret-jwt-signing-key", "mysecretvalue"},
       {"JWT_SECRET=", "client_secret"}},
      {"the program's own markers",
       "tool_input",
       "{\"command\":\"ls\",\"secret\":\"\u2039ENCRYPTED\u203a\"}",
       {},
       {"\"secret\":\"\u2039ENCRYPTED\u203a\""}},
      {"secret settings that are no secrets",
       "new_string",
       "secret: true\nsecretName: db-credentials\nis_secret = false\n",
       {},
       {"secret: true", "secretName: db-credentials", "is_secret = false"}},
      {"words and names stay",
       "new_string",
       "key: app.kubernetes.io/name\ntoken_type: bearer\nsecret_name: db-credentials\n"
       "api_key = settings.API_KEY\nprimary_key: customer_id\n\"key\": \"ArrowDown\"\n",
       {},
       {"app.kubernetes.io/name", "db-credentials", "settings.API_KEY", "customer_id",
        "ArrowDown"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, OrdinaryDeveloperContentArrivesWhole) {
  const std::vector<Case> cases = {
      {"go.sum",
       "tool_response",
       "github.com/google/uuid v1.6.0 h1:NIvaJDMOsjHA8n1jAhLSgzrAzy1Hgr+hNrb57e+94F0=\n"
       "github.com/google/uuid v1.6.0/go.mod h1:TIyPZe4MgqvfeYDBFedMoGGpEw/LqOeaOT+nhxU+yHo=\n"
       "golang.org/x/net v0.24.0 h1:1PcaxkF854Fu3+lvBIx5SYn9wRlBzzcnHZSiaFFAb0w=\n",
       {},
       {"h1:NIvaJDMOsjHA8n1jAhLSgzrAzy1Hgr+hNrb57e+94F0=",
        "h1:TIyPZe4MgqvfeYDBFedMoGGpEw/LqOeaOT+nhxU+yHo=",
        "h1:1PcaxkF854Fu3+lvBIx5SYn9wRlBzzcnHZSiaFFAb0w="}},
      {"package-lock integrity",
       "new_string",
       "\"integrity\": "
       "\"sha512-v2kDEe57lecTulaDIuNTPy3Ry4gLGJ6Z1O3vE1krgXZNrsQ+"
       "LFTGHVxVjcXPs17LhbZVGedAJv8XZ1tvj5FvSg==\"",
       {},
       {"sha512-v2kDEe57lecTulaDIuNTPy3Ry4gLGJ6Z1O3vE1krgXZNrsQ+"
        "LFTGHVxVjcXPs17LhbZVGedAJv8XZ1tvj5FvSg=="}},
      {"base64 fixtures of JSON, text and XML",
       "new_string",
       "const fixtures = "
       "[\"eyJpZCI6IDQyLCAibmFtZSI6ICJXaWRnZXQiLCAidGFncyI6IFsiYmx1ZSIsICJzbWFsbCJdLCAicHJpY2UiOiA5"
       "Ljk5fQ==\", \"SGVsbG8sIHdvcmxkISBUaGlzIGlzIGEgdGVzdCBmaXh0dXJlIGZvciB0aGUgZGVjb2Rlci4K\", "
       "\"PD94bWwgdmVyc2lvbj0iMS4wIj8+PG5vdGU+PHRvPlRvdmU8L3RvPjxmcm9tPkphbmk8L2Zyb20+PC9ub3RlPg=="
       "\"];",
       {},
       {"eyJpZCI6IDQyLCAibmFtZSI6ICJXaWRnZXQiLCAidGFncyI6IFsiYmx1ZSIsICJzbWFsbCJdLCAicHJpY2UiOiA5Lj"
        "k5fQ==",
        "SGVsbG8sIHdvcmxkISBUaGlzIGlzIGEgdGVzdCBmaXh0dXJlIGZvciB0aGUgZGVjb2Rlci4K",
        "PD94bWwgdmVyc2lvbj0iMS4wIj8+PG5vdGU+PHRvPlRvdmU8L3RvPjxmcm9tPkphbmk8L2Zyb20+PC9ub3RlPg="
        "="}},
      {"terraform output",
       "tool_response",
       "aws_key_pair.deployer: Refreshing state... [id=deployer-key]\n"
       "aws_secretsmanager_secret.db: Refreshing state... [id=arn:aws:secretsmanager:eu-west-1:"
       "123456789012:secret:db-AbCdEf]\nauth_token = (sensitive value)\n",
       {},
       {"Refreshing state...", "(sensitive value)"}},
      {"an assembly's strong name",
       "tool_response",
       "System.Text.Json, Version=8.0.0.0, Culture=neutral, PublicKeyToken=cc7b13ffcd2ddd51\n"
       "<Reference Include=\"log4net, Version=2.0.15.0, PublicKeyToken=669e0ddf0bb1aa2a\" />",
       {},
       {"PublicKeyToken=cc7b13ffcd2ddd51", "PublicKeyToken=669e0ddf0bb1aa2a", "Version=8.0.0.0"}},
      {"key ids that are UUIDs",
       "tool_response",
       "\"KeyMetadata\": {\"KeyId\": \"0c50a4ac-479b-4f91-8cec-f01aa74aa2be\", "
       "\"KeyState\": \"Enabled\"}\nkey_id = \"7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6\"",
       {},
       {"0c50a4ac-479b-4f91-8cec-f01aa74aa2be", "7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6"}},
      {"a public key under its name",
       "content",
       "[Peer]\nPublicKey = 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n"
       "interface: wg0\n  public key: Qm7xT2pL9vR4nK8sW0Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q=",
       {},
       {"8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=",
        "Qm7xT2pL9vR4nK8sW0Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q="}},
      {"a private or preshared key under its name still goes",
       "content",
       "[Interface]\nPrivateKey = 8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=\n"
       "PresharedKey = Qm7xT2pL9vR4nK8sW0Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q=\n"
       "  private key: Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q8Kq3Vx2Lm9Pw4Rt7Ys1=\n"
       "the key: Vc3Q8Kq3Vx2Lm9Pw4Rt7Ys1Zq8Lk2Mx9Pw4Rt7Ys1Nb6=",
       {"8Kq3Vx2Lm9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL9vR4nK8sW0=",
        "Qm7xT2pL9vR4nK8sW0Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q=",
        "Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Q8Kq3Vx2Lm9Pw4Rt7Ys1=",
        "Vc3Q8Kq3Vx2Lm9Pw4Rt7Ys1Zq8Lk2Mx9Pw4Rt7Ys1Nb6="},
       {"PrivateKey = ", "PresharedKey = "}},
      {"ids in consoles' links and psql's id columns",
       "tool_response",
       "Inspect: https://vercel.com/acme/web/cy7b1RZdBWwuU7Df2x28QFGHIvVq [2s]\n"
       "       queryid        | calls\n----------------------+-------\n -4012888888881881 |  7084\n"
       "  4111111111111111    |    56",
       {},
       {"cy7b1RZdBWwuU7Df2x28QFGHIvVq", "-4012888888881881", "4111111111111111"}},
      {"a token in a console's query and a card column still go",
       "tool_response",
       "https://vercel.com/acme/web?token=cy7b1RZdBWwuU7Df2x28QFGHIvVq\n"
       "  card_number     | calls\n------------------+-------\n 4012888888881881 |  7084",
       {"cy7b1RZdBWwuU7Df2x28QFGHIvVq", "4012888888881881"},
       {"https://vercel.com/acme/web?token="}},
      {"a UUID under a credential's name still goes",
       "tool_response",
       "api_key = \"0c50a4ac-479b-4f91-8cec-f01aa74aa2be\"\n"
       "secret_key_id: \"7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6\"\n"
       "KeyId: \"Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL\"",
       {"0c50a4ac-479b-4f91-8cec-f01aa74aa2be", "7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6",
        "Zq8Lk2Mx9Pw4Rt7Ys1Nb6Vc3Qm7xT2pL"},
       {"api_key", "KeyId"}},
      {"a token beside a public one still goes",
       "tool_response",
       "PublicKeyToken=cc7b13ffcd2ddd51\nauth_token=cc7b13ffcd2ddd51a9f3",
       {"cc7b13ffcd2ddd51a9f3"},
       {"PublicKeyToken=cc7b13ffcd2ddd51"}},
      {"base64 that hides a credential still goes",
       "new_string",
       "body: \"eyJ1c2VybmFtZSI6ImNpIiwicGFzc3dvcmQiOiJTdXAzci1TM2NyZXQhIn0=\"\nrandom: "
       "\"PnXNYvMIHa/2o76umfXfKm/r5kJP1VrT+1FJors/\"",
       {"eyJ1c2VybmFtZSI6ImNpIiwicGFzc3dvcmQiOiJTdXAzci1TM2NyZXQhIn0=",
        "PnXNYvMIHa/2o76umfXfKm/r5kJP1VrT+1FJors/"},
       {"body:", "random:"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// Lines beside a secret: the words, numbers and hashes around it stay.
TEST(CredentialsTest, TheLinesAroundASecretStay) {
  const std::string pem =
      "-----BEGIN PRIVATE KEY-----\n"
      "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
      "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n"
      "-----END PRIVATE KEY-----\n";
  const std::vector<Case> cases = {
      {"a line after a key block",
       "new_string",
       pem + "NODE_ENV=production PORT=8616\n",
       {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj"},
       {"NODE_ENV=production PORT=8616"}},
      {"a build line after a key file printed by cat",
       "tool_response",
       "$ cat /var/lib/tor/onion_auth/alice.auth_private\n"
       "tyl5u46ok3cgtmo52es7mkc4zzdyfeqmlrojanexzxksrtre7gu6ygsz:descriptor:x25519:"
       "W5XCECXVSIGUJKIUSOSKJMSJAEUWGBFGYHHXWQ5NQSAH56E7C6TG\nProcessProductPackaging "
       "/Users/dev/Library/Developer/Xcode/DerivedData/Acme/Acme.app.xcent\n",
       {"W5XCECXVSIGUJKIUSOSKJMSJAEUWGBFGYHHXWQ5NQSAH56E7C6TG"},
       {"\nProcessProductPackaging /Users/dev/Library/Developer/Xcode/DerivedData/Acme/"}},
      {"inline code ending a sentence before a member named for a token",
       "output",
       "The regression came in with `8edaa5d`; compare it with the build from `d500a9cc9944`.\n"
       "\"jira_api_token\": \"ATATT3xFfGF06ZYSBzlCrK6LF\"\n",
       {"ATATT3xFfGF06ZYSBzlCrK6LF"},
       {"`d500a9cc9944`.", "\"jira_api_token\":"}},
      {"a token joined over lines by php's operator",
       "new_string",
       "$api_token = 'Xk4Rt9Lm2Qw8Zp6Y' .\n    'aB3cBc7De9Fg1Hi3';\n",
       {"Xk4Rt9Lm2Qw8Zp6Y", "aB3cBc7De9Fg1Hi3"},
       {"$api_token = '"}},
      {"prose and a log line after a token",
       "tool_response",
       "token: 8bkFscFcMLgHvqsOgzCl7onnGQ8NqT4x\nso changes logs we invalidation behaviour\n"
       "listening on 127.0.0.1:3227 and [::1]:4591\n"
       "func schemaHandler(ctx context.Context, req *smallerRequest) error {\n",
       {"8bkFscFcMLgHvqsOgzCl7onnGQ8NqT4x"},
       {"so changes logs we invalidation behaviour", "listening on 127.0.0.1:3227 and [::1]:4591",
        "func schemaHandler(ctx context.Context, req *smallerRequest) error {"}},
      {"commands between two curl commands",
       "command",
       "curl -u admin:HQvnJFjfLk7GzR https://nexus.example.com/service/rest\n"
       "npm install vite@5.21.39 --save-dev\n"
       "curl -sS -H 'Authorization: Basic amVua2lucy1sY3pyZDp4TmNZT0pJY2Rkb2tXQ25qd3o=' "
       "https://ci.example.com/api/json",
       {"HQvnJFjfLk7GzR", "amVua2lucy1sY3pyZDp4TmNZT0pJY2Rkb2tXQ25qd3o="},
       {"npm install vite@5.21.39 --save-dev", "https://ci.example.com/api/json"}},
      {"values stored as secrets by a command",
       "command",
       "gh secret set GOOGLE_CLIENT_SECRET --body \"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\"\n"
       "kubectl create secret generic db --from-literal=password='s3cr3t pass' -n prod",
       {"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", "s3cr3t pass"},
       {"gh secret set GOOGLE_CLIENT_SECRET --body", "-n prod"}},
      {"provider keys in file names",
       "command",
       "cat "
       "secrets/sk-proj-jykCVZfvVhbzDZmnl9VOgphp_TBuqBa6Cnaphxlx4qFttdXEpTnxsMJS6oVplhHJDd299s22"
       "vpl1NS7Z.json "
       "conf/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"
       ".env\nls "
       "keys/sk-ant-api03-SJ5U2SBAvr8gojlgyNPnEo64YzQ3NhislSGIHzsbWEAd5ywbzc1LV8_WwDvPyfYlb9t"
       "lx1-qlywxubyxCKmh_nyhmCN1hAA.env "
       "conf/SG.WR2SNdaGDov99pt5LrQjpX.Unbyu9VYRPPL3HxnsjQjYoupjZ-oPot"
       "QSn7DQyjGSYu.txt keys/SK8a767cecfa42aed9164b3f654ac9d5a7.json "
       "oauth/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.json",
       {"jykCVZfvVhbzDZmnl9VOgphp",
        "ff60703870050ca1cd9a08e2c9a5d416e80a5848b7962fadce9523c84664a6ad",
        "SJ5U2SBAvr8gojlgyNPnEo64YzQ3NhislSGIHzsbWEAd5ywbzc1LV8", "Unbyu9VYRPPL3HxnsjQjYoupjZ",
        "SK8a767cecfa42aed9164b3f654ac9d5a7", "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"},
       {"cat secrets/", ".json conf/", ".env\nls keys/", ".txt"}},
      {"a hash that passes an IBAN's check",
       "tool_response",
       "request_id=cf3a67bb-32df-4ba2-89fe-8afe2fc2de62 trace=ac922e47369e447bd5335d85aa8c8f68",
       {},
       {"trace=ac922e47369e447bd5335d85aa8c8f68"}},
      {"an integrity hash with an address-shaped run",
       "new_string",
       "\"integrity\": \"sha512-L8EYXB5618ELO77XLuWu/0d7F2hfIhAxscwl/18XD4S96uwmSwccPZsr2EVC2mokD/"
       "qBzSpNt1yd4tAhy1KcpQ==\"",
       {},
       {"/18XD4S96uwmSwccPZsr2EVC2mokD/"}},
      {"a token after 'is'",
       "prompt",
       "the token is GpIGoiyqbbwseCKc4g9XjprLbpOm, keep it",
       {"GpIGoiyqbbwseCKc4g9XjprLbpOm"},
       {"the token is", "keep it"}},
      {"commit ids beside a Sourcegraph token",
       "tool_response",
       "SRC_ACCESS_TOKEN=sgp_0123456789abcdef_0123456789abcdef0123456789abcdef01234567\n"
       "commit 755f6e8e3650fd97605624954979a8a552cd03a0 (HEAD -> main)\n",
       {"sgp_0123456789abcdef_0123456789abcdef0123456789abcdef01234567"},
       {"commit 755f6e8e3650fd97605624954979a8a552cd03a0"}},
      {"a field named after a password",
       "new_string",
       "password_field = \"passwordInput\"",
       {},
       {"\"passwordInput\""}},
      {"lines after a value that ends in a key word",
       "new_string",
       "password_field = \"X-Api-Key\"\napi_key_header = \"vault:kv/app/client\"\n"
       "src/queue/timeout_worker.ts:532:43\nNODE_ENV=production PORT=8616\n",
       {},
       {"password_field = \"X-Api-Key\"", "api_key_header", "src/queue/timeout_worker.ts:532:43",
        "NODE_ENV=production"}},
      {"a lockfile's integrity",
       "new_string",
       "\"integrity\": \"sha512-K8GwheKx+363hPxk76ZaBAYy3uwBz6BtQxZ29yz8+GcoDDVlju5Q/Il7TN4vedIp2wz"
       "91Uqp0biE4bVx3QmuIg==\"",
       {},
       {"sha512-K8GwheKx+363hPxk76ZaBAYy3uwBz6BtQxZ29yz8+GcoDDVlju5Q/"
        "Il7TN4vedIp2wz91Uqp0biE4bVx3QmuI"
        "g=="}},
      {"a Mailgun key without the word",
       "command",
       "curl -s --user 'api:key-01e921afeac054e3524ef1ff26ca0cda' https://api.mailgun.net/v3",
       {"key-01e921afeac054e3524ef1ff26ca0cda"},
       {"https://api.mailgun.net/v3"}},
      {"a Mailchimp key without the word",
       "command",
       "./sync-lists 668746650009998247201561edcdb4bf-us9 --since 2024-05-01",
       {"668746650009998247201561edcdb4bf-us9"},
       {"./sync-lists", "--since 2024-05-01"}},
      {"a New Relic key without the word",
       "new_string",
       "NR_KEY=NRAK-TF5AMTDMVSWE39IZ0VCCLHGH9YV",
       {"NRAK-TF5AMTDMVSWE39IZ0VCCLHGH9YV"},
       {"NR_KEY="}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// A diff keeps its lines and their marks; the credentials added in it go.
TEST(CredentialsTest, AUuidUnderACredentialsNameIsTheCredential) {
  const std::string u = "3465e080-a928-443a-8805-223748497360";
  const std::vector<Case> cases = {
      {"npmrc auth token of a scoped registry",
       "output",
       "@acme:registry=https://npm.corp.example.com/\n//npm.corp.example.com/:_authToken=" + u,
       {u},
       {"@acme:registry=https://npm.corp.example.com/"}},
      {"exported token",
       "command",
       "export NPM_TOKEN=" + u + " && npm publish",
       {u},
       {"npm publish"}},
      {"yaml password", "edit", "db:\n  user: app\n  password: " + u + "\n", {u}, {"user: app"}},
      {"json token",
       "output",
       "{\"token\": \"" + u + "\", \"expires\": 3600}",
       {u},
       {"\"expires\": 3600"}},
      {"quoted api key in code",
       "edit",
       "client = Client(api_key=\"" + u + "\")",
       {u},
       {"client = Client("}},
      {"redis auth string as gcloud prints it",
       "output",
       "$ gcloud redis instances get-auth-string cache-main --region=europe-west1\nauthString: " +
           u + "\n",
       {u},
       {"get-auth-string cache-main"}},
      {"ids stay whole",
       "output",
       "request_id=" + u + "\nsession_id: " + u + "\n\"token_id\": \"" + u +
           "\"\nnextPageToken=" + u + "\n",
       {},
       {"request_id=" + u, "session_id: " + u, "\"token_id\": \"" + u, "nextPageToken=" + u}},
      {"consul's acl tokens by their role, in an HCL block and an object",
       "edit",
       "acl {\n  enabled = true\n  tokens {\n    agent = \"" + u +
           "\"\n  }\n}\nacl = {\n  tokens = {\n    initial_management = \"" + u + "\"\n  }\n}\n",
       {u},
       {"enabled = true", "agent = \"", "initial_management = \""}},
      {"a tokens block of settings and an account's block stay",
       "edit",
       "tokens {\n  ttl = \"30s\"\n  id = \"build-42\"\n}\ncredentials {\n  region = "
       "\"us-east-1\"\n  role_id = \"" +
           u + "\"\n}\n",
       {},
       {"ttl = \"30s\"", "id = \"build-42\"", "region = \"us-east-1\"", "role_id = \"" + u}},
      {"a uuid in prose stays whole",
       "prompt",
       "the token job " + u + " failed; the password reset run " + u + " too",
       {},
       {"token job " + u, "run " + u}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, FrameworkAndPackageToolSettingsByTheirNames) {
  const std::vector<Case> cases = {
      {"bundler's credentials for a gem host",
       "command",
       "export BUNDLE_GEMS__CONTRIBSYS__COM=f3a9c2e1:Xk4Rt9Lm2Qw8Zp6Y && bundle install",
       {"Xk4Rt9Lm2Qw8Zp6Y"},
       {"export BUNDLE_GEMS__CONTRIBSYS__COM=", "bundle install"}},
      {"bundler's build flags stay",
       "command",
       "BUNDLE_BUILD__NOKOGIRI=--use-system-libraries bundle install",
       {},
       {"BUNDLE_BUILD__NOKOGIRI=--use-system-libraries"}},
      {"a bootstrap token of kubeconfig's user",
       "output",
       "users:\n- name: kubeadm-admin\n  user:\n    token: eCuTYR.T6NhvxbrdmBceUBD\n",
       {"T6NhvxbrdmBceUBD"},
       {"name: kubeadm-admin"}},
      {"a dotted version or host under a token's name stays",
       "output",
       "token_endpoint: auth.example.com\nauth_version: v2.apiversionnumbers\n",
       {},
       {"auth.example.com", "v2.apiversionnumbers"}},
      {"a calendar feed's auth of url-safe base64",
       "prompt",
       "subscribe to https://db52.corp.example.com/feed.ics?auth=YghpiirYTAHFQ_T1RDM_qNu today",
       {"YghpiirYTAHFQ_T1RDM_qNu"},
       {"https://db52.corp.example.com/feed.ics?auth=", " today"}},
      {"phoenix's signing salt",
       "edit",
       "config :app, AppWeb.Endpoint,\n  live_view: [signing_salt: \"Xk4Rt9Lm\"]\n",
       {"Xk4Rt9Lm"},
       {"live_view: [signing_salt: \""}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// What cloud command lines, secret stores, infrastructure tools and API
// clients print or keep, where the secret's own name says nothing or the
// secret stands apart from its name.
TEST(CredentialsTest, CloudSecretStoreAndApiClientOutputs) {
  const std::vector<Case> cases = {
      {"a plan's change of a password, old and new",
       "output",
       "  ~ resource \"azurerm_linux_virtual_machine\" \"vm\" {\n"
       "      ~ admin_password = \"Gbkm09^aYwQ\" -> \"Hmqtv48_x2Lp\"\n    }\n",
       {"Gbkm09^aYwQ", "Hmqtv48_x2Lp"},
       {"azurerm_linux_virtual_machine", "admin_password"}},
      {"a stack's parameters and an environment's options",
       "output",
       "[{\"ParameterKey\": \"DBPassword\", \"ParameterValue\": \"Gbkm09^aYwQ\"}, "
       "{\"ParameterKey\": \"VpcId\", \"ParameterValue\": \"vpc-0a1b2c3d4e5f67890\"}]\n"
       "{\"OptionName\": \"STRIPE_SECRET\", \"Value\": \"Hmqtv48_x2Lp\"}",
       {"Gbkm09^aYwQ", "Hmqtv48_x2Lp"},
       {"vpc-0a1b2c3d4e5f67890", "DBPassword", "STRIPE_SECRET"}},
      {"secret stores' answers under names that say nothing",
       "output",
       "{\"Parameter\": {\"Name\": \"/prod/app/stripe\", \"Type\": \"SecureString\", "
       "\"Value\": \"Hmqtv48_x2Lp\", \"Version\": 3}}\n"
       "{\"name\": \"projects/123456789012/secrets/stripe/versions/3\", \"payload\": "
       "{\"data\": \"R2JrbTA5XmFZd1E=\", \"dataCrc32c\": \"1791364540\"}}",
       {"Hmqtv48_x2Lp", "R2JrbTA5XmFZd1E="},
       {"/prod/app/stripe", "projects/123456789012/secrets/stripe/versions/3", "1791364540"}},
      {"a plain parameter and a vault's placeholder stay",
       "output",
       "{\"Parameter\": {\"Name\": \"/prod/app/region\", \"Type\": \"String\", \"Value\": "
       "\"us-east-1\"}}\n{\"id\": \"pw1\", \"type\": \"CONCEALED\", \"value\": \"********\"}\n"
       "{\"ARN\": \"arn:aws:secretsmanager:us-west-2:106616475285:secret:qa/mailgun\", \"Name\": "
       "\"qa/mailgun\"}",
       {},
       {"\"Value\": \"us-east-1\"", "\"value\": \"********\"",
        "arn:aws:secretsmanager:us-west-2:106616475285:secret:qa/mailgun"}},
      {"an API client's key and an archive's header",
       "edit",
       "\"apikey\": [{\"key\": \"key\", \"value\": \"X-API-Key\"}, {\"key\": \"value\", "
       "\"value\": \"Hmqtv48x2LpQ\"}]\n"
       "\"headers\": [{\"name\": \"Authorization\", \"value\": \"Bearer Gbkm09aYwQ7xZ\"}]",
       {"Hmqtv48x2LpQ", "Gbkm09aYwQ7xZ"},
       {"X-API-Key", "Authorization"}},
      {"a prompt's echoed answer and a store's write",
       "output",
       "? What's the value of STRIPE_KEY? Hmqtv48_x2Lp\n"
       "$ vault kv put secret/myapp db=Gbkm09aYwQ7 region=eu-west-1\n",
       {"Hmqtv48_x2Lp", "Gbkm09aYwQ7"},
       {"What's the value of STRIPE_KEY?", "secret/myapp"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

TEST(CredentialsTest, CredentialsAddedInADiff) {
  const std::string hunk =
      "@@ -1,3 +1,5 @@\n"
      " database:\n"
      "-  password: old\n"
      "+  password: N3w!pa55#word\n"
      "+  api_key: \"q3Xv9LmT2pRz8WkY5nBc7Hd1\"\n"
      "+DB_PASSWORD=Summer0528!x\n"
      "   host: localhost";
  auto s = Daemon();
  Event ev(*s);
  const std::string out = ev.ScrubKeepingNewlines(hunk);
  for (std::string_view secret : {"N3w!pa55#word", "q3Xv9LmT2pRz8WkY5nBc7Hd1", "Summer0528!x"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(hunk.begin(), hunk.end(), '\n'));
  for (std::string_view kept : {"@@ -1,3 +1,5 @@\n database:\n", "\n+  password: ",
                                "\n+  api_key: \"", "\n+DB_PASSWORD=", "\n   host: localhost"}) {
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  }
}

TEST(CredentialsTest, WhatLooksGenerated) {
  for (std::string_view v : {"q3Xv9LmT2pRz8WkY5nBc7Hd1", "9f86d081884c7d659a2feaa0c55ad015",
                             "PnXNYvMIHa/2o76umfXfKm/r5kJP1VrT+1FJors/",
                             "kRvTpLxWyZbCdEfGhJkMnPqSuA", "xq7r3bt9cfn8mz5k1wdp4hs6ae",
                             // Random letters whose small ones came out in long runs.
                             "JSUTBlxZFHfbgvWawJKG", "DvGRGzK5JyzciNpwBBxjxiNuWXGwvtiephwqHtTE"}) {
    EXPECT_TRUE(LooksGenerated(v)) << v;
  }
  for (std::string_view v :
       {"Refreshing", "getAuthTokenFromHeader", "e2e_test_runner_v2", "2024-05-17T10:00:00Z",
        "user_2024_report", "/etc/ssl/private/key.pem", "https://example.com/a1b2c3d4e5",
        "${{ secrets.TOKEN }}", "YOUR_API_KEY_HERE", "1234567890123",
        // Acronyms beside words.
        "HTTPSURLConnectionFactory", "XMLHttpRequestUpload", "AWSSecretsManagerClient",
        "PKCSKeyStoreProvider", "getOAuthJWTBearerTokenURL"}) {
    EXPECT_FALSE(LooksGenerated(v)) << v;
  }
  EXPECT_EQ(PercentDecoded("a%2Bb%3D%zz%4"), "a+b=%zz%4");
  // A control byte is no character of a value sent in a query.
  EXPECT_EQ(PercentDecoded("Yd%0Dq%0a%7F%20x"), "Yd%0Dq%0a%7F x");
}

// Digits alone make a token only where a name says so, and only when drawn:
// neither typed in a run nor a time since the epoch.
TEST(CredentialsTest, DigitsDrawnAsATokenUnderItsName) {
  for (std::string_view v :
       {"7391046628", "73910466281294", "482913057716283940", "9051738264019384756"}) {
    EXPECT_TRUE(DrawnDigits(v)) << v;
  }
  for (std::string_view v :
       {"739104662", "1234567890", "7391000000628", "9876543210123", "1765432109", "1765432109123",
        "1111222233", "7391a46628", "40960000000"}) {
    EXPECT_FALSE(DrawnDigits(v)) << v;
  }
  const std::vector<Case> cases = {
      {"a bot's token of digits in an environment file",
       "edit",
       "BOT_TOKEN=7391046628\nACCESS_TOKEN=73910466281294\n",
       {"7391046628", "73910466281294"},
       {"BOT_TOKEN=", "ACCESS_TOKEN="}},
      {"an api key of digits in JSON and in a query",
       "command",
       "curl -d '{\"api_key\": \"482913057716283940\"}' "
       "'https://api.example.com/v1/sms?api_key=905173826401938475&to=1'",
       {"482913057716283940", "905173826401938475"},
       {"https://api.example.com/v1/sms?api_key=", "&to=1"}},
      {"numbers under names that hold no secret stay",
       "edit",
       "max_tokens=40960000000\ntoken_expiry=1765432109\npage_token=73910466281294\n"
       "api_key_id=73910466281294\nREQUEST_ID=73910466281294\nAPI_KEY=1234567890\n"
       "expires_at_token=1765432109123\nshard_key=73910466281294\nmessage_key: 73910466281294\n",
       {},
       {"max_tokens=40960000000", "token_expiry=1765432109", "page_token=73910466281294",
        "api_key_id=73910466281294", "REQUEST_ID=73910466281294", "API_KEY=1234567890",
        "expires_at_token=1765432109123", "shard_key=73910466281294",
        "message_key: 73910466281294"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// The letters of a name of code are mostly in its words; a draw's words
// are those chance gives, short and few.
TEST(CredentialsTest, LettersInWords) {
  struct Case {
    std::string_view run;
    std::size_t letters;
  };
  const Case cases[] = {
      {"getUserByIdV3Async", 12},       // get, User, Async; "By" and "Id" hold one small letter.
      {"kCFStreamErrorDomainSSL", 19},  // CF and Stream, Error, Domain.
      {"CFBundleShortVersionString", 26},
      {"ISO8601DateFormatter", 13},
      {"OAuth2ClientCredentials", 21},  // Auth, Client, Credentials.
      {"JauPVsxIKTCpKapLBkqQ", 2},      // "Jau" and "Kap" by chance, a half each.
      {"Q7kX2mPz9LwR4tBvN8cJ", 0},
      {"bcdfgWqrtPst", 0},  // No vowel, or a cluster no word holds.
      {"RaqoVujeZwox", 0},  // Pairs no word holds ("aq", "vu", "zw").
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LettersInWords(c.run), c.letters) << c.run;
}

// A name opens each word with one capital; a draw of both cases changes
// case anywhere.
TEST(CredentialsTest, CaseShapeMarks) {
  struct Case {
    std::string_view run;
    std::size_t marks;
    bool name;
  };
  const Case cases[] = {
      {"isSafeToMoveBackwards", 1, true},           // "To": one small letter, among long words.
      {"AVCaptureSynchronizedDepthData", 1, true},  // The acronym "AV".
      {"CaptureSynchronizedDepthData", 0, true},
      {"XMLHttpRequestUpload", 2, false},  // "XML" and "Http", left to the words' test.
      {"loopHasNoSideEffects", 1, true},
      {"getElementById", 2, false},          // "By" and "Id": one small letter after a capital.
      {"DIfgMeqDYsEnfiNugdeg", 4, false},    // "DI", "fg", "DY", "s".
      {"isRwauyEPNabbodTdSTZbC", 5, false},  // "EPN", "d", "STZ", "b", "C".
      {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseShapeMarks(c.run), c.marks) << c.run;
    EXPECT_EQ(ShapedAsCamelName(c.run), c.name) << c.run;
  }
}

// A token of letters alone set apart in prose or a table goes, where a
// name of code in the same place stays.
TEST(CredentialsTest, LettersAloneToldByHowTheirCaseChanges) {
  const std::vector<Case> cases = {
      {"drawn in prose",
       "prompt",
       "use DIfgMeqDYsEnfiNugdeg for the staging box, it expires friday",
       {"DIfgMeqDYsEnfiNugdeg"},
       {"staging box"}},
      {"drawn after a verb",
       "prompt",
       "copied isRwauyEPNabbodTdSTZbC, paste it into the CI variables",
       {"isRwauyEPNabbodTdSTZbC"},
       {"paste it"}},
      {"drawn in a table",
       "command",
       "| sentry | DIfgMeqDYsEnfiNugdeg | 2026-11-03 |",
       {"DIfgMeqDYsEnfiNugdeg"},
       {"sentry"}},
      {"names of code",
       "prompt",
       "rename isSafeToMoveBackwards and loopHasNoSideEffects, then AVCaptureSynchronizedDepthData",
       {},
       {"isSafeToMoveBackwards", "loopHasNoSideEffects", "AVCaptureSynchronizedDepthData"}},
      {"a Mandrill key's body with URL-safe marks",
       "prompt",
       "use md-_jvabgeJuvGkelku0SQwBK for the staging project",
       {"jvabgeJuvGkelku0SQwBK"},
       {}},
      {"a name after the same prefix",
       "prompt",
       "see md-render-the-table-here.md",
       {},
       {"md-render-the-table-here"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

// Where a language puts a password (a procedure's named argument, a list
// of words) it goes; a variable, a placeholder or a member of a variable
// named for one stays.
TEST(CredentialsTest, PasswordsByTheirPlaceAndReferencesBesideThem) {
  const std::vector<Case> cases = {
      {"a list of words given to a password's name",
       "edit",
       "USER, PASS = %w[deploy Hunt3r!pw]\nmy ($user, $pass) = qw(deploy S3cr3t!pw);\n",
       {"Hunt3r!pw", "S3cr3t!pw"},
       {"%w[deploy", "qw(deploy"}},
      {"a list of the names of credentials",
       "edit",
       "SECRET_NAMES = %w[password api_key]\n",
       {},
       {"%w[password api_key]"}},
      {"T-SQL variables where a statement takes a password",
       "edit",
       "CREATE LOGIN app WITH PASSWORD = @pw;\n"
       "ALTER LOGIN app WITH PASSWORD = @newPassword OLD_PASSWORD = @oldPassword;\n",
       {},
       {"@pw;", "@newPassword", "@oldPassword"}},
      {"a password that opens with \"@\"",
       "edit",
       "password = @Xk29vLqpW7zR\n",
       {"Xk29vLqpW7zR"},
       {}},
      {"a statement's keywords after KEY and a placeholder",
       "edit",
       "CREATE MASTER KEY ENCRYPTION BY PASSWORD = '<StrongPassword>';\n",
       {},
       {"KEY ENCRYPTION BY", "<StrongPassword>"}},
      {"members of a variable named for a password",
       "edit",
       "char[] pw = password.toCharArray();\nks.load(in, password.toCharArray());\n"
       "byte[] b = password.getBytes(StandardCharsets.UTF_8);\n",
       {},
       {"password.toCharArray()", "password.getBytes(StandardCharsets.UTF_8)"}},
  };
  ExpectScrubbed(*Daemon(), cases);
}

}  // namespace
}  // namespace tolvin::redact
