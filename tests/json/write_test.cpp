/*
 * Pins the exact bytes that the JSON writer, the record encoder and the compact and indented
 * layouts produce, along with the error messages for bad input. The early tests quote single
 * strings through Quoted, which runs one Writer from String to Finish. Later ones encode records
 * through their JsonFields lists, or drive a Writer by hand through sorted objects, reused buffers
 * and misuse. Expected text is either written out literally or built beside the input by a simpler
 * method, such as a std::map for sorted members. Writer calls report no result of their own here;
 * a failure shows up when Finish is called.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "json/json.h"
#include "testing/status_matchers.h"

namespace tolvin {
namespace {

// A type of one's own: milliseconds as a JSON integer.
struct Millis {
  std::int64_t ms = 0;
  bool operator==(const Millis&) const = default;
};

}  // namespace

// Specialised outside the unnamed namespace, because a template specialisation has to be declared
// in a namespace that encloses the template. It also has to come before Report, whose encoding
// uses it for the age member.
template <>
struct json::Codec<Millis> {
  // Range and type checks are those of the int64 decoder, which writes straight into the wrapped
  // field.
  static Status Decode(const json::Node& node, Millis* out) { return json::Decode(node, &out->ms); }
  static void Encode(json::Writer& w, const Millis& v) { w.Int(v.ms); }
  // Decides whether kOmitEmpty drops the member: a Report whose age is 0 ms is written without
  // "age", one with 1500 has "age":1500.
  static bool Empty(const Millis& v) { return v.ms == 0; }
};

namespace json {
namespace {

// On failure the status message is returned in place of the document, so a mismatch prints the
// reason instead of dereferencing a result that holds no value.
std::string Quoted(std::string_view s) {
  Writer w;
  w.String(s);
  Result<std::string> out = w.Finish();
  return out.ok() ? *out : out.status().message();
}

TEST(WriteTest, StringEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<a href=x>&amp;</a>", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {"\u2028 \u2029", R"("\u2028 \u2029")"},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\u20ac\U0001F600", "\"\u00e9\u20ac\U0001F600\""},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\"\u2027\u202a\""},  // Neighbours of U+2028/9.
      {"", R"("")"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Quoted(in), want);
    // Well-formed text written as such comes out the same, in a document too.
    if (ValidUTF8(in)) {
      Writer w;
      w.BeginArray();
      // ValidString is given only text that passed ValidUTF8; the ill-formed rows of the table
      // skip this block.
      w.ValidString(in);
      // A hundred plain bytes on each side move the special bytes away from both ends, so the
      // long-string path is compared with what String gives for the same text.
      w.ValidString(std::string(100, 'p') + std::string(in) + std::string(100, 'q'));
      w.EndArray();
      EXPECT_EQ(w.Finish().value_or(""),
                "[" + std::string(want) + "," +
                    Quoted(std::string(100, 'p') + std::string(in) + std::string(100, 'q')) + "]");
    }
  }
}

TEST(WriteTest, EscapesAtEveryPositionOfLongStrings) {
  const std::pair<std::string_view, std::string_view> specials[] = {
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\x1f", "\\u001f"},
      {"\n", "\\n"},
      {"\u2028", "\\u2028"},
      {"\xff", "\\ufffd"},
      {"\u00e9", "\u00e9"},
      {"\U0001F600", "\U0001F600"},
  };
  for (const auto& [raw, escaped] : specials) {
    // The padding totals 20 bytes, so the special piece starts at each offset from 0 to 20. With
    // at = 7 the three bytes of U+2028 fill offsets 7 to 9 and cross the edge between the first
    // two groups of eight.
    for (std::size_t at = 0; at <= 20; ++at) {
      SCOPED_TRACE(std::string(raw) + " at " + std::to_string(at));
      std::string in = std::string(at, 'a') + std::string(raw) + std::string(20 - at, 'b');
      std::string want =
          "\"" + std::string(at, 'a') + std::string(escaped) + std::string(20 - at, 'b') + "\"";
      EXPECT_EQ(Quoted(in), want);
    }
  }
}

// Strings made of pieces whose quoted forms are known, in many orders and at
// every offset of the block-wise scan (16 bytes, then 8), so each kind of byte
// falls at each place of a block, at block edges and straddling them.
TEST(WriteTest, QuotedPiecesAtEveryBlockOffset) {
  // Here quoted is the piece's form inside the string, without the surrounding quotes, so that
  // expected pieces can simply be joined.
  struct Piece {
    std::string_view raw;
    std::string_view quoted;
  };
  // Joining works only if no piece can merge with the next one, as the plain run between them may
  // be empty. E2 82 would break this: followed by the lone \x80 piece it becomes a valid character
  // instead of three replacements. Sequences cut short are therefore tested separately after the
  // rounds.
  const Piece pieces[] = {
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {std::string_view("\0", 1), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\t", "\\t"},
      {" ", " "},
      {"\x7f", "\x7f"},
      {"=?@[]{}~", "=?@[]{}~"},  // Neighbours of the escaped bytes.
      {"\u2028", "\\u2028"},
      {"\u2029", "\\u2029"},
      {"\u2027", "\u2027"},
      {"\u00e9", "\u00e9"},
      {"\u20ac", "\u20ac"},
      {"\U0001F600", "\U0001F600"},
      {"\xff", "\\ufffd"},
      {"\x80", "\\ufffd"},
      {"\xc0\xaf", "\\ufffd\\ufffd"},
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
  };
  constexpr std::size_t kPieces = std::size(pieces);
  // A fixed start value makes each run use the same inputs, so a failing round can be repeated.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    // The low bits of a generator that wraps at a power of two repeat after short periods, so the
    // lowest eight are dropped before taking the remainder. The argument n must not be zero.
    return (state >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    std::string want = "\"";
    bool well_formed = true;
    const std::uint32_t count = 1 + next(5);
    for (std::uint32_t k = 0; k < count; ++k) {
      // Plain runs of 0 to 70 bytes put the next piece at any offset of the
      // blocks the quoting steps over at once.
      const std::string plain(next(71), static_cast<char>('a' + k));
      in += plain;
      want += plain;
      const Piece& p = pieces[next(kPieces)];
      in += p.raw;
      want += p.quoted;
      if (p.quoted.find("\\ufffd") != std::string_view::npos) well_formed = false;
    }
    const std::string tail(next(20), 'z');
    in += tail;
    want += tail + "\"";
    SCOPED_TRACE(testing::PrintToString(in));
    ASSERT_EQ(Quoted(in), want);
    // Starting with a byte already present shows that AppendQuoted adds to the string and leaves
    // its earlier content alone. Its return value is true only when nothing had to be replaced.
    std::string appended = "x";
    EXPECT_EQ(AppendQuoted(appended, in), well_formed) << "tells ill-formed text";
    ASSERT_EQ(appended, "x" + want);
  }
  // A multi-byte sequence cut short by the end of the string, after runs of
  // every length.
  for (std::size_t at = 0; at <= 40; ++at) {
    SCOPED_TRACE(at);
    const std::string plain(at, 'a');
    // The text ends right after the lead bytes, so the missing continuation must be noticed from
    // the length. Each leftover byte is replaced by itself: two for E2 82, three for F0 9F 98.
    EXPECT_EQ(Quoted(plain + "\xe2\x82"), "\"" + plain + "\\ufffd\\ufffd\"");
    EXPECT_EQ(Quoted(plain + "\xf0\x9f\x98"), "\"" + plain + "\\ufffd\\ufffd\\ufffd\"");
  }
}

TEST(WriteTest, FloatsInTheirShortestForm) {
  // The pairs of neighbours mark where the notation switches: 1e20 is written out in full while
  // 1e21 gets an exponent, and 1e-6 is still decimal while 1e-7 is not. Exponents carry a sign and
  // no leading zeros, and negative zero keeps its sign.
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {123456789.0, "123456789"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(*Encode(in), want);
  }
  // A float is shortened at its own precision. Widened to double first, 0.1f would come out as
  // 0.10000000149011612.
  EXPECT_EQ(*Encode(0.1f), "0.1");
  EXPECT_EQ(*Encode(1e21f), "1e+21");
  // JSON has no spelling for these values, so encoding fails rather than writing null or a bare
  // word.
  EXPECT_EQ(Encode(std::nan("")).status().message(), "json: unsupported value: NaN");
  EXPECT_EQ(Encode(-std::numeric_limits<double>::infinity()).status().message(),
            "json: unsupported value: -Inf");
}

// Both members are left out when empty, so a default Device is written as {}.
struct Device {
  std::string version;
  std::string os_version;
  bool operator==(const Device&) const = default;
  static constexpr auto JsonFields() {
    return Fields(Field("version", &Device::version, kOmitEmpty),
                  Field("os_version", &Device::os_version, kOmitEmpty));
  }
};

// Mixes members that are dropped when empty with ones that are written regardless, so that one
// default value shows the empty form of each kind.
struct Report {
  std::string status;
  std::vector<std::string> checks;
  bool privacy = false;
  bool org = false;
  Device device;
  // Tells absence from emptiness: unset is written as null, an engaged empty vector as []. The
  // plain vector in checks has only the second form.
  std::optional<std::vector<std::string>> features;
  std::map<std::string, std::int64_t> by_reason;
  std::optional<Device> queue;
  // Holds JSON text rather than a decoded value; left at its default it is written as null.
  RawValue extra;
  Millis age;
  std::uint64_t counter = 0;
  double rate = 0;
  bool operator==(const Report&) const = default;
  // The order of this list is the order of members in the output, and the names are independent of
  // the C++ ones: org becomes "privacy_org_enforced".
  static constexpr auto JsonFields() {
    return Fields(Field("status", &Report::status), Field("checks", &Report::checks),
                  Field("privacy", &Report::privacy),
                  Field("privacy_org_enforced", &Report::org, kOmitEmpty),
                  Field("device", &Report::device), Field("features", &Report::features),
                  Field("spool_dropped_by_reason", &Report::by_reason, kOmitEmpty),
                  Field("queue", &Report::queue, kOmitEmpty), Field("extra", &Report::extra),
                  Field("age", &Report::age, kOmitEmpty), Field("counter", &Report::counter),
                  Field("rate", &Report::rate, kOmitEmpty));
  }
};

TEST(WriteTest, RecordsInDeclarationOrderMapsSorted) {
  Report r;
  r.status = "ok";
  r.device.version = "1.2";
  // Given out of order on purpose. The map sorts by byte, so the capital Z comes ahead of both
  // lowercase names.
  r.by_reason = {{"undecodable", 2}, {"cap_evicted", 1}, {"Z", 3}};
  r.extra = RawValue(R"({ "z" : 2.50, "a":"\u00e9", "z":1e2 })");
  r.age = Millis{1500};
  // The largest uint64 fits neither int64 nor a double exactly, so a detour through either would
  // change its digits.
  r.counter = UINT64_MAX;
  EXPECT_EQ(
      *Encode(r),
      R"({"status":"ok","checks":[],"privacy":false,"device":{"version":"1.2"},)"
      R"("features":null,"spool_dropped_by_reason":{"Z":3,"cap_evicted":1,"undecodable":2},)"
      R"("extra":{"z":2.50,"a":"\u00e9","z":1e2},"age":1500,"counter":18446744073709551615})");

  Report empty;
  // Engages the optional with an empty vector, which turns "features" from null into [].
  empty.features.emplace();
  EXPECT_EQ(*Encode(empty),
            R"({"status":"","checks":[],"privacy":false,"device":{},"features":[],"extra":null,)"
            R"("counter":0})");
}

TEST(WriteTest, IndentedLayout) {
  Report r;
  r.status = "ok";
  r.checks = {"a", "b"};
  r.by_reason = {{"x", 1}};
  // Raw text is laid out afresh at the depth where it lands: its members are indented by four
  // spaces because "extra" itself sits at two.
  r.extra = RawValue(R"({"k":[1,{"m":[]}],"e":{}})");
  EXPECT_EQ(*Encode(r, EncodeOptions{.indent = true}),
            "{\n"
            "  \"status\": \"ok\",\n"
            "  \"checks\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"privacy\": false,\n"
            "  \"device\": {},\n"
            "  \"features\": null,\n"
            "  \"spool_dropped_by_reason\": {\n"
            "    \"x\": 1\n"
            "  },\n"
            "  \"extra\": {\n"
            "    \"k\": [\n"
            "      1,\n"
            "      {\n"
            "        \"m\": []\n"
            "      }\n"
            "    ],\n"
            "    \"e\": {}\n"
            "  },\n"
            "  \"counter\": 0\n"
            "}");
  // The writer's layout is the layout Indent gives the compact form.
  std::string compact = *Encode(r);
  EXPECT_EQ(*Indent(compact), *Encode(r, EncodeOptions{.indent = true}));
  EXPECT_EQ(*Encode(std::vector<int>{}, EncodeOptions{.indent = true}), "[]");
}

TEST(WriteTest, RecordsRoundTrip) {
  Report r;
  r.status = "warning <x>";
  r.checks = {"\u2028", "a\"b"};
  r.org = true;
  r.features = std::vector<std::string>{"f"};
  r.by_reason = {{"b", 2}, {"a", 1}};
  r.queue = Device{"v", "os"};
  r.extra = RawValue("[1e2,\"\\u00e9\"]");
  r.age = Millis{7};
  r.rate = 0.25;
  // Decoding has to accept both layouts, so each is read back into a fresh Report.
  for (bool indent : {false, true}) {
    Result<std::string> text = Encode(r, EncodeOptions{.indent = indent});
    TOLVIN_ASSERT_OK(text);
    Report back;
    TOLVIN_ASSERT_OK(Decode(*text, &back));
    // A raw member comes back with the layout it was written in.
    EXPECT_EQ(CompactJSON(back.extra.text()), r.extra.text());
    // With indentation on, the raw text read back contains line breaks that the original lacks.
    // Having been compared in compact form, it is replaced so that the comparison of whole records
    // covers the other members.
    back.extra = r.extra;
    EXPECT_TRUE(back == r) << *text;
  }
}

TEST(WriteTest, SortedObjectsInTheWriter) {
  for (bool indent : {false, true}) {
    Writer w(EncodeOptions{.indent = indent});
    w.BeginObject(Writer::Order::kSorted);
    w.Key("zeta");
    w.BeginObject(Writer::Order::kSorted);
    w.Key("b");
    w.Int(2);
    w.Key("a");
    w.Int(1);
    // Repeats a name with another member in between. The later value wins and the members are then
    // sorted, so this object becomes {"a":1,"b":3}.
    w.Key("b");
    w.Int(3);
    w.EndObject();
    w.Key("alpha");
    w.BeginArray();
    w.Null();
    w.Bool(true);
    w.EndArray();
    w.Key("mid");
    w.String("<");
    w.Key("\xc3\xa9");  // Sorts after ASCII by byte.
    w.Number("1e2");
    w.Key("alpha");
    // Replaces the earlier "alpha" array altogether, and loses its blanks while 2.50 keeps its
    // zero.
    w.Raw(" [ 1 , 2.50 ] ");
    w.EndObject();
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, w.Finish());
    const std::string compact =
        "{\"alpha\":[1,2.50],\"mid\":\"\\u003c\",\"zeta\":{\"a\":1,\"b\":3},\"\xc3\xa9\":1e2}";
    EXPECT_EQ(out, indent ? *Indent(compact) : compact);
  }
}

// Objects of every size around the point where the writer changes how it
// sorts, their names repeated and out of order: in byte order of the names,
// the last of equal names kept.
TEST(WriteTest, SortedObjectsOfEverySize) {
  std::uint32_t seed = 20261218;
  const auto next = [&seed] {
    // The unsigned arithmetic wraps by definition, so the sequence is the same on each platform.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (std::size_t n : {2u, 3u, 16u, 23u, 24u, 25u, 26u, 40u, 100u}) {
    SCOPED_TRACE(n);
    for (int round = 0; round < 20; ++round) {
      std::map<std::string, std::uint64_t> want_members;
      Writer w;
      w.BeginObject(Writer::Order::kSorted);
      for (std::size_t i = 0; i < n; ++i) {
        // Few distinct names, so that some repeat; some share a prefix.
        std::string key = std::string(1, static_cast<char>('a' + next() % 6));
        // Six first letters, alone or with one of three second letters, give 6 + 18 = 24 possible
        // names. From 25 members on, at least one name must therefore repeat. A pair such as "a"
        // and "ab" checks that the shorter name sorts first.
        if (next() % 3 == 0) key += std::string(1, static_cast<char>('a' + next() % 3));
        const std::uint64_t v = next();
        w.Key(key);
        w.Uint(v);
        // Assignment overwrites the value of a repeated name and the map iterates in byte order,
        // which are the two rules expected of the writer.
        want_members[key] = v;
      }
      w.EndObject();
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, w.Finish());
      std::string want = "{";
      for (const auto& [k, v] : want_members) {
        // A length above one means a member already follows the opening brace, so a comma is due.
        if (want.size() > 1) want += ',';
        want += "\"" + k + "\":" + std::to_string(v);
      }
      want += "}";
      EXPECT_EQ(out, want);
    }
  }
}

// Members that arrive in order stay where they were written; a repeated
// name still leaves only the later member.
TEST(WriteTest, SortedObjectsWrittenInOrder) {
  struct Case {
    // The same names serve for the outer object and for each object inside it.
    std::vector<std::string> keys;
    std::string want;
  };
  const Case cases[] = {
      {{"a", "b", "c"},
       R"({"a":{"a":0,"b":1,"c":2},"b":{"a":0,"b":1,"c":2},"c":{"a":0,"b":1,"c":2}})"},
      {{"a", "a", "b"}, R"({"a":{"a":1,"b":2},"b":{"a":1,"b":2}})"},
      {{"only"}, R"({"only":{"only":0}})"},
  };
  for (const Case& c : cases) {
    for (bool indent : {false, true}) {
      SCOPED_TRACE(c.want);
      Writer w(EncodeOptions{.indent = indent});
      w.BeginObject(Writer::Order::kSorted);
      for (const std::string& outer : c.keys) {
        w.Key(outer);
        w.BeginObject(Writer::Order::kSorted);
        // The value is the position of the name, which shows which duplicate was kept: for a, a, b
        // the inner object must be {"a":1,"b":2}, without the 0.
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
          w.Key(c.keys[i]);
          w.Uint(i);
        }
        w.EndObject();
      }
      w.EndObject();
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, w.Finish());
      EXPECT_EQ(out, indent ? *Indent(c.want) : c.want);
    }
  }
}

// The writer keeps its sorting room from object to object: objects of
// different sizes, long names, repeated names and nesting, one after
// another in one document, each sorted on its own.
TEST(WriteTest, SortedObjectsOneAfterAnother) {
  // The two long names agree in their first 40 bytes, so only a comparison that reaches the last
  // byte can order them.
  const std::string long_a = std::string(40, 'k') + "a";
  const std::string long_b = std::string(40, 'k') + "b";
  Writer w;
  w.BeginArray();
  for (int round = 0; round < 3; ++round) {
    w.BeginObject(Writer::Order::kSorted);
    w.Key(long_b);
    w.Int(1);
    w.Key("z");
    w.BeginObject(Writer::Order::kSorted);
    w.Key("y");
    w.Int(2);
    w.Key("x");
    w.BeginObject(Writer::Order::kSorted);
    w.Key(long_b);
    w.Int(3);
    w.Key(long_a);
    w.Int(4);
    // The innermost object gets long_b twice with long_a in between; 5 must replace 3, and the
    // outer object's own long_b must keep its 1.
    w.Key(long_b);
    w.Int(5);
    w.EndObject();
    w.EndObject();
    w.Key(long_a);
    w.Int(6);
    w.EndObject();
    w.BeginObject(Writer::Order::kSorted);
    w.Key("b");
    w.Int(7);
    w.Key("a");
    w.Int(8);
    w.EndObject();
  }
  w.EndArray();
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, w.Finish());
  // Each round leaves two array elements, the nested object and the small one after it, so the
  // document holds six.
  const std::string one = "{\"" + long_a + "\":6,\"" + long_b + "\":1,\"z\":{\"x\":{\"" + long_a +
                          "\":4,\"" + long_b + "\":5},\"y\":2}},{\"a\":8,\"b\":7}";
  EXPECT_EQ(out, "[" + one + "," + one + "," + one + "]");
}

// An object sorted at the end of what came before it, shorter or longer
// than it, including members past what a thread keeps for sorting: each
// written in order, again and again on one thread.
TEST(WriteTest, SortedObjectsAfterWhatCameBefore) {
  struct Case {
    std::string_view name;
    std::size_t before;  // Bytes of the string written ahead of the object.
    std::size_t value;   // Bytes of each member's value.
  };
  // With 100-byte values the object takes 221 bytes, close to the 230 letters ahead of it in the
  // third case. The fifth case has two values of 40 << 10 = 40960 bytes each, and the last puts
  // 204800 bytes in front of a small object.
  const Case cases[] = {
      {"nothing before", 0, 10},
      {"a little before", 5, 100},
      {"as much before", 230, 100},
      {"more before", 3000, 100},
      {"members past the kept room", 1, 40 << 10},
      {"much before past the room", 200 << 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before(c.before, 'p');
    const std::string value_a(c.value, 'a');
    const std::string value_b(c.value, 'b');
    for (int round = 0; round < 3; ++round) {
      Writer w;
      // With nothing ahead of it the object is the top-level value itself, not an element after an
      // empty string.
      const bool outermost = c.before == 0;
      if (!outermost) {
        w.BeginArray();
        w.String(before);
      }
      w.BeginObject(Writer::Order::kSorted);
      // Names arrive in exactly reversed order, so the large members must trade places with the
      // short one written last.
      w.Key("c");
      w.String(value_b);
      w.Key("b");
      w.String(value_a);
      w.Key("a");
      w.Int(round);
      w.EndObject();
      if (!outermost) w.EndArray();
      TOLVIN_ASSERT_OK_AND_ASSIGN(std::string out, w.Finish());
      const std::string object = "{\"a\":" + std::to_string(round) + ",\"b\":\"" + value_a +
                                 "\",\"c\":\"" + value_b + "\"}";
      EXPECT_EQ(out, outermost ? object : "[\"" + before + "\"," + object + "]");
    }
  }
}

// Writers of one thread pass their buffers on: whatever one left behind
// (a large document, a failure part-way with sorted members pending, a
// writer still open) never shows in another's document, and a finished
// document is the caller's alone.
TEST(WriteTest, WritersOfOneThreadKeepNothingOfEachOther) {
  // The first name gets 1 and the second 2. The steps pass the names in descending order, so
  // sorting must swap them: "b", "a" yields {"a":2,"b":1}.
  const auto sorted_pair = [](Writer& w, std::string_view first, std::string_view second) {
    w.BeginObject(Writer::Order::kSorted);
    w.Key(first);
    w.Int(1);
    w.Key(second);
    w.Int(2);
    w.EndObject();
  };
  const std::string big(100 << 10, 'x');  // Past what a thread keeps.
  struct Step {
    std::string_view name;
    std::function<void(Writer&)> write;
    std::string want;  // Empty: the writer fails.
  };
  // The sequence matters: steps that leave something behind are followed by a small document in
  // which leftovers would show.
  const std::vector<Step> steps = {
      {"small", [&](Writer& w) { sorted_pair(w, "b", "a"); }, R"({"a":2,"b":1})"},
      {"failed part-way",
       [&](Writer& w) {
         w.BeginObject(Writer::Order::kSorted);
         w.Key("zz");
         w.String("left open");
         w.Key("aa");
       },
       ""},
      {"after the failure", [&](Writer& w) { sorted_pair(w, "d", "c"); }, R"({"c":2,"d":1})"},
      {"large", [&](Writer& w) { w.String(big); }, "\"" + big + "\""},
      {"after the large one", [](Writer& w) { w.Int(7); }, "7"},
      {"one writer inside another",
       [&](Writer& outer) {
         outer.BeginArray();
         outer.Int(1);
         // Opened while the outer writer already holds an open array and a value, so the two are
         // in use at once on this thread.
         Writer inner;
         sorted_pair(inner, "f", "e");
         Result<std::string> inner_doc = inner.Finish();
         // A failed assertion returns from this lambda only, leaving the outer array open; the
         // loop below then reports the step as failed too.
         ASSERT_THAT(inner_doc, test::IsOk());
         EXPECT_EQ(*inner_doc, R"({"e":2,"f":1})");
         outer.Raw(*inner_doc);
         outer.EndArray();
       },
       R"([1,{"e":2,"f":1}])"},
      {"after both", [&](Writer& w) { sorted_pair(w, "h", "g"); }, R"({"g":2,"h":1})"},
  };
  std::vector<std::string> kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Writer w;
    step.write(w);
    Result<std::string> out = w.Finish();
    if (step.want.empty()) {
      EXPECT_THAT(out, testing::Not(test::IsOk()));
      // Failed steps add nothing to kept, just as the loop that gathers the expected texts skips
      // them, so the two lists line up.
      continue;
    }
    ASSERT_THAT(out, test::IsOk());
    EXPECT_EQ(*out, step.want);
    kept.push_back(*std::move(out));
  }
  // Documents handed out earlier are untouched by the writers after them.
  std::vector<std::string> want;
  for (const Step& step : steps) {
    if (!step.want.empty()) want.push_back(step.want);
  }
  EXPECT_EQ(kept, want);
}

TEST(WriteTest, WriterMisuseAndBadValuesAreErrors) {
  struct Case {
    std::string_view name;
    // A plain function pointer is enough because none of the cases captures anything.
    void (*write)(Writer&);
    std::string_view want;
  };
  // Offsets count from zero within the raw text: in {"a":} the closing brace at offset 5 stands
  // where a value should, and in 1 2 the second number is at offset 2.
  const Case cases[] = {
      {"value without a name", [](Writer& w) { w.BeginObject(), w.Int(1), w.EndObject(); },
       "json: writer: object member without a name"},
      {"name in an array", [](Writer& w) { w.BeginArray(), w.Key("k"), w.EndArray(); },
       "json: writer: member name outside an object"},
      {"unclosed", [](Writer& w) { w.BeginArray(); }, "json: writer: unclosed object or array"},
      {"two roots", [](Writer& w) { w.Int(1), w.Int(2); },
       "json: writer: more than one top-level value"},
      {"nothing", [](Writer&) {}, "json: writer: nothing written"},
      {"bad literal", [](Writer& w) { w.Number("01"); }, "json: invalid number literal"},
      {"bad raw", [](Writer& w) { w.Raw("{\"a\":}"); },
       "json: raw value: json: syntax error at offset 5: invalid value"},
      {"raw with trailing data", [](Writer& w) { w.Raw("1 2"); },
       "json: raw value: json: syntax error at offset 2: unexpected data after the top-level "
       "value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    // Misuse is not reported by the call itself. Calls that follow it, such as the closing
    // EndObject, must not hide the error that Finish returns.
    c.write(w);
    Result<std::string> out = w.Finish();
    ASSERT_THAT(out, testing::Not(test::IsOk()));
    EXPECT_EQ(out.status().message(), c.want);
  }
}

TEST(WriteTest, DecodedTreesReencodeSortedWithNumbersAsRead) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"b":1,"a":{"d":[],"c":"\u00e9<"},"b":2.50})",
       "{\"a\":{\"c\":\"\u00e9\\u003c\",\"d\":[]},\"b\":2.50}"},
      {R"([1e2, -0, 1E400, "\ud800", {}])", R"([1e2,-0,1E400,"�",{}])"},
      {"\"a\xff\"", "\"a\xef\xbf\xbd\""},
      {R"({"z":{"y":1,"x":2},"z":{"w":3}})", R"({"z":{"w":3}})"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    TOLVIN_ASSERT_OK_AND_ASSIGN(Document doc, Parse(in));
    EXPECT_EQ(*Encode(doc), want);
    EXPECT_EQ(*Encode(doc.root()), want);
  }
}

TEST(WriteTest, RawMembersRoundTripByteForByte) {
  struct Holder {
    RawValue v;
    static constexpr auto JsonFields() { return Fields(Field("v", &Holder::v)); }
  };
  // Unlike a decoded tree, raw text is neither sorted, unescaped nor repaired: the duplicate "b",
  // the bare <&> and the invalid byte FF all come back unchanged. None of these contains blanks
  // between tokens, which encoding would remove.
  const std::string_view raws[] = {
      "2.50",         "1e2",  R"("\u00e9")", R"("<&>")", R"({"b":1,"a":2,"b":3})",
      "[1E400,-0.0]", "null", "\"\xff\"",
  };
  for (std::string_view raw : raws) {
    SCOPED_TRACE(raw);
    std::string text = "{\"v\":" + std::string(raw) + "}";
    Holder h;
    TOLVIN_ASSERT_OK(Decode(text, &h));
    EXPECT_EQ(h.v.text(), raw);
    EXPECT_EQ(*Encode(h), text);
  }
}

TEST(CompactTest, RemovesBlanksKeepsTokens) {
  // Invalid input yields an empty string, the same as blank input, so callers cannot tell the two
  // apart from the result. Bytes inside strings are left alone, even an invalid FF or a lone
  // surrogate escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {"{x}", ""},
      {"{} x", ""},
      {"[1,]", ""},
      {R"( { "a" : [ 1 , "b c" ] , "a" : 2 } )", R"({"a":[1,"b c"],"a":2})"},
      {"{\n  \"s\": \"\\u00e9 <\\n>\"\n}", R"({"s":"\u00e9 <\n>"})"},
      {"[ \"\xff\" , \"\\ud800\" ]", "[\"\xff\",\"\\ud800\"]"},
      {" [ 1e400 ] ", "[1e400]"},
      {" 7 ", "7"},
      {"[{ } , [ ] ]", "[{},[]]"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CompactJSON(in), want);
    // A parsed value compacts alike, read once.
    if (Result<Document> doc = Parse(in); doc.ok()) {
      // Reached only for inputs that parse; the invalid rows are checked through the text form
      // alone.
      EXPECT_EQ(CompactJSON(doc->root()), want);
    }
  }
  // A member's value, within its document.
  Result<Document> doc = Parse(R"({"in" : { "x" : [ 1 , 2 ] } , "n" : null})");
  ASSERT_TRUE(doc.ok());
  // Given a node inside a larger document, only that value's text is returned, without its name or
  // the members around it.
  EXPECT_EQ(CompactJSON(*doc->root().Find("in")), R"({"x":[1,2]})");
  EXPECT_EQ(CompactJSON(*doc->root().Find("n")), "null");
}

TEST(CompactTest, IndentLaysOutEmptyContainersOnOneLine) {
  EXPECT_EQ(
      *Indent(R"({"a":[],"b":{},"c":[1,{"d":null}]})"),
      "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}");
  EXPECT_EQ(*Indent(" [ ] "), "[]");
  // An unclosed array is an error here, where CompactJSON would return an empty string.
  EXPECT_THAT(Indent("["), testing::Not(test::IsOk()));
}

}  // namespace
}  // namespace json
}  // namespace tolvin
