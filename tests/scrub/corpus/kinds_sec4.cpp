// Corpus kinds of secrets no other kinds file writes, each a class of
// places rather than one line: YAML block scalars that hold or split a
// value; literals gathered in an array or a call and joined; passwords read
// by a shell's `read`, answered by `expect`, or piped to a tool's input;
// tokens stated in prose after words other than "password"; SQL, LDIF,
// hashed password files and their salts; the flags, positions and option
// lists of archive, backup, signing, database, cloud and Windows tools; the
// credential files of package managers, mobile builds and cloud SDKs; and
// values given to a name by the setters, definitions and operators of many
// languages. Every field is drawn from the generator, and most kinds are
// written in more than one way.
#include <string_view>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// The 32 symbols of RFC 4648 Base32: 26 capitals and the digits 2 to 7, so 0, 1, 8 and 9 cannot
// turn up in a drawn seed. Each character carries five bits.
constexpr std::string_view kS4Base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// The 64 characters that crypt-style hashes are written in, six bits each. Neither "$" nor ":" is
// among them, so a drawn salt or hash cannot break the "$" fields of a hash or the ":" fields of a
// password file's line.
constexpr std::string_view kS4Crypt =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Adds to Drawn the fields that the texts below share. It inherits Drawn's constructors, so each
// generator builds its own S4 from the Draw it is handed and takes its secret, its user and host
// names and its choice of wording from that one object.
class S4 : public Drawn {
 public:
  using Drawn::Drawn;
  // A password that needs no quoting or escaping in any of the places here.
  std::string Plain() { return Password("_-."); }
  // A stem and three letters, such as "svc_" + "abk" = "svc_abk". The letters leave out i, j, l
  // and o. The result holds only lower-case letters, "_" and "-", so it has no ":", "/" or "@" to
  // confuse the user:password@host texts that embed it.
  std::string User() {
    return One({"deploy", "svc_", "ci-", "admin", "app", "ops", "backup"}) +
           From("abcdefghkmnpqrstuvwxyz", 3);
  }
  std::string Host() {
    return One({"db", "cache", "mq", "api", "ci", "vault", "files", "ldap", "git"}) +
           Digits(1 + Below(2)) + "." + One({"internal", "corp.example.com", "prod.local"});
  }
  // A token as services generate them: letters and digits.
  std::string Token(std::size_t n) { return Alnum(n); }
};

// Pairs a text with the part of it that counts as the secret. The secret must stand in the text
// character for character, so callers draw it into a constant first and pass that same constant to
// both arguments; a second draw would give a value the text does not hold. Both strings come by
// value and are moved into the result.
WrittenSecret S4W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

// Returns the table of this section's kinds, each a name and a generator that captures nothing and
// writes one text on each call. All the randomness comes through the Draw argument, so the table
// itself holds no state that changes between calls.
const std::vector<ExtraSecretKind>& Sec4SecretKinds() {
  // Built on the first call, which C++ makes thread-safe for a local static, and left on the heap
  // without a delete. No destructor runs at exit, so the returned reference stays valid even for
  // code that runs during shutdown.
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // YAML block scalars -------------------------------------------------------
      {"sec4:yaml-literal-block",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         // The bound given to Below and the number of branches must agree: here 0, 1 and 2 have
         // their own case and 3 falls to default. A case added without raising the bound would not
         // be drawn, and default also ensures that each path returns. The other switches here
         // follow the same pattern.
         switch (f.Below(4)) {
           case 0:
             // In a block scalar the value stands on the line after its key, told apart only by
             // deeper indentation. The key's own line ends in the "|" mark, so a reader that takes
             // the rest of that line as the value gets the mark and not the password.
             return S4W(
                 "apiVersion: v1\nkind: Secret\nmetadata:\n  name: db\nstringData:\n"
                 "  password: |\n    " +
                     pw + "\n",
                 pw);
           case 1:
             return S4W("vault_db_password: |-\n  " + pw + "\nvault_db_user: " + f.User(), pw);
           case 2:
             // The block is nested one level down and a sibling key follows it. "port" returns to
             // the indentation of "secret", and that is what ends the block; indenting it further
             // would make it part of the value.
             return S4W("smtp:\n  host: " + f.Host() + "\n  secret: >\n    " + pw + "\n  port: 587",
                        pw);
           // The key beside the block is just "value"; what says it is secret is the sibling line
           // "name: API_TOKEN" above it. The label is the 40-character token, as the password
           // drawn before the switch does not appear in this text.
           default: {
             const std::string tok = f.Token(40);
             return S4W("env:\n  - name: API_TOKEN\n    value: >-\n      " + tok +
                            "\n  - name: LOG_LEVEL\n    value: info",
                        tok);
           }
         }
       }},
      {"sec4:yaml-folded-split",
       [](const Draw& d) {
         S4 f(d);
         // Two halves of 24 characters on lines of their own. YAML joins folded lines with a space
         // and keeps the newline in a literal block, so no run of 48 characters exists in the text
         // or in the parsed value. The label is therefore one half, the first or the second
         // depending on the branch.
         const std::string a = f.Token(24), b = f.Token(24);
         switch (f.Below(3)) {
           case 0:
             return S4W("auth:\n  token: >-\n    " + a + "\n    " + b + "\n  ttl: 3600", a);
           case 1:
             return S4W("credentials:\n  client_secret: |\n    " + a + "\n    " + b + "\n", b);
           default:
             return S4W("signing_key: >\n  " + a + "\n  " + b + "\nissuer: api", a);
         }
       }},
      // Literals gathered and joined ----------------------------------------------
      {"sec4:array-join",
       [](const Draw& d) {
         S4 f(d);
         // Pieces of 16, 16 and 12 characters; c is used by just the two branches that join three,
         // giving 44 once joined. The joined value is not in the text, so one piece is the label,
         // and which one varies: the middle in the JavaScript form, the last in the PHP form, the
         // first in several others.
         const std::string a = f.Token(16), b = f.Token(16), c = f.Token(12);
         switch (f.Below(8)) {
           case 0:
             return S4W("const token = [\"" + a + "\", \"" + b + "\", \"" + c + "\"].join(\"\");",
                        b);
           case 1:
             return S4W("secret = ''.join(['" + a + "', '" + b + "'])", a);
           case 2:
             return S4W("apiKey := strings.Join([]string{\"" + a + "\", \"" + b + "\"}, \"\")", b);
           case 3:
             return S4W("$apiKey = implode('', ['" + a + "', '" + b + "', '" + c + "']);", c);
           case 4:
             return S4W("val token = listOf(\"" + a + "\", \"" + b + "\").joinToString(\"\")", a);
           case 5:
             return S4W("TOKEN = [\"" + a + "\", \"" + b + "\"].join", a);
           case 6:
             return S4W("let key = [\"" + a + "\", \"" + b + "\"].concat();", b);
           // PowerShell's unary -join puts the operator ahead of the list and takes no separator,
           // so there is no empty string literal here as there is in most of the branches above.
           default:
             return S4W("$token = -join (\"" + a + "\", \"" + b + "\")", a);
         }
       }},
      {"sec4:concat-call",
       [](const Draw& d) {
         S4 f(d);
         // Two pieces of 18 characters that make 36 when joined. As with the array joins, the
         // label is a single piece, because the whole is not written anywhere in the text.
         const std::string a = f.Token(18), b = f.Token(18);
         switch (f.Below(5)) {
           case 0:
             return S4W("String apiKey = String.join(\"\", List.of(\"" + a + "\", \"" + b + "\"));",
                        a);
           // Called on the type, str.join takes the separator as its first argument. The first
           // literal after the parenthesis is thus the empty separator, and the pieces begin in
           // the tuple after it.
           case 1:
             return S4W("api_key = str.join('', ('" + a + "', '" + b + "'))", b);
           // Here the first piece is the receiver and stands outside the call. The labelled piece
           // is the argument, which follows ".concat(" and not the assignment to secret.
           case 2:
             return S4W("const secret = \"" + a + "\".concat(\"" + b + "\");", b);
           case 3:
             return S4W("SET @token = CONCAT('" + a + "', '" + b + "');", a);
           default:
             return S4W("token = string.Concat(\"" + a + "\", \"" + b + "\");", a);
         }
       }},
      // Shell input and scripted answers --------------------------------------------
      {"sec4:read-silent",
       [](const Draw& d) {
         S4 f(d);
         // The variable that names the secret comes before the value in some of these texts and
         // after it in others. With a here-string the order is name, "<<<", value, with no equals
         // sign between them.
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("read -rs DB_PASS <<< '" + pw + "'\nexport DB_PASS", pw);
           case 1:
             return S4W("read -rsp 'Vault password: ' VAULT_PASS <<< \"" + pw + "\"", pw);
           // The password is echoed before any name is given, and PW is filled from the pipe
           // afterwards. The later -p"$PW" is a reference to the variable, so it is not a second
           // copy of the secret.
           case 2:
             return S4W("echo '" + pw + "' | { read -s PW; mysql -u root -p\"$PW\"; }", pw);
           // In a here-document the value is a bare line between "<<EOF" and "EOF", without quotes
           // or an operator beside it. The variable's name is on the line above.
           default:
             return S4W("IFS= read -r -s token <<EOF\n" + pw + "\nEOF", pw);
         }
       }},
      {"sec4:expect-send",
       [](const Draw& d) {
         S4 f(d);
         // The doubled backslash in these literals writes a backslash and a letter into the text,
         // not a real control character. The password is followed directly by \r or \n as two
         // visible characters, and the label stops before the backslash.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("spawn ssh " + f.User() + "@" + f.Host() +
                            "\nexpect \"password:\"\nsend \"" + pw + "\\r\"\ninteract",
                        pw);
           // The prompt pattern leaves out its first letter so that it matches both "Password" and
           // "password", a common habit in Expect scripts. The whole script sits in single quotes
           // on one command line.
           case 1:
             return S4W("expect -c 'spawn sudo -k true; expect \"assword\"; send \"" + pw +
                            "\\r\"; expect eof'",
                        pw);
           // "send --" ends the options, so a password that begins with a dash is still sent and
           // not read as a flag. The prompt is a regular expression here, with parentheses and a
           // bar between the quotes.
           default:
             return S4W("#!/usr/bin/expect -f\nspawn scp backup.tar " + f.User() + "@" + f.Host() +
                            ":/srv\nexpect -re \"(P|p)assword: \"\nsend -- \"" + pw +
                            "\\n\"\nexpect eof",
                        pw);
         }
       }},
      {"sec4:stdin-new-password",
       [](const Draw& d) {
         S4 f(d);
         // Tools that set a password ask for it twice, so in the first three forms it stands on
         // both sides of a written \n. The second copy follows straight after the letter n of that
         // escape. Both copies are the same string, and the label gives it once.
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("printf '" + pw + "\\n" + pw + "\\n' | smbpasswd -s -a " + f.User(), pw);
           case 1:
             return S4W("printf '" + pw + "\\n" + pw + "\\n' | pdbedit -a -t -u " + f.User(), pw);
           case 2:
             return S4W("echo -e \"" + pw + "\\n" + pw + "\" | sudo smbpasswd -s -a " + f.User(),
                        pw);
           // The trailing "-" tells docker to read the secret from its input, which needs no
           // confirmation, so the value appears once. The name db_password comes after it, beyond
           // the pipe.
           default:
             return S4W("printf '%s' '" + pw + "' | docker secret create db_password -", pw);
         }
       }},
      {"sec4:secret-put-stdin",
       [](const Draw& d) {
         S4 f(d);
         // The token comes first and the name that explains it comes after the pipe, the reverse
         // of an assignment. The branches write it in double quotes, in single quotes and bare,
         // and put "-n" or a printf format between the command and the token.
         const std::string tok = f.Token(40);
         switch (f.Below(4)) {
           case 0:
             return S4W("echo \"" + tok + "\" | wrangler secret put API_TOKEN", tok);
           case 1:
             return S4W(
                 "printf %s '" + tok + "' | gcloud secrets versions add api-key --data-file=-",
                 tok);
           case 2:
             return S4W("echo -n " + tok + " | podman secret create github_token -", tok);
           default:
             return S4W("echo '" + tok + "' | secret-tool store --label='API' service api user " +
                            f.User(),
                        tok);
         }
       }},
      // Tokens stated in prose -----------------------------------------------------
      {"sec4:prose-hex-token",
       [](const Draw& d) {
         S4 f(d);
         // Half of the draws carry a prefix of 4 to 6 lower-case letters (4 + Below(3)) and an
         // underscore, and the rest have none. The prefix is part of tok, so it belongs to the
         // label as well as to the text.
         const std::string prefix =
             f.Below(2) ? f.From("abcdefghijklmnopqrstuvwxyz", 4 + f.Below(3)) + "_" : "";
         // Hex digits for 128, 160 and 256 bits, the usual sizes of digests. The index must stay
         // below 3, so a length added here needs the bound of Below raised with it. With the
         // longest prefix a token reaches 6 + 1 + 64 = 71 characters.
         static constexpr std::size_t kLengths[] = {32, 40, 64};
         const std::string tok = prefix + f.Hex(kLengths[f.Below(3)]);
         switch (f.Below(5)) {
           case 0:
             return S4W("the token is " + tok + ", it expires on Friday", tok);
           case 1:
             return S4W("Use this deploy key: " + tok, tok);
           case 2:
             return S4W(
                 "I rotated the webhook secret, the new secret is " + tok + " (old one revoked)",
                 tok);
           case 3:
             return S4W("the new token is " + tok + ", rerun the job", tok);
           // The separator is an arrow outside ASCII, which takes several bytes in UTF-8. Neither
           // a colon nor the word "is" links the name to its value.
           default:
             return S4W("api key \u2192 " + tok, tok);
         }
       }},
      {"sec4:prose-base32-seed",
       [](const Draw& d) {
         S4 f(d);
         // 32 characters of five bits make 160 bits, or 20 bytes. Base32 works in groups of eight
         // characters and 32 fills four of them, so the seed needs no "=" padding.
         const std::string seed = f.From(kS4Base32, 32);
         switch (f.Below(3)) {
           case 0:
             return S4W("your 2FA seed is " + seed + " — add it to the authenticator", seed);
           case 1:
             // In the provisioning URL the seed ends at "&issuer". The text before it names an
             // account and not a password, so the query key is what marks the value.
             return S4W("otpauth://totp/Corp:" + f.User() + "?secret=" + seed + "&issuer=Corp",
                        seed);
           default:
             return S4W("TOTP secret: " + seed, seed);
         }
       }},
      // SQL, LDIF and password files ------------------------------------------------
      {"sec4:sql-role-password",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S4W("ALTER ROLE " + f.User() + " WITH LOGIN PASSWORD '" + pw +
                            "' VALID UNTIL "
                            "'2027-01-01';",
                        pw);
           // The plugin's name contains the word "password" but is not followed by one. The value
           // comes after BY, two tokens later.
           case 1:
             return S4W("CREATE USER '" + f.User() +
                            "'@'%' IDENTIFIED WITH mysql_native_password BY '" + pw + "';",
                        pw);
           // The N before the quote marks a national character string in T-SQL and is not part of
           // the password. The statement also holds an old password of one letter, which is left
           // out of the label.
           case 2:
             return S4W("ALTER LOGIN sa WITH PASSWORD = N'" + pw + "' OLD_PASSWORD = N'x';", pw);
           case 3:
             return S4W("SET PASSWORD FOR '" + f.User() + "'@'localhost' = '" + pw + "';", pw);
           // The SQL is itself a double-quoted shell argument, so the password is closed by a
           // single quote, then a semicolon and then the double quote of the shell.
           default:
             return S4W("psql -c \"ALTER USER postgres PASSWORD '" + pw + "';\"", pw);
         }
       }},
      {"sec4:ldif-userpassword",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         const std::string u = f.User();
         switch (f.Below(3)) {
           case 0: {
             // In LDIF a double colon after the attribute says that its value is Base64. The plain
             // password is not in this text, so the label is the encoded form.
             const std::string b = Base64Of(pw);
             return S4W("dn: uid=" + u +
                            ",ou=people,dc=corp,dc=example\nobjectClass: inetOrgPerson\n"
                            "uid: " +
                            u + "\nuserPassword:: " + b + "\n",
                        b);
           }
           // The attribute's name occurs twice: first as the target of "replace:", then as the key
           // of the new value. Only the second is followed by the password.
           case 1:
             return S4W("dn: uid=" + u +
                            ",ou=people,dc=corp\nchangetype: modify\nreplace: "
                            "userPassword\nuserPassword: " +
                            pw + "\n",
                        pw);
           default: {
             // 32 Base64 characters decode to 24 bytes, which fits a salted SHA-1 value: a 20-byte
             // digest and 4 bytes of salt. The {SSHA} tag names the scheme and stays outside the
             // label.
             const std::string h = f.From(kDrawBase64, 32);
             return S4W("dn: cn=admin,dc=corp\nuserPassword: {SSHA}" + h + "\n", h);
           }
         }
       }},
      {"sec4:crypt-hash-line",
       [](const Draw& d) {
         S4 f(d);
         const std::string u = f.User();
         switch (f.Below(4)) {
           case 0: {
             // An MD5 digest has 128 bits, and 128 / 6 rounds up to 22 characters. The salt has a
             // "$" field of its own, so it can be left out and the label is the hash alone.
             const std::string salt = f.From(kS4Crypt, 8), h = f.From(kS4Crypt, 22);
             return S4W(u + ":$apr1$" + salt + "$" + h, h);
           }
           case 1: {
             // bcrypt writes its salt and hash with no separator: 22 characters of salt and 31 of
             // hash make the 53. With nothing in the text to mark where the salt ends, all 53 are
             // the label.
             const std::string h = f.From(kS4Crypt, 53);
             return S4W(u + ":$2y$10$" + h, h);
           }
           case 2: {
             // SHA-512 gives 512 bits, and 512 / 6 rounds up to 86 characters. The numbers after
             // the hash are the ageing fields of a shadow line, and the ":" before them ends the
             // label.
             const std::string salt = f.From(kS4Crypt, 16), h = f.From(kS4Crypt, 86);
             return S4W(u + ":$6$" + salt + "$" + h + ":19730:0:99999:7:::", h);
           }
           default: {
             // A 256-bit hash takes 43 characters, as 256 / 6 rounds up to 43. The "j9T" field
             // holds the scheme's parameters, so this line has one more "$" field than the MD5
             // form above.
             const std::string salt = f.From(kS4Crypt, 16), h = f.From(kS4Crypt, 43);
             return S4W("root:$y$j9T$" + salt + "$" + h + ":19800::::::", h);
           }
         }
       }},
      // Command lines ----------------------------------------------------------------
      {"sec4:hash-a-password",
       [](const Draw& d) {
         S4 f(d);
         // These commands turn a plain password into a hash, so the secret is their input. In the
         // first three it is a positional argument with no flag that names it. The salt given to
         // openssl is drawn too but is not labelled.
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("openssl passwd -6 -salt " + f.From(kS4Crypt, 8) + " '" + pw + "'", pw);
           case 1:
             return S4W("mkpasswd -m sha-512 " + pw, pw);
           case 2:
             return S4W("htpasswd -nbB " + f.User() + " '" + pw + "'", pw);
           default:
             return S4W("python3 -c \"import crypt; print(crypt.crypt('" + pw + "'))\"", pw);
         }
       }},
      {"sec4:archive-encrypt",
       [](const Draw& d) {
         S4 f(d);
         // One password is written in several ways: after "=", after a bare keyword, after a short
         // flag and in quotes. The qpdf form holds it twice, as the user's and the owner's
         // password, and both copies equal the label.
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S4W("qpdf --encrypt --user-password=" + pw + " --owner-password=" + pw +
                            " --bits=256 -- report.pdf locked.pdf",
                        pw);
           case 1:
             return S4W("pdftk in.pdf output out.pdf user_pw " + pw + " allow printing", pw);
           // unrar takes the password glued to its flag, so the argument reads as "-p" and the
           // secret in one word. The label starts right after the p.
           case 2:
             return S4W("unrar x -p" + pw + " backup.rar /tmp/out/", pw);
           case 3:
             return S4W("openssl enc -aes-256-cbc -salt -in db.sql -out db.sql.enc -k " + pw, pw);
           default:
             return S4W(
                 "gpg --batch --yes --pinentry-mode loopback --passphrase '" + pw + "' -c dump.sql",
                 pw);
         }
       }},
      {"sec4:backup-repository",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("RESTIC_PASSWORD='" + pw +
                            "' restic -r s3:s3.amazonaws.com/backups backup "
                            "/srv",
                        pw);
           case 1:
             return S4W(
                 "export BORG_PASSPHRASE=\"" + pw + "\"\nborg create ::'{hostname}-{now}' /etc",
                 pw);
           case 2:
             return S4W("KOPIA_PASSWORD=" + pw + " kopia repository connect s3 --bucket=bk", pw);
           // The password stands in a shell comment at the end of the line. The command does not
           // use it, but it is as readable there as in an assignment.
           default:
             return S4W("duplicity --encrypt-key ABCD /srv file:///mnt/bk  # PASSPHRASE=" + pw, pw);
         }
       }},
      {"sec4:rclone-create",
       [](const Draw& d) {
         S4 f(d);
         // rclone's config commands take keys and values as alternating words, so "pass" is a bare
         // word with the password after it, and neither a dash nor an equals sign marks it. The
         // last form uses an ordinary flag instead.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("rclone config create nas sftp host " + f.Host() + " user " + f.User() +
                            " pass " + pw,
                        pw);
           case 1:
             return S4W("rclone config update dav webdav pass " + pw + " --obscure", pw);
           default:
             return S4W("rclone lsd :sftp: --sftp-host " + f.Host() + " --sftp-pass " + pw, pw);
         }
       }},
      {"sec4:macos-security",
       [](const Draw& d) {
         S4 f(d);
         // One tool, three flags: "import" takes the passphrase with a capital -P,
         // "add-generic-password" takes the password with -w, and "unlock-keychain" takes it with
         // -p. The letter means little without the subcommand.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("security import dist.p12 -k ~/Library/Keychains/build.keychain -P '" + pw +
                            "' -T /usr/bin/codesign",
                        pw);
           case 1:
             return S4W("security add-generic-password -a " + f.User() + " -s api -w " + pw, pw);
           default:
             return S4W("security unlock-keychain -p " + pw + " build.keychain", pw);
         }
       }},
      {"sec4:putty-tools",
       [](const Draw& d) {
         S4 f(d);
         // PuTTY's tools use a single dash with a two-letter flag, which is not a cluster of -p
         // and -w. The password comes before the user and host in two forms and between them in
         // the third.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("plink -ssh -pw " + pw + " " + f.User() + "@" + f.Host() + " uptime", pw);
           case 1:
             return S4W("pscp -pw \"" + pw + "\" build.zip " + f.User() + "@" + f.Host() + ":/tmp",
                        pw);
           default:
             return S4W("psftp -l " + f.User() + " -pw " + pw + " " + f.Host(), pw);
         }
       }},
      {"sec4:windows-service-task",
       [](const Draw& d) {
         S4 f(d);
         // Each Windows tool has its own syntax: a slash flag and a space, a name with "= ", and a
         // slash flag with a colon. Doubled backslashes in the source are single ones in the text,
         // so the account reads CORP\name.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("schtasks /create /tn Backup /tr C:\\bk.cmd /sc daily /ru CORP\\" +
                            f.User() + " /rp " + pw,
                        pw);
           // sc.exe expects the space after "obj=" and "password=", so it has to stay in the text.
           // The secret is a word apart from its equals sign.
           case 1:
             return S4W("sc.exe config AppSvc obj= CORP\\" + f.User() + " password= " + pw, pw);
           default:
             return S4W(
                 "wmic /node:" + f.Host() + " /user:admin /password:" + pw + " os get caption", pw);
         }
       }},
      {"sec4:db-shells",
       [](const Draw& d) {
         S4 f(d);
         // Database clients differ in how they take a password: the keyword "using", the flags -p
         // and -w, or a plain position. For neo4j-admin and mysqladmin the word before the value
         // is the command itself and not an option.
         const std::string pw = f.Plain();
         switch (f.Below(6)) {
           case 0:
             return S4W("db2 connect to SAMPLE user " + f.User() + " using " + pw, pw);
           case 1:
             return S4W("cypher-shell -a neo4j://" + f.Host() + " -u neo4j -p " + pw, pw);
           case 2:
             return S4W("neo4j-admin dbms set-initial-password " + pw, pw);
           case 3:
             return S4W("vsql -h " + f.Host() + " -U dbadmin -w " + pw, pw);
           case 4:
             return S4W("hdbsql -n " + f.Host() + ":30015 -u SYSTEM -p " + pw + " \"SELECT 1\"",
                        pw);
           default:
             return S4W("mysqladmin -u root password '" + pw + "'", pw);
         }
       }},
      {"sec4:kv-store-auth",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           // A session at a prompt, with the server's reply on the next line. AUTH takes a user
           // name before the password, so the word right after it is "default" and the secret is
           // the second argument.
           case 0:
             return S4W(f.Host() + ":6379> AUTH default " + pw + "\nOK", pw);
           case 1:
             return S4W("127.0.0.1:6379> CONFIG SET requirepass \"" + pw + "\"\nOK", pw);
           case 2:
             return S4W("etcdctl --user root:" + pw + " get /config --prefix", pw);
           default:
             return S4W("> db.auth(\"" + f.User() + "\", \"" + pw + "\")\n{ ok: 1 }", pw);
         }
       }},
      {"sec4:object-store-keys",
       [](const Draw& d) {
         S4 f(d);
         const std::string key = f.Token(40);
         // The 20-character access ids are drawn fresh and left out of the label, as they say who
         // is calling and prove nothing. The label is the 40-character key that follows each of
         // them.
         switch (f.Below(3)) {
           case 0:
             return S4W(
                 "mc alias set backup https://" + f.Host() + ":9000 " + f.Token(20) + " " + key,
                 key);
           case 1:
             // The "==" is added to the text alone, so the label ends before the padding. The
             // storage connection string further down does the opposite and keeps the padding in
             // its secret.
             return S4W(
                 "az storage blob upload -f a.tgz -c bk --account-name corpbk --account-key " +
                     key + "==",
                 key);
           default:
             return S4W(
                 "s3cmd --access_key=" + f.Token(20) + " --secret_key=" + key + " ls s3://bk", key);
         }
       }},
      {"sec4:analysis-login",
       [](const Draw& d) {
         S4 f(d);
         // 40 hex digits are also the shape of a Git commit id, which Dev19Kinds writes as an id
         // that is not secret. Here the property or flag in front is what makes the value a token.
         const std::string tok = f.Hex(40);
         switch (f.Below(3)) {
           case 0:
             return S4W(
                 "mvn sonar:sonar -Dsonar.host.url=https://" + f.Host() + " -Dsonar.login=" + tok,
                 tok);
           case 1:
             return S4W("sonar-scanner -Dsonar.projectKey=api -Dsonar.token=" + tok, tok);
           default:
             return S4W("jf config add corp --url=https://" + f.Host() + " --access-token=" + tok,
                        tok);
         }
       }},
      {"sec4:paas-env-set",
       [](const Draw& d) {
         S4 f(d);
         // Hosting tools join name and value in different ways: a space, two quoted arguments, or
         // an equals sign with or without quotes. The last form puts an environment's name and
         // "<<<" between them.
         const std::string tok = f.Token(32);
         switch (f.Below(5)) {
           case 0:
             return S4W("netlify env:set STRIPE_SECRET " + tok, tok);
           case 1:
             return S4W("dotnet user-secrets set \"Smtp:Password\" \"" + tok + "\"", tok);
           case 2:
             return S4W("firebase functions:config:set mailgun.key=\"" + tok + "\"", tok);
           case 3:
             return S4W("fly secrets set DATABASE_PASSWORD=" + tok + " -a api", tok);
           default:
             return S4W("vercel env add API_SECRET production <<< " + tok, tok);
         }
       }},
      {"sec4:extra-vars",
       [](const Draw& d) {
         S4 f(d);
         // The variable's name and value share one argument, so the quote that closes the argument
         // follows the password directly. The JSON form nests a quoted value inside a
         // single-quoted one, and the last form carries the variable's name in the TF_VAR_
         // environment variable.
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("ansible-playbook site.yml -e \"ansible_become_pass=" + pw + "\"", pw);
           case 1:
             return S4W("ansible-playbook db.yml --extra-vars '{\"db_password\": \"" + pw + "\"}'",
                        pw);
           case 2:
             return S4W("terraform apply -var 'admin_password=" + pw + "' -auto-approve", pw);
           default:
             return S4W("TF_VAR_db_password=" + pw + " terraform plan", pw);
         }
       }},
      {"sec4:aws-configure-prompts",
       [](const Draw& d) {
         S4 f(d);
         // A terminal session in which each answer follows a prompt ending in "[None]: ", so the
         // bracketed default stands between the name and the value. The access key id, "AKIA" and
         // 16 characters, is in the text but is not labelled.
         const std::string key = f.From(kDrawBase64, 40);
         return S4W(
             "$ aws configure --profile ci\nAWS Access Key ID [None]: AKIA" +
                 f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16) +
                 "\nAWS Secret Access Key [None]: " + key +
                 "\nDefault region name [None]: eu-west-1\nDefault output format [None]: json",
             key);
       }},
      // Credential files ---------------------------------------------------------------
      {"sec4:plist-keys",
       [](const Draw& d) {
         S4 f(d);
         const std::string tok = f.Token(32);
         // A property list ties a name to its value by order alone: a key element, then a string
         // element on the next line. The BUNDLE_ID pair has the same form with an ordinary value,
         // so the key's text is what tells the two apart.
         const std::string key = f.One(
             {"CLIENT_SECRET", "ApiSecret", "RevenueCatKey", "SentryAuthToken", "SigningPassword"});
         return S4W("<dict>\n\t<key>BUNDLE_ID</key>\n\t<string>com.example.app</string>\n\t<key>" +
                        key + "</key>\n\t<string>" + tok + "</string>\n</dict>",
                    tok);
       }},
      {"sec4:android-signing",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         // The names mix capitals with underscores, dotted lower case and camel case. Ordinary
         // build settings come first, and the password ends the text with no newline after it.
         const std::string name =
             f.One({"MYAPP_UPLOAD_STORE_PASSWORD", "RELEASE_KEY_PASSWORD", "signing.password",
                    "mavenCentralPassword", "android.injected.signing.store.password"});
         return S4W("org.gradle.jvmargs=-Xmx2048m\nandroid.useAndroidX=true\n" + name + "=" + pw,
                    pw);
       }},
      {"sec4:fastlane-match",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(4)) {
           case 0:
             return S4W("MATCH_PASSWORD=" + pw + " bundle exec fastlane match appstore --readonly",
                        pw);
           case 1:
             return S4W("match(type: \"appstore\", keychain_password: \"" + pw + "\")", pw);
           case 2:
             return S4W("FASTLANE_PASSWORD='" + pw + "' fastlane deliver", pw);
           default: {
             // Base64 of "user:token". A 9-letter user such as "deployabk" gives 9 + 1 + 36 = 46
             // bytes, which padded Base64 writes as 64 characters. The token cannot be read off
             // the text, so the label is the encoded string.
             const std::string tok = Base64Of(f.User() + ":" + f.Token(36));
             return S4W("match(git_basic_authorization: \"" + tok + "\")", tok);
           }
         }
       }},
      {"sec4:maven-encrypted",
       [](const Draw& d) {
         S4 f(d);
         // Maven marks an encrypted password by putting it in braces. They belong to the notation,
         // so the text has them and the label does not.
         const std::string enc = f.From(kDrawBase64, 44);
         return S4W("<server>\n  <id>nexus</id>\n  <username>" + f.User() +
                        "</username>\n"
                        "  <password>{" +
                        enc + "}</password>\n</server>",
                    enc);
       }},
      {"sec4:boto-config",
       [](const Draw& d) {
         S4 f(d);
         const std::string key = f.From(kDrawBase64, 40);
         switch (f.Below(3)) {
           case 0:
             // The access id begins with a fixed "GOOG1E" and is not labelled. It sits on the line
             // before the secret, under a key that differs from the secret's by one word.
             return S4W("[Credentials]\ngs_access_key_id = GOOG1E" + f.Token(20) +
                            "\ngs_secret_access_key = " + key,
                        key);
           case 1: {
             // A refresh token with a fixed start of four characters and 60 drawn ones, 64 in all.
             // The start counts as part of the token, and its slashes are in the label too.
             const std::string tok = "1//0" + f.From(kDrawUrlSafe, 60);
             return S4W("[Credentials]\ngs_oauth2_refresh_token = " + tok, tok);
           }
           default:
             return S4W("[default]\naccess_key = " + f.Token(20) + "\nsecret_key = " + key +
                            "\nhost_base = s3.example.com",
                        key);
         }
       }},
      {"sec4:terraform-credentials",
       [](const Draw& d) {
         S4 f(d);
         // 14 characters, the nine of ".atlasv1." and 60 more make 83. The dots are inside the
         // token, so a reader that stops at a dot would take only the first 14. The same value is
         // written once as HCL and once as JSON.
         const std::string tok = f.Token(14) + ".atlasv1." + f.Token(60);
         switch (f.Below(2)) {
           case 0:
             return S4W("credentials \"app.terraform.io\" {\n  token = \"" + tok + "\"\n}", tok);
           default:
             return S4W(
                 "{\n  \"credentials\": {\n    \"app.terraform.io\": {\n      \"token\": \"" + tok +
                     "\"\n    }\n  }\n}",
                 tok);
         }
       }},
      {"sec4:composer-auth",
       [](const Draw& d) {
         S4 f(d);
         const std::string tok = f.Token(40);
         switch (f.Below(3)) {
           // In this file the word "token" is the value of "username" and not the name of a
           // secret. The real token is under "password".
           case 0:
             return S4W(
                 "{\n  \"http-basic\": {\n    \"repo.packagist.com\": {\n      \"username\": "
                 "\"token\",\n      \"password\": \"" +
                     tok + "\"\n    }\n  }\n}",
                 tok);
           // The key in front of the token is a host name, so nothing on that line says it is
           // secret. The enclosing "bearer" object does.
           case 1:
             return S4W("{\n  \"bearer\": {\n    \"" + f.Host() + "\": \"" + tok + "\"\n  }\n}",
                        tok);
           default:
             return S4W("composer config --global http-basic.repo.packagist.com token " + tok, tok);
         }
       }},
      {"sec4:conda-channel-token",
       [](const Draw& d) {
         S4 f(d);
         // Two characters, a hyphen and hex groups of 8, 4, 4 and 12: 2 + 1 + 8 + 1 + 4 + 1 + 4 +
         // 1 + 12 = 34 characters. The label includes the hyphens. In the texts it is a path
         // segment, closed by the slash after it.
         const std::string tok = f.From("abcdefghijklmnopqrstuvwxyz0123456789-", 2) + "-" +
                                 f.Hex(8) + "-" + f.Hex(4) + "-" + f.Hex(4) + "-" + f.Hex(12);
         switch (f.Below(2)) {
           case 0:
             return S4W(
                 "channels:\n  - https://conda.anaconda.org/t/" + tok + "/corp\n  - conda-forge",
                 tok);
           default:
             return S4W(
                 "conda config --add channels https://repo.anaconda.cloud/t/" + tok + "/repo/main",
                 tok);
         }
       }},
      {"sec4:yarn-npm-ident",
       [](const Draw& d) {
         S4 f(d);
         // Encodes user and password together, so neither can be read directly in the text. The
         // encoded pair is the label, since decoding it gives back both.
         const std::string ident = Base64Of(f.User() + ":" + f.Plain());
         switch (f.Below(2)) {
           case 0:
             return S4W(
                 "npmRegistries:\n  \"https://npm.corp.example.com\":\n    npmAlwaysAuth: "
                 "true\n    npmAuthIdent: \"" +
                     ident + "\"",
                 ident);
           default:
             return S4W("_auth=" + ident + "\nalways-auth=true\nregistry=https://npm.corp/", ident);
         }
       }},
      {"sec4:pip-pypirc",
       [](const Draw& d) {
         S4 f(d);
         // Two of the forms put the token in a URL's user part, between the ":" after the user and
         // the "@" before the host. The third names it in a file where the user is the fixed word
         // __token__.
         const std::string tok = f.Token(32);
         switch (f.Below(3)) {
           case 0:
             return S4W("[global]\nextra-index-url = https://" + f.User() + ":" + tok +
                            "@pypi.corp.example.com/simple",
                        tok);
           case 1:
             return S4W(
                 "[testpypi]\nrepository = https://test.pypi.org/legacy/\nusername = "
                 "__token__\npassword = " +
                     tok,
                 tok);
           default:
             return S4W(
                 "PIP_INDEX_URL=https://aws:" + tok +
                     "@corp-123456789012.d.codeartifact.eu-"
                     "west-1.amazonaws.com/pypi/pypi/simple/ pip install -r requirements.txt",
                 tok);
         }
       }},
      {"sec4:gcloud-adc",
       [](const Draw& d) {
         S4 f(d);
         // The fixed "GOCSPX-" and 28 drawn characters make a client secret of 35. Both this and
         // the key id below are drawn before the switch, and each branch writes and labels one of
         // them.
         const std::string sec = "GOCSPX-" + f.From(kDrawUrlSafe, 28);
         const std::string pkid = f.Hex(40);
         switch (f.Below(2)) {
           case 0:
             return S4W("{\n  \"client_id\": \"" + f.Digits(12) + "-" + f.Alnum(32) +
                            ".apps.googleusercontent.com\",\n  \"client_secret\": \"" + sec +
                            "\",\n  \"type\": \"authorized_user\"\n}",
                        sec);
           // The labelled value is the 40-digit private_key_id. The text has no private key in it,
           // and the other fields are fixed.
           default:
             return S4W(
                 "{\n  \"type\": \"service_account\",\n  \"project_id\": \"corp-prod\",\n"
                 "  \"private_key_id\": \"" +
                     pkid +
                     "\",\n  \"client_email\": \"ci@corp-"
                     "prod.iam.gserviceaccount.com\"\n}",
                 pkid);
         }
       }},
      {"sec4:jaas-config",
       [](const Draw& d) {
         S4 f(d);
         // The password is an attribute inside the value of a property, so the line has several
         // equals signs. It ends at the double quote, and the semicolon after that closes the
         // login module's entry.
         const std::string pw = f.Plain();
         return S4W(
             "sasl.mechanism=PLAIN\nsasl.jaas.config=org.apache.kafka.common.security.plain."
             "PlainLoginModule required username=\"" +
                 f.User() + "\" password=\"" + pw + "\";",
             pw);
       }},
      {"sec4:mount-options",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(2)) {
           // The option password_stdin announces a password but holds none. The value comes
           // through the here-string after it.
           case 0:
             return S4W("sshfs " + f.User() + "@" + f.Host() +
                            ":/srv /mnt/srv -o password_stdin <<< '" + pw + "'",
                        pw);
           // In a list of mount options a comma ends each value, so a password with a comma in it
           // would be cut short and its rest read as another option. The label stops at the comma
           // before "uid".
           default:
             return S4W("//" + f.Host() + "/share /mnt/share cifs username=" + f.User() +
                            ",password=" + pw + ",uid=1000 0 0",
                        pw);
         }
       }},
      {"sec4:azure-storage-conn",
       [](const Draw& d) {
         S4 f(d);
         // 86 characters and "==" make 88, the Base64 length of a 64-byte key. The padding is part
         // of the secret here, so the value itself ends in equals signs and is closed by the
         // semicolon of the connection string.
         const std::string key = f.From(kDrawBase64, 86) + "==";
         return S4W(
             "AZURE_STORAGE_CONNECTION_STRING=\"DefaultEndpointsProtocol=https;AccountName="
             "corpdata;AccountKey=" +
                 key + ";EndpointSuffix=core.windows.net\"",
             key);
       }},
      {"sec4:jdbc-oracle-thin",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         // Oracle's thin URL separates user and password with a slash, where most URLs have a
         // colon. The "@" after it ends the password.
         return S4W("spring.datasource.url=jdbc:oracle:thin:" + f.User() + "/" + pw + "@" +
                        f.Host() + ":1521/ORCLPDB1",
                    pw);
       }},
      {"sec4:git-credential-fill",
       [](const Draw& d) {
         S4 f(d);
         const std::string tok = f.Token(40);
         switch (f.Below(3)) {
           // The command's \n are written as two characters, while the lines git prints back are
           // real lines. The request carries no secret, and the token appears just in the answer.
           case 0:
             return S4W(
                 "$ printf 'protocol=https\\nhost=github.com\\n' | git credential fill\n"
                 "protocol=https\nhost=github.com\nusername=" +
                     f.User() + "\npassword=" + tok,
                 tok);
           // All the fields are on one line, parted by written \n escapes. The token is followed
           // by a backslash and not by a line's end.
           case 1:
             return S4W("printf 'protocol=https\\nhost=" + f.Host() +
                            "\\nusername=ci\\npassword=" + tok + "\\n' | git credential approve",
                        tok);
           default:
             return S4W(
                 "$ cat ~/.git-credentials\nhttps://" + f.User() + ":" + tok + "@" + f.Host(), tok);
         }
       }},
      {"sec4:curlrc",
       [](const Draw& d) {
         S4 f(d);
         // curl takes user and password as one pair with a colon. The label is the part after the
         // colon, so the user's name, which stands in the same quotes, is not counted as secret.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("# ~/.curlrc\nuser = \"" + f.User() + ":" + pw + "\"\nsilent\n", pw);
           case 1:
             return S4W("--user " + f.User() + ":" + pw + "\n--location\n--fail", pw);
           default:
             return S4W("proxy-user = \"" + f.User() + ":" + pw + "\"\nproxy = http://proxy:3128",
                        pw);
         }
       }},
      {"sec4:askpass-script",
       [](const Draw& d) {
         S4 f(d);
         // An askpass program prints the password for another tool, so the secret is an argument
         // of echo or printf. The only hints around it are names such as SSH_ASKPASS, which hold a
         // path to the script and not the password.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("cat > /tmp/askpass.sh <<'EOF'\n#!/bin/sh\necho '" + pw +
                            "'\nEOF\nchmod +x /tmp/askpass.sh\nSSH_ASKPASS=/tmp/askpass.sh ssh-add "
                            "~/.ssh/id_ed25519",
                        pw);
           case 1:
             return S4W("export GIT_ASKPASS=$(mktemp); printf '#!/bin/sh\\necho %s\\n' '" + pw +
                            "' > \"$GIT_ASKPASS\"",
                        pw);
           default:
             return S4W("SUDO_ASKPASS=<(echo 'echo " + pw + "') sudo -A true", pw);
         }
       }},
      {"sec4:login-password-stdin",
       [](const Draw& d) {
         S4 f(d);
         // The flag --password-stdin takes no value, so the word after it is a registry or nothing
         // at all. The password is at the other end of the pipe, before the command that uses it.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("echo '" + pw + "' | docker login -u " + f.User() +
                            " --password-stdin registry.corp.example.com",
                        pw);
           case 1:
             return S4W("printf '%s' \"" + pw + "\" | helm registry login ghcr.io -u " + f.User() +
                            " --password-stdin",
                        pw);
           default:
             return S4W("echo " + pw + " | podman login quay.io --username " + f.User() +
                            " --password-stdin",
                        pw);
         }
       }},
      {"sec4:wp-cli",
       [](const Draw& d) {
         S4 f(d);
         // The password is given once after an equals sign, once as a quoted word after the
         // constant's name, and once in quotes after an equals sign with another flag behind it.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("wp user create " + f.User() +
                            " editor@example.com --role=editor "
                            "--user_pass=" +
                            pw,
                        pw);
           case 1:
             return S4W("wp config set DB_PASSWORD '" + pw + "' --type=constant", pw);
           default:
             return S4W(
                 "wp core install --url=example.com --title=Blog --admin_user=admin "
                 "--admin_password='" +
                     pw + "' --admin_email=a@example.com",
                 pw);
         }
       }},
      {"sec4:vnc-password",
       [](const Draw& d) {
         S4 f(d);
         // The -storepasswd form takes two words, the password and then the file to write, so only
         // the first is secret. In the last form vncpasswd reads from the pipe and no flag goes
         // with the value.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("x11vnc -display :0 -forever -passwd " + pw, pw);
           case 1:
             return S4W("x11vnc -storepasswd " + pw + " ~/.vnc/passwd", pw);
           default:
             return S4W("echo '" + pw + "' | vncpasswd -f > ~/.vnc/passwd", pw);
         }
       }},
      {"sec4:irc-identify",
       [](const Draw& d) {
         S4 f(d);
         // The position of the password changes with the command. IDENTIFY takes it last, with or
         // without a user name in front, so the word right after IDENTIFY may be either. REGISTER
         // takes it first, with an address after it.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("/msg NickServ IDENTIFY " + f.User() + " " + pw, pw);
           case 1:
             return S4W("/msg NickServ IDENTIFY " + pw, pw);
           default:
             return S4W("/msg NickServ REGISTER " + pw + " " + f.User() + "@example.org", pw);
         }
       }},
      {"sec4:user-account-create",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           // The password is inside a command substitution that hashes it, so -p receives the hash
           // while the text still shows the plain value.
           case 0:
             return S4W("useradd -m -p \"$(openssl passwd -1 '" + pw + "')\" " + f.User(), pw);
           case 1:
             return S4W("New-LocalUser -Name " + f.User() + " -Password (ConvertTo-SecureString '" +
                            pw + "' -AsPlainText -Force)",
                        pw);
           // Two flags look alike: -pwd takes the password, while -mustchpwd takes a yes or no
           // that is not secret.
           default:
             return S4W("dsadd user \"cn=" + f.User() + ",cn=users,dc=corp\" -pwd " + pw +
                            " -mustchpwd yes",
                        pw);
         }
       }},
      {"sec4:signing-tools",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             // "pass:" tells apksigner that the password follows literally. It is a marker of the
             // source and not part of the value, so the label begins after the colon. The
             // bundletool form uses the same marker after an equals sign.
             return S4W("apksigner sign --ks release.jks --ks-key-alias upload --ks-pass pass:" +
                            pw + " app-release.apk",
                        pw);
           case 1:
             return S4W("signtool sign /f codesign.pfx /p " + pw +
                            " /fd SHA256 /tr http://timestamp.digicert.com build\\app.exe",
                        pw);
           case 2:
             return S4W("certutil -f -p " + pw + " -importpfx corp-root.pfx", pw);
           case 3:
             return S4W("pk12util -i client.p12 -d sql:$HOME/.pki/nssdb -W '" + pw + "'", pw);
           default:
             return S4W(
                 "java -jar bundletool.jar build-apks --bundle=app.aab --output=app.apks "
                 "--ks=upload.jks --ks-pass=pass:" +
                     pw + " --ks-key-alias=upload",
                 pw);
         }
       }},
      {"sec4:apple-upload",
       [](const Draw& d) {
         S4 f(d);
         // Four groups of four lower-case letters joined by hyphens, 4 * 4 + 3 = 19 characters.
         // There are no digits or capitals, so it looks like four short words, and the flag in
         // front is what marks it. The hyphens are part of the label.
         const std::string pw = f.From("abcdefghijklmnopqrstuvwxyz", 4) + "-" +
                                f.From("abcdefghijklmnopqrstuvwxyz", 4) + "-" +
                                f.From("abcdefghijklmnopqrstuvwxyz", 4) + "-" +
                                f.From("abcdefghijklmnopqrstuvwxyz", 4);
         switch (f.Below(2)) {
           case 0:
             return S4W("xcrun altool --upload-app -t ios -f build/App.ipa -u " + f.User() +
                            "@example.com -p " + pw,
                        pw);
           default:
             return S4W("xcrun notarytool submit App.zip --apple-id " + f.User() +
                            "@example.com --team-id " +
                            f.From("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789", 10) + " --password " + pw +
                            " --wait",
                        pw);
         }
       }},
      {"sec4:disk-encryption",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W("veracrypt --text --mount backup.hc /mnt/vc --password '" + pw +
                            "' --pim 0 --keyfiles '' --protect-hidden no",
                        pw);
           case 1:
             return S4W("echo -n '" + pw + "' | sudo cryptsetup luksOpen /dev/sdb1 backup", pw);
           // The 0 after --passphrase-fd is a file descriptor, standard input, and not the
           // passphrase. The passphrase is what echo sends through the pipe.
           default:
             return S4W("echo '" + pw + "' | gpg --batch --yes --passphrase-fd 0 -c secrets.tar",
                        pw);
         }
       }},
      {"sec4:config-secret-cli",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         // The two tools put name and value in opposite order: ansible-vault takes the value first
         // and its name in a later flag, pulumi the name first and then the value as a bare word.
         switch (f.Below(2)) {
           case 0:
             return S4W("ansible-vault encrypt_string '" + pw + "' --name 'vault_db_password'", pw);
           default:
             return S4W("pulumi config set --secret dbPassword " + pw, pw);
         }
       }},
      {"sec4:remote-admin",
       [](const Draw& d) {
         S4 f(d);
         // The flag -p means password in these three tools, but elsewhere it does not: a docker
         // line in Sec19SecretKinds uses it for ports. The command in front decides what the flag
         // holds.
         const std::string pw = f.Plain();
         switch (f.Below(3)) {
           case 0:
             return S4W(
                 "racadm -r " + f.Host() + " -u root -p '" + pw + "' serveraction powercycle", pw);
           case 1:
             return S4W("rdesktop -u Administrator -p " + pw + " -g 1280x800 " + f.Host(), pw);
           default:
             return S4W("yt-dlp -u " + f.User() + "@example.com -p '" + pw +
                            "' https://video.example.com/course/1",
                        pw);
         }
       }},
      {"sec4:prose-abbreviations",
       [](const Draw& d) {
         S4 f(d);
         // Uses a wider set of punctuation than Plain, as prose needs no quoting. Each sentence
         // puts a space, a newline or the end of the text right after the password, so a value
         // ending in "." or "!" has a clear end.
         const std::string pw = f.Password("!#%^*_-+=.~");
         switch (f.Below(5)) {
           case 0:
             return S4W("ssh in as " + f.User() + ", pw: " + pw, pw);
           case 1:
             return S4W("my pw is " + pw + " if you need to sudo", pw);
           case 2:
             return S4W("the root passwd is " + pw, pw);
           case 3:
             return S4W("**Password:** " + pw + "\n**User:** " + f.User(), pw);
           default:
             return S4W("the wifi key is " + pw + " (guest network)", pw);
         }
       }},
      {"sec4:service-config-passwords",
       [](const Draw& d) {
         S4 f(d);
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           // Sentinel's directive takes the name of the monitored master and then the password,
           // both as bare words. The label is the second word after "auth-pass".
           case 0:
             return S4W("sentinel monitor mymaster 10.0.0.5 6379 2\nsentinel auth-pass mymaster " +
                            pw + "\nsentinel down-after-milliseconds mymaster 5000",
                        pw);
           // The password is quoted between the name of the hash and that of the cipher, SHA and
           // AES, and no word on the line says that it is one.
           case 1:
             return S4W("# snmpd.conf\ncreateUser " + f.User() + " SHA \"" + pw +
                            "\" AES\nrouser " + f.User() + " priv",
                        pw);
           // The name and the value are in different elements: AdministratorPassword encloses a
           // Value element that holds the secret. PlainText is a sibling of Value and holds just a
           // flag.
           case 2:
             return S4W("<UserAccounts>\n  <AdministratorPassword>\n    <Value>" + pw +
                            "</Value>\n    <PlainText>true</PlainText>\n  "
                            "</AdministratorPassword>\n</UserAccounts>",
                        pw);
           // The block scalar under "list" holds lines of user:password, so the secret starts
           // after "root:" and not at the start of the line. The key that names it is "chpasswd",
           // two levels up.
           case 3:
             return S4W("#cloud-config\nchpasswd:\n  list: |\n    root:" + pw +
                            "\n  expire: false\nssh_pwauth: true",
                        pw);
           default: {
             // The same sizes as the MD5 line among the crypt hashes, 8 characters of salt and 22
             // of hash, here as a quoted item of a YAML list. The label is the hash alone, and the
             // password drawn above is not in this text.
             const std::string salt = f.From(kS4Crypt, 8), h = f.From(kS4Crypt, 22);
             return S4W(
                 "http:\n  middlewares:\n    admin-auth:\n      basicAuth:\n        users:\n"
                 "          - \"" +
                     f.User() + ":$apr1$" + salt + "$" + h + "\"",
                 h);
           }
         }
       }},
      {"sec4:code-login-calls",
       [](const Draw& d) {
         S4 f(d);
         // The password is an argument known by its position alone, in most forms the one after
         // the user. No name or keyword stands next to it, so the function called is what gives it
         // meaning.
         const std::string pw = f.Plain();
         switch (f.Below(5)) {
           case 0:
             return S4W("Connection conn = DriverManager.getConnection(url, \"" + f.User() +
                            "\", \"" + pw + "\");",
                        pw);
           case 1:
             return S4W("server = smtplib.SMTP_SSL(\"smtp.example.com\", 465)\nserver.login(\"" +
                            f.User() + "@example.com\", \"" + pw + "\")",
                        pw);
           case 2:
             return S4W("var creds = new NetworkCredential(\"" + f.User() + "\", \"" + pw + "\");",
                        pw);
           case 3:
             return S4W(
                 "conn.simple_bind_s(\"cn=" + f.User() + ",dc=corp,dc=example\", \"" + pw + "\")",
                 pw);
           default:
             return S4W("child = pexpect.spawn('ssh " + f.User() + "@" + f.Host() +
                            "')\nchild.expect('[Pp]assword:')\nchild.sendline('" + pw + "')",
                        pw);
         }
       }},
      // Values given to a name in many languages ---------------------------------------
      {"sec4:setter-calls",
       [](const Draw& d) {
         S4 f(d);
         // The name is a string argument, an index or a property, not a variable declared on the
         // line. What parts it from the token varies: a comma, or a bracket and an equals sign.
         const std::string tok = f.Token(32);
         switch (f.Below(7)) {
           case 0:
             return S4W("define('AUTH_KEY', '" + tok + "');", tok);
           case 1:
             return S4W("os.environ[\"OPENAI_API_KEY\"] = \"" + tok + "\"", tok);
           case 2:
             return S4W("os.Setenv(\"API_TOKEN\", \"" + tok + "\")", tok);
           case 3:
             return S4W("System.setProperty(\"db.password\", \"" + tok + "\");", tok);
           case 4:
             return S4W("process.env.SESSION_SECRET = '" + tok + "';", tok);
           case 5:
             return S4W("ENV['GITHUB_TOKEN'] = '" + tok + "'", tok);
           // putenv takes name and value in one literal, so the quote opens before the name and
           // the token follows the equals sign inside it.
           default:
             return S4W("putenv(\"DB_PASSWORD=" + tok + "\");", tok);
         }
       }},
      {"sec4:define-constant",
       [](const Draw& d) {
         S4 f(d);
         // Between the name and the value stand different things: a bare space in the C macro, "=
         // @" in Objective-C, "=" in Kotlin and Java, and a colon in Elixir.
         const std::string tok = f.Token(32);
         switch (f.Below(5)) {
           case 0:
             return S4W("#define API_SECRET \"" + tok + "\"", tok);
           case 1:
             return S4W("static NSString *const kApiToken = @\"" + tok + "\";", tok);
           case 2:
             return S4W("private const val CLIENT_SECRET = \"" + tok + "\"", tok);
           case 3:
             return S4W("public static final String AUTH_TOKEN = \"" + tok + "\";", tok);
           default:
             return S4W("config :my_app, MyAppWeb.Endpoint, secret_key_base: \"" + tok + "\"", tok);
         }
       }},
      {"sec4:assignment-operators",
       [](const Draw& d) {
         S4 f(d);
         // Assignments in which the equals sign is often missing: R's "<-", Ruby's "=>", and a
         // plain space in Lisp, fish and setx. Some forms have no quotes, and there the token runs
         // to the end of the text.
         const std::string tok = f.Token(28);
         switch (f.Below(8)) {
           case 0:
             return S4W("api_token <- \"" + tok + "\"", tok);
           case 1:
             return S4W("  :api_key => '" + tok + "',", tok);
           case 2:
             return S4W("(setq openai-api-key \"" + tok + "\")", tok);
           case 3:
             return S4W("set -gx API_TOKEN " + tok, tok);
           case 4:
             return S4W("$env:API_TOKEN = \"" + tok + "\"", tok);
           case 5:
             return S4W("set API_TOKEN=" + tok, tok);
           case 6:
             return S4W("setx API_SECRET " + tok, tok);
           default:
             return S4W("let apiKey: String = \"" + tok + "\"", tok);
         }
       }},
      {"sec4:map-literals",
       [](const Draw& d) {
         S4 f(d);
         const std::string tok = f.Token(30);
         switch (f.Below(5)) {
           case 0:
             return S4W("headers = {\"X-Api-Key\" => \"" + tok + "\"}", tok);
           case 1:
             return S4W("creds := map[string]string{\"secret\": \"" + tok + "\"}", tok);
           case 2:
             return S4W("mapOf(\"apiToken\" to \"" + tok + "\")", tok);
           // The tuple has no keys, so the user comes first and the token second, and "auth" is
           // the only hint. The user is not labelled.
           case 3:
             return S4W("client = Client(auth=(\"" + f.User() + "\", \"" + tok + "\"))", tok);
           // Both fields of the map are drawn, 20 characters for the access key and 30 for the
           // secret key. Only the second is the label.
           default:
             return S4W("%{access_key: \"" + f.Token(20) + "\", secret_key: \"" + tok + "\"}", tok);
         }
       }},
      {"sec4:prefixed-token-in-word",
       [](const Draw& d) {
         S4 f(d);
         // In these texts the token is part of a longer word, a URL with no space in it, and is
         // bounded by "/", ":", "@", "=" or "&". In the webhook form it is a path segment with no
         // parameter name in front.
         const std::string tok = f.Token(40);
         switch (f.Below(4)) {
           case 0:
             return S4W("curl -X POST https://hooks.example.com/trigger/" + tok + "/build", tok);
           case 1:
             return S4W("git remote add mirror https://x-token-auth:" + tok +
                            "@bitbucket.org/corp/api.git",
                        tok);
           case 2:
             return S4W("wss://stream.example.io/v2/feed?auth=" + tok, tok);
           default:
             return S4W("https://api.example.com/v1/items.json?access_key=" + tok + "&limit=50",
                        tok);
         }
       }},
      {"sec4:colon-operators",
       [](const Draw& d) {
         S4 f(d);
         // The operators here all contain a colon, an arrow or both signs of ":=". The first form
         // has no space after its colon, and the last quotes the token with backticks.
         const std::string tok = f.Token(36);
         switch (f.Below(5)) {
           case 0:
             return S4W("Authorization-Token:" + tok, tok);
           case 1:
             return S4W("secretKey := \"" + tok + "\"", tok);
           case 2:
             return S4W("token => " + tok, tok);
           case 3:
             return S4W("auth_key <- '" + tok + "'", tok);
           default:
             return S4W("{apiSecret: `" + tok + "`}", tok);
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
