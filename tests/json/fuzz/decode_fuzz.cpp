// Fuzz entry for the JSON reader: any bytes go through parsing, binding,
// compaction, indentation and re-encoding, and the results must agree with
// one another. A disagreement aborts, so the fuzzer reports it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/text_internal.h"

namespace tolvin::json {
namespace {

// Calls abort() directly, so the checks also work in builds where assert() is compiled out.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
  }
}

// Steps from one sequence to the next, and a length of 0 marks a bad one. Passing the bytes that
// remain lets a sequence cut off at the end be recognised. For "a\xff" the first step is 1 byte
// and the second returns 0, so the result is false; empty text counts as valid.
bool IsUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = internal::Utf8SequenceLength(p + i, s.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Used both as a direct member and as a list element of Record, with a narrow integer and a narrow
// float so that range checks are reached.
struct Leaf {
  std::string name;
  std::int8_t small = 0;
  std::uint64_t count = 0;
  double ratio = 0;
  float single = 0;
  bool flag = false;
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Leaf::name), Field("small", &Leaf::small),
                  Field("count", &Leaf::count), Field("ratio", &Leaf::ratio),
                  Field("single", &Leaf::single), Field("flag", &Leaf::flag, kOmitEmpty));
  }
};

struct Record {
  std::string a;
  std::optional<std::int64_t> b;
  std::vector<Leaf> c;
  std::map<std::string, RawValue> d;
  RawValue e;
  Leaf f;
  std::optional<std::vector<std::string>> g;
  static constexpr auto JsonFields() {
    return Fields(Field("a", &Record::a), Field("b", &Record::b), Field("c", &Record::c),
                  Field("d", &Record::d), Field("e", &Record::e), Field("f", &Record::f),
                  Field("g", &Record::g));
  }
};

// Every value's own bytes are JSON, and its strings are valid UTF-8.
void CheckNodes(const Node& n, int* budget) {
  // The budget is shared by the whole walk, because Valid() parses each value's bytes again and
  // nested values would be parsed once per level. Starting from 256, the first 256 values are
  // checked and the rest are skipped.
  if (--*budget < 0) return;
  Check(Valid(n.raw()), "a value's raw bytes do not parse");
  switch (n.kind()) {
    case Kind::kString:
      Check(IsUtf8(n.AsString()), "decoded string is not UTF-8");
      break;
    case Kind::kArray:
      for (Node e : n.elements()) CheckNodes(e, budget);
      break;
    case Kind::kObject:
      for (const Member& m : n.members()) {
        Check(IsUtf8(m.key), "decoded name is not UTF-8");
        CheckNodes(m.value, budget);
      }
      break;
    default:
      break;
  }
}

void Run(std::string_view text) {
  Result<Document> doc = Parse(text);
  Check(doc.ok() == Valid(text), "Parse and Valid disagree");
  // With this option text may follow the value, so the parse can succeed where the one above
  // fails. The consumed length must still lie within the input.
  Result<Document> first = Parse(text, DecodeOptions{.stop_after_value = true});
  if (first.ok()) Check(first->consumed() <= text.size(), "consumed past the end");

  for (bool strict : {false, true}) {
    Record r;
    if (Decode(text, &r, DecodeOptions{.reject_unknown_members = strict}).ok()) {
      Result<std::string> out = Encode(r);
      Check(out.ok(), "a decoded record does not encode");
      Record back;
      // Decoded without the strict option, and just for success; the two records are not compared.
      Check(Decode(*out, &back).ok(), "an encoded record does not decode");
    }
  }

  // Computed before the early return, since an empty result is how CompactJSON reports invalid
  // text and that is checked too.
  std::string compact = CompactJSON(text);
  if (!doc.ok()) {
    Check(compact.empty(), "CompactJSON of invalid text is not empty");
    return;
  }
  int budget = 256;
  CheckNodes(doc->root(), &budget);

  Result<std::string> encoded = Encode(*doc);
  Check(encoded.ok(), "a parsed document does not encode");
  Check(IsUtf8(*encoded), "encoded text is not UTF-8");
  Result<Document> again = Parse(*encoded);
  Check(again.ok(), "encoded text does not parse");
  // Encoding the parsed output once more must give identical bytes. That makes `encoded` a normal
  // form to compare other renderings with.
  Check(*Encode(*again) == *encoded, "encoding is not a fixed point");

  Check(!compact.empty(), "CompactJSON of valid text is empty");
  Result<Document> compacted = Parse(compact);
  Check(compacted.ok(), "compact text does not parse");
  // Compared through Encode, not byte for byte, as the compact text may spell a value differently
  // from the encoder.
  Check(*Encode(*compacted) == *encoded, "compaction changed the value");

  Result<std::string> indented = Indent(text);
  Check(indented.ok(), "Indent failed on valid text");
  Check(CompactJSON(*indented) == compact, "indentation changed the tokens");
  Result<std::string> pretty = Encode(*doc, EncodeOptions{.indent = true});
  // Two routes to indented text must agree: encoding with the indent option, and indenting the
  // plain encoding.
  Check(pretty.ok() && *pretty == *Indent(*encoded), "the writer's layout is not Indent's");
}

}  // namespace
}  // namespace tolvin::json

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view borrows the fuzzer's buffer, which is valid for the duration of this call.
  tolvin::json::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
