// Ordinary developer content written as the tools print it: version control,
// containers and clusters, cloud command lines, lockfiles of every package
// manager, build and test output, crash reports with their addresses,
// system listings, logs with their ids, web assets and the public half of
// keys and signatures. Every random part is drawn from the generator, as
// dense as the tools write it; all of it must arrive whole.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Builds a table of named makers of sample tool output, in which fixed text is joined with random
// parts of set lengths. A maker wraps the caller's draw function in a Dv, whose helpers turn draws
// into ids, digests, numbers, times and versions, and returns the finished text. The draw
// function's sequence is the state that makers share: they capture nothing, and each character or
// choice takes one draw, so an added or dropped helper call shifts what later callers of the same
// sequence get. A value that must agree with itself within a sample is drawn once into a local.
constexpr std::string_view kDvLowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";
// Drawn::Hex gives lower-case digits, so output that prints its hexadecimal in capitals, such as
// key fingerprints and the colon-separated request id, is drawn from this set through From.
constexpr std::string_view kDvUpperHex = "0123456789ABCDEF";
// Nix's own base 32 leaves out e, o, t and u, which makes 10 digits and 22 letters. With five bits
// to a character, the 32 characters of a store path hold 160 bits, and 52 is the smallest count
// that can hold a 256-bit digest, since 51 characters hold 255 bits.
constexpr std::string_view kDvNix32 = "0123456789abcdfghijklmnpqrsvwxyz";

// Adds composed shapes to Drawn and no data of its own. The base keeps a reference to the Draw,
// not a copy, so an instance must not outlive the function it was built from. The makers below
// keep to this by creating one as a local and returning a plain string. Two instances over the
// same Draw continue one sequence rather than restarting it.
class Dv : public Drawn {
 public:
  using Drawn::Drawn;
  // Gives the 36-character lower-case form of a version 4 UUID: the third group opens with a fixed
  // 4 and the fourth with 8, 9, a or b. The remaining digits are free, so a call takes 31 draws,
  // 30 for digits and one for the choice. A maker that shows the same id twice has to keep the
  // result.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Base64 of `bytes` random bytes, padded.
  std::string B64(std::size_t bytes) {
    // Rounds 4 * bytes / 3 up to get the characters that carry data, leaving the padding aside.
    // For 32 bytes this is 130 / 3 = 43, for 20 bytes 82 / 3 = 27, and for 4 bytes 18 / 3 = 6.
    // Zero bytes give 2 / 3 = 0 and so an empty string.
    const std::size_t digits = (4 * bytes + 2) / 3;
    // The full length is the number of three-byte groups, rounded up, times four, and the
    // difference is filled with equals signs. 32 bytes make 44 characters, so one sign follows the
    // 43; 64 bytes make 88, so two follow 86; a multiple of three gets none. The characters are
    // drawn directly instead of being encoded from bytes, which costs one draw for each data
    // character and none for padding.
    return From(kDrawBase64, digits) + std::string((bytes + 2) / 3 * 4 - digits, '=');
  }
  // Both ends are included, so Num(0, 2) gives 0, 1 or 2. hi must not be below lo: with hi one
  // less than lo the span is zero and Below would divide by it. The result has no leading zeros,
  // which is why callers that need two digits start at 10 and those that need a long number with a
  // nonzero first digit put Num(1, 9) before Digits.
  std::string Num(int lo, int hi) {
    return std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
  }
  // Stops after the seconds, so that callers can add a fraction, a zone letter or both in the form
  // their tool uses. The width is a constant 19 characters because the hour has a written zero
  // before one digit and the day, minute and second ranges start at 10. Two calls are independent,
  // so a later timestamp in a sample may be the earlier time.
  std::string Time() {
    return "2026-12-" + Num(10, 17) + "T0" + Num(0, 9) + ":" + Num(10, 59) + ":" + Num(10, 59);
  }
  // The parts run from 0.0.0 to 9.30.40 without leading zeros, so the length varies from five to
  // seven characters. Another call gives another version; makers that repeat a version in a file
  // name or address hold it in a local.
  std::string Ver() { return Num(0, 9) + "." + Num(0, 30) + "." + Num(0, 40); }
  // Takes one draw for a whole name. A lockfile entry repeats its package name, so a maker that
  // writes it more than once must store the result instead of calling again.
  std::string Pkg() {
    return One({"lodash", "react", "express", "zod", "axios", "chalk", "debug"});
  }
  // Kept apart from Pkg so that the Python lockfiles name Python packages; the two lists share no
  // name.
  std::string PyPkg() {
    return One({"requests", "urllib3", "attrs", "pydantic", "numpy", "click"});
  }
};

using K = ExtraDevKind;

}  // namespace

// Gives the caller a reference to one list that lives as long as the process. The makers in it can
// be called repeatedly and in any order, since what they return depends on nothing but the draws
// they are handed. A new kind needs a name of its own, so that results gathered by name stay
// apart.
const std::vector<ExtraDevKind>& DevToolKinds() {
  // The list is built on the first call, and the language makes that initialization happen once
  // even if several threads arrive together. It is allocated and deliberately not deleted, so no
  // destructor runs at exit and the reference stays valid for code that runs during static
  // destruction.
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // --- Version control ---------------------------------------------------
      K{"git-log-fuller",
        [](const Draw& d) {
          // The wrapper is made anew for each sample and carries on from wherever the shared
          // sequence stands; the same step opens the other makers. This one needs both lengths git
          // prints, the full 40 digits on the commit line and 7 for each parent on the merge line.
          Dv f(d);
          return "commit " + f.Hex(40) + "\nMerge: " + f.Hex(7) + " " + f.Hex(7) +
                 "\nAuthorDate: Tue Dec 15 " + f.Num(10, 23) + ":14:09 2026 +0100\nCommitDate: " +
                 "Wed Dec 16 09:" + f.Num(10, 59) + ":51 2026 +0100";
        }},
      K{"git-reflog",
        [](const Draw& d) {
          Dv f(d);
          // The two index ranges do not meet: the upper entry takes 0 to 40 and the lower one 41
          // to 90. The lower line is therefore the older one whatever is drawn, as in a reflog,
          // which lists the newest entry first.
          return f.Hex(7) + " HEAD@{" + f.Num(0, 40) + "}: " +
                 f.One({"commit: fix retry loop", "checkout: moving from main to feat/queue",
                        "rebase (finish): returning to refs/heads/main", "reset: moving to HEAD~1"}) +
                 "\n" + f.Hex(7) + " HEAD@{" + f.Num(41, 90) + "}: pull --rebase: fast-forward";
        }},
      K{"git-blame-porcelain",
        [](const Draw& d) {
          Dv f(d);
          // A fixed 17 before eight drawn digits gives a ten-digit Unix time in seconds, from
          // 1700000000 to 1799999999. Digits alone could begin with zeros or land decades away.
          // The same prefix serves the other timestamps below, with more digits for finer units.
          return f.Hex(40) + " " + f.Num(1, 400) + " " + f.Num(1, 400) + " 1\nauthor-time 17" +
                 f.Digits(8) + "\nauthor-tz +0100\nprevious " + f.Hex(40) + " src/queue/worker.cc";
        }},
      K{"git-fsck",
        [](const Draw& d) {
          Dv f(d);
          return "Checking object directories: 100% (256/256), done.\ndangling commit " +
                 f.Hex(40) + "\ndangling blob " + f.Hex(40) + "\nunreachable tree " + f.Hex(40);
        }},
      K{"git-rev-list-objects",
        [](const Draw& d) {
          Dv f(d);
          return f.Hex(40) + "\n" + f.Hex(40) + " src\n" + f.Hex(40) + " src/main.rs\n" +
                 f.Hex(40) + " Cargo.toml";
        }},
      K{"git-ls-remote",
        [](const Draw& d) {
          Dv f(d);
          return f.Hex(40) + "\tHEAD\n" + f.Hex(40) + "\trefs/heads/main\n" + f.Hex(40) +
                 "\trefs/tags/v" + f.Ver() + "\n" + f.Hex(40) + "\trefs/pull/" + f.Num(100, 999) +
                 "/head";
        }},
      K{"git-packed-refs",
        [](const Draw& d) {
          Dv f(d);
          // The last line, a caret and a hash without a name, belongs to the tag line just before
          // it and gives the commit which that tag points to. It has to stay directly below the
          // tag for the text to be a well-formed packed-refs file.
          return "# pack-refs with: peeled fully-peeled sorted\n" + f.Hex(40) +
                 " refs/remotes/origin/main\n" + f.Hex(40) + " refs/tags/v" + f.Ver() + "\n^" +
                 f.Hex(40);
        }},
      K{"git-diff-index",
        [](const Draw& d) {
          Dv f(d);
          return "diff --git a/src/api.ts b/src/api.ts\nindex " + f.Hex(7) + ".." + f.Hex(7) +
                 " 100644\n--- a/src/api.ts\n+++ b/src/api.ts\n@@ -" + f.Num(10, 90) + ",7 +" +
                 f.Num(10, 90) + ",9 @@ export async function fetchOrders() {";
        }},
      K{"git-submodule-status",
        [](const Draw& d) {
          Dv f(d);
          // The first column carries meaning: a blank marks a submodule at the recorded commit and
          // a plus sign one checked out at another. The leading blank in the literal is therefore
          // part of the format. After the tag come a commit count and a g before nine digits, so
          // the hash there does not start at a word boundary.
          return " " + f.Hex(40) + " third_party/abseil-cpp (" + "20240722.0-" + f.Num(1, 90) +
                 "-g" + f.Hex(9) + ")\n+" + f.Hex(40) + " third_party/re2 (2024-07-02)";
        }},

      // --- Containers and clusters ----------------------------------------------
      K{"docker-ps",
        [](const Draw& d) {
          Dv f(d);
          // Container listings shorten ids to 12 digits, while the inspection output in the next
          // kind shows all 64. The ellipsis in the command column is one character outside ASCII
          // and takes several bytes in UTF-8, so this sample also checks that such text arrives
          // unchanged.
          return f.Hex(12) + "   postgres:16-alpine   \"docker-entrypoint.s…\"   " + f.Num(2, 9) +
                 " hours ago   Up " + f.Num(2, 9) + " hours   127.0.0.1:5432->5432/tcp   app-db-1";
        }},
      K{"docker-inspect",
        [](const Draw& d) {
          Dv f(d);
          return "\"Id\": \"" + f.Hex(64) + "\",\n\"Created\": \"" + f.Time() +
                 ".123456789Z\",\n\"Image\": \"sha256:" + f.Hex(64) + "\",\n\"ResolvConfPath\": "
                 "\"/var/lib/docker/containers/" +
                 f.Hex(64) + "/resolv.conf\"";
        }},
      K{"docker-pull",
        [](const Draw& d) {
          Dv f(d);
          return f.Hex(12) + ": Pull complete\n" + f.Hex(12) + ": Already exists\nDigest: sha256:" +
                 f.Hex(64) + "\nStatus: Downloaded newer image for node:" + f.Num(18, 22) +
                 "-alpine";
        }},
      K{"docker-build",
        [](const Draw& d) {
          Dv f(d);
          return "#" + f.Num(8, 20) + " exporting layers " + f.Num(1, 9) + ".2s done\n#" +
                 f.Num(8, 20) + " writing image sha256:" + f.Hex(64) + " done\n#" + f.Num(8, 20) +
                 " naming to docker.io/library/api:dev done";
        }},
      K{"podman-images-digests",
        [](const Draw& d) {
          Dv f(d);
          return "quay.io/podman/hello   latest   sha256:" + f.Hex(64) + "   " + f.Hex(12) + "   " +
                 f.Num(2, 9) + " weeks ago   " + f.Num(100, 900) + " kB";
        }},
      K{"oci-index",
        [](const Draw& d) {
          Dv f(d);
          return "{\"mediaType\": \"application/vnd.oci.image.manifest.v1+json\", \"digest\": "
                 "\"sha256:" +
                 f.Hex(64) + "\", \"size\": " + f.Num(400, 2000) +
                 ", \"platform\": {\"architecture\": \"arm64\", \"os\": \"linux\"}}";
        }},
      K{"container-cgroup",
        [](const Draw& d) {
          Dv f(d);
          // Puts two 64-digit ids and a UUID inside paths, where they are bounded by a dash, a
          // slash, a dot or the end of the line instead of by blanks or quotes. The pod's UUID
          // follows its prefix with nothing between them.
          return "0::/system.slice/docker-" + f.Hex(64) + ".scope\n12:pids:/kubepods/burstable/pod" +
                 f.Uuid() + "/" + f.Hex(64);
        }},
      K{"kubectl-yaml-metadata",
        [](const Draw& d) {
          Dv f(d);
          return "metadata:\n  creationTimestamp: \"" + f.Time() +
                 "Z\"\n  generation: 3\n  name: api\n  namespace: default\n  resourceVersion: \"" +
                 f.Digits(8) + "\"\n  uid: " + f.Uuid();
        }},
      K{"kubectl-managed-fields",
        [](const Draw& d) {
          Dv f(d);
          return "  managedFields:\n  - apiVersion: apps/v1\n    fieldsType: FieldsV1\n    "
                 "manager: kube-controller-manager\n    operation: Update\n    subresource: "
                 "status\n    time: \"" +
                 f.Time() + "Z\"\n  ownerReferences:\n  - uid: " + f.Uuid();
        }},
      K{"kubectl-get-pods",
        [](const Draw& d) {
          Dv f(d);
          // The suffixes use the 27 characters Kubernetes picks from, which leave out vowels and
          // the digits 0, 1 and 3, so a drawn name cannot spell most words. Ten characters stand
          // for the replica set and five for the pod; the helper sets in Drawn are too wide for
          // this.
          return "api-" + f.From("bcdfghjklmnpqrstvwxz2456789", 10) + "-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 5) + "   1/1     Running   0   " +
                 f.Num(2, 9) + "h" + f.Num(10, 59) + "m\nworker-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 10) + "-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 5) + "   0/1     CrashLoopBackOff   7   " +
                 f.Num(10, 59) + "m";
        }},
      K{"kubectl-events-image",
        [](const Draw& d) {
          Dv f(d);
          return "Normal  Pulled  " + f.Num(2, 59) + "s  kubelet  Successfully pulled image "
                 "\"ghcr.io/acme/api@sha256:" +
                 f.Hex(64) + "\" in 1." + f.Digits(3) + "s (1." + f.Digits(3) +
                 "s including waiting)";
        }},
      K{"helm-list",
        [](const Draw& d) {
          Dv f(d);
          return "api      default    " + f.Num(2, 40) + "   2026-12-16 10:" + f.Num(10, 59) + ":" +
                 f.Num(10, 59) + "." + f.Digits(6) + " +0000 UTC   deployed   api-" + f.Ver() +
                 "   " + f.Ver();
        }},
      K{"helm-chart-lock",
        [](const Draw& d) {
          Dv f(d);
          return "dependencies:\n- name: postgresql\n  repository: oci://registry-1.docker.io/"
                 "bitnamicharts\n  version: 16." +
                 f.Num(0, 9) + ".1\ndigest: sha256:" + f.Hex(64) + "\ngenerated: \"" + f.Time() +
                 ".5" + f.Digits(5) + "Z\"";
        }},

      // --- Cloud command lines --------------------------------------------------
      K{"terraform-refresh",
        [](const Draw& d) {
          Dv f(d);
          // These ids are a type prefix and 17 hexadecimal digits, of which the first is written
          // as 0 and 16 are drawn. The other makers of instance, image and network ids below
          // follow the same split.
          return "module.vpc.aws_subnet.private[" + f.Num(0, 2) + "]: Refreshing state... [id=subnet-0" +
                 f.Hex(16) + "]\naws_security_group.api: Refreshing state... [id=sg-0" + f.Hex(16) +
                 "]\naws_instance.bastion: Refreshing state... [id=i-0" + f.Hex(16) + "]";
        }},
      K{"terraform-plan-ami",
        [](const Draw& d) {
          Dv f(d);
          return "  # aws_instance.web must be replaced\n-/+ resource \"aws_instance\" \"web\" {\n"
                 "      ~ ami = \"ami-0" +
                 f.Hex(16) + "\" -> \"ami-0" + f.Hex(16) + "\" # forces replacement\n      ~ id  = \"i-0" +
                 f.Hex(16) + "\" -> (known after apply)";
        }},
      K{"terraform-lock-hcl",
        [](const Draw& d) {
          Dv f(d);
          // Shows two encodings of digests of one size: after h1 come 32 bytes in base64, 43
          // characters and one equals sign, and after zh come 32 bytes as 64 hexadecimal digits.
          // The quotes and commas follow directly, so the padding sign touches a closing quote.
          return "provider \"registry.terraform.io/hashicorp/aws\" {\n  version     = \"5." +
                 f.Num(10, 80) + ".0\"\n  hashes = [\n    \"h1:" + f.B64(32) + "\",\n    \"zh:" +
                 f.Hex(64) + "\",\n    \"zh:" + f.Hex(64) + "\",\n  ]\n}";
        }},
      K{"aws-describe-instances",
        [](const Draw& d) {
          Dv f(d);
          return "{\"InstanceId\": \"i-0" + f.Hex(16) + "\", \"ImageId\": \"ami-0" + f.Hex(16) +
                 "\", \"VpcId\": \"vpc-0" + f.Hex(16) + "\", \"SubnetId\": \"subnet-0" + f.Hex(16) +
                 "\", \"NetworkInterfaceId\": \"eni-0" + f.Hex(16) + "\"}";
        }},
      K{"aws-s3-put-object",
        [](const Draw& d) {
          Dv f(d);
          // An entity tag has quotes of its own, and inside JSON these are escaped, so the emitted
          // text has a backslash and a quote on both sides of the 32 digits. The checksum is four
          // bytes, which B64 writes as six characters and two equals signs.
          return "{\n    \"ETag\": \"\\\"" + f.Hex(32) + "\\\"\",\n    \"ServerSideEncryption\": "
                 "\"AES256\",\n    \"ChecksumCRC32\": \"" +
                 f.B64(4) + "\"\n}";
        }},
      K{"aws-lambda-report",
        [](const Draw& d) {
          Dv f(d);
          // The start, end and report lines describe one request, so the id is drawn once and
          // written three times. Three calls would give three requests that each lack two of their
          // lines.
          const std::string id = f.Uuid();
          return "START RequestId: " + id + " Version: $LATEST\nEND RequestId: " + id +
                 "\nREPORT RequestId: " + id + "\tDuration: " + f.Num(2, 900) + "." +
                 f.Digits(2) + " ms\tBilled Duration: " + f.Num(2, 900) + " ms";
        }},
      K{"aws-cloudformation-stack",
        [](const Draw& d) {
          Dv f(d);
          return "\"StackId\": \"arn:aws:cloudformation:eu-west-1:" + f.Digits(12) +
                 ":stack/api-prod/" + f.Uuid() + "\",\n\"StackStatus\": \"UPDATE_COMPLETE\",\n"
                 "\"LastUpdatedTime\": \"" +
                 f.Time() + "." + f.Digits(3) + "Z\"";
        }},
      K{"gcloud-operation",
        [](const Draw& d) {
          Dv f(d);
          return "Waiting for operation [projects/acme-prod/locations/us-central1/operations/"
                 "operation-17" +
                 f.Digits(11) + "-" + f.Hex(13) + "-" + f.Hex(8) + "-" + f.Hex(8) + "] to complete...done.";
        }},
      K{"az-resource-json",
        [](const Draw& d) {
          Dv f(d);
          return "\"id\": \"/subscriptions/" + f.Uuid() +
                 "/resourceGroups/rg-api/providers/Microsoft.Web/sites/api-prod\",\n"
                 "\"principalId\": \"" +
                 f.Uuid() + "\",\n\"tenantId\": \"" + f.Uuid() + "\"";
        }},
      K{"cloudflare-ray",
        [](const Draw& d) {
          Dv f(d);
          return "cf-ray: " + f.Hex(16) + "-" + f.One({"AMS", "FRA", "IAD", "SJC", "NRT"}) +
                 "\ncf-cache-status: " + f.One({"HIT", "MISS", "DYNAMIC"});
        }},

      // --- Lockfiles and package managers -----------------------------------------
      K{"yarn-lock",
        [](const Draw& d) {
          Dv f(d);
          // Name and version are both used three times, in the entry's key, its version or
          // address, and the archive's file name. Holding them keeps the entry consistent: for
          // react and 4.7.12 the file is react-4.7.12.tgz under the path of react.
          const std::string p = f.Pkg(), v = f.Ver();
          return p + "@^" + v + ":\n  version \"" + v + "\"\n  resolved \"https://registry.yarnpkg.com/" +
                 p + "/-/" + p + "-" + v + ".tgz#" + f.Hex(40) + "\"\n  integrity sha512-" +
                 f.B64(64);
        }},
      K{"pnpm-lock",
        [](const Draw& d) {
          Dv f(d);
          return "  /" + f.Pkg() + "@" + f.Ver() + ":\n    resolution: {integrity: sha512-" +
                 f.B64(64) + "}\n    engines: {node: '>=14'}\n    dev: false";
        }},
      K{"npm-pack-notice",
        [](const Draw& d) {
          Dv f(d);
          // This notice prints a shortened digest, 13 characters, a literal [...] and the last 14
          // with their padding. B64 does not fit here because it makes an unbroken value, so the
          // two ends are drawn as separate runs.
          return "npm notice name:          @acme/sdk\nnpm notice version:       " + f.Ver() +
                 "\nnpm notice shasum:        " + f.Hex(40) + "\nnpm notice integrity:     sha512-" +
                 f.From(kDrawBase64, 13) + "[...]" + f.From(kDrawBase64, 14) + "==";
        }},
      K{"poetry-lock",
        [](const Draw& d) {
          Dv f(d);
          // The wheel and the source archive are files of one release and share its name and
          // version, but they are different files, so their two hashes are drawn separately.
          const std::string p = f.PyPkg(), v = f.Ver();
          return "files = [\n    {file = \"" + p + "-" + v + "-py3-none-any.whl\", hash = \"sha256:" +
                 f.Hex(64) + "\"},\n    {file = \"" + p + "-" + v + ".tar.gz\", hash = \"sha256:" +
                 f.Hex(64) + "\"},\n]";
        }},
      K{"pipfile-lock",
        [](const Draw& d) {
          Dv f(d);
          return "\"" + f.PyPkg() + "\": {\n    \"hashes\": [\n        \"sha256:" + f.Hex(64) +
                 "\",\n        \"sha256:" + f.Hex(64) + "\"\n    ],\n    \"version\": \"==" +
                 f.Ver() + "\"\n}";
        }},
      K{"go-mod-download-json",
        [](const Draw& d) {
          Dv f(d);
          return "{\"Path\": \"golang.org/x/text\", \"Version\": \"v0." + f.Num(10, 30) +
                 ".0\", \"Sum\": \"h1:" + f.B64(32) + "\", \"GoModSum\": \"h1:" + f.B64(32) + "\"}";
        }},
      K{"gemfile-lock-checksums",
        [](const Draw& d) {
          Dv f(d);
          return "CHECKSUMS\n  rack (3.1." + f.Num(0, 12) + ") sha256=" + f.Hex(64) +
                 "\n  rake (13.2." + f.Num(0, 9) + ") sha256=" + f.Hex(64);
        }},
      K{"composer-lock",
        [](const Draw& d) {
          Dv f(d);
          return "\"source\": {\"type\": \"git\", \"url\": \"https://github.com/symfony/console.git\", "
                 "\"reference\": \"" +
                 f.Hex(40) + "\"},\n\"dist\": {\"type\": \"zip\", \"shasum\": \"" + f.Hex(40) + "\"}";
        }},
      K{"nuget-packages-lock",
        [](const Draw& d) {
          Dv f(d);
          return "\"Newtonsoft.Json\": {\n  \"type\": \"Direct\",\n  \"requested\": \"[13.0.3, )\",\n"
                 "  \"resolved\": \"13.0.3\",\n  \"contentHash\": \"" +
                 f.B64(64) + "\"\n}";
        }},
      K{"nix-path-info",
        [](const Draw& d) {
          Dv f(d);
          // Both values need Nix's alphabet, because base 32 text with an e, o, t or u in it would
          // not be one of its hashes. The store path's hash is joined to the package name by a
          // dash, and the content digest stands after a tab and its algorithm's name.
          return "/nix/store/" + f.From(kDvNix32, 32) + "-glibc-2.40-" + f.Num(10, 66) +
                 "\tsha256:" + f.From(kDvNix32, 52) + "\t" + f.Digits(8);
        }},
      K{"maven-download",
        [](const Draw& d) {
          Dv f(d);
          return "[INFO] Downloaded from central: https://repo.maven.apache.org/maven2/com/google/"
                 "guava/guava/33." +
                 f.Num(0, 4) + ".0-jre/guava-33." + f.Num(0, 4) + ".0-jre.jar (" + f.Num(100, 999) +
                 " kB at " + f.Num(1, 9) + "." + f.Digits(1) + " MB/s)\n" + f.Hex(40) +
                 "  guava-33.3.0-jre.jar";
        }},
      K{"gradle-build-scan",
        [](const Draw& d) {
          Dv f(d);
          return "BUILD SUCCESSFUL in " + f.Num(2, 59) + "s\n" + f.Num(5, 90) +
                 " actionable tasks: " + f.Num(1, 9) +
                 " executed, 12 up-to-date\n\nPublishing build scan...\nhttps://gradle.com/s/" +
                 f.From(kDvLowerAlnum, 13);
        }},
      K{"bazel-invocation",
        [](const Draw& d) {
          Dv f(d);
          return "INFO: Streaming build results to: https://app.buildbuddy.io/invocation/" +
                 f.Uuid() + "\nINFO: Elapsed time: " + f.Num(1, 90) + "." + f.Digits(3) +
                 "s, Critical Path: " + f.Num(1, 9) + ".21s\nINFO: " + f.Num(100, 999) +
                 " processes: " + f.Num(10, 99) + " remote cache hit, 12 linux-sandbox.";
        }},

      // --- Web assets --------------------------------------------------------------
      K{"webpack-assets",
        [](const Draw& d) {
          Dv f(d);
          return "asset main." + f.Hex(20) + ".js " + f.Num(100, 900) +
                 " KiB [emitted] [immutable] [minimized] (name: main)\nasset " + f.Num(100, 999) +
                 "." + f.Hex(20) + ".js " + f.Num(2, 90) + ".1 KiB [emitted] [immutable] [minimized]";
        }},
      K{"nextjs-static-chunks",
        [](const Draw& d) {
          Dv f(d);
          return "<script src=\"/_next/static/chunks/pages/_app-" + f.Hex(16) +
                 ".js\" defer=\"\"></script><script src=\"/_next/static/chunks/" + f.Num(100, 999) +
                 "-" + f.Hex(16) + ".js\" defer=\"\"></script>";
        }},
      K{"css-font-face",
        [](const Draw& d) {
          Dv f(d);
          return "@font-face{font-family:Inter;font-style:normal;font-weight:400;src:url(/fonts/"
                 "inter-latin-400-normal." +
                 f.Hex(8) + ".woff2) format(\"woff2\")}.css-" + f.From(kDvLowerAlnum, 7) +
                 "{display:flex}";
        }},
      K{"svg-path",
        [](const Draw& d) {
          Dv f(d);
          return "<svg viewBox=\"0 0 24 24\"><path d=\"M" + f.Num(2, 20) + "." + f.Digits(2) + " " +
                 f.Num(2, 20) + "C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 "
                 "2zm1 15h-2v-6h2v6zm0-8h-2V7h2v2z\"/></svg>";
        }},
      K{"minified-js",
        [](const Draw& d) {
          Dv f(d);
          return "(self.webpackChunkapp=self.webpackChunkapp||[]).push([[" + f.Num(100, 999) +
                 "],{" + f.Num(1000, 99999) +
                 ":function(e,t,n){\"use strict\";var r=n(" + f.Num(1000, 99999) + "),o=n(" +
                 f.Num(1000, 99999) + ");e.exports=function(e){return r.createElement(\"div\",{"
                 "className:o.a}" +
                 ",e)}}}]);";
        }},
      K{"jest-snapshot",
        [](const Draw& d) {
          Dv f(d);
          return "exports[`Button renders the primary variant 1`] = `\n<button\n  className=\"css-" +
                 f.From(kDvLowerAlnum, 7) + "-Button e1" + f.From(kDvLowerAlnum, 6) +
                 "0\"\n  type=\"button\"\n>\n  Save\n</button>\n`;";
        }},
      K{"istanbul-coverage",
        [](const Draw& d) {
          Dv f(d);
          return "{\"/app/src/parser.ts\": {\"path\": \"/app/src/parser.ts\", \"statementMap\": {}, "
                 "\"_coverageSchema\": \"" +
                 f.Hex(40) + "\", \"hash\": \"" + f.Hex(40) + "\"}}";
        }},
      K{"lcov",
        [](const Draw& d) {
          Dv f(d);
          // The ranges keep the totals possible: lines found run from 100 to 300 and lines hit
          // from 50 to 99, so the hits stay below the lines found. Widening either range has to
          // keep that order.
          return "SF:src/parser.ts\nFN:" + f.Num(1, 90) + ",parseHeader\nFNDA:" + f.Num(1, 90) +
                 ",parseHeader\nDA:" + f.Num(1, 90) + "," + f.Num(1, 90) + "\nLF:" +
                 f.Num(100, 300) + "\nLH:" + f.Num(50, 99) + "\nend_of_record";
        }},

      // --- Tests, crashes and backtraces -------------------------------------------
      K{"pytest-summary",
        [](const Draw& d) {
          Dv f(d);
          return "tests/test_api.py::test_create_order[payload" + f.Num(0, 9) + "] PASSED   [ " +
                 f.Num(10, 99) + "%]\n==== " + f.Num(100, 400) + " passed, " + f.Num(1, 9) +
                 " skipped, 1 xfailed in " + f.Num(1, 9) + "." + f.Digits(2) + "s ====";
        }},
      K{"hypothesis-reproduce",
        [](const Draw& d) {
          Dv f(d);
          return "You can reproduce this example by temporarily adding "
                 "@reproduce_failure('6.1" +
                 f.Digits(2) + ".0', b'AXicY2" + f.From(kDrawBase64, 18) + "==') as a decorator on your test case";
        }},
      K{"go-panic",
        [](const Draw& d) {
          Dv f(d);
          // The heap pointers have ten digits in both spellings, 0xc000 with six drawn and 0xc0000
          // with five. The code offset and the instruction addresses are shorter, so the trace
          // mixes hexadecimal runs of two, six and ten digits.
          return "panic: runtime error: invalid memory address or nil pointer dereference\n"
                 "[signal SIGSEGV: segmentation violation code=0x1 addr=0x" +
                 f.Hex(2) + " pc=0x" + f.Hex(6) + "]\n\ngoroutine " + f.Num(1, 90) +
                 " [running]:\nmain.(*Server).handle(0xc000" + f.Hex(6) +
                 ", {0x" + f.Hex(6) + ", 0xc0000" + f.Hex(5) + "})\n\t/app/server.go:" +
                 f.Num(10, 300) + " +0x" + f.Hex(2);
        }},
      K{"rust-backtrace",
        [](const Draw& d) {
          Dv f(d);
          // Addresses are 55 and ten drawn digits, twelve in all. The symbol's hash follows a
          // letter h with no separator, so the 16 digits are read as part of the name; the doubled
          // braces around closure are literal text of the symbol.
          return "thread 'main' panicked at src/main.rs:" + f.Num(2, 90) + ":" + f.Num(2, 40) +
                 ":\ncalled `Option::unwrap()` on a `None` value\nstack backtrace:\n   0:     0x55" +
                 f.Hex(10) + " - std::panicking::begin_panic_handler::{{closure}}::h" + f.Hex(16) +
                 "\n   1:     0x55" + f.Hex(10) + " - core::panicking::panic_fmt::h" + f.Hex(16);
        }},
      K{"gdb-backtrace",
        [](const Draw& d) {
          Dv f(d);
          // Frame addresses are padded to 16 digits, as 00007f with ten drawn or 00005 with
          // eleven. The argument's pointer is printed without padding and has twelve, a 5 and
          // eleven drawn. Changing a prefix means changing the drawn count with it, or the width
          // is lost.
          return "#0  0x00007f" + f.Hex(10) + " in __pthread_kill_implementation () from "
                 "/lib/x86_64-linux-gnu/libc.so.6\n#1  0x00005" +
                 f.Hex(11) + " in Queue::Pop (this=0x5" + f.Hex(11) + ") at src/queue.cc:" +
                 f.Num(10, 300);
        }},
      K{"asan-report",
        [](const Draw& d) {
          Dv f(d);
          // Code, heap and stack addresses differ in prefix but have twelve digits each, the 48
          // bits of a user-space pointer: 60 or 55 with ten drawn, 7ffd with eight. The process
          // number is drawn from four or five digits, so it has no leading zero.
          return "==" + f.Num(1000, 99999) + "==ERROR: AddressSanitizer: heap-use-after-free on "
                 "address 0x60" +
                 f.Hex(10) + " at pc 0x55" + f.Hex(10) + " bp 0x7ffd" + f.Hex(8) + " sp 0x7ffd" +
                 f.Hex(8) + "\nREAD of size 8 at 0x60" + f.Hex(10) + " thread T0";
        }},
      K{"coredump-stack",
        [](const Draw& d) {
          Dv f(d);
          return "Process " + f.Num(1000, 99999) + " (server) of user 1000 dumped core.\n\nModule "
                 "server with build-id " +
                 f.Hex(40) + "\nStack trace of thread " + f.Num(1000, 99999) + ":\n#0  0x00007f" +
                 f.Hex(10) + " __pthread_kill_implementation (libc.so.6 + 0x" + f.Hex(5) + ")";
        }},
      K{"jvm-thread-dump",
        [](const Draw& d) {
          Dv f(d);
          return "\"main\" #1 prio=5 os_prio=0 cpu=" + f.Num(100, 999) + ".34ms elapsed=" +
                 f.Num(10, 99) + ".12s tid=0x00007f" + f.Hex(10) + " nid=0x" + f.Hex(4) +
                 " waiting on condition  [0x00007f" + f.Hex(10) + "]\n\tat "
                 "com.acme.orders.OrderService.lambda$process$0(OrderService.java:" +
                 f.Num(10, 300) + ")";
        }},
      K{"python-repr-addresses",
        [](const Draw& d) {
          Dv f(d);
          return "<function main at 0x7f" + f.Hex(10) + ">, <app.models.Order object at 0x7f" +
                 f.Hex(10) + ">, <Task pending name='Task-" + f.Num(1, 90) + "' coro=<worker() "
                 "running at /app/queue.py:" +
                 f.Num(10, 300) + ">>";
        }},

      // --- System listings and logs ---------------------------------------------
      K{"ls-la",
        [](const Draw& d) {
          Dv f(d);
          return "drwxr-xr-x  " + f.Num(2, 9) + " dev dev    4096 Dec " + f.Num(10, 17) + " 09:" +
                 f.Num(10, 59) + " .\n-rw-r--r--  1 dev dev  " + f.Num(100, 9999) + " Dec " +
                 f.Num(10, 17) + " 08:" + f.Num(10, 59) + " package-lock.json\nlrwxrwxrwx  1 dev "
                 "dev      14 Dec  9 11:02 current -> releases/v" +
                 f.Ver();
        }},
      K{"ps-aux",
        [](const Draw& d) {
          Dv f(d);
          return "dev      " + f.Num(1000, 99999) + "  " + f.Num(0, 9) + "." + f.Digits(1) + "  " +
                 f.Num(0, 9) + "." + f.Digits(1) + " " + f.Digits(7) + " " + f.Digits(6) +
                 " pts/0    Sl+  09:" + f.Num(10, 59) + "   0:0" + f.Num(1, 9) +
                 " node /app/node_modules/.bin/vite --port 5173";
        }},
      K{"ss-tlnp",
        [](const Draw& d) {
          Dv f(d);
          return "LISTEN 0      4096       127.0.0.1:" + f.Num(3000, 9999) +
                 "      0.0.0.0:*    users:((\"node\",pid=" + f.Num(1000, 99999) + ",fd=" +
                 f.Num(10, 40) + "))\nLISTEN 0      244        [::1]:5432         [::]:*    "
                 "users:((\"postgres\",pid=" +
                 f.Num(100, 999) + ",fd=7))";
        }},
      K{"df-h",
        [](const Draw& d) {
          Dv f(d);
          return "Filesystem      Size  Used Avail Use% Mounted on\n/dev/nvme0n1p2  468G  " +
                 f.Num(100, 400) + "G  " + f.Num(10, 300) + "G  " + f.Num(10, 99) +
                 "% /\ntmpfs           7.8G  " + f.Num(1, 9) + "." + f.Digits(1) + "M  7.8G   1% /run";
        }},
      K{"blkid",
        [](const Draw& d) {
          Dv f(d);
          return "/dev/nvme0n1p2: UUID=\"" + f.Uuid() + "\" BLOCK_SIZE=\"4096\" TYPE=\"ext4\" "
                 "PARTUUID=\"" +
                 f.Uuid() + "\"";
        }},
      K{"journal-verbose",
        [](const Draw& d) {
          Dv f(d);
          // The journal writes its 128-bit ids as 32 digits without dashes, so Hex is used where
          // Uuid would give the wrong form. Each follows an equals sign under an upper-case name,
          // the same layout as an environment variable's assignment.
          return "    _BOOT_ID=" + f.Hex(32) + "\n    _MACHINE_ID=" + f.Hex(32) +
                 "\n    _SYSTEMD_INVOCATION_ID=" + f.Hex(32) + "\n    _SYSTEMD_UNIT=api.service";
        }},
      K{"journal-list-boots",
        [](const Draw& d) {
          Dv f(d);
          return " -1 " + f.Hex(32) + " Mon 2026-12-14 08:" + f.Num(10, 59) +
                 ":01 CET—Tue 2026-12-15 18:02:44 CET\n  0 " + f.Hex(32) + " Wed 2026-12-16 08:" +
                 f.Num(10, 59) + ":13 CET—Thu 2026-12-17 09:40:01 CET";
        }},
      K{"systemd-run-unit",
        [](const Draw& d) {
          Dv f(d);
          return "Running as unit: run-r" + f.Hex(32) + ".service; invocation ID: " + f.Hex(32);
        }},

      // --- Ids in logs, traces and APIs ------------------------------------------
      K{"otel-span-json",
        [](const Draw& d) {
          Dv f(d);
          // A trace id is 16 bytes and a span id 8, hence 32 and 16 digits. The span and its
          // parent are drawn apart, since they name different spans of the one trace.
          return "{\"traceId\": \"" + f.Hex(32) + "\", \"spanId\": \"" + f.Hex(16) +
                 "\", \"parentSpanId\": \"" + f.Hex(16) + "\", \"name\": \"GET /orders\", "
                 "\"kind\": 2}";
        }},
      K{"sentry-event",
        [](const Draw& d) {
          Dv f(d);
          return "Sentry event " + f.Hex(32) + " captured\nsentry-trace: " + f.Hex(32) + "-" +
                 f.Hex(16) + "-1";
        }},
      K{"api-request-id-json",
        [](const Draw& d) {
          Dv f(d);
          return "{\"type\": \"error\", \"error\": {\"type\": \"overloaded_error\"}, "
                 "\"request_id\": \"req_011C" +
                 f.Alnum(20) + "\"}";
        }},
      K{"snowflake-ids",
        [](const Draw& d) {
          Dv f(d);
          // The fixed first digits keep the ids free of leading zeros and within a signed 64-bit
          // integer: 13 or 11 with 17 digits makes 19, and 9 with 17 makes 18. They are quoted
          // because numbers of this size lose their last digits in a reader that holds numbers as
          // doubles.
          return "{\"id\": \"13" + f.Digits(17) + "\", \"channel_id\": \"11" + f.Digits(17) +
                 "\", \"guild_id\": \"9" + f.Digits(17) + "\"}";
        }},
      K{"mongo-extended-json",
        [](const Draw& d) {
          Dv f(d);
          // An object id is 12 bytes, so the written 6 and 23 drawn digits make its 24. The first
          // digit belongs to the id's leading timestamp, and fixing it keeps the time in a
          // plausible span.
          return "{\"_id\": {\"$oid\": \"6" + f.Hex(23) + "\"}, \"createdAt\": {\"$date\": \"" +
                 f.Time() + ".000Z\"}, \"orderId\": {\"$oid\": \"6" + f.Hex(23) + "\"}}";
        }},
      K{"elasticsearch-hit",
        [](const Draw& d) {
          Dv f(d);
          return "{\"_index\": \"logs-2026.12.17\", \"_id\": \"" + f.From(kDrawUrlSafe, 20) +
                 "\", \"_score\": 1.0, \"_seq_no\": " + f.Num(100, 9999) + "}";
        }},
      K{"github-graphql-node-id",
        [](const Draw& d) {
          Dv f(d);
          return "{\"id\": " + f.Digits(10) + ", \"node_id\": \"PR_kwDO" + f.From(kDrawUrlSafe, 10) +
                 "\", \"number\": " + f.Num(100, 9999) + ", \"merge_commit_sha\": \"" + f.Hex(40) +
                 "\"}";
        }},
      K{"github-actions-log",
        [](const Draw& d) {
          Dv f(d);
          // The timestamps carry seven fractional digits, unlike most others here. The run and job
          // numbers are a written first digit and ten drawn ones, eleven digits with no leading
          // zero, and they stand between slashes in a web address beside two full commit hashes.
          return f.Time() + "." + f.Digits(7) + "Z ##[group]Run actions/checkout@" + f.Hex(40) +
                 "\n" + f.Time() + "." + f.Digits(7) + "Z Download action repository 'actions/setup-node@v4' (SHA:" + f.Hex(40) + ")" + "\nhttps://github.com/acme/api/actions/runs/1" + f.Digits(10) +
                 "/job/3" + f.Digits(10);
        }},
      K{"postgres-explain",
        [](const Draw& d) {
          Dv f(d);
          // The query identifier is a signed number, so its sign is chosen first; the empty choice
          // means positive and still uses a draw. Num(1, 9) before 18 digits gives 19 digits that
          // do not begin with zero, about the longest bare number in this table.
          return "Index Scan using orders_pkey on orders  (cost=0.43.." + f.Num(2, 9) +
                 ".45 rows=1 width=72) (actual time=0.0" + f.Digits(2) + "..0.0" + f.Digits(2) +
                 " rows=1 loops=1)\nQuery Identifier: " + f.One({"", "-"}) + f.Num(1, 9) +
                 f.Digits(18) + "\nPlanning Time: 0." + f.Digits(3) + " ms";
        }},
      K{"jupyter-cell",
        [](const Draw& d) {
          Dv f(d);
          return "{\"cell_type\": \"code\", \"execution_count\": " + f.Num(1, 90) + ", \"id\": \"" +
                 f.Uuid() + "\", \"outputs\": [{\"data\": {\"image/png\": \"iVBORw0KGgoAAAANSUhEUgAA" +
                 f.From(kDrawBase64, 120) + "\"}, \"output_type\": \"display_data\"}]}";
        }},
      K{"data-uri-woff2",
        [](const Draw& d) {
          Dv f(d);
          // A fixed opening is followed by 140 random base64 characters, enough for a long
          // unbroken run of dense text but not a usable font. The notebook maker above does the
          // same with 120 characters for its picture. Neither value is meant to be decoded, so no
          // length or padding is worked out.
          return "src:url(data:font/woff2;base64,d09GMgABAAAAA" + f.From(kDrawBase64, 140) +
                 ") format(\"woff2\");";
        }},

      // --- Public keys, signatures and checksums -----------------------------------
      K{"sha256sums",
        [](const Draw& d) {
          Dv f(d);
          return f.Hex(64) + "  tolvin-" + f.Ver() + "-linux-amd64.tar.gz\n" + f.Hex(64) +
                 "  tolvin-" + f.Ver() + "-darwin-arm64.tar.gz";
        }},
      K{"gpg-list-keys",
        [](const Draw& d) {
          Dv f(d);
          // The fingerprint is 40 digits in capitals and stands alone on an indented line with no
          // label before it; what it is can be told just from the line above.
          return "pub   ed25519 2024-03-0" + f.Num(1, 9) + " [SC] [expires: 2027-03-01]\n      " +
                 f.From(kDvUpperHex, 40) + "\nuid           [ultimate] Release Signing\nsub   "
                 "cv25519 2024-03-01 [E]";
        }},
      K{"gpg-verify",
        [](const Draw& d) {
          Dv f(d);
          return "gpg: Signature made Wed Dec 16 10:" + f.Num(10, 59) +
                 ":02 2026 CET\ngpg:                using EDDSA key " + f.From(kDvUpperHex, 40) +
                 "\ngpg: Good signature from \"Release Signing\" [ultimate]\ngpg: key " +
                 f.From(kDvUpperHex, 16) + ": public key \"Release Signing\" imported";
        }},
      K{"openssl-x509-text",
        [](const Draw& d) {
          Dv f(d);
          std::string serial;
          // Joins 16 pairs with colons by writing one before each pair except the first, which
          // gives 16 * 2 + 15 = 47 characters and no colon at either end.
          for (int i = 0; i < 16; ++i) serial += (i ? ":" : "") + f.Hex(2);
          std::string mod = "            Modulus:\n";
          // Writes four lines of 15 bytes, 60 in all, in the indented layout of the certificate
          // printer. That is a shortened modulus, enough to show the wrapped form without the full
          // length of a real key.
          for (int line = 0; line < 4; ++line) {
            mod += "                ";
            for (int i = 0; i < 15; ++i) mod += (i ? ":" : "") + f.Hex(2);
            // The byte list runs on across lines, so the first three end in a colon and the last
            // does not. The inner loop leaves the end of a line bare and relies on this step for
            // that colon.
            mod += line < 3 ? ":\n" : "\n";
          }
          return "        Serial Number:\n            " + serial +
                 "\n" + mod + "            Exponent: 65537 (0x10001)";
        }},
      K{"ssh-known-hosts-hashed",
        [](const Draw& d) {
          Dv f(d);
          // A hashed entry holds a salt and a hash of the host name, 20 bytes each, which B64
          // writes as 27 characters and one equals sign between the bars. The key after the type
          // name opens with the part that such keys have in common, and the rest is random.
          return "|1|" + f.B64(20) + "|" + f.B64(20) +
                 " ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBB" +
                 f.From(kDrawBase64, 87) + "=";
        }},
      K{"cosign-bundle",
        [](const Draw& d) {
          Dv f(d);
          // This body is assembled as readable JSON first because the next step really encodes it,
          // unlike the random text B64 makes. The hash in it is the one drawn part, so the encoded
          // form starts alike in every sample and differs in the later part.
          const std::string body = "{\"apiVersion\":\"0.0.1\",\"kind\":\"hashedrekord\",\"spec\":"
                                   "{\"data\":{\"hash\":{\"algorithm\":\"sha256\",\"value\":\"" +
                                   f.Hex(64) + "\"}}}}";
          // Anyone who decodes the body finds the JSON built above, digest included. That JSON is
          // 167 bytes, 55 groups of three with two left over, so Base64Of returns 224 characters
          // of which the last is one equals sign. A change to the literal text changes this length
          // and possibly the padding.
          return "{\"Payload\": {\"body\": \"" + Base64Of(body) +
                 "\", \"integratedTime\": 17" + f.Digits(8) + ", \"logIndex\": " + f.Digits(9) +
                 ", \"logID\": \"" + f.Hex(64) + "\"}}";
        }},
      // --- More tools' output -------------------------------------------------------
      K{"http-response-headers",
        [](const Draw& d) {
          Dv f(d);
          // The request id is five groups of capitals, 4, 5, 7, 7 and 8 digits, joined by colons.
          // The last id uses the URL-safe set, so a dash or underscore can occur inside it, and
          // its 54 characters with two equals signs make 56, a multiple of four as padded base64
          // requires.
          return "HTTP/2 200\netag: W/\"" + f.Hex(8) + "-" + f.Hex(4) +
                 "\"\nlast-modified: Tue, 15 Dec 2026 10:" + f.Num(10, 59) +
                 ":02 GMT\nx-github-request-id: " + f.From(kDvUpperHex, 4) + ":" +
                 f.From(kDvUpperHex, 5) + ":" + f.From(kDvUpperHex, 7) + ":" +
                 f.From(kDvUpperHex, 7) + ":" + f.From(kDvUpperHex, 8) +
                 "\nx-amz-cf-id: " + f.From(kDrawUrlSafe, 54) + "==\nx-cache: Hit from cloudfront";
        }},
      K{"strong-etag",
        [](const Draw& d) {
          Dv f(d);
          return "< ETag: \"" + f.Hex(40) + "\"\n< Cache-Control: max-age=" + f.Num(60, 3600) +
                 "\n< Vary: Accept-Encoding";
        }},
      K{"go-version-m",
        [](const Draw& d) {
          Dv f(d);
          return "\tpath\tgithub.com/acme/api/cmd/server\n\tdep\tgithub.com/spf13/cobra\tv1.8." +
                 f.Num(0, 3) + "\th1:" + f.B64(32) + "\n\tbuild\tvcs.revision=" + f.Hex(40) +
                 "\n\tbuild\tvcs.time=" + f.Time() + "Z";
        }},
      K{"go-pseudo-version",
        [](const Draw& d) {
          Dv f(d);
          // Month and day are limited to 10 to 12 and 10 to 28, which keeps both at two digits and
          // the day valid in any of those months. With six more digits this makes the 14-digit
          // time of a pseudo-version, followed by the first 12 digits of the commit.
          return "require golang.org/x/exp v0.0.0-2024" + f.Num(10, 12) + f.Num(10, 28) +
                 f.Digits(6) + "-" + f.Hex(12) + " // indirect";
        }},
      K{"cargo-build-dirs",
        [](const Draw& d) {
          Dv f(d);
          return "   Compiling serde v1.0." + f.Num(100, 220) + "\nwarning: build script at "
                 "target/debug/build/ring-" +
                 f.Hex(16) + "/out\n    Finished `release` profile [optimized] target(s) in " +
                 f.Num(10, 99) + "." + f.Digits(2) + "s";
        }},
      K{"pip-wheel-cache",
        [](const Draw& d) {
          Dv f(d);
          return "  Created wheel for pyyaml: filename=PyYAML-6.0.2-cp312-cp312-linux_x86_64.whl "
                 "size=" +
                 f.Digits(5) + " sha256=" + f.Hex(64) +
                 "\n  Stored in directory: /home/dev/.cache/pip/wheels/" + f.Hex(2) + "/" +
                 f.Hex(2) + "/" + f.Hex(2) + "/" + f.Hex(56);
        }},
      K{"npm-cacache-path",
        [](const Draw& d) {
          Dv f(d);
          // The cache splits a digest over directories, so the pieces must add up: 2 + 2 + 124 =
          // 128 digits for SHA-512 and 2 + 2 + 60 = 64 for the index. The slashes mean that no
          // single piece has the full length of a digest.
          return "/home/dev/.npm/_cacache/content-v2/sha512/" + f.Hex(2) + "/" + f.Hex(2) + "/" +
                 f.Hex(124) + "\n/home/dev/.npm/_cacache/index-v5/" + f.Hex(2) + "/" + f.Hex(2) +
                 "/" + f.Hex(60);
        }},
      K{"conda-explicit",
        [](const Draw& d) {
          Dv f(d);
          return "https://conda.anaconda.org/conda-forge/linux-64/numpy-1.26.4-py312h" + f.Hex(7) +
                 "_0.conda#" + f.Hex(32) +
                 "\nhttps://conda.anaconda.org/conda-forge/noarch/tzdata-2024b-hc8b5060_0.conda#" +
                 f.Hex(32);
        }},
      K{"homebrew-bottle",
        [](const Draw& d) {
          Dv f(d);
          return "==> Downloading https://ghcr.io/v2/homebrew/core/wget/blobs/sha256:" + f.Hex(64) +
                 "\n==> Pouring wget--1.25.0.arm64_sequoia.bottle.tar.gz\n/opt/homebrew/Cellar/"
                 "wget/1.25.0: " +
                 f.Num(10, 99) + " files, " + f.Num(1, 9) + ".2MB";
        }},
      K{"apt-cache-show",
        [](const Draw& d) {
          Dv f(d);
          return "Package: libssl3\nVersion: 3.0.15-1~deb12u1\nInstalled-Size: " + f.Digits(4) +
                 "\nMD5sum: " + f.Hex(32) + "\nSHA256: " + f.Hex(64);
        }},
      K{"rpm-qi-signature",
        [](const Draw& d) {
          Dv f(d);
          return "Name        : openssl-libs\nVersion     : 3.0.7\nSignature   : RSA/SHA256, Tue 12 "
                 "Dec 2023 09:" +
                 f.Num(10, 59) + ":11 AM UTC, Key ID " + f.Hex(16);
        }},
      K{"codesign-dv",
        [](const Draw& d) {
          Dv f(d);
          // The team identifier is ten characters from a set without I, O, 0 and 1, which are
          // easily confused. It is short and in capitals, and its line names it, while the code
          // hash above it has the 40 digits of a commit.
          return "Identifier=com.acme.agent\nFormat=app bundle with Mach-O thin (arm64)\nCDHash=" +
                 f.Hex(40) + "\nTeamIdentifier=" + f.From("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 10);
        }},
      K{"xcode-derived-data",
        [](const Draw& d) {
          Dv f(d);
          // The folder's suffix is 28 lower-case letters with no digit or capital among them, so
          // its letters look random while its character set is that of a plain word. It is joined
          // to the project name by a dash.
          return "/Users/dev/Library/Developer/Xcode/DerivedData/Acme-" +
                 f.From("abcdefghijklmnopqrstuvwxyz", 28) +
                 "/Build/Products/Debug-iphonesimulator/Acme.app";
        }},
      K{"unity-meta-guid",
        [](const Draw& d) {
          Dv f(d);
          return "fileFormatVersion: 2\nguid: " + f.Hex(32) +
                 "\nMonoImporter:\n  externalObjects: {}\n  serializedVersion: 2";
        }},
      K{"xxd-dump",
        [](const Draw& d) {
          Dv f(d);
          std::string out;
          for (int line = 0; line < 3; ++line) {
            // The std::string around the zeros is needed, since the conditional yields a plain
            // pointer and two pointers cannot be added. Testing line puts a break before the
            // second and third rows, so the text does not end in one.
            out += (line ? "\n" : "") + std::string("0000") + f.Hex(1) + "0:";
            for (int g = 0; g < 8; ++g) out += " " + f.Hex(4);
            // Eight groups of four digits are 16 bytes, so the text column has 16 characters. The
            // five dots in the set stand for unprintable bytes and raise their share to 5 in 31;
            // letters and dots are drawn without regard to the digits beside them.
            out += "  " + f.From("abcdefghijklmnopqrstuvwxyz.....", 16);
          }
          return out;
        }},
      K{"hexdump-c",
        [](const Draw& d) {
          Dv f(d);
          std::string out = "00000000 ";
          // The canonical layout leaves an extra blank after the eighth byte, which is index 7.
          // The 16 bytes written here match the closing offset in the return below, 10 in
          // hexadecimal, so the loop's count and that literal have to change together.
          for (int i = 0; i < 16; ++i) out += " " + f.Hex(2) + (i == 7 ? " " : "");
          return out + "  |.ELF............|\n00000010";
        }},
      K{"otlp-json-times",
        [](const Draw& d) {
          Dv f(d);
          return "{\"startTimeUnixNano\": \"17" + f.Digits(17) + "\", \"endTimeUnixNano\": \"17" +
                 f.Digits(17) + "\", \"droppedAttributesCount\": 0}";
        }},
      K{"datadog-log-ids",
        [](const Draw& d) {
          Dv f(d);
          // Both ids are decimal and have 19 digits with a nonzero first one. The largest
          // possible, nineteen nines, is still below 2 to the 64th, so any draw is a valid
          // unsigned 64-bit id.
          return "level=info msg=\"order placed\" dd.trace_id=" + f.Num(1, 9) + f.Digits(18) +
                 " dd.span_id=" + f.Num(1, 9) + f.Digits(18) + " dd.service=api";
        }},
      K{"byte-counts",
        [](const Draw& d) {
          Dv f(d);
          // The counters have 16, 15 and 17 digits. The first two are also usual lengths of
          // payment card numbers, so just the names and the bare JSON form tell them apart. JSON
          // allows no leading zero in a number, hence the separate first digit from 1 to 9.
          return "{\"rx_bytes\": " + f.Num(1, 9) + f.Digits(15) + ", \"tx_bytes\": " + f.Num(1, 9) +
                 f.Digits(14) + ", \"uptime_ns\": " + f.Num(1, 9) + f.Digits(16) + "}";
        }},
      K{"gerrit-change-id",
        [](const Draw& d) {
          Dv f(d);
          return "    Fix the retry budget\n\n    Change-Id: I" + f.Hex(40) + "\n    Reviewed-on: "
                 "https://review.example.org/c/api/+/" +
                 f.Num(10000, 99999);
        }},
      K{"git-bisect",
        [](const Draw& d) {
          Dv f(d);
          return f.Hex(40) + " is the first bad commit\ncommit " + f.Hex(40) +
                 "\nBisecting: " + f.Num(2, 90) + " revisions left to test after this (roughly " +
                 f.Num(2, 9) + " steps)\n[" + f.Hex(40) + "] queue: drop the lock";
        }},
      K{"git-cat-file-tree",
        [](const Draw& d) {
          Dv f(d);
          return "100644 blob " + f.Hex(40) + "\t.gitignore\n040000 tree " + f.Hex(40) +
                 "\tsrc\n160000 commit " + f.Hex(40) + "\tthird_party/re2";
        }},
      K{"npm-audit-advisory",
        [](const Draw& d) {
          Dv f(d);
          // Advisory ids draw on these 20 characters, digits from 2 and consonants, in three
          // groups of four. The set is named because it is needed three times, and the groups are
          // drawn separately since dashes stand between them.
          const std::string_view ghsa = "23456789cfghjmpqrvwx";
          return "# npm audit report\n\nsemver  <7.5.2\nSeverity: moderate\nsemver vulnerable to "
                 "Regular Expression Denial of Service - https://github.com/advisories/GHSA-" +
                 f.From(ghsa, 4) + "-" + f.From(ghsa, 4) + "-" + f.From(ghsa, 4) +
                 "\nfix available via `npm audit fix`";
        }},
      K{"kubectl-describe-container",
        [](const Draw& d) {
          Dv f(d);
          return "    Container ID:   containerd://" + f.Hex(64) +
                 "\n    Image:          nginx:1.27\n    Image ID:       "
                 "docker.io/library/nginx@sha256:" +
                 f.Hex(64) + "\n    Port:           80/TCP";
        }},
      K{"pod-template-hash",
        [](const Draw& d) {
          Dv f(d);
          return "  labels:\n    app: api\n    pod-template-hash: " +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 10) + "\n  name: api-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 10) + "-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 5);
        }},
      K{"gsutil-hash",
        [](const Draw& d) {
          Dv f(d);
          // Shows the padding for two digest sizes: four bytes give 6 characters and two equals
          // signs, 16 bytes give 22 and two, so the values are 8 and 24 characters long.
          return "Hashes [base64] for report.csv:\n\tHash (crc32c):\t\t" + f.B64(4) +
                 "\n\tHash (md5):\t\t" + f.B64(16);
        }},
      K{"azure-headers",
        [](const Draw& d) {
          Dv f(d);
          return "x-ms-request-id: " + f.Uuid() + "\nx-ms-client-request-id: " + f.Uuid() +
                 "\nx-ms-version: 2023-11-03";
        }},
      K{"age-recipient",
        [](const Draw& d) {
          Dv f(d);
          // Both recipients are public keys written in the 32 characters of Bech32, which leave
          // out 1, b, i and o after the separator. With the prefix age1 a value has 4 + 58 = 62
          // characters. The two are drawn apart, so the configuration file and the command name
          // different recipients.
          return "creation_rules:\n  - path_regex: secrets/.*\\.yaml$\n    age: age1" + f.From("qpzry9x8gf2tvdw0s3jn54khce6mua7l", 58) +
                 "\nsops --encrypt --age age1" + f.From("qpzry9x8gf2tvdw0s3jn54khce6mua7l", 58) +
                 " secrets.yaml";
        }},
      K{"twilio-sids",
        [](const Draw& d) {
          Dv f(d);
          return "{\"sid\": \"SM" + f.Hex(32) + "\", \"account_sid\": \"AC" + f.Hex(32) +
                 "\", \"status\": \"queued\"}";
        }},
      K{"slack-ids",
        [](const Draw& d) {
          Dv f(d);
          return "{\"channel\": \"C0" + f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 8) +
                 "\", \"user\": \"U0" + f.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 8) +
                 "\", \"ts\": \"17" + f.Digits(8) + "." + f.Digits(6) + "\"}";
        }},
      K{"vue-scoped-css",
        [](const Draw& d) {
          Dv f(d);
          return "<div data-v-" + f.Hex(8) + " class=\"card\"><span data-v-" + f.Hex(8) +
                 " _ngcontent-ng-c" + f.Digits(10) + "=\"\">Total</span></div>";
        }},
      K{"minikube-ssh-known",
        [](const Draw& d) {
          Dv f(d);
          // SSH prints this fingerprint without padding, so the 43 characters of a 32-byte digest
          // are drawn directly; B64(32) would add an equals sign. The full stop that follows
          // belongs to the sentence and not to the value.
          return "ECDSA key fingerprint is SHA256:" + f.From(kDrawBase64, 43) +
                 ".\nThis key is not known by any other names.";
        }},
      K{"acme-order",
        [](const Draw& d) {
          Dv f(d);
          return "\"url\": \"https://acme-v02.api.letsencrypt.org/acme/order/" + f.Digits(10) + "/" +
                 f.Digits(12) + "\",\n\"finalize\": "
                 "\"https://acme-v02.api.letsencrypt.org/acme/finalize/" +
                 f.Digits(10) + "/" + f.Digits(12) + "\"";
        }},
            K{"windows-clsid",
        [](const Draw& d) {
          Dv f(d);
          // Uuid writes lower case and the registry shows class ids in capitals, so the id is kept
          // in a local that the next step can change in place.
          std::string g = f.Uuid();
          // Moves a to f up by the distance between the cases, so b becomes 98 - 97 + 65 = 66, a
          // capital B. Digits and dashes fall outside the range and pass unchanged. The arithmetic
          // is done in int, which is why the result is cast back to char.
          for (char& c : g) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
          return "HKEY_CLASSES_ROOT\\CLSID\\{" + g + "}\\InprocServer32\n    (Default)    "
                 "REG_SZ    C:\\Windows\\System32\\shell32.dll";
        }},
      K{"dotnet-assembly-name",
        [](const Draw& d) {
          Dv f(d);
          return "System.Text.Json, Version=8.0.0.0, Culture=neutral, PublicKeyToken=" + f.Hex(16) +
                 "\n<PackageReference Include=\"Serilog\" Version=\"" + f.Ver() + "\" />";
        }},
  };
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
