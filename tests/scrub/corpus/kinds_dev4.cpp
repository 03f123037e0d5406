// More developer content as the tools print it: the ids that cloud consoles
// and command lines hand back, what databases and brokers print about
// themselves, lockfiles and checksums of more package managers, build and CI
// logs, crash and profiler output, web headers and assets, editor state, and
// prose that quotes code. Every random part is drawn from the generator in
// the alphabet and length the tool uses; all of it must arrive whole.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Lower-case letters and digits, for ids whose tools print no capitals: the Cloud Run host suffix,
// the Vercel URL slug and the buildx record ids below.
constexpr std::string_view kD4LowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";
// Letters without digits, for the Cloud Run revision suffix and the 20-letter Supabase ids.
// Swapping in the alphanumeric set would give those ids a shape their tools do not print.
constexpr std::string_view kD4Lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kD4UpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Firebase's push ids: the time in the first eight digits, then twelve random.
constexpr std::string_view kD4Push =
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// The standard base32 alphabet: it leaves out 0, 1, 8 and 9, and one character carries 5 bits. The
// magnet links use it for the shorter spelling of an info hash.
constexpr std::string_view kD4Base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Adds composite shapes to the plain draws inherited from Drawn: UUIDs, padded base64 and numbers
// within a range. It takes over the base constructors, so an entry below can build one straight
// from the Draw it is given. Each call draws afresh, so a value that must appear twice in one text
// has to be kept in a local first.
class D4 : public Drawn {
 public:
  using Drawn::Drawn;
  // A random UUID (version 4) in lower case, 36 characters grouped 8-4-4-4-12. The third group
  // starts with a fixed 4 for the version, and the fourth with 8, 9, a or b, because the standard
  // variant fixes the top two bits of that digit at binary 10. Plain hex in either place would
  // yield ids that a strict UUID pattern rejects.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // A time-based UUID (version 1), as Cassandra's timeuuid and MySQL's
  // server_uuid are.
  std::string TimeUuid() {
    // Differs from Uuid() just in the version digit, 1 instead of 4. The time fields are random
    // hex as well, so the id has the right form but encodes no chosen moment.
    return Hex(8) + "-" + Hex(4) + "-1" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Gives text of the length that base64 has for the stated number of bytes, padding included. The
  // digits are drawn directly rather than encoded from bytes, so the argument is the size of the
  // digest or nonce being imitated, not the number of characters wanted.
  std::string B64(std::size_t bytes) {
    // Rounds 4 * bytes / 3 up to count the digits before padding. For 16 bytes that is 66 / 3 =
    // 22, for 32 bytes 130 / 3 = 43, and for 48 bytes 194 / 3 = 64.
    const std::size_t digits = (4 * bytes + 2) / 3;
    // Padding fills the last group of four. 16 bytes make 6 groups or 24 characters, so 22 digits
    // get two equals signs; 32 bytes make 44, so 43 digits get one; 48 bytes make exactly 64 and
    // get none.
    return From(kDrawBase64, digits) + std::string((bytes + 2) / 3 * 4 - digits, '=');
  }
  // Decimal number from lo to hi with both ends included, which is why the span passed to Below
  // has 1 added: Num(10, 17) asks for one of 8 values. It needs lo <= hi, since a negative span
  // would turn into a huge size_t. The result has no leading zeros, so callers that want a fixed
  // width choose bounds with equal digit counts, such as 10 and 99.
  std::string Num(int lo, int hi) {
    return std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
  }
  std::string Ver() { return Num(0, 9) + "." + Num(0, 30) + "." + Num(0, 40); }
  std::string Time() {
    return "2026-12-" + Num(10, 17) + "T" + Num(10, 23) + ":" + Num(10, 59) + ":" + Num(10, 59);
  }
};

using K = ExtraDevKind;

}  // namespace

// Returns the table of entries, each pairing a kind's name with a function that writes one sample
// of it from a Draw. Building the table draws nothing; random parts are made when a caller runs an
// entry's function. The lambdas capture nothing, so a sample depends on the Draw passed in and on
// no state kept here.
const std::vector<ExtraDevKind>& Dev4Kinds() {
  // Built on the first call, which the language makes safe even when several threads arrive
  // together. The vector is deliberately never deleted, so references to it stay valid while other
  // static objects are destroyed at exit.
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // --- Cloud consoles and command lines -----------------------------------------
      K{"gcp-serviceusage-operation",
        [](const Draw& d) {
          D4 f(d);
          // Two operations from different services, hence the two prefixes, each with its own
          // project number and UUID. The UUID follows the 12 digits after a dash, so the id is one
          // unbroken token longer than a bare UUID.
          return "Operation \"operations/acf.p2-" + f.Digits(12) + "-" + f.Uuid() +
                 "\" finished successfully.\n{\"name\": \"operations/acat.p2-" + f.Digits(12) +
                 "-" + f.Uuid() + "\", \"done\": true}";
        }},
      K{"gcloud-builds-submit",
        [](const Draw& d) {
          D4 f(d);
          // Kept in a local because one build id shows up three times: in the resource URL, in the
          // log link and on the ID line.
          const std::string id = f.Uuid();
          return "Created [https://cloudbuild.googleapis.com/v1/projects/acme-prod/locations/"
                 "global/builds/" +
                 id + "].\nLogs are available at [ https://console.cloud.google.com/cloud-build/"
                      "builds/" +
                 id + "?project=" + f.Digits(12) + " ].\nID: " + id +
                 "\nIMAGES: gcr.io/acme-prod/api (+1 more)\nSTATUS: SUCCESS";
        }},
      K{"cloud-run-deploy",
        [](const Draw& d) {
          D4 f(d);
          // The fixed 000 and a two-digit number make the five-digit revision counter, for example
          // api-00042-xyz. The lower bound of 10 keeps that width constant without any padding
          // code.
          return "Service [api] revision [api-000" + f.Num(10, 99) + "-" + f.From(kD4Lower, 3) +
                 "] has been deployed and is serving 100 percent of traffic.\nService URL: "
                 "https://api-" +
                 f.From(kD4LowerAlnum, 10) + "-ew.a.run.app";
        }},
      K{"az-activity-log",
        [](const Draw& d) {
          D4 f(d);
          // The four UUIDs name different things, the correlation, the event, the operation and
          // the subscription, so they are drawn separately and not shared.
          return "{\"correlationId\": \"" + f.Uuid() + "\", \"eventDataId\": \"" + f.Uuid() +
                 "\", \"operationId\": \"" + f.Uuid() +
                 "\", \"operationName\": {\"value\": \"Microsoft.Web/sites/restart/action\"}, "
                 "\"resourceId\": \"/subscriptions/" +
                 f.Uuid() + "/resourceGroups/rg-api/providers/Microsoft.Web/sites/api-prod\"}";
        }},
      K{"az-aks-vmss-id",
        [](const Draw& d) {
          D4 f(d);
          // The three slashes are a scheme followed by an empty host, so the subscription path
          // starts right after them. The instance number closes the path without padding.
          return "providerID: azure:///subscriptions/" + f.Uuid() +
                 "/resourceGroups/mc_rg-api_aks-prod_westeurope/providers/Microsoft.Compute/"
                 "virtualMachineScaleSets/aks-nodepool1-" +
                 f.Digits(8) + "-vmss/virtualMachines/" + f.Num(0, 9);
        }},
      K{"vercel-deploy",
        [](const Draw& d) {
          D4 f(d);
          // The slug is shared because the production URL and the JSON url field name the same
          // deployment. The 28-character ids around it are separate draws.
          const std::string slug = f.From(kD4LowerAlnum, 9);
          return "Inspect: https://vercel.com/acme/web/" + f.From(kDrawAlnum, 28) +
                 " [2s]\nProduction: https://web-" + slug + "-acme.vercel.app [41s]\n{\"id\": \"dpl_" +
                 f.From(kDrawAlnum, 28) + "\", \"url\": \"web-" + slug + "-acme.vercel.app\"}";
        }},
      K{"fly-machine-list",
        [](const Draw& d) {
          D4 f(d);
          // Columns are split by tabs and also padded with spaces, and both have to survive. The
          // image tag ends in a ULID: the fixed 01J plus 23 drawn characters make its 26. The
          // alphabet is Crockford's base32, which leaves out I, L, O and U.
          return "ID            \tNAME                 \tSTATE  \tREGION\tIMAGE\n" + f.Hex(14) +
                 "\twithered-snow-" + f.Digits(4) + "\tstarted\tams   \tacme-api:deployment-01J" +
                 f.From("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 23) + "\n" + f.Hex(14) +
                 "\tpatient-leaf-" + f.Digits(4) + "\tstopped\tfra   \tacme-api:deployment-01J" +
                 f.From("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 23);
        }},
      K{"heroku-release-info",
        [](const Draw& d) {
          D4 f(d);
          return "=== Release v" + f.Num(100, 999) + "\nAdd-ons: heroku-postgresql:essential-0\n"
                 "Change:  Deploy " +
                 f.Hex(8) + "\nWhen:    2026/12/16 10:22:33 +0100\n{\"id\": \"" + f.Uuid() +
                 "\", \"slug\": {\"id\": \"" + f.Uuid() + "\"}, \"version\": " + f.Num(100, 999) +
                 "}";
        }},
      K{"supabase-projects-list",
        [](const Draw& d) {
          D4 f(d);
          // Both ids are 20 lower-case letters with no digit or separator, so they look like long
          // random words. With a space on either side they fill the 22 dashes of the ruled
          // columns.
          return "  LINKED | ORG ID               | REFERENCE ID         | NAME | REGION\n"
                 "  ------|----------------------|----------------------|------|-------------\n"
                 "     *   | " +
                 f.From(kD4Lower, 20) + " | " + f.From(kD4Lower, 20) + " | acme | eu-central-1";
        }},
      K{"firebase-push-ids",
        [](const Draw& d) {
          D4 f(d);
          // The fixed "-O" and 6 drawn characters form the eight time digits, and 12 more complete
          // the 20-character key. The ts value is 17 and 11 digits, 13 in total, which is the
          // length of a present-day Unix time in milliseconds.
          return "{\"messages\": {\"-O" + f.From(kD4Push, 6) + f.From(kD4Push, 12) +
                 "\": {\"text\": \"deploy done\", \"ts\": 17" + f.Digits(11) + "}, \"-O" +
                 f.From(kD4Push, 6) + f.From(kD4Push, 12) + "\": {\"text\": \"rollback\"}}}";
        }},
      K{"firestore-document-path",
        [](const Draw& d) {
          D4 f(d);
          // Collection names and 20-character document ids alternate in the path, so the random
          // parts sit between plain words and slashes. The update time carries six fractional
          // digits, that is, microseconds.
          return "projects/acme-prod/databases/(default)/documents/orders/" + f.From(kDrawAlnum, 20) +
                 "/items/" + f.From(kDrawAlnum, 20) + "\nupdateTime: 2026-12-16T10:22:33." +
                 f.Digits(6) + "Z";
        }},
      K{"cloudtrail-event",
        [](const Draw& d) {
          D4 f(d);
          return "{\"eventVersion\": \"1.09\", \"eventID\": \"" + f.Uuid() + "\", \"requestID\": \"" +
                 f.Uuid() + "\", \"eventName\": \"PutObject\", \"sharedEventID\": \"" + f.Uuid() +
                 "\", \"recipientAccountId\": \"" + f.Digits(12) + "\"}";
        }},
      K{"sts-get-caller-identity",
        [](const Draw& d) {
          D4 f(d);
          // 17 plus 8 digits gives a ten-digit Unix time in seconds. The session name is stored
          // because it ends both the UserId and the Arn.
          const std::string session = "botocore-session-17" + f.Digits(8);
          // The account number must be the same in the Account field and inside the Arn, as both
          // describe one caller.
          const std::string account = f.Digits(12);
          // AROA and 17 base32 characters form the 21-character role id, and a colon joins it to
          // the session name. The alphabet matters here: 0, 1, 8 and 9 do not occur in the drawn
          // part.
          return "{\n    \"UserId\": \"AROA" + f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 17) + ":" +
                 session + "\",\n    \"Account\": \"" + account +
                 "\",\n    \"Arn\": \"arn:aws:sts::" + account + ":assumed-role/dev/" + session +
                 "\"\n}";
        }},
      K{"s3api-object-versions",
        [](const Draw& d) {
          D4 f(d);
          // 64 characters: both letter cases, the digits, the dot and the underscore. It is not
          // the URL-safe base64 set, because the dot stands where that has a dash, so a version id
          // can contain or even end in a full stop.
          const std::string_view version = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
          // The ETag's value includes its own quotation marks, so the JSON prints them escaped: a
          // quote, a backslash and another quote come before the 32 hex digits. The doubled
          // escaping in the source is needed to get that one backslash into the output.
          return "{\"Versions\": [{\"ETag\": \"\\\"" + f.Hex(32) +
                 "\\\"\", \"Key\": \"db/backup.sql.gz\", \"VersionId\": \"" + f.From(version, 32) +
                 "\", \"IsLatest\": true}, {\"Key\": \"db/backup.sql.gz\", \"VersionId\": \"" +
                 f.From(version, 32) + "\", \"IsLatest\": false}]}";
        }},
      K{"gcloud-storage-describe",
        [](const Draw& d) {
          D4 f(d);
          // A CRC32C has 4 bytes, so B64(4) gives 6 digits and two equals signs; the MD5's 16
          // bytes give 22 digits and two. The generation is 17 and 14 digits, 16 in total, the
          // length of a Unix time in microseconds.
          return "crc32c_hash: " + f.B64(4) + "\ngeneration: '17" + f.Digits(14) +
                 "'\nmd5_hash: " + f.B64(16) + "\nmetageneration: 1\netag: C" +
                 f.From(kDrawBase64, 10) + "EAE=\nstorage_url: gs://acme-backups/db.sql.gz#17" +
                 f.Digits(14);
        }},
      K{"ecs-task-arn",
        [](const Draw& d) {
          D4 f(d);
          // A fragment of two JSON members without the enclosing braces. The task and container
          // instance ids are 32 hex digits with no dashes, set off from the cluster name by a
          // slash.
          return "\"taskArn\": \"arn:aws:ecs:eu-west-1:" + f.Digits(12) + ":task/api-cluster/" +
                 f.Hex(32) + "\",\n\"containerInstanceArn\": \"arn:aws:ecs:eu-west-1:" +
                 f.Digits(12) + ":container-instance/api-cluster/" + f.Hex(32) + "\"";
        }},
      K{"wrangler-deploy",
        [](const Draw& d) {
          D4 f(d);
          return "Uploaded api (3." + f.Digits(2) + " sec)\nDeployed api triggers (0." + f.Digits(2) +
                 " sec)\n  https://api.acme.workers.dev\nCurrent Version ID: " + f.Uuid();
        }},
      K{"netlify-deploy",
        [](const Draw& d) {
          D4 f(d);
          // One id serves both lines: as the last path segment of the log link and as the start of
          // a host name, where two dashes join it to the site name.
          const std::string id = f.Hex(24);
          return "Deploy is live!\nBuild logs:         https://app.netlify.com/sites/acme-web/deploys/" +
                 id + "\nUnique deploy URL:  https://" + id + "--acme-web.netlify.app";
        }},

      // --- Databases and brokers --------------------------------------------------------
      K{"pg-stat-statements",
        [](const Draw& d) {
          D4 f(d);
          // Query ids are signed 64-bit numbers, so one row shows a minus sign. Num(1, 9) followed
          // by 18 digits gives 19 digits whose first is never zero, as a printed integer requires.
          return "       queryid        | calls | total_exec_time\n----------------------+-------+"
                 "----------------\n -" +
                 f.Num(1, 9) + f.Digits(18) + " |  " + f.Num(100, 9999) + " |        " +
                 f.Num(100, 9999) + "." + f.Digits(2) + "\n  " + f.Num(1, 9) + f.Digits(18) +
                 " |    " + f.Num(10, 99) + " |          " + f.Num(10, 99) + "." + f.Digits(2);
        }},
      K{"mysql-gtid-status",
        [](const Draw& d) {
          D4 f(d);
          // The source UUID is drawn once since it appears in both the retrieved and the executed
          // set. The other UUIDs stay in lower case, so one sample holds both spellings.
          std::string a = f.TimeUuid();
          // Raises a to f to capitals by their offset, so 'b' becomes 'A' + 1 = 'B'. Digits and
          // dashes pass through unchanged, and the result does not depend on the locale.
          for (char& c : a) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
          return "           Retrieved_Gtid_Set: " + a + ":1-" + f.Num(100, 9999) +
                 "\n            Executed_Gtid_Set: " + a + ":1-" + f.Num(100, 9999) + ",\n" +
                 f.TimeUuid() + ":1-" + f.Num(10, 99) + "\n                server_uuid: " +
                 f.TimeUuid();
        }},
      K{"redis-info-server",
        [](const Draw& d) {
          D4 f(d);
          // Lines end in CR LF, as the server's INFO reply does, so the carriage returns are part
          // of the text to be kept. The run and replication ids are 40 hex digits, the same length
          // as a SHA-1, and follow their field names after a colon with no space.
          return "# Server\r\nredis_version:7.2." + f.Num(0, 9) +
                 "\r\nredis_git_sha1:00000000\r\nredis_build_id:" + f.Hex(16) +
                 "\r\nprocess_id:" + f.Num(1000, 65000) + "\r\nrun_id:" + f.Hex(40) +
                 "\r\n# Replication\r\nmaster_replid:" + f.Hex(40) +
                 "\r\nmaster_replid2:0000000000000000000000000000000000000000";
        }},
      K{"cassandra-timeuuid-rows",
        [](const Draw& d) {
          D4 f(d);
          // A UUID has a fixed 36 characters, so the rows keep their columns aligned whatever is
          // drawn.
          return " id                                   | created_at                      | "
                 "status\n--------------------------------------+-------------------------------"
                 "--+--------\n " +
                 f.TimeUuid() + " | 2026-12-16 10:22:33.123000+0000 | shipped\n " + f.TimeUuid() +
                 " | 2026-12-16 10:23:01.004000+0000 | pending";
        }},
      K{"dynamodb-last-evaluated-key",
        [](const Draw& d) {
          D4 f(d);
          // The partition key joins a type word and a 26-character ULID with a hash sign. The sort
          // key is padded to six digits by the fixed 000, giving for example ITEM#000417.
          return "\"Count\": 25,\n\"ScannedCount\": 25,\n\"LastEvaluatedKey\": {\"pk\": {\"S\": "
                 "\"ORDER#01J" +
                 f.From("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 23) +
                 "\"}, \"sk\": {\"S\": \"ITEM#000" + f.Digits(3) + "\"}}";
        }},
      K{"mongo-resume-token",
        [](const Draw& d) {
          D4 f(d);
          // Fixed runs of hex surround three drawn parts of 8, 32 and 24 digits. Those lengths are
          // even, so the token remains a whole number of bytes; keep that when changing a part.
          std::string hex = "8267" + f.Hex(8) + "000000012B042C0100296E5A1004" + f.Hex(32) +
                            "463C6F7065726174696F6E54797065003C696E736572740046646F63756D656E744B"
                            "65790046645F69640064" +
                            f.Hex(24) + "000004";
          // The fixed runs are written in capitals, so any lower-case digits from Hex are raised
          // to match and the token reads as one run in a single case.
          for (char& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
          return "{\"_id\": {\"_data\": \"" + hex + "\"}, \"operationType\": \"insert\"}";
        }},
      K{"kafka-consumer-groups",
        [](const Draw& d) {
          D4 f(d);
          // The consumer id is the client's name, a counter and a UUID joined by dashes, so the
          // UUID does not start at a word of its own. The offsets have a fixed seven digits to
          // hold the columns in place.
          return "GROUP       TOPIC   PARTITION  CURRENT-OFFSET  LOG-END-OFFSET  LAG  CONSUMER-ID\n"
                 "orders-svc  orders  " +
                 f.Num(0, 9) + "          " + f.Digits(7) + "         " + f.Digits(7) +
                 "         " + f.Num(0, 9) + "    consumer-orders-svc-1-" + f.Uuid();
        }},
      K{"kafka-meta-properties",
        [](const Draw& d) {
          D4 f(d);
          // 22 URL-safe characters are the unpadded base64 length of a 16-byte id: (4 * 16 + 2) /
          // 3 = 22. B64 is not used, as it would add two equals signs.
          return "#\n#Tue Dec 16 10:22:33 UTC 2026\ncluster.id=" + f.From(kDrawUrlSafe, 22) +
                 "\nnode.id=" + f.Num(1, 9) + "\nversion=1\ndirectory.id=" + f.From(kDrawUrlSafe, 22);
        }},
      K{"etcdctl-member-list",
        [](const Draw& d) {
          D4 f(d);
          // The table prints member ids as 16 hex digits, while the JSON prints ids as bare
          // decimals. Those have 20 and 19 digits, lengths that unsigned 64-bit numbers reach, and
          // Num supplies a first digit other than zero.
          return f.Hex(16) + ", started, etcd-0, https://etcd-0.etcd:2380, https://etcd-0.etcd:2379, "
                             "false\n" +
                 f.Hex(16) + ", started, etcd-1, https://etcd-1.etcd:2380, https://etcd-1.etcd:2379, "
                             "false\n{\"header\": {\"cluster_id\": " +
                 f.Num(1, 9) + f.Digits(19) + ", \"member_id\": " + f.Num(1, 9) + f.Digits(18) +
                 ", \"revision\": " + f.Num(1000, 99999) + ", \"raft_term\": " + f.Num(2, 9) + "}}";
        }},
      K{"clickhouse-query-id",
        [](const Draw& d) {
          D4 f(d);
          // The result frame uses box-drawing characters, which take several bytes each in UTF-8.
          // The text is therefore longer in bytes than in characters, and cutting it at an
          // arbitrary byte could split one of them.
          return "Query id: " + f.Uuid() + "\n\n┌─count()─┐\n│ " + f.Num(1000, 99999) +
                 " │\n└─────────┘\n\n1 row in set. Elapsed: 0.0" + f.Digits(2) + " sec.";
        }},

      // --- Packaging ----------------------------------------------------------------
      K{"conda-lock-yaml",
        [](const Draw& d) {
          D4 f(d);
          // MD5 and SHA-256 appear together as 32 and 64 hex digits. The build string in the file
          // name puts 7 more right after the letters py312h, with no separator before them.
          return "  - name: numpy\n    version: 1.26.4\n    manager: conda\n    platform: linux-64\n"
                 "    hash:\n      md5: " +
                 f.Hex(32) + "\n      sha256: " + f.Hex(64) +
                 "\n    url: https://conda.anaconda.org/conda-forge/linux-64/numpy-1.26.4-py312h" +
                 f.Hex(7) + "_0.conda";
        }},
      K{"debian-changes-checksums",
        [](const Draw& d) {
          D4 f(d);
          // The size is shared because the three sections describe the same .deb file and differ
          // only in the digest and, under Files, the added section and priority.
          const std::string size = f.Num(10000, 999999);
          return "Checksums-Sha1:\n " + f.Hex(40) + " " + size +
                 " hello_2.10-3_amd64.deb\nChecksums-Sha256:\n " + f.Hex(64) + " " + size +
                 " hello_2.10-3_amd64.deb\nFiles:\n " + f.Hex(32) + " " + size +
                 " devel optional hello_2.10-3_amd64.deb";
        }},
      K{"rpm-repomd",
        [](const Draw& d) {
          D4 f(d);
          // The compressed file's checksum is also the start of its name, so the location must
          // repeat it. The open checksum covers the uncompressed data and is therefore a draw of
          // its own.
          const std::string sum = f.Hex(64);
          return "<data type=\"primary\">\n  <checksum type=\"sha256\">" + sum +
                 "</checksum>\n  <open-checksum type=\"sha256\">" + f.Hex(64) +
                 "</open-checksum>\n  <location href=\"repodata/" + sum +
                 "-primary.xml.zst\"/>\n  <timestamp>17" + f.Digits(8) + "</timestamp>";
        }},
      K{"swift-package-resolved",
        [](const Draw& d) {
          D4 f(d);
          // The space before each colon is how Swift's JSON writer formats its output. The sample
          // stops after the first pin, so it is a fragment and will not parse as complete JSON.
          return "{\n  \"originHash\" : \"" + f.Hex(64) +
                 "\",\n  \"pins\" : [\n    {\n      \"identity\" : \"swift-nio\",\n      "
                 "\"kind\" : \"remoteSourceControl\",\n      \"location\" : "
                 "\"https://github.com/apple/swift-nio.git\",\n      \"state\" : {\n        "
                 "\"revision\" : \"" +
                 f.Hex(40) + "\",\n        \"version\" : \"2.6" + f.Num(0, 9) + ".0\"\n      }\n    }";
        }},
      K{"dart-pubspec-lock",
        [](const Draw& d) {
          D4 f(d);
          return "  http:\n    dependency: transitive\n    description:\n      name: http\n      "
                 "sha256: \"" +
                 f.Hex(64) +
                 "\"\n      url: \"https://pub.dev\"\n    source: hosted\n    version: \"1.2." +
                 f.Num(0, 9) + "\"";
        }},
      K{"dotnet-project-assets",
        [](const Draw& d) {
          D4 f(d);
          // A SHA-512 has 64 bytes, so B64 gives 86 digits and two equals signs, 88 characters
          // with no algorithm prefix in the value.
          return "\"Newtonsoft.Json/13.0.3\": {\n  \"sha512\": \"" + f.B64(64) +
                 "\",\n  \"type\": \"package\",\n  \"path\": \"newtonsoft.json/13.0.3\",\n  "
                 "\"files\": [\".nupkg.metadata\", \".signature.p7s\"]\n}";
        }},
      K{"vcpkg-portfile",
        [](const Draw& d) {
          D4 f(d);
          // 128 hex digits are the 512 bits of a SHA-512, unquoted and separated from the keyword
          // by a single space.
          return "vcpkg_from_github(\n    OUT_SOURCE_PATH SOURCE_PATH\n    REPO google/re2\n    REF "
                 "2024-07-02\n    SHA512 " +
                 f.Hex(128) + "\n    HEAD_REF main\n)";
        }},
      K{"bazel-module-lock",
        [](const Draw& d) {
          D4 f(d);
          // SHA-256 appears in two spellings: 64 hex digits for the registry files, and "sha256-"
          // with 44 base64 characters, the last an equals sign, for the integrity value.
          return "  \"registryFileHashes\": {\n    "
                 "\"https://bcr.bazel.build/modules/abseil-cpp/20240116.2/MODULE.bazel\": \"" +
                 f.Hex(64) +
                 "\",\n    \"https://bcr.bazel.build/modules/rules_cc/0.0.9/source.json\": \"" +
                 f.Hex(64) + "\"\n  },\n  \"integrity\": \"sha256-" + f.B64(32) + "\"";
        }},
      K{"uv-lock",
        [](const Draw& d) {
          D4 f(d);
          // The download path splits a 64-digit hash into directories of 2, 2 and 60 digits. It is
          // a different digest from the SHA-256 that follows, so the two are drawn apart and
          // should not be made equal.
          return "[[package]]\nname = \"anyio\"\nversion = \"4.4.0\"\nsource = { registry = "
                 "\"https://pypi.org/simple\" }\nsdist = { url = "
                 "\"https://files.pythonhosted.org/packages/" +
                 f.Hex(2) + "/" + f.Hex(2) + "/" + f.Hex(60) +
                 "/anyio-4.4.0.tar.gz\", hash = \"sha256:" + f.Hex(64) + "\", size = " +
                 f.Num(10000, 999999) + " }";
        }},
      K{"bun-lock",
        [](const Draw& d) {
          D4 f(d);
          // The prefix and the 88 base64 characters form one quoted token. The closing comma is
          // kept because the lines are an excerpt from a larger object.
          return "    \"zod\": [\"zod@3.23.8\", \"\", {}, \"sha512-" + f.B64(64) +
                 "\"],\n    \"ms\": [\"ms@2.1.3\", \"\", {}, \"sha512-" + f.B64(64) + "\"],";
        }},
      K{"deno-lock",
        [](const Draw& d) {
          D4 f(d);
          return "  \"jsr\": {\n    \"@std/assert@1.0.2\": {\n      \"integrity\": \"" + f.Hex(64) +
                 "\"\n    }\n  },\n  \"remote\": {\n    "
                 "\"https://deno.land/std@0.224.0/assert/mod.ts\": \"" +
                 f.Hex(64) + "\"\n  }";
        }},
      K{"renv-lock",
        [](const Draw& d) {
          D4 f(d);
          return "\"jsonlite\": {\n  \"Package\": \"jsonlite\",\n  \"Version\": \"1.8.8\",\n  "
                 "\"Source\": \"Repository\",\n  \"Repository\": \"CRAN\",\n  \"Hash\": \"" +
                 f.Hex(32) + "\"\n}";
        }},
      K{"mix-lock",
        [](const Draw& d) {
          D4 f(d);
          // The entry holds two SHA-256 values, one before the dependency list and one at the end.
          // They are separate draws because Hex records an inner and an outer checksum for a
          // package.
          return "  \"jason\": {:hex, :jason, \"1.4.1\", \"" + f.Hex(64) +
                 "\", [:mix], [{:decimal, \"~> 1.0 or ~> 2.0\", [hex: :decimal, repo: \"hexpm\", "
                 "optional: true]}], \"hexpm\", \"" +
                 f.Hex(64) + "\"},";
        }},
      K{"stack-yaml-lock",
        [](const Draw& d) {
          D4 f(d);
          // The package reference packs name, version, digest and size into one token. A comma
          // with no space ends the digest, so digits follow the hex almost directly.
          return "- completed:\n    hackage: aeson-2.2.1.0@sha256:" + f.Hex(64) + "," +
                 f.Num(1000, 9999) + "\n    pantry-tree:\n      sha256: " + f.Hex(64) +
                 "\n      size: " + f.Num(10000, 99999);
        }},
      K{"gradle-verification-metadata",
        [](const Draw& d) {
          D4 f(d);
          // One artifact carries a SHA-256 and the other a SHA-512, so attribute values of 64 and
          // 128 hex digits both occur. The excerpt ends inside the second artifact, without
          // closing tags.
          return "<component group=\"com.google.guava\" name=\"guava\" version=\"33.2.1-jre\">\n"
                 "   <artifact name=\"guava-33.2.1-jre.jar\">\n      <sha256 value=\"" +
                 f.Hex(64) +
                 "\" origin=\"Generated by Gradle\"/>\n   </artifact>\n   <artifact "
                 "name=\"guava-33.2.1-jre.pom\">\n      <sha512 value=\"" +
                 f.Hex(128) + "\" origin=\"Generated by Gradle\"/>";
        }},
      K{"pip-hash",
        [](const Draw& d) {
          D4 f(d);
          // The wheel's URL has the same 2, 2 and 60 digit split as the uv lock entry, while the
          // --hash option holds the digest whole behind "sha256:".
          return "requests-2.32.3-py3-none-any.whl:\n--hash=sha256:" + f.Hex(64) +
                 "\nDownloading https://files.pythonhosted.org/packages/" + f.Hex(2) + "/" +
                 f.Hex(2) + "/" + f.Hex(60) + "/requests-2.32.3-py3-none-any.whl (64 kB)";
        }},

      // --- Build and CI -------------------------------------------------------------
      K{"gitlab-pipeline-links",
        [](const Draw& d) {
          D4 f(d);
          // The fixed 1 and 7 in front of 9 digits give ten-digit ids that cannot start with zero.
          return "Running with gitlab-runner 17.1.0 (" + f.Hex(8) +
                 ")\nPipeline: https://gitlab.com/acme/api/-/pipelines/1" + f.Digits(9) +
                 "\nJob: https://gitlab.com/acme/api/-/jobs/7" + f.Digits(9) +
                 "\nUsing docker image sha256:" + f.Hex(64) + " for golang:1.22";
        }},
      K{"buildkite-job-env",
        [](const Draw& d) {
          D4 f(d);
          return "BUILDKITE_BUILD_ID=" + f.Uuid() + "\nBUILDKITE_JOB_ID=" + f.Uuid() +
                 "\nBUILDKITE_BUILD_NUMBER=" + f.Num(1000, 9999) + "\nBUILDKITE_COMMIT=" +
                 f.Hex(40);
        }},
      K{"circleci-workflow-url",
        [](const Draw& d) {
          D4 f(d);
          return "https://app.circleci.com/pipelines/github/acme/api/" + f.Num(1000, 9999) +
                 "/workflows/" + f.Uuid() + "/jobs/" + f.Num(10000, 99999) +
                 "\nCIRCLE_WORKFLOW_ID=" + f.Uuid();
        }},
      K{"jenkins-build-env",
        [](const Draw& d) {
          D4 f(d);
          // The tag and the build URL both carry the build number, so it is drawn once.
          const std::string n = f.Num(100, 999);
          return "BUILD_TAG=jenkins-api-main-" + n +
                 "\nBUILD_URL=https://ci.example.org/job/api/job/main/" + n +
                 "/\nGIT_COMMIT=" + f.Hex(40) + "\nGIT_PREVIOUS_SUCCESSFUL_COMMIT=" + f.Hex(40);
        }},
      K{"turbo-run-hashes",
        [](const Draw& d) {
          D4 f(d);
          return "api:build: cache hit, replaying logs " + f.Hex(16) +
                 "\nweb:build: cache miss, executing " + f.Hex(16) +
                 "\n Tasks:    2 successful, 2 total\nCached:    1 cached, 2 total";
        }},
      K{"nx-task-hash",
        [](const Draw& d) {
          D4 f(d);
          // The hash is a decimal of 19 digits in quotes, with no letter to mark it as a hash. Num
          // provides the first digit so that it is not zero.
          return "{\"id\": \"api:build\", \"target\": {\"project\": \"api\", \"target\": "
                 "\"build\"}, \"hash\": \"" +
                 f.Num(1, 9) + f.Digits(18) + "\", \"cache\": \"local-cache-kept-existing\"}";
        }},
      K{"upload-artifact-log",
        [](const Draw& d) {
          D4 f(d);
          // The artifact id is repeated at the end of the download URL, so it is stored. The run
          // id in the middle of that URL belongs to something else and is drawn separately.
          const std::string id = f.Num(1, 9) + f.Digits(9);
          return "Artifact web-dist has been successfully uploaded! Final size is " +
                 f.Num(10000, 999999) + " bytes. Artifact ID is " + id +
                 "\nArtifact download URL: https://github.com/acme/web/actions/runs/" +
                 f.Digits(10) + "/artifacts/" + id + "\nSHA256 digest of uploaded artifact zip is " +
                 f.Hex(64);
        }},
      K{"buildx-du-verbose",
        [](const Draw& d) {
          D4 f(d);
          // Record ids are 25 lower-case letters and digits, not hex, and sit behind two tabs. The
          // parent is another record and gets its own draw.
          return "ID:\t\t" + f.From(kD4LowerAlnum, 25) + "\nParent:\t\t" + f.From(kD4LowerAlnum, 25) +
                 "\nCreated at:\t2026-12-16 10:22:33.123456789 +0000 UTC\nMutable:\tfalse\n"
                 "Reclaimable:\ttrue\nDescription:\tmount / from exec /bin/sh -c go mod download\n"
                 "Usage count:\t" +
                 f.Num(1, 9) + "\nType:\t\texec.cachemount";
        }},
      K{"buildx-build-log",
        [](const Draw& d) {
          D4 f(d);
          // The manifest digests are full 64-digit SHA-256 values, while the image tag ends in a
          // 7-digit short commit after "sha-".
          return "#5 [internal] load metadata for docker.io/library/golang:1.22\n#9 resolve "
                 "docker.io/library/golang:1.22@sha256:" +
                 f.Hex(64) + " done\n#14 [builder 3/7] RUN go mod download\n#14 CACHED\n#21 "
                 "exporting manifest list sha256:" +
                 f.Hex(64) + " 0.0s done\n#21 naming to ghcr.io/acme/api:sha-" + f.Hex(7);
        }},
      K{"sigstore-rekor-entry",
        [](const Draw& d) {
          D4 f(d);
          // The UUID line joins a 16-digit tree id to a 64-digit entry hash with nothing between
          // them, giving a run of 80 hex digits. The body breaks off after the hash value, so its
          // braces stay open.
          return "LogID: " + f.Hex(64) + "\nIndex: " + f.Digits(9) +
                 "\nIntegratedTime: 2026-12-16T10:22:33Z\nUUID: " + f.Hex(16) + f.Hex(64) +
                 "\nBody: {\n  \"HashedRekordObj\": {\n    \"data\": {\n      \"hash\": {\n        "
                 "\"algorithm\": \"sha256\",\n        \"value\": \"" +
                 f.Hex(64) + "\"";
        }},

      // --- Runtime, crashes and profilers ---------------------------------------------
      K{"dotnet-stack-trace",
        [](const Draw& d) {
          D4 f(d);
          // C# gives closures, lambdas and async state machines names with angle brackets and
          // double underscores. Only the counters inside those names and the source line are
          // drawn.
          return "System.InvalidOperationException: Sequence contains no elements\n   at "
                 "System.Linq.ThrowHelper.ThrowNoElementsException()\n   at "
                 "Acme.Api.Orders.OrderService.<>c__DisplayClass" +
                 f.Num(0, 9) + "_0.<PlaceAsync>b__" + f.Num(0, 9) +
                 "() in /src/Api/Orders/OrderService.cs:line " + f.Num(10, 400) +
                 "\n   at Acme.Api.Orders.OrderService.<PlaceAsync>d__" + f.Num(1, 20) +
                 ".MoveNext()\n--- End of stack trace from previous location ---";
        }},
      K{"perf-report",
        [](const Draw& d) {
          D4 f(d);
          // Ten fixed zeros and 6 drawn digits make a 16-digit address for a frame without a
          // symbol. The last line is in another form, a 40-digit build id followed by the
          // library's path.
          return "# Samples: " + f.Num(10, 99) + "K of event 'cycles:P'\n    " + f.Num(10, 40) +
                 "." + f.Digits(2) +
                 "%  api      libc.so.6          [.] __memmove_avx_unaligned_erms\n     " +
                 f.Num(1, 9) + "." + f.Digits(2) + "%  api      api                [.] 0x0000000000" +
                 f.Hex(6) + "\n" + f.Hex(40) + " /usr/lib/x86_64-linux-gnu/libc.so.6";
        }},
      K{"valgrind-memcheck",
        [](const Draw& d) {
          D4 f(d);
          // Holds the whole line marker, equals signs included, not just the number. It is shared
          // because the lines of one report come from the same process.
          const std::string pid = "==" + f.Num(1000, 65000) + "==";
          return pid + " Invalid read of size 8\n" + pid + "    at 0x" + f.From("0123456789ABCDEF", 6) +
                 ": queue_pop (queue.c:" + f.Num(10, 400) + ")\n" + pid + "    by 0x" +
                 f.From("0123456789ABCDEF", 6) + ": worker_run (worker.c:" + f.Num(10, 400) + ")\n" +
                 pid + "  Address 0x" + f.Hex(7) + " is 0 bytes after a block of size 64 alloc'd";
        }},
      K{"lsof-listing",
        [](const Draw& d) {
          D4 f(d);
          // Both rows list files of one process, so they share the number. The socket row shows a
          // 16-digit kernel address in the DEVICE column, where the regular file has a major and
          // minor pair.
          const std::string pid = f.Num(1000, 65000);
          return "COMMAND   PID USER   FD   TYPE             DEVICE SIZE/OFF    NODE NAME\napi     " +
                 pid + " dev   12u  IPv6 0x" + f.Hex(16) + "      0t0     TCP *:8080 (LISTEN)\napi     " +
                 pid + " dev  txt    REG              253,1  " + f.Num(100000, 999999) + " " +
                 f.Num(100000, 999999) + " /usr/local/bin/api";
        }},
      K{"dmesg-mounts",
        [](const Draw& d) {
          D4 f(d);
          // The kernel's timestamps have six fractional digits. The filesystem ids are ordinary
          // UUIDs here, one ended by a space before the mount mode and one before the device id.
          return "[    2." + f.Digits(6) + "] EXT4-fs (nvme0n1p2): mounted filesystem " + f.Uuid() +
                 " r/w with ordered data mode. Quota mode: none.\n[    3." + f.Digits(6) +
                 "] BTRFS: device fsid " + f.Uuid() + " devid 1 transid " + f.Num(100, 9999) +
                 " /dev/nvme0n1p3";
        }},
      K{"strace-mmap",
        [](const Draw& d) {
          D4 f(d);
          // 7f and 10 digits give 12 hex digits, the usual form of a mapped address near the top
          // of user space on 64-bit Linux.
          return "openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3\nmmap(NULL, " +
                 f.Num(10000, 99999) + ", PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f" + f.Hex(10) +
                 "\nmprotect(0x7f" + f.Hex(10) + ", 4096, PROT_READ) = 0";
        }},
      K{"jvm-hs-err",
        [](const Draw& d) {
          D4 f(d);
          // The program counter is padded to 16 digits: the fixed 00007f and 10 drawn ones. The
          // offsets in the frame line are short and unpadded, 5 and 2 digits.
          return "# A fatal error has been detected by the Java Runtime Environment:\n#\n#  SIGSEGV "
                 "(0xb) at pc=0x00007f" +
                 f.Hex(10) + ", pid=" + f.Num(1000, 65000) + ", tid=" + f.Num(1000, 65000) +
                 "\n# Problematic frame:\n# C  [libzip.so+0x" + f.Hex(5) + "]  newEntry+0x" +
                 f.Hex(2);
        }},

      // --- Web ------------------------------------------------------------------------
      K{"csp-header-sources",
        [](const Draw& d) {
          D4 f(d);
          // The three values have 24, 44 and 64 characters. A SHA-384 has 48 bytes, which divides
          // evenly by three, so that hash ends without an equals sign. The single quotes belong to
          // the header's syntax.
          return "content-security-policy: default-src 'self'; script-src 'self' 'nonce-" +
                 f.B64(16) + "' 'sha256-" + f.B64(32) +
                 "' https://cdn.example.com; style-src 'self' 'sha384-" + f.B64(48) + "'";
        }},
      K{"nextjs-build-id",
        [](const Draw& d) {
          D4 f(d);
          // Both script paths belong to the same build, so the 21-character id is drawn once and
          // used as a directory name in each.
          const std::string id = f.From(kDrawUrlSafe, 21);
          return "<script src=\"/_next/static/" + id +
                 "/_buildManifest.js\" defer=\"\"></script>\n<script src=\"/_next/static/" + id +
                 "/_ssgManifest.js\" defer=\"\"></script>";
        }},
      K{"vite-manifest",
        [](const Draw& d) {
          D4 f(d);
          return "\"src/main.ts\": {\n  \"file\": \"assets/main-" + f.From(kDrawUrlSafe, 8) +
                 ".js\",\n  \"src\": \"src/main.ts\",\n  \"isEntry\": true,\n  \"css\": "
                 "[\"assets/main-" +
                 f.From(kDrawUrlSafe, 8) + ".css\"]\n}";
        }},
      K{"workbox-precache",
        [](const Draw& d) {
          D4 f(d);
          // The null revision is intended: a file whose name already contains a content hash needs
          // no separate revision, while the two files with fixed names carry 32 hex digits.
          return "precacheAndRoute([{\"revision\":\"" + f.Hex(32) +
                 "\",\"url\":\"index.html\"},{\"revision\":null,\"url\":\"assets/index-" +
                 f.From(kDrawUrlSafe, 8) + ".js\"},{\"revision\":\"" + f.Hex(32) +
                 "\",\"url\":\"manifest.webmanifest\"}]);";
        }},
      K{"express-weak-etag",
        [](const Draw& d) {
          D4 f(d);
          // The W/ prefix stands outside the quotes. Inside are the body length in hex, a dash and
          // a SHA-1 in base64: 20 bytes give (80 + 2) / 3 = 27 digits. From is used because
          // B64(20) would add an equals sign, which this form drops.
          return "HTTP/1.1 200 OK\nX-Powered-By: Express\nContent-Type: application/json; "
                 "charset=utf-8\nContent-Length: " +
                 f.Num(100, 999) + "\nETag: W/\"" + f.Hex(3) + "-" + f.From(kDrawBase64, 27) + "\"";
        }},
      K{"git-lfs-ls-files",
        [](const Draw& d) {
          D4 f(d);
          // Full 64-digit object ids, as the long listing prints them. The star marks a file whose
          // content is present and the dash one that is still a pointer, so the mark after the
          // hash carries meaning.
          return f.Hex(64) + " * assets/hero.png\n" + f.Hex(64) + " - assets/intro.mp4\n" +
                 f.Hex(64) + " * models/classifier.onnx";
        }},
      K{"magnet-links",
        [](const Draw& d) {
          D4 f(d);
          // The same kind of 160-bit info hash in its two accepted spellings: 40 hex digits at 4
          // bits each, and 32 base32 characters at 5 bits each.
          return "magnet:?xt=urn:btih:" + f.Hex(40) +
                 "&dn=ubuntu-24.04-desktop-amd64.iso\nmagnet:?xt=urn:btih:" +
                 f.From(kD4Base32, 32) + "&dn=debian-12.5.0-amd64-netinst.iso";
        }},
      K{"chromatic-build",
        [](const Draw& d) {
          D4 f(d);
          // The build number appears in the sentence and again in the link's query, so both must
          // come from one draw.
          const std::string n = f.Num(100, 999);
          return "Build " + n + " published.\nView it online at https://www.chromatic.com/"
                 "build?appId=" +
                 f.Hex(24) + "&number=" + n;
        }},

      // --- Editors and language servers -------------------------------------------------
      K{"vscode-workspace-storage",
        [](const Draw& d) {
          D4 f(d);
          // The storage folder is named by 32 hex digits and the server folder by a 40-digit
          // commit. The extension ids join publisher, name and version with an at sign, which
          // gives them the outline of a mail address.
          return "~/.config/Code/User/workspaceStorage/" + f.Hex(32) +
                 "/state.vscdb\n~/.vscode-server/bin/" + f.Hex(40) +
                 "/node\nms-python.python@2024." + f.Num(0, 20) + ".1\nesbenp.prettier-vscode@10.4.0";
        }},
      K{"lsp-trace",
        [](const Draw& d) {
          D4 f(d);
          // Minutes and seconds start at 10 because Num does not pad, and a lone digit would break
          // the clock format.
          return "[Trace - 10:" + f.Num(10, 59) + ":" + f.Num(10, 59) +
                 " AM] Sending request 'textDocument/hover - (" + f.Num(10, 999) +
                 ")'.\nParams: {\"textDocument\": {\"uri\": \"file:///home/dev/api/src/main.rs\"}, "
                 "\"position\": {\"line\": " +
                 f.Num(1, 400) + ", \"character\": " + f.Num(1, 80) + "}}";
        }},

      // --- Prose that quotes code ---------------------------------------------------------
      K{"prose-inline-code",
        [](const Draw& d) {
          D4 f(d);
          // Hashes of 7, 16 and 12 digits stand in running prose, two of them directly between
          // backticks and one at the end of a file name. The quoting marks touch the hex on both
          // sides or on one, so they are part of what must arrive unchanged.
          return "The regression came in with `" + f.Hex(7) + "`; rerun `cargo test -p queue` and "
                 "compare `target/debug/deps/queue-" +
                 f.Hex(16) + "` with the build from `" + f.Hex(12) + "`.";
        }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
