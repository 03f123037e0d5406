// Entity detectors (personal and financial identifiers) and the UUID guard.
#include <re2/re2.h>
#include <re2/set.h>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "base/word_list.h"
#include "scrub/redact/ascii_gate.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/phone_search.h"
#include "scrub/redact/regex.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/suffix_cache.h"
#include "scrub/redact/thread_buffers.h"
#include "scrub/redact/token_runs.h"
#include "scrub/redact/validators.h"

namespace tolvin::redact {
namespace {

constexpr std::int64_t kDefaultContextWindow = 40;
// Memory of the combined screen's automaton.
constexpr std::int64_t kScreenMaxMem = 64 << 20;

bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The fewest ASCII digits a match of an expression holds, read over the
// syntax the entity expressions use; none for anything else. Counted low
// where in doubt: an escape other than \d, a class that is not all digits,
// "." or a character outside ASCII count as no digit.
class FewestDigits {
 public:
  explicit FewestDigits(std::string_view p) : p_(p) {}

  std::optional<std::size_t> Run() {
    const std::size_t n = Alternation();
    if (!ok_ || i_ != p_.size()) return std::nullopt;
    return n;
  }

 private:
  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  std::size_t Alternation() {
    std::size_t fewest = Concatenation();
    while (ok_ && i_ < p_.size() && p_[i_] == '|') {
      ++i_;
      fewest = std::min(fewest, Concatenation());
    }
    return fewest;
  }

  std::size_t Concatenation() {
    std::size_t sum = 0;
    while (ok_ && i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') sum += Repeated();
    return sum;
  }

  std::size_t Repeated() {
    std::size_t n = Atom();
    while (ok_ && i_ < p_.size()) {
      const char c = p_[i_];
      if (c == '*' || c == '?') {
        n = 0;
        ++i_;
      } else if (c == '+') {
        ++i_;
      } else if (c == '{') {
        std::size_t lo = 0, j = i_ + 1;
        while (j < p_.size() && Digit(p_[j]) && lo < 1000) lo = lo * 10 + (p_[j++] - '0');
        if (j == i_ + 1) return Fail();
        while (j < p_.size() && (Digit(p_[j]) || p_[j] == ',')) ++j;
        if (j >= p_.size() || p_[j] != '}') return Fail();
        n *= lo;
        i_ = j + 1;
      } else {
        break;
      }
      if (i_ < p_.size() && p_[i_] == '?') ++i_;  // Lazy: the same matches' bounds.
    }
    return n;
  }

  std::size_t Atom() {
    const char c = p_[i_++];
    if (c == '(') {
      if (p_.compare(i_, 2, "?:") == 0) {
        i_ += 2;
      } else if (p_.compare(i_, 3, "?i)") == 0) {
        i_ += 3;
        return 0;
      } else if (i_ < p_.size() && p_[i_] == '?') {
        return Fail();
      }
      const std::size_t n = Alternation();
      if (i_ >= p_.size() || p_[i_] != ')') return Fail();
      ++i_;
      return n;
    }
    if (c == '[') return Class();
    if (c == '\\') {
      if (i_ >= p_.size()) return Fail();
      const char e = p_[i_++];
      if (e == 'x' || e == 'p' || e == 'P') SkipBraces();
      return e == 'd' ? 1 : 0;
    }
    return Digit(c) ? 1 : 0;
  }

  // Past the "{...}" after "\x" or "\p"; other forms are not read.
  void SkipBraces() {
    if (i_ < p_.size() && p_[i_] == '{') {
      const std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) {
        Fail();
        return;
      }
      i_ = close + 1;
    } else {
      Fail();
    }
  }

  // 1 for a class of digits only, else 0.
  std::size_t Class() {
    bool digits = true;
    if (i_ < p_.size() && p_[i_] == '^') {
      digits = false;
      ++i_;
    }
    bool first = true;
    while (ok_ && i_ < p_.size() && (p_[i_] != ']' || first)) {
      first = false;
      const char c = p_[i_++];
      if (c == '\\') {
        if (i_ >= p_.size()) return Fail();
        const char e = p_[i_++];
        if (e == 'x' || e == 'p' || e == 'P') SkipBraces();
        digits = digits && e == 'd';
      } else if (c == '[') {
        return Fail();  // "[:alpha:]" and the like.
      } else if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        const char to = p_[i_ + 1];
        if (to == '\\' || to == '[') return Fail();
        i_ += 2;
        digits = digits && Digit(c) && Digit(to);
      } else {
        digits = digits && Digit(c);
      }
    }
    if (i_ >= p_.size()) return Fail();
    ++i_;  // "]"
    return digits ? 1 : 0;
  }

  std::size_t Fail() {
    ok_ = false;
    return 0;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

}  // namespace

// Where a match of an entity expression can lie: around the one byte it
// needs, or around the run of digits it needs, when that run is long enough
// to be rare. Runs of letters are in every text, and so are shorter runs of
// digits (the pairs of a phone number): their stretches would cost more
// than one search of the whole text.
std::optional<MatchReach> EntityReachOf(std::string_view pattern) {
  constexpr std::size_t kShortestRun = 3;
  if (std::optional<MatchReach> reach = MatchReachOf(pattern)) return reach;
  std::optional<MatchReach> reach = RunReachOf(pattern, kShortestRun, "0123456789");
  // Stretches around a run that hold fewer digits than a match (the four of
  // a year where twelve are needed) are passed over unsearched.
  if (reach) reach->run_bytes_held = FewestDigitsOf(pattern).value_or(0);
  return reach;
}

namespace {

// Whether the detector of `spec`, compiled to `pattern`, finds what
// FindEmails finds (less what its validator refuses, which depends on the
// match alone): a scan for "@" rules out a text at least as cheaply as a
// screen would, so it needs none.
bool ReadsEmailsFromAt(const EntitySpec& spec, std::string_view pattern) {
  return pattern == kEmailPattern && !spec.standalone && spec.context.empty();
}

// One automaton over every entity expression: a text that none of them
// matches is ruled out for all entity detectors in one pass.
class EntityScreen final : public SharedScreen {
 public:
  explicit EntityScreen(const std::vector<std::string>& sources)
      : size_(sources.size()), owner_(NewSuffixCacheOwner()) {
    for (const std::string& s : sources) anchored_ = anchored_ || MayAnchorAtStart(s);
    bounds_.reserve(sources.size());
    for (const std::string& s : sources) {
      bounds_.push_back(PieceBound(s));
      around_runs_.push_back(EntityReachOf(s).has_value());
    }
    every_bound_.emplace(0);
    for (const auto& bound : bounds_) {
      if (!bound) {
        every_bound_.reset();
        break;
      }
      every_bound_ = std::max(*every_bound_, *bound);
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kScreenMaxMem);
    set_ = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
    for (const std::string& s : sources) {
      if (set_->Add(s, nullptr) < 0) {
        set_.reset();
        return;
      }
    }
    if (!set_->Compile()) set_.reset();
    if (set_ != nullptr) gate_ = AsciiGate::New(sources);
  }

  std::vector<bool> Screen(std::string_view text) const override {
    std::vector<bool> bits(size_, set_ == nullptr);
    if (set_ == nullptr) return bits;
    // The end of a text screened before, after an ASCII byte that is no
    // word character, holds no match the whole text did not: an expression
    // that cannot anchor at the text's start sees the same bytes and the
    // same word boundary there. Its bits may only be more, which a screen
    // allows.
    SuffixCache<std::vector<bool>>& cache = SuffixCache<std::vector<bool>>::ForThread();
    std::size_t offset = 0;
    if (const std::vector<bool>* known = anchored_ ? nullptr : cache.Lookup(owner_, text, offset)) {
      const char before = offset == 0 ? '\0' : cache.text()[offset - 1];
      if (offset == 0 || (static_cast<unsigned char>(before) < 0x80 && !IsWordByte(before))) {
        return *known;
      }
    }
    // ASCII text that holds none of what the expressions' matches need
    // holds no match: most prose and code, read for less than the
    // automaton of every expression costs.
    if (gate_ != nullptr && !gate_->MayMatch(text)) {
      bits.assign(size_, false);
      if (!anchored_ && SuffixCache<std::vector<bool>>::Worth(text))
        cache.Remember(owner_, text, bits);
      return bits;
    }
    std::vector<int> hit;
    RE2::Set::ErrorInfo info;
    if (!set_->Match(re2::StringPiece(text.data(), text.size()), &hit, &info)) {
      if (info.kind != RE2::Set::kNoError) bits.assign(size_, true);
    } else {
      for (int i : hit) bits[static_cast<std::size_t>(i)] = true;
    }
    if (!anchored_ && SuffixCache<std::vector<bool>>::Worth(text))
      cache.Remember(owner_, text, bits);
    return bits;
  }

  // Where two or more members that have a bound match a long text, the
  // screen is run again over pieces of it: a member whose matches are at
  // most L bytes long has each, with a byte either side for \b, wholly in
  // a piece that begins at most a piece's length before it and runs L + 2
  // bytes past that length; a piece screened alone sees every byte and
  // word boundary of such a match as the text does.
  Ranged ScreenRanged(std::string_view text) const override {
    // The windows of one long text are alike: one that took pieces makes
    // the next (on this thread, of this screen) screen its pieces alone,
    // sparing the pass over the whole, until one gets no ranges from them.
    thread_local std::uint64_t pieced = 0;
    const bool ranged = set_ != nullptr && text.size() >= kRangedText;
    if (ranged && pieced == owner_ && every_bound_) {
      Ranged out = PiecesOnly(text);
      if (out.ranges.empty()) pieced = 0;
      return out;
    }
    Ranged out{Screen(text), {}};
    if (!ranged) return out;
    pieced = 0;
    // Members searched around runs of digits cost little searched whole
    // in most texts: they take the pieces when others call for them, and
    // call for none themselves.
    std::size_t bounded = 0, longest = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if (!out.bits[i] || !bounds_[i]) continue;
      if (!around_runs_[i]) ++bounded;
      longest = std::max(longest, *bounds_[i]);
    }
    if (bounded < 2) return out;
    const std::size_t guard = longest + 2;
    const std::size_t piece = std::max(kPiece, 4 * guard);
    out.ranges.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) {
      if (out.bits[i] && bounds_[i]) out.ranges[i].emplace();
    }
    std::vector<int> hit;
    for (std::size_t from = 0; from < text.size(); from += piece) {
      const std::size_t to = std::min(text.size(), from + piece + guard);
      hit.clear();
      RE2::Set::ErrorInfo info;
      const bool any = set_->Match(re2::StringPiece(text.data() + from, to - from), &hit, &info);
      const auto take = [&](std::size_t i) {
        if (!out.ranges[i]) return;
        TextRanges& r = *out.ranges[i];
        if (!r.empty() && r.back().second >= from) {
          r.back().second = to;
        } else {
          r.emplace_back(from, to);
        }
      };
      if (!any && info.kind != RE2::Set::kNoError) {
        for (std::size_t i = 0; i < size_; ++i) take(i);
      } else {
        for (int i : hit) take(static_cast<std::size_t>(i));
      }
    }
    pieced = owner_;
    return out;
  }

 private:
  // Texts shorter than this are screened whole only.
  static constexpr std::size_t kRangedText = 16 << 10;
  // The least length of a piece.
  static constexpr std::size_t kPiece = 2 << 10;

  // The most bytes a match of `source` spans, when its pieces may be
  // screened alone: none for an expression without a bound, or one whose
  // match may depend on where the text begins or ends. A run of digits a
  // detector would search around is in most pieces of code and logs, but
  // a match of it in few.
  static std::optional<std::size_t> PieceBound(std::string_view source) {
    if (MayAnchorAtStart(source) || source.find('$') != std::string_view::npos ||
        source.find("\\z") != std::string_view::npos ||
        source.find("\\Z") != std::string_view::npos) {
      return std::nullopt;
    }
    return MaxMatchBytes(source);
  }

  // ScreenRanged's bits and ranges from the pieces alone, when every member
  // has a bound: each match lies, with a byte either side, in a piece that
  // reaches the longest bound past its length, so the members the pieces
  // hit are all the whole text may hold, and (as a screen may) more where
  // a piece's edge passes for a word boundary. The pieces are as long as
  // ScreenRanged's own when the longest bound is under a quarter of one,
  // and each range reaches as far past its piece as ScreenRanged's: the
  // same ranges from the same bits.
  Ranged PiecesOnly(std::string_view text) const {
    const std::size_t reach = *every_bound_ + 2;
    const std::size_t piece = std::max(kPiece, 4 * reach);
    std::vector<std::pair<std::size_t, int>> hits;  // Piece start, member.
    std::vector<int> hit;
    for (std::size_t from = 0; from < text.size(); from += piece) {
      const std::size_t to = std::min(text.size(), from + piece + reach);
      hit.clear();
      RE2::Set::ErrorInfo info;
      if (!set_->Match(re2::StringPiece(text.data() + from, to - from), &hit, &info) &&
          info.kind != RE2::Set::kNoError) {
        hit.resize(size_);
        for (std::size_t i = 0; i < size_; ++i) hit[i] = static_cast<int>(i);
      }
      for (int i : hit) hits.emplace_back(from, i);
    }
    Ranged out{std::vector<bool>(size_, false), {}};
    for (const auto& [from, i] : hits) out.bits[static_cast<std::size_t>(i)] = true;
    if (SuffixCache<std::vector<bool>>::Worth(text)) {
      SuffixCache<std::vector<bool>>::ForThread().Remember(owner_, text, out.bits);
    }
    std::size_t bounded = 0, longest = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if (!out.bits[i]) continue;
      if (!around_runs_[i]) ++bounded;
      longest = std::max(longest, *bounds_[i]);
    }
    if (bounded < 2) return out;
    const std::size_t guard = longest + 2;
    out.ranges.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) {
      if (out.bits[i]) out.ranges[i].emplace();
    }
    // By piece, in the order the pieces were screened.
    for (const auto& [from, i] : hits) {
      const std::size_t to = std::min(text.size(), from + piece + guard);
      TextRanges& r = *out.ranges[static_cast<std::size_t>(i)];
      if (!r.empty() && r.back().second >= from) {
        r.back().second = to;
      } else {
        r.emplace_back(from, to);
      }
    }
    return out;
  }

  std::size_t size_;
  std::vector<std::optional<std::size_t>> bounds_;  // PieceBound of each member.
  std::vector<bool> around_runs_;                   // Whether EntityReachOf knows one's reach.
  std::unique_ptr<RE2::Set> set_;                   // Null: no screen, every bit set.
  std::unique_ptr<const AsciiGate> gate_;           // Null: every text is screened.
  bool anchored_ = false;                           // Some expression may anchor at the start.
  std::uint64_t owner_;                             // Of its remembered text.
  // The largest of bounds_, when every member has one.
  std::optional<std::size_t> every_bound_;
};

// The ASCII digits of 64 bytes at `p`, bit k for byte k.
std::uint64_t DigitBits(const unsigned char* p) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  // Signed compares: bytes from 0x80 on are negative and in no range.
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    if (p[k] >= '0' && p[k] <= '9') bits |= std::uint64_t{1} << k;
  }
#endif
  return bits;
}

// Whether `reach` is a run of ASCII digits.
bool IsDigitRun(const std::optional<MatchReach>& reach) {
  if (!reach || reach->run_length == 0) return false;
  for (int b = 0; b < 256; ++b) {
    if (reach->run_bytes[static_cast<std::size_t>(b)] != (b >= '0' && b <= '9')) return false;
  }
  return true;
}

// The ranges of `text` every match of an expression whose reach is a run of
// digits lies in: around each run of at least reach.run_length digits,
// reach.max_bytes to either side, joined where they overlap or touch; those
// holding fewer digits than a match are left out. The digits are found 64
// bytes at a time once, where a search within the reach would look for
// them again before every match.
void DigitRunRanges(std::string_view text, const MatchReach& reach, TextRanges& out) {
  out.clear();
  thread_local ThreadKept<std::vector<std::uint64_t>> words;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::size_t whole = size / 64;
  // One word past the whole ones, the last part padded with bytes that are
  // no digit: a run that ends with the text ends in it.
  words.resize(whole + 1);
  for (std::size_t w = 0; w < whole; ++w) words[w] = DigitBits(p + 64 * w);
  unsigned char tail[64] = {};
  if (const std::size_t rest = size - 64 * whole; rest > 0) std::memcpy(tail, p + 64 * whole, rest);
  words[whole] = DigitBits(tail);
  const std::size_t m = reach.max_bytes;
  const std::size_t least = std::clamp<std::size_t>(reach.run_length, 1, 64);
  const auto take = [&](std::size_t start, std::size_t end) {
    if (end - start < reach.run_length) return;
    const std::size_t lo = start > m ? start - m : 0;
    const std::size_t hi = std::min(size, end + m);
    if (!out.empty() && lo <= out.back().second) {
      out.back().second = std::max(out.back().second, hi);
    } else {
      out.emplace_back(lo, hi);
    }
  };
  std::uint64_t carry = 0;  // The byte before the word is a digit.
  std::size_t start = 0;
  bool open = false;
  for (std::size_t w = 0; w <= whole; ++w) {
    const std::uint64_t t = words[w];
    const std::uint64_t before = (t << 1) | carry;
    std::uint64_t starts = t & ~before;
    std::uint64_t ends = ~t & before;
    carry = t >> 63;
    // Only the starts of runs long enough.
    starts &= LongRunStarts(t, w < whole ? words[w + 1] : 0, least);
    const std::size_t base = w << 6;
    while (true) {
      if (!open) {
        if (starts == 0) break;
        const int at = std::countr_zero(starts);
        start = base + static_cast<std::size_t>(at);
        starts &= starts - 1;
        // The ends before it are those of runs too short or already taken.
        ends &= at == 63 ? 0 : ~std::uint64_t{0} << (at + 1);
        open = true;
      }
      if (ends == 0) break;
      const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      open = false;
      take(start, end);
    }
  }
  if (reach.run_bytes_held <= reach.run_length) return;
  // The digits of text[lo, hi), from the words.
  const auto digits = [&](std::size_t lo, std::size_t hi) {
    std::size_t n = 0;
    for (std::size_t w = lo / 64; w * 64 < hi; ++w) {
      std::uint64_t bits = words[w];
      if (w == lo / 64) bits &= ~std::uint64_t{0} << (lo % 64);
      if (hi < (w + 1) * 64) bits &= (std::uint64_t{1} << (hi % 64)) - 1;
      n += static_cast<std::size_t>(std::popcount(bits));
    }
    return n;
  };
  std::erase_if(out, [&](const std::pair<std::size_t, std::size_t>& r) {
    return digits(r.first, r.second) < reach.run_bytes_held;
  });
}

class EntityDetector final : public Detector,
                             public ViewScopedDetector,
                             public FieldCheckedDetector,
                             public RangedDetector {
 public:
  EntityDetector(const EntitySpec& spec, std::unique_ptr<RE2> re, std::unique_ptr<RE2> context,
                 std::unique_ptr<RE2> bare_context, std::shared_ptr<const SharedScreen> screen,
                 std::size_t slot)
      : anchored_(MayAnchorAtStart(re->pattern())),
        reach_(EntityReachOf(re->pattern())),
        digit_run_(IsDigitRun(reach_)),
        email_(ReadsEmailsFromAt(spec, re->pattern())),
        phone_(IsPhonePattern(re->pattern())),
        screen_(std::move(screen)),
        slot_(slot),
        name_(spec.name),
        marker_(spec.marker.empty() ? spec.name : spec.marker),
        priority_(spec.priority),
        re_(std::move(re)),
        validate_(spec.validate),
        context_(std::move(context)),
        window_(spec.context_window == 0 ? kDefaultContextWindow : spec.context_window),
        standalone_(spec.standalone),
        versions_after_names_(spec.versions_after_names),
        bare_context_(std::move(bare_context)),
        bare_context_below_(spec.bare_context_below) {}

  std::vector<Match> Find(std::string_view text) const override { return FindWith(text, {}); }
  std::vector<Match> FindInView(std::string_view text, std::int64_t value_start) const override {
    return FindWith(text, FieldWords(text, value_start));
  }
  // The matches that begin in the value are the value's own when none
  // begins before it (as for the secret rules); each is then judged in the
  // value alone as well, where its neighbours and context words may differ.
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    same = !anchored_ && value_start > 0 && value_start <= static_cast<std::int64_t>(text.size());
    if (!same) return FindInView(text, value_start);
    const Alone alone{text.substr(static_cast<std::size_t>(value_start)), value_start, &same};
    return FindWith(text, FieldWords(text, value_start), &alone);
  }
  const FieldCheckedDetector* field_checked() const override { return this; }
  std::vector<Match> FindInRanges(std::string_view text, std::int64_t value_start,
                                  const TextRanges& ranges) const override {
    return FindWith(text, value_start == 0 ? std::string() : FieldWords(text, value_start), nullptr,
                    &ranges);
  }
  const RangedDetector* ranged() const override { return email_ ? nullptr : this; }
  std::string_view Name() const override { return name_; }
  std::int64_t Priority() const override { return priority_; }
  bool Repeatable() const override { return true; }
  const ViewScopedDetector* view_scoped() const override { return this; }
  ScreenSlot screen_slot() const override { return {screen_.get(), slot_}; }

 private:
  std::string FieldWords(std::string_view text, std::int64_t value_start) const {
    if ((context_ || bare_context_) && value_start > 0 &&
        value_start <= static_cast<std::int64_t>(text.size())) {
      return SplitIdentifierWords(text.substr(0, static_cast<std::size_t>(value_start)));
    }
    return {};
  }

  // The value alone beside the text searched, to tell whether the field
  // changed a finding.
  struct Alone {
    std::string_view value;
    std::int64_t value_start;
    bool* same;
  };

  // Whether the match `m` of `text` is a finding.
  // Where the line of a table's cell begins and the delimiters before the
  // cell on it, read on from the last cell of the same text rather than from
  // the line's start: a long line of cells is read once.
  struct CellMemo {
    bool set = false;
    std::size_t to = 0, line = 0;  // text[to]'s line begins at `line`.
    std::size_t counted_line = std::string_view::npos, counted_to = 0;
    bool quoted = false;
    std::size_t counts[4] = {};  // Of kCellDelims outside quotes in [line, counted_to).
  };
  static constexpr char kCellDelims[4] = {',', ';', '\t', '|'};

  // What the checks read of one text, for its next match.
  struct TextMemo {
    Base64RunMemo runs;
    TokenHeadMemo heads;
    CellMemo cells;
  };

  // `memo`: what the checks read of this text before.
  bool Accepted(std::string_view text, Span m, const std::string& field_words,
                TextMemo* memo = nullptr) const {
    if (m.end <= m.begin) return false;
    // A phone number's extension glued to it ("212-555-0187x42") ends the
    // number, as a blank would.
    const std::string_view bounded = phone_ && ExtensionAt(text, static_cast<std::size_t>(m.end))
                                         ? text.substr(0, static_cast<std::size_t>(m.end))
                                         : text;
    if (standalone_ &&
        InsideLongerIdentifier(
            bounded, static_cast<std::size_t>(m.begin), static_cast<std::size_t>(m.end),
            memo != nullptr && bounded.size() == text.size() ? &memo->runs : nullptr)) {
      return false;
    }
    // Digits after a country code ("+48 512 345 678") are the national
    // part of a phone number, which the phone detector masks whole with
    // its code: an identity number's layout read there would leave the
    // code showing.
    if (standalone_ && !phone_ &&
        NationalPartOfInternational(text, static_cast<std::size_t>(m.begin),
                                    static_cast<std::size_t>(m.end))) {
      return false;
    }
    if (versions_after_names_ && m.begin >= 2 && text[m.begin - 1] == '-') {
      const char c = text[m.begin - 2];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    }
    const std::string_view found =
        text.substr(static_cast<std::size_t>(m.begin), static_cast<std::size_t>(m.end - m.begin));
    if (validate_ != nullptr && !validate_(found)) return false;
    // A code of letters and digits under a name tools give what they
    // generate; bare digits are judged below by their own names.
    if (!IsBareDigits(found) && IsCode(found) &&
        NamedAsGeneratedValue(text, static_cast<std::size_t>(m.begin),
                              static_cast<std::size_t>(m.end))) {
      return false;
    }
    if (standalone_ && InColourFunction(text, static_cast<std::size_t>(m.begin))) return false;
    if (standalone_ && IsBareDigits(found)) {
      if (InsideKnownIdentifier(text, static_cast<std::size_t>(m.begin),
                                static_cast<std::size_t>(m.end),
                                memo != nullptr ? &memo->heads : nullptr) &&
          !NamedBeforeHash(text, m)) {
        return false;
      }
      if (bare_context_ && (bare_context_below_ == 0 || found.size() < bare_context_below_) &&
          !ContextHit(text, m, field_words, *bare_context_, memo)) {
        return false;
      }
    }
    return !context_ || ContextHit(text, m, field_words, *context_, memo);
  }

  // Whether text[begin, end) follows "+", a country code and one blank,
  // "-" or "." (and no word character before the "+"), and the whole from
  // the "+" is a phone number a numbering plan writes so.
  static bool NationalPartOfInternational(std::string_view text, std::size_t begin,
                                          std::size_t end) {
    if (begin < 1) return false;
    if (text[begin - 1] == '+') {
      // Glued to the "+": the match begins with the country code ("+352
      // 621 123 456"); the number is the run of digit groups from there.
      if (begin >= 2 && IsWordByte(text[begin - 2])) return false;
      const auto digit = [](char c) { return c >= '0' && c <= '9'; };
      std::size_t e = begin;
      while (e < text.size() && e - begin < 24) {
        if (digit(text[e])) {
          ++e;
        } else if ((text[e] == ' ' || text[e] == '-' || text[e] == '.') && e + 1 < text.size() &&
                   digit(text[e + 1])) {
          e += 2;
        } else {
          break;
        }
      }
      return e >= end && PhoneValid(text.substr(begin - 1, e - begin + 1));
    }
    if (begin < 3) return false;
    const char sep = text[begin - 1];
    if (sep != ' ' && sep != '-' && sep != '.') return false;
    std::size_t plus = begin - 1;
    while (plus > 0 && begin - 1 - plus < 4 && text[plus - 1] >= '0' && text[plus - 1] <= '9') {
      --plus;
    }
    const std::size_t code = begin - 1 - plus;
    if (code < 1 || code > 3 || plus == 0 || text[plus - 1] != '+') return false;
    --plus;
    if (plus > 0 && IsWordByte(text[plus - 1])) return false;
    return PhoneValid(text.substr(plus, end - plus));
  }

  // An "x" and one to five digits at text[i], and no word character after
  // them: how an extension is written after a number ("x42").
  static bool ExtensionAt(std::string_view text, std::size_t i) {
    if (i >= text.size() || (text[i] != 'x' && text[i] != 'X')) return false;
    std::size_t e = i + 1;
    while (e < text.size() && e - i <= 5 && text[e] >= '0' && text[e] <= '9') ++e;
    return e > i + 1 && e - i <= 6 && (e == text.size() || !IsWordByte(text[e]));
  }

  // A "#" before digits numbers an issue or a list item, unless a word of
  // this kind's own names the number ("ssn#123456789", "Soc. Sec. #...").
  bool NamedBeforeHash(std::string_view text, Span m) const {
    const auto begin = static_cast<std::size_t>(m.begin);
    if (begin == 0 || text[begin - 1] != '#') return false;
    const std::size_t lo = begin > 13 ? begin - 13 : 0;
    const std::string probe(text.substr(lo, begin - lo));
    for (const RE2* words : {context_.get(), bare_context_.get()}) {
      if (words != nullptr && RE2::PartialMatch(probe, *words)) return true;
    }
    return false;
  }

  // Letters and digits, in groups apart by blanks or dashes at most.
  static bool IsCode(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return IsWordByte(c) || c == ' ' || c == '-'; });
  }

  static bool IsBareDigits(std::string_view s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return !s.empty();
  }

  std::vector<Match> FindWith(std::string_view text, const std::string& field_words,
                              const Alone* alone = nullptr,
                              const TextRanges* ranges = nullptr) const {
    std::vector<Match> out;
    if (text.empty()) return out;
    if (email_) {
      const std::vector<std::pair<std::size_t, std::size_t>> found = FindEmails(*re_, text);
      out.reserve(found.size());
      for (const auto& [begin, end] : found) {
        if (validate_ != nullptr && !validate_(text.substr(begin, end - begin))) continue;
        // Every other match is a finding here: one that begins in the
        // value stands as the value's own.
        if (alone != nullptr && begin < static_cast<std::size_t>(alone->value_start)) {
          *alone->same = false;
        }
        out.push_back({static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end), marker_});
      }
      return out;
    }
    thread_local ThreadKept<TextRanges> own;
    if (ranges == nullptr && digit_run_) DigitRunRanges(text, *reach_, own);
    TextMemo memo, alone_memo;
    const auto visit = [&](const Span m) {
      const bool accepted = Accepted(text, m, field_words, &memo);
      if (alone != nullptr && *alone->same) {
        const Span moved{m.begin - alone->value_start, m.end - alone->value_start};
        *alone->same = moved.begin >= 0 &&
                       Accepted(alone->value, moved, std::string(), &alone_memo) == accepted;
      }
      if (accepted) out.push_back({m.begin, m.end, marker_});
    };
    const MatchReach* reach = ranges == nullptr && reach_ && !digit_run_ ? &*reach_ : nullptr;
    const TextRanges* searched = ranges == nullptr && digit_run_ ? &own : ranges;
    if (phone_ && reach == nullptr) {
      PhoneMatches(text, searched, visit);
      return out;
    }
    ForEachMatch(
        *re_, text, 0, -1,
        [&](const std::vector<Span>& g) {
          visit(g[0]);
          return true;
        },
        reach, nullptr, searched);
    return out;
  }

  // The phone numbers of `text` (in `ranges` when given, which hold them
  // all), as ForEachMatch gives them: a match is never empty, so the next
  // search begins where it ends.
  template <typename Visit>
  void PhoneMatches(std::string_view text, const TextRanges* ranges, const Visit& visit) const {
    std::size_t pos = 0, range = 0, b = 0, e = 0;
    while (true) {
      bool found = false;
      if (ranges == nullptr) {
        found = NextPhoneMatch(*re_, text, pos, text.size(), b, e);
      } else {
        for (; range < ranges->size(); ++range) {
          const auto [lo, hi] = (*ranges)[range];
          if (pos > hi) continue;
          found = NextPhoneMatch(*re_, text, std::max(pos, lo), hi, b, e);
          if (found) break;
        }
      }
      if (!found) return;
      pos = e;
      visit(Span{static_cast<std::ptrdiff_t>(b), static_cast<std::ptrdiff_t>(e)});
    }
  }

  bool ContextHit(std::string_view text, Span m, const std::string& field_words, const RE2& words,
                  TextMemo* memo = nullptr) const {
    const auto w = static_cast<std::ptrdiff_t>(window_);
    const std::ptrdiff_t before = std::max<std::ptrdiff_t>(0, m.begin - w);
    std::ptrdiff_t after =
        std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(text.size()), m.end + w);
    // A word labels a value on its own line or on the lines below it; a
    // word on a later line than the value labels what follows it there
    // ("$ date +%s\n1765257492\naccount work" holds a time, no account).
    if (const void* nl =
            std::memchr(text.data() + m.end, '\n', static_cast<std::size_t>(after - m.end))) {
      after = static_cast<const char*>(nl) - text.data();
    }
    std::string probe = field_words;
    probe.push_back(' ');
    probe.append(SplitIdentifierWords(
        text.substr(static_cast<std::size_t>(before), static_cast<std::size_t>(m.begin - before))));
    probe.push_back(' ');
    probe.append(SplitIdentifierWords(
        text.substr(static_cast<std::size_t>(m.end), static_cast<std::size_t>(after - m.end))));
    if (RE2::PartialMatch(probe, words)) return true;
    // A cell of a delimited table: the header names its column, however
    // far above.
    const auto names = [&](std::string_view name) {
      if (name.empty()) return false;
      const std::string split = SplitIdentifierWords(name);
      return !NamesIds(split) && RE2::PartialMatch(split, words);
    };
    return names(ColumnHeader(text, static_cast<std::size_t>(m.begin),
                              static_cast<std::size_t>(m.end),
                              memo != nullptr ? &memo->cells : nullptr)) ||
           names(InsertedColumn(text, static_cast<std::size_t>(m.begin),
                                static_cast<std::size_t>(m.end)));
  }

  // A column named an id ("Account ID", "account_id") holds identifiers
  // of records, as a value so named does.
  static bool NamesIds(std::string_view words) {
    while (!words.empty() && (words.back() == ' ' || words.back() == 's')) {
      words.remove_suffix(1);
    }
    if (words.size() < 2) return false;
    const std::string_view last = words.substr(words.size() - 2);
    return (last[0] | 0x20) == 'i' && (last[1] | 0x20) == 'd' &&
           (words.size() == 2 || words[words.size() - 3] == ' ');
  }

  // The column an SQL INSERT's column list names for the value text[begin,
  // end) of one of its rows ("INSERT INTO t (id, pesel) VALUES (1,
  // '44051401359')"); empty when the match is no whole value of such a row.
  static std::string_view InsertedColumn(std::string_view text, std::size_t begin,
                                         std::size_t end) {
    constexpr std::size_t kReach = 4096;
    const std::size_t lo = begin > kReach ? begin - kReach : 0;
    std::size_t values = std::string_view::npos;
    for (std::size_t k = begin; k >= lo + 6; --k) {
      if ((text[k - 6] | 0x20) == 'v' && (text[k - 5] | 0x20) == 'a' &&
          (text[k - 4] | 0x20) == 'l' && (text[k - 3] | 0x20) == 'u' &&
          (text[k - 2] | 0x20) == 'e' && (text[k - 1] | 0x20) == 's' &&
          (k - 6 == 0 || !IsWordByte(text[k - 7])) && (k == text.size() || !IsWordByte(text[k]))) {
        values = k - 6;
        break;
      }
    }
    if (values == std::string_view::npos) return {};
    // The column list: the bracket before VALUES.
    std::size_t close = values;
    while (close > 0 && (text[close - 1] == ' ' || text[close - 1] == '\n' ||
                         text[close - 1] == '\r' || text[close - 1] == '\t')) {
      --close;
    }
    if (close == 0 || text[close - 1] != ')') return {};
    const std::size_t open = text.rfind('(', close - 1);
    if (open == std::string_view::npos || close - open > 1024) return {};
    const std::string_view list = text.substr(open + 1, close - 2 - open);
    if (list.find_first_of("'()") != std::string_view::npos) return {};
    // The rows after VALUES, read up to the match: which value holds it.
    std::size_t index = 0, depth = 0;
    char quote = 0;
    bool in_row = false;
    for (std::size_t k = values + 6; k < begin; ++k) {
      const char c = text[k];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        if (!in_row) {
          in_row = true;
          index = 0;
        } else {
          ++depth;
        }
      } else if (c == ')') {
        if (depth > 0) {
          --depth;
        } else {
          in_row = false;
        }
      } else if (c == ',' && in_row && depth == 0) {
        ++index;
      }
    }
    if (!in_row || depth != 0) return {};
    // The match must be the whole value.
    std::size_t b = begin, e = end;
    if (quote != 0) {
      if (b == 0 || text[b - 1] != quote || e >= text.size() || text[e] != quote) return {};
      --b;
      ++e;
    }
    while (b > 0 && text[b - 1] == ' ') --b;
    while (e < text.size() && text[e] == ' ') ++e;
    if (b == 0 || (text[b - 1] != ',' && text[b - 1] != '(') || e >= text.size() ||
        (text[e] != ',' && text[e] != ')')) {
      return {};
    }
    std::size_t cb = 0;
    for (std::size_t k = 0; k < index; ++k) {
      const std::size_t next = list.find(',', cb);
      if (next == std::string_view::npos) return {};
      cb = next + 1;
    }
    const std::size_t ce = std::min(list.find(',', cb), list.size());
    return list.substr(cb, ce - cb);
  }

  // The header cell above the cell text[begin, end) of a table delimited by
  // ",", ";", a tab or "|" (a markdown table), whose rows are the lines
  // that hold the delimiter, up to 64 lines above; empty when the match is
  // no whole cell or its line is the first.
  // A table's rule under its header: three dashes or more, with only bars,
  // plus signs, colons and blanks between ("|---|:--:|", "----+----").
  static bool RuleRow(std::string_view row) {
    std::size_t dashes = 0;
    for (const char c : row) {
      if (c == '-') {
        ++dashes;
      } else if (c != '|' && c != '+' && c != ':' && c != ' ' && c != '\t' && c != '\r') {
        return false;
      }
    }
    return dashes >= 3;
  }

  static std::string_view ColumnHeader(std::string_view text, std::size_t begin, std::size_t end,
                                       CellMemo* memo = nullptr) {
    const auto padding = [](char c) { return c == ' ' || c == '"' || c == '\'' || c == '\r'; };
    std::size_t b = begin, e = end;
    while (b > 0 && padding(text[b - 1])) --b;
    while (e < text.size() && padding(text[e])) ++e;
    const char left = b == 0 ? '\n' : text[b - 1];
    const char right = e >= text.size() ? '\n' : text[e];
    char d = 0;
    for (const char c : {',', ';', '\t', '|'}) {
      if (left == c || right == c) d = c;
    }
    if (d == 0 || (left != d && left != '\n') || (right != d && right != '\n')) return {};
    CellMemo local;
    CellMemo& mm = memo != nullptr ? *memo : local;
    std::size_t line;
    if (mm.set && b >= mm.to) {
      const std::size_t nl = text.substr(mm.to, b - mm.to).rfind('\n');
      line = nl == std::string_view::npos ? mm.line : mm.to + nl + 1;
    } else {
      line = b == 0 ? 0 : text.rfind('\n', b - 1) + 1;  // npos + 1 is 0.
    }
    mm.set = true;
    mm.to = b;
    mm.line = line;
    if (line == 0) return {};
    // The cell's column, counting delimiters outside double quotes.
    if (mm.counted_line != line || mm.counted_to > b) {
      mm.counted_line = line;
      mm.counted_to = line;
      mm.quoted = false;
      std::fill(std::begin(mm.counts), std::end(mm.counts), 0);
    }
    for (; mm.counted_to < b; ++mm.counted_to) {
      const char c = text[mm.counted_to];
      if (c == '"') mm.quoted = !mm.quoted;
      for (int k = 0; k < 4; ++k) mm.counts[k] += c == kCellDelims[k] && !mm.quoted;
    }
    const std::size_t column =
        mm.counts[std::find(std::begin(kCellDelims), std::end(kCellDelims), d) -
                  std::begin(kCellDelims)];
    // Up to the first line of the table, or to the line above its rule:
    // a Markdown or psql table's header is the row just over its dashes,
    // whatever stands above that (a shell line with a pipe, flags ORed
    // with "|" in a trace) is no part of it.
    std::size_t top = line;
    for (int rows = 0; rows < 64 && top > 0 && line - top < 8192; ++rows) {
      const std::size_t above = top - 1 == 0 ? 0 : text.rfind('\n', top - 2) + 1;
      const std::string_view row = text.substr(above, top - 1 - above);
      if (RuleRow(row)) {
        if (above == 0) break;
        const std::size_t header = above - 1 == 0 ? 0 : text.rfind('\n', above - 2) + 1;
        if (text.substr(header, above - 1 - header).find(d) != std::string_view::npos) top = header;
        break;
      }
      if (row.find(d) == std::string_view::npos) break;
      top = above;
    }
    if (top == line) return {};
    const std::size_t top_end = std::min(text.find('\n', top), text.size());
    std::size_t cb = top;
    for (std::size_t k = 0; k < column; ++k) {
      const std::size_t next = text.find(d, cb);
      if (next == std::string_view::npos || next >= top_end) return {};
      cb = next + 1;
    }
    std::size_t ce = std::min(text.find(d, cb), top_end);
    while (cb < ce && padding(text[cb])) ++cb;
    while (ce > cb && padding(text[ce - 1])) --ce;
    return ce - cb <= 64 ? text.substr(cb, ce - cb) : std::string_view();
  }

  bool anchored_;  // A match may depend on where the text begins.
  // Where in a text a match can lie; none: anywhere.
  std::optional<MatchReach> reach_;
  bool digit_run_;  // reach_ is a run of digits: searched in DigitRunRanges.
  bool email_;      // Read by FindEmails.
  bool phone_;      // Read by NextPhoneMatch.
  std::shared_ptr<const SharedScreen> screen_;  // Shared by the detectors compiled together.
  std::size_t slot_;
  std::string name_, marker_;
  std::int64_t priority_;
  std::unique_ptr<RE2> re_;
  Validator validate_;
  std::unique_ptr<RE2> context_;
  std::int64_t window_;
  bool standalone_;
  bool versions_after_names_;
  std::unique_ptr<RE2> bare_context_;  // Null: bare digits need no word.
  std::size_t bare_context_below_;
};

bool IsAlnumByte(char c) { return IsWordByte(c) && c != '_'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text[b] begins the value given to a credential's name: the name,
// then "=" or ":" among blanks and quotes (escaped as JSON in a string
// writes them).
bool AfterCredentialName(std::string_view text, std::size_t b) {
  std::size_t k = b;
  bool assigned = false;
  for (int steps = 0; k > 0 && steps < 8; ++steps) {
    const char c = text[k - 1];
    if (c == '=' || c == ':') {
      if (assigned) return false;
      assigned = true;
    } else if (c != ' ' && c != '\t' && c != '"' && c != '\'' && c != '\\') {
      break;
    }
    --k;
  }
  if (!assigned) return false;
  const std::size_t e = k;
  while (k > 0 && e - k < 64 && (IsWordByte(text[k - 1]) || text[k - 1] == '-')) --k;
  // A registry hands out a UUID as a token (npm's "_authToken", Redis's
  // "authString") as readily as a random string; ids and page tokens are
  // no credentials' names.
  return KindOfCredentialName(text.substr(k, e - k)) != CredentialName::kNone;
}

// Keeps every UUID of a text, of any version, wherever it stands: inside a
// path, a file name (Codex's "rollout-<time>-<uuid>"), a log line. One that
// a letter or digit touches is part of something longer and no UUID; one
// given to a credential's name is that credential.
class UuidGuard final : public Detector, public ValueScopedDetector {
 public:
  std::vector<Match> Find(std::string_view value) const override {
    std::vector<Match> out;
    static constexpr std::size_t kSize = 36;
    static constexpr std::size_t kDashes[] = {8, 13, 18, 23};
    // Every UUID has a dash at its ninth byte: look only there.
    for (std::size_t dash = value.find('-', 8); dash != std::string_view::npos;
         dash = value.find('-', dash + 1)) {
      const std::size_t b = dash - 8;
      if (b + kSize > value.size()) break;
      if (b > 0 && IsAlnumByte(value[b - 1])) continue;
      const std::size_t e = b + kSize;
      if (e < value.size() && IsAlnumByte(value[e])) continue;
      bool uuid = true;
      for (std::size_t i = b, k = 0; i < e && uuid; ++i) {
        if (k < 4 && i - b == kDashes[k]) {
          uuid = value[i] == '-';
          ++k;
        } else {
          uuid = IsHexDigit(value[i]);
        }
      }
      if (!uuid || AfterCredentialName(value, b)) continue;
      out.push_back(
          {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e), std::string(kKeepType)});
      dash = e - 1;
    }
    return out;
  }
  std::string_view Name() const override { return "uuidGuard"; }
  std::int64_t Priority() const override { return kUuidGuardPriority; }
  bool Repeatable() const override { return true; }
  const ValueScopedDetector* value_scoped() const override { return this; }
  bool KeepsOnly() const override { return true; }
};

// The classes of the e-mail expression's bytes, outside ASCII none.
enum EmailByte : std::uint8_t { kLetter = 1, kDomain = 2, kLocal = 4 };
constexpr std::array<std::uint8_t, 256> kEmailBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool domain = letter || (c >= '0' && c <= '9') || c == '.' || c == '-';
    const bool local = domain || c == '_' || c == '%' || c == '+';
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
        (letter ? kLetter : 0) | (domain ? kDomain : 0) | (local ? kLocal : 0));
  }
  return t;
}();
bool IsAsciiLetter(unsigned char c) { return (kEmailBytes[c] & kLetter) != 0; }
bool IsEmailDomainByte(unsigned char c) { return (kEmailBytes[c] & kDomain) != 0; }
bool IsEmailLocalByte(unsigned char c) { return (kEmailBytes[c] & kLocal) != 0; }

enum class EmailSearch { kFound, kNone, kUndecided };

// The first match of kEmailPattern at or after `pos`, read from the "@"
// every match holds (one: neither side holds an "@"). Its start is the
// leftmost one, so it belongs to the first "@" that has a match: the local
// part runs back from the "@" as far as its bytes go (not before `pos`);
// the domain, greedy and then backing off, ends at the last "." of the
// domain's run that has two letters after it and domain bytes before it,
// and takes every letter after that ".". Undecided where a byte outside
// ASCII borders a part: folded, the expression's letters include the long
// s and the Kelvin sign.
EmailSearch NextEmail(std::string_view text, std::size_t pos, std::size_t& begin,
                      std::size_t& end) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t from = pos; from < size;) {
    const void* found = std::memchr(b + from, '@', size - from);
    if (found == nullptr) return EmailSearch::kNone;
    const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - b);
    from = at + 1;
    std::size_t s = at;
    while (s > pos && IsEmailLocalByte(b[s - 1])) --s;
    if (s > pos && b[s - 1] >= 0x80) return EmailSearch::kUndecided;
    if (s == at) continue;
    std::size_t run_end = at + 1;
    while (run_end < size && IsEmailDomainByte(b[run_end])) ++run_end;
    if (run_end < size && b[run_end] >= 0x80) return EmailSearch::kUndecided;
    from = run_end;  // The run holds no "@".
    for (std::size_t dot = run_end; dot-- > at + 2;) {
      if (b[dot] != '.' || dot + 2 >= run_end || !IsAsciiLetter(b[dot + 1]) ||
          !IsAsciiLetter(b[dot + 2])) {
        continue;
      }
      std::size_t e = dot + 3;
      while (e < run_end && IsAsciiLetter(b[e])) ++e;
      begin = s;
      end = e;
      return EmailSearch::kFound;
    }
  }
  return EmailSearch::kNone;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> FindEmails(const re2::RE2& re,
                                                            std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t begin = 0, end = 0;
  for (std::size_t pos = 0; pos < text.size(); pos = end) {
    const EmailSearch next = NextEmail(text, pos, begin, end);
    if (next == EmailSearch::kNone) break;
    if (next == EmailSearch::kUndecided) {
      re2::StringPiece m;
      if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) break;
      begin = static_cast<std::size_t>(m.data() - text.data());
      end = begin + m.size();
    }
    out.emplace_back(begin, end);
  }
  return out;
}

std::optional<std::size_t> FewestDigitsOf(std::string_view pattern) {
  return FewestDigits(pattern).Run();
}

bool InsideLongerIdentifier(std::string_view text, std::size_t begin, std::size_t end,
                            Base64RunMemo* memo) {
  const auto alnum = IsAlnumByte;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // "+" joins too: base64 holds runs that read like a number or an address
  // ("...Kx+363hPxk76Z..."); a phone number's own "+" lies in the match.
  const auto joiner = [](char c) { return c == '-' || c == '_' || c == '.' || c == '+'; };
  const char before = begin > 0 ? text[begin - 1] : '\0';
  const char before2 = begin > 1 ? text[begin - 2] : '\0';
  const char after = end < text.size() ? text[end] : '\0';
  const char after2 = end + 1 < text.size() ? text[end + 1] : '\0';
  if (alnum(before) || alnum(after)) return true;
  if ((joiner(before) && alnum(before2)) || (joiner(after) && alnum(after2))) return true;
  // A ":" or "/" between digits joins a time or a date ("10:31", "2024/05/11").
  const auto digit_joiner = [](char c) { return c == ':' || c == '/'; };
  if ((digit_joiner(before) && digit(before2)) || (digit_joiner(after) && digit(after2))) {
    return true;
  }
  // A device's major number in hex before its minor ("fd:01 3673893", as
  // /proc/*/maps and stat print them): one to three hex digits standing
  // alone before the ":".
  if (before == ':' && begin >= 2) {
    std::size_t k = begin - 1;
    while (k > 0 && begin - 1 - k < 4 && IsHexDigit(text[k - 1])) --k;
    const std::size_t major = begin - 1 - k;
    if (major >= 1 && major <= 3 && (k == 0 || text[k - 1] == ' ' || text[k - 1] == '\t')) {
      return true;
    }
  }
  // Inside base64 ("...wl/18XD4S96uwmSwccPZsr2EVC2mokD/qBz...==") whose
  // padding or "+" tells it from a path.
  const auto b64 = [](char c) { return IsAlnumByte(c) || c == '+' || c == '/' || c == '='; };
  std::size_t lo = begin, hi = end;
  bool marked = false;
  if (memo != nullptr && memo->set && begin >= memo->lo && end <= memo->hi) {
    lo = memo->lo;
    hi = memo->hi;
    marked = memo->marked;
  } else {
    while (lo > 0 && b64(text[lo - 1])) --lo;
    while (hi < text.size() && b64(text[hi])) ++hi;
    const std::string_view run = text.substr(lo, hi - lo);
    marked = !run.empty() && (run.back() == '=' || run.find('+') != std::string_view::npos);
    // Kept only when the match is of the run too: then the run is whole
    // base64 and reads the same from every match inside it.
    if (memo != nullptr && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                       text.begin() + static_cast<std::ptrdiff_t>(end), b64)) {
      *memo = {true, lo, hi, marked};
    }
  }
  if (hi - lo >= end - begin + 20 && marked) return true;
  const std::string_view found = text.substr(begin, end - begin);
  if (found.find('.') != std::string_view::npos &&
      found.find_first_not_of("0123456789.") == std::string_view::npos) {
    // Save the dotted phone numbers no version is written as: North
    // America's layout (NXX.NXX.XXXX) and a first group padded with a zero
    // (France's 06.12.34.56.78).
    const bool north_american = found.size() == 12 && found[3] == '.' && found[7] == '.' &&
                                found.find('.', 8) == std::string_view::npos && found[0] >= '2';
    const bool padded = found.size() > 1 && found[0] == '0' && digit(found[1]);
    if (before != '\0' && std::string_view("=@^~<>").find(before) != std::string_view::npos &&
        !north_american && !padded) {
      return true;
    }
    if (after == '+') return true;
  }
  return false;
}

namespace {

// Whether the twelve digits text[begin, end) are the account of an ARN the
// text holds elsewhere ("arn:aws:sts::123456789012:assumed-role/..."): AWS
// prints the account beside the ARNs that name it ("Account": ...).
bool NamedByArn(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::size_t kAccount = 12;
  constexpr std::size_t kArnReach = 64;  // From "arn:" to the account.
  // Looked for near the number only: a long text of many such numbers
  // would otherwise be read whole for each.
  constexpr std::size_t kNear = 4096;
  if (end - begin != kAccount) return false;
  const std::string_view account = text.substr(begin, kAccount);
  const std::size_t lo = begin > kNear ? begin - kNear : 0;
  const std::string_view near = text.substr(lo, std::min(text.size(), end + kNear) - lo);
  for (std::size_t rel = near.find(account); rel != std::string_view::npos;
       rel = near.find(account, rel + 1)) {
    const std::size_t at = lo + rel;
    if (at == begin || at == 0 || text[at - 1] != ':' || at + kAccount >= text.size() ||
        text[at + kAccount] != ':') {
      continue;
    }
    const std::size_t from = at > kArnReach ? at - kArnReach : 0;
    const std::size_t arn = text.substr(from, at - from).rfind("arn:");
    if (arn == std::string_view::npos) continue;
    const std::string_view between = text.substr(from + arn, at - from - arn);
    if (between.find_first_of(" \t\n\"'") == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool InsideKnownIdentifier(std::string_view text, std::size_t begin, std::size_t end,
                           TokenHeadMemo* memo) {
  const auto bound = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '`' ||
           c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' ||
           // The cells of a CSV file written where "," is the decimal mark:
           // a date's slashes in the cell before are no path's.
           c == ';';
  };
  std::size_t t = begin;
  std::size_t slash = std::string_view::npos;  // The first "/" of the head.
  bool joined = false;
  while (t > 0 && !bound(text[t - 1])) {
    if (memo != nullptr && memo->set && t == memo->to) {
      joined = true;
      break;
    }
    --t;
    if (text[t] == '/') slash = t;
  }
  if (joined) {
    t = memo->start;
    if (memo->slash != std::string_view::npos) slash = memo->slash;
  }
  if (memo != nullptr) *memo = {true, t, begin, slash};
  const std::string_view head = text.substr(t, begin - t);
  // arn:aws:iam::123456789012:role/x, a URL's or a path's segment, ?id=.
  if (head.starts_with("arn:") || slash != std::string_view::npos) return true;
  if (begin > 0 && text[begin - 1] == '#') return true;
  // A value named an id: order_id=, "id": , userId: , ID , and a signed
  // one (a 64-bit hash: "Query Identifier: -3688837632206248567").
  std::size_t k = begin;
  const bool sign = head == "-";
  if (sign) --k;
  const std::size_t value_at = k;
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t' || text[k - 1] == '"' ||
                   text[k - 1] == '\'' || text[k - 1] == ':' || text[k - 1] == '=')) {
    --k;
  }
  if (NamedByArn(text, begin, end)) return true;
  if (k == value_at && !head.empty() && !sign) return false;
  // A number given to a name of a measure ("rx_bytes", "uptime_ns",
  // "totalCount"): a quantity, whatever its check digits say.
  if (k < value_at) {
    const auto name_byte = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '-' || c == '.';
    };
    std::size_t nb = k;
    while (nb > 0 && k - nb < 40 && name_byte(text[nb - 1])) --nb;
    const std::string_view name = text.substr(nb, k - nb);
    std::size_t ws = name.find_last_of("_-.");
    ws = ws == std::string_view::npos ? 0 : ws + 1;
    for (std::size_t q = name.size(); q > ws; --q) {
      if (name[q - 1] >= 'A' && name[q - 1] <= 'Z') {
        ws = q - 1;
        break;
      }
    }
    std::string last(name.substr(ws));
    for (char& c : last) c = static_cast<char>(c | 0x20);
    for (std::string_view m :
         {"bytes", "size", "count", "total", "ns", "nanos", "nano", "ms", "us", "seconds", "offset",
          "length", "len", "seq", "duration", "elapsed", "uptime"}) {
      if (last == m) return true;
    }
    // Or to a name of a moment ("createdAt", "updated_at", "timestamp",
    // "ts"): a count of seconds or milliseconds since the epoch.
    for (std::string_view m : {"at", "time", "timestamp", "ts", "epoch", "millis"}) {
      if (last == m) return true;
    }
    // Or to a name of a digest ("hash": "6419127263843133024", a task's
    // or a query's 64-bit hash): a digest, not a card or an account.
    for (std::string_view m : {"hash", "digest", "checksum", "crc", "fingerprint"}) {
      if (last == m) return true;
    }
  }
  constexpr std::string_view kIdentifier = "identifier";
  if (k >= kIdentifier.size()) {
    bool named = true;
    for (std::size_t n = 0; n < kIdentifier.size() && named; ++n) {
      named = (text[k - kIdentifier.size() + n] | 0x20) == kIdentifier[n];
    }
    if (named) return true;
  }
  if (k >= 1 && (text[k - 1] == 's' || text[k - 1] == 'S')) --k;  // ids
  if (k < 2) return false;
  const char i = text[k - 2], d = text[k - 1];
  if (!((i == 'i' || i == 'I') && (d == 'd' || d == 'D'))) return false;
  const char before = k >= 3 ? text[k - 3] : '\0';
  const bool letter_before = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z');
  return !letter_before || i == 'I';
}

namespace {

// The names tools give the values they generate, folded to small letters
// without separators, as the last part of a name: digests by their kind
// ("pod-template-hash", "controller-revision-hash", "CDHash", "ETag"), the
// ids of builds and of signing teams, revisions and generations.
constexpr WordList kGeneratedValueNames = {
    "hash",    "digest", "checksum",       "shasum",   "etag",
    "buildid", "teamid", "teamidentifier", "revision", "generation",
};

// Directories a build tool names after its build: the segment after one is
// the build's id.
constexpr WordList kBuildIdDirectories = {"_next/static/", "_next/data/"};

// CSS's colour functions: the numbers in their parentheses are a colour's
// channels ("rgb(100 120 130 / 0.5)"), which may read as an identity
// number's groups.
constexpr WordList kColourFunctions = {"rgb(", "rgba(", "hsl(",   "hsla(",  "hwb(",
                                       "lab(", "lch(",  "oklab(", "oklch(", "color("};

// The commands of git's rebase list, each before the commit it acts on at
// the start of its line ("pick 781903d Fix the retry").
constexpr WordList kRebaseCommands = {"pick ", "reword ", "edit ", "squash ", "fixup ", "drop "};

// Whether text[begin, end) is an abbreviated or whole commit id after a
// command of a rebase list that begins its line (or follows a JSON
// string's "\n").
bool RebaseListCommit(std::string_view text, std::size_t begin, std::size_t end) {
  const std::string_view id = text.substr(begin, end - begin);
  if (id.size() < 7 || id.size() > 40 || !std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    return false;
  }
  for (std::string_view command : kRebaseCommands) {
    if (begin < command.size() || text.substr(begin - command.size(), command.size()) != command) {
      continue;
    }
    const std::size_t line = begin - command.size();
    return line == 0 || text[line - 1] == '\n' ||
           (line >= 2 && text[line - 1] == 'n' && text[line - 2] == '\\');
  }
  return false;
}

}  // namespace

bool InColourFunction(std::string_view text, std::size_t begin) {
  std::size_t k = begin;
  while (k > 0 && begin - k < 4 && text[k - 1] == ' ') --k;
  for (std::string_view f : kColourFunctions) {
    if (k >= f.size() && EqualFoldAscii(text.substr(k - f.size(), f.size()), f) &&
        (k == f.size() || !IsAlnumByte(text[k - f.size() - 1]))) {
      return true;
    }
  }
  return false;
}

bool NamedAsGeneratedValue(std::string_view text, std::size_t begin, std::size_t end) {
  if (RebaseListCommit(text, begin, end)) return true;
  for (std::string_view dir : kBuildIdDirectories) {
    if (begin >= dir.size() && text.substr(begin - dir.size(), dir.size()) == dir &&
        (end == text.size() || text[end] == '/')) {
      return true;
    }
  }
  // Back over the quotes, blanks and escapes between the value and the
  // ":" or "=" that gives it its name.
  std::size_t k = begin;
  bool given = false;
  while (k > 0 && begin - k < 8) {
    const char c = text[k - 1];
    if (c == ':' || c == '=') {
      if (given) break;
      given = true;
    } else if (c != ' ' && c != '\t' && c != '"' && c != '\'' && c != '\\') {
      break;
    }
    --k;
  }
  if (!given) return false;
  while (k > 0 && (text[k - 1] == '"' || text[k - 1] == '\'' || text[k - 1] == '\\')) --k;
  std::string name;
  for (std::size_t b = k; b > 0 && k - b < 40; --b) {
    const char c = text[b - 1];
    if (IsAlnumByte(c)) {
      name.insert(name.begin(), static_cast<char>(c | 0x20));
    } else if (c != '-' && c != '_' && c != '.') {
      break;
    }
  }
  for (std::string_view n : kGeneratedValueNames) {
    if (name.ends_with(n)) return true;
  }
  return false;
}

std::string SplitIdentifierWords(std::string_view text) {
  if (text.empty()) return std::string();
  std::string out;
  out.reserve(text.size() + 8);
  const auto lower_or_digit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] == '_' ? ' ' : text[i];
    out.push_back(c);
    // "([a-z0-9])([A-Z])" replaced left to right without overlap: a pair
    // consumed by one replacement cannot start the next.
    if (lower_or_digit(text[i]) && i + 1 < text.size() && upper(text[i + 1])) {
      out.push_back(' ');
      out.push_back(text[i + 1]);
      ++i;
    }
  }
  return out;
}

const std::vector<EntitySpec>& DefaultEntitySpecs() {
  static const auto* specs = new std::vector<EntitySpec>{
      {.name = "email",
       .entity_type = "EMAIL_ADDRESS",
       .priority = 1100,
       .source = R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})",
       .validate = EmailDomainValid},
      {.name = "url",
       .entity_type = "URL",
       .priority = 1095,
       .source = R"(\bhttps?://[^\s<>"'`)\]]+)"},
      // Groups in one case: a short word after the last group ("... 6015
      // for the record") is no group of the number.
      {.name = "iban",
       .entity_type = "IBAN_CODE",
       .priority = 1092,
       .source =
           R"(\b[A-Z]{2}\d{2}(?:[A-Z0-9]{11,30}|(?-i:(?:[ _\-][A-Z0-9]{4}){2,7}(?:[ _\-][A-Z0-9]{1,3})?)|(?:[ _][a-z0-9]{4}){2,7}(?:[ _][a-z0-9]{1,3})?)\b)",
       .validate = IbanValid},
      {.name = "creditCard",
       .entity_type = "CREDIT_CARD",
       .priority = 1090,
       .source = R"(\b(?:\d[-_/.\x{00a0} ]?){12,18}\d\b)",
       .validate = CardValid,
       .standalone = true},
      {.name = "macAddress",
       .entity_type = "MAC_ADDRESS",
       .priority = 1088,
       .source =
           R"(\b(?:[0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}\b|\b(?:[0-9A-Fa-f]{4}\.){2}[0-9A-Fa-f]{4}\b)"},
      {.name = "cryptoWallet",
       .entity_type = "CRYPTO",
       .priority = 1085,
       .source = R"(\b(?:0x[a-fA-F0-9]{40}|bc1[a-z0-9]{25,39}|[13][a-km-zA-HJ-NP-Z1-9]{25,39})\b)",
       .case_sensitive = true,
       .validate = WalletValid,
       .standalone = true},
      {.name = "ipv6",
       .entity_type = "IP_ADDRESS",
       .priority = 1058,
       .source =
           R"(\b(?:[A-Fa-f0-9]{1,4}:){7}[A-Fa-f0-9]{1,4}\b|\b(?:[A-Fa-f0-9]{1,4}:){1,7}:(?:[A-Fa-f0-9]{1,4}:){0,6}[A-Fa-f0-9]{0,4}\b)",
       .validate = Ipv6Personal},
      {.name = "ipv4",
       .entity_type = "IP_ADDRESS",
       .priority = 1056,
       .source = R"(\b(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)\b)",
       .validate = Ipv4Personal,
       .versions_after_names = true},
      {.name = "phoneNumber",
       .entity_type = "PHONE_NUMBER",
       .priority = 1030,
       .source = kPhonePattern,
       .validate = PhoneValid,
       .standalone = true},
      {.name = "itFiscalCode",
       .entity_type = "IT_FISCAL_CODE",
       .priority = 1082,
       .source = R"(\b[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\b)",
       .validate = ItFiscalCodeValid,
       .standalone = true},
      {.name = "indiaAadhaar",
       .entity_type = "IN_AADHAAR",
       .priority = 1080,
       .source = R"(\b[2-9]\d{3}[ -]?\d{4}[ -]?\d{4}\b)",
       .validate = AadhaarValid,
       .standalone = true,
       .bare_context = {"aadhaar", "aadhar", "uid", "uidai", "आधार"}},
      {.name = "australiaAbn",
       .entity_type = "AU_ABN",
       .priority = 1078,
       .source = R"(\b\d{2}[ -]?\d{3}[ -]?\d{3}[ -]?\d{3}\b)",
       .validate = AustraliaAbnValid,
       .standalone = true,
       .bare_context = {"abn", "business number"}},
      {.name = "australiaMedicare",
       .entity_type = "AU_MEDICARE",
       .priority = 1076,
       .source = R"(\b[2-6]\d{3}[ -]?\d{5}[ -]?\d\b)",
       .validate = AustraliaMedicareValid,
       .standalone = true,
       .bare_context = {"medicare"}},
      {.name = "ukNhs",
       .entity_type = "UK_NHS",
       .priority = 1074,
       .source = R"(\b\d{3}[ -]?\d{3}[ -]?\d{4}\b)",
       .validate = UkNhsValid,
       .standalone = true,
       .bare_context = {"nhs", "health service"}},
      {.name = "singaporeNric",
       .entity_type = "SG_NRIC_FIN",
       .priority = 1072,
       .source = R"(\b[STFGstfg]\d{7}[A-Za-z]\b)",
       .validate = SingaporeNricValid,
       .standalone = true},
      {.name = "fiPersonalIdentityCode",
       .entity_type = "FI_PERSONAL_IDENTITY_CODE",
       .priority = 1071,
       .source = R"(\b\d{6}[-+YXWVUABCDEF]\d{3}[0-9A-Y]\b)",
       .validate = FiPicValid,
       .standalone = true},
      {.name = "indiaPan",
       .entity_type = "IN_PAN",
       .priority = 1070,
       .source = R"(\b[A-Z]{5}\d{4}[A-Z]\b)",
       .standalone = true},
      {.name = "spainNie",
       .entity_type = "ES_NIE",
       .priority = 1068,
       .source = R"(\b[XYZ][- ]?\d{7}[- ]?[A-Za-z]\b)",
       .validate = SpainNieValid,
       .standalone = true},
      {.name = "spainDni",
       .entity_type = "ES_NIF",
       .priority = 1066,
       .source = R"(\b\d{8}[- ]?[A-Za-z]\b)",
       .validate = SpainDniValid,
       .standalone = true},
      {.name = "ukNino",
       .entity_type = "UK_NINO",
       .priority = 1064,
       .source = R"(\b[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z][ ]?\d{2}[ ]?\d{2}[ ]?\d{2}[ ]?[A-D]\b)",
       .validate = UkNinoValid,
       .standalone = true},
      {.name = "usSsn",
       .entity_type = "US_SSN",
       .priority = 1060,
       .source =
           R"(\b\d{3}[-_/.\x{00a0}\x{2013}\x{2014} ]\d{2}[-_/.\x{00a0}\x{2013}\x{2014} ]\d{4}\b|[\x{ff10}-\x{ff19}]{3}[-_/.\x{00a0}\x{2013}\x{2014} ][\x{ff10}-\x{ff19}]{2}[-_/.\x{00a0}\x{2013}\x{2014} ][\x{ff10}-\x{ff19}]{4})",
       .validate = UsSsnValid,
       .standalone = true},
      {.name = "krRrn",
       .entity_type = "KR_RRN",
       .priority = 1053,
       .source = R"(\b\d{6}-?\d{7}\b)",
       .validate = KrRrnValid,
       .standalone = true,
       .bare_context = {"rrn", "resident registration", "주민등록번호", "주민번호", "주민등록"}},
      {.name = "usNpi",
       .entity_type = "US_NPI",
       .priority = 1052,
       .source = R"(\b\d{10}\b)",
       .validate = UsNpiValid,
       .standalone = true,
       .bare_context = {"npi", "provider"}},
      {.name = "canadaSin",
       .entity_type = "CA_SIN",
       .priority = 1050,
       .source = R"(\b\d{3}[ -]?\d{3}[ -]?\d{3}\b)",
       .validate = LuhnDigitsValid,
       .standalone = true,
       .bare_context = {"sin", "social insurance", "nas", "assurance sociale"}},
      {.name = "plPesel",
       .entity_type = "PL_PESEL",
       .priority = 1049,
       .source = R"(\b\d{11}\b)",
       .validate = PlPeselValid,
       .standalone = true,
       .bare_context = {"pesel"}},
      {.name = "australiaTfn",
       .entity_type = "AU_TFN",
       .priority = 1048,
       .source = R"(\b\d{3}[ -]?\d{3}[ -]?\d{3}\b)",
       .validate = AustraliaTfnValid,
       .standalone = true,
       .bare_context = {"tfn", "tax file"}},
      {.name = "sePersonnummer",
       .entity_type = "SE_PERSONNUMMER",
       .priority = 1047,
       .source = R"(\b\d{6}[-+]?\d{4}\b|\b(?:18|19|20)\d{6}[-+]?\d{4}\b)",
       .validate = SePersonnummerValid,
       .standalone = true,
       .bare_context = {"personnummer", "personnr", "pnr", "personal identity",
                        "samordningsnummer"},
       .bare_context_below = 11},
      {.name = "usBankRouting",
       .entity_type = "US_ABA_ROUTING",
       .priority = 1040,
       .source = R"(\b\d{9}\b)",
       .validate = AbaRoutingValid,
       .standalone = true,
       .bare_context = {"routing", "aba", "rtn", "transit"}},
      {.name = "usSsnCompact",
       .entity_type = "US_SSN",
       .priority = 1061,
       .source = R"(\b[0-9]{9}\b|[\x{ff10}-\x{ff19}]{9})",
       .marker = "usSsn",
       .validate = UsSsnValid,
       .context = {"ssn", "social security", "social", "ss#", "ssn#", "soc sec", "soc. sec.",
                   "socsec", "ss no", "ss no."},
       .standalone = true},
      {.name = "usItin",
       .entity_type = "US_ITIN",
       .priority = 1059,
       .source = R"(\b9\d{2}[- ]?(?:5[0-9]|6[0-5]|7\d|8[0-8]|9[0-2]|9[4-9])[- ]?\d{4}\b)",
       .standalone = true,
       .bare_context = {"itin", "individual taxpayer", "taxpayer identification"}},
      {.name = "ukPostcode",
       .entity_type = "UK_POSTCODE",
       .priority = 1045,
       .source = R"(\b[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}\b)",
       .context = {"postcode", "post code", "postal", "address", "zipcode", "zip code"}},
      {.name = "passport",
       .entity_type = "US_PASSPORT",
       .priority = 1035,
       .source = R"(\b[A-Z]?\d{8,9}\b)",
       .context = {"passport"},
       .standalone = true},
      // A passport's machine-readable zone (the second line of TD3): its
      // four check digits let it stand without a naming word.
      {.name = "passportMrz",
       .entity_type = "US_PASSPORT",
       .priority = 1036,
       .source = R"(\b[A-Z0-9<]{9}[0-9][A-Z<]{3}[0-9]{7}[MFX<][0-9]{7}[A-Z0-9<]{14}[0-9<][0-9]\b)",
       .marker = "passport",
       .case_sensitive = true,
       .validate = PassportMrzValid},
      {.name = "driverLicense",
       .entity_type = "US_DRIVER_LICENSE",
       .priority = 1025,
       .source = R"(\b[A-Z]{1,2}\d{5,12}\b)",
       .context = {"driver", "license", "licence", "driving", "dl"},
       .standalone = true},
      {.name = "bankAccount",
       .entity_type = "US_BANK_NUMBER",
       .priority = 1020,
       .source = R"(\b\d{8,17}\b)",
       // The word for an account in the languages of the bank's customers.
       .context = {"account",        "acct",       "bank",       "a/c",   "konto",    "kontonummer",
                   "kontonr",        "compte",     "cuenta",     "conto", "conta",    "rekening",
                   "rekeningnummer", "rekeningnr", "tilinumero", "tili",  "счёт",     "счет",
                   "口座番号",       "口座",       "账号",       "帐号",  "계좌번호", "계좌"},
       .standalone = true},
  };
  return *specs;
}

Result<std::vector<std::shared_ptr<const Detector>>> CompileEntitySpecs(
    const std::vector<EntitySpec>& specs) {
  RE2::Options options;
  options.set_log_errors(false);
  std::vector<std::string> sources;
  for (const EntitySpec& spec : specs) {
    sources.push_back(spec.case_sensitive ? std::string(spec.source)
                                          : "(?i)" + std::string(spec.source));
  }
  std::vector<std::unique_ptr<RE2>> compiled;
  std::vector<std::unique_ptr<RE2>> contexts, bares;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const EntitySpec& spec = specs[i];
    auto re = std::make_unique<RE2>(sources[i], options);
    if (!re->ok()) {
      return Status(fmt::format("redact: entity {} source not RE2-compilable: {}", Quote(spec.name),
                                re->error()));
    }
    const auto words_of = [&](const std::vector<std::string_view>& list) {
      std::string words;
      for (std::string_view w : list) {
        if (!words.empty()) words.push_back('|');
        words.append(RE2::QuoteMeta(re2::StringPiece(w.data(), w.size())));
      }
      return std::make_unique<RE2>("(?i)(?:^|\\W)(?:" + words + ")(?:\\W|$)", options);
    };
    std::unique_ptr<RE2> context, bare;
    if (!spec.context.empty()) context = words_of(spec.context);
    if (!spec.bare_context.empty()) bare = words_of(spec.bare_context);
    for (const RE2* c : {context.get(), bare.get()}) {
      if (c != nullptr && !c->ok()) {
        return Status(fmt::format("redact: entity {} context not RE2-compilable: {}",
                                  Quote(spec.name), c->error()));
      }
    }
    compiled.push_back(std::move(re));
    contexts.push_back(std::move(context));
    bares.push_back(std::move(bare));
  }
  // E-mail addresses stay out of the screen: on text full of addresses
  // the automaton of every other expression costs half as much per byte
  // without theirs.
  std::vector<std::string> screened;
  std::vector<std::optional<std::size_t>> slots(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (ReadsEmailsFromAt(specs[i], sources[i])) continue;
    slots[i] = screened.size();
    screened.push_back(sources[i]);
  }
  auto screen = std::make_shared<const EntityScreen>(screened);
  std::vector<std::shared_ptr<const Detector>> out;
  out.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    out.push_back(std::make_shared<EntityDetector>(
        specs[i], std::move(compiled[i]), std::move(contexts[i]), std::move(bares[i]),
        slots[i] ? screen : nullptr, slots[i].value_or(0)));
  }
  return out;
}

std::shared_ptr<const Detector> NewUuidGuardDetector() { return std::make_shared<UuidGuard>(); }

}  // namespace tolvin::redact
