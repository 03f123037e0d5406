// The reader: RapidJSON's SAX parser feeding a flat tape of nodes.
//
// RapidJSON gives neither the span of a value nor the reading of malformed
// text that this module promises, so three things are added around it:
//   - Spans. While a string or number callback runs, RapidJSON's stream
//     still stands at the token's first byte (for streams marked for copy
//     optimisation the parser reads through a local copy and writes it back
//     afterwards); the iterative parser calls container callbacks before it
//     takes the bracket, and literal callbacks after the literal. A scalar's end is
//     found when the next token arrives, by stepping back over the blanks,
//     commas and colons between them.
//   - Unpaired surrogate escapes. RapidJSON rejects "\ud800" when no low
//     half follows and lets a lone low half through as an ill-formed
//     sequence; both must read as U+FFFD. The target encoding below maps
//     lone halves to U+FFFD, and when RapidJSON rejects a lone high half the
//     text is parsed once more from a copy in which every such escape reads
//     "\ufffd" (same length, so every offset stays true).
//   - Numbers beyond a double's range, which are valid JSON. They are kept
//     as literal text, so the same second pass writes them as "0" padded with
//     blanks; spans and literals always come from the original text.
// Invalid UTF-8 passes through RapidJSON untouched and is repaired here.
#include <rapidjson/error/error.h>
#include <rapidjson/rapidjson.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cpu.h"
#include "json/json.h"
#include "json/text_internal.h"

static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1,
              "the span tracking below relies on RapidJSON 1.1's stream handling");
// RapidJSON 1.1's SSE2 string scan lets the control bytes 0x1A-0x1F through.
#if defined(RAPIDJSON_SSE2) || defined(RAPIDJSON_SSE42)
#error "RapidJSON's vector string scan accepts control bytes in strings"
#endif

namespace tolvin::json {
namespace {

// UTF-8 whose encoder turns lone surrogate halves into U+FFFD.
struct TolerantUtf8 : rapidjson::UTF8<char> {
  template <typename OutputStream>
  static void Encode(OutputStream& os, unsigned codepoint) {
    if (codepoint >= 0xD800 && codepoint <= 0xDFFF) codepoint = 0xFFFD;
    rapidjson::UTF8<char>::Encode(os, codepoint);
  }
  template <typename OutputStream>
  static void EncodeUnsafe(OutputStream& os, unsigned codepoint) {
    if (codepoint >= 0xD800 && codepoint <= 0xDFFF) codepoint = 0xFFFD;
    rapidjson::UTF8<char>::EncodeUnsafe(os, codepoint);
  }
};

// The input as RapidJSON reads it: a byte range that reads as NUL at its
// end, so the text needs no terminator and no copy.
struct BoundedStream {
  using Ch = char;
  // `high_bytes` (optional) is told of every byte from 0x80 on that a
  // string copies as it stands; it outlives the stream and its copies.
  BoundedStream(const char* begin, const char* end, bool* high_bytes = nullptr)
      : src_(begin), begin_(begin), end_(end), high_bytes_(high_bytes) {}
  Ch Peek() const { return src_ == end_ ? '\0' : *src_; }
  Ch Take() { return src_ == end_ ? '\0' : *src_++; }
  std::size_t Tell() const { return static_cast<std::size_t>(src_ - begin_); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // Whether a byte from 0x80 on was copied as it stands since the last
  // TakeHighBytes (true when nothing tells): a string without one is ASCII
  // but for what its escapes decode to, which is always well-formed UTF-8.
  // Kept outside the stream, as the reader parses a string through a copy
  // of it and writes that back only after the string's callback.
  bool TakeHighBytes() const {
    if (high_bytes_ == nullptr) return true;
    const bool seen = *high_bytes_;
    *high_bytes_ = false;
    return seen;
  }

  const Ch* src_;
  const Ch* begin_;
  const Ch* end_;
  bool* high_bytes_;
};

// Length of the run of bytes at the start of `p` that a string copies as
// they are: all but '"', '\\' and the control bytes below 0x20. Sets `high`
// when the run holds a byte from 0x80 on (it may also when a byte just past
// the run does).
#if defined(__x86_64__)
// PlainStringRun's blocks of 32 bytes in one compare each, under AVX2: the
// run's length when a block from `i` on holds a stop, else n, with `i` at
// the first block not read (fewer than 32 bytes left). Half the
// instructions of the 16-byte loop over a long string (a prompt, a tool's
// output).
[[gnu::target("avx2")]] std::size_t PlainStringRunWide(const char* p, std::size_t n, std::size_t& i,
                                                       bool& high) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  __m256i seen = _mm256_setzero_si256();
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    seen = _mm256_or_si256(seen, v);
    // Unsigned v <= 0x1F exactly where max(v, 0x1F) == 0x1F.
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
        _mm256_cmpeq_epi8(_mm256_max_epu8(v, control), control));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(stops));
    if (mask != 0) {
      if (_mm256_movemask_epi8(seen) != 0) high = true;
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  if (_mm256_movemask_epi8(seen) != 0) high = true;
  return n;
}
#endif

inline std::size_t PlainStringRun(const char* p, std::size_t n, bool& high) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    if (const std::size_t run = PlainStringRunWide(p, n, i, high); run != n) return run;
  }
#endif
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i seen = _mm_setzero_si128();
  // Unsigned v <= 0x1F exactly where max(v, 0x1F) == 0x1F.
  const auto stops = [&](__m128i v) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                        _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  };
  // Two blocks a test: most strings run far between their stops.
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    seen = _mm_or_si128(seen, _mm_or_si128(a, b));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops(a))) |
                      (static_cast<unsigned>(_mm_movemask_epi8(stops(b))) << 16);
    if (mask != 0) {
      if (_mm_movemask_epi8(seen) != 0) high = true;
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    seen = _mm_or_si128(seen, v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops(v)));
    if (mask != 0) {
      if (_mm_movemask_epi8(seen) != 0) high = true;
      return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  if (_mm_movemask_epi8(seen) != 0) high = true;
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    if (c >= 0x80) high = true;
  }
  return i;
}

}  // namespace
}  // namespace tolvin::json

namespace rapidjson {
// Raw bytes pass unchecked, as between two identical encodings; they are
// repaired after the string is complete.
template <>
struct Transcoder<UTF8<char>, tolvin::json::TolerantUtf8> {
  // The reader calls this for a byte that needs no further look (no quote,
  // backslash or control byte); the bytes like it that follow are copied
  // with it in one piece, instead of one stack push per byte. The reader
  // then meets the byte that ends the run as it would have.
  template <typename OutputStream>
  RAPIDJSON_FORCEINLINE static bool Transcode(tolvin::json::BoundedStream& is, OutputStream& os) {
    const char* run = is.src_;
    bool high = false;
    std::size_t n =
        tolvin::json::PlainStringRun(run, static_cast<std::size_t>(is.end_ - run), high);
    if (high && is.high_bytes_ != nullptr) *is.high_bytes_ = true;
    if (n == 0) n = 1;  // Never so for the reader's calls; keeps one byte's progress.
    std::memcpy(os.Push(static_cast<SizeType>(n)), run, n);
    is.src_ += n;
    return true;
  }
  template <typename InputStream, typename OutputStream>
  RAPIDJSON_FORCEINLINE static bool Transcode(InputStream& is, OutputStream& os) {
    os.Put(is.Take());
    return true;
  }
  template <typename InputStream, typename OutputStream>
  RAPIDJSON_FORCEINLINE static bool TranscodeUnsafe(InputStream& is, OutputStream& os) {
    PutUnsafe(os, is.Take());
    return true;
  }
  template <typename InputStream, typename OutputStream>
  RAPIDJSON_FORCEINLINE static bool Validate(InputStream& is, OutputStream& os) {
    os.Put(is.Take());
    return true;
  }
};

// Like StringStream, parsed through local copies; the span tracking (see the
// top) depends on it.
template <>
struct StreamTraits<tolvin::json::BoundedStream> {
  enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace tolvin::json {
namespace {

using internal::Tape;
using internal::TapeNode;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<char>, TolerantUtf8>;

// Iterative: RapidJSON's recursive descent takes a few hundred bytes of stack
// per level, too much for kMaxDepth levels on a small stack (the hook's, or a
// worker thread's); the iterative parser keeps its levels on the heap.
constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag |
                            rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag;
// Keeps every offset, and every arena reference, within 32 bits.
constexpr std::size_t kMaxInput = std::size_t{256} << 20;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

enum class Abort { kNone, kTooDeep };

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsBetweenTokens(char c) { return IsBlank(c) || c == ',' || c == ':'; }

bool IsValidUtf8(const char* s, std::size_t n) { return ValidUTF8(std::string_view(s, n)); }

// Length of `s` once each byte that starts no well-formed sequence is
// replaced by U+FFFD (three bytes); Repair writes it.
std::size_t RepairedLength(const char* s, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t len = internal::Utf8SequenceLength(p + i, n - i);
    out += len == 0 ? 3 : len;
    i += len == 0 ? 1 : len;
  }
  return out;
}

void Repair(const char* s, std::size_t n, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (std::size_t i = 0; i < n;) {
    std::size_t len = internal::Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      std::memcpy(out, "\xEF\xBF\xBD", 3);
      out += 3;
      ++i;
    } else {
      std::memcpy(out, s + i, len);
      out += len;
      i += len;
    }
  }
}

// Builds the tape. Holds the stream to learn positions (see the top).
class TapeBuilder {
 public:
  TapeBuilder(Tape* tape, const BoundedStream* stream)
      : tape_(tape), text_(tape->text.data()), stream_(stream) {}

  Abort abort() const { return abort_; }

  bool Null() { return Literal(Kind::kNull, false, 4); }
  bool Bool(bool b) { return Literal(Kind::kBool, b, b ? 4 : 5); }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    std::uint32_t start = Pos();
    Resolve(start);
    std::uint32_t index = Push(Kind::kNumber, start);
    // Measured on the original: the second pass may have blanked its tail.
    tape_->nodes[index].raw_end = start + static_cast<std::uint32_t>(internal::NumberLength(
                                              std::string_view(tape_->text), start));
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    std::uint32_t start = Pos();
    Resolve(start);
    pending_ = Push(Kind::kString, start);
    // Without a backslash before the closing quote the text has no escapes,
    // so the decoded string is the text itself.
    const char* inner = text_ + start + 1;
    bool verbatim = inner[n] == '"' && std::memchr(inner, '\\', n) == nullptr;
    // Only bytes copied as they stood can be ill-formed.
    bool valid = !stream_->TakeHighBytes() || IsValidUtf8(s, n);
    if (verbatim && valid) return true;
    TapeNode& node = tape_->nodes.back();
    node.decoded = true;
    std::size_t len = valid ? n : RepairedLength(s, n);
    char* copy = tape_->arena.Allocate(len, &node.a);
    if (valid) {
      if (n > 0) std::memcpy(copy, s, n);
    } else {
      Repair(s, n, copy);
    }
    node.b = static_cast<std::uint32_t>(len);
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return String(s, n, copy); }

  bool StartObject() { return Open(Kind::kObject); }
  bool StartArray() { return Open(Kind::kArray); }
  bool EndObject(rapidjson::SizeType count) { return Close(count); }
  bool EndArray(rapidjson::SizeType count) { return Close(count); }

  // The value ended at `end`.
  void Finish(std::size_t end) { Resolve(static_cast<std::uint32_t>(end)); }

 private:
  std::uint32_t Pos() const { return static_cast<std::uint32_t>(stream_->Tell()); }

  std::uint32_t Push(Kind kind, std::uint32_t start) {
    auto index = static_cast<std::uint32_t>(tape_->nodes.size());
    TapeNode& n = tape_->nodes.emplace_back();
    n.kind = kind;
    n.raw_begin = start;
    n.raw_end = start;
    return index;
  }

  // Ends the pending scalar before the blanks and separators that precede
  // the token at `anchor`.
  void Resolve(std::uint32_t anchor) {
    if (pending_ == kNone) return;
    std::uint32_t end = anchor;
    while (end > 0 && IsBetweenTokens(text_[end - 1])) --end;
    tape_->nodes[pending_].raw_end = end;
    pending_ = kNone;
  }

  bool Literal(Kind kind, bool truth, std::uint32_t len) {
    std::uint32_t end = Pos();
    Resolve(end - len);
    std::uint32_t index = Push(kind, end - len);
    tape_->nodes[index].raw_end = end;
    tape_->nodes[index].truth = truth;
    return true;
  }

  bool Open(Kind kind) {
    if (open_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      abort_ = Abort::kTooDeep;
      return false;
    }
    std::uint32_t start = Pos();  // The iterative parser calls before taking the bracket.
    Resolve(start);
    open_.push_back(Push(kind, start));
    return true;
  }

  bool Close(rapidjson::SizeType count) {
    std::uint32_t at = Pos();  // At the closing bracket, not yet taken.
    Resolve(at);
    TapeNode& n = tape_->nodes[open_.back()];
    open_.pop_back();
    n.raw_end = at + 1;
    n.a = static_cast<std::uint32_t>(tape_->nodes.size());
    n.b = count;
    return true;
  }

  Tape* tape_;
  const char* text_;  // The original input: spans are measured on it.
  const BoundedStream* stream_;
  std::vector<std::uint32_t> open_;  // Containers not yet closed.
  std::uint32_t pending_ = kNone;    // A string whose end is not known yet.
  Abort abort_ = Abort::kNone;
};

// Checks syntax only, with the same depth limit.
class Checker : public rapidjson::BaseReaderHandler<TolerantUtf8, Checker> {
 public:
  Abort abort() const { return abort_; }
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  void Finish(std::size_t) {}

 private:
  bool Open() {
    if (++depth_ > kMaxDepth) {
      abort_ = Abort::kTooDeep;
      return false;
    }
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  Abort abort_ = Abort::kNone;
};

std::string_view ErrorKind(rapidjson::ParseErrorCode code) {
  switch (code) {
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "unexpected data after the top-level value";
    case rapidjson::kParseErrorObjectMissName:
      return "missing a member name";
    case rapidjson::kParseErrorObjectMissColon:
      return "missing ':' after a member name";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "missing ',' or '}' after a member";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "missing ',' or ']' after an element";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid \\u escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid surrogate escape";
    case rapidjson::kParseErrorStringEscapeInvalid:
      return "invalid escape or control character in a string";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return "unterminated string";
    case rapidjson::kParseErrorNumberTooBig:
      return "number too big";
    case rapidjson::kParseErrorNumberMissFraction:
      return "missing digits after the decimal point";
    case rapidjson::kParseErrorNumberMissExponent:
      return "missing digits in the exponent";
    default:
      return "invalid value";
  }
}

Status SyntaxError(std::string_view kind, std::size_t offset) {
  return Errorf("json: syntax error at offset {}: {}", offset, kind);
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the \u escape at s[i] ("\uXXXX"), or -1.
long EscapeUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    if (!IsHex(c)) return -1;
    v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// The copy of `text` for the second pass (see the top): lone high surrogate
// escapes read "\ufffd", well-formed numbers read "0" padded with blanks.
// Everything else, malformed text included, is left for the parser to judge.
std::string Sanitized(std::string_view text) {
  std::string s(text);
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] != '\\') {
          ++i;
          continue;
        }
        long unit = EscapeUnit(s, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          long low = EscapeUnit(s, i + 6);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            i += 12;
          } else {
            s.replace(i + 2, 4, "fffd");
            i += 6;
          }
        } else {
          i += 2;
        }
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Only a run of number characters that is one number as a whole is
      // rewritten; a part of a malformed run could read as a number.
      std::size_t run = i;
      while (run < s.size() && std::strchr("0123456789+-.eE", s[run]) != nullptr && s[run] != 0) {
        ++run;
      }
      if (internal::NumberLength(s, i) == run - i) {
        s[i] = '0';
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  s.begin() + static_cast<std::ptrdiff_t>(run), ' ');
      }
      i = run;
    } else {
      ++i;
    }
  }
  return s;
}

// Inputs up to this size are read by the thread's kept reader.
constexpr std::size_t kKeptReaderInput = 64 << 10;

// The reader for one parse. Each thread keeps one for inputs up to
// kKeptReaderInput, so that the stack strings are unescaped onto (and its
// allocator) is not made anew for every parse; the reader empties the stack
// at the end of each parse, and what it keeps stays bounded, as the stack
// never holds more than one string and the open levels of such an input.
// Larger inputs, and a parse begun while the kept one is in use, get a
// reader of their own.
class ReaderLease {
 public:
  explicit ReaderLease(std::size_t input_size) {
    thread_local Kept kept;
    if (!kept.busy && input_size <= kKeptReaderInput) {
      if (!kept.reader) kept.reader.emplace(nullptr, std::size_t{16} << 10);
      kept.busy = true;
      busy_ = &kept.busy;
      reader_ = &*kept.reader;
      return;
    }
    // Sized for the input up front (no string is longer), but not past what
    // the allocator still serves from its heap.
    own_.emplace(nullptr, std::min<std::size_t>(input_size + 256, 64 << 10));
    reader_ = &*own_;
  }
  ~ReaderLease() {
    if (busy_ != nullptr) *busy_ = false;
  }
  ReaderLease(const ReaderLease&) = delete;
  ReaderLease& operator=(const ReaderLease&) = delete;

  Reader& reader() { return *reader_; }

 private:
  struct Kept {
    std::optional<Reader> reader;
    bool busy = false;
  };
  std::optional<Reader> own_;
  bool* busy_ = nullptr;
  Reader* reader_ = nullptr;
};

// Runs the reader over `text` with `make_handler()` building a fresh handler
// for each pass; `*end` receives the offset just past the value.
template <typename Handler, typename Make>
Status Run(std::string_view text, bool stop_after_value, Make make_handler, std::size_t* end) {
  if (text.size() > kMaxInput) return Status("json: input larger than 256 MiB");
  // Every string is unescaped onto the reader's stack, which would start at
  // 256 bytes and grow by half: a payload's few-KiB string would cost a run
  // of reallocations per parse (see ReaderLease for its size).
  ReaderLease lease(text.size());
  Reader& reader = lease.reader();
  bool high_bytes = false;
  BoundedStream stream(text.data(), text.data() + text.size(), &high_bytes);
  Handler handler = make_handler(&stream);
  rapidjson::ParseResult r = reader.Parse<kFlags>(stream, handler);
  std::string second;
  if (r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid ||
      r.Code() == rapidjson::kParseErrorNumberTooBig) {
    second = Sanitized(text);
    high_bytes = false;
    stream = BoundedStream(second.data(), second.data() + second.size(), &high_bytes);
    handler = make_handler(&stream);
    r = reader.Parse<kFlags>(stream, handler);
  }
  if (r.IsError()) {
    if (r.Code() == rapidjson::kParseErrorTermination && handler.abort() == Abort::kTooDeep) {
      // Reported just past the bracket that went one level too deep.
      return SyntaxError("nesting too deep", r.Offset() + 1);
    }
    if (r.Offset() >= text.size()) return SyntaxError("unexpected end of input", text.size());
    return SyntaxError(ErrorKind(r.Code()), r.Offset());
  }
  *end = stream.Tell();
  if (!second.empty()) {
    // A number at the top level ends after its blanked tail.
    while (*end < text.size() && second[*end] == ' ' && !IsBlank(text[*end])) ++*end;
  }
  handler.Finish(*end);
  if (!stop_after_value) {
    std::size_t i = *end;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size()) {
      return SyntaxError(ErrorKind(rapidjson::kParseErrorDocumentRootNotSingular), i);
    }
  }
  return OkStatus();
}

Result<Document> ParseInto(Document doc, Tape* tape, DecodeOptions options) {
  tape->nodes.reserve(tape->text.size() / 40 + 8);
  auto make = [tape](const BoundedStream* stream) {
    tape->nodes.clear();
    return TapeBuilder(tape, stream);
  };
  std::size_t end = 0;
  TOLVIN_RETURN_IF_ERROR(Run<TapeBuilder>(tape->text, options.stop_after_value, make, &end));
  tape->consumed = end;
  return doc;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

Document::Document() : tape_(std::make_unique<internal::Tape>()) {}

namespace internal {

std::size_t NumberLength(std::string_view s, std::size_t i) {
  std::size_t j = i;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (j < s.size() && s[j] == '-') ++j;
  if (!digit(j)) return 0;
  if (s[j] == '0') {
    ++j;
  } else {
    while (digit(j)) ++j;
  }
  if (j < s.size() && s[j] == '.') {
    ++j;
    if (!digit(j)) return 0;
    while (digit(j)) ++j;
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (!digit(j)) return 0;
    while (digit(j)) ++j;
  }
  return j - i;
}

char* Arena::Allocate(std::size_t n, std::uint32_t* ref) {
  // Blocks stay below the size at which the allocator maps fresh pages, so
  // a parse after a parse reuses memory that is already there. A reference
  // is the block's index above 16 bits of offset.
  constexpr std::size_t kBlock = 64 * 1024;
  if (n > kBlock / 4) {
    *ref = static_cast<std::uint32_t>(blocks_.size()) << 16;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
    return blocks_.back().get();
  }
  if (left_ < n) {
    block_ = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_ = 0;
    left_ = kBlock;
  }
  *ref = block_ << 16 | static_cast<std::uint32_t>(used_);
  char* p = blocks_[block_].get() + used_;
  used_ += n;
  left_ -= n;
  return p;
}

}  // namespace internal

Result<Document> Parse(std::string_view text, DecodeOptions options) {
  if (text.size() > kMaxInput) return Status("json: input larger than 256 MiB");
  Document doc;
  Tape* tape = doc.tape_.get();
  tape->owned.assign(text);
  tape->text = tape->owned;
  return ParseInto(std::move(doc), tape, options);
}

Result<Document> ParseBorrowed(std::string_view text, DecodeOptions options) {
  Document doc;
  Tape* tape = doc.tape_.get();
  tape->text = text;
  return ParseInto(std::move(doc), tape, options);
}

namespace {
LentParse*& InnermostLent() {
  thread_local LentParse* innermost = nullptr;
  return innermost;
}
}  // namespace

LentParse::LentParse(std::string_view text, const Result<Document>& parsed)
    : text_(text), parsed_(&parsed), outer_(InnermostLent()) {
  InnermostLent() = this;
}

LentParse::~LentParse() { InnermostLent() = outer_; }

const Result<Document>* LentParseOf(std::string_view text) {
  for (const LentParse* l = InnermostLent(); l != nullptr; l = l->outer_) {
    if (l->text_.size() != text.size()) continue;
    // Where the text lies decides at once; equal bytes elsewhere (a copy of
    // the payload in the record) are compared, far cheaper than a parse.
    if (l->text_.data() == text.data() || l->text_ == text) return l->parsed_;
  }
  return nullptr;
}

const Result<Document>& ParseKept(std::string_view text) {
  if (const Result<Document>* lent = LentParseOf(text)) return *lent;
  struct Kept {
    std::string text;
    std::optional<Result<Document>> parsed;  // Borrows `text`.
  };
  thread_local Kept kept;
  if (kept.parsed && kept.text == text) return *kept.parsed;
  // The document borrows the old text: let it go before the text changes.
  kept.parsed.reset();
  kept.text.assign(text);
  kept.parsed.emplace(ParseBorrowed(kept.text));
  return *kept.parsed;
}

std::optional<Node> Node::Find(std::string_view key) const {
  if (!is_object()) return std::nullopt;
  std::optional<Node> found;
  for (const Member& m : members()) {
    if (m.key == key) found = m.value;
  }
  return found;
}

namespace internal {

Status Validate(std::string_view text) {
  if (text.size() > kMaxInput) return Status("json: input larger than 256 MiB");
  std::size_t end = 0;
  return Run<Checker>(
      text, false, [](const BoundedStream*) { return Checker(); }, &end);
}

}  // namespace internal

bool Valid(std::string_view text) { return internal::Validate(text).ok(); }

std::string CompactJSON(std::string_view text) {
  std::string out;
  if (!internal::Validate(text).ok()) return out;
  out.reserve(text.size());
  internal::AppendReformatted(&out, text, false, 0);
  return out;
}

std::string CompactJSON(const Node& node) {
  const std::string_view text = node.raw();
  std::string out;
  out.reserve(text.size());
  internal::AppendReformatted(&out, text, false, 0);
  return out;
}

Result<std::string> Indent(std::string_view text) {
  TOLVIN_RETURN_IF_ERROR(internal::Validate(text));
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  internal::AppendReformatted(&out, text, true, 0);
  return out;
}

}  // namespace tolvin::json
