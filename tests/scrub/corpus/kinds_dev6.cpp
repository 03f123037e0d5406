// Developer content as tools document their output, dense in the public
// ids, hashes, numbers and codes that read like personal data or keys:
// Kubernetes objects with their template hashes, container listings, git's
// histories and stats, lockfile and dependency trees, web builds' chunk
// hashes and build ids, Apple and Android builds, infrastructure plans and
// cloud command lines' JSON, trace and request ids in headers and logs,
// system listings, timestamps and durations in many formats, versions and
// ranges, book, article and product numbers, measurements and colours.
// Every random part is drawn from the generator in the alphabet and length
// the tool uses; all of it must arrive whole.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// The alphabet Kubernetes writes generated name suffixes and template
// hashes in: no vowels, and no digits that read as letters.
constexpr std::string_view kKubeSafe = "bcdfghjklmnpqrstvwxz2456789";
// Thirty-six characters, used for Apple team identifiers and for the first four characters of one
// Next.js build id.
constexpr std::string_view kD6UpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Sixty-four characters with underscore and hyphen where plain base64 has slash and plus, so a
// drawn id can stand in a URL path or file name unescaped. An id drawn from it may begin or end
// with a hyphen.
constexpr std::string_view kD6UrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// For tools that print hex in capitals: here the GitHub request id and the Postgres log position.
constexpr std::string_view kD6UpperHex = "0123456789ABCDEF";

// Builds the composite values the table needs out of the primitive draws it inherits from Drawn.
// It has no fields of its own, and the inherited constructors let a generator write D6 f(d)
// straight from the Draw it is handed.
class D6 : public Drawn {
 public:
  using Drawn::Drawn;
  // A version 4 UUID, 36 characters long. The third group starts with the version digit 4, and the
  // fourth with 8, 9, a or b, the four hex digits whose top two bits are 10. The groups hold 8, 4,
  // 1+3, 1+3 and 12 digits, 32 in all.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Draws from lo to hi with both ends included, written without leading zeros. Num(10, 17) asks
  // Below for one of 8 values and adds 10. Keep hi at or above lo: a negative width turns into a
  // huge number in the cast to size_t. Both ends must also fit an int, so longer numbers in the
  // table are joined from Num and Digits.
  std::string Num(int lo, int hi) {
    return std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
  }
  // Pads a single digit with a zero, so 7 becomes "07" and 42 stays as it is. Numbers above 99
  // keep their full length, so the two-character width holds just for ranges within 0 to 99.
  std::string Two(int lo, int hi) {
    const std::string n = Num(lo, hi);
    return n.size() < 2 ? "0" + n : n;
  }
  // Three parts without leading zeros, as semantic versioning demands, for example 3.12.40. Kinds
  // that need a fixed major version build theirs from Num instead.
  std::string Ver() { return Num(0, 9) + "." + Num(0, 30) + "." + Num(0, 40); }
  // The days run from 10 to 17, so they have two digits without padding. A range that started
  // below 10 would need Two here and in the kinds that write the day themselves.
  std::string Day() { return "2026-12-" + Num(10, 17); }
  // Hours, minutes and seconds are padded, so the result is eight characters long, such as
  // 04:07:59.
  std::string Clock() { return Two(0, 23) + ":" + Two(0, 59) + ":" + Two(0, 59); }
  // Whole seconds in UTC, ending in Z. Kinds that show a fraction or another offset join Day() and
  // Clock() themselves, because nothing can be put in before the Z here.
  std::string Time() { return Day() + "T" + Clock() + "Z"; }
  // Takes the length because the kinds need three of them: ten or nine characters for a hash and
  // five for a pod's suffix.
  std::string Kube(std::size_t n) { return From(kKubeSafe, n); }
  // A decimal with two places. hi bounds the whole part and not the value, so Size(1, 9) reaches
  // 9.99. Digits keeps a leading zero that Num would drop, as in 4.05.
  std::string Size(int lo, int hi) { return Num(lo, hi) + "." + Digits(2); }
  // An Apple developer team: ten capitals and digits.
  std::string Team() { return From(kD6UpperAlnum, 10); }
  // A seconds' count of the epoch in December 2026.
  std::string Epoch() { return "17" + Num(65, 66) + Digits(6); }
};

using K = ExtraDevKind;

}  // namespace

// Gives the table of kinds, each a name paired with a generator that turns a Draw into one sample
// text. Calling this function draws nothing; the random parts are drawn when a generator is run.
const std::vector<ExtraDevKind>& Dev6Kinds() {
  // Built on the first call, and the language makes that safe when several threads arrive at once.
  // The vector is never deleted, so references to it stay good while other static objects are
  // being destroyed at exit. The lambdas capture nothing and depend on their argument alone.
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // --- Kubernetes ---------------------------------------------------------------------
      K{"kubectl-deployment-yaml",
        [](const Draw& d) {
          D6 f(d);
          // Drawn once and printed twice, because a ReplicaSet's name ends in the same hash that
          // its pod-template-hash label carries. Two separate draws would give a pair kubectl
          // doesn't show.
          const std::string hash = f.Kube(10);
          // The resourceVersion is six digits from Num followed by two from Digits, so it has
          // eight digits and no leading zero: 100000 and "07" give 10000007.
          return "apiVersion: apps/v1\nkind: ReplicaSet\nmetadata:\n  name: api-" + hash +
                 "\n  generation: " + f.Num(1, 40) + "\n  resourceVersion: \"" +
                 f.Num(100000, 999999) + f.Digits(2) + "\"\n  uid: " + f.Uuid() +
                 "\n  labels:\n    app: api\n    pod-template-hash: " + hash +
                 "\n  annotations:\n    deployment.kubernetes.io/revision: \"" + f.Num(1, 90) +
                 "\"\nstatus:\n  observedGeneration: " + f.Num(1, 40) + "\n  readyReplicas: 3";
        }},
      K{"kubectl-get-rs-wide",
        [](const Draw& d) {
          D6 f(d);
          // One hash of ten characters and one of nine, so both lengths occur. Each appears in its
          // row's name and again in the selector at the end of that row.
          const std::string a = f.Kube(10), b = f.Kube(9);
          return "NAME              DESIRED   CURRENT   READY   AGE   SELECTOR\napi-" + a +
                 "    3         3         3       " + f.Num(2, 30) +
                 "d   app=api,pod-template-hash=" + a + "\nweb-" + b +
                 "     0         0         0       " + f.Num(31, 90) +
                 "d   app=web,pod-template-hash=" + b;
        }},
      K{"kubectl-replicaset-json",
        [](const Draw& d) {
          D6 f(d);
          // The same pairing of name and label as in the YAML kind, but here the hash stands
          // between JSON quotes, so it meets different neighbouring characters.
          const std::string hash = f.Kube(10);
          return "{\"metadata\": {\"name\": \"worker-" + hash +
                 "\", \"labels\": {\"app\": \"worker\", \"pod-template-hash\": \"" + hash +
                 "\"}, \"uid\": \"" + f.Uuid() + "\", \"resourceVersion\": \"" +
                 f.Num(1000000, 9999999) + "\"}}";
        }},
      K{"kubectl-top-pods",
        [](const Draw& d) {
          D6 f(d);
          // A Deployment's pod name has two random parts, the template hash and then a
          // five-character suffix of the pod's own. No pod is named twice, so the draws can be
          // made in place.
          return "NAME                       CPU(cores)   MEMORY(bytes)\napi-" + f.Kube(10) + "-" +
                 f.Kube(5) + "   " + f.Num(1, 900) + "m         " + f.Num(20, 900) + "Mi\nworker-" +
                 f.Kube(9) + "-" + f.Kube(5) + "  " + f.Num(1, 900) + "m         " +
                 f.Num(20, 900) + "Mi";
        }},
      K{"kubectl-statefulset-revision",
        [](const Draw& d) {
          D6 f(d);
          // Shared by the controller-revision-hash label and currentRevision, which name the same
          // revision. updateRevision takes a draw of its own, the picture of a rollout still under
          // way.
          const std::string rev = f.Kube(10);
          return "    controller-revision-hash: db-" + rev +
                 "\n    statefulset.kubernetes.io/pod-name: db-0\n  currentRevision: db-" + rev +
                 "\n  updateRevision: db-" + f.Kube(10) + "\n  collisionCount: 0";
        }},
      // --- Containers ---------------------------------------------------------------------
      K{"docker-images-table",
        [](const Draw& d) {
          D6 f(d);
          // Image ids are listed in their short form, twelve hex digits. The literals carry the
          // column padding, so changing a fixed word such as a repository name means adjusting the
          // blanks beside it.
          return "REPOSITORY          TAG       IMAGE ID       CREATED        SIZE\n"
                 "ghcr.io/acme/api    v" +
                 f.Ver() + "    " + f.Hex(12) + "   " + f.Num(2, 9) + " days ago     " +
                 f.Num(40, 900) + "MB\npostgres            16        " + f.Hex(12) + "   " +
                 f.Num(2, 5) + " weeks ago    " + f.Num(400, 450) + "MB";
        }},
      K{"docker-ps-ports",
        [](const Draw& d) {
          D6 f(d);
          // The ellipsis that cuts the command short is one character but three bytes in UTF-8, so
          // byte offsets and character columns part after it. The port mappings put an IP address
          // directly before a port and an arrow.
          return "CONTAINER ID   IMAGE         COMMAND                  CREATED       STATUS    "
                 "   PORTS                    NAMES\n" +
                 f.Hex(12) + "   redis:7.2     \"docker-entrypoint.s…\"   " + f.Num(2, 50) +
                 " hours ago   Up " + f.Num(2, 50) +
                 " hours   127.0.0.1:6379->6379/tcp   cache-1\n" + f.Hex(12) +
                 "   acme/api:dev  \"node dist/main.js\"      " + f.Num(2, 50) +
                 " minutes ago Up 3 minutes   0.0.0.0:8080->8080/tcp   api-1";
        }},
      K{"docker-inspect-state",
        [](const Draw& d) {
          D6 f(d);
          // The full 64-digit ids, in contrast to the twelve digits of the listings. Both times
          // have nine fractional digits, for nanoseconds, and so are joined from Day() and Clock()
          // rather than taken from Time().
          return "[\n    {\n        \"Id\": \"" + f.Hex(64) + "\",\n        \"Created\": \"" +
                 f.Day() + "T" + f.Clock() + "." + f.Digits(9) +
                 "Z\",\n        \"State\": {\n            \"Status\": \"running\",\n"
                 "            \"Pid\": " +
                 f.Num(1000, 99999) +
                 ",\n            \"ExitCode\": 0,\n            \"StartedAt\": \"" + f.Day() + "T" +
                 f.Clock() + "." + f.Digits(9) +
                 "Z\"\n        },\n        \"Image\": \"sha256:" + f.Hex(64) +
                 "\",\n        \"RestartCount\": 0\n    }\n]";
        }},
      K{"docker-compose-ps-json",
        [](const Draw& d) {
          D6 f(d);
          // One line of compact JSON with no blanks after colons or commas, so the 64-digit id
          // touches its quotes and the next key closely. The creation time uses a blank and "+0000
          // UTC" where the inspect output has T and Z.
          return "{\"ID\":\"" + f.Hex(64) +
                 "\",\"Name\":\"shop-db-1\",\"Image\":\"postgres:16\",\"Project\":\"shop\","
                 "\"Service\":\"db\",\"State\":\"running\",\"Health\":\"healthy\",\"ExitCode\":0,"
                 "\"CreatedAt\":\"" +
                 f.Day() + " " + f.Clock() +
                 " +0000 UTC\",\"Publishers\":[{\"URL\":\"127.0.0.1\","
                 "\"TargetPort\":5432,\"PublishedPort\":5432,\"Protocol\":\"tcp\"}]}";
        }},
      // --- Git ----------------------------------------------------------------------------
      K{"git-show-stat",
        [](const Draw& d) {
          D6 f(d);
          // The commit is a full 40-digit SHA-1 while its two merge parents are cut to seven
          // digits, as git prints them. The parents are separate draws because a merge joins
          // different commits.
          return "commit " + f.Hex(40) + "\nMerge: " + f.Hex(7) + " " + f.Hex(7) +
                 "\nAuthorDate: Thu Dec " + f.Num(10, 17) + " " + f.Clock() +
                 " 2026 +0100\n\n    Merge pull request #" + f.Num(100, 9999) +
                 " from acme/fix-retry\n\n src/retry.ts        | " + f.Num(2, 90) +
                 " +++++-----\n test/retry.test.ts  | " + f.Num(2, 90) +
                 " ++++++++\n 2 files changed, " + f.Num(2, 90) + " insertions(+), " +
                 f.Num(2, 90) + " deletions(-)";
        }},
      K{"git-reset-and-merge",
        [](const Draw& d) {
          D6 f(d);
          // The first hash is printed twice: HEAD stands at it, and the fast-forward then starts
          // from it. The second is where the merge ends, so it appears only after the two dots.
          const std::string a = f.Hex(7), b = f.Hex(7);
          return "HEAD is now at " + a + " Fix the retry loop\nUpdating " + a + ".." + b +
                 "\nFast-forward\n src/queue.go | " + f.Num(2, 40) + " ++++---\n 1 file changed, " +
                 f.Num(2, 20) + " insertions(+), " + f.Num(2, 20) + " deletions(-)";
        }},
      K{"git-log-graph",
        [](const Draw& d) {
          D6 f(d);
          // The doubled backslash puts a single one in the text, and the two blanks after it and
          // after the slash belong to git's graph. Four commits are shown, each with its own hash.
          return "* " + f.Hex(7) + " (HEAD -> main, origin/main) Bump deps\n*   " + f.Hex(7) +
                 " Merge branch 'feature/cache'\n|\\  \n| * " + f.Hex(7) +
                 " Cache the parsed config\n|/  \n* " + f.Hex(7) + " (tag: v" + f.Ver() +
                 ") Release";
        }},
      K{"git-stash-and-cherry-pick",
        [](const Draw& d) {
          D6 f(d);
          const std::string h = f.Hex(7);
          // The cherry-picked commit gets a fresh hash although its subject matches the stash
          // line, since a cherry-pick makes a new commit. Entries such as stash@{0} put an at sign
          // between word characters and a brace, close to the shape of an address.
          return "stash@{0}: WIP on main: " + h +
                 " Add the health check\nstash@{1}: On fix: " + f.Hex(7) + " tmp\n[main " +
                 f.Hex(7) + "] Add the health check\n Date: Thu Dec " + f.Num(10, 17) + " " +
                 f.Clock() + " 2026 +0000\n 1 file changed, " + f.Num(1, 30) + " insertions(+)";
        }},
      K{"git-rebase-todo",
        [](const Draw& d) {
          D6 f(d);
          // The closing "3 commands" is fixed text and has to agree with the pick, squash and
          // reword lines above it, so adding a line means changing the count.
          return "pick " + f.Hex(7) + " Parse the flags\nsquash " + f.Hex(7) +
                 " fixup flags\nreword " + f.Hex(7) + " Document the cache\n\n# Rebase " +
                 f.Hex(7) + ".." + f.Hex(7) + " onto " + f.Hex(7) + " (3 commands)";
        }},
      // --- Dependencies -------------------------------------------------------------------
      K{"npm-ls-tree",
        [](const Draw& d) {
          D6 f(d);
          return "acme-web@" + f.Ver() + " /home/dev/src/acme-web\n├─┬ next@" + f.Num(13, 15) +
                 "." + f.Num(0, 5) + "." + f.Num(0, 20) + "\n│ ├── @next/env@" + f.Num(13, 15) +
                 "." + f.Num(0, 5) + "." + f.Num(0, 20) + "\n│ └── styled-jsx@5.1." + f.Num(0, 9) +
                 " deduped\n├── react@18." + f.Num(0, 3) + "." + f.Num(0, 9) +
                 "\n└── typescript@5." + f.Num(0, 7) + "." + f.Num(2, 4);
        }},
      K{"package-lock-v3-entry",
        [](const Draw& d) {
          D6 f(d);
          // Used for the version field and again in the tarball's file name, which have to agree
          // for one lockfile entry.
          const std::string v = f.Ver();
          // A SHA-512 digest is 64 bytes. In base64 the first 63 take 84 characters and the last
          // one takes two more plus "==", which is why 86 characters are drawn and the padding is
          // written out.
          return "    \"node_modules/ms\": {\n      \"version\": \"" + v +
                 "\",\n      \"resolved\": \"https://registry.npmjs.org/ms/-/ms-" + v +
                 ".tgz\",\n      \"integrity\": \"sha512-" + f.From(kDrawBase64, 86) +
                 "==\",\n      \"license\": \"MIT\"\n    }";
        }},
      K{"pip-list-and-freeze",
        [](const Draw& d) {
          D6 f(d);
          // The tzdata and certifi versions are calendar dates, from 2023 to 2026 and with
          // unpadded parts, such as 2024.7.4. The day stops at 28, so it exists in February too.
          return "Package            Version\n------------------ -----------\nnumpy              "
                 "1." +
                 f.Num(20, 26) + "." + f.Num(0, 9) + "\npandas             2." + f.Num(0, 2) + "." +
                 f.Num(0, 9) + "\nprotobuf           " + f.Num(3, 5) + "." + f.Num(20, 29) + "." +
                 f.Num(0, 9) + "\ntzdata             202" + f.Num(3, 6) + "." + f.Num(1, 3) +
                 "\ncertifi==202" + f.Num(3, 6) + "." + f.Num(1, 12) + "." + f.Num(1, 28);
        }},
      K{"cargo-build-output",
        [](const Draw& d) {
          D6 f(d);
          // The versions are joined by hand so that the fixed parts hold: serde stays on 1.0 and
          // tokio on 1, where Ver() would vary all three numbers.
          return "   Compiling serde v1.0." + f.Num(100, 220) + "\n   Compiling tokio v1." +
                 f.Num(20, 45) + "." + f.Num(0, 9) + "\n   Compiling acme-api v0." + f.Num(1, 9) +
                 ".0 (/home/dev/src/acme-api)\n    Finished `release` profile [optimized] "
                 "target(s) in " +
                 f.Num(10, 300) + "." + f.Digits(2) + "s\n     Running `target/release/acme-api`";
        }},
      K{"go-test-cover",
        [](const Draw& d) {
          D6 f(d);
          // The test's time is "0.0" and one digit, so 0.00 to 0.09 seconds. The package line is
          // divided by tabs, with two blanks after "ok", as go test prints it.
          return "=== RUN   TestStore_Put\n--- PASS: TestStore_Put (0.0" + f.Digits(1) +
                 "s)\nPASS\ncoverage: " + f.Num(40, 99) + "." + f.Digits(1) +
                 "% of statements\nok  \tgithub.com/acme/api/internal/store\t0." + f.Digits(3) +
                 "s\tcoverage: " + f.Num(40, 99) + "." + f.Digits(1) + "% of statements";
        }},
      // --- Web builds ---------------------------------------------------------------------
      K{"nextjs-build-routes",
        [](const Draw& d) {
          D6 f(d);
          // Framework and main-app chunks carry 16-digit hashes between a hyphen and the file
          // extension. The literals hold the route table's padding, including runs of blanks that
          // are split over two source lines.
          return "Route (app)                              Size     First Load JS\n┌ ○ /        "
                 "                            " +
                 f.Size(1, 9) + " kB         " + f.Size(80, 120) +
                 " kB\n└ ƒ /api/orders/[id]                   0 B                0 B\n+ First "
                 "Load JS shared by all            " +
                 f.Size(80, 99) + " kB\n  ├ chunks/framework-" + f.Hex(16) + ".js    " +
                 f.Size(40, 45) + " kB\n  └ chunks/main-app-" + f.Hex(16) + ".js     " +
                 f.Size(20, 39) + " kB";
        }},
      K{"nextjs-static-paths",
        [](const Draw& d) {
          D6 f(d);
          // One build has one id, so the same 21 characters go into both manifest paths and the
          // data route. Next.js makes its default id with nanoid, whose usual length is 21.
          const std::string id = f.From(kD6UrlSafe, 21);
          return "<script src=\"/_next/static/" + id +
                 "/_buildManifest.js\" defer=\"\"></script><script src=\"/_next/static/" + id +
                 "/_ssgManifest.js\" defer=\"\"></script>\nGET /_next/data/" + id +
                 "/en/orders.json 200 in " + f.Num(3, 400) + "ms";
        }},
      K{"nextjs-next-data",
        [](const Draw& d) {
          D6 f(d);
          // The id is again 21 characters, here 4 from the capitals and digits and 17 from the
          // wider alphabet. It therefore never starts with an underscore or hyphen, and its head
          // looks like the fixed prefix of a key.
          return "<script id=\"__NEXT_DATA__\" type=\"application/json\">{\"props\":{\"pageProps\""
                 ":{}},\"page\":\"/\",\"query\":{},\"buildId\":\"" +
                 f.From(kD6UpperAlnum, 4) + f.From(kD6UrlSafe, 17) +
                 "\",\"nextExport\":true,\"isFallback\":false,\"gsp\":true}</script>";
        }},
      K{"vite-build-output",
        [](const Draw& d) {
          D6 f(d);
          // The eight-character asset hash may itself hold a hyphen or underscore, so the hyphen
          // after "index" is not always the last one in the name. The script's ranges keep gzip
          // below the raw size: at most 99.99 against at least 100.00.
          return "vite v" + f.Num(4, 6) + "." + f.Num(0, 4) + "." + f.Num(0, 9) +
                 " building for production...\n✓ " + f.Num(30, 900) +
                 " modules transformed.\ndist/index.html                   0." + f.Digits(2) +
                 " kB │ gzip:  0." + f.Digits(2) + " kB\ndist/assets/index-" +
                 f.From(kD6UrlSafe, 8) + ".css   " + f.Size(1, 40) +
                 " kB │ gzip:  " + f.Size(1, 9) + " kB\ndist/assets/index-" +
                 f.From(kD6UrlSafe, 8) + ".js  " + f.Size(100, 400) +
                 " kB │ gzip: " + f.Size(30, 99) + " kB\n✓ built in " + f.Size(1, 9) + "s";
        }},
      K{"webpack-assets-emitted",
        [](const Draw& d) {
          D6 f(d);
          // Two hash lengths that webpack names use: 20 digits after a chunk's name and 8 after a
          // numeric chunk id. The dots on both sides are what set the hash apart.
          return "asset main." + f.Hex(20) + ".js " + f.Num(100, 999) +
                 " KiB [emitted] [immutable] [minimized] (name: main)\nasset " + f.Num(100, 999) +
                 "." + f.Hex(8) + ".js " + f.Size(1, 90) +
                 " KiB [emitted] [immutable] [minimized]\nwebpack 5." + f.Num(80, 99) + "." +
                 f.Num(0, 9) + " compiled successfully in " + f.Num(900, 9999) + " ms";
        }},
      // --- Apple and Android builds -------------------------------------------------------
      K{"codesign-display",
        [](const Draw& d) {
          D6 f(d);
          // A CDHash is 20 bytes and so 40 hex digits, the length of a git commit, even where the
          // digest is SHA-256, because codesign cuts it to that size. The team identifier has no
          // separator inside it and ends at the line break.
          return "Executable=/Applications/Acme.app/Contents/MacOS/Acme\nIdentifier=com.acme.app\n"
                 "Format=app bundle with Mach-O universal (x86_64 arm64)\nCodeDirectory v=20500 "
                 "size=" +
                 f.Num(1000, 99999) + " flags=0x10000(runtime) hashes=" + f.Num(100, 9999) +
                 "+7 location=embedded\nSignature size=" + f.Num(8000, 9999) + "\nTimestamp=Dec " +
                 f.Num(10, 17) + ", 2026 at " + f.Clock() +
                 "\nInfo.plist entries=" + f.Num(20, 60) + "\nTeamIdentifier=" + f.Team() +
                 "\nCDHash=" + f.Hex(40) +
                 "\nSealed Resources version=2 rules=13 files=" + f.Num(10, 900);
        }},
      K{"xcodebuild-archive",
        [](const Draw& d) {
          D6 f(d);
          // Xcode names a project's DerivedData folder by the project, a hyphen and 28 lowercase
          // letters. That alphabet is spelled out here because no other kind draws from it.
          return "ProcessProductPackaging /Users/dev/Library/Developer/Xcode/DerivedData/"
                 "Acme-" +
                 f.From("abcdefghijklmnopqrstuvwxyz", 28) +
                 "/Build/Intermediates.noindex/Acme.build/Release-iphoneos/Acme.build/"
                 "Acme.app.xcent\n    DEVELOPMENT_TEAM = " +
                 f.Team() +
                 "\n    PRODUCT_BUNDLE_IDENTIFIER = com.acme.app\n    "
                 "CURRENT_PROJECT_VERSION = " +
                 f.Num(100, 9999) + "\n** ARCHIVE SUCCEEDED ** [" + f.Size(20, 300) + " sec]";
        }},
      K{"gradle-android-build",
        [](const Draw& d) {
          D6 f(d);
          // Gradle doesn't pad minutes and seconds, as in "3m 7s", so both come from Num and not
          // from Two. The versionCode has six digits and no leading zero.
          return "> Task :app:compileReleaseKotlin\n> Task :app:minifyReleaseWithR8\n> Task "
                 ":app:bundleRelease\n\nBUILD SUCCESSFUL in " +
                 f.Num(1, 9) + "m " + f.Num(1, 59) + "s\n" + f.Num(60, 200) +
                 " actionable tasks: " + f.Num(1, 59) + " executed, " + f.Num(1, 140) +
                 " up-to-date\nversionCode " + f.Num(100000, 999999) + " versionName \"" + f.Ver() +
                 "\"";
        }},
      K{"android-logcat",
        [](const Draw& d) {
          D6 f(d);
          // One process id serves both log lines. The first prints it as process and thread alike,
          // which is how a process's main thread appears; the second puts a separately drawn
          // thread id beside it.
          const std::string pid = f.Num(1000, 32000);
          return "12-" + f.Num(10, 17) + " " + f.Clock() + "." + f.Digits(3) + "  " + pid + "  " +
                 pid + " I ActivityManager: Start proc " + f.Num(1000, 32000) +
                 ":com.acme.app/u0a" + f.Num(100, 400) + " for top-activity\n12-" + f.Num(10, 17) +
                 " " + f.Clock() + "." + f.Digits(3) + "  " + pid + "  " + f.Num(1000, 32000) +
                 " D OkHttp  : <-- 200 https://api.acme.dev/v1/feed (" + f.Num(20, 900) + "ms, " +
                 f.Num(100, 99999) + "-byte body)";
        }},
      // --- Infrastructure and cloud -------------------------------------------------------
      K{"terraform-plan-update",
        [](const Draw& d) {
          D6 f(d);
          // The long form of an EC2 id has 17 hex digits after its prefix. The first is fixed at 0
          // and the other 16 are drawn, for the instance, both images and the subnet.
          return "  # aws_instance.web will be updated in-place\n  ~ resource \"aws_instance\" "
                 "\"web\" {\n        id                = \"i-0" +
                 f.Hex(16) + "\"\n      ~ ami               = \"ami-0" + f.Hex(16) +
                 "\" -> \"ami-0" + f.Hex(16) + "\"\n        subnet_id         = \"subnet-0" +
                 f.Hex(16) +
                 "\"\n        # (31 unchanged attributes hidden)\n    }\n\nPlan: 0 to "
                 "add, 1 to change, 0 to destroy.";
        }},
      K{"aws-ec2-describe-images",
        [](const Draw& d) {
          D6 f(d);
          // An account number has twelve digits, more than an int can hold, so it is one digit
          // from 1 to 9 followed by eleven from Digits. The creation time has three fractional
          // digits, for milliseconds.
          return "{\n    \"Images\": [\n        {\n            \"ImageId\": \"ami-0" + f.Hex(16) +
                 "\",\n            \"OwnerId\": \"" + f.Num(1, 9) + f.Digits(11) +
                 "\",\n            \"CreationDate\": \"" + f.Day() + "T" + f.Clock() + "." +
                 f.Digits(3) +
                 "Z\",\n            \"BlockDeviceMappings\": [{\"Ebs\": "
                 "{\"SnapshotId\": \"snap-0" +
                 f.Hex(16) + "\", \"VolumeSize\": 8}}]\n        }\n    ]\n}";
        }},
      K{"gcloud-compute-instance-json",
        [](const Draw& d) {
          D6 f(d);
          // The id has 19 digits, one from 1 to 9 and then 18 more, and is quoted because JSON
          // readers that use doubles lose exactness above 2^53. The fingerprint's 11 characters
          // and one "=" are the base64 length of 8 bytes.
          return "{\n  \"creationTimestamp\": \"2026-12-" + f.Num(10, 17) + "T" + f.Clock() + "." +
                 f.Digits(3) + "-08:00\",\n  \"id\": \"" + f.Num(1, 9) + f.Digits(18) +
                 "\",\n  \"kind\": \"compute#instance\",\n  \"name\": \"web-1\",\n"
                 "  \"selfLink\": \"https://www.googleapis.com/compute/v1/projects/acme-prod/"
                 "zones/us-central1-a/instances/web-1\",\n  \"labelFingerprint\": \"" +
                 f.From(kD6UrlSafe, 11) + "=\"\n}";
        }},
      K{"az-vm-show",
        [](const Draw& d) {
          D6 f(d);
          // The subscription and the machine each get a UUID of their own, one inside a path and
          // one as a whole value. The time has seven fractional digits, steps of 100 nanoseconds,
          // and an offset in place of Z.
          return "{\n  \"id\": \"/subscriptions/" + f.Uuid() +
                 "/resourceGroups/rg-prod/providers/Microsoft.Compute/virtualMachines/vm-web-01"
                 "\",\n  \"vmId\": \"" +
                 f.Uuid() + "\",\n  \"timeCreated\": \"" + f.Day() + "T" + f.Clock() + "." +
                 f.Digits(7) + "+00:00\",\n  \"provisioningState\": \"Succeeded\"\n}";
        }},
      // --- Traces and request ids ---------------------------------------------------------
      K{"http-headers-request-ids",
        [](const Draw& d) {
          D6 f(d);
          // The GitHub request id is five groups of capital hex, 4, 5, 7, 7 and 8 digits long,
          // whose colons make it resemble a hardware or IPv6 address. The x-timer value puts a
          // letter S directly before ten digits, a dot and six more.
          return "HTTP/2 200\ndate: Thu, " + f.Num(10, 17) + " Dec 2026 " + f.Clock() +
                 " GMT\nx-request-id: " + f.Uuid() + "\ncf-ray: " + f.Hex(16) + "-" +
                 f.One({"SJC", "FRA", "LHR", "AMS", "NRT"}) +
                 "\nx-github-request-id: " + f.From(kD6UpperHex, 4) + ":" + f.From(kD6UpperHex, 5) +
                 ":" + f.From(kD6UpperHex, 7) + ":" + f.From(kD6UpperHex, 7) + ":" +
                 f.From(kD6UpperHex, 8) + "\nx-served-by: cache-" + f.One({"sjc", "fra", "lhr"}) +
                 f.Num(10000, 19999) + "-" + f.One({"SJC", "FRA", "LHR"}) + "\nx-timer: S" +
                 f.Epoch() + "." + f.Digits(6) + ",VS0,VE" + f.Num(1, 400) +
                 "\nage: " + f.Num(0, 9999);
        }},
      K{"sentry-trace-baggage",
        [](const Draw& d) {
          D6 f(d);
          // The baggage header repeats the trace id of the sentry-trace header, so it is drawn
          // once. The first header then adds a 16-digit span id and the sampling flag 1. In the
          // release name, %40 is an at sign in URL encoding.
          const std::string trace = f.Hex(32);
          return "sentry-trace: " + trace + "-" + f.Hex(16) +
                 "-1\nbaggage: sentry-trace_id=" + trace +
                 ",sentry-environment=production,sentry-release=acme-web%40" + f.Ver() +
                 ",sentry-sample_rate=0.1,sentry-sampled=true";
        }},
      K{"honeycomb-otel-log",
        [](const Draw& d) {
          D6 f(d);
          // In OpenTelemetry a trace id is 16 bytes and a span id is 8, hence 32 and 16 hex
          // digits. The span and its parent are drawn separately because they are different spans.
          return "time=" + f.Time() +
                 " level=INFO msg=\"request done\" trace.trace_id=" + f.Hex(32) +
                 " trace.span_id=" + f.Hex(16) + " trace.parent_id=" + f.Hex(16) +
                 " http.status_code=200 duration_ms=" + f.Num(1, 900) + "." + f.Digits(3) +
                 " db.rows_affected=" + f.Num(0, 500);
        }},
      // --- System listings ----------------------------------------------------------------
      K{"journalctl-monotonic",
        [](const Draw& d) {
          D6 f(d);
          // The blanks after the bracket shrink as the seconds grow: four before one digit, three
          // before two and two before three. The stamps thus keep one width, and the three ranges
          // don't overlap, so time rises from line to line.
          return "-- Boot " + f.Hex(32) + " --\n[    " + f.Num(0, 9) + "." + f.Digits(6) +
                 "] devbox kernel: Linux version 6.1.0-" + f.Num(10, 30) + "-amd64\n[   " +
                 f.Num(10, 99) + "." + f.Digits(6) +
                 "] devbox systemd[1]: Started docker.service - Docker Application Container "
                 "Engine.\n[  " +
                 f.Num(100, 999) + "." + f.Digits(6) + "] devbox sshd[" + f.Num(1000, 65000) +
                 "]: Server listening on :: port 22.";
        }},
      K{"systemd-analyze",
        [](const Draw& d) {
          D6 f(d);
          // The last three lines go from slowest to fastest: at least one second, then 100 to 999
          // ms, then 10 to 99 ms. Their leading blanks line the units up, with "5.123s", " 123ms"
          // and "  12ms" taking six characters each.
          return "Startup finished in " + f.Num(1, 9) + "." + f.Digits(3) + "s (kernel) + " +
                 f.Num(1, 30) + "." + f.Digits(3) + "s (userspace) = " + f.Num(2, 40) + "." +
                 f.Digits(3) + "s\ngraphical.target reached after " + f.Num(2, 30) + "." +
                 f.Digits(3) + "s in userspace.\n" + f.Num(1, 9) + "." + f.Digits(3) +
                 "s NetworkManager-wait-online.service\n " + f.Num(100, 999) +
                 "ms docker.service\n  " + f.Num(10, 99) + "ms systemd-journald.service";
        }},
      K{"free-and-uptime",
        [](const Draw& d) {
          D6 f(d);
          // Uptime leaves the hours unpadded but pads the minutes, as in "3:07", so Num and Two
          // are both needed. The load averages are three draws, each below 1.
          return "               total        used        free      shared  buff/cache   "
                 "available\nMem:           " +
                 f.Num(15000, 64000) + "        " + f.Num(2000, 9000) + "        " +
                 f.Num(1000, 5000) + "         " + f.Num(100, 999) + "        " +
                 f.Num(2000, 9000) + "       " + f.Num(5000, 30000) +
                 "\nSwap:           " + f.Num(1000, 8191) + "           0        " +
                 f.Num(1000, 8191) + "\n " + f.Clock() + " up " + f.Num(2, 90) + " days,  " +
                 f.Num(1, 23) + ":" + f.Two(0, 59) + ",  2 users,  load average: 0." + f.Digits(2) +
                 ", 0." + f.Digits(2) + ", 0." + f.Digits(2);
        }},
      K{"top-batch",
        [](const Draw& d) {
          D6 f(d);
          // The TIME+ column is minutes, padded seconds and hundredths, such as 12:05.33, which
          // has nearly the shape of a time of day. Memory sizes are bare runs of five to seven
          // digits with nothing to say what they count.
          return "    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM     TIME+ "
                 "COMMAND\n  " +
                 f.Num(1000, 99999) + " dev       20   0 " + f.Num(1000000, 9999999) + " " +
                 f.Num(100000, 999999) + "  " + f.Num(10000, 99999) + " S  " + f.Num(1, 99) + "." +
                 f.Digits(1) + "   " + f.Num(1, 9) + "." + f.Digits(1) + "   " + f.Num(1, 59) +
                 ":" + f.Two(0, 59) + "." + f.Digits(2) + " node\n  " + f.Num(1000, 99999) +
                 " dev       20   0  " + f.Num(100000, 999999) + "  " + f.Num(10000, 99999) + "  " +
                 f.Num(1000, 9999) + " R   " + f.Num(1, 9) + "." + f.Digits(1) + "   0." +
                 f.Digits(1) + "   0:00." + f.Digits(2) + " top";
        }},
      K{"lsblk-and-du",
        [](const Draw& d) {
          D6 f(d);
          // The partition names follow box-drawing characters without a blank. The last three
          // lines are from du, which puts a tab and not blanks between size and path.
          return "NAME        MAJ:MIN RM   SIZE RO TYPE MOUNTPOINTS\nnvme0n1     259:0    0 " +
                 f.Size(200, 999) +
                 "G  0 disk\n├─nvme0n1p1 259:1    0   512M  0 part /boot/efi\n"
                 "└─nvme0n1p2 259:2    0 " +
                 f.Size(200, 999) + "G  0 part /\n" + f.Num(1, 999) + "M\tnode_modules\n" +
                 f.Num(1, 99) + "G\t.cache\n" + f.Num(100, 999) + "K\tsrc";
        }},
      K{"proc-and-ldd",
        [](const Draw& d) {
          D6 f(d);
          // Addresses are filled to the 16 digits of a 64-bit pointer: "00007ff" and nine drawn
          // digits, or "00007f" and ten. Changing a prefix means changing the drawn length to
          // match. The last two lines are symbol listings with a bare 16-digit address in front.
          return "\tlinux-vdso.so.1 (0x00007ff" + f.Hex(9) +
                 ")\n\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f" + f.Hex(10) +
                 ")\ncpu MHz\t\t: " + f.Num(800, 4999) + "." + f.Digits(3) +
                 "\nbogomips\t: " + f.Num(3000, 9999) + "." + f.Digits(2) + "\nmicrocode\t: 0x" +
                 f.Hex(2) + "\n" + f.Hex(16) + " T main\n" + f.Hex(16) + " t frame_dummy";
        }},
      K{"lsusb-lspci",
        [](const Draw& d) {
          D6 f(d);
          // Bus and device numbers are three digits wide, made from "00" and one digit, so neither
          // range may go past 9. Vendor and product ids are four hex digits each, joined by a
          // colon.
          return "Bus 00" + f.Num(1, 4) + " Device 00" + f.Num(1, 9) + ": ID " + f.Hex(4) + ":" +
                 f.Hex(4) +
                 " Logitech, Inc. Unifying Receiver\n00:02.0 VGA compatible controller "
                 "[0300]: Intel Corporation Device [8086:" +
                 f.Hex(4) + "] (rev 0" + f.Num(1, 9) +
                 ")\n01:00.0 Non-Volatile memory controller "
                 "[0108]: Samsung Electronics Co Ltd [144d:" +
                 f.Hex(4) + "]";
        }},
      K{"nvidia-smi",
        [](const Draw& d) {
          D6 f(d);
          // Two(1, 9) gives 01 to 09, so the driver version's last part always has its leading
          // zero, as in 550.54.09. The device UUID follows "GPU-" directly, which gives it five
          // hyphens in place of four.
          return "| NVIDIA-SMI 550." + f.Num(10, 99) + "." + f.Two(1, 9) +
                 "   Driver Version: 550." + f.Num(10, 99) + "." + f.Two(1, 9) +
                 "   CUDA Version: 12.4 |\n|   0  NVIDIA GeForce RTX 4090  Off | "
                 "00000000:01:00.0  On |                  Off |\n| "
                 "30%   " +
                 f.Num(30, 80) + "C    P8    " + f.Num(10, 60) + "W / 450W |   " +
                 f.Num(100, 9999) + "MiB / 24564MiB |      " + f.Num(0, 99) +
                 "%      Default |\nGPU 0: NVIDIA GeForce RTX 4090 (UUID: GPU-" + f.Uuid() + ")";
        }},
      K{"prometheus-exposition",
        [](const Draw& d) {
          D6 f(d);
          // The sample's timestamp is ten digits of seconds and three more, the 13 digits of a
          // count in milliseconds. The process start time is in seconds with a fraction, so there
          // the same ten digits are followed by a dot.
          return "# TYPE http_requests_total counter\nhttp_requests_total{method=\"post\","
                 "code=\"200\"} " +
                 f.Num(1000, 99999) + " " + f.Epoch() + f.Digits(3) +
                 "\nhttp_request_duration_seconds_bucket{le=\"0.05\"} " + f.Num(1000, 99999) +
                 "\nhttp_request_duration_seconds_sum " + f.Num(1000, 99999) + "." + f.Digits(6) +
                 "\nprocess_start_time_seconds " + f.Epoch() + "." + f.Digits(2) +
                 "\ngo_memstats_alloc_bytes " + f.Num(1, 9) + "." + f.Digits(6) + "e+07";
        }},
      // --- Times, versions, numbers and measures ------------------------------------------
      K{"timestamps-many-formats",
        [](const Draw& d) {
          D6 f(d);
          // Held in variables so that the formats show one date and clock reading in several
          // spellings. The compact form at the end draws its own hour, minute and second, because
          // Clock() has colons in it.
          const std::string day = f.Num(10, 17), clock = f.Clock();
          return "Thu, " + day + " Dec 2026 " + clock + " +0000\n[" + day + "/Dec/2026:" + clock +
                 " +0100] \"GET /health HTTP/1.1\" 200 " + f.Num(2, 9999) + "\n2026-12-" + day +
                 "T" + clock + "." + f.Digits(9) + "+05:30\n" + f.Epoch() + "." + f.Digits(6) +
                 "\nDec " + day + " " + clock + " devbox cron[" + f.Num(1000, 65000) +
                 "]: (root) CMD (run-parts /etc/cron.hourly)\n2026" + "12" + day + "T" +
                 f.Two(0, 23) + f.Two(0, 59) + f.Two(0, 59) + "Z";
        }},
      K{"durations-and-rates",
        [](const Draw& d) {
          D6 f(d);
          // The groups after the first comma come from Digits, which keeps leading zeros: 7, "004"
          // and "050" give 7,004,050. The line that starts with PT is an ISO 8601 duration, whose
          // parts need no padding, such as PT3H7M9S.
          return "took " + f.Num(1, 9) + "h" + f.Num(1, 59) + "m" + f.Num(1, 59) + "." +
                 f.Digits(3) + "s; p50=" + f.Num(1, 99) + "." + f.Digits(1) +
                 "ms p99=" + f.Num(100, 999) + "." + f.Digits(1) + "ms; " + f.Num(1, 999) + "," +
                 f.Digits(3) + "," + f.Digits(3) + " rows in " + f.Num(1, 99) + "." + f.Digits(3) +
                 " s (" + f.Num(1, 999) + "." + f.Digits(1) + " MB/s)\nPT" + f.Num(1, 23) + "H" +
                 f.Num(1, 59) + "M" + f.Num(1, 59) + "S elapsed, " + f.Num(1000, 99999) +
                 " ns/op " + f.Num(1, 9999) + " B/op " + f.Num(1, 99) + " allocs/op";
        }},
      K{"semver-ranges",
        [](const Draw& d) {
          D6 f(d);
          // The build number is a date read as one integer, from 20261201 to 20261217. That works
          // because the range stays inside one month; crossing a month's end would produce days
          // that don't exist. The vite range always has its upper bound, 6 or 7, above its lower
          // one, 4 or 5.
          return "\"peerDependencies\": {\"react\": \"^17.0.2 || ^18.0.0\", \"vite\": \">=" +
                 f.Num(4, 5) + "." + f.Num(0, 9) + ".0 <" + f.Num(6, 7) +
                 ".0.0\"},\n"
                 "\"version\": \"" +
                 f.Ver() + "-rc." + f.Num(1, 9) + "+build." + f.Num(20261201, 20261217) + "." +
                 f.Num(1, 99) + "\", \"engines\": {\"node\": \"~" + f.Num(18, 22) + "." +
                 f.Num(0, 20) + ".0\"}";
        }},
      K{"book-and-paper-ids",
        [](const Draw& d) {
          D6 f(d);
          // The ISBNs and the ISSN are fixed because their last digit is a check digit that random
          // digits would seldom satisfy. For ISSN 0317-8471 the weights 8 down to 2 give 120; 120
          // leaves 10 when divided by 11, and 11 - 10 is the final 1.
          return "See ISBN 978-0-13-468599-1 and ISBN-10 0-596-52068-9; doi:10." +
                 f.Num(1000, 9999) + "/" + f.Num(1000000, 9999999) + "." + f.Num(1000000, 9999999) +
                 ", arXiv:" + f.Num(2301, 2412) + "." + f.Digits(5) + "v" + f.Num(1, 4) +
                 ", PMID: " + f.Num(30000000, 39999999) + ", ISSN 0317-8471";
        }},
      K{"product-codes-test-data",
        [](const Draw& d) {
          D6 f(d);
          // The barcodes are constants whose check digits hold, so drawing them at random would
          // lose that. For 036000291452 the odd places add up to 14, times 3 is 42, and the even
          // places before the last add 16: 58, and 2 more reach 60, hence the final 2.
          return "const fixtures = [\n  { sku: \"SKU-" + f.Num(10000, 99999) +
                 "\", ean13: \"4006381333931\", upc: \"036000291452\", qty: " + f.Num(1, 99) +
                 " },\n  { sku: \"SKU-" + f.Num(10000, 99999) +
                 "\", ean13: \"9780201379624\", gtin14: \"10012345678902\", price: " +
                 f.Num(1, 999) + "." + f.Digits(2) + " },\n];";
        }},
      K{"units-and-measures",
        [](const Draw& d) {
          D6 f(d);
          // The ohm, plus-minus and degree signs take two or more bytes each in UTF-8 and touch
          // the numbers beside them. The latitude has four decimals, as a real coordinate would,
          // but no longitude follows it.
          return "display: 2560x1440 @ " + f.Num(60, 165) + "Hz, " + f.Num(1, 3) + "." +
                 f.Digits(1) + "V rail, R" + f.Num(1, 99) + " = 4.7kΩ, bore " + f.Num(1, 99) + "." +
                 f.Digits(2) + " mm ± 0.05 mm, " + f.Num(10, 35) + "." + f.Digits(1) + "°C, " +
                 f.Num(900, 1100) + "." + f.Digits(1) + " hPa, " + f.Num(1, 99) + "." +
                 f.Digits(3) + " kg, lat " + f.Num(10, 60) + "." + f.Digits(4) + "° N";
        }},
      K{"css-colours-and-sizes",
        [](const Draw& d) {
          D6 f(d);
          // Colours appear with six hex digits and with eight, where the last two are the opacity.
          // A hash sign before eight digits, as in the shadow, can otherwise read as an
          // identifier.
          return ":root {\n  --background: #" + f.Hex(6) + ";\n  --ring: " + f.Num(0, 360) + "." +
                 f.Digits(1) + " " + f.Num(0, 100) + "." + f.Digits(1) + "% " + f.Num(0, 100) +
                 "." + f.Digits(1) + "%;\n  --accent: rgb(" + f.Num(0, 255) + " " + f.Num(0, 255) +
                 " " + f.Num(0, 255) + " / 0." + f.Digits(2) + ");\n  --brand: oklch(0." +
                 f.Digits(3) + " 0." + f.Digits(3) + " " + f.Num(0, 360) + ");\n  --shadow: 0 " +
                 f.Num(1, 20) + "px " + f.Num(1, 40) + "px -" + f.Num(1, 9) + "px #" + f.Hex(8) +
                 ";\n}";
        }},
      K{"java-serial-and-hashes",
        [](const Draw& d) {
          D6 f(d);
          // The serial number is an optional minus sign, a digit from 1 to 9 and 18 more, too long
          // for Num. The object line is a class name, an at sign and an eight-digit hash, which
          // has the outline of an email address.
          return "private static final long serialVersionUID = " + f.One({"-", ""}) + f.Num(1, 9) +
                 f.Digits(18) + "L;\n" + "com.acme.orders.Order@" + f.Hex(8) +
                 "\n[GC (Allocation Failure) [PSYoungGen: " + f.Num(100000, 999999) + "K->" +
                 f.Num(1000, 99999) + "K(" + f.Num(100000, 999999) + "K)] " + f.Num(0, 1) + "." +
                 f.Digits(7) + " secs]";
        }},
      K{"postgres-lsn-and-xid",
        [](const Draw& d) {
          D6 f(d);
          // A write-ahead log position is a 64-bit number printed as two halves in capital hex
          // with a slash between them. The upper half is a single digit here, since it is printed
          // without leading zeros, and the lower one has eight.
          return " pg_current_wal_lsn | txid_current\n--------------------+--------------\n " +
                 f.From(kD6UpperHex, 1) + "/" + f.From(kD6UpperHex, 8) + "         |   " +
                 f.Num(100000, 99999999) + "\n(1 row)\n\nTime: " + f.Num(0, 99) + "." +
                 f.Digits(3) + " ms";
        }},
      K{"aws-s3-ls",
        [](const Draw& d) {
          D6 f(d);
          // The backup's name holds a compact date, "202612" and a day from 10 to 17, so it reads
          // as eight digits such as 20261214. Next to it stands the object's size, seven or eight
          // digits with no unit.
          return f.Day() + " " + f.Clock() + "   " + f.Num(1000000, 99999999) +
                 " backups/db-202612" + f.Num(10, 17) + ".sql.gz\n" + f.Day() + " " + f.Clock() +
                 "     " + f.Num(1000, 99999) +
                 " backups/manifest.json\n\nTotal Objects: " + f.Num(2, 999) +
                 "\n   Total Size: " + f.Size(1, 999) + " MiB";
        }},
  };
  // Each call returns a reference to the same vector, and callers get it as const, so the table
  // can't change once it is built.
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
