// Command lines read as argument vectors: a line that names a tool of the
// table is split into words by the shell's quoting rules, and the flags and
// positions that tool takes a credential at give the secret, whatever it
// looks like. A value that is a reference ($VAR, $(cmd)) or a placeholder is
// none, and a flag that asks for the password (mysql -p, ldapsearch -W) has
// no value.
#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/lines.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/structure.h"
#include "scrub/redact/structure_internal.h"

namespace tolvin::redact {
namespace {

// The most of a logical line read on either side of a tool's name: a longer
// line is data, not a command.
constexpr std::size_t kMaxLine = 2048;

}  // namespace

// Gives the table that the rest of the code reads commands by. FindCommandSecrets cuts the logical
// line around a trigger, Commands splits it into words, and ReadCommands looks up each unquoted
// word's base name in ToolsByName and hands the command to ApplyTool once for each entry under
// that name. Several entries may share a name: "docker" stands in entries for login, build and
// secret creation, told apart by `sub`. Forms that are not plain command lines are first put
// together as a Joined and then take the same path.
const std::vector<ToolEntry>& CommandTools() {
  // Built on the first call and held through a pointer that is not deleted, so the table outlives
  // static destruction. ToolsByName keeps views of the names and indexes into this vector, which
  // is why the vector must not change once it is built.
  static const auto* tools = new std::vector<ToolEntry>{
      {.id = "registry-login",
       .names = {"docker", "podman", "nerdctl", "buildah", "skopeo", "helm", "oras", "crane",
                 "finch"},
       .sub = {"login"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "--config", "--authfile"},
       .examples = {{"docker login -u ci -p 'Wq7#rT!9zLx' registry.example.com", "Wq7#rT!9zLx"},
                    {"podman login --password=hunter2Pw quay.io", "hunter2Pw"},
                    {"helm registry login ghcr.io -u me --password \"s3cr3t pass\"", "s3cr3t pass"},
                    {"echo \"$CR_PAT\" | docker login ghcr.io -u me --password-stdin", ""},
                    {"docker run -p 8080:80 -p 443:443 nginx:1.27", ""},
                    {"docker login -u ci -p \"$REGISTRY_PASSWORD\" registry.example.com", ""}}},
      {.id = "ldap-bind-password",
       .names = {"ldapsearch", "ldapmodify", "ldapadd", "ldapdelete", "ldapwhoami", "ldapmodrdn",
                 "ldapcompare", "ldapexop", "ldapvc"},
       .flags = {{"-w"}},
       .valued = {"-D", "-b", "-H", "-h", "-p", "-s", "-f", "-x", "-y"},
       .examples =
           {{"ldapsearch -x -H ldap://ldap.corp -D cn=admin,dc=corp -w 'Adm1n!pass' uid=bob",
             "Adm1n!pass"},
            {"ldapwhoami -x -D cn=admin,dc=example,dc=org -wS3cretBind", "S3cretBind"},
            {"ldapsearch -x -W -D cn=admin,dc=corp -b dc=corp '(uid=bob)'", ""},
            {"ldapsearch -x -b dc=example,dc=com -y /run/secrets/ldap uid=alice", ""}}},
      {.id = "ldappasswd",
       .names = {"ldappasswd"},
       .flags = {{"-w"}, {"-s"}, {"-a"}},
       .valued = {"-D", "-H", "-h"},
       .examples = {{"ldappasswd -x -D cn=admin,dc=corp -w AdminPw1 -s N3wPassw0rd uid=bob,dc=corp",
                     "N3wPassw0rd"},
                    {"ldappasswd -x -D cn=admin,dc=corp -W -S uid=bob,dc=corp", ""}}},
      {.id = "redis-cli",
       .names = {"redis-cli", "valkey-cli", "keydb-cli"},
       .flags = {{"-a"}, {"--pass"}},
       .env = {"REDISCLI_AUTH"},
       .valued = {"-h", "-p", "-n", "-u", "--user", "-s"},
       .examples = {{"redis-cli -h cache.internal -p 6379 -a 'r3d!sPass' ping", "r3d!sPass"},
                    {"REDISCLI_AUTH=Zx9vQ2mLp redis-cli -h cache.internal info", "Zx9vQ2mLp"},
                    {"redis-cli --pass Tq4nW8yHs --no-auth-warning get key", "Tq4nW8yHs"},
                    {"redis-cli -h cache.internal -p 6379 --askpass ping", ""},
                    {"redis-cli -n 2 keys 'session:*'", ""}}},
      {.id = "rabbitmqctl",
       .names = {"rabbitmqctl"},
       .sub = {},
       .positions = {},
       .named_positionals = {"add_user", "change_password", "authenticate_user"},
       .valued = {"-n", "--node", "-p", "--vhost", "-t", "--timeout"},
       .examples = {{"rabbitmqctl add_user deployer 'Rb!tPass42'", "Rb!tPass42"},
                    {"sudo rabbitmqctl change_password guest N3wGuestPw", "N3wGuestPw"},
                    {"rabbitmqctl list_users", ""},
                    {"rabbitmqctl set_permissions -p / deployer \".*\" \".*\" \".*\"", ""}}},
      {.id = "rabbitmqadmin",
       .names = {"rabbitmqadmin"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "-H", "--host", "-P", "--port", "-V", "--vhost"},
       .examples = {{"rabbitmqadmin -u admin -p Adm1nRb list queues", "Adm1nRb"},
                    {"rabbitmqadmin -H mq.local -P 15672 list exchanges", ""}}},
      {.id = "oathtool",
       .names = {"oathtool"},
       .positions = {1},
       .valued = {"-d", "--digits", "-s", "--time-step-size", "-S", "--start-time", "-N", "--now",
                  "-w", "--window", "-c", "--counter"},
       .examples = {{"oathtool --totp -b JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP"},
                    {"oathtool --totp --base32 -d 6 'GEZDGNBVGY3TQOJQ'", "GEZDGNBVGY3TQOJQ"},
                    {"oathtool --totp -b \"$(pass show aws/mfa)\"", ""},
                    {"oathtool --version", ""}}},
      {.id = "htpasswd",
       .names = {"htpasswd"},
       .last_positional_with = 'b',
       .positional_at = 3,
       .drops_first_with = 'n',
       .valued = {"-C", "-r"},
       .examples = {{"htpasswd -cb /etc/nginx/.htpasswd admin 'Ng!nxPw77'", "Ng!nxPw77"},
                    {"htpasswd -nbB alice Al1cePass", "Al1cePass"},
                    {"htpasswd -cb /etc/nginx/.htpasswd admin Ht!pw2024 then reload nginx",
                     "Ht!pw2024"},
                    {"htpasswd -c /etc/nginx/.htpasswd admin", ""},
                    {"htpasswd -D /etc/nginx/.htpasswd olduser", ""}}},
      {.id = "curl",
       .names = {"curl"},
       .flags = {{"-u", Carry::kAfterColon},
                 {"--user", Carry::kAfterColon},
                 {"-U", Carry::kAfterColon},
                 {"--proxy-user", Carry::kAfterColon},
                 {"-b", Carry::kCookies},
                 {"--cookie", Carry::kCookies},
                 {"-H", Carry::kHeader},
                 {"--header", Carry::kHeader},
                 {"--proxy-header", Carry::kHeader},
                 {"--oauth2-bearer"},
                 {"--pass"},
                 {"-d", Carry::kForm},
                 {"--data", Carry::kForm},
                 {"--data-raw", Carry::kForm},
                 {"--data-urlencode", Carry::kForm},
                 {"-F", Carry::kForm},
                 {"--form", Carry::kForm}},
       .examples =
           {{"curl -u admin:Sup3r$ecret https://ci.example.com/api/json", "Sup3r$ecret"},
            {"curl -sS --user 'deploy:p@ss w0rd' https://nexus.local/service/rest", "p@ss w0rd"},
            {"curl https://api.example.com/v1/charges -u rk_9f3Kq2LmX8vR4tZ7wP1nB6yH:",
             "rk_9f3Kq2LmX8vR4tZ7wP1nB6yH"},
            {"curl -u admin: https://ci.example.com/api/json", ""},
            {"curl -b 'sessionid=8f2k1m9x7q3z5w0v' https://app.example.com/me", "8f2k1m9x7q3z5w0v"},
            {"curl -H 'Cookie: _app_session=QmFzZTY0U2Vzc2lvbg; theme=dark' https://app.local/",
             "QmFzZTY0U2Vzc2lvbg"},
            {"curl -H \"X-Api-Key: 4f9c2a7e1b\" https://api.example.com/v1", "4f9c2a7e1b"},
            {"curl -H 'X-Vault-Token: hvs.CAESIJ2kq' https://vault.local/v1/kv", "hvs.CAESIJ2kq"},
            {"curl -H 'Idempotency-Key: order-2291-retry' https://api.example.com/v1", ""},
            {"curl -X POST -d 'username=bob&password=F0rm.pw_X1' https://app.local/login",
             "F0rm.pw_X1"},
            {"curl --data-urlencode \"client_secret=Cl1ent.S3cret\" https://idp.local/token",
             "Cl1ent.S3cret"},
            {"curl -d 'q=search&page=2&sort=desc' https://app.local/search", ""},
            {"curl -F 'file=@report.pdf' -F 'token_type=bearer' https://app.local/upload", ""},
            {"curl -d @payload.json https://app.local/api", ""},
            {"curl -u alice https://ci.example.com/api/json", ""},
            {"curl -b cookies.txt -c cookies.txt https://app.example.com/login", ""},
            {"curl -H 'Accept: application/json' -H 'Cookie: theme=dark' https://app.local/", ""}}},
      {.id = "wget",
       .names = {"wget"},
       .flags = {{"--password"},
                 {"--http-password"},
                 {"--http-passwd"},
                 {"--ftp-password"},
                 {"--proxy-password"}},
       .examples = {{"wget --user=ci --password='W9et!pw' https://repo.local/a.tgz", "W9et!pw"},
                    {"wget --ask-password --user=ci https://repo.local/a.tgz", ""}}},
      {.id = "mysql",
       .names = {"mysql", "mysqldump", "mysqladmin", "mysqlimport", "mysqlcheck", "mysqlsh",
                 "mysqlshow", "mysqlpump", "mysqlbinlog", "mariadb", "mariadb-dump",
                 "mariadb-admin"},
       .flags = {{"-p", Carry::kWhole, true}, {"--password", Carry::kWhole, false, true}},
       .env = {"MYSQL_PWD"},
       .examples = {{"mysql -h db.local -u root -pS3cr3tRoot appdb", "S3cr3tRoot"},
                    {"mysqldump -uroot --password='dump pw!' shop > shop.sql", "dump pw!"},
                    {"mysql -u root -p appdb", ""},
                    {"mysql -h db.local -P 3306 -u app -p -e 'select 1'", ""},
                    // A Make recipe's line, its echo silenced.
                    {"seed:\n\t@mysql -uroot -pMk!seed42 shop < seed.sql", "Mk!seed42"}}},
      {.id = "postgres-env",
       .names = {"psql", "pg_dump", "pg_dumpall", "pg_restore", "pgbench", "createdb", "dropdb",
                 "pg_basebackup", "vacuumdb", "reindexdb"},
       .env = {"PGPASSWORD"},
       .examples = {{"PGPASSWORD='pg!Secret9' psql -h db.local -U app appdb", "pg!Secret9"},
                    {"psql -h db.local -U app -W appdb", ""}}},
      {.id = "sshpass",
       .names = {"sshpass"},
       .flags = {{"-p"}},
       .env = {"SSHPASS"},
       .examples = {{"sshpass -p 'R00t!pass' ssh root@10.0.0.5 uptime", "R00t!pass"},
                    {"sshpass -pHunter22 scp a.txt u@host:/tmp", "Hunter22"},
                    {"sshpass -e ssh deploy@host uptime", ""},
                    {"sshpass -f ~/.ssh/pw ssh deploy@host", ""}}},
      {.id = "jenkins-cli",
       .names = {"jenkins-cli.jar", "jenkins-cli"},
       .flags = {{"-auth", Carry::kAfterColon}},
       .valued = {"-s", "-i", "-webSocket", "-http", "-ssh", "-user"},
       .examples =
           {{"java -jar jenkins-cli.jar -s http://ci.local:8080/ -auth admin:Jnk!cli9 "
             "build deploy",
             "Jnk!cli9"},
            {"java -jar jenkins-cli.jar -auth ci:11d4e7f2a9b3c6d8e0f1a2b3c4d5e6f7a8 who-am-i",
             "11d4e7f2a9b3c6d8e0f1a2b3c4d5e6f7a8"},
            {"java -jar jenkins-cli.jar -s http://ci.local/ -auth @/home/ci/.jenkins-auth "
             "list-jobs",
             ""},
            {"java -jar jenkins-cli.jar -auth admin:$JENKINS_TOKEN help", ""}}},
      {.id = "conan-login",
       .names = {"conan"},
       .sub = {"login"},
       .flags = {{"-p"}, {"--password"}},
       .examples = {{"conan remote login artifactory ci -p 'C0nan!pw'", "C0nan!pw"},
                    {"conan remote login artifactory ci --password=C0nan.pw2", "C0nan.pw2"},
                    {"conan remote login artifactory ci -p", ""}}},
      {.id = "conan-user",
       .names = {"conan"},
       .sub = {"user"},
       .flags = {{"-p"}, {"--password"}},
       .examples = {{"conan user -p C0nan!user -r artifactory ci", "C0nan!user"},
                    {"conan user --clean", ""}}},
      {.id = "erlang-cookie",
       .names = {"erl", "iex", "elixir", "rebar3"},
       .flags = {{"-setcookie"}, {"--cookie"}},
       .examples = {{"erl -sname node1 -setcookie Erl4ng.cookie", "Erl4ng.cookie"},
                    {"iex --sname a --cookie Ex!cookie9 -S mix", "Ex!cookie9"},
                    {"erl -sname node1 -setcookie \"$ERLANG_COOKIE\"", ""},
                    {"iex -S mix phx.server", ""}}},
      {.id = "samba",
       .names = {"smbclient", "rpcclient", "smbcacls", "smbget", "smbtree"},
       .flags = {{"-U", Carry::kAfterPercent}, {"--user", Carry::kAfterPercent}, {"--password"}},
       .positions = {2},
       .valued = {"-W", "-I", "-p", "-m", "-n",          "-s",        "-l",
                  "-d", "-c", "-D", "-A", "-t",          "-b",        "-O",
                  "-R", "-T", "-M", "-L", "--workgroup", "--command", "--directory"},
       .examples = {{"smbclient //fs01/share -U 'CORP\\alice%Sm8!pass' -c ls", "Sm8!pass"},
                    {"rpcclient -U admin%Rpc9Pw 10.0.0.7", "Rpc9Pw"},
                    {"smbclient //fs01/public Pub1icPw -U guest", "Pub1icPw"},
                    {"smbclient -L //fs01 -U alice", ""},
                    {"smbclient //fs01/share -U alice -c 'get report.pdf'", ""}}},
      {.id = "windows-remote",
       .names = {"evil-winrm", "nxc", "netexec", "crackmapexec", "smbmap", "impacket-psexec",
                 "psexec", "psexec64", "paexec"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "-i", "-d", "-H"},
       .examples = {{"evil-winrm -i 10.0.0.9 -u Administrator -p 'W1nRM!pw'", "W1nRM!pw"},
                    {"psexec \\\\FS01 -u CORP\\admin -p Ps3xec!pw cmd /c ipconfig", "Ps3xec!pw"},
                    {"psexec \\\\FS01 -s cmd /c hostname", ""},
                    {"nxc smb 10.0.0.0/24 -u users.txt --continue-on-success", ""}}},
      {.id = "ci-secret-add",
       .names = {"drone", "woodpecker-cli", "woodpecker"},
       .sub = {},
       .flags = {{"--data"}, {"--value"}},
       .valued = {"--repository", "--name", "--organization", "--image", "--event"},
       .examples = {{"drone secret add --repository corp/api --name db_pw --data 'Dr0ne!pw'",
                     "Dr0ne!pw"},
                    {"woodpecker-cli secret add --repository corp/api --name pw --value Wp!ck9x",
                     "Wp!ck9x"},
                    {"drone secret add --repository corp/api --name pw --data @pw.txt", ""},
                    {"drone secret ls --repository corp/api", ""}}},
      {.id = "glab-variable",
       .names = {"glab"},
       .sub = {"variable", "set"},
       .flags = {{"--value"}, {"-v"}},
       .valued = {"--scope", "-s", "--group", "-g", "--type", "-t", "--description", "-d"},
       .examples = {{"glab variable set DB_PASSWORD --value Gl4b!var9 --masked", "Gl4b!var9"},
                    {"glab variable set DB_PASSWORD -v 'Gl4b!var8' --protected", "Gl4b!var8"},
                    {"glab variable set DB_PASSWORD --value \"$DB_PASSWORD\"", ""},
                    {"glab variable list", ""}}},
      {.id = "composer-auth",
       .names = {"composer", "composer.phar"},
       .sub = {"config"},
       // "http-basic.HOST USER PASSWORD", "bearer.HOST TOKEN" and the
       // tokens of the forges, by the name's beginning.
       .named_positionals = {"http-basic.", "bearer.", "gitlab-token.", "github-oauth."},
       .valued = {"--file", "-f"},
       .examples = {{"composer config --global http-basic.repo.corp bob 'C0mp!pw'", "C0mp!pw"},
                    {"composer config --auth bearer.repo.corp Zq1Eq4Rw5Pz4Cz5Bu8Kp",
                     "Zq1Eq4Rw5Pz4Cz5Bu8Kp"},
                    {"composer config --global github-oauth.github.com ghTok9a8b7c6d5e4f3",
                     "ghTok9a8b7c6d5e4f3"},
                    {"composer config repositories.corp composer https://repo.corp", ""},
                    {"composer config --global http-basic.repo.corp", ""}}},
      {.id = "radtest",
       .names = {"radtest", "radclient"},
       // radtest USER PASSWORD SERVER NAS-PORT SECRET: the user's password
       // and the server's shared secret.
       .positions = {2, 5},
       .valued = {"-t", "-P", "-x"},
       .examples = {{"radtest bob 'R4d!pw' 127.0.0.1 0 testing123", "R4d!pw"},
                    {"radtest bob R4dPw9 10.0.0.5 1812 Sh4red!sec", "Sh4red!sec"},
                    {"radtest -t mschap bob", ""}}},
      {.id = "vpn-password-stdin",
       .names = {"openconnect", "realm", "adcli"},
       .reads_stdin = true,
       .stdin_flags = {"--passwd-on-stdin", "join", "--stdin-password"},
       .examples = {{"echo 'Vpn!stdin9' | openconnect --user=bob --passwd-on-stdin vpn.corp",
                     "Vpn!stdin9"},
                    {"realm join corp.example.com -U admin <<< 'J0in!pw9'", "J0in!pw9"},
                    {"$ echo 'Vpn!stdin8' | sudo openconnect --passwd-on-stdin vpn.corp",
                     "Vpn!stdin8"},
                    {"echo 'Vpn!stdin9' | openconnect --user=bob vpn.corp", ""},
                    {"realm list", ""}}},
      {.id = "gh-secret",
       .names = {"gh"},
       .sub = {"secret", "set"},
       .flags = {{"--body"}, {"-b"}},
       .examples = {{"gh secret set NPM_TOKEN --body \"plain words pass\"", "plain words pass"},
                    {"gh secret set DEPLOY_KEY -b'k3y-v4lue'", "k3y-v4lue"},
                    {"gh secret set NPM_TOKEN < ./token.txt", ""},
                    {"gh pr create --title fix --body \"fixes the flaky test\"", ""}}},
      {.id = "kubectl-secret",
       .names = {"kubectl", "oc", "kubectl.exe"},
       .sub = {"create", "secret"},
       .flags = {{"--from-literal", Carry::kAfterEquals, false, true}, {"--docker-password"}},
       // A key read from the input: "--from-file=password=/dev/stdin".
       .reads_stdin = true,
       .stdin_flags = {"=/dev/stdin"},
       .examples = {{"kubectl create secret generic db --from-literal=password='K8s!pw 1'",
                     "K8s!pw 1"},
                    {"kubectl create secret generic db --from-file=password=/dev/stdin <<EOF\n"
                     "K8s!stdin9\nEOF",
                     "K8s!stdin9"},
                    {"echo -n 'K8s!stdin8' | kubectl create secret generic db "
                     "--from-file=password=/dev/stdin",
                     "K8s!stdin8"},
                    {"echo -n 'hello' | kubectl create secret generic db --from-file=./pw.txt", ""},
                    {"kubectl create secret docker-registry reg --docker-username=ci "
                     "--docker-password=Reg1stryPw",
                     "Reg1stryPw"},
                    {"kubectl create secret generic tls --from-file=./tls.key", ""},
                    {"kubectl get secret db -o yaml", ""}}},
      {.id = "kubectl-credentials",
       .names = {"kubectl", "oc"},
       .sub = {"config", "set-credentials"},
       .flags = {{"--token"}, {"--password"}},
       .examples = {{"kubectl config set-credentials ci --token=kP9xV2mQ7wLz4RtY8bN3",
                     "kP9xV2mQ7wLz4RtY8bN3"},
                    {"kubectl config set-credentials ci --client-certificate=ci.crt", ""}}},
      {.id = "mongodb",
       .names = {"mongosh", "mongo", "mongodump", "mongorestore", "mongoexport", "mongoimport",
                 "mongostat", "mongotop"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "--host", "--port", "--authenticationDatabase", "-d", "--db"},
       .examples =
           {{"mongosh --host db.local -u admin -p 'M0ngo!pw' --authenticationDatabase admin",
             "M0ngo!pw"},
            {"mongodump --uri \"$MONGO_URI\" --out /backup", ""}}},
      {.id = "openssl",
       .names = {"openssl"},
       .flags = {{"-passin", Carry::kPassSource},
                 {"-passout", Carry::kPassSource},
                 {"-pass", Carry::kPassSource},
                 {"-password", Carry::kPassSource},
                 {"-k", Carry::kWhole, false, false, true}},
       .examples =
           {{"openssl pkcs12 -export -in c.pem -inkey k.pem -out c.p12 -passout pass:P12exp0rt",
             "P12exp0rt"},
            {"openssl enc -aes-256-cbc -in a -out a.enc -pass 'pass:open ssl!'", "open ssl!"},
            {"openssl pkcs12 -in a.p12 -passin env:P12_PASS -nodes", ""},
            {"openssl enc -d -aes-256-cbc -pass file:./key.txt -in a.enc", ""}}},
      {.id = "keytool",
       .names = {"keytool"},
       .flags = {{"-storepass"},
                 {"-keypass"},
                 {"-srcstorepass"},
                 {"-deststorepass"},
                 {"-srckeypass"},
                 {"-destkeypass"},
                 {"-new"}},
       .examples = {{"keytool -importcert -keystore t.jks -storepass Ch4ngeIt! -file ca.pem",
                     "Ch4ngeIt!"},
                    {"keytool -list -keystore app.jks", ""},
                    {"keytool -list -keystore app.jks -storepass:env STOREPASS", ""}}},
      {.id = "zip",
       .names = {"zip", "unzip", "zipcloak"},
       .flags = {{"-P"}, {"--password"}},
       .examples = {{"zip -r -P 'Z1p!pass' backup.zip data/", "Z1p!pass"},
                    {"unzip -P Unz1pPw backup.zip", "Unz1pPw"},
                    {"zip -r out.zip src/", ""},
                    {"unzip -p archive.zip README.md", ""}}},
      {.id = "7z",
       .names = {"7z", "7za", "7zr", "rar", "unrar"},
       .flags = {{"-p", Carry::kWhole, true}, {"-hp", Carry::kWhole, true}},
       .examples = {{"7z a -pSev3nZip! -mhe=on secrets.7z docs/", "Sev3nZip!"},
                    {"rar a -hpR4r!headers backup.rar data/", "R4r!headers"},
                    {"7z x archive.7z -o./out", ""},
                    {"7z a -p secrets.7z docs/", ""}}},
      {.id = "vault-login",
       .names = {"vault", "bao"},
       .sub = {"login"},
       .positions = {1},
       .assigned = {"password", "token", "secret_id"},
       .env = {"VAULT_TOKEN"},
       // "password=-" reads it on its input.
       .reads_stdin = true,
       .stdin_flags = {"password=-"},
       .examples = {{"vault login s.Xk29fPq8LmN3vT7w", "s.Xk29fPq8LmN3vT7w"},
                    {"vault login -method=userpass username=ops password=- <<< 'V4ult_k2q'",
                     "V4ult_k2q"},
                    {"echo \"$VAULT_PW\" | vault login -method=userpass username=ops password=-",
                     ""},
                    {"vault login -method=userpass username=ops password='V@ult pw'", "V@ult pw"},
                    {"vault login -method=oidc", ""},
                    {"open the vault login page in a browser", ""},
                    {"vault kv get secret/app", ""}}},
      // A secret store's writes: every key=value after the path is data
      // of the secret.
      {.id = "vault-kv-put",
       .names = {"vault", "bao"},
       .sub = {"kv", "put"},
       .assigned = {""},
       .examples = {{"vault kv put secret/myapp stripe=Hmqtv48_x2Lp db=Gbkm09aYwQ", "Hmqtv48_x2Lp"},
                    {"vault kv put -mount=secret myapp db=Gbkm09aYwQ", "Gbkm09aYwQ"},
                    {"vault kv put secret/myapp @data.json", ""},
                    {"vault kv put secret/myapp stripe=\"$STRIPE_KEY\"", ""}}},
      {.id = "vault-kv-patch",
       .names = {"vault", "bao"},
       .sub = {"kv", "patch"},
       .assigned = {""},
       .examples = {{"vault kv patch secret/myapp stripe=Hmqtv48_x2Lp", "Hmqtv48_x2Lp"},
                    {"vault kv patch secret/myapp stripe=-", ""}}},
      {.id = "az-login",
       .names = {"az", "az.cmd"},
       .sub = {"login"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "-t", "--tenant"},
       .examples = {{"az login --service-principal -u 5f1c... -p 'Az~Sp.S3cret' --tenant corp",
                     "Az~Sp.S3cret"},
                    {"az login --use-device-code", ""}}},
      {.id = "aws-configure",
       .names = {"aws"},
       .sub = {"configure", "set"},
       .named_positionals = {"aws_secret_access_key", "aws_session_token"},
       .examples = {{"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG/bPxRfiCY",
                     "wJalrXUtnFEMI/K7MDENG/bPxRfiCY"},
                    {"aws configure set region eu-west-1", ""}}},
      {.id = "npm-config",
       .names = {"npm", "yarn", "pnpm"},
       .sub = {"config", "set"},
       .named_positionals = {"_authtoken", "_auth", "_password", "npmauthtoken"},
       .assigned = {"_authtoken", "_auth", "_password"},
       .examples = {{"npm config set //registry.npmjs.org/:_authToken npm_Tok3nValue9",
                     "npm_Tok3nValue9"},
                    {"npm config set '//npm.corp/:_authToken=c0rpT0ken99'", "c0rpT0ken99"},
                    {"npm config set registry https://npm.corp/", ""}}},
      {.id = "mssql",
       .names = {"sqlcmd", "bcp", "osql"},
       .flags = {{"-P"}},
       .valued = {"-S", "-U", "-d", "-Q", "-q", "-i", "-o"},
       .examples = {{"sqlcmd -S db.local -U sa -P 'Sql$erver1' -Q 'SELECT 1'", "Sql$erver1"},
                    {"sqlcmd -S db.local -E -Q 'SELECT @@VERSION'", ""}}},
      {.id = "oracle",
       .names = {"sqlplus", "expdp", "impdp", "sqlldr"},
       .positions = {1},
       .position_carry = Carry::kSlashPass,
       .examples = {{"sqlplus scott/T1ger!x@ORCLPDB1", "T1ger!x"},
                    {"expdp system/Manag3r@xe schemas=hr", "Manag3r"},
                    {"sqlplus / as sysdba", ""},
                    {"sqlplus /nolog", ""}}},
      {.id = "oracle-rman",
       .names = {"rman"},
       .sub = {"target"},
       .positions = {1},
       .position_carry = Carry::kSlashPass,
       .examples = {{"rman target sys/R0ot_k2q9@PROD", "R0ot_k2q9"},
                    {"rman target sys/R0ot_k2q9@PROD nocatalog", "R0ot_k2q9"},
                    {"rman target / nocatalog", ""}}},
      {.id = "database-clients",
       .names = {"cqlsh", "influx", "clickhouse-client", "clickhouse", "mycli", "pgcli", "usql",
                 "memtier_benchmark", "cockroach"},
       .flags = {{"-p"}, {"--password"}, {"-password"}},
       .valued = {"-u", "--user", "-h", "--host", "--port", "-d", "--database"},
       .examples = {{"cqlsh cass.local -u cassandra -p 'C4ss!pw'", "C4ss!pw"},
                    {"clickhouse-client --host ch.local --password Cl1ckPw --query 'select 1'",
                     "Cl1ckPw"},
                    {"clickhouse-client --host ch.local --query 'select 1'", ""}}},
      {.id = "lftp",
       .names = {"lftp"},
       .flags = {{"-u", Carry::kAfterComma}, {"--password"}},
       .env = {"LFTP_PASSWORD"},
       .examples = {{"lftp -u deploy,'Ftp!pw9' sftp://files.local", "Ftp!pw9"},
                    {"lftp -u deploy sftp://files.local", ""}}},
      {.id = "rsync-env",
       .names = {"rsync"},
       .env = {"RSYNC_PASSWORD"},
       .examples = {{"RSYNC_PASSWORD=Rsync9pw rsync -av rsync://bk@nas/data ./", "Rsync9pw"},
                    {"rsync -av --password-file=/etc/rsync.pw rsync://bk@nas/data ./", ""}}},
      {.id = "rclone",
       .names = {"rclone"},
       .sub = {"obscure"},
       .positions = {1},
       .examples = {{"rclone obscure 'Rcl0ne!pw'", "Rcl0ne!pw"}, {"rclone obscure -", ""}}},
      {.id = "xfreerdp",
       .names = {"xfreerdp", "wlfreerdp", "sdl-freerdp"},
       .flags = {{"/p:", Carry::kWhole, true}},
       .windows_switches = true,
       .examples = {{"xfreerdp /v:10.0.0.4 /u:admin /p:'Rdp!pw99' /cert:ignore", "Rdp!pw99"},
                    {"xfreerdp /v:10.0.0.4 /u:admin /cert:ignore", ""}}},
      {.id = "cmdkey",
       .names = {"cmdkey"},
       .flags = {{"/pass:", Carry::kWhole, true}},
       .windows_switches = true,
       .examples = {{"cmdkey /generic:TERMSRV/app01 /user:CORP\\admin /pass:Cmdk3y!pw",
                     "Cmdk3y!pw"},
                    {"cmdkey /generic:TERMSRV/app01 /user:CORP\\admin /pass", ""},
                    {"cmdkey /list", ""}}},
      {.id = "net-use",
       .names = {"net"},
       .sub = {"use"},
       .positions = {2},
       .windows_switches = true,
       .examples = {{"net use \\\\fs01\\share N3tUse!pw /user:CORP\\bob", "N3tUse!pw"},
                    {"net use Z: \\\\fs01\\share N3tUse!pw /user:CORP\\bob /persistent:no",
                     "N3tUse!pw"},
                    {"net use Z: \\\\fs01\\share /user:CORP\\bob *", ""},
                    {"net use Z: /delete", ""},
                    {"net use \\\\fs01\\share /savecred", ""}}},
      {.id = "samba-net",
       .names = {"net"},
       .flags = {{"-U", Carry::kAfterPercent}, {"--user", Carry::kAfterPercent}},
       .valued = {"-S", "-W", "-I", "-w"},
       .examples = {{"net ads join -U admin%J0in!pw9", "J0in!pw9"},
                    {"net rpc user -S dc1 -U 'CORP\\admin%Rpc!pw9'", "Rpc!pw9"},
                    {"net ads join -U admin", ""}}},
      {.id = "net-user",
       .names = {"net"},
       .sub = {"user"},
       .positions = {2},
       .windows_switches = true,
       .examples = {{"net user bob N3tUser!pw /add /domain", "N3tUser!pw"},
                    {"net user bob * /add", ""},
                    {"net user bob /domain", ""}}},
      {.id = "powershell-securestring",
       .names = {"ConvertTo-SecureString", "convertto-securestring"},
       .flags = {{"-String"}, {"-string"}},
       .positions = {1},
       .valued = {"-Key", "-SecureKey"},
       .examples = {{"$pw = ConvertTo-SecureString \"Ps!plain42\" -AsPlainText -Force",
                     "Ps!plain42"},
                    {"ConvertTo-SecureString -String 'Ps!plain42' -AsPlainText -Force",
                     "Ps!plain42"},
                    {"$pw = ConvertTo-SecureString $env:DB_PASSWORD -AsPlainText -Force", ""},
                    {"Read-Host -AsSecureString | ConvertFrom-SecureString", ""}}},
      {.id = "kubeadm-token",
       .names = {"kubeadm"},
       .flags = {{"--token"}, {"--discovery-token"}, {"--tls-bootstrap-token"}},
       .examples = {{"kubeadm join 10.0.0.1:6443 --token x5g1ka.n0bu8g2x9k4r1c7q "
                     "--discovery-token-ca-cert-hash sha256:0f1e",
                     "x5g1ka.n0bu8g2x9k4r1c7q"},
                    {"kubeadm token create --ttl 2h", ""},
                    {"kubeadm join 10.0.0.1:6443 --token $TOKEN", ""}}},
      {.id = "token-login",
       .names = {"gh", "glab"},
       .sub = {"auth", "login"},
       .flags = {{"--token"}, {"-t"}},
       .valued = {"--hostname", "-h", "--git-protocol", "-p"},
       .reads_stdin = true,
       .examples = {{"echo ghToken0a1b2c3d4e5f6a7b8c9d | gh auth login --with-token",
                     "ghToken0a1b2c3d4e5f6a7b8c9d"},
                    {"gh auth login --with-token <<< ghToken0a1b2c3d4e5f6a7b8c9d",
                     "ghToken0a1b2c3d4e5f6a7b8c9d"},
                    {"glab auth login --hostname git.corp --token gl4bT0kenZ9y8x7w",
                     "gl4bT0kenZ9y8x7w"},
                    {"gh auth login --with-token < token.txt", ""},
                    {"echo \"$GH_TOKEN\" | gh auth login --with-token", ""},
                    {"gh auth login --web", ""}}},
      {.id = "poetry-http-basic",
       .names = {"poetry"},
       .sub = {"config"},
       .positions = {3},
       .examples = {{"poetry config http-basic.corp deploy P0etry!pw", "P0etry!pw"},
                    {"poetry config virtualenvs.in-project true", ""},
                    {"poetry config http-basic.corp deploy", ""}}},
      {.id = "bundler-config-host",
       .names = {"bundle", "bundler"},
       // "bundle config set [--global|--local] HOST USER:PASSWORD": a
       // private gem server's account, the host's key the setting's name.
       .sub = {"config", "set"},
       .positions = {2},
       .position_carry = Carry::kAfterColon,
       .examples = {{"bundle config set --global gems.contribsys.com cafe7b1e:Dead9Beef42",
                     "Dead9Beef42"},
                    {"bundle config set --local path vendor/bundle", ""},
                    {"bundle config set mirror.https://rubygems.org https://gems.mirror.local", ""},
                    {"bundle config gems.contribsys.com \"$SIDEKIQ_CREDS\"", ""},
                    {"bundle config set --global jobs 4", ""},
                    {"dev@build:~/app$ bundle config set gems.graphql.pro 4f2a:9be1c07d",
                     "9be1c07d"},
                    {"(venv) root@ci:/# bundle config set --local gems.graphql.pro u1:Gq9!pw7x",
                     "Gq9!pw7x"}}},
      {.id = "bundler-config-host-legacy",
       .names = {"bundle", "bundler"},
       // The same without "set", as Bundler before 2.1 and gem servers'
       // pages still write it.
       .sub = {"config"},
       .positions = {2},
       .position_carry = Carry::kAfterColon,
       .examples = {{"bundle config --local rubygems.pkg.github.com octo:ghTok9a8b7c6d",
                     "ghTok9a8b7c6d"},
                    {"bundle config gems.example.com deploy", ""},
                    {"bundle config build.pg --with-pg-config=/usr/bin/pg_config", ""}}},
      {.id = "atlas-config",
       .names = {"atlas", "mongocli"},
       // MongoDB Atlas's command lines keep a profile's API key pair:
       // "atlas config set private_api_key VALUE".
       .sub = {"config", "set"},
       .named_positionals = {"private_api_key"},
       .examples = {{"atlas config set private_api_key 0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d",
                     "0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d"},
                    {"atlas config set public_api_key abcdefgh", ""},
                    {"atlas config set output json", ""}}},
      {.id = "codecov-upload",
       .names = {"codecov", "codecovcli"},
       // The upload token, often a UUID, which says nothing of a secret.
       .flags = {{"-t"}, {"--token"}},
       .valued = {"-f", "--file", "-F", "--flag", "-n", "--name", "-C", "--sha", "-r", "--slug"},
       .examples = {{"codecov upload-process -t 0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d -F unit",
                     "0a1b2c3d-4e5f-4a7b-8c9d-0e1f2a3b4c5d"},
                    {"codecovcli --token=7b3c9d1e-2f4a-4b5c-8d6e-0f1a2b3c4d5e upload-process",
                     "7b3c9d1e-2f4a-4b5c-8d6e-0f1a2b3c4d5e"},
                    {"codecov upload-process -t \"$CODECOV_TOKEN\"", ""},
                    {"codecov upload-process -f coverage.xml", ""}}},
      {.id = "az-admin-password",
       .names = {"az", "az.cmd"},
       // The administrator's password a resource is created or updated
       // with: "az vm create --admin-password", "az sql server create -p".
       .flags = {{"--admin-password"}},
       .examples = {{"az vm create -n vm1 -g rg --admin-username azureuser --admin-password "
                     "'AzVm!Pw9x2'",
                     "AzVm!Pw9x2"},
                    {"az vm create -n vm1 -g rg --generate-ssh-keys", ""}}},
      {.id = "az-sql-server",
       .names = {"az", "az.cmd"},
       .sub = {"sql", "server"},
       .flags = {{"-p"}},
       .valued = {"-n", "-g", "-l", "-u"},
       .examples = {{"az sql server create -n srv1 -g rg -l westeurope -u sqladmin -p 'AzSql!Pw9x'",
                     "AzSql!Pw9x"},
                    {"az sql server list -g rg", ""}}},
      {.id = "elasticsearch-users",
       .names = {"elasticsearch-users", "opensearch-users"},
       // "elasticsearch-users useradd NAME -p PASSWORD -r ROLES", and passwd.
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-r", "--roles"},
       .examples = {{"bin/elasticsearch-users useradd ingest -p 'Es!User9x' -r superuser",
                     "Es!User9x"},
                    {"bin/elasticsearch-users useradd ingest -r superuser", ""}}},
      {.id = "oc-login",
       .names = {"oc", "oc.exe"},
       .sub = {"login"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "-s", "--server"},
       .examples = {{"oc login -u developer -p 'Oc!Login9x' https://api.crc.testing:6443",
                     "Oc!Login9x"},
                    {"oc login -u developer https://api.crc.testing:6443", ""},
                    {"oc project app", ""}}},
      {.id = "kubeseal-raw",
       .names = {"kubeseal"},
       // "echo -n VALUE | kubeseal --raw --from-file=/dev/stdin": the one
       // value sealed, read on the input.
       .reads_stdin = true,
       .stdin_flags = {"--raw"},
       .examples = {{"echo -n 'Se4l!Raw9x' | kubeseal --raw --from-file=/dev/stdin --name db",
                     "Se4l!Raw9x"},
                    {"kubeseal --raw --from-file=/dev/stdin -n app --name db <<< 'Se4l!Raw8y'",
                     "Se4l!Raw8y"},
                    {"kubeseal -o yaml < secret.yaml > sealed.yaml", ""},
                    {"echo -n \"$DB_PW\" | kubeseal --raw --from-file=/dev/stdin --name db", ""}}},
      {.id = "microk8s-join",
       .names = {"microk8s", "microk8s.exe"},
       // "microk8s join HOST:PORT/TOKEN[/CERT-HASH]", as add-node prints it.
       .sub = {"join"},
       .positions = {1},
       .position_carry = Carry::kAfterSlash,
       .examples = {{"microk8s join 10.0.0.4:25000/92b2db2374284f0dc4fcfc4ebbd9dc81/2c0cb3284b05",
                     "92b2db2374284f0dc4fcfc4ebbd9dc81"},
                    {"microk8s join 10.0.0.4:25000", ""},
                    {"microk8s status --wait-ready", ""}}},
      {.id = "minio-client",
       .names = {"mc", "mcli"},
       // "mc alias set NAME URL ACCESSKEY SECRETKEY" and the older "mc
       // config host add" with the same arguments.
       .sub = {"alias", "set"},
       .positions = {4},
       .valued = {"--api", "--path", "--config-dir", "-C"},
       .examples = {{"mc alias set backup https://s3.corp:9000 backupkey Bk!Sc9rt2q", "Bk!Sc9rt2q"},
                    {"mc alias set local http://localhost:9000 minioadmin \"$MINIO_PW\"", ""},
                    {"mc alias set local http://localhost:9000", ""},
                    {"mc alias list", ""}}},
      {.id = "minio-client-host",
       .names = {"mc", "mcli"},
       .sub = {"config", "host", "add"},
       .positions = {4},
       .valued = {"--api", "--lookup"},
       .examples = {{"mc config host add s3 https://s3.amazonaws.com AKIAEXAMPLE H0st!Scrt9",
                     "H0st!Scrt9"},
                    {"mc config host list", ""}}},
      {.id = "minio-client-user",
       .names = {"mc", "mcli"},
       // "mc admin user add ALIAS USER PASSWORD".
       .sub = {"admin", "user", "add"},
       .flags = {{"--secret-key"}},
       .positions = {3},
       .valued = {"--access-key"},
       .examples = {{"mc admin user add myminio newuser Nu!Pass9Qx", "Nu!Pass9Qx"},
                    {"mc admin user svcacct add --access-key ak1 --secret-key Svc!Scrt9 s3 bob",
                     "Svc!Scrt9"},
                    {"mc admin user add myminio newuser", ""},
                    {"mc admin user list myminio", ""}}},
      {.id = "mosquitto-passwd",
       .names = {"mosquitto_passwd"},
       .last_positional_with = 'b',
       .positional_at = 3,
       .examples = {{"mosquitto_passwd -b /etc/mosquitto/passwd sensor M0sq!pw", "M0sq!pw"},
                    {"mosquitto_passwd -c /etc/mosquitto/passwd sensor", ""},
                    {"mosquitto_passwd -D /etc/mosquitto/passwd sensor", ""}}},
      {.id = "wpa-passphrase",
       .names = {"wpa_passphrase"},
       .positions = {2},
       .examples = {{"wpa_passphrase Office Wp4!phrase >> /etc/wpa_supplicant.conf", "Wp4!phrase"},
                    {"wpa_passphrase Office", ""}}},
      {.id = "iwctl",
       .names = {"iwctl"},
       .flags = {{"--passphrase"}, {"-P"}},
       .examples = {{"iwctl --passphrase 1wd!pass station wlan0 connect Office", "1wd!pass"},
                    {"iwctl station wlan0 connect Office", ""}}},
      {.id = "cloud-secret-store",
       .names = {"aws"},
       .sub = {"secretsmanager"},
       .flags = {{"--secret-string"}},
       .examples = {{"aws secretsmanager create-secret --name prod/db --secret-string 'Sm!pw42'",
                     "Sm!pw42"},
                    {"aws secretsmanager get-secret-value --secret-id prod/db", ""},
                    {"aws secretsmanager put-secret-value --secret-id x --secret-string "
                     "file://secret.json",
                     ""}}},
      {.id = "aws-ssm-parameter",
       .names = {"aws"},
       .sub = {"ssm", "put-parameter"},
       .flags = {{"--value"}},
       .examples = {{"aws ssm put-parameter --name /prod/db --type SecureString --value Ssm!pw42",
                     "Ssm!pw42"},
                    {"aws ssm get-parameter --name /prod/db --with-decryption", ""}}},
      {.id = "az-keyvault-secret",
       .names = {"az"},
       .sub = {"keyvault", "secret", "set"},
       .flags = {{"--value"}},
       .examples = {{"az keyvault secret set --vault-name kv --name db --value Kv!pw42", "Kv!pw42"},
                    {"az keyvault secret set --vault-name kv --name db --file secret.txt", ""}}},
      // Azure DevOps' pipeline variables and Netlify's environment: a value
      // the command marks secret on its own line.
      {.id = "az-pipelines-secret-variable",
       .names = {"az"},
       .sub = {"pipelines", "variable"},
       .flags = {{"--value"}},
       .valued = {"--name", "--pipeline-id", "--pipeline-name", "--group-id", "--project", "-p",
                  "--org", "--secret", "--allow-override"},
       .secret_when = {"--secret"},
       .examples = {{"az pipelines variable create --name DB_PW --secret true --value Az!pipe42 "
                     "--pipeline-id 12",
                     "Az!pipe42"},
                    {"az pipelines variable-group variable create --group-id 4 --name pw --value "
                     "'Vg!pw 9' --secret true",
                     "Vg!pw 9"},
                    {"az pipelines variable create --name REGION --value westeurope "
                     "--pipeline-id 12",
                     ""},
                    {"az pipelines variable update --name DEBUG --secret false --value true", ""}}},
      {.id = "netlify-env-secret",
       .names = {"netlify", "ntl"},
       .sub = {"env:set"},
       .positions = {2},
       .valued = {"--context", "--scope", "--filter"},
       .secret_when = {"--secret"},
       .examples = {{"netlify env:set STRIPE_KEY Nt!fy9pw --secret", "Nt!fy9pw"},
                    {"netlify env:set NODE_VERSION 20", ""}}},
      {.id = "package-publish",
       .names = {"twine"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "-r", "--repository", "--repository-url"},
       .examples = {{"twine upload -u deploy -p Tw!ne42pw dist/*", "Tw!ne42pw"},
                    {"twine upload -r corp dist/*", ""}}},
      {.id = "dotnet-nuget",
       .names = {"dotnet"},
       .sub = {"nuget"},
       .flags = {{"-p"}, {"--password"}},
       .examples = {{"dotnet nuget add source https://x/v3/index.json -n corp -u me -p Nu!get42",
                     "Nu!get42"},
                    {"dotnet nuget push app.nupkg -s corp", ""}}},
      {.id = "nuget",
       .names = {"nuget"},
       .flags = {{"-Password"}, {"-password"}, {"-ApiKey"}},
       .examples =
           {{"nuget sources add -Name corp -Source https://x -Username me -Password Nu!get42",
             "Nu!get42"},
            {"nuget restore app.sln", ""}}},
      {.id = "docker-build-arg",
       .names = {"docker", "podman", "buildah", "nerdctl"},
       .sub = {"build"},
       .flags = {{"--build-arg", Carry::kForm}},
       .examples = {{"docker build --build-arg NPM_TOKEN=Zq1Eq4Rw5Pz4Cz5Bu8Kp -t app .",
                     "Zq1Eq4Rw5Pz4Cz5Bu8Kp"},
                    {"docker build --build-arg NODE_VERSION=20 -t app .", ""}}},
      {.id = "kinit",
       .names = {"kinit"},
       .reads_stdin = true,
       .examples = {{"echo Kr5!pw42 | kinit bob@CORP.EXAMPLE.COM", "Kr5!pw42"},
                    {"kinit -kt /etc/krb5.keytab svc@CORP.EXAMPLE.COM", ""}}},
      {.id = "sudo-stdin",
       .names = {"sudo"},
       .reads_stdin = true,
       .stdin_flags = {"-S", "--stdin"},
       .examples = {{"echo 'Sud0!pw42' | sudo -S apt-get update", "Sud0!pw42"},
                    {"printf '%s\\n' 'Sud0!pw42' | sudo --stdin true", "Sud0!pw42"},
                    {"echo 'deb http://x stable main' | sudo tee /etc/apt/sources.list", ""}}},
      {.id = "redis-server",
       .names = {"redis-server", "valkey-server"},
       .flags = {{"--requirepass"}, {"--masterauth"}},
       .examples = {{"redis-server --port 6380 --requirepass 'R3quire!pw'", "R3quire!pw"},
                    {"redis-server /etc/redis/redis.conf --port 6380", ""}}},
      {.id = "httpie",
       .names = {"http", "https", "xh", "xhs"},
       .flags = {{"-a", Carry::kAfterColon}, {"--auth", Carry::kAfterColon}, {"--bearer"}},
       .examples = {{"http -a deploy:Ht7p.pass9 POST https://api.local/deploy ref=main",
                     "Ht7p.pass9"},
                    {"xh --auth=ci:Xh!pw2024 get api.local/status", "Xh!pw2024"},
                    {"xh --bearer Hmevg7255._8h get repo.local/items", "Hmevg7255._8h"},
                    {"http -a alice GET https://api.local/me", ""},
                    {"see https://api.local/docs and http://api.local/v1", ""}}},
      // Smart cards, tokens and modems: a PIN or a PUK is digits alone, and
      // a management key hexadecimal.
      {.id = "pkcs11-tool",
       .names = {"pkcs11-tool", "softhsm2-util", "p11tool"},
       .flags = {{"--pin"}, {"--so-pin"}, {"--new-pin"}, {"--puk"}, {"--set-pin"}},
       .valued = {"--module", "--slot", "--label", "--token-label", "--id", "-d"},
       .examples = {{"pkcs11-tool --module /usr/lib/opensc-pkcs11.so --login --pin 648213 -O",
                     "648213"},
                    {"softhsm2-util --init-token --slot 0 --label app --so-pin 91827364 --pin "
                     "24681357",
                     "24681357"},
                    {"pkcs11-tool --module /usr/lib/opensc-pkcs11.so --list-slots", ""},
                    {"pkcs11-tool --login --pin $PIN --list-objects", ""}}},
      {.id = "ykman",
       .names = {"ykman"},
       .flags = {{"--pin"},
                 {"--new-pin"},
                 {"--puk"},
                 {"--new-puk"},
                 {"-P"},
                 {"-n"},
                 {"--management-key"},
                 {"-m"}},
       .valued = {"--device", "-d", "--slot"},
       .examples = {{"ykman piv access change-pin --pin 123456 --new-pin 90817263", "90817263"},
                    {"ykman piv keys generate -m 0102030405060708 --pin 846201 9a pub.pem",
                     "846201"},
                    {"ykman piv info", ""},
                    {"ykman piv access change-pin", ""}}},
      {.id = "yubico-piv-tool",
       .names = {"yubico-piv-tool"},
       .flags = {{"-P"}, {"--pin"}, {"-N"}, {"--new-pin"}, {"-k"}, {"--key"}},
       .valued = {"-a", "--action", "-s", "--slot", "-r", "--reader", "-i", "-o", "-A"},
       .examples = {{"yubico-piv-tool -a verify-pin -P 471902 -a sign -s 9c", "471902"},
                    {"yubico-piv-tool -a change-pin -P 123456 -N 73920146", "73920146"},
                    {"yubico-piv-tool -a status", ""},
                    {"yubico-piv-tool -a verify-pin -a sign -s 9c -i data.bin", ""}}},
      {.id = "mmcli",
       .names = {"mmcli"},
       .flags = {{"--pin", Carry::kWhole, false, true}, {"--puk", Carry::kWhole, false, true}},
       .examples = {{"mmcli -i 0 --pin=4829", "4829"},
                    {"mmcli -i 0 --puk=83920174 --pin=4829", "83920174"},
                    {"mmcli -m 0 --simple-status", ""}}},
      {.id = "ipmitool",
       .names = {"ipmitool"},
       .flags = {{"-P"}},
       .valued = {"-I", "-H", "-U", "-p", "-L", "-C", "-f"},
       .examples = {{"ipmitool -I lanplus -H 10.0.0.5 -U ADMIN -P 'Ipm1!pw' chassis status",
                     "Ipm1!pw"},
                    {"ipmitool -I lanplus -H 10.0.0.5 -U ADMIN -f /root/.ipmipw sdr list", ""}}},
      {.id = "mqtt-clients",
       .names = {"mosquitto_pub", "mosquitto_sub", "mosquitto_rr"},
       .flags = {{"-P"}, {"--pw"}},
       .valued = {"-h", "-u", "-t", "-m", "-p", "-i", "-q"},
       .examples = {{"mosquitto_pub -h broker.local -u dev -P 'Mq7t!pw' -t a/b -m 1", "Mq7t!pw"},
                    {"mosquitto_sub -h broker.local -t 'sensors/#' -v", ""}}},
      {.id = "snmp",
       .names = {"snmpwalk", "snmpget", "snmpset", "snmpbulkwalk", "snmpbulkget", "snmpgetnext",
                 "snmptable", "snmptrap"},
       .flags = {{"-A"}, {"-X"}, {"-c"}},
       .valued = {"-v", "-l", "-u", "-a", "-x", "-r", "-t", "-O", "-m"},
       .examples = {{"snmpwalk -v3 -l authPriv -u mon -a SHA -A 'Auth!pw9' -x AES host system",
                     "Auth!pw9"},
                    {"snmpget -v2c -c S3cretComm7 10.0.0.1 sysUpTime.0", "S3cretComm7"},
                    {"snmpwalk -v3 -l noAuthNoPriv -u mon 10.0.0.1 system", ""}}},
      {.id = "ssh-keygen",
       .names = {"ssh-keygen"},
       .flags = {{"-N"}, {"-P"}},
       .valued = {"-t", "-b", "-C", "-f", "-O", "-Z", "-a"},
       .examples = {{"ssh-keygen -t ed25519 -N 'Key!pass9' -f ~/.ssh/id_ci", "Key!pass9"},
                    {"ssh-keygen -t ed25519 -N '' -f ~/.ssh/id_ci", ""},
                    {"ssh-keygen -lf ~/.ssh/id_ed25519.pub", ""}}},
      {.id = "argocd-login",
       .names = {"argocd"},
       .sub = {"login"},
       .flags = {{"--password"}},
       .valued = {"--username", "--sso-port"},
       .examples = {{"argocd login cd.local --username admin --password Xkew70.tfUx --grpc-web",
                     "Xkew70.tfUx"},
                    {"argocd login cd.local --sso", ""}}},
      {.id = "helm-repo",
       .names = {"helm"},
       .sub = {"repo", "add"},
       .flags = {{"--password"}},
       .valued = {"--username", "--ca-file", "--cert-file", "--key-file"},
       .examples = {{"helm repo add corp https://charts.local --username ci --password H3lm.pw",
                     "H3lm.pw"},
                    {"helm repo add bitnami https://charts.bitnami.com/bitnami", ""}}},
      {.id = "cloudfoundry",
       .names = {"cf", "cf8"},
       .sub = {"login"},
       .flags = {{"-p"}},
       .valued = {"-a", "-u", "-o", "-s", "--origin"},
       .examples = {{"cf login -a https://api.sys.local -u admin -p Cf.Pass77 -o org", "Cf.Pass77"},
                    {"cf login -a https://api.sys.local --sso", ""}}},
      {.id = "cloudfoundry-auth",
       .names = {"cf", "cf8"},
       .sub = {"auth"},
       .positions = {2},
       .examples = {{"cf auth admin 'Cf!auth9'", "Cf!auth9"},
                    {"cf auth --client-credentials", ""}}},
      {.id = "svn",
       .names = {"svn", "svnsync"},
       .flags = {{"--password"}, {"--source-password"}, {"--sync-password"}},
       .valued = {"--username", "--config-dir", "-r", "-m"},
       .examples = {{"svn checkout https://svn.local/app --username bob --password 'Svn!pw1'",
                     "Svn!pw1"},
                    {"svn log -r 100:HEAD --username bob", ""}}},
      {.id = "gpg",
       .names = {"gpg", "gpg2"},
       .flags = {{"--passphrase"}},
       .valued = {"--pinentry-mode", "-o", "--output", "-r", "--recipient", "-u", "--local-user"},
       .examples = {{"gpg --batch --pinentry-mode loopback --passphrase 'Gpg!pass1' -d a.gpg",
                     "Gpg!pass1"},
                    {"gpg --batch --passphrase-file ~/.pw -d a.gpg", ""}}},
      {.id = "kubectl-token",
       .names = {"kubectl", "oc"},
       .flags = {{"--token"}, {"--password"}},
       .valued = {"-n", "--namespace", "--server", "-s", "--context", "--cluster", "--user"},
       .examples =
           {{"kubectl --server=https://k8s.local:6443 --token=abcdef.0123456789abcdef get pods",
             "abcdef.0123456789abcdef"},
            {"kubectl --token=$(cat /run/secrets/sa-token) get pods", ""},
            {"kubectl get pods -n prod -o wide", ""}}},
      {.id = "chpasswd",
       .names = {"chpasswd"},
       .reads_stdin = true,
       .stdin_carry = Carry::kAfterColon,
       .examples = {{"echo 'deploy:Chp4ss!wd' | sudo chpasswd", "Chp4ss!wd"},
                    {"sudo chpasswd <<EOF\ndeploy:Here!doc9\nEOF", "Here!doc9"},
                    {"echo \"bob:$NEW_PASSWORD\" | chpasswd", ""},
                    {"chpasswd <<'EOF'\nbob:$NEW_PASSWORD\nEOF", ""},
                    {"sudo chpasswd < users.txt", ""}}},
      // The account tools' "-p": the password already encrypted by crypt(3),
      // which a cracker starts from, or a plain one given by mistake.
      {.id = "shadow-account-password",
       .names = {"usermod", "useradd", "adduser", "groupmod", "groupadd"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-c",           "--comment", "-d",         "--home", "--home-dir", "-e",
                  "--expiredate", "-f",        "--inactive", "-g",     "--gid",      "-G",
                  "--groups",     "-l",        "--login",    "-s",     "--shell",    "-u",
                  "--uid",        "-k",        "--skel",     "-K",     "--key",      "-R",
                  "--root",       "-n",        "--new-name"},
       .examples =
           {{"sudo usermod -p '$6$Qx7pLm2v$Hk3nP9sTqWvXyZa1bCdEfGhIjKlMnOpQrStUvWxYz0123456789"
             "ABCDEFabcdef./' deploy",
             "$6$Qx7pLm2v$Hk3nP9sTqWvXyZa1bCdEfGhIjKlMnOpQrStUvWxYz0123456789ABCDEFabcdef./"},
            {"useradd -m -s /bin/bash -p Us3radd!pw deploy", "Us3radd!pw"},
            {"usermod -p \"$(openssl passwd -6 \"$PW\")\" deploy", ""},
            {"usermod -aG docker -s /bin/zsh deploy", ""}}},
      {.id = "nmcli",
       .names = {"nmcli"},
       .named_positionals = {"password", "wifi-sec.psk", "802-11-wireless-security.psk",
                             "vpn.secrets"},
       .valued = {"-g", "--get-values", "-f", "--fields"},
       .examples = {{"nmcli device wifi connect Lab-5G password Ptpnkp6557.gd", "Ptpnkp6557.gd"},
                    {"nmcli con modify Office wifi-sec.psk 'Wp4!psk-x'", "Wp4!psk-x"},
                    {"nmcli device wifi connect Lab-5G --ask", ""},
                    {"nmcli -s -g 802-11-wireless-security.psk connection show Office", ""},
                    {"nmcli connection show --active", ""}}},
      {.id = "pagerduty",
       .names = {"pd-send", "pd", "pagerduty"},
       .flags = {{"-k"}, {"--service-key"}, {"--routing-key"}, {"--token"}},
       .examples = {{"pd-send -k R0ut1ngK3yPdx8q2 -t trigger -d 'disk full'", "R0ut1ngK3yPdx8q2"},
                    {"pd incident list --statuses triggered", ""}}},
      {.id = "putty",
       .names = {"plink", "pscp", "psftp", "plink.exe", "pscp.exe"},
       .flags = {{"-pw"}},
       .valued = {"-l", "-P", "-i", "-pwfile", "-hostkey"},
       .examples = {{"plink -ssh -pw 'Pl1nk!pw' admin@10.0.0.5 uptime", "Pl1nk!pw"},
                    {"pscp -P 2222 -pw Psc9Pass_x build.zip ops@files:/tmp", "Psc9Pass_x"},
                    {"plink -ssh -pwfile ~/.pw admin@10.0.0.5 uptime", ""},
                    {"pscp -r dist/ ops@files:/srv", ""}}},
      {.id = "macos-security-import",
       .names = {"security"},
       .sub = {"import"},
       .flags = {{"-P"}},
       .valued = {"-k", "-t", "-f", "-T"},
       .examples = {{"security import dist.p12 -k build.keychain -P 'P12!imp0rt' -T "
                     "/usr/bin/codesign",
                     "P12!imp0rt"},
                    {"security import dist.p12 -k build.keychain -P \"$P12_PASSWORD\"", ""},
                    {"security import ca.pem -k /Library/Keychains/System.keychain", ""}}},
      {.id = "macos-security-unlock",
       .names = {"security"},
       .sub = {"unlock-keychain"},
       .flags = {{"-p"}},
       .examples = {{"security unlock-keychain -p Kch41n_pw build.keychain", "Kch41n_pw"},
                    {"security unlock-keychain build.keychain", ""}}},
      {.id = "macos-security-create",
       .names = {"security"},
       .sub = {"create-keychain"},
       .flags = {{"-p"}},
       .examples = {{"security create-keychain -p 'Kch!new9' ci.keychain", "Kch!new9"},
                    {"security create-keychain -P ci.keychain", ""}}},
      {.id = "macos-security-generic",
       .names = {"security"},
       .sub = {"add-generic-password"},
       .flags = {{"-w"}},
       .valued = {"-a", "-s", "-l", "-D", "-j", "-r", "-c", "-T"},
       .examples = {{"security add-generic-password -a ci -s api -w Gen3ric!pw", "Gen3ric!pw"},
                    {"security find-generic-password -a ci -s api -w", ""},
                    {"security find-certificate -a -p /Library/Keychains/System.keychain", ""}}},
      {.id = "macos-security-internet",
       .names = {"security"},
       .sub = {"add-internet-password"},
       .flags = {{"-w"}},
       .valued = {"-a", "-s", "-l", "-D", "-j", "-r", "-c", "-T", "-P", "-p", "-t"},
       .examples = {{"security add-internet-password -a ci -s git.local -w 'Int3rnet!pw'",
                     "Int3rnet!pw"},
                    {"security find-internet-password -s git.local -w", ""}}},
      {.id = "windows-task-service",
       .names = {"schtasks", "sc", "sc.exe", "wmic"},
       .flags = {{"/rp"}, {"/RP"}, {"/p"}, {"/P"}, {"/password:", Carry::kWhole, true}},
       .named_positionals = {"password="},
       .valued = {"/ru", "/RU", "/u", "/U", "/s", "/S", "/tn", "/TN", "/tr", "/TR", "/sc", "/SC"},
       .windows_switches = true,
       .examples = {{"schtasks /create /tn Bk /tr C:\\bk.cmd /sc daily /ru CORP\\bob /rp T4sk!pw",
                     "T4sk!pw"},
                    {"sc.exe config AppSvc obj= CORP\\svc password= Svc!pw42", "Svc!pw42"},
                    {"wmic /node:srv01 /user:admin /password:Wm1c!pw os get caption", "Wm1c!pw"},
                    {"schtasks /create /tn Bk /tr C:\\bk.cmd /sc daily /ru SYSTEM", ""},
                    {"sc.exe query AppSvc", ""},
                    {"schtasks /create /tn Bk /tr C:\\bk.cmd /ru CORP\\bob /rp *", ""}}},
      {.id = "db2-connect",
       .names = {"db2"},
       .sub = {"connect"},
       .named_positionals = {"using"},
       .examples = {{"db2 connect to SAMPLE user db2inst1 using Db2!conn", "Db2!conn"},
                    {"db2 connect to SAMPLE", ""}}},
      {.id = "graph-db-shells",
       .names = {"cypher-shell", "arangosh", "cbq", "couchbase-cli"},
       .flags = {{"-p"}, {"--password"}, {"--server.password"}},
       .valued = {"-a", "-u", "-c", "-e", "--address", "--username", "--server.username",
                  "--engine"},
       .examples = {{"cypher-shell -a neo4j://db:7687 -u neo4j -p 'Ne0!4jpw'", "Ne0!4jpw"},
                    {"arangosh --server.password 'Ar4ngo!pw'", "Ar4ngo!pw"},
                    {"couchbase-cli server-list -c db:8091 -u Administrator -p Cb4se!pw",
                     "Cb4se!pw"},
                    {"cypher-shell -a neo4j://db:7687 -u neo4j", ""}}},
      {.id = "vertica-vsql",
       .names = {"vsql"},
       .flags = {{"-w"}, {"--password"}},
       .valued = {"-h", "-U", "-d", "-p", "-c", "-f"},
       .examples = {{"vsql -h db -U dbadmin -w Vert1ca_pw", "Vert1ca_pw"},
                    {"vsql -h db -U dbadmin -W", ""}}},
      {.id = "hana-hdbsql",
       .names = {"hdbsql"},
       .flags = {{"-p"}},
       .valued = {"-n", "-u", "-d", "-i", "-U"},
       .examples = {{"hdbsql -n db:30015 -u SYSTEM -p Hana!pw9 \"SELECT 1\"", "Hana!pw9"},
                    {"hdbsql -U BACKUP \"SELECT 1\"", ""}}},
      {.id = "sybase-isql",
       .names = {"isql", "dbisql"},
       .flags = {{"-P"}},
       // unixODBC's isql takes the DSN, the user and the password in turn.
       .positions = {3},
       .valued = {"-U", "-S", "-D", "-i", "-o", "-d", "-x", "-m", "-k"},
       .examples = {{"isql -U sa -P 'Syb4se!pw' -S PROD", "Syb4se!pw"},
                    {"isql -v CorpDSN app 'Odbc!pw42'", "Odbc!pw42"},
                    {"isql -U sa -S PROD -i q.sql", ""},
                    {"isql -v CorpDSN", ""}}},
      {.id = "initial-password",
       .names = {"neo4j-admin", "neo4j"},
       .sub = {"set-initial-password"},
       .positions = {1},
       .examples = {{"neo4j-admin dbms set-initial-password 'N3o!init'", "N3o!init"},
                    {"neo4j-admin dbms set-initial-password --require-password-change", ""}}},
      {.id = "mysqladmin-password",
       .names = {"mysqladmin"},
       .named_positionals = {"password"},
       .valued = {"-u", "-h", "-P", "--user", "--host", "--port"},
       .examples = {{"mysqladmin -u root password 'My!new42'", "My!new42"},
                    {"mysqladmin -u root -p status", ""}}},
      {.id = "hash-a-password",
       .names = {"openssl"},
       .sub = {"passwd"},
       .positions = {1},
       .valued = {"-salt", "-in"},
       .examples = {{"openssl passwd -6 -salt xyz 'H4sh!me9'", "H4sh!me9"},
                    {"useradd -m -p \"$(openssl passwd -1 'Usr!add9')\" bob", "Usr!add9"},
                    {"openssl passwd -6 -stdin < pw.txt", ""}}},
      {.id = "mkpasswd",
       .names = {"mkpasswd"},
       .positions = {1},
       .valued = {"-m", "--method", "-S", "--salt", "-R", "--rounds"},
       .examples = {{"mkpasswd -m sha-512 Mkp4ss!wd", "Mkp4ss!wd"},
                    {"mkpasswd -m sha-512 --stdin", ""},
                    {"mkpasswd -m help", ""}}},
      {.id = "pdf-encrypt",
       .names = {"qpdf", "pdftk"},
       .sub = {},
       .flags = {{"--user-password", Carry::kWhole, false, true},
                 {"--owner-password", Carry::kWhole, false, true},
                 {"--password", Carry::kWhole, false, true}},
       .named_positionals = {"user_pw", "owner_pw", "input_pw"},
       .examples = {{"pdftk in.pdf output out.pdf user_pw Pdf!user9 allow printing", "Pdf!user9"},
                    {"qpdf --password=Qp!open42 --decrypt in.pdf out.pdf", "Qp!open42"},
                    {"pdftk in.pdf output out.pdf owner_pw PROMPT", ""},
                    {"qpdf --decrypt in.pdf out.pdf", ""}}},
      {.id = "rclone-config",
       .names = {"rclone"},
       .sub = {"config"},
       .named_positionals = {"pass", "password", "password2", "token", "client_secret", "key"},
       .examples = {{"rclone config create nas sftp host nas user bob pass 'Rcl!pass9'",
                     "Rcl!pass9"},
                    {"rclone config update dav webdav pass Dav4Pass_x --obscure", "Dav4Pass_x"},
                    {"rclone config create nas sftp host nas user bob key_file ~/.ssh/id", ""},
                    {"rclone config show", ""}}},
      {.id = "rclone-backend-pass",
       .names = {"rclone"},
       .flags = {{"--sftp-pass"},
                 {"--ftp-pass"},
                 {"--webdav-pass"},
                 {"--smb-pass"},
                 {"--mega-pass"},
                 {"--sftp-key-file-pass"},
                 {"--crypt-password"},
                 {"--crypt-password2"}},
       .examples = {{"rclone lsd :sftp: --sftp-host nas --sftp-pass Sftp!obsc9", "Sftp!obsc9"},
                    {"rclone lsd :sftp: --sftp-host nas --sftp-key-file ~/.ssh/id", ""}}},
      {.id = "x11vnc",
       .names = {"x11vnc", "vncserver", "tigervncserver"},
       .flags = {{"-passwd"}, {"-storepasswd"}, {"-viewpasswd"}},
       .valued = {"-display", "-rfbport", "-auth"},
       .examples = {{"x11vnc -display :0 -forever -passwd Vnc!pw42", "Vnc!pw42"},
                    {"x11vnc -storepasswd St0re!vnc ~/.vnc/passwd", "St0re!vnc"},
                    {"x11vnc -display :0 -rfbauth ~/.vnc/passwd", ""},
                    {"x11vnc -storepasswd", ""}}},
      {.id = "password-stdin",
       .names = {"vncpasswd", "tigervncpasswd", "smbpasswd", "pdbedit"},
       .reads_stdin = true,
       .stdin_flags = {"-f", "-s", "-t", "--stdin", "--password-from-stdin"},
       .examples = {{"echo 'Vnc!stdin9' | vncpasswd -f > ~/.vnc/passwd", "Vnc!stdin9"},
                    {"printf 'Smb!pw42\\nSmb!pw42\\n' | smbpasswd -s -a bob", "Smb!pw42"},
                    {"(echo Smb!pw43; echo Smb!pw43) | smbpasswd -s -a bob", "Smb!pw43"},
                    {"(echo hello; echo Smb!pw43) | smbpasswd -a bob", ""},
                    {"printf 'Pdb!pw42\\nPdb!pw42\\n' | pdbedit -a -t -u bob", "Pdb!pw42"},
                    {"echo 'Vnc!stdin9' | vncpasswd > /dev/null", ""},
                    {"smbpasswd -a bob", ""}}},
      {.id = "secret-create-stdin",
       .names = {"docker", "podman"},
       .sub = {"secret", "create"},
       .reads_stdin = true,
       .stdin_flags = {"-"},
       .examples = {{"printf '%s' 'S3cret!in' | docker secret create db_password -", "S3cret!in"},
                    {"echo -n Pdm4n_secret9 | podman secret create gh_token -", "Pdm4n_secret9"},
                    {"docker secret create db_password ./pw.txt", ""}}},
      {.id = "secret-put-stdin",
       .names = {"wrangler", "secret-tool", "vercel"},
       .sub = {},
       .reads_stdin = true,
       .stdin_flags = {"put", "store", "add"},
       .examples = {{"echo \"Wr4ngler_tok9\" | wrangler secret put API_TOKEN", "Wr4ngler_tok9"},
                    {"echo 'Sec!tool9' | secret-tool store --label=API service api", "Sec!tool9"},
                    {"vercel env add API_SECRET production <<< Vrc3l_secret9", "Vrc3l_secret9"},
                    {"echo done | wrangler deploy", ""}}},
      {.id = "gcloud-secret-stdin",
       .names = {"gcloud"},
       .sub = {"secrets"},
       .reads_stdin = true,
       .stdin_flags = {"--data-file=-"},
       .examples = {{"echo -n Gcl0ud_secret9 | gcloud secrets versions add k --data-file=-",
                     "Gcl0ud_secret9"},
                    {"gcloud secrets versions add k --data-file=./pw.txt", ""}}},
      {.id = "registry-login-stdin",
       .names = {"docker", "podman", "nerdctl", "buildah", "skopeo", "helm", "oras", "crane",
                 "finch"},
       .sub = {"login"},
       .reads_stdin = true,
       .stdin_flags = {"--password-stdin"},
       .examples = {{"echo 'Reg!stdin9' | docker login -u ci --password-stdin reg.local",
                     "Reg!stdin9"},
                    {"echo \"$CR_PAT\" | docker login ghcr.io -u me --password-stdin", ""}}},
      {.id = "shell-read-silent",
       .names = {"read"},
       .reads_stdin = true,
       .stdin_flags = {"-s"},
       .examples = {{"read -rs DB_PASS <<< 'R34d!silent'", "R34d!silent"},
                    {"echo 'Pip3d!pw' | { read -s PW; mysql -p\"$PW\"; }", "Pip3d!pw"},
                    {"IFS= read -r -s token <<EOF\nR3ad!heredoc\nEOF", "R3ad!heredoc"},
                    {"read -r line <<< \"$input\"", ""},
                    {"while read -r line; do echo \"$line\"; done <<EOF\nhello world\nEOF", ""},
                    {"read -r name <<< 'hello world'", ""}}},
      {.id = "sshfs",
       .names = {"sshfs"},
       .reads_stdin = true,
       .stdin_flags = {"password_stdin"},
       .examples = {{"sshfs bob@nas:/srv /mnt/srv -o password_stdin <<< 'Sshf5!pw'", "Sshf5!pw"},
                    {"echo 'Sshf5!pw' | sshfs bob@nas:/srv /mnt/srv -o password_stdin", "Sshf5!pw"},
                    {"sshfs bob@nas:/srv /mnt/srv -o IdentityFile=~/.ssh/id_ed25519", ""}}},
      {.id = "android-signing",
       .names = {"apksigner", "bundletool"},
       .flags = {{"--ks-pass", Carry::kPassSource},
                 {"--key-pass", Carry::kPassSource},
                 {"--ks-key-pass", Carry::kPassSource}},
       .valued = {"--ks", "--ks-key-alias", "--out", "--min-sdk-version"},
       .examples = {{"apksigner sign --ks release.jks --ks-pass pass:Ks!pass42 app.apk",
                     "Ks!pass42"},
                    {"bundletool build-apks --bundle=a.aab --ks=r.jks --ks-pass=pass:Bt!pw42",
                     "Bt!pw42"},
                    {"apksigner sign --ks release.jks --ks-pass env:KS_PASS app.apk", ""}}},
      {.id = "apple-upload",
       .names = {"xcrun", "altool", "notarytool"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-u", "--username", "--apple-id", "--team-id", "-t", "-f", "--file",
                  "--keychain-profile"},
       .examples =
           {{"xcrun altool --upload-app -f App.ipa -u me@example.com -p 'abcd-efgh-ij2k-lm3n'",
             "abcd-efgh-ij2k-lm3n"},
            {"xcrun notarytool submit a.zip --apple-id me@example.com --password Ntry!pw9 "
             "--team-id ABCDE12345",
             "Ntry!pw9"},
            {"xcrun notarytool submit a.zip --keychain-profile AC_PASSWORD --wait", ""},
            {"xcrun altool -p @keychain:AC_PASSWORD", ""}}},
      {.id = "windows-certificates",
       .names = {"certutil", "signtool", "pk12util"},
       .flags = {{"-p"}, {"/p"}, {"-W"}, {"-K"}},
       .valued = {"/f", "/fd", "/t", "/tr", "-i", "-d", "-o", "-n"},
       .windows_switches = true,
       .examples = {{"certutil -f -p Pfx!pass9 -importpfx cert.pfx", "Pfx!pass9"},
                    {"signtool sign /f cert.pfx /p Sign!pw42 /fd SHA256 app.exe", "Sign!pw42"},
                    {"pk12util -i cert.p12 -d sql:$HOME/.pki/nssdb -W 'Nss!p12pw'", "Nss!p12pw"},
                    {"signtool sign /a /fd SHA256 app.exe", ""},
                    {"certutil -hashfile app.exe SHA256", ""}}},
      {.id = "gpg-preset-passphrase",
       .names = {"gpg-preset-passphrase", "/usr/lib/gnupg/gpg-preset-passphrase"},
       .flags = {{"-P"}, {"--passphrase"}},
       .examples = {{"gpg-preset-passphrase --preset -P 'Gpg!preset9' 0123456789ABCDEF",
                     "Gpg!preset9"},
                    {"gpg-preset-passphrase --preset 0123456789ABCDEF", ""}}},
      {.id = "gpg-passphrase-fd",
       .names = {"gpg", "gpg2"},
       .reads_stdin = true,
       .stdin_flags = {"--passphrase-fd"},
       .examples = {{"echo 'Fd0!pass42' | gpg --batch --passphrase-fd 0 -d a.gpg", "Fd0!pass42"},
                    {"gpg --batch --passphrase-fd 0 -d a.gpg <<< 'Gpg!hs42'", "Gpg!hs42"},
                    {"echo 'hello' | gpg --clearsign", ""}}},
      {.id = "disk-encryption",
       .names = {"veracrypt", "truecrypt"},
       .flags = {{"--password"}, {"-p"}},
       .valued = {"--keyfiles", "-k", "--pim", "--mount"},
       .examples = {{"veracrypt --text --mount vol.hc /mnt/v --password 'V3ra!crypt' --pim 0",
                     "V3ra!crypt"},
                    {"veracrypt --text --mount vol.hc /mnt/v --pim 0", ""}}},
      {.id = "cryptsetup-stdin",
       .names = {"cryptsetup"},
       .reads_stdin = true,
       .stdin_flags = {"--key-file=-", "luksOpen", "open", "luksFormat", "luksAddKey"},
       .examples = {{"echo -n 'Luks!pass42' | cryptsetup luksOpen /dev/sdb1 data", "Luks!pass42"},
                    {"printf '%s' 'Luks!fmt9' | cryptsetup luksFormat /dev/sdb1 --key-file=-",
                     "Luks!fmt9"},
                    {"cryptsetup luksOpen /dev/sdb1 data --key-file /root/keyfile", ""}}},
      {.id = "ansible-vault-string",
       .names = {"ansible-vault"},
       .sub = {"encrypt_string"},
       .positions = {1},
       .valued = {"--name", "-n", "--vault-id", "--vault-password-file", "--output",
                  "--stdin-name"},
       .examples = {{"ansible-vault encrypt_string 'Ans!vault9' --name 'db_password'",
                     "Ans!vault9"},
                    {"ansible-vault encrypt_string --stdin-name 'db_password'", ""},
                    {"ansible-vault encrypt_string --vault-id prod@prompt --name db_password",
                     ""}}},
      {.id = "pulumi-config-secret",
       .names = {"pulumi"},
       .sub = {"config", "set", "--secret"},
       .positions = {2},
       .valued = {"--stack", "-s", "--config-file"},
       .examples = {{"pulumi config set --secret dbPassword 'Pul!umi42'", "Pul!umi42"},
                    {"pulumi config set aws:region eu-west-1", ""}}},
      {.id = "pulumi-config-plain",
       .names = {"pulumi"},
       // A credential set without --secret is kept in the stack's file in
       // the clear, and shown in the command all the same.
       .sub = {"config", "set"},
       .named_positionals = {"password", "passwd", "secret", "token", "apikey", "api_key",
                             "secretkey", "secret_key", "passphrase"},
       .valued = {"--stack", "-s", "--config-file", "--path"},
       .examples = {{"pulumi config set dbPassword Pl4in!pw9", "Pl4in!pw9"},
                    {"pulumi config set myproj:apiToken Kq3Vx2Lm9Pw4Rt7Ys1", "Kq3Vx2Lm9Pw4Rt7Ys1"},
                    {"pulumi config set dbPasswordLength 24", ""},
                    {"pulumi config set aws:region eu-west-1", ""},
                    {"pulumi config set dbPassword", ""}}},
      {.id = "remote-admin",
       .names = {"racadm", "rdesktop", "ilorest", "ipmiutil"},
       .flags = {{"-p"}, {"--password"}},
       .valued = {"-r", "-u", "-g", "-d", "--user", "--url"},
       .examples = {{"racadm -r 10.0.0.20 -u root -p 'R4cadm!pw' getsysinfo", "R4cadm!pw"},
                    {"rdesktop -u admin -p Rd3sk!pw 10.0.0.7", "Rd3sk!pw"},
                    {"rdesktop -u admin -p - 10.0.0.7", ""},
                    {"racadm -r 10.0.0.20 -u root getsysinfo", ""}}},
      {.id = "media-downloaders",
       .names = {"yt-dlp", "youtube-dl", "aria2c", "gallery-dl"},
       .flags = {{"-p"}, {"--password"}, {"--video-password"}, {"--http-passwd"}, {"--ftp-passwd"}},
       .valued = {"-u", "--username", "-o", "--output", "-f", "--http-user", "--ftp-user"},
       .examples = {{"yt-dlp -u me@example.com -p 'Ytdl!pw42' https://example.com/v/1",
                     "Ytdl!pw42"},
                    {"aria2c --http-user=bob --http-passwd=Ar1a!pw https://files/x.iso", "Ar1a!pw"},
                    {"yt-dlp -f best -o out.mp4 https://example.com/v/1", ""}}},
      {.id = "freetds",
       .names = {"tsql", "sqsh", "fisql"},
       .flags = {{"-P"}},
       .valued = {"-S", "-U", "-H", "-p", "-D"},
       .examples = {{"tsql -S mssql01 -U sa -P 'Tds!pw42'", "Tds!pw42"},
                    {"tsql -S mssql01 -U sa", ""}}},
      {.id = "set-variable",
       .names = {"set", "setx"},
       // A variable's name, not a word of prose ("set the password 0").
       .named_positionals = {"_password", "_passwd", "_secret", "_token", "_key", "_apikey",
                             "_pass", "_pwd"},
       .examples = {{"set -gx API_TOKEN Zq1Eq4Rw5Pz4Cz5Bu8Kp", "Zq1Eq4Rw5Pz4Cz5Bu8Kp"},
                    {"setx DB_PASSWORD \"S3tx!pw42\"", "S3tx!pw42"},
                    {"set -gx EDITOR vim", ""},
                    {"set -x API_TOKEN (cat ~/.token)", ""},
                    {"we set the token in the environment", ""}}},
      {.id = "etcdctl",
       .names = {"etcdctl"},
       .flags = {{"--user", Carry::kAfterColon}, {"--password"}},
       .valued = {"--endpoints", "--cacert", "--cert", "--key"},
       .examples = {{"etcdctl --user root:Etcd!pw9 get /config --prefix", "Etcd!pw9"},
                    {"etcdctl --user root --password 'Etcd!pw8' member list", "Etcd!pw8"},
                    {"etcdctl --user root get /config", ""}}},
      {.id = "dsadd",
       .names = {"dsadd", "dsmod"},
       .flags = {{"-pwd"}},
       .examples = {{"dsadd user \"cn=bob,cn=users,dc=corp\" -pwd Ds4dd!pw -mustchpwd yes",
                     "Ds4dd!pw"},
                    {"dsadd user \"cn=bob,cn=users,dc=corp\" -pwd * -mustchpwd yes", ""}}},
      {.id = "wp-cli",
       .names = {"wp"},
       .sub = {"config", "set"},
       .named_positionals = {"password", "_key", "_salt", "secret"},
       .examples = {{"wp config set DB_PASSWORD 'Wp!conf42' --type=constant", "Wp!conf42"},
                    {"wp config set WP_DEBUG true --raw", ""}}},
      {.id = "netlify-env-set",
       .names = {"netlify"},
       .sub = {"env:set"},
       .named_positionals = {"password", "secret", "token", "key", "_pass"},
       .examples = {{"netlify env:set STRIPE_SECRET Zq1Eq4Rw5Pz4Cz5Bu8Kp", "Zq1Eq4Rw5Pz4Cz5Bu8Kp"},
                    {"netlify env:set NODE_VERSION 20", ""}}},
      {.id = "dotnet-user-secrets",
       .names = {"dotnet"},
       .sub = {"user-secrets", "set"},
       .named_positionals = {"password", "secret", "token", "key", ":pass", ":pwd"},
       .examples = {{"dotnet user-secrets set \"Smtp:Password\" \"Dn!secret9\"", "Dn!secret9"},
                    {"dotnet user-secrets set \"Logging:Level\" \"Debug\"", ""},
                    {"dotnet user-secrets list", ""}}},
      // Publishers of editor extensions take the marketplace's token.
      {.id = "extension-publish",
       .names = {"vsce", "@vscode/vsce", "ovsx"},
       .flags = {{"-p"}, {"--pat"}},
       .valued = {"-i", "--packagePath", "-o", "--out", "--target", "--baseContentUrl"},
       .examples = {{"vsce publish -p k3q9zt7wm2xv5hc8rj4nb6ly1fd0sgpa2ue7ko3wi9mq5tz8xc4v",
                     "k3q9zt7wm2xv5hc8rj4nb6ly1fd0sgpa2ue7ko3wi9mq5tz8xc4v"},
                    {"npx ovsx publish ext.vsix -p 5e012201-73fd-4da6-9fdf-db9ac81fd003",
                     "5e012201-73fd-4da6-9fdf-db9ac81fd003"},
                    {"npx @vscode/vsce publish --pat Ov8!Lk2mZq", "Ov8!Lk2mZq"},
                    {"vsce package -o dist/ext.vsix", ""},
                    {"npx ovsx publish ext.vsix -p \"$OVSX_PAT\"", ""}}},
      // Chef's knife logs in to the nodes it bootstraps over SSH or WinRM.
      {.id = "knife",
       .names = {"knife"},
       .flags = {{"-P"}, {"--ssh-password"}, {"--connection-password"}, {"--winrm-password"}},
       .valued = {"-U", "-x", "--ssh-user", "--connection-user", "-N", "--node-name", "-i", "-r",
                  "--run-list", "-p", "--ssh-port"},
       .examples = {{"knife bootstrap 10.0.0.5 -U ubuntu -P 'Kn1fe!pw' --sudo -N web1", "Kn1fe!pw"},
                    {"knife ssh 'role:web' uptime -x deploy --ssh-password Ssh!kn42", "Ssh!kn42"},
                    {"knife bootstrap 10.0.0.5 -U ubuntu -i ~/.ssh/id_rsa --sudo", ""}}},
      {.id = "doctl-auth",
       .names = {"doctl"},
       .sub = {"auth", "init"},
       .flags = {{"-t"}, {"--access-token"}},
       .valued = {"--context"},
       .examples =
           {{"doctl auth init -t 9f86d081884c7d659a2feaa0c55ad0159f86d081884c7d659a2feaa0c55ad015",
             "9f86d081884c7d659a2feaa0c55ad0159f86d081884c7d659a2feaa0c55ad015"},
            {"doctl auth init --context work", ""}}},
      // Perforce: -P is the password (or a ticket), -p the server's port.
      {.id = "p4",
       .names = {"p4"},
       .flags = {{"-P"}},
       .valued = {"-u", "-c", "-p", "-H", "-C", "-d", "-x"},
       .examples = {{"p4 -u jdoe -P 'P4!pass42' sync", "P4!pass42"},
                    {"p4 -u jdoe -p ssl:perforce:1666 sync //depot/...", ""}}},
      // Bitwarden's CLI takes the master password after unlock or the
      // account's e-mail.
      {.id = "bitwarden-cli",
       .names = {"bw"},
       .sub = {"unlock"},
       .positions = {1},
       .valued = {"--passwordenv", "--passwordfile", "--session"},
       .examples = {{"bw unlock 'Bw!master42'", "Bw!master42"},
                    {"bw unlock --raw Vault9#pass", "Vault9#pass"},
                    {"bw unlock --passwordenv BW_PASSWORD", ""},
                    {"bw unlock --check", ""}}},
      {.id = "bitwarden-login",
       .names = {"bw"},
       .sub = {"login"},
       .positions = {2},
       .valued = {"--passwordenv", "--passwordfile", "--method", "--code"},
       .examples = {{"bw login jdoe@example.com 'Bw!login42'", "Bw!login42"},
                    {"bw login jdoe@example.com --passwordenv BW_PASSWORD", ""},
                    {"bw login --apikey", ""}}},
      // Appliances' own command lines: a BMC's user, an ESXi host's
      // account, a Synology NAS's user, Pi-hole's web password.
      {.id = "ipmitool-user-password",
       .names = {"ipmitool"},
       .sub = {"user", "set", "password"},
       .positions = {2},
       .valued = {"-I", "-H", "-U", "-P", "-p", "-L", "-f"},
       .examples = {{"ipmitool user set password 2 'Bmc!pass42'", "Bmc!pass42"},
                    {"ipmitool -I lanplus -H bmc -U admin -f pw.txt user set password 3 Ipm9Lk2x",
                     "Ipm9Lk2x"},
                    {"ipmitool user set name 2 admin", ""},
                    {"ipmitool user list 1", ""}}},
      // "set" names a tool of its own: the subcommand's words hold it.
      {.id = "esxcli-account",
       .names = {"esxcli"},
       .sub = {"account", "set"},
       .flags = {{"-p"}, {"--password"}, {"-c"}, {"--password-confirmation"}},
       .valued = {"-i", "--id", "-d", "--description"},
       .examples = {{"esxcli system account set -i root -p 'Esx!pass42' -c 'Esx!pass42'",
                     "Esx!pass42"},
                    {"esxcli system account list", ""}}},
      {.id = "esxcli-account-add",
       .names = {"esxcli"},
       .sub = {"account", "add"},
       .flags = {{"-p"}, {"--password"}, {"-c"}, {"--password-confirmation"}},
       .valued = {"-i", "--id", "-d", "--description"},
       .examples = {{"esxcli system account add -i ops -p Esx9add42 -c Esx9add42", "Esx9add42"},
                    {"esxcli system account add -i ops -d operator", ""}}},
      {.id = "synouser",
       .names = {"synouser", "synouser.exe"},
       .sub = {"--setpw"},
       .positions = {2},
       .examples = {{"sudo synouser --setpw admin 'Syn!pass42'", "Syn!pass42"},
                    {"synouser --get admin", ""}}},
      {.id = "pihole-password",
       .names = {"pihole"},
       .flags = {{"-p", Carry::kWhole, false, false, true}},
       .examples = {{"pihole -a -p 'Ph0le!pw42'", "Ph0le!pw42"},
                    {"pihole -g", ""},
                    {"pihole -a -p", ""}}},
      {.id = "pihole-setpassword",
       .names = {"pihole"},
       .sub = {"setpassword"},
       .positions = {1},
       .examples = {{"pihole setpassword 'Ph0le!pw43'", "Ph0le!pw43"}, {"pihole setpassword", ""}}},
  };
  return *tools;
}

namespace structure {
namespace {

// A carriage return counts as a blank so that the last word of a line ending in CR LF does not
// carry it: "-p pw\r\n" gives "pw". The newline is not among them, because Commands lets it end
// the command and not just the word.
bool ArgIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// The bytes that end a command when they stand outside quotes. Parentheses and backquotes are
// among them, so the inside of an unquoted substitution becomes a command of its own: "mysql
// -p$(cat pw)" splits into "mysql -p$" and "cat pw".
bool ArgEndsCommand(char c) {
  return c == ';' || c == '|' || c == '&' || c == '`' || c == '(' || c == ')';
}

// One word of a command: its value after quoting, and where each byte of
// the value stands in the text.
struct Word {
  // The bytes the shell would hand to the tool: quotes are gone, and so are the backslashes that
  // escape. Offsets into it are not offsets into the text; At turns one into the other.
  std::string value;
  // Where each byte stands, kept only once quoting or an escape moved one:
  // most words are their bytes as written.
  std::vector<std::size_t> at;
  // The half-open range the word covers in the text as written, its quotes and leading backslash
  // included. ReadCommands looks for the quotes inside this range, and TakePiped takes the text
  // between two commands from the end of one word to the beginning of another.
  std::size_t begin = 0, end = 0;
  // Set when any part of the word stood in quotes, not just the whole of it: -p'x' is quoted too.
  // A backslash escape does not set it. Quoted words are not taken for tool names, redirections or
  // the next flag.
  bool quoted = false;
  // Once true it stays true for this word, and `at` then holds one place for each byte of `value`.
  // Code that appends to `value` by itself must keep the two in step.
  bool mapped = false;

  // The place in the text of byte k of the value, for k below value.size(). For -p'a b' with begin
  // 10 the value is "-pa b"; its byte 2, the "a", stands at 13 because the quote takes 12, so
  // begin + k alone would be one short.
  std::size_t At(std::size_t k) const { return mapped ? at[k] : begin + k; }
  // Appends one byte that stands at `pos`. The caller must have set `begin` first, since the test
  // for a moved byte compares against it, and must move `end` itself.
  void Push(char c, std::size_t pos) {
    // A byte is in its place when exactly value.size() bytes lie between `begin` and it. The first
    // one that is not switches the word to explicit places, and the bytes already held, which were
    // all in place, get theirs filled in here.
    if (!mapped && pos != begin + value.size()) {
      mapped = true;
      at.resize(value.size());
      for (std::size_t k = 0; k < value.size(); ++k) at[k] = begin + k;
    }
    value.push_back(c);
    if (mapped) at.push_back(pos);
  }
  // Push of each byte of text[pos, pos + size), in order.
  void PushRun(std::string_view text, std::size_t pos, std::size_t size) {
    // An empty run happens when a backslash comes right after the opening quote or after another
    // escape. Going on would read text[pos] and could mark the word as moved for a byte that was
    // not added.
    if (size == 0) return;
    if (!mapped && pos != begin + value.size()) {
      // The first byte moves the word off its text: the rest are kept by place.
      Push(text[pos], pos);
      // Push has stored the first byte and turned `mapped` on, so the remaining bytes are appended
      // at once below, each with its own place.
      ++pos;
      --size;
    }
    value.append(text.data() + pos, size);
    if (mapped) {
      for (std::size_t k = 0; k < size; ++k) at.push_back(pos + k);
    }
  }
};

// The bytes Commands reads one at a time: the rest stand for themselves.
constexpr std::array<bool, 256> kArgSpecial = [] {
  // Commands takes a run of plain bytes in one step and stops it at a byte marked here. Any byte
  // it gains a branch for must be marked too, or that branch is passed over whenever the byte
  // stands inside a run. "<" is marked for element tags and "&" also for character references.
  std::array<bool, 256> t{};
  for (char c : std::string_view("\\\n;|&`() \t\r'\"")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The closing quote of the quote at `i`, before the end of its physical
// line; npos when it has none (prose's apostrophes).
std::size_t ClosingQuote(std::string_view text, std::size_t i, std::size_t limit) {
  // The quote at `i` decides both what closes the search and whether a backslash escapes, as in
  // the shell: it does inside double quotes and not inside single ones.
  const char q = text[i];
  // The bytes that stop the search: the newline, the quote and, inside
  // double quotes only, the backslash that escapes the byte after it
  // (inside single ones the newline stands in its place).
  const char escape = q == '"' ? '\\' : '\n';
  const char* p = text.data();
  std::size_t k = i + 1;
  while (k < limit) {
    // Prose's apostrophes have no closing quote on a long line: sixteen
    // bytes a step to the next byte that matters.
    k = FindFirstOfFour(text, k, limit, '\n', q, escape, escape);
    // A newline met first means that the quote has no partner on its line. Commands then takes it
    // as an ordinary byte, so "don't" stays one word and does not swallow the text that follows
    // it.
    if (k >= limit || p[k] == '\n') return std::string_view::npos;
    if (p[k] == q) return k;
    // Passes over the backslash and the byte it escapes. In "a\"b" counted from the opening quote
    // at 0, the backslash at 2 moves the search to 4, and the close is found at 5. An escaped
    // newline is passed over the same way, so a double-quoted word may run on over a continued
    // line. A backslash that is the last byte before the limit moves by one.
    k += k + 1 < limit ? 2 : 1;  // An escaped byte.
  }
  return std::string_view::npos;
}

// The length of an element's tag at text[i] ('<'): "<command>",
// "</arguments>", "<br/>", "<code class=\"language-sh\">"; 0 when none. A
// build or CI file holds a command as an element's text, and a page as a
// code element's, and their tags end the command as a line's ends do.
// (Only a closing tag ends a word: "-p<password>" is a placeholder glued
// to its flag.)
std::size_t ElementTagAt(std::string_view text, std::size_t i, std::size_t to) {
  // Moves along the tag without copying: an optional slash, the name, attributes, an optional
  // slash and the closing bracket. Anything that does not fit gives 0, and the caller then treats
  // the "<" as a redirection or a plain byte.
  std::size_t k = i + 1;
  if (k < to && text[k] == '/') ++k;
  const std::size_t name = k;
  while (k < to && k - name < 64 &&
         ((text[k] >= 'a' && text[k] <= 'z') || (text[k] >= 'A' && text[k] <= 'Z') ||
          (k > name && ((text[k] >= '0' && text[k] <= '9') || text[k] == '.' || text[k] == '-' ||
                        text[k] == '_' || text[k] == ':')))) {
    ++k;
  }
  // No letter after "<" means no tag. This is what leaves "< file", "<<EOF" and "<<<" to be read
  // as redirections and input.
  if (k == name) return 0;
  // Attributes whose values are single words (<code class="language-sh">):
  // a value with a blank may hold the command itself, read as a word.
  while (k < to && text[k] == ' ' && text[name - 1] != '/') {
    // One attribute for each turn, entered when a blank follows and the tag is not a closing one.
    // The length bounds of 64 and 256 bytes keep a stray "<" in a long text from being followed
    // far.
    std::size_t a = k + 1;
    while (a < to && a - k < 64 &&
           ((text[a] >= 'a' && text[a] <= 'z') || (text[a] >= 'A' && text[a] <= 'Z') ||
            text[a] == '-' || text[a] == '_' || text[a] == ':')) {
      ++a;
    }
    // An attribute needs a name, an equals sign and an opening quote. Without all three this is
    // more likely a redirection with words after it than a tag, so the whole test fails.
    if (a == k + 1 || a + 1 >= to || text[a] != '=' ||
        (text[a + 1] != '"' && text[a + 1] != '\'')) {
      return 0;
    }
    const char q = text[a + 1];
    std::size_t v = a + 2;
    while (v < to && v - a < 256 && text[v] != q && text[v] != ' ' && text[v] != '\n') ++v;
    // The value scan also stops at a blank or a newline, so a value of several words ends here
    // with no closing quote and the element is not skipped as a tag. Its value can then be read as
    // a quoted command.
    if (v >= to || text[v] != q) return 0;
    k = v + 1;
  }
  if (k < to && text[k] == '/') ++k;
  // The length counts both brackets, so the caller can step straight past the tag: "<br/>" gives
  // 5.
  return k < to && text[k] == '>' ? k + 1 - i : 0;
}

// The length of the character reference for a quote at text[i] ('&'),
// as an XML attribute writes a quote inside its value: "&quot;", "&apos;",
// "&#34;", "&#39;"; 0 when none.
std::size_t QuoteEntityAt(std::string_view text, std::size_t i) {
  // The comparison is cut at the end of the text, so a reference that is broken off there does not
  // match. `i` must not lie past the end of the text.
  for (std::string_view e : {"&quot;", "&apos;", "&#34;", "&#39;"}) {
    if (text.compare(i, e.size(), e) == 0) return e.size();
  }
  return 0;
}

// Splits text[from, to) into commands of words by the shell's rules,
// stopping at the end of the first command that ends past `stop_after`
// (where it sets `stopped`).
std::vector<std::vector<Word>> Commands(std::string_view text, std::size_t from, std::size_t to,
                                        std::size_t stop_after, std::size_t& stopped) {
  // Stands unless a command ends past `stop_after`: the caller then learns that the whole range
  // was read and keeps this as its new `done`.
  stopped = to;
  // There is a last command to append to from the beginning. It is removed again at the end if
  // nothing was put into it, so the result can be empty.
  std::vector<std::vector<Word>> out(1);
  Word w;
  bool in_word = false;
  // Ends the current word, if one is open. `in_word` and not the value's length says whether there
  // is one, so an argument written as a pair of quotes with nothing between them still counts as a
  // word and the arguments after it keep their positions.
  const auto finish = [&] {
    if (in_word) out.back().push_back(std::move(w));
    w = Word();
    in_word = false;
  };
  // Adds one byte, opening the word at that byte if none is open. Branches that want the word to
  // begin earlier, at a quote or a backslash, set `begin` and `in_word` before they call it.
  const auto put = [&](char c, std::size_t at) {
    if (!in_word) {
      w.begin = at;
      in_word = true;
    }
    w.Push(c, at);
    w.end = at + 1;
  };
  std::size_t i = from;
  while (i < to) {
    const char c = text[i];
    if (c == '\\' && i + 1 < to) {
      // A backslash before a newline ends the word but not the command, so "docker login \" and
      // "-p pw" on the next line are read as one command with all its arguments.
      if (text[i + 1] == '\n') {  // A continued line.
        finish();
        i += 2;
        continue;
      }
      // The word begins at the backslash, so its range covers everything that was written. The
      // byte after it then stands one place further than the value's length says, which makes Push
      // keep explicit places.
      if (!in_word) {
        w.begin = i;
        in_word = true;
      }
      put(text[i + 1], i + 1);
      w.end = i + 2;
      i += 2;
      continue;
    }
    // A quote written as a character reference quotes as the quote does,
    // up to the same reference.
    if (const std::size_t ref = c == '&' ? QuoteEntityAt(text, i) : 0; ref > 0) {
      // The search for the closing reference stays on the physical line, as ClosingQuote's does.
      // With no newline ahead, the minimum turns "not found" into `to`.
      const std::size_t line_end = std::min(to, text.substr(0, to).find('\n', i));
      // Just the same spelling closes it: a value opened by "&quot;" is not closed by "&#34;".
      // When none is found the "&" is handled below, where it ends the command.
      const std::size_t close = text.substr(0, line_end).find(text.substr(i, ref), i + ref);
      if (close != std::string_view::npos) {
        if (!in_word) {
          w.begin = i;
          in_word = true;
        }
        w.quoted = true;
        // The bytes between the references are taken as they stand, with no escapes. They lie past
        // the opening reference, so the first of them already switches the word to explicit
        // places.
        for (std::size_t k = i + ref; k < close; ++k) put(text[k], k);
        w.end = close + ref;
        i = close + ref;
        continue;
      }
    }
    // Filled by the condition below when a tag stands here, and used after it to step past the
    // whole tag and not a single byte.
    std::size_t tag = 0;
    if (c == '\n' || ArgEndsCommand(c) ||
        (c == '<' && (!in_word || (i + 1 < to && text[i + 1] == '/')) &&
         (tag = ElementTagAt(text, i, to)) > 0)) {
      finish();
      // The open word was finished first, so the command around `stop_after` is complete when
      // reading stops. With "a; mysql -pX; b" and `stop_after` at "mysql", the first semicolon
      // lies before it and the second one stops the loop.
      if (i > stop_after) {
        stopped = i;
        break;
      }
      // A separator after another one opens no second command: in "a && b" the first "&" opens one
      // and the second finds it still empty. Neighbours in the result are therefore neighbours in
      // the text, which TakePiped counts on when it looks at the command before.
      if (!out.back().empty()) out.emplace_back();
      i += tag > 0 ? tag : 1;
      continue;
    }
    if (ArgIsBlank(c)) {
      finish();
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A quote with no partner on its line falls through to the plain bytes below and becomes
      // part of the word.
      const std::size_t close = ClosingQuote(text, i, to);
      if (close != std::string_view::npos) {
        if (!in_word) {
          w.begin = i;
          in_word = true;
        }
        // The word stays open after the closing quote, so pieces written side by side, as in
        // -p'a'"b", make one word as they do in the shell.
        w.quoted = true;
        // The quoted bytes by runs between backslashes, each escape a
        // byte of its own (single quotes escape nothing).
        for (std::size_t k = i + 1; k < close;) {
          // In double quotes the run ends at the next backslash, or at the closing quote when
          // there is none; in single quotes it is everything up to the close.
          const std::size_t slash = c == '"' ? FindStop<'\\'>(text, k, close) : close;
          w.PushRun(text, k, slash - k);
          if (slash >= close) break;
          k = slash;
          // Inside double quotes the shell drops a backslash before these four bytes and keeps it
          // before any other: "a\"b" gives a"b, while "a\tb" keeps both the backslash and the t.
          if (k + 1 < close && (text[k + 1] == '"' || text[k + 1] == '\\' || text[k + 1] == '$' ||
                                text[k + 1] == '`')) {
            ++k;
          }
          // Pushes the escaped byte at its own place, or the backslash itself when it escapes
          // nothing.
          w.Push(text[k], k);
          ++k;
        }
        w.end = close + 1;
        i = close + 1;
        continue;
      }
    }
    // This byte and the plain ones after it, at once.
    std::size_t j = i + 1;
    while (j < to && !kArgSpecial[static_cast<unsigned char>(text[j])]) ++j;
    if (!in_word) {
      w.begin = i;
      in_word = true;
    }
    // The byte at `i` is taken whatever it is, and the run after it stops at the next special one.
    // This carries the loop past a special byte no branch above wanted, such as an unpaired quote,
    // a "<" that opens no tag or a backslash at the very end.
    w.PushRun(text, i, j - i);
    w.end = j;
    i = j;
  }
  // The last word may run up to `to` with no separator after it.
  finish();
  // A text that ends in a separator leaves an empty command behind. Without it, the callers can
  // count on each command holding at least one word.
  if (out.back().empty()) out.pop_back();
  return out;
}

// The tool a word runs: its name after any directory, and after a Make
// recipe's marks that silence its echo ("@mysql ...") or run it under -n.
std::string_view BaseName(std::string_view v) {
  while (v.size() > 1 && (v[0] == '@' || v[0] == '+')) v.remove_prefix(1);
  // Cuts at the last slash after the Make marks are gone, so "/usr/bin/mysql" gives "mysql" and
  // "@vscode/vsce" gives "vsce". A backslash does not cut.
  const std::size_t slash = v.rfind('/');
  if (slash != std::string_view::npos) v.remove_prefix(slash + 1);
  // Lets a tool be found with or without its Windows ending: "plink.exe" is looked up as "plink".
  if (v.ends_with(".exe")) v.remove_suffix(4);
  return v;
}

// Maps a tool's name to the indexes of its entries in CommandTools, in the table's order. The keys
// are views of the table's own strings, which holds because the table stays for the life of the
// process. Lookup is by exact case, so a name that should match in two spellings is listed twice,
// as ConvertTo-SecureString is.
const std::unordered_map<std::string_view, std::vector<std::size_t>>& ToolsByName() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::vector<std::size_t>>();
    const auto& tools = CommandTools();
    for (std::size_t i = 0; i < tools.size(); ++i) {
      // Each name of an entry adds that entry's index, so a name shared by several entries ends up
      // with all of them. A name given twice in one entry would run that entry twice on each
      // command.
      for (std::string_view n : tools[i].names) (*m)[n].push_back(i);
    }
    return m;
  }();
  return *map;
}

bool EndsWithFolded(std::string_view s, std::string_view tail) {
  return EndsWithFoldAscii(s, tail);
}

// Where findings go during one reading: the list to append to, the type to stamp on them and the
// text the words were cut from. It holds a reference to the list, so it must not outlive it. Take
// is the common gate for values; cookies are judged by TakeCookies and appended directly.
struct Sink {
  std::vector<Match>& out;
  std::string_view type;
  std::string_view text = {};  // The whole text, for a here-document's lines.
  // Masks value[b, e) of `w` when it is a literal secret.
  void Take(const Word& w, std::size_t b, std::size_t e, bool any_literal) {
    // An empty or out-of-range piece gives nothing, so callers may pass the offset just after a
    // separator without checking that something follows it: "admin:" leaves an empty password
    // here.
    if (b >= e || e > w.value.size()) return;
    std::string_view v = std::string_view(w.value).substr(b, e - b);
    // Blanks at the end are cut from the value and from the range that gets masked. Blanks at the
    // beginning stay.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
      v.remove_suffix(1);
      --e;
    }
    // A lone "-" tells many tools to read the value from standard input, so it is no secret.
    if (v.empty() || v == "-") return;
    // The tests that tell a secret from a reference, a file or a word of prose; `any_literal`
    // skips them all. A "$" by itself is not refused in this block's own searches, since passwords
    // hold it ("Sup3r$ecret"); what they look for is "$(" or "${" anywhere in the value.
    if (!any_literal) {
      // A command's argument is no code: "s.Xk29…" is a token, not a
      // member, so it is judged as a quoted value is.
      if (ProseWord(v) || !LiteralPassword(v, true)) return;
      // A command substitution or a variable anywhere in it.
      if (v.find("$(") != std::string_view::npos || v.find("${") != std::string_view::npos) return;
      // A file the tool reads the value from (the AWS CLI's file:// and
      // fileb://), or a keychain item or variable it names (Apple's
      // "@keychain:" and "@env:").
      if (v.starts_with("file://") || v.starts_with("fileb://") || v.starts_with("@keychain:") ||
          v.starts_with("@env:")) {
        return;
      }
      // "@FILE", as drone, gh and curl read a value from a file: a path, or
      // a name with a file's extension ("@pw.txt").
      if (v.size() > 1 && v[0] == '@') {
        // The dot counts when two to four lower-case letters follow it to the end. In "@pw.txt"
        // the dot is at 3 of 7 bytes, and the 4 bytes from it on lie within 3 to 5. A password
        // that merely begins with "@" and has no such ending or slash goes on to be masked.
        const std::size_t dot = v.rfind('.');
        const bool extension = dot != std::string_view::npos && v.size() - dot >= 3 &&
                               v.size() - dot <= 5 &&
                               std::all_of(v.begin() + static_cast<std::ptrdiff_t>(dot) + 1,
                                           v.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (v.find('/') != std::string_view::npos || extension) return;
      }
    }
    // The end is the place of the last byte plus one, not the place of the byte after it: a
    // closing quote may follow, or there may be no further byte to ask for. For -p'a b' at 10 the
    // range is 13 to 16, which leaves the quotes in the text.
    out.push_back({static_cast<std::int64_t>(w.At(b)), static_cast<std::int64_t>(w.At(e - 1) + 1),
                   std::string(type)});
  }
};

// Reads "name=value; name=value" from offset `from` of the word and keeps the values SessionCookie
// accepts. With `first_only` it stops after the first pair.
void TakeCookies(const Word& w, std::size_t from, Sink& sink, bool first_only) {
  const std::string& v = w.value;
  if (v.find('=', from) == std::string::npos) return;  // A cookie file.
  std::size_t i = from;
  while (i < v.size()) {
    // A pair runs to the next semicolon or to the end of the word, so the last pair needs none.
    std::size_t semi = v.find(';', i);
    if (semi == std::string::npos) semi = v.size();
    std::size_t b = i;
    while (b < semi && (v[b] == ' ' || v[b] == '\t')) ++b;
    // The equals sign must stand before the pair's own semicolon. In "flag; sid=x" the first
    // search finds the sign of the second pair, and the comparison keeps "flag; sid" from being
    // taken as a name.
    const std::size_t eq = v.find('=', b);
    if (eq != std::string::npos && eq < semi) {
      const std::string_view name = std::string_view(v).substr(b, eq - b);
      std::size_t ve = semi;
      while (ve > eq + 1 && v[ve - 1] == ' ') --ve;
      // May be empty, when nothing stands after the equals sign. SessionCookie refuses an empty
      // value, which keeps the range below from starting after it ends.
      const std::string_view value = std::string_view(v).substr(eq + 1, ve - eq - 1);
      if (SessionCookie(name, value)) {
        // Cookies get their own type and not the sink's, since the command is just where this one
        // was written.
        sink.out.push_back({static_cast<std::int64_t>(w.At(eq + 1)),
                            static_cast<std::int64_t>(w.At(ve - 1) + 1), std::string(kCookieType)});
      }
    }
    if (first_only) return;
    i = semi + 1;
  }
}

// Takes the secret out of a word in which the value begins at `off`: 0 for a word of its own, the
// flag's length for a glued value, one more after "--flag=". `carry` says which part of the value
// is the secret; each branch finds that part and leaves the judgement to Sink::Take or
// TakeCookies.
void TakeCarried(const Word& w, std::size_t off, Carry carry, Sink& sink) {
  const std::string& v = w.value;
  // An offset equal to the size is allowed and means an empty value, which the branches below turn
  // into no finding.
  if (off > v.size()) return;
  const std::size_t n = v.size();
  // Takes everything after the first separator to the end of the word, so a password may hold the
  // separator too: "deploy:a:b" gives "a:b". Without a separator there is a user name alone, and
  // nothing is taken.
  const auto after = [&](char sep) {
    const std::size_t k = v.find(sep, off);
    if (k != std::string::npos) sink.Take(w, k + 1, n, false);
  };
  switch (carry) {
    case Carry::kWhole:
      sink.Take(w, off, n, false);
      return;
    case Carry::kAfterColon: {
      // The colon of a URL's scheme separates no account from its password. This keeps "bundle
      // config set" from taking "//gems.mirror.local" out of a mirror's address.
      if (std::string_view(v).substr(off).find("://") != std::string_view::npos) return;
      // "KEY:" with no password: the API key given as the user, as the
      // APIs that take one by basic authentication document it.
      const std::size_t colon = v.find(':', off);
      // The colon must be the last byte with something before it, and that something must look
      // generated. "admin:" fails the last test and goes on to the plain rule, which finds nothing
      // after the colon.
      if (colon != std::string::npos && colon + 1 == n && colon > off &&
          LooksGenerated(std::string_view(v).substr(off, colon - off))) {
        sink.Take(w, off, colon, false);
        return;
      }
      after(':');
      return;
    }
    case Carry::kAfterPercent:
      after('%');
      return;
    case Carry::kAfterComma:
      after(',');
      return;
    case Carry::kAfterSlash:
      after('/');
      return;
    case Carry::kAfterEquals:
      after('=');
      return;
    case Carry::kSlashPass: {
      const std::string_view s = std::string_view(v).substr(off);
      // A slash at the beginning means that no user is named, as in "/ as sysdba" and "/nolog", so
      // there is no password either.
      if (s.empty() || s[0] == '/' || s.find("://") != std::string_view::npos) return;
      const std::size_t slash = s.find('/');
      if (slash == std::string_view::npos) return;
      // The password ends at the first "@" after the slash, where the database's name begins. In
      // "scott/T1ger!x@ORCLPDB1" the slash is at 5 and the "@" at 13, so bytes 6 to 12, "T1ger!x",
      // are taken.
      std::size_t stop = s.find('@', slash);
      if (stop == std::string_view::npos) stop = s.size();
      sink.Take(w, off + slash + 1, off + stop, false);
      return;
    }
    case Carry::kPassSource:
      // Of the ways openssl and the Android signing tools name a password's source, this one holds
      // the password itself; 5 is the length of "pass:". Values such as "env:NAME" and "file:PATH"
      // name a place and give nothing.
      if (std::string_view(v).substr(off).starts_with("pass:")) sink.Take(w, off + 5, n, false);
      return;
    case Carry::kCookies:
      TakeCookies(w, off, sink, false);
      return;
    case Carry::kForm: {
      // A file ("@data.json") or a document is no form.
      if (off >= n || v[off] == '@' || v[off] == '{' || v[off] == '[') return;
      // Goes through the pairs between "&" signs and takes the values whose names are credentials.
      // In "username=bob&password=F0rm.pw_X1" the first pair ends at 12, the second begins at 13,
      // and its value begins at 22. A single pair without "&", as --build-arg has, is the same
      // loop run once.
      std::size_t i = off;
      while (i < n) {
        std::size_t amp = v.find('&', i);
        if (amp == std::string::npos) amp = n;
        // The sign must come before the pair's own "&"; otherwise the name would run over into the
        // next pair.
        const std::size_t eq = v.find('=', i);
        if (eq != std::string::npos && eq < amp &&
            KindOfCredentialName(std::string_view(v).substr(i, eq - i)) != CredentialName::kNone) {
          sink.Take(w, eq + 1, amp, false);
        }
        // At the last pair `amp` is the word's length, so this moves past the end and stops the
        // loop.
        i = amp + 1;
      }
      return;
    }
    case Carry::kHeader: {
      const std::size_t colon = v.find(':', off);
      if (colon == std::string::npos) return;
      // Header names have no case, so the comparisons below are made on a lower-case copy, while
      // the value is taken from the word as written.
      const std::string name = ToLowerAscii(std::string_view(v).substr(off, colon - off));
      std::size_t b = colon + 1;
      while (b < n && (v[b] == ' ' || v[b] == '\t')) ++b;
      // A Cookie header is a list of pairs judged one by one, so "theme=dark" beside a session's
      // id is left in the text.
      if (name == "cookie") {
        TakeCookies(w, b, sink, false);
        return;
      }
      if (name == "authorization" || name == "proxy-authorization") return;
      // The credential names every other syntax is judged by ("X-Api-Key",
      // "X-Auth-Token", "X-Client-Secret"), and a session's id, which a
      // header carries as a cookie would.
      if (KindOfCredentialName(name) != CredentialName::kNone ||
          name.find("session") != std::string::npos) {
        sink.Take(w, b, n, false);
      }
      return;
    }
  }
}

// Whether the tool at words[at] runs the command: only variables, sudo and
// its like, or a container's exec stand before it. Prose names tools too
// ("the vault login page"), and a positional argument has no flag to say
// what it is.
bool RunsCommand(const std::vector<Word>& words, std::size_t at) {
  static constexpr WordList kPrefixes = {"sudo",    "doas",    "env",    "time",  "nohup", "exec",
                                         "command", "builtin", "nice",   "xargs", "watch", "$",
                                         "#",       "%",       ">",      "PS>",   "run",   "--",
                                         "stdbuf",  "timeout", "ionice", "{",     "-"};
  // True for the one word after an option such as sudo's -u, which is a user's or a group's name
  // that no other test would accept: "sudo -u postgres psql" passes "postgres" because of it.
  bool after_user_flag = false;
  for (std::size_t k = 0; k < at; ++k) {
    const std::string& v = words[k].value;
    // The loop goes from left to right, so this is reached when each word before it was accepted.
    // What follows, such as options or a container's name, is then not looked at any more.
    if (v == "exec" || v == "--") return true;
    // PowerShell's assignment of what the command returns: "$pw = ...".
    if (v == "=" && k > 0 && words[k - 1].value.starts_with("$")) continue;
    // The other half of the assignment: the variable before its "=" is passed when the next word
    // is that sign, and the sign itself by the test above.
    if (v.size() > 1 && v[0] == '$' && k + 1 < at && words[k + 1].value == "=") continue;
    const bool prefix =
        std::find(std::begin(kPrefixes), std::end(kPrefixes), v) != std::end(kPrefixes);
    // An assignment in front of a command, "PGPASSWORD=x psql". A word that begins with the sign,
    // or with a dash like "--opt=value", does not count as one; the latter passes as a flag.
    const bool assignment = v.find('=') != std::string::npos && v[0] != '=' && v[0] != '-';
    const bool flag = v.size() > 1 && v[0] == '-';
    // Numbers are arguments of the prefixes, as in "timeout 30 mysql". The test also holds for a
    // word without any bytes.
    const bool digits =
        std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A shell's prompt pasted with its command: "dev@build:~/app$", "root@db:/#",
    // after a virtual environment's "(venv)".
    const bool prompt = v.size() > 2 &&
                        std::string_view("$#%>").find(v.back()) != std::string_view::npos &&
                        v.find_first_of("@:~") != std::string::npos;
    const bool venv = k == 0 && v.size() > 2 && v.front() == '(' && v.back() == ')';
    if (!(prefix || assignment || flag || after_user_flag || digits || prompt || venv)) {
      return false;
    }
    // Set anew from each word, so the allowance reaches exactly one word further.
    after_user_flag = v == "-u" || v == "-g" || v == "--user" || v == "-s";
  }
  return true;
}

// Whether the tool at words[at] reads its secret on its input in this
// command: always, or only with a flag that says so (sudo -S).
bool ReadsStdinHere(const ToolEntry& tool, const std::vector<Word>& words, std::size_t at) {
  // The subcommand that reads it: "docker secret create", not "docker run".
  std::size_t from = at + 1;
  // The subcommand's words must appear in their order, but other words may stand between them, so
  // global options in front of the subcommand do no harm.
  for (std::string_view s : tool.sub) {
    while (from < words.size() && words[from].value != s) ++from;
    if (from == words.size()) return false;
    ++from;
  }
  // An entry without such flags describes a tool that takes its secret on the input by default,
  // like chpasswd or kinit.
  if (tool.stdin_flags.empty()) return true;
  for (std::size_t k = at + 1; k < words.size(); ++k) {
    const std::string& v = words[k].value;
    // Three ways to match: the whole word, the end of a word for a flag that begins with "=", and
    // a letter within a cluster. The cluster must be letters in either case, but the letter looked
    // for keeps its case: "-rs" holds "-s", while "-rS" does not.
    for (std::string_view f : tool.stdin_flags) {
      // A flag that begins with "=" is the end of an option's value that
      // names the input ("--from-file=KEY=/dev/stdin").
      if (f.starts_with('=') ? v.ends_with(f) : v == f) return true;
      // A flag of one letter also in a cluster of them ("read -rs").
      if (f.size() == 2 && f[0] == '-' && v.size() > 2 && v[0] == '-' && v[1] != '-' &&
          !words[k].quoted &&
          std::all_of(v.begin() + 1, v.end(),
                      [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }) &&
          v.find(f[1]) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// Whether a flag of `tool.secret_when` marks the command's value secret:
// given alone or with a value that is not false ("--secret true",
// "--secret=true", "--secret"; not "--secret false").
bool MarkedSecretHere(const ToolEntry& tool, const std::vector<Word>& words, std::size_t at) {
  // The values that switch a mark off. Anything else after the flag, another flag included, leaves
  // it on.
  const auto falsy = [](std::string_view v) {
    return EqualFoldAscii(v, "false") || v == "0" || EqualFoldAscii(v, "no");
  };
  for (std::size_t k = at + 1; k < words.size(); ++k) {
    const std::string_view v = words[k].value;
    for (std::string_view f : tool.secret_when) {
      if (v.size() > f.size() && v.starts_with(f) && v[f.size()] == '=') {
        if (!falsy(v.substr(f.size() + 1))) return true;
      } else if (v == f) {
        // A flag at the end of the command has no value to deny it. If the next word does deny it,
        // the search goes on, so a later mark can still count.
        if (k + 1 >= words.size() || !falsy(words[k + 1].value)) return true;
      }
    }
  }
  return false;
}

// Applies `tool` to the words of a command after its name at words[at].
void ApplyTool(const ToolEntry& tool, const std::vector<Word>& words, std::size_t at, Sink& sink) {
  // An entry with `secret_when` gives nothing unless the mark is present; its variables and flags
  // are skipped too. This keeps "az pipelines variable create --name REGION --value westeurope"
  // from being read as a secret.
  if (!tool.secret_when.empty() && !MarkedSecretHere(tool, words, at)) return;
  // Worked out once and asked for before positions and input are trusted. Flags and variables are
  // taken without it, since they say by their own name what their value is.
  const bool runs = RunsCommand(words, at);
  // Variables set in front of the command.
  for (std::size_t k = at; k-- > 0;) {
    const std::string& v = words[k].value;
    const std::size_t eq = v.find('=');
    // Goes back from the tool over the assignments directly before it and stops at the first word
    // that is none, so a variable further to the left belongs to something else. In
    // "REDISCLI_AUTH=Zx9vQ2mLp redis-cli" this reads the one word and ends.
    if (eq == std::string::npos || eq == 0) break;
    const std::string_view name = std::string_view(v).substr(0, eq);
    for (std::string_view e : tool.env) {
      if (name == e) sink.Take(words[k], eq + 1, v.size(), false);
    }
  }
  // The subcommand's words, in order.
  std::size_t positional_from = at + 1;
  for (std::string_view s : tool.sub) {
    std::size_t k = positional_from;
    while (k < words.size() && words[k].value != s) ++k;
    // Without its subcommand the entry does not apply. The variables were read above before this
    // test, so VAULT_TOKEN in front of "vault kv get" is found although the entry asks for
    // "login".
    if (k == words.size()) return;
    positional_from = k + 1;
  }
  // Counts from 1 as the table's `positions` do. Flags, their values, redirections, the subcommand
  // and whatever stands before it are not counted.
  int position = 0;
  // Learned from unmatched clusters of short flags: the first says that the command gives a
  // password as an argument (htpasswd -b), the second that one leading argument is absent
  // (htpasswd -n).
  bool has_letter = false, drops_first = false;
  // Indexes into `words` of the counted positions, kept because a rule such as htpasswd's can be
  // decided after all the flags were seen.
  std::vector<std::size_t> positionals;
  const auto is_valued = [&](std::string_view f) {
    return std::find(tool.valued.begin(), tool.valued.end(), f) != tool.valued.end();
  };
  // Starts right after the tool's name and not after the subcommand, so flags between the two are
  // read as well. A value taken together with its flag is stepped over and is not tested as a word
  // of its own.
  for (std::size_t k = at + 1; k < words.size(); ++k) {
    const Word& w = words[k];
    const std::string& v = w.value;
    // A later tool of the table reads its own arguments; a word of this
    // tool's subcommand ("npm config set") is none.
    if (k > at + 1 && !w.quoted && ToolsByName().count(BaseName(v)) &&
        std::find(tool.sub.begin(), tool.sub.end(), v) == tool.sub.end()) {
      // In "sudo -u root redis-cli -a pw" the sudo entry stops at "redis-cli", whose own turn in
      // ReadCommands reads the rest. The word directly after the tool's name is exempt from this
      // test.
      break;
    }
    // A here-string is the input of a tool that reads its secret there.
    if (v == "<<<" && !w.quoted) {
      if (tool.reads_stdin && runs && k + 1 < words.size() && ReadsStdinHere(tool, words, at)) {
        TakeCarried(words[k + 1], 0, tool.stdin_carry, sink);
      }
      // The word after "<<<" is input and not an argument, whether or not it was read, so it must
      // not move the count of positions.
      ++k;
      continue;
    }
    // A here-document is the input too: its lines up to the delimiter.
    if (!w.quoted && v.starts_with("<<") && v != "<<<" && tool.reads_stdin && runs &&
        !sink.text.empty() && ReadsStdinHere(tool, words, at)) {
      // The delimiter without "<<" and the dash of "<<-". When it stands as a word of its own, "<<
      // EOF", the next word gives it.
      std::string_view delim = std::string_view(v).substr(2);
      if (delim.starts_with("-")) delim.remove_prefix(1);
      std::size_t body = std::string_view::npos;
      if (delim.empty() && k + 1 < words.size()) delim = words[k + 1].value;
      while (!delim.empty() && (delim.front() == '\'' || delim.front() == '"'))
        delim.remove_prefix(1);
      while (!delim.empty() && (delim.back() == '\'' || delim.back() == '"'))
        delim.remove_suffix(1);
      // The body begins after the newline that ends the command's line. `w.end` is a place in the
      // sink's text, which is why this branch needs that text to be the one the words were cut
      // from.
      if (!delim.empty()) body = sink.text.find('\n', w.end);
      // At most 8 lines are read, so a missing delimiter does not draw the rest of the text in.
      // `body` stands at the newline before the line to read, and turns to npos at the end of the
      // text.
      for (int lines = 0; body != std::string_view::npos && lines < 8; ++lines) {
        const std::size_t b = body + 1;
        std::size_t e = sink.text.find('\n', b);
        if (e == std::string_view::npos) e = sink.text.size();
        std::string_view line = sink.text.substr(b, e - b);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Indentation is passed over both for the comparison with the delimiter and for the value,
        // since "<<-" and commands inside YAML indent these lines.
        std::size_t lb = 0;
        while (lb < line.size() && (line[lb] == ' ' || line[lb] == '\t')) ++lb;
        if (line.substr(lb) == delim) break;
        // A word made by hand from bytes that stand together in the text, so it needs no map:
        // begin + k is right for each byte. In "deploy:Here!doc9" the tool's `stdin_carry` then
        // picks "Here!doc9" after the colon.
        Word lw;
        lw.begin = b + lb;
        lw.value = std::string(line.substr(lb));
        lw.end = b + line.size();
        TakeCarried(lw, 0, tool.stdin_carry, sink);
        body = e < sink.text.size() ? e : std::string_view::npos;
      }
      continue;
    }
    // A redirection names a file, no argument: "< pw.txt", "> out.pem".
    if (!w.quoted && (v[0] == '<' || v[0] == '>' || v == "2>" || v == "2>>" || v == "&>")) {
      // When the operator stands alone the file is the next word, which is skipped too. When it is
      // glued, as in ">out.pem", the word already holds the file.
      if (v == "<" || v == ">" || v == ">>" || v == "2>" || v == "2>>" || v == "&>") ++k;
      continue;
    }
    // Two bytes at least, so a lone "-" is not a flag. A slash opens a flag just for tools with
    // Windows switches and just before a letter; for the others "/etc/passwd" must stay an
    // argument.
    const bool flag =
        v.size() >= 2 &&
        (v[0] == '-' || (v[0] == '/' && tool.windows_switches &&
                         ((v[1] >= 'a' && v[1] <= 'z') || (v[1] >= 'A' && v[1] <= 'Z'))));
    if (flag && v != "--") {
      // Exact flags first, then "--flag=value", then a value glued to a
      // flag of one letter ("-pSECRET", "/p:SECRET"): "-password" is a flag
      // of its own, not "-p" with "assword".
      bool matched = false;
      for (const FlagCarry& f : tool.flags) {
        if (v != f.flag) continue;
        matched = true;
        // A tool that asks for the password takes no value from the next word: in "mysql -u root
        // -p appdb" the flag matches, nothing is taken and "appdb" remains an argument. A next
        // word that begins with a dash is another flag unless it was quoted, since a quoted one
        // can be a password that begins so.
        if (!f.glued_only && !f.equals_only && k + 1 < words.size() &&
            !(words[k + 1].value.starts_with("-") && !words[k + 1].quoted)) {
          TakeCarried(words[k + 1], 0, f.carry, sink);
          // Steps over the value, so that it is neither counted as a position nor tested as a
          // flag.
          ++k;
        }
        break;
      }
      for (const FlagCarry& f : tool.flags) {
        if (matched) break;
        // The value after "=" in the same word. Flags of two bytes are left out, so this serves
        // long ones: for "--password=hunter2Pw" the value begins at 11, the flag's 10 bytes and
        // the sign. `separate_only` entries skip it, as their value stands in the next word.
        if (!f.glued_only && !f.separate_only && v.size() > f.flag.size() &&
            v.starts_with(f.flag) && v[f.flag.size()] == '=' && f.flag.size() > 2) {
          matched = true;
          TakeCarried(w, f.flag.size() + 1, f.carry, sink);
        }
      }
      for (const FlagCarry& f : tool.flags) {
        if (matched) break;
        // The value glued to the flag: "-pS3cr3tRoot" from 2, "/pass:Cmdk3y!pw" from 6, and "-hp"
        // because its entry is marked `glued_only`. `separate_only` is what keeps openssl's "-k"
        // from reading "-keyout" as a key "eyout". The first entry that fits wins, so the order of
        // the flags in the table matters where one begins another.
        if (!f.equals_only && !f.separate_only && v.size() > f.flag.size() &&
            v.starts_with(f.flag) &&
            (f.flag.size() == 2 || f.flag.ends_with(":") || f.glued_only) &&
            !f.flag.starts_with("--")) {
          matched = true;
          TakeCarried(w, f.flag.size(), f.carry, sink);
        }
      }
      // Flags with a secret were handled above. What remains is looked through for the letters the
      // entry watches, and an option with a plain value takes that value along.
      if (!matched) {
        if (tool.last_positional_with != 0 && v[0] == '-' && v[1] != '-' &&
            v.find(tool.last_positional_with) != std::string::npos) {
          has_letter = true;
        }
        if (tool.drops_first_with != 0 && v[0] == '-' && v[1] != '-' &&
            v.find(tool.drops_first_with) != std::string::npos) {
          drops_first = true;
        }
        // Without this the value would count as a position: in "oathtool --totp --base32 -d 6
        // SECRET" the 6 would be position 1 in place of the secret. An option missing from
        // `valued` therefore shifts the positions after it.
        if (is_valued(v) && k + 1 < words.size()) ++k;
      }
      continue;
    }
    // Words up to and including the subcommand are no positions, and in a sentence that merely
    // names the tool no word is.
    if (k < positional_from || !runs) continue;
    // For "net use", the "*" that asks for the password and a drive such as "Z:" are not counted.
    // The password is then position 2 both in "net use \\fs01\share PW" and in "net use Z:
    // \\fs01\share PW".
    if (tool.windows_switches && !w.quoted &&
        (v == "*" ||
         (v.size() == 2 && v[1] == ':' && ((v[0] | 0x20) >= 'a' && (v[0] | 0x20) <= 'z')))) {
      continue;
    }
    ++position;
    positionals.push_back(k);
    if (std::find(tool.positions.begin(), tool.positions.end(), position) != tool.positions.end()) {
      // Where the entry also reads "name=value" arguments, a word with "=" is left to the loop
      // below. In "vault login username=ops" position 1 is no token, and the whole word must not
      // be masked.
      if (!(tool.assigned.size() > 0 && v.find('=') != std::string::npos)) {
        TakeCarried(w, 0, tool.position_carry, sink);
      }
    }
    for (std::string_view a : tool.assigned) {
      const std::size_t eq = v.find('=');
      // The key is compared by its end and without case, so "//npm.corp/:_authToken=c0rpT0ken99"
      // is matched by "_authtoken". The first "=" splits the word, which leaves further ones in
      // the value.
      if (eq != std::string::npos && EndsWithFolded(std::string_view(v).substr(0, eq), a)) {
        sink.Take(w, eq + 1, v.size(), false);
      }
    }
    // A word that names the secret which follows it. The names are compared by their end, so
    // "dbPassword" is matched by "password" while "dbPasswordLength" is not.
    for (std::string_view name : tool.named_positionals) {
      // A name that ends with "." is the beginning of the word: a key of
      // the host it names ("http-basic.repo.corp").
      const bool prefix = name.ends_with('.');
      if ((prefix ? v.size() > name.size() &&
                        EqualFoldAscii(std::string_view(v).substr(0, name.size()), name)
                  : EndsWithFolded(v, name)) &&
          k + 1 < words.size()) {
        // The value after the name; for a subcommand or a key that names a
        // user first (rabbitmqctl add_user NAME PASSWORD, composer's
        // http-basic.HOST USER PASSWORD), the one after that.
        const bool user_first = name.find("_user") != std::string_view::npos ||
                                name == "change_password" || name == "http-basic.";
        // In "rabbitmqctl add_user deployer PW" the name is at k, the user at k + 1 and the
        // password at k + 2. If the command ends before that word, nothing is taken.
        const std::size_t vk = user_first ? k + 2 : k + 1;
        if (vk < words.size() && !words[vk].value.starts_with("-")) {
          TakeCarried(words[vk], 0, Carry::kWhole, sink);
        }
        // One name is enough for a word; a second that also fits would take the same value again.
        // `k` is not moved, so the value is still counted as a position on the next turn.
        break;
      }
    }
  }
  if (runs && has_letter && !positionals.empty()) {
    // From here on `at` is an index into `positionals` and hides the parameter of the same name.
    // The last one is used when the entry gives no `positional_at`.
    std::size_t at = positionals.size() - 1;
    if (tool.positional_at > 0) {
      // For "htpasswd -nbB alice Al1cePass" there is no file argument, so 3 becomes 2. A fixed
      // place is needed because prose can follow on the line: in "... admin Ht!pw2024 then reload
      // nginx" the last word is not the password.
      const int want = tool.positional_at - (drops_first ? 1 : 0);
      // Too few arguments mean that the password was not given, and nothing is taken in its place.
      if (want < 1 || static_cast<std::size_t>(want) > positionals.size()) return;
      at = static_cast<std::size_t>(want - 1);
    }
    TakeCarried(words[positionals[at]], 0, Carry::kWhole, sink);
  }
}

// For a tool that reads its secret on its input: the last argument of the
// echo or printf piped into it, the command before `words` in `commands`.
void TakePiped(std::string_view text, const std::vector<std::vector<Word>>& commands,
               std::size_t index, const ToolEntry& tool, Sink& sink) {
  if (index == 0) return;
  const std::vector<Word>& before = commands[index - 1];
  const std::vector<Word>& words = commands[index];
  // An echo needs at least one argument to write, so a command of a single word before the pipe
  // gives no input that can be read here.
  if (before.size() < 2 || words.empty()) return;
  // Passes over what may stand before the command's own name and then asks whether that name is
  // echo or printf.
  const auto echoes = [](const std::vector<Word>& c) {
    // After a shell's prompt ("$ echo pw | ..."), a key whose value is the
    // command (a CI step's "run:", a YAML list's "-"), or a prefix that
    // runs it with its options and variables (env -i PATH=..., xargs -r).
    std::size_t at = 0;
    bool prefixed = false;
    // Leaves two words unread, the name and one argument, so c[at] exists after the loop. No more
    // than six leading words are passed.
    while (at + 2 < c.size() && at < 6) {
      const std::string& v = c[at].value;
      const bool lead = v == "$" || v == "%" || v == "#" || v == "-" ||
                        (at == 0 && v.size() > 1 && v.back() == ':' && !c[at].quoted);
      const bool prefix = v == "env" || v == "xargs" || v == "sudo" || v == "nohup";
      // Options and assignments are passed once a prefix such as env or sudo was seen; without
      // one, a word with "=" or a dash is not accepted as a lead.
      const bool option = prefixed && ((v.size() > 1 && v[0] == '-') ||
                                       (v.find('=') != std::string::npos && v[0] != '='));
      if (!(lead || prefix || option)) break;
      prefixed = prefixed || prefix;
      ++at;
    }
    std::string_view lead = c[at].value;
    // The first command of a group: "(echo pw; echo pw) | smbpasswd -s".
    if (lead.starts_with("(")) lead.remove_prefix(1);
    lead = BaseName(lead);
    // The name alone is not enough: an argument must follow, since the last word is what the
    // caller takes.
    return c.size() >= at + 2 && (lead == "echo" || lead == "printf");
  };
  if (!echoes(before)) return;
  // Only a pipe joins them.
  const std::string_view between =
      text.substr(before.back().end, words.front().begin - before.back().end);
  // The text between the two commands shows what joined them, as Commands does not keep it. A ";"
  // or a newline passes no output on, and "||" runs the second command when the first fails.
  if (between.find('|') == std::string_view::npos || between.find("||") != std::string_view::npos) {
    return;
  }
  // The last word is the one taken, so the format of printf '%s\n' 'pw' is passed over, and so are
  // echo's options.
  TakeCarried(before.back(), 0, tool.stdin_carry, sink);
  // The echoes before it in the same group, apart by ";", each write a line
  // of the input (a password and its confirmation).
  for (std::size_t j = index - 1; j > 0 && j + 4 > index; --j) {
    // Looks back over at most three more echoes. In "(echo PW; echo PW) | smbpasswd -s" the tool
    // is command 2, the echo next to the pipe is 1, and this reaches 0.
    const std::vector<Word>& prev = commands[j - 1];
    if (prev.empty() || !echoes(prev)) break;
    const std::string_view gap =
        text.substr(prev.back().end, commands[j].front().begin - prev.back().end);
    // Just semicolons and blanks may stand between two echoes, with at least one semicolon. Any
    // other byte means that they are not in the same list, and the search ends.
    if (gap.find_first_not_of("; \t") != std::string_view::npos || gap.find(';') == gap.npos) {
      break;
    }
    TakeCarried(prev.back(), 0, tool.stdin_carry, sink);
  }
}

// A command line put together from pieces of the text: `joined` holds it,
// and map[k] where its byte k stands in the text.
struct Joined {
  // The command line as the shell would get it. It may hold bytes that no piece has, such as
  // blanks and quotes put in between.
  std::string text;
  // Has one entry for each byte of `text`, in step with it because Put is what adds to both. An
  // inserted byte gets the place of the piece it stands next to.
  std::vector<std::size_t> map;
  void Put(char c, std::size_t at) {
    text.push_back(c);
    map.push_back(at);
  }
  // Appends text[b, e) as one argument: quoted when it holds a blank or an
  // operator, the quotes standing where the piece's own ends stand.
  void PutArgument(std::string_view source, std::size_t b, std::size_t e) {
    // Separates this argument from the one before it; the first one gets no blank, so the line
    // begins with its first word.
    if (!text.empty()) Put(' ', b);
    const std::string_view v = source.substr(b, e - b);
    // Quotes are added when the shell's rules would otherwise split or change the piece, and not
    // for every piece: ReadCommands does not take a quoted word for a tool's name, so "mysql" has
    // to go in bare.
    const bool quote = v.find_first_of(" \t;|&<>()`\"'$\\") != std::string_view::npos;
    // Single quotes need no escapes and are preferred. A piece that holds one gets double quotes,
    // inside which the loop below escapes the four bytes that would change.
    const char q = v.find('\'') == std::string_view::npos ? '\'' : '"';
    if (quote) Put(q, b);
    for (std::size_t k = b; k < e; ++k) {
      const char c = source[k];
      // The added backslash shares the place of the byte it protects. Commands takes it off again,
      // so the value is the piece as it stood.
      if (q == '"' && quote && (c == '"' || c == '\\' || c == '$' || c == '`')) Put('\\', k);
      Put(c, k);
    }
    if (quote) Put(q, e > b ? e - 1 : b);
  }
};

// Declared ahead because reading a command and reading a joined one call each other. `depth`
// counts how far the reading is nested. FindCommandSecrets reads the plain line at 0, so a line it
// puts together starts at 1.
void ReadJoined(const Joined& joined, Sink& sink, int depth = 1);
void ReadUnescaped(std::string_view text, std::size_t from, std::size_t to, Sink& sink, int depth);

// Splits text[from, to) into commands and tries each word of each: a quoted word with a blank is
// read as a command of its own, and an unquoted tool name is given to its entries. Each tool in a
// command gets its turn, so both sudo and mysql are tried in "sudo mysql ...". Returns the place
// where reading stopped.
std::size_t ReadCommands(std::string_view text, std::size_t from, std::size_t to,
                         std::size_t stop_after, Sink& sink, int depth) {
  std::size_t stopped = to;
  const std::vector<std::vector<Word>> commands = Commands(text, from, to, stop_after, stopped);
  for (std::size_t c = 0; c < commands.size(); ++c) {
    const std::vector<Word>& words = commands[c];
    for (std::size_t k = 0; k < words.size(); ++k) {
      const Word& w = words[k];
      // The limit of three levels ends the recursion for quotes within quotes. At that depth a
      // quoted word is no longer opened; the outer tool still reads it as a value.
      if (w.quoted && depth < 3 && w.value.find(' ') != std::string::npos && w.end - w.begin >= 2) {
        // A command handed over whole: sh -c "...", ssh host '...', or an
        // attribute's or a key's quoted value (command="...", run='...').
        // A word that is quoted whole is read whole, with the quotes a
        // single-quoted word writes inside it ('\''); else from the quote.
        std::size_t open = w.begin, close = w.end - 1;
        // The word was opened by a character reference, so its outer quotes are several bytes long
        // and the search for a quote byte below does not fit it.
        if (const std::size_t ref = QuoteEntityAt(text, w.begin); ref > 0) {
          // Quoted by character references: read between them.
          if (w.end - w.begin > 2 * ref) {
            ReadCommands(text, w.begin + ref, w.end - ref, std::string_view::npos, sink, depth + 1);
          }
          continue;
        }
        // The quote may stand inside the word, as in command="...". Then the reading starts at the
        // first quote and ends at its partner. If no quote byte is found, `close` equals `open`
        // and nothing is read.
        if (text[open] != '"' && text[open] != '\'') {
          while (open < w.end && text[open] != '"' && text[open] != '\'') ++open;
          close = open < w.end ? ClosingQuote(text, open, w.end) : open;
        }
        if (close != std::string_view::npos && close > open) {
          // A double-quoted command that quotes again inside escapes its
          // quotes ("sh -c \"...\""): read as the shell hands it over.
          if (text[open] == '"' &&
              text.substr(open + 1, close - open - 1).find("\\\"") != std::string_view::npos) {
            // The pieces with their backslashes taken off no longer lie side by side in the text,
            // so this goes through a Joined that keeps the places.
            ReadUnescaped(text, open + 1, close, sink, depth + 1);
          } else {
            ReadCommands(text, open + 1, close, std::string_view::npos, sink, depth + 1);
          }
        }
        // A word read as a command is not itself looked up as a tool's name.
        continue;
      }
      auto it = ToolsByName().find(BaseName(w.value));
      // Quoted names are passed over, so a tool mentioned in quotation marks within a sentence is
      // not taken for a command.
      if (it == ToolsByName().end() || w.quoted) continue;
      // PowerShell's Start-Process gives the tool its arguments as one
      // string: read them after the tool's name.
      if (k > 0 && (EqualFoldAscii(words[k - 1].value, "Start-Process") ||
                    EqualFoldAscii(words[k - 1].value, "saps"))) {
        // Looks for the option and needs a word after it, which is the string of arguments. Other
        // options of Start-Process may stand before it.
        for (std::size_t a = k + 1; a + 1 < words.size(); ++a) {
          if (!EqualFoldAscii(words[a].value, "-ArgumentList") &&
              !EqualFoldAscii(words[a].value, "-Args")) {
            continue;
          }
          Joined joined;
          // Puts "psexec" and the string's value together to "psexec -u a -p pw". The name is
          // copied from the text and the value byte by byte through At, so a finding still points
          // into the quoted string.
          for (std::size_t c = w.begin; c < w.end; ++c) joined.Put(text[c], c);
          const Word& line = words[a + 1];
          joined.Put(' ', line.begin);
          for (std::size_t c = 0; c < line.value.size(); ++c) joined.Put(line.value[c], line.At(c));
          ReadJoined(joined, sink, depth + 1);
          break;
        }
      }
      // All the entries under the name are applied, since which one fits is decided by the
      // subcommand inside ApplyTool. More than one may give a finding.
      for (std::size_t t : it->second) {
        const ToolEntry& tool = CommandTools()[t];
        ApplyTool(tool, words, k, sink);
        // Here-strings and here-documents stand in the tool's own words and are read by ApplyTool.
        // A pipe's input stands in the command before it, which needs the whole list and is read
        // here.
        if (tool.reads_stdin && RunsCommand(words, k) && ReadsStdinHere(tool, words, k)) {
          TakePiped(text, commands, c, tool, sink);
        }
      }
    }
  }
  return stopped;
}

// Reads the command `joined` holds, each finding placed where its bytes
// stand in the text.
void ReadJoined(const Joined& joined, Sink& sink, int depth) {
  if (joined.text.empty()) return;
  // Findings here are counted in the joined line, so they are gathered apart and moved to the
  // caller's list with their places translated.
  std::vector<Match> found;
  // The sink gets no text of its own: the words' places are those of the joined line, and looking
  // for a here-document's body by them in another text would go wrong. An empty text turns that
  // branch of ApplyTool off.
  Sink local{found, sink.type};
  ReadCommands(joined.text, 0, joined.text.size(), std::string_view::npos, local, depth);
  for (const Match& m : found) {
    const auto b = static_cast<std::size_t>(m.start), e = static_cast<std::size_t>(m.end);
    if (b >= e || e > joined.map.size()) continue;
    // Translates the last byte and adds one, because the byte after the finding may belong to
    // another piece or not exist. A secret made from two literals gets a range from its first
    // piece to its last, with the joining code between them inside it. The type is kept, since it
    // may be a cookie's.
    sink.out.push_back({static_cast<std::int64_t>(joined.map[b]),
                        static_cast<std::int64_t>(joined.map[e - 1] + 1), m.type});
  }
}

// Reads text[from, to), the inside of a double-quoted word, with the
// backslashes before the bytes such a word escapes taken off.
void ReadUnescaped(std::string_view text, std::size_t from, std::size_t to, Sink& sink, int depth) {
  // Removes one level of escapes: sh -c "mysql -p\"a b\"" is then read as mysql -p"a b". The four
  // bytes are those Commands unescapes in double quotes, and the place kept is that of the byte
  // and not of its backslash.
  Joined joined;
  for (std::size_t k = from; k < to; ++k) {
    if (text[k] == '\\' && k + 1 < to &&
        (text[k + 1] == '"' || text[k + 1] == '\\' || text[k + 1] == '$' || text[k + 1] == '`')) {
      ++k;
    }
    joined.Put(text[k], k);
  }
  // The depth goes on as given, since the caller has already added a level for this word.
  ReadJoined(joined, sink, depth);
}

// The end of the quoted literal that opens at text[q], before `limit`:
// its closing quote; npos when it has none on its line.
std::size_t LiteralClose(std::string_view text, std::size_t q, std::size_t limit) {
  // Differs from ClosingQuote in that a backslash escapes in single quotes as well, as it does in
  // the string literals of most programming languages.
  const char quote = text[q];
  for (std::size_t k = q + 1; k < limit;) {
    k = FindFirstOfFour(text, k, limit, '\n', '\\', quote, quote);
    if (k >= limit || text[k] == '\n') return std::string_view::npos;
    if (text[k] == quote) return k;
    // May step past the limit when the backslash is the last byte before it; the loop's condition
    // then ends the search with no close found.
    k += 2;  // An escaped byte.
  }
  return std::string_view::npos;
}

// The elements of a list written in a program's or a configuration's
// syntax, whose element at `pos` names a tool: a YAML flow sequence, a
// JSON or Python array ([mongosh, --host, db, -p, "pw"]), read as the
// command line it runs (a container's command:, an exec form, a
// subprocess's argument list, " ".join([...])).
bool ReadFlowList(std::string_view text, std::size_t pos, std::size_t line_begin,
                  std::size_t line_end, Joined& joined) {
  // Looks back from the tool's name over one quote and blanks. A "[" or a comma must stand there,
  // or the name is no element by itself. On failure later in the function `joined` may be partly
  // filled, so the caller clears it before the next attempt.
  std::size_t k = pos;
  if (k > line_begin && (text[k - 1] == '"' || text[k - 1] == '\'')) --k;
  while (k > line_begin && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k == line_begin || (text[k - 1] != '[' && text[k - 1] != ',')) return false;
  // The nearest bracket before the name on its line opens the list. Elements that stand before the
  // name are read too, so ["sudo", "mysql", ...] keeps its prefix.
  const std::size_t open = text.substr(line_begin, pos - line_begin).rfind('[');
  if (open == std::string_view::npos) return false;
  // Set when an element covers `pos`. Without this a list that closes before the name could be
  // taken for the one that holds it.
  bool holds_pos = false;
  std::size_t elements = 0;
  for (k = line_begin + open + 1; k < line_end;) {
    while (k < line_end && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k >= line_end) return false;
    std::size_t b = k, e = k;
    if (text[k] == '"' || text[k] == '\'') {
      const std::size_t close = LiteralClose(text, k, line_end);
      if (close == std::string_view::npos) return false;
      b = k + 1;
      e = close;
      k = close + 1;
      while (k < line_end && (text[k] == ' ' || text[k] == '\t')) ++k;
    } else {
      // An element without quotes, as YAML's flow sequences allow, runs to the next comma or
      // bracket. A "[", "{" or double quote inside it ends it as well, and since none of these is
      // a comma or "]", the list is then refused.
      while (k < line_end && text[k] != ',' && text[k] != ']' && text[k] != '[' && text[k] != '{' &&
             text[k] != '"') {
        ++k;
      }
      e = k;
      while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
      // An empty element, as between two commas, means that this is no list of arguments.
      if (e == b) return false;
    }
    holds_pos = holds_pos || (b <= pos && pos < e);
    joined.PutArgument(text, b, e);
    ++elements;
    if (k >= line_end) return false;
    // The closing bracket ends the list on this line. A single element would be a tool with no
    // arguments, which gives nothing to read.
    if (text[k] == ']') return holds_pos && elements >= 2;
    if (text[k] != ',') return false;
    ++k;
  }
  return false;
}

// The value of a YAML block sequence's item on the line text[b, e) whose
// dash stands at column `indent`: false when the line is none.
bool BlockItem(std::string_view text, std::size_t b, std::size_t e, std::size_t indent,
               std::size_t& vb, std::size_t& ve) {
  // The line needs the dash at exactly this column, a blank and at least one more byte, hence
  // indent + 3. This length test also keeps the two reads after it within the line.
  if (e - b < indent + 3 || text[b + indent] != '-' || text[b + indent + 1] != ' ') return false;
  for (std::size_t k = b; k < b + indent; ++k) {
    if (text[k] != ' ') return false;
  }
  vb = b + indent + 2;
  ve = e;
  while (ve > vb && (text[ve - 1] == ' ' || text[ve - 1] == '\r')) --ve;
  // Gives false for an item that holds nothing but a comment or an empty pair of quotes, which
  // ends the caller's list there.
  return TrimYamlScalar(text, vb, ve);
}

// The items of a YAML block sequence whose item at `pos` names a tool,
// with those of an "args:" sequence right after it (a container's
// command: and args:), read as the command line they run.
bool ReadBlockList(std::string_view text, std::size_t pos, std::size_t line_begin,
                   std::size_t line_end, Joined& joined) {
  // The name must come right after "- ", with at most a quote between them, so a tool in the
  // middle of an item's text is not taken for the item.
  std::size_t dash = pos;
  if (dash > line_begin && (text[dash - 1] == '"' || text[dash - 1] == '\'')) --dash;
  if (dash < line_begin + 2 || text[dash - 1] != ' ' || text[dash - 2] != '-') return false;
  // The dash's column, which the other items must share. For "  - mysql" the name is at 4 and the
  // column is 2. Deeper items belong to a nested list and end this one.
  const std::size_t indent = dash - 2 - line_begin;
  std::size_t vb = 0, ve = 0;
  if (!BlockItem(text, line_begin, line_end, indent, vb, ve)) return false;
  joined.PutArgument(text, vb, ve);
  std::size_t items = 1;
  bool args_read = false;
  // Begins on the line after the name, so the items before it are left out. 64 items are the most
  // that are read, those under "args:" included.
  for (std::size_t b = line_end + 1; b < text.size() && items < 64;) {
    std::size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    if (BlockItem(text, b, e, indent, vb, ve)) {
      joined.PutArgument(text, vb, ve);
      ++items;
      b = e + 1;
      continue;
    }
    // "args:" at the key's indent, its items on the lines after.
    std::size_t k = b;
    while (k < e && text[k] == ' ') ++k;
    // The key may not stand deeper than the dash. YAML lets a sequence stand at its key's own
    // indent or deeper, and "args:" is a sibling of that key.
    if (args_read || text.compare(k, 5, "args:") != 0 || k - b > indent) break;
    args_read = true;
    // Its items stand at their own indent.
    std::size_t ab = e + 1, d = e + 1;
    while (d < text.size() && text[d] == ' ') ++d;
    // The line after "args:" must be a sequence's item; its dash gives the column for that list,
    // which need not be the first list's.
    if (d >= text.size() || text[d] != '-') break;
    while (ab < text.size() && items < 64) {
      std::size_t ae = text.find('\n', ab);
      if (ae == std::string_view::npos) ae = text.size();
      if (!BlockItem(text, ab, ae, d - (e + 1), vb, ve)) break;
      joined.PutArgument(text, vb, ve);
      ++items;
      ab = ae + 1;
    }
    // The command ends with its arguments, so nothing after "args:" and its items is read.
    break;
  }
  return items >= 2;
}

// The string literals, joined by a language's concatenation ("mysql -p" +
// "pw", 'a' . 'b', "a" .. "b", "a" & "b", or literals side by side as C
// and Python join them), one of which holds `pos`: the command line they
// make together. False when the literal at `pos` is joined to none.
bool ReadConcatenated(std::string_view text, std::size_t pos, std::size_t line_begin,
                      std::size_t line_end, Joined& joined) {
  // No literal holds pos without a quote before it.
  if (pos <= line_begin || FindStop<'"', '\''>(text, line_begin, pos) >= pos) return false;
  // The literals of the line, by their quotes, held on the stack.
  std::array<std::pair<std::size_t, std::size_t>, 64> literals;
  // Counts the literals found; at most the 64 that the array holds, which also bounds the work on
  // a long line.
  std::size_t count = 0;
  std::size_t at = std::string_view::npos;
  for (std::size_t k = line_begin; k < line_end && count < literals.size(); ++k) {
    k = FindStop<'"', '\''>(text, k, line_end);
    if (k >= line_end) break;
    const std::size_t close = LiteralClose(text, k, line_end);
    if (close == std::string_view::npos) break;
    // Remembers which literal the tool's name stands in. The joining starts from that one.
    if (k < pos && pos < close) at = count;
    literals[count++] = {k, close};
    // Continues after the closing quote once the loop has added its one, so a closing quote is not
    // taken for the next opening one.
    k = close;
  }
  if (at == std::string_view::npos) return false;
  // Whether only an operator of concatenation (or nothing) stands between
  // two literals.
  const auto joins = [&](std::size_t left, std::size_t right) {
    std::string_view gap =
        text.substr(literals[left].second + 1, literals[right].first - literals[left].second - 1);
    while (!gap.empty() && (gap.front() == ' ' || gap.front() == '\t')) gap.remove_prefix(1);
    while (!gap.empty() && (gap.back() == ' ' || gap.back() == '\t')) gap.remove_suffix(1);
    return gap.empty() || gap == "+" || gap == "." || gap == ".." || gap == "&" || gap == "||";
  };
  // Grows the group from the tool's literal in both directions for as long as the code between
  // neighbours does nothing but join them.
  std::size_t first = at, last = at;
  while (first > 0 && joins(first - 1, first)) --first;
  while (last + 1 < count && joins(last, last + 1)) ++last;
  if (first == last) {
    // The literals may stand inside a string of their own (a JSON
    // member's value that holds the code).
    const auto [b, e] = literals[at];
    // Reads the inside of the single literal as a line of its own. Each call works on a range
    // shorter by both quotes, so the recursion ends.
    return e - b > 2 && ReadConcatenated(text, pos, b + 1, e, joined);
  }
  for (std::size_t l = first; l <= last; ++l) {
    // The literals' contents follow each other with nothing between, as the program would join
    // them: "mysql -p" + "pw" gives "mysql -ppw". Adding a blank would turn the password into a
    // database's name.
    for (std::size_t k = literals[l].first + 1; k < literals[l].second; ++k) {
      // A literal's escaped quote or backslash is the byte itself.
      if (text[k] == '\\' && k + 1 < literals[l].second &&
          (text[k + 1] == '"' || text[k + 1] == '\'' || text[k + 1] == '\\')) {
        ++k;
      }
      joined.Put(text[k], k);
    }
  }
  return true;
}

// The arguments an XML build or job file gives the tool named at `pos`,
// its executable's attribute or element (Ant's <exec executable="mysql">
// with its <arg value="..."/> and <arg line="..."/>, Maven's
// <executable>mysql</executable> with <arguments><argument>..., a
// scheduled task's <Command> and <Arguments>, a launchd job's
// ProgramArguments): the command line they make, in order, up to the
// element that closes them.
bool ReadXmlArguments(std::string_view text, std::size_t pos, Joined& joined) {
  // The executable's path before its name.
  std::size_t b = pos;
  // Goes back over the directory of the executable to the quote, bracket or blank before it, for
  // 256 bytes at most.
  while (b > 0 && pos - b < 256 && text[b - 1] != '"' && text[b - 1] != '>' &&
         text[b - 1] != '\n' && text[b - 1] != ' ') {
    --b;
  }
  const std::string_view before = text.substr(0, b);
  // For an attribute the opening quote stands between "executable=" and the path, so it is passed
  // before the comparison. An element's content has no such quote, and `before` is used as it was
  // cut.
  if (b > 0 && text[b - 1] == '"') --b;
  const bool attribute = text.substr(0, b).ends_with("executable=");
  // Maven's <executable>, a scheduled task's <Command> beside its
  // <Arguments>, a launchd job's ProgramArguments array of <string>s.
  const bool element =
      before.ends_with("<executable>") || before.ends_with("<Command>") ||
      before.ends_with("<command>") ||
      (before.ends_with("<string>") &&
       before.substr(before.size() > 256 ? before.size() - 256 : 0).find("ProgramArguments") !=
           std::string_view::npos);
  if (!attribute && !element) return false;
  std::size_t e = pos;
  while (e < text.size() && text[e] != '"' && text[e] != '<' && text[e] != '\n') ++e;
  // The command line begins with the name at `pos`, without its directory, up to the end of the
  // attribute or the element's content.
  joined.PutArgument(text, pos, e);
  // Arguments are looked for in the 4096 bytes after the name, so a file in which nothing closes
  // the element is not read to its end.
  const std::size_t limit = std::min(text.size(), e + 4096);
  // What stands at or past the limit ends the arguments: no search goes there.
  const std::string_view within = text.substr(0, limit);
  std::size_t args = 0;
  for (std::size_t k = e; k < limit && args < 64;) {
    // Goes from one "<" to the next. Whatever lies between elements is ignored.
    const std::size_t found = text.substr(k, limit - k).find('<');
    if (found == std::string_view::npos) break;
    const std::size_t open = k + found;
    const std::string_view rest = text.substr(open, limit - open);
    std::size_t vb = 0, ve = 0;
    bool line = false;
    if (rest.starts_with("<arg value=\"") || rest.starts_with("<arg line=\"")) {
      line = rest.starts_with("<arg line=");
      // The lengths of the two openings: <arg line=" has 11 bytes and <arg value=" has 12, so `vb`
      // is the first byte of the value.
      vb = open + (line ? 11 : 12);
      ve = within.find('"', vb);
    } else if (rest.starts_with("<argument>") || rest.starts_with("<string>")) {
      // 10 bytes for "<argument>" and 8 for "<string>", told apart by the letter after the
      // bracket.
      vb = open + (rest[1] == 'a' ? 10 : 8);
      ve = within.find('<', vb);
    } else if (rest.starts_with("<Arguments>") || rest.starts_with("<arguments>")) {
      // A line of them, or the <argument>s inside.
      vb = open + 11;
      ve = within.find('<', vb);
      // Just blanks before the next "<" mean that the element holds further elements, as Maven's
      // does. Reading goes on inside it. Otherwise its content is a line of arguments, as a
      // scheduled task writes it.
      if (ve != std::string_view::npos &&
          text.substr(vb, ve - vb).find_first_not_of(" \t\r\n") == std::string_view::npos) {
        k = vb;
        continue;
      }
      line = true;
    } else if (rest.starts_with("</exec>") || rest.starts_with("</Exec>") ||
               rest.starts_with("</arguments>") || rest.starts_with("</configuration>") ||
               rest.starts_with("</array>") || rest.starts_with("<exec ")) {
      break;
    } else {
      // Any other element is passed by one byte, and the search goes on to the next "<".
      k = open + 1;
      continue;
    }
    // A value that does not close within the reach, or that runs over a line's end, stops the
    // reading. The arguments found up to then are still used.
    if (ve == std::string_view::npos || ve >= limit ||
        text.substr(vb, ve - vb).find('\n') != std::string_view::npos) {
      break;
    }
    if (line) {
      // A line of several arguments, split as the shell splits them.
      joined.Put(' ', vb);
      // Copied without quotes, unlike a single argument, so that Commands splits it. Quotes
      // written inside as character references are understood there.
      for (std::size_t c = vb; c < ve; ++c) joined.Put(text[c], c);
    } else {
      joined.PutArgument(text, vb, ve);
    }
    ++args;
    k = ve + 1;
  }
  return args > 0;
}

// Whether code between two string literals gives a value of its own (a
// variable, a call's result): a name that no "(", "[", "{", "=", ":" or
// "." follows, other than "new". Punctuation alone, a call's name or a
// key joins literals that are arguments.
bool GivesValue(std::string_view gap) {
  // Looks at each name in the code between two literals and at the first byte after it that is no
  // blank. ", user, " gives true, because a comma follows the name; ").arg(" gives false, because
  // the name is that of a call. Digits alone are no name and are passed over.
  for (std::size_t k = 0; k < gap.size();) {
    const auto c = static_cast<unsigned char>(gap[k]);
    if (!(std::isalpha(c) || c == '_')) {
      ++k;
      continue;
    }
    const std::size_t b = k;
    while (k < gap.size() && (std::isalnum(static_cast<unsigned char>(gap[k])) || gap[k] == '_')) {
      ++k;
    }
    const std::string_view name = gap.substr(b, k - b);
    std::size_t n = k;
    while (n < gap.size() && (gap[n] == ' ' || gap[n] == '\t')) ++n;
    // A name at the very end of the gap is treated as if a comma followed it, so it counts as a
    // value.
    const char next = n < gap.size() ? gap[n] : ',';
    if (name != "new" && std::string_view("([{=:.<").find(next) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A tool named by a string literal in code, and the literals after it in
// its statement, each an argument or a line of them: the command a
// program runs (spawn('redis-cli', ['-a', ...]), Process.Start("sshpass",
// "-p ..."), Command::new("x").arg("-a").arg(...), new String[]{...}). A
// value no literal gives stands as a reference.
bool ReadLiteralArguments(std::string_view text, std::size_t pos, std::size_t line_end,
                          Joined& joined) {
  // Goes back to the quote that opens the literal around the name. A blank on the way means that
  // the literal holds more than a path to the tool, and it is refused.
  std::size_t open = pos;
  while (open > 0 && pos - open < 256 && text[open - 1] != '"' && text[open - 1] != '\'' &&
         text[open - 1] != ' ' && text[open - 1] != '\n') {
    --open;
  }
  if (open == 0 || (text[open - 1] != '"' && text[open - 1] != '\'')) return false;
  --open;
  // Code held in a JSON string escapes its quotes; the view reads it
  // unescaped.
  if (open > 0 && text[open - 1] == '\\') return false;
  // The whole literal must name a tool, after its directory is cut. A longer literal such as a
  // whole command line or a sentence is thus not taken for the name.
  const std::size_t close = LiteralClose(text, open, line_end);
  if (close == std::string_view::npos || close <= pos ||
      !NamesCommandTool(text.substr(open + 1, close - open - 1))) {
    return false;
  }
  joined.PutArgument(text, open + 1, close);
  std::size_t literals = 0;
  for (std::size_t k = close + 1; k < line_end && literals < 64;) {
    std::size_t q = k;
    while (q < line_end && text[q] != '"' && text[q] != '\'' && text[q] != ';') ++q;
    // A semicolon outside the literals ends the statement, so the strings of the next one are not
    // taken for arguments.
    if (q >= line_end || text[q] == ';') break;
    if (GivesValue(text.substr(k, q - k))) {
      // Puts "$V" where a variable stood. For "-a", pw, "ping" the line becomes "-a $V ping";
      // without it "ping" would follow the flag and be taken for the password.
      joined.Put(' ', k);
      joined.Put('$', k);
      joined.Put('V', k);
    }
    const std::size_t end = LiteralClose(text, q, line_end);
    if (end == std::string_view::npos) break;
    joined.Put(' ', q);
    // Copied without quotes, so a literal that holds several arguments ("-p pw") is split into
    // them. The backslash of an escape is dropped and the byte after it kept.
    for (std::size_t c = q + 1; c < end; ++c) {
      if (text[c] == '\\' && c + 1 < end) ++c;
      joined.Put(text[c], c);
    }
    ++literals;
    k = end + 1;
  }
  return literals > 0;
}

// A command sent as a form's or a query's value (cmd=docker+login+-p+...,
// ?run=mysql%20-p...), whose name stands at `pos` right after the "=":
// the value with "+" read as a blank and percent escapes as their bytes.
bool ReadFormEncoded(std::string_view text, std::size_t pos, std::size_t line_end, Joined& joined) {
  // The value's start: the tool may stand later in it (cmd=echo+...+|+chpasswd).
  std::size_t b = pos;
  // Goes back to the beginning of the value, since a blank is written "+" or "%20" here and the
  // tool may stand after others of these. The loop stops at an equals sign too, and the test below
  // asks that this be what stopped it.
  while (b > 0 && pos - b < kMaxLine &&
         std::string_view("=&?\"' \t\n<>").find(text[b - 1]) == std::string_view::npos) {
    --b;
  }
  if (b == 0 || text[b - 1] != '=') return false;
  std::size_t e = b;
  // The value must hold an encoded blank, "+" or "%20". Without one it is a single word that names
  // a tool and has no arguments.
  bool encoded = false;
  while (e < line_end && text[e] != '&' && text[e] != ' ' && text[e] != '\t' && text[e] != '"' &&
         text[e] != '\'' && text[e] != '#' && text[e] != '<') {
    encoded = encoded || text[e] == '+' || (text[e] == '%' && text.compare(e, 3, "%20") == 0);
    ++e;
  }
  if (!encoded) return false;
  // Gives a hexadecimal digit's value, or -1 for any other byte, which leaves a "%" without two
  // digits after it as it is.
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  for (std::size_t k = b; k < e; ++k) {
    if (text[k] == '+') {
      joined.Put(' ', k);
    } else if (text[k] == '%' && k + 2 < e && hex(text[k + 1]) >= 0 && hex(text[k + 2]) >= 0) {
      // Three bytes of the text become one that is placed at the "%": "%2D" gives 2 * 16 + 13 =
      // 45, the dash. Adding 2 here and 1 in the loop passes all three.
      joined.Put(static_cast<char>(hex(text[k + 1]) * 16 + hex(text[k + 2])), k);
      k += 2;
    } else {
      joined.Put(text[k], k);
    }
  }
  return true;
}

}  // namespace

// Takes the word as it may be written in a command, with a directory, a Make mark or ".exe", and
// compares the rest by exact case.
bool NamesCommandTool(std::string_view word) { return ToolsByName().count(BaseName(word)) > 0; }

// Narrows [vb, ve) in place to the scalar itself and tells whether anything is left. The comment
// is cut first, since the closing quote can be recognised only once it is the last byte. A "#"
// with no blank before it is part of the value, as YAML has it.
bool TrimYamlScalar(std::string_view text, std::size_t& vb, std::size_t& ve) {
  if (const std::size_t hash = text.substr(vb, ve - vb).find(" #");
      hash != std::string_view::npos) {
    ve = vb + hash;
  }
  // Needs two bytes, so that a single quote byte is not taken for both ends of a pair.
  if (ve - vb >= 2 && (text[vb] == '"' || text[vb] == '\'') && text[ve - 1] == text[vb]) {
    ++vb;
    --ve;
  }
  return ve > vb;
}

// The words that follow a flag when a sentence speaks about it: "the -p flag", "-p is required".
// Sink::Take refuses them, since otherwise documentation would have ordinary words masked. The
// whole word is compared, without case.
bool ProseWord(std::string_view word) {
  static const std::vector<std::string_view> words = {
      "is",    "the",  "to",      "a",        "an",    "and",    "or",      "with",
      "for",   "of",   "in",      "on",       "flag",  "option", "switch",  "argument",
      "it",    "this", "that",    "as",       "if",    "not",    "but",     "be",
      "takes", "then", "when",    "which",    "your",  "you",    "will",    "here",
      "only",  "also", "instead", "requires", "means", "sets",   "option.", "flag."};
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return EqualFoldAscii(word, w); });
}

// Decides by the cookie's name first. If the name holds one of the words below, the value has to
// pass as a literal password; with any other name it has to look generated. So "theme=dark" needs
// a stronger sign than "sessionid=..." does. Empty values and the "deleted" that servers send to
// clear a cookie are refused at once.
bool SessionCookie(std::string_view name, std::string_view value) {
  if (value.empty() || value == "deleted" || value == "\"\"") return false;
  for (std::string_view w : {"sess", "sid", "auth", "token", "jwt", "login", "remember", "csrf",
                             "xsrf", "secure-", "host-", "identity", "access", "refresh",
                             "connect.", "oauth", "saml", "cookies", "credential"}) {
    if (ContainsFoldAscii(name, w)) return LiteralPassword(value, true);
  }
  return LooksGenerated(value);
}

// The strings whose appearance in a text makes it worth reading for a command: each tool's names
// and, with an equals sign, each variable of the entries. A name shared by several entries appears
// once for each, so the result can hold duplicates.
std::vector<std::string> CommandTriggers() {
  std::vector<std::string> out;
  for (const ToolEntry& t : CommandTools()) {
    for (std::string_view n : t.names) {
      // A name of two letters, or one that is also a URL's scheme ("http"),
      // is a command's only with the blank after it.
      // A tool that is also a common word ("security") likewise.
      const bool scheme = n == "http" || n == "https";
      const bool common_word = n == "security";
      if (n == "read") {
        // "read" is prose's word too ("let me read the file"); the shell's
        // takes the secret only with a flag (-s), so only that is read.
        out.push_back("read -");
        continue;
      }
      // Names of three bytes and more stand as they are. "gh", "az" or "7z" would be found inside
      // countless words and get a blank or a tab as part of the trigger.
      if (n.size() >= 3 && !scheme && !common_word) {
        out.emplace_back(n);
      } else {
        // A tab stands between the words as a blank does.
        out.push_back(std::string(n) + " ");
        out.push_back(std::string(n) + "\t");
      }
    }
    // A variable stands before its tool, as in "PGPASSWORD=x psql", so the position handed to
    // FindCommandSecrets can be that of the variable and not of a tool's name.
    for (std::string_view e : t.env) out.push_back(std::string(e) + "=");
  }
  return out;
}

// Whether a subcommand every entry of the tool named text[pos, pos + size)
// wants is missing from the rest of its line: "npm install" and "docker
// run" are most of what names those tools, and need no reading.
bool SubcommandMissing(std::string_view text, std::size_t pos, std::size_t size) {
  std::string_view name = text.substr(pos, size);
  // A trigger may carry the blank, tab or equals sign that CommandTriggers added, and the table's
  // names have none.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '=')) {
    name.remove_suffix(1);
  }
  // The map is asked with the name in lower case. A name it does not hold, such as a variable's or
  // "read -", gives false, and the line is then read in full.
  auto it = ToolsByName().find(ToLowerAscii(name));
  if (it == ToolsByName().end()) return false;
  const std::size_t hi = std::min(text.size(), pos + size + 512);
  const std::string_view rest = text.substr(pos + size, hi - pos - size);
  for (std::size_t t : it->second) {
    const ToolEntry& tool = CommandTools()[t];
    // One entry without a subcommand, or one whose first word appears within the next 512 bytes,
    // is enough to need the reading. This is a plain search for the bytes and may say yes too
    // often; ApplyTool checks the words properly.
    if (tool.sub.empty() || rest.find(tool.sub.front()) != std::string_view::npos) return false;
  }
  return true;
}

// Reads the command around a trigger at text[pos, pos + size). `done` is carried from call to call
// over the same text: it is where the last reading stopped, and a trigger before it was already
// covered. The plain line is read first, then the forms in which a program or a file writes a
// command.
void FindCommandSecrets(std::string_view text, std::size_t pos, std::size_t size, std::size_t& done,
                        std::vector<Match>& out) {
  if (pos < done || SubcommandMissing(text, pos, size)) return;
  // A command a JSON member's value holds is a line of its own, from the
  // string's opening quote to its closing one.
  const TextLine held = LineAround(text, pos, kMaxLine);
  // With no JSON string around it, these are widened below to the logical line. Inside one, the
  // string's own ends stand, as the command cannot go beyond them.
  std::size_t b = held.begin, e = held.end;
  if (held.quote_run == std::string_view::npos) {
    // Else the logical line: from the line's own ends, back over continued
    // lines and on to an unescaped newline.
    const std::size_t floor = pos > kMaxLine ? pos - kMaxLine : 0;
    // `b` is a line's beginning, so text[b - 1] is the newline and text[b - 2] the byte before it.
    // While that is a backslash, the line above belongs to the same command, and `b` moves to its
    // beginning. The floor keeps this within kMaxLine bytes of the tool's name.
    while (b > floor && b > 1 && text[b - 2] == '\\') {
      b -= 1;  // The break a backslash continues belongs to the command.
      if (b == floor) break;
      const std::size_t rel = text.substr(floor, b - floor).rfind('\n');
      b = rel == std::string_view::npos ? floor : floor + rel + 1;
    }
    const std::size_t ceiling = std::min(text.size(), pos + kMaxLine);
    // The same ahead: `e` stands at a newline, and a backslash before it takes the next line in as
    // well, up to kMaxLine bytes past `pos`.
    while (e < ceiling && e > 0 && text[e - 1] == '\\') {
      const std::size_t rel = text.substr(e + 1, ceiling - e - 1).find('\n');
      e = rel == std::string_view::npos ? ceiling : e + 1 + rel;
    }
  }
  // A line a diff adds ("+docker login ...").
  if (b < e && text[b] == '+') ++b;
  // What stands before the tool's command on its line is read once: a
  // command begins at most this far before its tool's name.
  constexpr std::size_t kLead = 256;
  // The latest of three places: the line's beginning, the end of what was read before, and 256
  // bytes before the name. What lies between it and the name still matters, since variables,
  // prefixes and a piped echo stand there.
  b = std::max({b, done, pos > kLead ? pos - kLead : std::size_t{0}});
  Sink sink{out, kCommandType, text};
  // Reading ends with the first command that ends past `pos`, so a further tool on the same line
  // is left for its own trigger and `done` does not hide it.
  done = ReadCommands(text, b, e, pos, sink, 0);
  // The same command written in a list's or a program's syntax, on the
  // tool's line (as far as a command reaches from its name).
  // Its ends are the held line's when no JSON string holds it: read once.
  const std::size_t floor = pos > kMaxLine ? pos - kMaxLine : 0;
  // The physical line for the readers below. In the plain case it is the line found at first,
  // before it was widened over continued lines.
  std::size_t lb = held.begin, le = held.end;
  if (held.quote_run == std::string_view::npos) {
    // (The line began at the reach's floor when no line break stood there.)
    if (lb == floor && floor > 0) return;
  } else {
    // A JSON string was read from the inside above. A list or a concatenation can have that string
    // as one of its parts, so here the ends are those of the line around it.
    const std::size_t back = text.substr(floor, pos - floor).rfind('\n');
    if (back == std::string_view::npos && floor > 0) return;
    lb = back == std::string_view::npos ? 0 : floor + back + 1;
    const std::size_t reach = std::min(text.size(), pos + kMaxLine);
    const std::size_t ahead = text.substr(pos, reach - pos).find('\n');
    le = ahead == std::string_view::npos ? reach : pos + ahead;
  }
  // The readers are tried in this order, and the first that recognises its form ends the search.
  // `joined` is made new before each further attempt, because a reader that gives up may have left
  // pieces in it.
  Joined joined;
  if (ReadFlowList(text, pos, lb, le, joined)) return ReadJoined(joined, sink);
  joined = Joined();
  if (ReadBlockList(text, pos, lb, le, joined)) return ReadJoined(joined, sink);
  joined = Joined();
  if (ReadConcatenated(text, pos, lb, le, joined)) return ReadJoined(joined, sink);
  joined = Joined();
  if (ReadFormEncoded(text, pos, le, joined)) return ReadJoined(joined, sink);
  joined = Joined();
  if (ReadXmlArguments(text, pos, joined)) return ReadJoined(joined, sink);
  joined = Joined();
  if (ReadLiteralArguments(text, pos, le, joined)) ReadJoined(joined, sink);
}

// Finds the session cookies of a Cookie or Set-Cookie header whose "cookie:" stands at `pos`.
// `memo` holds places in this text from one header to the next, so it must go with one text alone.
// It saves work where headers overlap and has to leave the findings the same.
void FindCookieHeader(std::string_view text, std::size_t pos, CookieMemo& memo,
                      std::vector<Match>& out) {
  // pos is at "cookie:"; "Set-Cookie:" names one cookie and its attributes.
  const bool set = pos >= 4 && AsciiLower(text[pos - 4]) == 's' &&
                   AsciiLower(text[pos - 3]) == 'e' && AsciiLower(text[pos - 2]) == 't' &&
                   text[pos - 1] == '-';
  // A letter, an underscore or a dash before the word makes it the end of a longer name, such as
  // "my-cookie:", which is not this header.
  if (!set && pos > 0) {
    const char c = text[pos - 1];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-') return;
  }
  // 7 is the length of "cookie:". The blanks after it are passed, so `b` is the first byte of the
  // value.
  std::size_t b = pos + 7;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
  // The header's value runs to the line's end or a quote, 8 KiB at most.
  // Each search below starts where the last header's ended when this one
  // begins inside it, so a text of headers one after another ("cookie:
  // cookie: ...") is read once rather than 8 KiB from each.
  const std::size_t cap = std::min(text.size(), b + 8192);
  // With nothing between `b` and the cap there is nothing to search, and `e` is set to `b`; the
  // header is then empty and ends at the next test.
  const std::size_t e = b >= cap ? b : memo.stop.Find(b, cap, [&](std::size_t f, std::size_t t) {
    return FindStop<'\n', '\r', '"', '\'', '`'>(text, f, t);
  });
  const auto equals = [&](std::size_t f, std::size_t t) { return FindStop<'='>(text, f, t); };
  const auto semis = [&](std::size_t f, std::size_t t) { return FindStop<';'>(text, f, t); };
  if (memo.equals.Find(b, e, equals) == e) return;  // A cookie file.
  // Each "name=value" of the list, as TakeCookies reads a command's word.
  // The pairs after the first begin after a semicolon wherever the header
  // began: those a header before this one read (to a semicolon this one
  // reaches too) gave what they give here, and are passed over.
  std::size_t first_pair = std::string_view::npos, read_to = 0;
  for (std::size_t i = b; i < e;) {
    if (i != b) {
      if (first_pair == std::string_view::npos) first_pair = i;
      // An earlier header has already read the pairs from `list_from` to `list_to`. If this pair
      // begins among them and that part ends within this header, reading continues after it. The
      // first pair is exempt, as it begins where this header begins and not after a semicolon.
      if (i >= memo.list_from && i < memo.list_to && memo.list_to <= e) read_to = i = memo.list_to;
      if (i >= e) break;
    }
    const std::size_t semi = memo.semis.Find(i, e, semis);
    std::size_t nb = i;
    while (nb < semi && (text[nb] == ' ' || text[nb] == '\t')) ++nb;
    // Both searches are bounded by the pair's semicolon, so an equals sign of the next pair is not
    // found, and a pair without one is passed over.
    if (const std::size_t eq = memo.equals.Find(nb, semi, equals); eq < semi) {
      const std::string_view name = text.substr(nb, eq - nb);
      std::size_t ve = semi;
      while (ve > eq + 1 && text[ve - 1] == ' ') --ve;
      if (SessionCookie(name, text.substr(eq + 1, ve - eq - 1))) {
        // The header is read straight from the text, so the offsets are already places in it and
        // no Word is needed.
        out.push_back({static_cast<std::int64_t>(eq + 1), static_cast<std::int64_t>(ve),
                       std::string(kCookieType)});
      }
    }
    // After its first pair a Set-Cookie header holds attributes such as Path and Expires, which
    // are not cookies.
    if (set) return;
    // A pair counts as read for later headers just when a semicolon closed it. The last one was
    // cut by this header's end, and another header may see it end elsewhere.
    if (semi < e) read_to = semi + 1;
    i = semi + 1;
  }
  // Leaves the memo alone when no pair after the first was read to its semicolon.
  if (first_pair == std::string_view::npos || read_to <= first_pair) return;
  // Every pair in [first_pair, read_to) is read now.
  if (first_pair >= memo.list_from && first_pair <= memo.list_to) {
    memo.list_to = std::max(memo.list_to, read_to);
  } else {
    memo.list_from = first_pair;
    memo.list_to = read_to;
  }
}

}  // namespace structure
}  // namespace tolvin::redact
