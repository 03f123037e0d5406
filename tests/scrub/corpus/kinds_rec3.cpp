// Corpus kinds of what cloud and platform command lines, secret stores,
// infrastructure tools and API clients print or keep, as their
// documentation shows it: stack parameters and environment options given
// as a key member beside a value member, the answers of parameter stores,
// vaults and secret managers that mark a value secret whatever it is
// called, an API client's key in its auth list and an HTTP archive's
// Authorization header, an editor REST client's Basic credentials in the
// clear, a prompt library's echoed answer, a vault's key=value writes, a
// plan's change of a password and a variable marked sensitive. Beside
// them, developer content of the same shapes that holds none: ids, ARNs,
// resource names, plain parameters, placeholders, references and the
// tools' own "(sensitive value)" and masks. Every field is drawn from the
// generator.
#include <string>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class Rec3 : public Drawn {
 public:
  using Drawn::Drawn;
  // A secret's name that says nothing of a credential, as stores are
  // often keyed by the service the secret opens.
  std::string Service() {
    return One({"stripe", "sendgrid", "twilio", "mailgun", "algolia", "segment", "pusher"});
  }
  std::string Env() { return One({"prod", "staging", "dev", "qa"}); }
  std::string Account() { return "1" + Digits(11); }
  std::string Region() { return One({"us-east-1", "eu-west-1", "ap-southeast-2", "us-west-2"}); }
  // A drawn key of letters and digits, as an API issues one.
  std::string Key() { return Alnum(20 + Below(12)); }
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // A password of the marks a value's quoting leaves alone and no printf
  // directive may be read in ("%d").
  std::string Secret() { return Password("!#^*_-+=.~"); }
  std::string VarName() {
    return One({"STRIPE_SECRET_KEY", "DATABASE_PASSWORD", "SENDGRID_API_KEY", "SESSION_SECRET",
                "GITHUB_TOKEN", "JWT_SECRET"});
  }
};

WrittenSecret Rec3W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Rec3SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A stack's parameters and an application environment's options: the
      // name in one member, the value in the next.
      {"rec3:paired-parameter",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string pw = f.Secret();
         const std::string name = f.One({"DBPassword", "AdminPassword", "ApiToken", "MasterKey"});
         switch (f.Below(4)) {
           case 0:
             return Rec3W("$ aws cloudformation describe-stacks --stack-name app-" + f.Env() +
                              " --query 'Stacks[0].Parameters'\n[\n    {\n        "
                              "\"ParameterKey\": \"Environment\",\n        \"ParameterValue\": \"" +
                              f.Env() + "\"\n    },\n    {\n        \"ParameterKey\": \"" + name +
                              "\",\n        \"ParameterValue\": \"" + pw + "\"\n    }\n]",
                          pw);
           case 1:
             return Rec3W("[{\"ParameterKey\":\"VpcId\",\"ParameterValue\":\"vpc-" + f.Hex(17) +
                              "\"},{\"ParameterKey\":\"" + name + "\",\"ParameterValue\":\"" + pw +
                              "\"}]",
                          pw);
           case 2:
             return Rec3W(
                 "{\n  \"Namespace\": \"aws:elasticbeanstalk:application:environment\",\n  "
                 "\"OptionName\": \"" +
                     f.VarName() + "\",\n  \"Value\": \"" + pw + "\"\n}",
                 pw);
           default:
             return Rec3W("Parameters:\n  - ParameterKey: " + name + "\n    ParameterValue: " + pw +
                              "\n  - ParameterKey: InstanceType\n    ParameterValue: t3.micro\n",
                          pw);
         }
       }},
      // Secret stores' answers: the object marks its value secret.
      {"rec3:marked-secret-value",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string svc = f.Service();
         const std::string pw = f.Secret();
         switch (f.Below(7)) {
           case 0:
             return Rec3W("{\n    \"Parameter\": {\n        \"Name\": \"/" + f.Env() + "/app/" +
                              svc +
                              "\",\n        \"Type\": \"SecureString\",\n        \"Value\": \"" +
                              pw + "\",\n        \"Version\": " + f.Digits(1) +
                              ",\n        \"ARN\": \"arn:aws:ssm:" + f.Region() + ":" +
                              f.Account() + ":parameter/" + svc + "\"\n    }\n}",
                          pw);
           case 1:
             return Rec3W("{\"id\":\"" + f.Alnum(26) + "\",\"type\":\"CONCEALED\",\"label\":\"" +
                              svc + "\",\"value\":\"" + pw + "\",\"reference\":\"op://Private/" +
                              svc + "/" + svc + "\"}",
                          pw);
           case 2:
             return Rec3W("$ terraform output -json\n{\n  \"" + svc +
                              "\": {\n    \"sensitive\": true,\n    \"type\": \"string\",\n    "
                              "\"value\": \"" +
                              pw + "\"\n  }\n}",
                          pw);
           case 3:
             return Rec3W("{\n  \"contentType\": null,\n  \"id\": \"https://kv-" + f.Env() +
                              ".vault.azure.net/secrets/" + svc + "/" + f.Hex(32) +
                              "\",\n  \"name\": \"" + svc + "\",\n  \"value\": \"" + pw + "\"\n}",
                          pw);
           case 4: {
             const std::string data = Base64Of(pw);
             return Rec3W("{\n  \"name\": \"projects/" + f.Account() + "/secrets/" + svc +
                              "/versions/" + f.Digits(1) +
                              "\",\n  \"payload\": {\n    \"data\": \"" + data +
                              "\",\n    \"dataCrc32c\": \"" + f.Digits(10) + "\"\n  }\n}",
                          data);
           }
           case 5:
             return Rec3W("\"outputs\": {\"" + svc +
                              "\": {\"4dabf18193072939515e22adb298388d\": "
                              "\"1b47061264138c4ac30d75fd1eb44270\", \"plaintext\": \"\\\"" +
                              pw + "\\\"\"}}",
                          pw);
           default: {
             const std::string key = Base64Of(f.Alnum(32));
             return Rec3W("{\n    \"KeyId\": \"arn:aws:kms:" + f.Region() + ":" + f.Account() +
                              ":key/" + f.Uuid() + "\",\n    \"Plaintext\": \"" + key +
                              "\",\n    \"EncryptionAlgorithm\": \"SYMMETRIC_DEFAULT\"\n}",
                          key);
           }
         }
       }},
      // An API client's key in its auth list, an archive's Authorization.
      {"rec3:api-client-auth",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string key = f.Secret();
         switch (f.Below(3)) {
           case 0:
             return Rec3W(
                 "\"auth\": {\n  \"type\": \"apikey\",\n  \"apikey\": [\n    {\"key\": "
                 "\"value\", \"value\": \"" +
                     key +
                     "\", \"type\": \"string\"},\n    {\"key\": \"key\", \"value\": "
                     "\"X-API-Key\", \"type\": \"string\"}\n  ]\n}",
                 key);
           case 1:
             return Rec3W(
                 "\"apikey\": [{\"key\": \"in\", \"value\": \"header\"}, {\"key\": "
                 "\"key\", \"value\": \"x-api-key\"}, {\"key\": \"value\", \"value\": \"" +
                     key + "\"}]",
                 key);
           default:
             return Rec3W(
                 "\"headers\": [\n  {\"name\": \"Accept\", \"value\": "
                 "\"application/json\"},\n  {\"name\": \"Authorization\", \"value\": "
                 "\"" +
                     f.One({"Bearer ", "Token ", "Basic "}) + key + "\"}\n]",
                 key);
         }
       }},
      // An editor REST client's Basic credentials in the clear.
      {"rec3:rest-client-basic",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string pw = f.Secret();
         const std::string sep = f.One({":", " "});
         return Rec3W("### " + f.One({"List users", "Get order", "Health"}) + "\nGET https://api." +
                          f.Service() + ".example.com/v1/" + f.One({"users", "orders", "me"}) +
                          "\nAuthorization: Basic " + f.ServiceUser() + sep + pw +
                          "\nAccept: application/json\n",
                      pw);
       }},
      // A prompt library's question for a secret and the answer it echoes.
      {"rec3:prompt-answer",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string pw = f.Secret();
         switch (f.Below(3)) {
           case 0:
             return Rec3W("$ vercel env add " + f.VarName() + " " + f.Env() +
                              "\n? What's the value of " + f.VarName() + "? " + pw +
                              "\n\xE2\x9C\x85  Added Environment Variable to Project",
                          pw);
           case 1:
             return Rec3W(
                 "$ wrangler secret put API_TOKEN\n\xE2\x9C\x94 Enter a secret value: "
                 "\xE2\x80\xA6 " +
                     pw + "\n\xF0\x9F\x8C\x80 Creating the secret for the Worker",
                 pw);
           default:
             return Rec3W(
                 "$ npx create-app\n\xE2\x9C\x94 Project name \xE2\x80\xA6 my-app\n"
                 "\xE2\x9C\x94 Paste your API token \xE2\x80\xA6 " +
                     pw + "\n",
                 pw);
         }
       }},
      // A vault's writes of a secret's data.
      {"rec3:vault-kv-write",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string pw = f.Secret();
         return Rec3W("$ vault kv " + f.One({"put", "patch"}) + " " +
                          f.One({"secret/", "-mount=secret "}) + f.Service() + " " +
                          f.One({"key", "password", "value", "dsn"}) + "=" + pw + "\n",
                      pw);
       }},
      // A plan's change of a password: the new one after the old.
      {"rec3:plan-change",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string now = f.Secret();
         return Rec3W(
             "  ~ resource \"" +
                 f.One({"azurerm_linux_virtual_machine", "aws_db_instance", "google_sql_user"}) +
                 "\" \"main\" {\n      ~ " +
                 f.One({"admin_password", "password", "master_password"}) + " = \"" + f.Secret() +
                 "\" -> \"" + now + "\"\n        # (3 unchanged attributes hidden)\n    }",
             now);
       }},
      // A variable its block marks sensitive, under a name that says
      // nothing of one.
      {"rec3:hcl-sensitive-variable",
       [](const Draw& d) {
         Rec3 f(d);
         const std::string pw = f.Secret();
         if (f.Below(2) == 0) {
           return Rec3W("variable \"" + f.Service() +
                            "\" {\n  type      = string\n  sensitive = true\n  default   = \"" +
                            pw + "\"\n}\n",
                        pw);
         }
         return Rec3W("variable \"" + f.Service() + "\" {\n  default   = \"" + pw +
                          "\"\n  sensitive = true\n}\n",
                      pw);
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Rec3DevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // The same tools' output without a secret: plain parameters and
      // options, outputs not marked sensitive, store metadata.
      {"rec3-cloud-outputs",
       [](const Draw& d) -> std::string {
         Rec3 f(d);
         const std::string svc = f.Service();
         switch (f.Below(6)) {
           case 0:
             return "[{\"ParameterKey\": \"Environment\", \"ParameterValue\": \"" + f.Env() +
                    "\"}, {\"ParameterKey\": \"VpcId\", \"ParameterValue\": \"vpc-" + f.Hex(17) +
                    "\"}, {\"ParameterKey\": \"DBPassword\", \"UsePreviousValue\": true}]";
           case 1:
             return "{\"Parameter\": {\"Name\": \"/" + f.Env() +
                    "/app/region\", \"Type\": "
                    "\"String\", \"Value\": \"" +
                    f.Region() + "\", \"Version\": " + f.Digits(1) +
                    ", \"ARN\": \"arn:aws:ssm:" + f.Region() + ":" + f.Account() + ":parameter/" +
                    f.Env() + "/app/region\"}}";
           case 2:
             return "{\n  \"vpc_id\": {\n    \"sensitive\": false,\n    \"type\": \"string\",\n    "
                    "\"value\": \"vpc-" +
                    f.Hex(17) + "\"\n  }\n}";
           case 3:
             return "{\"name\": \"projects/" + f.Account() + "/secrets/" + svc +
                    "\", \"replication\": {\"automatic\": {}}, \"createTime\": \"2024-0" +
                    f.Digits(1) + "-1" + f.Digits(1) + "T10:22:33.123456Z\", \"etag\": \"\\\"" +
                    f.Hex(14) + "\\\"\"}";
           case 4:
             return "{\"OptionName\": \"InstanceType\", \"Value\": \"t3.micro\", \"Namespace\": "
                    "\"aws:autoscaling:launchconfiguration\"}";
           default:
             return "{\"ARN\": \"arn:aws:secretsmanager:" + f.Region() + ":" + f.Account() +
                    ":secret:" + f.Env() + "/" + svc + "\", \"Name\": \"" + f.Env() + "/" + svc +
                    "\", \"VersionIdsToStages\": {\"" + f.Uuid() + "\": [\"AWSCURRENT\"]}}";
         }
       }},
      // API clients' files and prompts holding references, masks and
      // ordinary answers.
      {"rec3-client-references",
       [](const Draw& d) -> std::string {
         Rec3 f(d);
         switch (f.Below(7)) {
           case 0:
             return "\"apikey\": [{\"key\": \"key\", \"value\": \"X-API-Key\"}, {\"key\": "
                    "\"value\", \"value\": \"{{apiKey}}\"}]";
           case 1:
             return "\"headers\": [{\"name\": \"Authorization\", \"value\": \"Bearer "
                    "{{token}}\"}, {\"name\": \"Accept\", \"value\": \"application/json\"}]";
           case 2:
             return "GET https://api.example.com/v1/me\nAuthorization: Basic "
                    "{{username}}:{{password}}\n";
           case 3:
             return "? Which region? " + f.Region() + "\n? Project name: my-app-" + f.Digits(2) +
                    "\n";
           case 4:
             return "\xE2\x9C\x94 Enter a secret value: \xE2\x80\xA6 ********\n";
           case 5:
             return "{\"id\": \"" + f.Alnum(26) +
                    "\", \"type\": \"CONCEALED\", \"label\": \"password\", \"value\": "
                    "\"********\"}";
           default:
             return "$ vault kv put secret/" + f.Service() + " @data.json\n";
         }
       }},
      // Plans and variables without a secret in the clear.
      {"rec3-plans",
       [](const Draw& d) -> std::string {
         Rec3 f(d);
         switch (f.Below(4)) {
           case 0:
             return "  ~ admin_password = (sensitive value)\n  ~ instance_type  = \"t3.micro\" -> "
                    "\"t3.large\"\n";
           case 1:
             return "variable \"" + f.Service() + "_region\" {\n  default   = \"" + f.Region() +
                    "\"\n  sensitive = false\n}\n";
           case 2:
             return "  + password = (known after apply)\n  + id       = (known after apply)\n";
           default:
             return "  ~ tags = {\n      ~ \"Version\" = \"" + f.Digits(1) + "." + f.Digits(1) +
                    "\" -> \"" + f.Digits(1) + "." + f.Digits(2) + "\"\n    }\n";
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
