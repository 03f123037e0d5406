// Corpus kinds of credentials told by how they were drawn or by where a
// tool or a language puts them: tokens of letters alone among prose, a
// punctuated token that holds "()" by chance, a pipeline variable the
// command marks secret, isync's account blocks, SQL Server procedures
// called with named arguments, Ruby's and Perl's word lists and the
// account tools' encrypted password. Beside them, developer content of the
// same shapes that holds none: names of code in camel case, statements
// that take a password from a variable, members of a variable named for
// one, commands without the mark, lists of names. Every field is drawn
// from the generator.
#include <string>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class Rec4 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Letters(std::size_t n) {
    return From("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", n);
  }
  std::string Account() { return One({"app", "etl", "deploy", "backup", "mailer", "ops"}); }
  // A name of code: words joined in camel or Pascal case, an acronym at
  // most once.
  std::string CamelName() {
    std::string out = One({"get", "set", "is", "has", "load", "build", "parse", "render", "handle",
                           "update", "create", "resolve", "should", "fetch"});
    const std::size_t words = 2 + Below(3);
    for (std::size_t i = 0; i < words; ++i) {
      out += One({"Request",     "Response",    "Session",      "Handler",    "Provider",
                  "Manager",     "Context",     "Listener",     "Adapter",    "Builder",
                  "Factory",     "Renderer",    "Resolver",     "Config",     "Options",
                  "Service",     "Template",    "Document",     "Element",    "Window",
                  "Buffer",      "Stream",      "Channel",      "Payload",    "Snapshot",
                  "Boundary",    "Transaction", "Subscription", "Constraint", "Synchronizer",
                  "Instruction", "Background"});
    }
    if (Below(4) == 0) out = One({"HTTP", "XML", "JSON", "URL", "AV", "UI", "NS"}) + out;
    if (Below(2) == 0) out[0] = static_cast<char>(out[0] & ~0x20);
    return out;
  }
};

WrittenSecret Rec4W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Rec4SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // A token of letters alone in both cases, pasted bare.
      {"rec4:letters-only-bare",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string t = f.Letters(20 + f.Below(13));
         switch (f.Below(5)) {
           case 0:
             return Rec4W("here is the new one: " + t + " (rotated this morning)", t);
           case 1:
             return Rec4W("| key | " + t + " |\n| owner | platform |", t);
           case 2:
             return Rec4W("- staging: `" + t + "`\n- prod: ask ops", t);
           case 3:
             return Rec4W("<td>" + t + "</td><td>active</td>", t);
           default:
             return Rec4W("swap " + t + " in before the demo", t);
         }
       }},
      // A token drawn with marks that holds "()" where a call would.
      {"rec4:punctuated-token-with-parentheses",
       [](const Draw& d) {
         Rec4 f(d);
         constexpr std::string_view kSet =
             "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz0123456789;:+#<>";
         std::string tok = f.From(kSet, 3 + f.Below(4)) + f.One({"<", ">", ":", "#", "+"}) + "()" +
                           f.From(kSet, 12 + f.Below(6));
         switch (f.Below(3)) {
           case 0:
             return Rec4W("{\n  \"data\": {\n    \"token\": \"" + tok +
                              "\",\n    \"lifecycle-state\": \"ACTIVE\"\n  }\n}",
                          tok);
           case 1:
             return Rec4W("auth:\n  registry: fra.ocir.io\n  token: '" + tok + "'\n", tok);
           default:
             return Rec4W("export OCI_AUTH_TOKEN='" + tok + "'\n", tok);
         }
       }},
      // A pipeline variable the command marks secret on its own line.
      {"rec4:pipeline-variable-marked-secret",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string pw = f.Password();
         switch (f.Below(3)) {
           case 0:
             return Rec4W(
                 "az pipelines variable create --name DB_PASSWORD --secret true --value '" + pw +
                     "' --pipeline-id " + f.Digits(2),
                 pw);
           case 1:
             return Rec4W("az pipelines variable-group variable create --group-id " + f.Digits(1) +
                              " --name smtp_pw --value '" + pw + "' --secret true",
                          pw);
           default:
             return Rec4W("netlify env:set STRIPE_SECRET '" + pw + "' --secret", pw);
         }
       }},
      // isync's account blocks, the password however weak.
      {"rec4:mbsync-pass",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string pw = f.Below(2) == 0
                                    ? f.Password()
                                    : f.One({"sunflower", "bluebird", "harbor"}) + f.Digits(2);
         const std::string host =
             f.One({"imap.fastmail.com", "imap.gmail.com", "mail.corp.example"});
         return Rec4W(
             std::string(f.Below(2) == 0 ? "IMAPAccount work\n" : "IMAPStore work-remote\n") +
                 "Host " + host + "\nUser " + f.Account() + "\nPass " + pw + "\nSSLType IMAPS\n",
             pw);
       }},
      // SQL Server's procedures called with named arguments or the
      // password at its place.
      {"rec4:sql-server-procedure-arguments",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string pw = f.Password();
         const std::string user = f.Account();
         switch (f.Below(3)) {
           case 0:
             return Rec4W("EXEC sp_password @old = NULL, @new = '" + pw + "', @loginame = '" +
                              user + "';\nGO",
                          pw);
           case 1:
             return Rec4W(
                 "EXEC sp_change_users_login 'Auto_Fix', '" + user + "', NULL, '" + pw + "';", pw);
           default:
             return Rec4W("EXEC sp_password @new='" + pw + "', @loginame='" + user + "';", pw);
         }
       }},
      // A list of words given to a credential's names: the account, then
      // the password.
      {"rec4:word-list-credential",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string pw = f.Password("!#%^*-+=.~");
         const std::string user = f.Account();
         switch (f.Below(3)) {
           case 0:
             return Rec4W("USER, PASS = %w[" + user + " " + pw + "]", pw);
           case 1:
             return Rec4W("my ($user, $pass) = qw(" + user + " " + pw + ");", pw);
           default:
             return Rec4W("basic_auth = %w(" + user + " " + pw + ")", pw);
         }
       }},
      // The account tools' "-p": a plain password given by mistake.
      {"rec4:account-tool-password",
       [](const Draw& d) {
         Rec4 f(d);
         const std::string pw = f.Password();
         const std::string user = f.Account();
         return Rec4W(
             std::string(f.Below(2) == 0 ? "sudo usermod -p '" : "useradd -m -s /bin/bash -p '") +
                 pw + "' " + user,
             pw);
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Rec4DevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // Names of code in camel case, bare in prose and in tables.
      {"rec4-camel-names-in-prose",
       [](const Draw& d) -> std::string {
         Rec4 f(d);
         const std::string a = f.CamelName(), b = f.CamelName();
         switch (f.Below(3)) {
           case 0:
             return "rename " + a + " to " + b + " and update the callers";
           case 1:
             return "| " + a + " | deprecated |\n| " + b + " | current |";
           default:
             return "the stack shows " + a + " calling " + b + " twice";
         }
       }},
      // Statements that take a password from a variable or a placeholder.
      {"rec4-sql-password-references",
       [](const Draw& d) -> std::string {
         Rec4 f(d);
         switch (f.Below(5)) {
           case 0:
             return "CREATE MASTER KEY ENCRYPTION BY PASSWORD = '<StrongPassword>';";
           case 1:
             return "OPEN MASTER KEY DECRYPTION BY PASSWORD = @master_key_password;";
           case 2:
             return "CREATE LOGIN " + f.Account() + " WITH PASSWORD = @pw;";
           case 3:
             return "ALTER LOGIN " + f.Account() +
                    " WITH PASSWORD = @newPassword OLD_PASSWORD = @oldPassword;";
           default:
             return "EXEC sp_password @old = NULL, @new = @pw, @loginame = '" + f.Account() + "';";
         }
       }},
      // Members of a variable named for a password.
      {"rec4-password-members",
       [](const Draw& d) -> std::string {
         Rec4 f(d);
         switch (f.Below(3)) {
           case 0:
             return "char[] chars = password.toCharArray();";
           case 1:
             return "ks.load(in, password.toCharArray());";
           default:
             return "byte[] raw = password.getBytes(StandardCharsets.UTF_8);";
         }
       }},
      // Commands, blocks and lists of the same shapes without a secret.
      {"rec4-unmarked-commands-and-lists",
       [](const Draw& d) -> std::string {
         Rec4 f(d);
         switch (f.Below(5)) {
           case 0:
             return "az pipelines variable create --name REGION --value westeurope --pipeline-id " +
                    f.Digits(2);
           case 1:
             return "IMAPAccount work\nHost imap.example.com\nUser " + f.Account() +
                    "\nPassCmd \"pass show mail/work\"\n";
           case 2:
             return "SECRET_NAMES = %w[password api_key session_token]";
           case 3:
             return "sudo usermod -aG docker -s /bin/zsh " + f.Account();
           default:
             return "netlify env:set NODE_VERSION 20";
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
