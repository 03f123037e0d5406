// Developer content from the output of systems and debugging tools, as
// their documentation shows it: brokers', coordinators' and search
// clusters' node ids, topic ids and shard tables, metrics exposition and
// queries, span dumps, dashboards, infrastructure state and stack events,
// configuration runs, build and package tools' digests and checksums,
// dependency trees, thread and heap dumps, debugger, profiler and tracer
// output, memory maps, disk, device and processor listings, certificates'
// and keys' fingerprints, hashed style sheets, WebAssembly and LLVM text,
// character tables, placeholder text in many scripts and time zone data.
// Every random part is drawn from the generator in the alphabet and length
// the tool uses; all of it must arrive whole.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/kinds.h"

namespace tolvin::scrubcorpus {
namespace {

// The URL-safe base64 Kafka writes its cluster, topic and directory ids in
// and Elasticsearch its node and index ids in.
constexpr std::string_view kD7Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// The upper-case counterpart of the base class's Hex. Fingerprints, volume serials and PCI bus
// numbers are printed in capitals by their tools, so they draw from here.
constexpr std::string_view kD7UpperHex = "0123456789ABCDEF";
// Capitals and digits, for the tail of an AWS role's unique id and of a disk's serial number.
constexpr std::string_view kD7UpperAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Nix's base32: no "e", "o", "u" or "t".
constexpr std::string_view kD7Nix32 = "0123456789abcdfghijklmnpqrsvwxyz";
// Crockford's base32, as ULIDs write it.
constexpr std::string_view kD7Crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The alphabet Grafana draws a dashboard's uid in.

class D7 : public Drawn {
 public:
  using Drawn::Drawn;
  // Gives the 36 characters of a version 4 UUID in groups of 8, 4, 4, 4 and 12. The third group
  // must open with the version digit 4 and the fourth with 8, 9, a or b, the variant digit, so
  // those two places are not left to a plain Hex draw.
  std::string Uuid() {
    return Hex(8) + "-" + Hex(4) + "-4" + Hex(3) + "-" + One({"8", "9", "a", "b"}) + Hex(3) + "-" +
           Hex(12);
  }
  // Both ends are included, hence the + 1: Num(1, 3) asks Below for one of 3 values and adds it to
  // 1, giving "1", "2" or "3". The caller must keep lo <= hi, since the count is cast to an
  // unsigned size: hi one below lo makes it 0 and anything lower a huge number. The result has no
  // leading zeros, so callers wanting a fixed width choose bounds of equal length or use Two or
  // Digits.
  std::string Num(int lo, int hi) {
    return std::to_string(lo + static_cast<int>(Below(static_cast<std::size_t>(hi - lo + 1))));
  }
  // Pads a one-digit result to two places, so 7 becomes "07" and 42 stays as it is. A range
  // reaching 100 would give three digits; the callers stop at 99 or below.
  std::string Two(int lo, int hi) {
    // Kept in a variable because the length test and the result must see the same draw.
    const std::string n = Num(lo, hi);
    return n.size() < 2 ? "0" + n : n;
  }
  std::string Ver() { return Num(0, 9) + "." + Num(0, 30) + "." + Num(0, 40); }
  // Runs from 00:00:00 to 23:59:59, with the three parts drawn independently of one another.
  std::string Clock() { return Two(0, 23) + ":" + Two(0, 59) + ":" + Two(0, 59); }
  // An ISO 8601 moment in UTC. The day needs no padding because 10 to 17 has two digits
  // throughout.
  std::string Time() { return "2026-12-" + Num(10, 17) + "T" + Clock() + "Z"; }
  // Hosts by name: an address, even a private one, is the address
  // detector's to judge.
  std::string Host() {
    // One digit follows the prefix, so a result looks like "kafka-3.internal". There are 50
    // possible names, and two calls in one sample can return the same one.
    return One({"kafka-", "db-", "es-", "node-", "worker-"}) + Num(0, 9) + ".internal";
  }
  // The callers pass 22 for a full id: 16 bytes are 128 bits, and at 6 bits a character that takes
  // 22 characters when the padding is left off. Nothing is encoded here, the characters are drawn
  // directly.
  std::string Url(std::size_t n) { return From(kD7Url, n); }
  // Takes a number of digits, not of bytes: a byte needs 2, as Colons asks for.
  std::string UpperHex(std::size_t n) { return From(kD7UpperHex, n); }
  // An address in a 64-bit process: the kernel's and the heap's ranges.
  std::string Addr() { return "0x7f" + Hex(10); }
  // Makes an address shorter than Addr's: the 5, two digits and then five or six more, so 8 or 9
  // hex digits after the 0x. The register dump uses it for the instruction pointer.
  std::string Text() { return "0x5" + Hex(2) + Hex(5 + Below(2)); }
  // Writes a digest as colon-separated byte pairs, the way keytool prints fingerprints. The
  // argument counts bytes: 20 gives 59 characters and 32 gives 95, that is 3 * bytes - 1.
  std::string Colons(std::size_t bytes) {
    // The first pair is written outside the loop so that a colon stands only between pairs. It
    // also means that an argument of 0 would still yield one pair.
    std::string out = UpperHex(2);
    for (std::size_t i = 1; i < bytes; ++i) out += ":" + UpperHex(2);
    return out;
  }
  // A ULID has 26 characters, here the fixed 3 and 23 drawn ones. The leading characters hold the
  // timestamp, so a fixed start keeps the ids in one stretch of time.
  std::string Ulid() { return "01J" + From(kD7Crockford, 23); }
  // Builds text with the length and padding that base64 gives to this many bytes. It draws the
  // characters and encodes nothing, so what matters to callers is the shape, not the decoded
  // value.
  std::string B64(std::size_t bytes) {
    // Rounds 4 * bytes / 3 up, the number of characters that carry data. For 32 bytes it is 130 /
    // 3 = 43, and for 96 bytes 386 / 3 = 128.
    const std::size_t digits = (4 * bytes + 2) / 3;
    // The padded length is the number of 3-byte groups, rounded up, times 4, and the difference is
    // filled with "=". For 32 bytes that is 11 * 4 - 43 = 1 sign, for 96 bytes 32 * 4 - 128 = 0.
    // The subtraction cannot go below zero, and 0 bytes give an empty string.
    return From(kDrawBase64, digits) + std::string((bytes + 2) / 3 * 4 - digits, '=');
  }
};

using K = ExtraDevKind;

}  // namespace

// Returns the table that pairs a name with a function making one sample of that kind. Each
// function receives a Draw, wraps it in a D7 of its own and returns the finished text, so the
// entries share no state and can be run in whatever order. A new kind is added as another entry in
// the list.
const std::vector<ExtraDevKind>& Dev7Kinds() {
  // Built on the first call, which the language makes safe when several threads arrive together.
  // The vector is allocated and deliberately not deleted, so no destructor runs at exit and
  // references to it stay valid until the process ends.
  static const auto* kinds = new std::vector<ExtraDevKind>{
      // --- Brokers, coordinators and search clusters -------------------------------------------
      K{"kafka-topics-describe",
        [](const Draw& d) {
          D7 f(d);
          // One leader for each of the two partitions, held in variables because it is printed
          // three times: as Leader and at the head of both the Replicas and the Isr list.
          const std::string a = f.Num(1, 3), b = f.Num(1, 3);
          // The topic id is 22 characters of URL-safe base64 and may therefore contain "-" or "_",
          // even as its first character. Tabs separate the fields, as the tool prints them, and
          // partition rows start with one.
          return "Topic: orders\tTopicId: " + f.Url(22) +
                 "\tPartitionCount: 2\tReplicationFactor: 3\tConfigs: "
                 "min.insync.replicas=2,segment.bytes=1073741824\n\tTopic: orders\tPartition: 0\t"
                 "Leader: " +
                 a + "\tReplicas: " + a + ",2,3\tIsr: " + a +
                 ",2,3\n\tTopic: orders\tPartition: 1\t"
                 "Leader: " +
                 b + "\tReplicas: " + b + ",3,1\tIsr: " + b + ",3,1";
        }},
      K{"kafka-metadata-quorum",
        [](const Draw& d) {
          D7 f(d);
          // Five or six digits, drawn ahead of the text that prints it.
          const std::string hw = f.Num(10000, 999999);
          // The cluster id and the voter's directory id have the same form but are separate draws.
          // The voters are printed as JSON inside an otherwise plain list of fields, which is why
          // the quotes are escaped there.
          return "ClusterId:              " + f.Url(22) +
                 "\nLeaderId:               " + f.Num(1, 3) +
                 "\nLeaderEpoch:            " + f.Num(1, 90) + "\nHighWatermark:          " + hw +
                 "\nMaxFollowerLag:         0\n"
                 "MaxFollowerLagTimeMs:   " +
                 f.Num(0, 500) + "\nCurrentVoters:          [{\"id\": 1, \"directoryId\": \"" +
                 f.Url(22) +
                 "\", \"endpoints\": [\"CONTROLLER://kafka-1:9093\"]}]\nCurrentObservers:       []";
        }},
      K{"kafka-log-dirs-json",
        [](const Draw& d) {
          D7 f(d);
          // One line of compact JSON, so ids, paths and numbers touch the punctuation without
          // spaces. The offsets partition goes from 0 to 49 because Kafka creates that internal
          // topic with 50 partitions by default.
          return "{\"version\":1,\"brokers\":[{\"broker\":" + f.Num(1, 3) +
                 ",\"logDirs\":[{\"logDir\":\"/var/lib/kafka/data\",\"error\":null,\"partitions\":"
                 "[{\"partition\":\"orders-0\",\"size\":" +
                 f.Num(1000, 99999999) +
                 ",\"offsetLag\":0,\"isFuture\":false},{\"partition\":"
                 "\"__consumer_offsets-" +
                 f.Num(0, 49) + "\",\"size\":" + f.Num(1000, 9999999) +
                 ",\"offsetLag\":0,\"isFuture\":false}]}]}]}";
        }},
      K{"zookeeper-srvr",
        [](const Draw& d) {
          D7 f(d);
          // The commit hash in the version line is fixed; the counters are drawn. A Zxid is a
          // 64-bit number with the epoch in its upper half and a counter in the lower 32 bits, so
          // of the nine hex digits the last eight are the counter and the first is the epoch.
          return "Zookeeper version: 3.8.4-9316c2a7a97e1666d8f4593f34dd6fc36ecc436c, built on "
                 "2024-02-12 22:16 UTC\nLatency min/avg/max: 0/" +
                 f.Num(0, 9) + "." + f.Digits(4) + "/" + f.Num(10, 99) +
                 "\nReceived: " + f.Num(1000, 999999) + "\nSent: " + f.Num(1000, 999999) +
                 "\nConnections: " + f.Num(1, 40) + "\nOutstanding: 0\nZxid: 0x" + f.Hex(9) +
                 "\nMode: follower\nNode count: " + f.Num(100, 9999);
        }},
      K{"nodetool-status",
        [](const Draw& d) {
          D7 f(d);
          // The heading explains the two-letter code that opens the rows: "UN" reads as Up and
          // Normal.
          std::string out =
              "Datacenter: dc1\n===============\nStatus=Up/Down\n|/ State=Normal/Leaving/"
              "Joining/Moving\n--  Address     Load        Tokens  Owns (effective)  Host ID"
              "                               Rack\n";
          // Three nodes with independent draws, so a host name may occur twice and the ownership
          // shares are not made to add up to a fixed total.
          for (int i = 0; i < 3; ++i) {
            // The host id is a full UUID set between a percentage and the rack name, separated by
            // runs of spaces. The host is a name where the tool would show an address, for the
            // reason given at Host.
            out += "UN  " + f.Host() + "  " + f.Num(100, 999) + "." + f.Digits(2) +
                   " KiB  16      " + f.Num(30, 40) + "." + f.Digits(1) + "%             " +
                   f.Uuid() + "  rack1\n";
          }
          return out;
        }},
      K{"nodetool-describecluster",
        [](const Draw& d) {
          D7 f(d);
          // A single schema version followed by all three hosts is what a cluster in agreement
          // looks like. The UUID is directly followed by a colon, with no space between.
          return "Cluster Information:\n\tName: Test Cluster\n\tSnitch: "
                 "org.apache.cassandra.locator.SimpleSnitch\n\tDynamicEndPointSnitch: enabled\n\t"
                 "Partitioner: org.apache.cassandra.dht.Murmur3Partitioner\n\tSchema "
                 "versions:\n\t\t" +
                 f.Uuid() + ": [" + f.Host() + ", " + f.Host() + ", " + f.Host() + "]";
        }},
      K{"elasticsearch-cat-shards",
        [](const Draw& d) {
          D7 f(d);
          // Drawn once because they recur: the day is part of three index names, and the address
          // column of the primary shard has to match the host and ip columns of es-node-0 in the
          // allocation table below it.
          const std::string day = f.Num(10, 17), ip = f.Host();
          // The replica row calls Host again, since a copy belongs on another node, though the
          // draw can give the same name. The UNASSIGNED row ends after its state because such a
          // shard has no document count, size or node to print.
          return "index           shard prirep state      docs  store ip          "
                 "node\nlogs-2026.12." +
                 day + " 0     p      STARTED    " + f.Num(1000, 99999) + " " + f.Num(1, 99) + "." +
                 f.Num(0, 9) + "mb " + ip + " es-node-0\nlogs-2026.12." + day +
                 " 0     r      STARTED    " + f.Num(1000, 99999) + " " + f.Num(1, 99) + "." +
                 f.Num(0, 9) + "mb " + f.Host() + " es-node-1\n.ds-traces-2026.12." + day +
                 "-000001 0 r      UNASSIGNED\n$ curl -s localhost:9200/_cat/allocation?v\nshards "
                 "disk.indices disk.used disk.avail disk.total disk.percent host ip node "
                 "node.role\n    " +
                 f.Num(10, 99) + "       " + f.Num(1, 99) + "gb    " + f.Num(100, 400) + "gb   " +
                 f.Num(100, 400) + "gb    500gb           " + f.Num(10, 90) + " " + ip + " " + ip +
                 " es-node-0 cdfhilmrstw";
        }},
      K{"elasticsearch-cluster-info",
        [](const Draw& d) {
          D7 f(d);
          // Two ids of different form: the cluster's UUID is 22 characters of URL-safe base64, the
          // build hash 40 hex digits as in a git commit. The spaces before the colons are
          // Elasticsearch's own pretty printing.
          return "{\n  \"name\" : \"es-node-" + f.Num(0, 2) +
                 "\",\n  \"cluster_name\" : \"logs\",\n  \"cluster_uuid\" : \"" + f.Url(22) +
                 "\",\n  \"version\" : {\n    \"number\" : \"8.15.0\",\n    \"build_flavor\" : "
                 "\"default\",\n    \"build_type\" : \"docker\",\n    \"build_hash\" : \"" +
                 f.Hex(40) +
                 "\",\n    \"build_date\" : \"2024-08-05T10:05:34.233336849Z\",\n"
                 "    \"lucene_version\" : \"9.11.1\"\n  },\n  \"tagline\" : \"You "
                 "Know, for Search\"\n}";
        }},
      K{"elasticsearch-cat-nodes",
        [](const Draw& d) {
          D7 f(d);
          std::string out =
              "id   ip          heap.percent ram.percent cpu load_1m node.role master name\n";
          // The loop index is also the number in the node's name, so the names are distinct
          // although the drawn hosts may not be.
          for (int i = 0; i < 3; ++i) {
            // The cat API shortens node ids to four characters, hence Url(4) where the other ids
            // take 22. The first row gets "*", the mark of the elected master, and the others "-",
            // so there is exactly one master.
            out += f.Url(4) + " " + f.Host() + "  " + f.Num(10, 90) + "           " +
                   f.Num(40, 99) + "          " + f.Num(1, 30) + "  " + f.Num(0, 3) + "." +
                   f.Digits(2) + "    cdfhilmrstw " + (i == 0 ? "*" : "-") + "      es-node-" +
                   std::to_string(i) + "\n";
          }
          return out;
        }},
      // --- Metrics and traces -------------------------------------------------------------------
      K{"promql-query-result",
        [](const Draw& d) {
          D7 f(d);
          // A sample's time is in Unix seconds with three decimals: "17", then 65 or 66, then six
          // digits make ten, from 1765000000 to 1766999999. The sample values are quoted because
          // Prometheus sends them as strings. The pod suffix uses Kubernetes' own alphabet for
          // generated names, which has no vowels and no 0, 1 or 3.
          return "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[{"
                 "\"metric\":{\"__name__\":\"up\",\"instance\":\"" +
                 f.Host() + ":9100\",\"job\":\"node\"},\"value\":[17" + f.Num(65, 66) +
                 f.Digits(6) + "." + f.Digits(3) + ",\"1\"]},{\"metric\":{\"instance\":\"" +
                 f.Host() + ":9100\",\"pod\":\"node-exporter-" +
                 f.From("bcdfghjklmnpqrstvwxz2456789", 5) + "\"},\"value\":[17" + f.Num(65, 66) +
                 f.Digits(6) + "." + f.Digits(3) + ",\"0." + f.Digits(16) + "\"]}]}}";
        }},
      K{"prometheus-histogram",
        [](const Draw& d) {
          D7 f(d);
          // Held in a variable because the lines are one series family and must carry the same
          // handler label. One of the choices contains a colon and a route parameter.
          const std::string path = f.One({"/api/orders", "/healthz", "/api/users/:id"});
          return "# HELP http_request_duration_seconds Request latency.\n# TYPE "
                 "http_request_duration_seconds histogram\n"
                 "http_request_duration_seconds_bucket{handler=\"" +
                 path + "\",le=\"0.005\"} " + f.Num(0, 999) +
                 "\nhttp_request_duration_seconds_bucket{handler=\"" + path + "\",le=\"0.1\"} " +
                 f.Num(1000, 9999) + "\nhttp_request_duration_seconds_bucket{handler=\"" + path +
                 "\",le=\"+Inf\"} " + f.Num(10000, 99999) +
                 "\nhttp_request_duration_seconds_sum{handler=\"" + path + "\"} " +
                 f.Num(100, 9999) + "." + f.Digits(9) +
                 "\nhttp_request_duration_seconds_count{handler=\"" + path + "\"} " +
                 f.Num(10000, 99999) + "\nprocess_start_time_seconds 1.76" + f.Digits(7) + "e+09";
        }},
      K{"prometheus-tsdb-blocks",
        [](const Draw& d) {
          D7 f(d);
          std::string out =
              "BLOCK ULID                  MIN TIME       MAX TIME       DURATION     "
              "NUM SAMPLES  NUM CHUNKS   NUM SERIES   SIZE\n";
          // Three blocks, one per line, under a heading whose first column is as wide as a
          // 26-character ULID.
          for (int i = 0; i < 3; ++i) {
            // The times here are in milliseconds: 2 + 2 + 9 digits make 13, against the 10 of a
            // time in seconds. The size joins its two units without a space, as in "12MiB340KiB".
            out += f.Ulid() + "  17" + f.Num(65, 66) + f.Digits(9) + "  17" + f.Num(65, 66) +
                   f.Digits(9) + "  2h0m0s       " + f.Num(100000, 9999999) + "      " +
                   f.Num(1000, 99999) + "        " + f.Num(100, 9999) + "         " + f.Num(1, 99) +
                   "MiB" + f.Num(1, 999) + "KiB\n";
          }
          return out;
        }},
      K{"otel-debug-exporter",
        [](const Draw& d) {
          D7 f(d);
          // A trace id is 16 bytes and a span id 8, so 32 and 16 hex digits. The parent's id is
          // drawn separately from the span's own. The SchemaURL line is left without a value but
          // keeps its trailing space.
          return "ScopeSpans #0\nScopeSpans SchemaURL: \nInstrumentationScope "
                 "io.opentelemetry.http 1.27.0\nSpan #0\n    Trace ID       : " +
                 f.Hex(32) + "\n    Parent ID      : " + f.Hex(16) +
                 "\n    ID             : " + f.Hex(16) +
                 "\n    Name           : GET /api/orders\n    Kind           : Server\n    Start "
                 "time     : 2026-12-" +
                 f.Num(10, 17) + " " + f.Clock() + "." + f.Digits(9) +
                 " +0000 UTC\n    Status code    : Unset\nAttributes:\n     -> http.status_code: "
                 "Int(200)\n     -> net.peer.port: Int(" +
                 f.Num(30000, 65000) + ")";
        }},
      K{"jaeger-trace-json",
        [](const Draw& d) {
          D7 f(d);
          // The trace id is repeated in four places, and the root's span id comes back in the
          // child's reference. Drawing either one anew would break the link between the two spans.
          const std::string trace = f.Hex(32), root = f.Hex(16);
          // The second span draws its own id and points to the first with CHILD_OF. It has no
          // operation name or times, which keeps the sample short while the JSON stays well
          // formed.
          return "{\"data\":[{\"traceID\":\"" + trace + "\",\"spans\":[{\"traceID\":\"" + trace +
                 "\",\"spanID\":\"" + root +
                 "\",\"operationName\":\"HTTP GET\",\"references\":[],\"startTime\":17" +
                 f.Num(65, 66) + f.Digits(14) + ",\"duration\":" + f.Num(100, 99999) +
                 ",\"processID\":\"p1\"},{\"traceID\":\"" + trace + "\",\"spanID\":\"" + f.Hex(16) +
                 "\",\"references\":[{\"refType\":\"CHILD_OF\",\"traceID\":\"" + trace +
                 "\",\"spanID\":\"" + root + "\"}],\"processID\":\"p2\"}]}]}";
        }},
      K{"grafana-dashboard-json",
        [](const Draw& d) {
          D7 f(d);
          // The dashboard's uid has 9 characters and the data source's 14, so the same field name
          // occurs with two lengths. In the query the quotes around idle are escaped twice, for
          // C++ and for JSON, so the sample itself contains a backslash before each of them.
          return "{\n  \"uid\": \"" + f.From(kDrawAlnum, 9) +
                 "\",\n  \"title\": \"Node "
                 "Exporter\",\n  \"version\": " +
                 f.Num(1, 90) + ",\n  \"panels\": [\n    {\n      \"id\": " + f.Num(1, 40) +
                 ",\n      \"type\": \"timeseries\",\n      \"datasource\": {\"type\": "
                 "\"prometheus\", \"uid\": \"" +
                 f.From(kDrawAlnum, 14) +
                 "\"},\n      \"targets\": [{\"expr\": \"rate(node_cpu_seconds_total{mode!="
                 "\\\"idle\\\"}[5m])\", \"refId\": \"A\"}]\n    }\n  ],\n  \"schemaVersion\": "
                 "39\n}";
        }},
      // --- Infrastructure and configuration -----------------------------------------------------
      K{"terraform-state-json",
        [](const Draw& d) {
          D7 f(d);
          // An AWS account number has 12 digits. Taking the first from 1 to 9 and the other 11
          // freely avoids a leading zero.
          const std::string acct = f.Num(1, 9) + f.Digits(11);
          // The lineage is a UUID that Terraform keeps through the life of a state, while the
          // serial counts its changes. The role's unique id is AROA, the prefix AWS gives to
          // roles, plus 17 characters, 21 in total.
          return "{\n  \"version\": 4,\n  \"terraform_version\": \"1.9.5\",\n  \"serial\": " +
                 f.Num(1, 900) + ",\n  \"lineage\": \"" + f.Uuid() +
                 "\",\n  \"resources\": [{\"mode\": \"managed\", \"type\": \"aws_s3_bucket\", "
                 "\"name\": \"logs\", \"instances\": [{\"attributes\": {\"arn\": "
                 "\"arn:aws:s3:::acme-logs-" +
                 f.Hex(8) + "\", \"hosted_zone_id\": \"Z3AQBSTGFYJSTF\", \"id\": \"acme-logs-" +
                 f.Hex(8) +
                 "\"}}]}, {\"type\": \"aws_iam_role\", \"instances\": [{\"attributes\": "
                 "{\"arn\": \"arn:aws:iam::" +
                 acct + ":role/ci\", \"unique_id\": \"AROA" + f.From(kD7UpperAlnum, 17) +
                 "\"}}]}]\n}";
        }},
      K{"cloudformation-stack-events",
        [](const Draw& d) {
          D7 f(d);
          // The account number follows the 12-digit rule used for the Terraform state. The stack's
          // UUID ends up as the last part of its ARN.
          const std::string acct = f.Num(1, 9) + f.Digits(11), stack = f.Uuid();
          // Event ids come in two forms: a resource's event joins its name, status and time, while
          // the stack's own event has a bare UUID. The physical bucket name ends in 12 lower-case
          // letters and digits, since bucket names may not contain capitals.
          return "{\"StackEvents\": [{\"StackId\": \"arn:aws:cloudformation:eu-west-1:" + acct +
                 ":stack/app/" + stack + "\", \"EventId\": \"Bucket-CREATE_COMPLETE-" + f.Time() +
                 "\", \"LogicalResourceId\": \"Bucket\", \"PhysicalResourceId\": "
                 "\"app-bucket-" +
                 f.From("abcdefghijklmnopqrstuvwxyz0123456789", 12) +
                 "\", \"ResourceStatus\": \"CREATE_COMPLETE\"}, {\"EventId\": \"" + f.Uuid() +
                 "\", \"LogicalResourceId\": \"app\", \"ResourceStatus\": "
                 "\"CREATE_IN_PROGRESS\", \"ClientRequestToken\": \"Console-CreateStack-" +
                 f.Uuid() + "\"}]}";
        }},
      K{"ansible-copy-result",
        [](const Draw& d) {
          D7 f(d);
          // Both digests describe the copied file: checksum is SHA-1 with 40 hex digits, md5sum
          // has 32. The temporary directory's name strings together a time with a fraction, a
          // shorter number and 15 digits, which makes a long run of digits broken only by a dot
          // and hyphens.
          return "TASK [nginx : copy site config] "
                 "************************************************\nchanged: [web-" +
                 f.Num(1, 9) + "] => {\"changed\": true, \"checksum\": \"" + f.Hex(40) +
                 "\", \"dest\": \"/etc/nginx/conf.d/site.conf\", \"gid\": 0, \"group\": "
                 "\"root\", \"md5sum\": \"" +
                 f.Hex(32) +
                 "\", \"mode\": \"0644\", \"owner\": \"root\", \"size\": " + f.Num(100, 9999) +
                 ", \"src\": \"/root/.ansible/tmp/ansible-tmp-17" + f.Num(65, 66) + f.Digits(6) +
                 "." + f.Digits(6) + "-" + f.Num(1000, 99999) + "-" + f.Digits(15) +
                 "/source\", \"state\": \"file\", \"uid\": 0}";
        }},
      // --- Build and package tools --------------------------------------------------------------
      K{"bazel-aquery",
        [](const Draw& d) {
          D7 f(d);
          // The action key is 64 hex digits, the length of a SHA-256 digest. It is the one drawn
          // part; the labels and paths around it are fixed text.
          return "action 'Compiling src/main/cc/server.cc'\n  Mnemonic: CppCompile\n  Target: "
                 "//src/main/cc:server\n  Configuration: k8-fastbuild\n  Execution platform: "
                 "@local_config_platform//:host\n  ActionKey: " +
                 f.Hex(64) +
                 "\n  Inputs: [bazel-out/k8-fastbuild/bin/src/main/cc/_objs/server/"
                 "server.pic.d, src/main/cc/server.cc]\n  Outputs: "
                 "[bazel-out/k8-fastbuild/bin/src/main/cc/_objs/server/server.pic.o]";
        }},
      K{"bazel-remote-cache-log",
        [](const Draw& d) {
          D7 f(d);
          // The invocation's id and the one in the results link are separate UUIDs. A digest in
          // Bazel's remote cache is a hash and a size in bytes joined by a slash, so a number
          // follows the 64 hex digits directly.
          return "INFO: Invocation ID: " + f.Uuid() +
                 "\nINFO: Streaming build results to: "
                 "https://app.buildbuddy.io/invocation/" +
                 f.Uuid() + "\nINFO: " + f.Num(100, 9999) + " processes: " + f.Num(10, 999) +
                 " remote cache hit, " + f.Num(1, 99) +
                 " internal, 12 linux-sandbox.\nDEBUG: digest " + f.Hex(64) + "/" +
                 f.Num(100, 999999) + " missing from CAS";
        }},
      K{"nix-derivation-show",
        [](const Draw& d) {
          D7 f(d);
          // Named because the output path appears twice, under outputs and as the variable out in
          // env, and both must show the same store path.
          const std::string out = f.From(kD7Nix32, 32);
          // A store path's hash has 32 characters of 5 bits, 160 bits in all. The derivation and
          // the builder script have their own hashes. The outputHash is in the other notation,
          // "sha256-" and 44 base64 characters of which the last is "=".
          return "{\n  \"/nix/store/" + f.From(kD7Nix32, 32) +
                 "-hello-2.12.1.drv\": {\n    \"outputs\": {\n      \"out\": {\n        "
                 "\"path\": \"/nix/store/" +
                 out +
                 "-hello-2.12.1\"\n      }\n    },\n    \"inputSrcs\": [\n      "
                 "\"/nix/store/" +
                 f.From(kD7Nix32, 32) +
                 "-default-builder.sh\"\n    ],\n    \"env\": {\n      "
                 "\"out\": \"/nix/store/" +
                 out + "-hello-2.12.1\",\n      \"outputHash\": \"sha256-" + f.B64(32) +
                 "\"\n    }\n  }\n}";
        }},
      K{"nix-prefetch-url",
        [](const Draw& d) {
          D7 f(d);
          // Shows a hash in three lengths: 32 characters in the store path, 52 for a whole
          // SHA-256, because 256 bits at 5 bits a character round up from 51.2, and 44 in base64
          // after "sha256-".
          return "$ nix-prefetch-url https://ftp.gnu.org/gnu/hello/hello-2.12.1.tar.gz\n"
                 "path is '/nix/store/" +
                 f.From(kD7Nix32, 32) + "-hello-2.12.1.tar.gz'\n" + f.From(kD7Nix32, 52) +
                 "\n$ nix hash convert --hash-algo sha256 --to sri " + f.From(kD7Nix32, 52) +
                 "\nsha256-" + f.B64(32);
        }},
      K{"apt-print-uris",
        [](const Draw& d) {
          D7 f(d);
          // One package per line: the quoted address, the file name, the size in bytes and the
          // digest, which is joined to its label by a colon. The quotes belong to apt's output.
          return "'http://deb.debian.org/debian/pool/main/c/curl/curl_8.11.1-1_amd64.deb' "
                 "curl_8.11.1-1_amd64.deb " +
                 f.Num(100000, 999999) + " SHA256:" + f.Hex(64) +
                 "\n'http://deb.debian.org/debian/pool/main/c/curl/libcurl4t64_8.11.1-1_amd64.deb'"
                 " libcurl4t64_8.11.1-1_amd64.deb " +
                 f.Num(100000, 999999) + " SHA256:" + f.Hex(64);
        }},
      K{"pacman-sync-db-desc",
        [](const Draw& d) {
          D7 f(d);
          // Names between percent signs head the fields and blank lines end them. The signature's
          // fixed start has 16 characters and 96 bytes add 128 with no "=", so the joined 144 is a
          // multiple of 4, as base64 requires. Changing either part's length means checking that
          // again.
          return "%FILENAME%\nripgrep-14.1.1-1-x86_64.pkg.tar.zst\n\n%NAME%\nripgrep\n\n"
                 "%CSIZE%\n" +
                 f.Num(1000000, 9999999) + "\n\n%ISIZE%\n" + f.Num(1000000, 9999999) +
                 "\n\n%MD5SUM%\n" + f.Hex(32) + "\n\n%SHA256SUM%\n" + f.Hex(64) +
                 "\n\n%PGPSIG%\niQIzBAABCAAdFiEE" + f.B64(96) + "\n\n%BUILDDATE%\n17" +
                 f.Num(30, 66) + f.Digits(6);
        }},
      K{"dnf-repoquery-info",
        [](const Draw& d) {
          D7 f(d);
          // The package id stands alone while the checksum carries the prefix "sha256:", so the
          // same 64 digits' length is seen with and without a label. The build time lies between
          // 1730000000 and 1766999999.
          return "Name         : jq\nVersion      : 1.7.1\nRelease      : 8.fc41\nArchitecture "
                 ": x86_64\nSize         : " +
                 f.Num(100, 999) +
                 " k\nSource       : jq-1.7.1-8.fc41.src.rpm\nRepository   : "
                 "fedora\nPkgid        : " +
                 f.Hex(64) + "\nBuildtime    : 17" + f.Num(30, 66) + f.Digits(6) +
                 "\nChecksum     : sha256:" + f.Hex(64);
        }},
      K{"brew-fetch",
        [](const Draw& d) {
          D7 f(d);
          // The three digests sit in different surroundings: inside a file name and followed by
          // two hyphens, at the end of an address after "sha256:", and alone after a label.
          return "==> Downloading https://ghcr.io/v2/homebrew/core/jq/manifests/1.7.1-1\n"
                 "Already downloaded: /Users/dev/Library/Caches/Homebrew/downloads/" +
                 f.Hex(64) +
                 "--jq-1.7.1-1.bottle_manifest.json\n==> Fetching jq\n==> "
                 "Downloading https://ghcr.io/v2/homebrew/core/jq/blobs/sha256:" +
                 f.Hex(64) + "\nSHA256: " + f.Hex(64);
        }},
      K{"gradle-dependencies",
        [](const Draw& d) {
          D7 f(d);
          // The arrow shows a requested version replaced by a newer one. The drawn number starts
          // at 1, not 0, so the result is above the requested 2.17.0. The "(*)" is Gradle's mark
          // for a subtree already listed.
          return "runtimeClasspath - Runtime classpath of source set 'main'.\n+--- "
                 "org.springframework.boot:spring-boot-starter-web:3.3." +
                 f.Num(0, 9) + "\n|    +--- org.springframework.boot:spring-boot-starter:3.3." +
                 f.Num(0, 9) +
                 "\n|    |    +--- org.yaml:snakeyaml:2.2\n|    |    \\--- "
                 "jakarta.annotation:jakarta.annotation-api:2.1.1\n|    \\--- "
                 "com.fasterxml.jackson.core:jackson-databind:2.17.0 -> 2.17." +
                 f.Num(1, 9) +
                 " (*)\n\\--- com.google.guava:guava:33.2.1-jre\n     +--- "
                 "com.google.guava:failureaccess:1.0.2\n     \\--- "
                 "com.google.guava:listenablefuture:9999.0-empty-to-avoid-"
                 "conflict-with-guava";
        }},
      K{"maven-dependency-tree",
        [](const Draw& d) {
          D7 f(d);
          // The netty versions take a patch number from 100 to 115, so a version part can have
          // three digits. The tree's backslashes are doubled in the source and single in the
          // sample.
          return "[INFO] com.acme:orders:jar:1." + f.Num(0, 40) +
                 ".0-SNAPSHOT\n[INFO] +- org.apache.commons:commons-lang3:jar:3.14.0:compile\n"
                 "[INFO] +- io.netty:netty-handler:jar:4.1." +
                 f.Num(100, 115) +
                 ".Final:compile\n[INFO] |  \\- "
                 "io.netty:netty-transport-native-unix-common:jar:4.1." +
                 f.Num(100, 115) +
                 ".Final:compile\n[INFO] \\- org.junit.jupiter:junit-jupiter:jar:5.10.2:test\n"
                 "[INFO] Total time:  " +
                 f.Num(1, 9) + "." + f.Digits(3) + " s\n[INFO] Finished at: 2026-12-" +
                 f.Num(10, 17) + "T" + f.Clock() + "Z";
        }},
      // --- Runtimes, debuggers and profilers ----------------------------------------------------
      K{"jmap-histo",
        [](const Draw& d) {
          D7 f(d);
          // "[B" is the JVM's name for a byte array. The lambda class ends in an address of 16 hex
          // digits, six fixed and ten drawn, the full width of a 64-bit pointer. The ranges for
          // the byte counts step down from row to row, since the tool sorts by size.
          return " num     #instances         #bytes  class name (module)\n"
                 "-------------------------------------------------------\n   1:        " +
                 f.Num(10000, 999999) + "       " + f.Num(1000000, 99999999) +
                 "  [B (java.base@21.0.5)\n   2:        " + f.Num(10000, 999999) + "       " +
                 f.Num(100000, 9999999) +
                 "  java.lang.String (java.base@21.0.5)\n   3:         " + f.Num(1000, 99999) +
                 "        " + f.Num(100000, 999999) + "  com.acme.orders.Order$$Lambda/0x00007f" +
                 f.Hex(10) + "\nTotal        " + f.Num(100000, 9999999) + "      " +
                 f.Num(10000000, 999999999);
        }},
      K{"go-goroutine-profile",
        [](const Draw& d) {
          D7 f(d);
          // The line with "@" gives a count of goroutines and the program counters they share; the
          // lines starting with "#" then resolve addresses to a function, an offset and a source
          // line. The addresses have six digits, as in a Go binary loaded low in memory.
          return "goroutine profile: total " + f.Num(5, 90) + "\n" + f.Num(1, 20) + " @ 0x" +
                 f.Hex(6) + " 0x" + f.Hex(6) + " 0x" + f.Hex(6) + " 0x" + f.Hex(6) + "\n#\t0x" +
                 f.Hex(6) + "\tnet/http.(*conn).serve+0x" + f.Hex(3) +
                 "\t/usr/local/go/src/net/http/server.go:" + f.Num(1000, 3400) + "\n#\t0x" +
                 f.Hex(6) + "\tmain.(*worker).run+0x" + f.Hex(2) +
                 "\t/src/app/worker.go:" + f.Num(10, 300);
        }},
      K{"python-faulthandler",
        [](const Draw& d) {
          D7 f(d);
          // Python pads a thread's id to 16 hex digits, here four zeros and 12 drawn digits. The
          // two threads are drawn separately.
          return "Fatal Python error: Segmentation fault\n\nCurrent thread 0x0000" + f.Hex(12) +
                 " (most recent call first):\n  File \"/app/.venv/lib/python3.12/site-packages/"
                 "numpy/core/_methods.py\", line " +
                 f.Num(10, 300) + " in _sum\n  File \"/app/worker.py\", line " + f.Num(10, 300) +
                 " in run\n\nThread 0x0000" + f.Hex(12) +
                 " (most recent call first):\n  File \"/usr/lib/python3.12/threading.py\", line " +
                 f.Num(300, 1100) + " in wait";
        }},
      K{"gdb-info-registers",
        [](const Draw& d) {
          D7 f(d);
          std::string out;
          // The instruction pointer comes last and is the one register treated differently: it
          // points into code and gets a symbol.
          for (std::string_view r : {"rax", "rbx", "rcx", "rsp", "rbp", "rip"}) {
            // Drawn once per register because the value is printed in both columns.
            const std::string v = r == "rip" ? f.Text() : f.Addr();
            // For rip the second column is the address with its symbol, such as "0x5ab12345
            // <main+17>"; taking off the first two characters and adding "0x" gives back the same
            // value. The other registers repeat theirs. The name is converted to a string because
            // a string_view cannot be added to one here.
            out += std::string(r) + "            " + v + "      " +
                   (r == "rip" ? "0x" + v.substr(2) + " <main+" + f.Num(4, 200) + ">" : v) + "\n";
          }
          // The flags agree with the number: PF is 0x4, ZF 0x40 and IF 0x200, and with the
          // reserved bit 0x2 that is set on x86 they add up to 0x246.
          return out + "eflags         0x246               [ PF ZF IF ]";
        }},
      K{"gdb-disassemble",
        [](const Draw& d) {
          D7 f(d);
          // 15 fixed characters and three drawn ones make "0x" and 16 digits. The fixed length
          // matters, because the lines below cut the string at 15.
          const std::string base = "0x0000555555555" + f.Hex(3);
          // base.substr(0, 15) drops the three drawn digits, and each later line adds its own, so
          // the addresses stay within one 4 KiB page. If the prefix changes its length, the 15 has
          // to change with it. The call's target is printed without the leading zeros, as gdb does
          // inside an instruction.
          return "Dump of assembler code for function main:\n   " + base +
                 " <+0>:\tpush   %rbp\n   " + base.substr(0, 15) + f.Hex(3) +
                 " <+1>:\tmov    %rsp,%rbp\n   " + base.substr(0, 15) + f.Hex(3) +
                 " <+4>:\tsub    $0x" + f.Hex(2) + ",%rsp\n=> " + base.substr(0, 15) + f.Hex(3) +
                 " <+8>:\tmovl   $0x" + f.Hex(4) + ",-0x4(%rbp)\n   " + base.substr(0, 15) +
                 f.Hex(3) + " <+15>:\tcall   0x555555555" + f.Hex(3) +
                 " <compute>\nEnd of assembler dump.";
        }},
      K{"objdump-disassembly",
        [](const Draw& d) {
          D7 f(d);
          const std::string a = f.Hex(4);
          // The addresses are fixed because they follow from the instruction lengths: 0x1139 plus
          // 1, 3, 4 and 7 bytes gives 0x113a, 0x113d, 0x1141 and 0x1148. The drawn bytes must
          // therefore stay at two per instruction. The ff ff that ends the call makes its
          // displacement negative, so it jumps backwards.
          return "0000000000001139 <main>:\n    1139:\t55                   \tpush   %rbp\n    "
                 "113a:\t48 89 e5             \tmov    %rsp,%rbp\n    113d:\t48 83 ec 10       "
                 "    \tsub    $0x10,%rsp\n    1141:\tc7 45 fc " +
                 f.Hex(2) + " " + f.Hex(2) + " 00 00 \tmovl   $0x" + a +
                 ",-0x4(%rbp)\n    1148:\te8 " + f.Hex(2) + " " + f.Hex(2) +
                 " ff ff       \tcall   " + f.Hex(4) + " <compute>";
        }},
      K{"perf-stat",
        [](const Draw& d) {
          D7 f(d);
          // Large counts are grouped by commas: two digits without a leading zero, then three
          // groups of Digits(3), which may start with 0 as inner groups can. That gives an
          // 11-digit number such as 42,007,310,995.
          return " Performance counter stats for './bench':\n\n          " + f.Num(1000, 9999) +
                 "." + f.Digits(2) + " msec task-clock                #    " + f.Num(0, 7) + "." +
                 f.Digits(3) + " CPUs utilized\n               " + f.Num(10, 9999) +
                 "      context-switches          #    " + f.Num(0, 999) + "." + f.Digits(3) +
                 " /sec\n    " + f.Num(10, 99) + "," + f.Digits(3) + "," + f.Digits(3) + "," +
                 f.Digits(3) + "      cycles                    #    " + f.Num(1, 4) + "." +
                 f.Digits(3) + " GHz\n    " + f.Num(10, 99) + "," + f.Digits(3) + "," +
                 f.Digits(3) + "," + f.Digits(3) + "      instructions              #    " +
                 f.Num(0, 3) + "." + f.Digits(2) + "  insn per cycle\n\n       " + f.Num(1, 9) +
                 "." + f.Digits(9) + " seconds time elapsed";
        }},
      K{"bpftrace-histogram",
        [](const Draw& d) {
          D7 f(d);
          std::string out = "Attaching 2 probes...\n^C\n\n@usecs:\n";
          // The first bucket is [0, 1); the later ones double in width from 1 upwards.
          int lo = 0, hi = 1;
          // Six rounds give [0, 1), [1, 2), [2, 4), [4, 8), [8, 16) and [16, 32).
          for (int i = 0; i < 6; ++i) {
            // Below 4000, so that the bar drawn from it stays short.
            const int n = static_cast<int>(f.Below(4000));
            // The padding takes the digits of both bounds from 12, so the label is 16 characters
            // wide in each row: 10 spaces for [0, 1) and 8 for [16, 32). The bounds together may
            // not exceed 12 digits, or the unsigned subtraction would wrap. The bar has one "@"
            // per 80 counts, at most 3999 / 80 = 49, and none below 80.
            out += "[" + std::to_string(lo) + ", " + std::to_string(hi) + ")" +
                   std::string(12 - std::to_string(lo).size() - std::to_string(hi).size(), ' ') +
                   std::to_string(n) + " |" + std::string(static_cast<std::size_t>(n / 80), '@') +
                   "|\n";
            // The old upper bound becomes the lower one before the upper is doubled; in the other
            // order the buckets would be empty ranges.
            lo = hi;
            hi *= 2;
          }
          // Adds a second map keyed by process name and number, set apart by a blank line.
          return out + "\n@[" + f.One({"nginx", "postgres", "java"}) + ", " + f.Num(100, 99999) +
                 "]: " + f.Num(1, 9999);
        }},
      K{"strace-connect",
        [](const Draw& d) {
          D7 f(d);
          // Drawn once because strace repeats the process number in front of each line it follows.
          const std::string pid = f.Num(1000, 99999);
          // The new descriptor starts at 3, as 0 to 2 are the standard streams. A host name stands
          // in inet_addr where strace would print an address, in keeping with the rule at Host.
          // The result -1 EINPROGRESS is the normal answer of a non-blocking connect.
          return "[pid " + pid +
                 "] socket(AF_INET, SOCK_STREAM|SOCK_CLOEXEC, IPPROTO_TCP) = " + f.Num(3, 40) +
                 "\n[pid " + pid + "] connect(7, {sa_family=AF_INET, sin_port=htons(" +
                 f.Num(1024, 65000) + "), sin_addr=inet_addr(\"" + f.Host() +
                 "\")}, 16) = -1 EINPROGRESS (Operation now in progress)\n[pid " + pid +
                 "] mmap(NULL, " + f.Num(4096, 999999) +
                 ", PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = " + f.Addr() +
                 "\n[pid " + pid + "] futex(" + f.Addr() +
                 ", FUTEX_WAIT_BITSET_PRIVATE|FUTEX_CLOCK_REALTIME, 0, NULL, "
                 "FUTEX_BITSET_MATCH_ANY) "
                 "= 0";
        }},
      K{"proc-pid-maps",
        [](const Draw& d) {
          D7 f(d);
          // The leading digits of two mappings, kept because the start and the end of a range
          // share them: the program's begins with 5, the C library's with 7f.
          const std::string text = "5" + f.Hex(11), lib = "7f" + f.Hex(6);
          const std::string inode = f.Num(100000, 9999999);
          // Addresses end in 000 because mappings start and end on page boundaries. The program's
          // end repeats the first nine digits of its start and draws three more. The library's
          // range runs from 0000 to 2000, which is 0x2000 or 8192 bytes, two pages. The vsyscall
          // line is fixed, as that page has the same address in each process.
          return text + "000-" + text.substr(0, 9) + f.Hex(3) + "000 r-xp 00002000 fd:01 " + inode +
                 "                    /usr/bin/python3.12\n" + lib + "0000-" + lib +
                 "2000 r--p 00000000 fd:01 " + f.Num(100000, 9999999) +
                 "                    /usr/lib/x86_64-linux-gnu/libc.so.6\n7ff" + f.Hex(5) +
                 "000-7ff" + f.Hex(5) +
                 "000 rw-p 00000000 00:00 0                          "
                 "[stack]\nffffffffff600000-ffffffffff601000 --xp 00000000 "
                 "00:00 0                  [vsyscall]";
        }},
      // --- Disks, devices and processors --------------------------------------------------------
      K{"smartctl-info",
        [](const Draw& d) {
          D7 f(d);
          // The WWN is printed in three pieces, 5, 0014ee and nine drawn digits, together 16 hex
          // digits or 64 bits. The attribute's normalized values are three digits wide, hence the
          // 0 in front of a number from 10 to 99.
          return "=== START OF INFORMATION SECTION ===\nModel Family:     Western Digital Red\n"
                 "Device Model:     WDC WD40EFRX-68N32N0\nSerial Number:    WD-WCC7K" +
                 f.From(kD7UpperAlnum, 7) + "\nLU WWN Device Id: 5 0014ee " + f.Hex(9) +
                 "\nFirmware Version: 82.00A82\nUser Capacity:    4,000,787,030,016 bytes [4.00 "
                 "TB]\nSMART overall-health self-assessment test result: PASSED\n  9 "
                 "Power_On_Hours          0x0032   0" +
                 f.Num(10, 99) + "   0" + f.Num(10, 99) +
                 "   000    Old_age   Always       -       " + f.Num(1000, 60000);
        }},
      K{"lsblk-fs",
        [](const Draw& d) {
          D7 f(d);
          // A FAT volume has a short serial of two groups of four capitals or digits, while ext4
          // and LUKS have full UUIDs, so the same column holds both forms. The tree is drawn with
          // characters of three bytes in UTF-8, so byte and column positions differ. The encrypted
          // partition has no file system figures or mount point.
          return "NAME        FSTYPE      FSVER LABEL UUID                                 "
                 "FSAVAIL FSUSE% MOUNTPOINTS\nnvme0n1\n├─nvme0n1p1 vfat        FAT32       " +
                 f.UpperHex(4) + "-" + f.UpperHex(4) + "                              " +
                 f.Num(100, 900) + "M     " + f.Num(1, 60) +
                 "% /boot/efi\n├─nvme0n1p2 ext4   "
                 "     1.0         " +
                 f.Uuid() + "    " + f.Num(10, 400) + "G    " + f.Num(1, 90) +
                 "% /\n└─nvme0n1p3 crypto_LUKS 2                 " + f.Uuid();
        }},
      K{"nvidia-smi-query",
        [](const Draw& d) {
          D7 f(d);
          // The UUIDs follow the prefix "GPU-" directly, which turns five hyphenated groups into
          // six. The serial is a bare 13-digit number, 1 and twelve drawn digits, and the bus
          // address begins with a domain of eight digits.
          return "$ nvidia-smi -L\nGPU 0: NVIDIA A100-SXM4-80GB (UUID: GPU-" + f.Uuid() +
                 ")\nGPU 1: NVIDIA A100-SXM4-80GB (UUID: GPU-" + f.Uuid() +
                 ")\n$ nvidia-smi --query-gpu=index,pci.bus_id,serial,memory.used --format=csv\n"
                 "index, pci.bus_id, serial, memory.used [MiB]\n0, 00000000:" +
                 f.UpperHex(2) + ":00.0, 1" + f.Digits(12) + ", " + f.Num(0, 80000) + " MiB";
        }},
      K{"lscpu",
        [](const Draw& d) {
          D7 f(d);
          // The count of processors, the BogoMIPS and the cache size are drawn; the rest is fixed,
          // above all the long list of flags, whose short words mix letters and digits. The
          // BogoMIPS range from 5000 to 5999 includes 5800, twice the 2.90 GHz in the model name.
          return "Architecture:             x86_64\n  CPU op-mode(s):         32-bit, 64-bit\n  "
                 "Address sizes:          46 bits physical, 48 bits virtual\nCPU(s):       "
                 "           " +
                 f.Num(2, 128) +
                 "\nVendor ID:                GenuineIntel\n  Model name:       "
                 "      Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz\n    "
                 "Stepping:             6\n    BogoMIPS:             " +
                 f.Num(5000, 5999) + "." + f.Digits(2) +
                 "\n    Flags:                fpu vme de pse tsc msr pae mce cx8 apic sep mtrr "
                 "pge mca cmov pat pse36 clflush mmx fxsr sse sse2 ss ht syscall nx pdpe1gb "
                 "rdtscp lm constant_tsc rep_good nopl xtopology nonstop_tsc cpuid aperfmperf "
                 "tsc_known_freq pni pclmulqdq ssse3 fma cx16 pcid sse4_1 sse4_2 x2apic movbe "
                 "popcnt tsc_deadline_timer aes xsave avx f16c rdrand hypervisor lahf_lm abm "
                 "3dnowprefetch invpcid_single ssbd ibrs ibpb stibp ibrs_enhanced fsgsbase "
                 "tsc_adjust bmi1 avx2 smep bmi2 erms invpcid avx512f avx512dq rdseed adx smap "
                 "avx512ifma clflushopt clwb avx512cd sha_ni avx512bw avx512vl xsaveopt xsavec "
                 "xgetbv1 xsaves wbnoinvd ida arat avx512vbmi pku ospke avx512_vbmi2 gfni vaes "
                 "vpclmulqdq avx512_vnni avx512_bitalg tme avx512_vpopcntdq rdpid md_clear "
                 "flush_l1d arch_capabilities\nL3:                       " +
                 f.Num(20, 60) + " MiB (1 instance)";
        }},
      K{"dmesg-usb-pci",
        [](const Draw& d) {
          D7 f(d);
          // The kernel pads the seconds, so one-digit times follow four spaces and the two-digit
          // time three, which keeps the column in line. Vendor and product ids are four hex
          // digits. The device release uses Two because its part after the dot has two places, as
          // in 1.07.
          return "[    " + f.Num(1, 9) + "." + f.Digits(6) +
                 "] pci 0000:00:1f.3: [8086:" + f.Hex(4) + "] type 00 class 0x040380\n[    " +
                 f.Num(1, 9) + "." + f.Digits(6) +
                 "] usb 1-4: New USB device found, idVendor=" + f.Hex(4) +
                 ", idProduct=" + f.Hex(4) + ", bcdDevice= 1." + f.Two(0, 99) + "\n[    " +
                 f.Num(1, 9) + "." + f.Digits(6) + "] usb 1-4: SerialNumber: " + f.UpperHex(16) +
                 "\n[   " + f.Num(10, 99) + "." + f.Digits(6) +
                 "] EXT4-fs (nvme0n1p2): mounted filesystem " + f.Uuid() +
                 " r/w with ordered data mode. Quota mode: none.";
        }},
      // --- Certificates and keys ----------------------------------------------------------------
      K{"keytool-list-v",
        [](const Draw& d) {
          D7 f(d);
          // The same certificate shows hex in two styles: the serial number as 32 plain lower-case
          // digits, the fingerprints as capitals in pairs with colons, 20 bytes for SHA-1 and 32
          // for SHA-256.
          return "Alias name: server\nCreation date: Dec 16, 2026\nEntry type: "
                 "PrivateKeyEntry\nCertificate chain length: 1\nCertificate[1]:\nOwner: "
                 "CN=api.acme.example, O=Acme, C=DE\nIssuer: CN=Acme Internal CA\nSerial "
                 "number: " +
                 f.Hex(32) +
                 "\nValid from: Wed Dec 16 10:22:33 UTC 2026 until: Thu Dec 16 "
                 "10:22:33 UTC 2027\nCertificate fingerprints:\n\t SHA1: " +
                 f.Colons(20) + "\n\t SHA256: " + f.Colons(32) +
                 "\nSignature algorithm name: SHA256withRSA\nSubject Public Key Algorithm: "
                 "2048-bit RSA key\nVersion: 3";
        }},
      K{"git-verify-commit-ssh",
        [](const Draw& d) {
          D7 f(d);
          // OpenSSH prints a key's fingerprint without base64 padding. B64(32) returns 44
          // characters ending in one "=", and taking the first 43 leaves exactly that sign out.
          return "$ git verify-commit " + f.Hex(40) +
                 "\nGood \"git\" signature with ED25519 key "
                 "SHA256:" +
                 f.B64(32).substr(0, 43) + "\n$ git log --show-signature -1 --format=%H\n" +
                 f.Hex(40);
        }},
      // --- Web assets, compilers and text -------------------------------------------------------
      K{"css-modules-hashed",
        [](const Draw& d) {
          D7 f(d);
          // Five characters from the URL-safe alphabet, so a suffix may itself contain or begin
          // with "_" or "-" right after the two underscores of the class name.
          const std::string a = f.Url(5), b = f.Url(5);
          // The style sheet is minified, so a suffix is followed at once by a brace. The colour is
          // six hex digits after "#", and the source map's name is a 16-digit hash with two
          // extensions.
          return ".Button_root__" + a +
                 "{display:inline-flex;padding:.5rem 1rem}.Button_primary__" + b + "{background:#" +
                 f.Hex(6) + "}.Card_card__" + f.Url(5) +
                 "{box-shadow:0 1px 2px rgba(0,0,0,.1)}\n/*# sourceMappingURL=" + f.Hex(16) +
                 ".css.map */";
        }},
      K{"wasm-text",
        [](const Draw& d) {
          D7 f(d);
          // The numbers fit the declared memory: 17 pages of 65536 bytes are 1114112 bytes, and
          // neither the global, at most 1048576, nor the data, which starts at 65536 at the
          // latest, lies beyond that. In the text format a backslash and two hex digits stand for
          // one byte, so the data is four drawn bytes, "hello" and a zero, 10 in total.
          return "(module\n  (type (;0;) (func (param i32 i32) (result i32)))\n  (memory (;0;) "
                 "17)\n  (func $add (type 0) (param i32 i32) (result i32)\n    local.get 0\n    "
                 "local.get 1\n    i32.add)\n  (global (;0;) (mut i32) (i32.const " +
                 f.Num(65536, 1048576) + "))\n  (data (;0;) (i32.const " + f.Num(1024, 65536) +
                 ") \"\\" + f.Hex(2) + "\\" + f.Hex(2) + "\\" + f.Hex(2) + "\\" + f.Hex(2) +
                 "hello\\00\")\n  (export \"add\" (func $add)))";
        }},
      K{"llvm-ir",
        [](const Draw& d) {
          D7 f(d);
          // The array type has to agree with its text: five letters and the \00 make the 6 in [6 x
          // i8]. Apart from the stored number and the 40-digit commit in the compiler's
          // identification, the module is fixed.
          return "; ModuleID = 'main.c'\nsource_filename = \"main.c\"\ntarget datalayout = "
                 "\"e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-"
                 "S128\"\n@.str = private unnamed_addr constant [6 x i8] c\"hello\\00\", align "
                 "1\n\ndefine dso_local i32 @main() #0 {\n  %1 = alloca i32, align 4\n  store "
                 "i32 " +
                 f.Num(0, 99999) +
                 ", ptr %1, align 4\n  ret i32 0\n}\n!llvm.ident = !{!0}\n!0 "
                 "= !{!\"clang version 18.1.8 (https://github.com/llvm/"
                 "llvm-project " +
                 f.Hex(40) + ")\"}";
        }},
      K{"unicode-table",
        [](const Draw& d) {
          D7 f(d);
          std::string out = "Code point  Char  UTF-8        Name\n";
          // Views are enough here, since they point to string literals, which last as long as the
          // program.
          struct Row {
            std::string_view cp, ch, bytes, name;
          };
          // The byte column is the UTF-8 form of the code point. For U+20AC, the bits 0010 000010
          // 101100 go into the three-byte pattern and give E2 82 AC. The rows cover sequences of
          // two, three and four bytes; a new row must keep the two columns in agreement.
          static constexpr Row kRows[] = {
              {"U+00E9", "é", "C3 A9", "LATIN SMALL LETTER E WITH ACUTE"},
              {"U+03A9", "Ω", "CE A9", "GREEK CAPITAL LETTER OMEGA"},
              {"U+0416", "Ж", "D0 96", "CYRILLIC CAPITAL LETTER ZHE"},
              {"U+20AC", "€", "E2 82 AC", "EURO SIGN"},
              {"U+4E2D", "中", "E4 B8 AD", "CJK UNIFIED IDEOGRAPH-4E2D"},
              {"U+1F600", "😀", "F0 9F 98 80", "GRINNING FACE"},
          };
          // Four lines are drawn from six rows with repetition, so the same character can appear
          // more than once.
          for (int i = 0; i < 4; ++i) {
            // The bound comes from the array itself, so rows can be added or removed without
            // touching this line.
            const Row& r = kRows[f.Below(std::size(kRows))];
            // The gaps are fixed and not adjusted to the length of the code point or the bytes, so
            // the columns shift a little between rows.
            out += std::string(r.cp) + "      " + std::string(r.ch) + "     " +
                   std::string(r.bytes) + "     " + std::string(r.name) + "\n";
          }
          return out;
        }},
      K{"lorem-ipsum-scripts",
        [](const Draw& d) {
          D7 f(d);
          // Picks one script per sample: Latin, Greek, Cyrillic, Georgian, Japanese or Devanagari,
          // the last with digits of its own. Outside the Latin text a character takes two or three
          // bytes, so cutting by bytes could split one. The paragraph after it is Latin in markup,
          // which puts two scripts into most samples.
          return f.One({"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                        "tempor incididunt ut labore et dolore magna aliqua.",
                        "Λορεμ ιπσθμ δολορ σιτ αμετ, εα φαβθλας ινερμις ηας.",
                        "Лорем ипсум долор сит амет, пер цлита поссит ех.",
                        "ლორემ იფსუმ დოლორ სით ამეთ, ფაცერ მუციუს ცონსეთეთურ.",
                        "色は匂へど散りぬるを、我が世誰ぞ常ならむ。",
                        "धारा ४२ के अनुसार, यह पाठ केवल उदाहरण है।"}) +
                 "\n<p class=\"lead\">" +
                 f.One({"Duis aute irure dolor in reprehenderit.", "Ut enim ad minim veniam.",
                        "Excepteur sint occaecat cupidatat non proident."}) +
                 "</p>";
        }},
      K{"zdump-transitions",
        [](const Draw& d) {
          D7 f(d);
          // Named because it is printed three times, in the command and at the head of both rows.
          const std::string zone = f.One({"Europe/Berlin", "America/New_York", "Australia/Sydney"});
          // The two rows are the seconds on either side of a clock change: one second passes in UT
          // while local time goes from 01:59:59 to 03:00:00 and the offset from 3600 to 7200. The
          // last line is a bare ten-digit Unix time with no label besides the command before it.
          return "$ zdump -v -c 2026,2027 " + zone + "\n" + zone +
                 "  Sun Mar 29 00:59:59 2026 UT = Sun Mar 29 01:59:59 2026 CET isdst=0 "
                 "gmtoff=3600\n" +
                 zone +
                 "  Sun Mar 29 01:00:00 2026 UT = Sun Mar 29 03:00:00 2026 CEST isdst=1 "
                 "gmtoff=7200\n$ date +%s\n17" +
                 f.Num(65, 66) + f.Digits(6);
        }},
  };
  // Hands out a reference to the one shared table; nothing is copied, and the const type keeps
  // callers from changing it.
  return *kinds;
}

}  // namespace tolvin::scrubcorpus
