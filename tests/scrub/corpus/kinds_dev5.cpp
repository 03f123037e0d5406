// Developer content dense in ids, digests and keys that are public by
// design, as the tools print them: cloud resource ids and ARNs, CI runs and
// jobs, package integrity hashes, container digests, trace and span ids,
// error trackers' event ids, payment objects' ids, project numbers and
// OAuth client ids, the headers of signed tokens, public keys and their
// fingerprints, commit and tree hashes, state serials, Kubernetes uids and
// resource versions. Every random part is drawn from the generator in the
// alphabet and length the tool uses; all of it must arrive whole.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// Builds a table of named text samples that imitate what cloud, CI, package, container, tracing,
// payment, signing, version control, infrastructure and database tools print. Dev5Kinds holds the
// table, and an entry pairs a name with a lambda that takes a Draw and returns one finished
// sample. The lambda wraps the Draw in a D5, whose helpers turn draws into ids of a set shape, and
// joins them with literal text. Where a sample repeats a value, it is drawn once into a local and
// reused, because a second helper call makes a new draw.
constexpr std::string_view kD5LowerAlnum = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kD5UpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// For samples whose tool prints hexadecimal in capitals: the minisign key id, the gpg key ids and
// fingerprint, and the PostgreSQL log positions. Changing the case here changes all of these.
constexpr std::string_view kD5UpperHex = "0123456789ABCDEF";

// Adds composite shapes to the primitive draws inherited from Drawn. It has no fields of its own
// and inherits the constructors, so a lambda can build one straight from its Draw.
class D5 : public Drawn {
 public:
  using Drawn::Drawn;
  // The fixed 4 opens the third group as the version digit, and the fourth group opens with 8, 9,
  // a or b, the four digits whose top bits are the RFC variant 10. The groups of 8, 4, 4, 4 and 12
  // digits with four hyphens make 36 characters. Drawing either marked digit freely would give
  // text that is no version 4 UUID.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Base64 of `bytes` random bytes with its padding.
  std::string B64(std::size_t bytes) {
    // Rounds 4 * bytes / 3 up, the count of digits that carry data. For 32 bytes it is 130 / 3 =
    // 43.
    const std::size_t digits = (4 * bytes + 2) / 3;
    // The padded length is the byte count rounded up to groups of three, times four. For 32 bytes
    // that is 11 * 4 = 44, so one '=' follows the 43 digits; for 3 bytes both counts are 4 and no
    // '=' is added. The digits are drawn directly, with no bytes encoded first.
    return From(kDrawBase64, digits) + std::string((bytes + 2) / 3 * 4 - digits, '=');
  }
  // Both ends are included, hence the + 1: Num(0, 3) asks Below for one of four values. hi must
  // not be less than lo, or the span turns zero or negative and the cast to an unsigned size makes
  // a negative one huge. The result is not zero-padded, so a caller that needs a fixed width must
  // pick bounds with equal digit counts. Numbers too long for an int are made as Num(1, 9)
  // followed by Digits.
  std::string Num(int lo, int hi) {
    return std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
  }
  // The parts are unpadded, as in semantic versions, so the results run from 0.0.0 to 9.30.40.
  std::string Ver() { return Num(0, 9) + "." + Num(0, 30) + "." + Num(0, 40); }
  // Day, hour, minute and second all start at 10 because Num does not pad. A lower bound of 0
  // could give "T7:5:3", which is not a valid ISO 8601 time. Calls are independent, so two times
  // in one sample have no set order.
  std::string Time() {
    return "2026-12-" + Num(10, 17) + "T" + Num(10, 23) + ":" + Num(10, 59) + ":" + Num(10, 59) +
           "Z";
  }
  // An AWS account number: twelve digits.
  std::string Account() { return Num(1, 9) + Digits(11); }
  // An id of an EC2 resource: its prefix and 17 hexadecimal digits.
  std::string Ec2(std::string_view prefix) { return std::string(prefix) + "-0" + Hex(16); }
};

using K = ExtraDevKind;

}  // namespace

// The names and literals are fixed, and the random parts are drawn when a caller runs an entry's
// lambda. A new kind is added as one more entry in the list, under the section it belongs to.
const std::vector<ExtraDevKind>& Dev5Kinds() {
  // Built on the first call, and the language makes that initialization safe when threads race to
  // it. The vector is deliberately left on the heap with no delete, so the returned reference
  // stays valid until the process ends, even for code that runs during static destruction.
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // --- Cloud resources --------------------------------------------------------------
      K{"aws-iam-list-roles",
        [](const Draw& d) {
          D5 f(d);
          const std::string acct = f.Account();
          // The role id is the fixed AROA prefix and 17 capitals or digits, 21 characters in all.
          // The doubled escapes reproduce the indented JSON of the AWS command line, so the spaces
          // inside the literals are part of the sample.
          return "{\n    \"Roles\": [\n        {\n            \"Path\": \"/service-role/\",\n"
                 "            \"RoleName\": \"api-lambda-role\",\n            \"RoleId\": \"AROA" +
                 f.From(kD5UpperAlnum, 17) + "\",\n            \"Arn\": \"arn:aws:iam::" + acct +
                 ":role/service-role/api-lambda-role\",\n            \"CreateDate\": \"" +
                 f.Time() + "\"\n        }\n    ]\n}";
        }},
      K{"aws-ec2-network",
        [](const Draw& d) {
          D5 f(d);
          return "VpcId: " + f.Ec2("vpc") + "\nSubnetId: " + f.Ec2("subnet") +
                 "\nNetworkInterfaceId: " + f.Ec2("eni") + "\nGroupId: " + f.Ec2("sg") +
                 "\nImageId: " + f.Ec2("ami") + "\nVolumeId: " + f.Ec2("vol") +
                 "\nSnapshotId: " + f.Ec2("snap");
        }},
      K{"aws-xray-trace-header",
        [](const Draw& d) {
          D5 f(d);
          // The Root value has three parts joined by hyphens: the version 1, 8 hexadecimal digits
          // and 24 more. Parent is a 16-digit segment id. The request id below it has the UUID
          // shape instead, so one sample carries two kinds of id.
          return "X-Amzn-Trace-Id: Root=1-" + f.Hex(8) + "-" + f.Hex(24) + ";Parent=" + f.Hex(16) +
                 ";Sampled=1\nx-amzn-RequestId: " + f.Uuid();
        }},
      K{"aws-kms-describe-key",
        [](const Draw& d) {
          D5 f(d);
          // Drawn once because a KMS key's ARN ends in its key id; the two fields must show the
          // same UUID.
          const std::string id = f.Uuid();
          return "\"KeyMetadata\": {\n    \"AWSAccountId\": \"" + f.Account() +
                 "\",\n    \"KeyId\": \"" + id +
                 "\",\n    \"Arn\": \"arn:aws:kms:eu-west-1:" + f.Account() + ":key/" + id +
                 "\",\n    \"KeyState\": \"Enabled\",\n    \"KeyUsage\": \"ENCRYPT_DECRYPT\"\n}";
        }},
      K{"aws-cloudfront-invalidation",
        [](const Draw& d) {
          D5 f(d);
          return "{\n    \"Location\": \"https://cloudfront.amazonaws.com/2020-05-31/distribution/"
                 "E" +
                 f.From(kD5UpperAlnum, 13) + "/invalidation/I" + f.From(kD5UpperAlnum, 13) +
                 "\",\n    \"Invalidation\": {\n        \"Id\": \"I" + f.From(kD5UpperAlnum, 13) +
                 "\",\n        \"Status\": \"InProgress\",\n        \"CreateTime\": \"" + f.Time() +
                 "\"\n    }\n}";
        }},
      K{"aws-ecr-image-digest",
        [](const Draw& d) {
          D5 f(d);
          // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits after each "sha256:".
          return f.Account() + ".dkr.ecr.us-east-1.amazonaws.com/api@sha256:" + f.Hex(64) +
                 "\n{\"imageDigest\": \"sha256:" + f.Hex(64) + "\", \"imageTag\": \"v" + f.Ver() +
                 "\", \"registryId\": \"" + f.Account() + "\"}";
        }},
      K{"gcloud-projects-list",
        [](const Draw& d) {
          D5 f(d);
          // The project ids end in a six-character random suffix, while the project numbers are
          // twelve digits with a nonzero first one. The runs of spaces keep the columns of the
          // table apart.
          return "PROJECT_ID           NAME          PROJECT_NUMBER\nacme-prod-" +
                 f.From(kD5LowerAlnum, 6) + "      acme-prod     " + f.Num(1, 9) + f.Digits(11) +
                 "\nacme-staging-" + f.From(kD5LowerAlnum, 6) + "   acme-staging  " + f.Num(1, 9) +
                 f.Digits(11);
        }},
      K{"firebase-web-config",
        [](const Draw& d) {
          D5 f(d);
          // The sender id is the project number, and the app id repeats it between "1:" and
          // ":web:", so both must come from one draw.
          const std::string number = f.Num(1, 9) + f.Digits(11);
          return "const firebaseConfig = {\n  authDomain: \"acme-web.firebaseapp.com\",\n"
                 "  projectId: \"acme-web\",\n  storageBucket: \"acme-web.appspot.com\",\n"
                 "  messagingSenderId: \"" +
                 number + "\",\n  appId: \"1:" + number + ":web:" + f.Hex(22) +
                 "\",\n  measurementId: \"G-" + f.From(kD5UpperAlnum, 10) + "\"\n};";
        }},
      K{"google-oauth-client-id",
        [](const Draw& d) {
          D5 f(d);
          return "GOOGLE_CLIENT_ID=" + f.Num(1, 9) + f.Digits(11) + "-" +
                 f.From("abcdefghijklmnopqrstuvwxyz0123456789", 32) +
                 ".apps.googleusercontent.com\n"
                 "redirect_uri=http://localhost:3000/api/auth/callback/google";
        }},
      K{"azure-role-assignment",
        [](const Draw& d) {
          D5 f(d);
          // The subscription appears in the assignment's id, in the role definition's path and in
          // the scope, so it is shared. The assignment, the principal and the role definition are
          // separate objects, and each gets a UUID of its own.
          const std::string sub = f.Uuid();
          return "{\n  \"id\": \"/subscriptions/" + sub +
                 "/providers/Microsoft.Authorization/roleAssignments/" + f.Uuid() +
                 "\",\n  \"principalId\": \"" + f.Uuid() +
                 "\",\n  \"principalType\": \"ServicePrincipal\",\n  \"roleDefinitionId\": "
                 "\"/subscriptions/" +
                 sub + "/providers/Microsoft.Authorization/roleDefinitions/" + f.Uuid() +
                 "\",\n  \"scope\": \"/subscriptions/" + sub + "/resourceGroups/rg-api\"\n}";
        }},
      K{"cloudflare-zone-details",
        [](const Draw& d) {
          D5 f(d);
          return "Zone ID: " + f.Hex(32) + "\nAccount ID: " + f.Hex(32) +
                 "\nhttps://dash.cloudflare.com/" + f.Hex(32) +
                 "/acme.dev/dns/records\ncf-ray: " + f.Hex(16) + "-AMS";
        }},
      K{"digitalocean-droplet-list",
        [](const Draw& d) {
          D5 f(d);
          // The ids have nine digits and start with 3 or 4, so they stay below 500,000,000 and
          // would fit a 32-bit integer.
          return "ID           Name       Memory    VCPUs    Region    Image\n" + f.Num(3, 4) +
                 f.Digits(8) +
                 "    web-01     2048      1        ams3      Ubuntu 24.04 (LTS) x64\n" +
                 f.Num(3, 4) + f.Digits(8) +
                 "    web-02     2048      1        ams3      Ubuntu 24.04 (LTS) x64\nVPC UUID: " +
                 f.Uuid();
        }},

      // --- CI runs and jobs -------------------------------------------------------------
      K{"gh-run-view",
        [](const Draw& d) {
          D5 f(d);
          // The run id stands in the title line and again at the end of the URL, so it is kept. It
          // has eleven digits, more than a 32-bit int can hold, which is why it is joined from two
          // draws. The two jobs have ids of their own.
          const std::string run = f.Num(1, 9) + f.Digits(10);
          return "✓ main CI · " + run +
                 "\nTriggered via push about 3 minutes ago\n\nJOBS\n✓ test "
                 "in 2m11s (ID " +
                 f.Num(1, 9) + f.Digits(10) + ")\n✓ build in 1m02s (ID " + f.Num(1, 9) +
                 f.Digits(10) +
                 ")\n\nView this run on GitHub: https://github.com/acme/api/"
                 "actions/runs/" +
                 run;
        }},
      K{"github-actions-checkout",
        [](const Draw& d) {
          D5 f(d);
          // The fetched commit must match the HEAD line, which shows its first seven digits. The
          // hash after "actions/checkout@" pins the action itself, a commit of another repository,
          // so it is drawn separately.
          const std::string sha = f.Hex(40);
          return "Run actions/checkout@" + f.Hex(40) +
                 "\nSyncing repository: acme/api\n[command]/usr/bin/git -c protocol.version=2 "
                 "fetch --no-tags --prune --no-recurse-submodules --depth=1 origin +" +
                 sha + ":refs/remotes/origin/main\nHEAD is now at " + sha.substr(0, 7) +
                 " Merge pull request #" + f.Num(100, 999) + " from acme/fix";
        }},
      K{"gitlab-runner-header",
        [](const Draw& d) {
          D5 f(d);
          return "Running with gitlab-runner 16." + f.Num(0, 11) + ".0 (" + f.Hex(8) +
                 ")\n  on acme-docker-runner " + f.From(kDrawAlnum, 8) + ", system ID: s_" +
                 f.Hex(12) +
                 "\nPreparing the \"docker\" executor\nUsing docker image sha256:" + f.Hex(64) +
                 " for node:20\nChecking out " + f.Hex(8) + " as detached HEAD (ref is main)...";
        }},
      K{"circleci-pipeline-json",
        [](const Draw& d) {
          D5 f(d);
          return "{\"id\": \"" + f.Uuid() + "\", \"number\": " + f.Num(1000, 9999) +
                 ", \"state\": \"created\", \"vcs\": {\"revision\": \"" + f.Hex(40) +
                 "\", \"branch\": \"main\"}, \"workflow_id\": \"" + f.Uuid() + "\"}";
        }},
      K{"buildkite-build-json",
        [](const Draw& d) {
          D5 f(d);
          return "{\"id\": \"" + f.Uuid() + "\", \"graphql_id\": \"QnVpbGQtLS0" +
                 f.From(kDrawAlnum, 36) + "\", \"number\": " + f.Num(100, 9999) + ", \"commit\": \"" +
                 f.Hex(40) + "\", \"jobs\": [{\"id\": \"" + f.Uuid() +
                 "\", \"step_key\": \"test\"}]}";
        }},
      K{"argo-workflow-status",
        [](const Draw& d) {
          D5 f(d);
          // The alphabet leaves out the vowels, y and the digits 0, 1 and 3, like the suffixes
          // Kubernetes generates. The name is reused for the root step and as the start of the pod
          // name, so that the three places agree.
          const std::string name = "build-" + f.From("bcdfghjklmnpqrstvwxz2456789", 5);
          return "Name:                " + name +
                 "\nNamespace:           ci\nServiceAccount:      argo\nStatus:              "
                 "Succeeded\nUID:                 " +
                 f.Uuid() + "\n\nSTEP          TEMPLATE  PODNAME                  DURATION\n ✔ " +
                 name + "  main\n ├─✔ test    test      " + name + "-test-" + f.Digits(10) +
                 "  41s";
        }},

      // --- Packages and integrity -------------------------------------------------------
      K{"yarn-berry-checksum",
        [](const Draw& d) {
          D5 f(d);
          // The 128 hexadecimal digits are the length of a SHA-512 digest, 64 bytes. The "10c0/"
          // before them is part of the checksum field.
          return "\"lodash@npm:^4.17.21\":\n  version: 4.17.21\n  resolution: "
                 "\"lodash@npm:4.17.21\"\n  checksum: 10c0/" +
                 f.Hex(128) + "\n  languageName: node\n  linkType: hard";
        }},
      K{"cargo-lock-package",
        [](const Draw& d) {
          D5 f(d);
          return "[[package]]\nname = \"tokio\"\nversion = \"1." + f.Num(30, 42) +
                 ".0\"\nsource = \"registry+https://github.com/rust-lang/crates.io-index\"\n"
                 "checksum = \"" +
                 f.Hex(64) + "\"";
        }},
      K{"npm-publish-notice",
        [](const Draw& d) {
          D5 f(d);
          // The integrity value is shortened with a literal "[...]" in its middle, so its two ends
          // are drawn apart. A whole SHA-512 digest takes 86 base64 digits and two '=', which is
          // why the tail closes with "==".
          return "npm notice 📦  @acme/ui@" + f.Ver() +
                 "\nnpm notice name:          @acme/ui\n"
                 "npm notice shasum:        " +
                 f.Hex(40) + "\nnpm notice integrity:     sha512-" + f.From(kDrawBase64, 14) + "[...]" +
                 f.From(kDrawBase64, 12) + "==\nnpm notice total files:   " + f.Num(10, 99);
        }},
      K{"pip-download-hashes",
        [](const Draw& d) {
          D5 f(d);
          return "Collecting urllib3==2.2." + f.Num(0, 3) +
                 "\n  Downloading urllib3-2.2.1-py3-none-any.whl (121 kB)\nSuccessfully "
                 "downloaded urllib3\nurllib3==2.2.1 \\\n    --hash=sha256:" +
                 f.Hex(64) + " \\\n    --hash=sha256:" + f.Hex(64);
        }},
      K{"go-sum-lines",
        [](const Draw& d) {
          D5 f(d);
          // The two lines cover the module's contents and its go.mod file, which have separate
          // hashes. B64(32) gives 44 characters for each, the padding included.
          return "github.com/google/uuid v1.6.0 h1:" + f.B64(32) +
                 "\ngithub.com/google/uuid v1.6.0/go.mod h1:" + f.B64(32);
        }},
      K{"maven-sha1-sidecar",
        [](const Draw& d) {
          D5 f(d);
          return "Downloaded from central: https://repo.maven.apache.org/maven2/org/slf4j/"
                 "slf4j-api/2.0.13/slf4j-api-2.0.13.jar (68 kB at 1.2 MB/s)\n$ cat "
                 "slf4j-api-2.0.13.jar.sha1\n" +
                 f.Hex(40);
        }},

      // --- Containers -------------------------------------------------------------------
      K{"crane-digest-manifest",
        [](const Draw& d) {
          D5 f(d);
          return "$ crane digest ghcr.io/acme/api:latest\nsha256:" + f.Hex(64) +
                 "\n{\"schemaVersion\": 2, \"mediaType\": "
                 "\"application/vnd.oci.image.manifest.v1+json\", \"config\": {\"digest\": "
                 "\"sha256:" +
                 f.Hex(64) + "\", \"size\": " + f.Num(1000, 9999) + "}}";
        }},
      K{"docker-push-digest",
        [](const Draw& d) {
          D5 f(d);
          return f.Hex(12) + ": Pushed\n" + f.Hex(12) + ": Layer already exists\nv" + f.Ver() +
                 ": digest: sha256:" + f.Hex(64) + " size: " + f.Num(1000, 4000);
        }},
      K{"containerd-ctr-list",
        [](const Draw& d) {
          D5 f(d);
          return "CONTAINER                                                           IMAGE    "
                 "RUNTIME\n" +
                 f.Hex(64) +
                 "    registry.k8s.io/pause:3.9    io.containerd.runc.v2\nContainer "
                 "ID: containerd://" +
                 f.Hex(64);
        }},

      // --- Kubernetes -------------------------------------------------------------------
      K{"kubectl-get-uid-rv",
        [](const Draw& d) {
          D5 f(d);
          return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  creationTimestamp: \"" + f.Time() +
                 "\"\n  name: api-config\n  namespace: prod\n  resourceVersion: \"" + f.Num(1, 9) +
                 f.Digits(7) + "\"\n  uid: " + f.Uuid();
        }},
      K{"kubectl-owner-references",
        [](const Draw& d) {
          D5 f(d);
          // Uses the same reduced alphabet as the Argo name above, ten characters long. The sample
          // has two UUIDs: the indented one belongs to the owning ReplicaSet, the last one to the
          // object itself.
          const std::string hash = f.From("bcdfghjklmnpqrstvwxz2456789", 10);
          return "  ownerReferences:\n  - apiVersion: apps/v1\n    blockOwnerDeletion: true\n"
                 "    controller: true\n    kind: ReplicaSet\n    name: api-" +
                 hash + "\n    uid: " + f.Uuid() + "\n  resourceVersion: \"" + f.Num(1, 9) +
                 f.Digits(8) + "\"\n  uid: " + f.Uuid();
        }},
      K{"kubectl-get-events-json",
        [](const Draw& d) {
          D5 f(d);
          // The event name ends in 16 hexadecimal digits, of which the first two are fixed at 17
          // and the other 14 are drawn.
          return "{\"kind\": \"Event\", \"metadata\": {\"name\": \"api.17" + f.Hex(14) +
                 "\", \"uid\": \"" + f.Uuid() + "\", \"resourceVersion\": \"" + f.Digits(8) +
                 "\"}, \"involvedObject\": {\"kind\": \"Pod\", \"uid\": \"" + f.Uuid() +
                 "\"}, \"reason\": \"Pulled\"}";
        }},

      // --- Traces and errors ------------------------------------------------------------
      K{"w3c-traceparent-log",
        [](const Draw& d) {
          D5 f(d);
          // The traceparent fields are version, trace id, parent span id and flags, where 01 marks
          // a sampled trace. The "rojo" entry is a literal, so that part is the same in every
          // sample.
          return "traceparent: 00-" + f.Hex(32) + "-" + f.Hex(16) +
                 "-01\ntracestate: congo=" + f.Hex(16) + ",rojo=00f067aa0ba902b7";
        }},
      K{"jaeger-span-log",
        [](const Draw& d) {
          D5 f(d);
          return "level=info msg=\"request handled\" trace_id=" + f.Hex(32) +
                 " span_id=" + f.Hex(16) + " parent_span_id=" + f.Hex(16) +
                 " duration_ms=" + f.Num(1, 900);
        }},
      K{"datadog-decimal-trace-ids",
        [](const Draw& d) {
          D5 f(d);
          // These ids are decimal, not hexadecimal. Nineteen digits reach at most
          // 9,999,999,999,999,999,999, which fits an unsigned 64-bit integer but can pass the
          // signed limit of about 9.22e18. They are joined as text because Num works in int.
          return "{\"message\": \"GET /orders 200\", \"dd.trace_id\": \"" + f.Num(1, 9) +
                 f.Digits(18) + "\", \"dd.span_id\": \"" + f.Num(1, 9) + f.Digits(18) +
                 "\", \"dd.service\": \"api\", \"dd.env\": \"prod\"}";
        }},
      K{"sentry-cli-event",
        [](const Draw& d) {
          D5 f(d);
          // The event id is printed after "Event dispatched:" and again in the URL. The
          // sentry-trace line holds a trace id, a span id and a sampling flag, which are different
          // values and are drawn apart.
          const std::string ev = f.Hex(32);
          return "Event dispatched: " + ev + "\nhttps://acme.sentry.io/projects/api/events/" +
                 f.Num(1, 9) + f.Digits(9) + "/" + ev + "/\nsentry-trace: " + f.Hex(32) + "-" +
                 f.Hex(16) + "-1";
        }},
      K{"sentry-release-files",
        [](const Draw& d) {
          D5 f(d);
          return "> Bundled 12 files for upload\n> Bundle ID: " + f.Uuid() +
                 "\n> Uploaded files to Sentry\n> File upload complete (processing pending on "
                 "server)\n> Organization: acme\n> Release: " +
                 f.Hex(40) + "\n  ~/static/js/main." + f.Hex(8) + ".js (sourcemap at main." +
                 f.Hex(8) + ".js.map, debug id " + f.Uuid() + ")";
        }},

      // --- Payments and SaaS ids --------------------------------------------------------
      K{"stripe-cli-objects",
        [](const Draw& d) {
          D5 f(d);
          // The type of a Stripe object is told by its prefix, and the part after it is mixed-case
          // letters and digits: 24 for the payment intent, charge and payment method, 14 for the
          // customer.
          return "{\n  \"id\": \"pi_" + f.From(kDrawAlnum, 24) +
                 "\",\n  \"object\": \"payment_intent\",\n  \"amount\": " + f.Num(100, 9999) +
                 ",\n  \"customer\": \"cus_" + f.From(kDrawAlnum, 14) +
                 "\",\n  \"latest_charge\": \"ch_" + f.From(kDrawAlnum, 24) +
                 "\",\n  \"payment_method\": \"pm_" + f.From(kDrawAlnum, 24) + "\"\n}";
        }},
      K{"stripe-events-list",
        [](const Draw& d) {
          D5 f(d);
          return "evt_" + f.From(kDrawAlnum, 24) + "  invoice.paid      in_" + f.From(kDrawAlnum, 24) +
                 "\nevt_" + f.From(kDrawAlnum, 24) + "  customer.subscription.updated  sub_" +
                 f.From(kDrawAlnum, 24) + "\nRequest-Id: req_" + f.From(kDrawAlnum, 14);
        }},
      K{"discord-snowflakes",
        [](const Draw& d) {
          D5 f(d);
          // The message and channel ids are a fixed 1 and 18 digits, 19 in all; the guild id has
          // 18 digits and starts with 6 to 9. They are quoted because such numbers exceed 2^53 and
          // would lose digits in a JSON reader that uses doubles.
          return "{\"id\": \"1" + f.Digits(18) + "\", \"channel_id\": \"1" + f.Digits(18) +
                 "\", \"guild_id\": \"" + f.Num(6, 9) + f.Digits(17) +
                 "\", \"type\": 0, \"content\": \"deploy finished\"}";
        }},

      // --- Signed tokens' headers, public keys, fingerprints -----------------------------
      K{"jwt-header-decoded",
        [](const Draw& d) {
          D5 f(d);
          // The header is kept because the sample shows it both encoded and plain, and the two
          // must agree. With a 40-digit kid it is 76 bytes, which base64 writes as 104 characters
          // ending in two '='; the loop below strips these and leaves 102.
          const std::string header =
              "{\"alg\":\"RS256\",\"kid\":\"" + f.Hex(40) + "\",\"typ\":\"JWT\"}";
          // As the token's first part writes it: base64url without padding.
          std::string encoded = Base64Of(header);
          while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
          // Swaps the two characters that differ between the standard and the URL-safe alphabet
          // and leaves the rest alone, so the length does not change.
          for (char& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
          return "Header (" + encoded + "):\n" + header +
                 "\n(the payload and signature are not shown)";
        }},
      K{"jwks-kid-list",
        [](const Draw& d) {
          D5 f(d);
          return "$ curl -s https://www.googleapis.com/oauth2/v3/certs | jq -r '.keys[].kid'\n" +
                 f.Hex(40) + "\n" + f.Hex(40);
        }},
      K{"wireguard-show-public",
        [](const Draw& d) {
          D5 f(d);
          // WireGuard keys are 32 bytes, so B64(32) gives the 44 characters with one '=' that the
          // tool prints. The private key line is the literal "(hidden)", and no such key is drawn.
          return "interface: wg0\n  public key: " + f.B64(32) +
                 "\n  private key: (hidden)\n  listening port: 51820\n\npeer: " + f.B64(32) +
                 "\n  endpoint: vpn.acme.dev:51820\n  allowed ips: 10.8.0.0/24";
        }},
      K{"minisign-public-key",
        [](const Draw& d) {
          D5 f(d);
          // The fixed "RWQ" and 53 drawn digits make 56, a multiple of four, so the line correctly
          // has no '=' at its end.
          return "untrusted comment: minisign public key " + f.From(kD5UpperHex, 16) + "\nRWQ" +
                 f.From(kDrawBase64, 53);
        }},
      K{"ssh-add-list-md5",
        [](const Draw& d) {
          D5 f(d);
          std::string fp;
          // The colon goes before every pair except the first, where i is 0. Sixteen pairs and
          // fifteen colons make 47 characters, the form of an MD5 fingerprint.
          for (int i = 0; i < 16; ++i) fp += (i ? ":" : "") + f.Hex(2);
          // OpenSSH prints SHA-256 fingerprints without padding, so this draws the 43 digits
          // directly; B64(32) would add a '='.
          return "256 SHA256:" + f.From(kDrawBase64, 43) + " deploy@ci (ED25519)\n3072 MD5:" + fp +
                 " backup@nas (RSA)";
        }},
      K{"gpg-card-status-ids",
        [](const Draw& d) {
          D5 f(d);
          // The fingerprint is ten groups of four digits, 40 in all. The gap between the fifth and
          // the sixth group is two spaces, as gpg prints it, so the literals are not uniform.
          return "sec   ed25519/0x" + f.From(kD5UpperHex, 16) +
                 " 2024-03-01 [SC]\n      Key "
                 "fingerprint = " +
                 f.From(kD5UpperHex, 4) + " " + f.From(kD5UpperHex, 4) + " " +
                 f.From(kD5UpperHex, 4) + " " + f.From(kD5UpperHex, 4) + " " +
                 f.From(kD5UpperHex, 4) + "  " + f.From(kD5UpperHex, 4) + " " +
                 f.From(kD5UpperHex, 4) + " " + f.From(kD5UpperHex, 4) + " " +
                 f.From(kD5UpperHex, 4) + " " + f.From(kD5UpperHex, 4) + "\nssb   cv25519/0x" +
                 f.From(kD5UpperHex, 16) + " 2024-03-01 [E]";
        }},

      // --- Version control --------------------------------------------------------------
      K{"git-cat-file-commit",
        [](const Draw& d) {
          D5 f(d);
          // Two parent lines are what marks a merge commit, which fits the message at the end.
          return "$ git cat-file -p HEAD\ntree " + f.Hex(40) + "\nparent " + f.Hex(40) +
                 "\nparent " + f.Hex(40) + "\n\nMerge branch 'release/2026.12' into main";
        }},
      K{"git-ls-tree",
        [](const Draw& d) {
          D5 f(d);
          // Mode 160000 with type commit is how git records a submodule, so the third hash names a
          // commit in another repository. A tab, not a space, separates the hash from the path.
          return "100644 blob " + f.Hex(40) + "\t.gitignore\n040000 tree " + f.Hex(40) +
                 "\tsrc\n160000 commit " + f.Hex(40) + "\tvendor/protos";
        }},
      K{"github-graphql-pr-ids",
        [](const Draw& d) {
          D5 f(d);
          return "{\"data\": {\"repository\": {\"id\": \"R_kgDO" + f.From(kDrawAlnum, 8) +
                 "\", \"pullRequest\": {\"id\": \"PR_kwDO" + f.From(kDrawAlnum, 8) +
                 f.From(kDrawAlnum, 8) + "\", \"headRefOid\": \"" + f.Hex(40) + "\"}}}}";
        }},

      // --- Infrastructure state ---------------------------------------------------------
      K{"terraform-state-header",
        [](const Draw& d) {
          D5 f(d);
          // The serial is a small plain counter, from 1 to 999, while the lineage is a UUID that
          // identifies the state across its versions.
          return "{\n  \"version\": 4,\n  \"terraform_version\": \"1." + f.Num(5, 9) +
                 ".2\",\n  \"serial\": " + f.Num(1, 999) + ",\n  \"lineage\": \"" + f.Uuid() +
                 "\",\n  \"outputs\": {}\n}";
        }},
      K{"terraform-apply-ids",
        [](const Draw& d) {
          D5 f(d);
          return "aws_instance.web: Refreshing state... [id=" + f.Ec2("i") +
                 "]\naws_security_group.web: Refreshing state... [id=" + f.Ec2("sg") +
                 "]\ngoogle_compute_instance.vm: Creation complete after 14s "
                 "[id=projects/acme-prod/zones/europe-west1-b/instances/vm-" +
                 f.Digits(4) + "]";
        }},
      K{"pulumi-stack-export",
        [](const Draw& d) {
          D5 f(d);
          return "{\"urn\": \"urn:pulumi:prod::api::aws:s3/bucket:Bucket::assets\", \"id\": "
                 "\"assets-" +
                 f.Hex(7) +
                 "\", \"custom\": true, \"type\": \"aws:s3/bucket:Bucket\", "
                 "\"created\": \"" +
                 f.Time() + "\", \"modified\": \"" + f.Time() + "\"}";
        }},

      // --- Databases --------------------------------------------------------------------
      K{"mongosh-find-objectids",
        [](const Draw& d) {
          D5 f(d);
          // An ObjectId is 12 bytes, so 24 hexadecimal digits. The order number beside it is a
          // plain four-digit integer.
          return "[\n  {\n    _id: ObjectId('" + f.Hex(24) +
                 "'),\n    orderNo: " + f.Num(1000, 9999) + ",\n    customerId: ObjectId('" +
                 f.Hex(24) + "')\n  }\n]";
        }},
      K{"pg-replication-slots",
        [](const Draw& d) {
          D5 f(d);
          // A log position is two hexadecimal numbers joined by a slash: one digit here for the
          // high half and eight for the low half, as in "3/0A1B2C3D". Num(7, 7) can return nothing
          // but 7, so the system identifier has 19 digits and stays below 8e18, inside the signed
          // 64-bit range.
          return " slot_name | plugin   | slot_type | datoid | restart_lsn | confirmed_flush_lsn\n"
                 "-----------+----------+-----------+--------+-------------+--------------------"
                 "-\n debezium  | pgoutput | logical   |  " +
                 f.Num(16000, 99999) + " | " + f.From(kD5UpperHex, 1) + "/" +
                 f.From(kD5UpperHex, 8) + "  | " + f.From(kD5UpperHex, 1) + "/" +
                 f.From(kD5UpperHex, 8) + "\nsystem identifier: " + f.Num(7, 7) + f.Digits(18);
        }},
  };
  // Hands out a reference to the shared vector, so callers do not copy the table and cannot change
  // it.
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
