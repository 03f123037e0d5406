// Corpus kinds of passwords in database statements and in code as the
// databases' and languages' documentation writes them: the old password a
// change names beside the new one (MySQL's REPLACE, Oracle's unquoted
// REPLACE, Neo4j's FROM ... TO), SQL Server's procedures that take one at
// a place, Oracle's "user/password@" in a JDBC URL, the password a call
// takes at its place (PHP's connect and log-in functions, Python's FTP and
// keyring, Sequelize, Java's char arrays) and a heredoc given to a name.
// Beside them, developer content of the same shapes that holds none: bind
// parameters and variables where a statement takes a password, a server's
// drawn password, heredocs of queries, calls given variables, URLs without
// an account. Every field is drawn from the generator.
#include <string>
#include <utility>
#include <vector>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

class Rec2 : public Drawn {
 public:
  using Drawn::Drawn;
  std::string Account() { return One({"app", "etl", "reporting", "svc_web", "batch", "scott"}); }
  std::string Db() { return One({"sales", "orders", "billing", "inventory", "crm"}); }
};

WrittenSecret Rec2W(std::string text, std::string secret) {
  return WrittenSecret{std::move(text), std::move(secret)};
}

}  // namespace

const std::vector<ExtraSecretKind>& Rec2SecretKinds() {
  static const auto* kinds = new std::vector<ExtraSecretKind>{
      // The old password a change names after the new one.
      {"rec2:sql-old-password",
       [](const Draw& d) {
         Rec2 f(d);
         const std::string user = f.Account();
         switch (f.Below(4)) {
           case 0: {
             const std::string old = f.Password();
             return Rec2W("ALTER USER '" + user + "'@'%' IDENTIFIED BY '" + f.Password() +
                              "'\n    REPLACE '" + old + "' RETAIN CURRENT PASSWORD;",
                          old);
           }
           case 1: {
             const std::string old = f.Password("_#");
             return Rec2W("SQL> ALTER USER " + user + " IDENTIFIED BY " + f.Password("_#") +
                              " REPLACE " + old + ";\n\nUser altered.",
                          old);
           }
           case 2: {
             const std::string old = f.Password();
             return Rec2W("neo4j@system> ALTER CURRENT USER SET PASSWORD FROM '" + old + "' TO '" +
                              f.Password() + "';",
                          old);
           }
           default: {
             const std::string old = f.Password();
             return Rec2W("SET PASSWORD FOR '" + user + "'@'localhost' = '" + f.Password() +
                              "' REPLACE '" + old + "';",
                          old);
           }
         }
       }},
      // SQL Server's procedures that take a password at a place.
      {"rec2:sql-procedure-password",
       [](const Draw& d) {
         Rec2 f(d);
         const std::string pw = f.Password();
         const std::string user = f.Account();
         if (f.Below(2) == 0) {
           return Rec2W("EXEC sp_addlogin '" + user + "', '" + pw + "', '" + f.Db() + "';\nGO", pw);
         }
         return Rec2W("1> EXEC sp_password NULL, '" + pw + "', '" + user + "';\n2> GO", pw);
       }},
      // Oracle's "user/password@" in a JDBC URL, where a configuration or
      // code writes it.
      {"rec2:oracle-jdbc-url",
       [](const Draw& d) {
         Rec2 f(d);
         const std::string pw = f.Password("_#");
         const std::string url = "jdbc:oracle:" + f.One({"thin", "oci"}) + ":" + f.Account() + "/" +
                                 pw + "@" + f.ServerHost() + ":1521" +
                                 f.One({":ORCL", "/ORCLPDB1", "/XEPDB1"});
         switch (f.Below(3)) {
           case 0:
             return Rec2W("db.url=" + url + "\ndb.pool.size=10\n", pw);
           case 1:
             return Rec2W("Connection c = DriverManager.getConnection(\"" + url + "\");", pw);
           default:
             return Rec2W("spring:\n  datasource:\n    url: " + url +
                              "\n    driver-class-name: oracle.jdbc.OracleDriver\n",
                          pw);
         }
       }},
      // A call that takes the password at a place of its own.
      {"rec2:call-password-argument",
       [](const Draw& d) {
         Rec2 f(d);
         const std::string pw = f.Password();
         const std::string host = f.ServerHost();
         const std::string user = f.Account();
         switch (f.Below(9)) {
           case 0:
             return Rec2W("$link = mysql_connect('" + host + "', '" + user + "', '" + pw + "');",
                          pw);
           case 1:
             return Rec2W("$conn = odbc_connect('" + f.Db() + "', '" + user + "', '" + pw + "');",
                          pw);
           case 2:
             return Rec2W(
                 "$ok = ldap_bind($ds, 'cn=" + user + ",dc=corp,dc=example', '" + pw + "');", pw);
           case 3:
             return Rec2W("ftp_login($conn_id, '" + user + "', '" + pw + "');", pw);
           case 4:
             return Rec2W("ssh2_auth_password($session, '" + user + "', '" + pw + "');", pw);
           case 5:
             return Rec2W("$conn = oci_connect('" + user + "', '" + pw + "', '" + host + "/XE');",
                          pw);
           case 6:
             return Rec2W("ftp = ftplib.FTP(\"" + host + "\", \"" + user + "\", \"" + pw + "\")",
                          pw);
           case 7:
             return Rec2W(
                 "keyring.set_password(\"" + f.Db() + "\", \"" + user + "\", \"" + pw + "\")", pw);
           default:
             return Rec2W("return new PasswordAuthentication(\"" + user + "\", \"" + pw +
                              "\".toCharArray());",
                          pw);
         }
       }},
      // A heredoc of one line given to a name (Ruby, PHP).
      {"rec2:heredoc-password",
       [](const Draw& d) {
         Rec2 f(d);
         const std::string pw = f.Password();
         if (f.Below(2) == 0) {
           return Rec2W("  " + f.One({"password", "db_password", "admin_pass"}) + " = <<~PW\n    " +
                            pw + "\n  PW\n",
                        pw);
         }
         return Rec2W("$" + f.One({"password", "dbPassword", "smtpPass"}) + " = <<<" +
                          f.One({"EOT", "'EOT'", "\"EOT\""}) + "\n" + pw + "\n" + "EOT;\n",
                      pw);
       }},
  };
  return *kinds;
}

const std::vector<ExtraDevKind>& Rec2DevKinds() {
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // Statements that take a password from a parameter, a variable or
      // the server: none holds one.
      {"rec2-sql-parameters",
       [](const Draw& d) -> std::string {
         Rec2 f(d);
         const std::string user = f.Account();
         switch (f.Below(8)) {
           case 0:
             return "ALTER USER " + user + " IDENTIFIED BY :new_password;";
           case 1:
             return "CREATE USER '" + user + "'@'%' IDENTIFIED BY RANDOM PASSWORD;";
           case 2:
             return "SET PASSWORD FOR " + user + " = @new_password;";
           case 3:
             return "await client.query('ALTER ROLE " + user + " WITH PASSWORD $1', [pw]);";
           case 4:
             return "cur.execute(\"ALTER USER %s WITH PASSWORD %s\", (user, pw))";
           case 5:
             return "EXEC sp_addlogin @loginame, @pw, '" + f.Db() + "';";
           case 6:
             return "ALTER USER " + user + " IDENTIFIED BY VALUES 'S:" + f.Hex(20) + "';";
           default:
             return "ALTER USER " + user + " ACCOUNT UNLOCK PASSWORD EXPIRE;";
         }
       }},
      // Heredocs of queries and calls given variables.
      {"rec2-heredocs-and-calls",
       [](const Draw& d) -> std::string {
         Rec2 f(d);
         switch (f.Below(6)) {
           case 0:
             return "query = <<~SQL\n  SELECT password_hash FROM users WHERE id = " + f.Digits(3) +
                    "\nSQL\n";
           case 1:
             return "$sql = <<<SQL\nSELECT * FROM " + f.Db() + " WHERE password = ?\nSQL;\n";
           case 2:
             return "$link = mysql_connect($host, $user, $pass);";
           case 3:
             return "$ok = ldap_bind($ds, $dn, getenv('LDAP_PW'));";
           case 4:
             return "db.url=jdbc:oracle:thin:@//" + f.ServerHost() + ":1521/ORCLPDB1";
           default:
             return "$conn = oci_connect($user, getenv('ORA_PW'), '" + f.ServerHost() + "/XE');";
         }
       }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
