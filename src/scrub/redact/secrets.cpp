// The secret-rule detector: the betterleaks corpus and the overlay, each rule
// a named RE2 expression behind a keyword prefilter.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <toml++/toml.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/format.h"
#include "base/strings.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/fold_eight.h"
#include "scrub/redact/regex.h"
#include "scrub/redact/rule_checks.h"
#include "scrub/redact/suffix_cache.h"
#include "scrub/redact/thread_buffers.h"
#include "scrub/redact/triggers.h"
#include "scrub/redact/weigh_sixteen.h"

namespace tolvin::redact {
namespace {

struct RawRule {
  std::string id;
  std::string regex;
  std::vector<std::string> keywords;
  int secret_group = 0;  // 0: the first group.
};

// What searching with a rule takes: its compiled expression and what every
// match of it needs, read from the expression.
struct RuleMatcher {
  std::unique_ptr<RE2> re;  // Null: the expression did not compile, for `error`.
  std::string error;
  // Bytes one of which every match holds (RequiredBytes); none: no such set.
  std::optional<std::bitset<256>> required;
  // Sets each of which every match holds a byte of (RequiredByteSets).
  std::vector<std::bitset<256>> required_sets;
  // Long runs every match holds (RequiredRuns), such as a secret of forty
  // characters of one class: most texts a keyword lets the rule run on have
  // none that long.
  std::vector<RequiredRun> required_runs;
  // Where in a text a match can lie (MatchReachOf); none: anywhere.
  std::optional<MatchReach> reach;
  // The expression after a lazy leading repetition (AfterLazyPrefix), for
  // reading a match's groups; null: none.
  std::unique_ptr<RE2> rest;
  // The rest without upper bounds (NewUnboundedMatcher), for reading its
  // groups with a smaller program; compiled at the first match whose
  // groups are read, as most rules never match. Null with no rest.
  struct Unbounded {
    std::string rest;
    RE2::Options options;
    std::once_flag once;
    std::unique_ptr<const UnboundedMatcher> matcher;  // Null: none.

    const UnboundedMatcher* Get() {
      std::call_once(once, [this] { matcher = NewUnboundedMatcher(rest, options); });
      return matcher.get();
    }
  };
  std::unique_ptr<Unbounded> unbounded;
  // The search from where the rest's strings stand (NewLeadSearch), for a
  // text without the characters that fold to ASCII letters; null: none.
  std::unique_ptr<const LeadSearch> lead;
  // Without a reach: the expression's screen (ScreenOf) and its lead; null:
  // none.
  std::unique_ptr<RE2> screen;
  ScreenedSearch screened;
  // The one group spans every match (GroupIsWholeMatch): a match's bounds
  // are its group's, and RE2 need not read the group apart.
  bool group_is_match = false;
};

RuleMatcher NewRuleMatcher(const std::string& regex) {
  RE2::Options options;
  options.set_log_errors(false);
  RuleMatcher m;
  m.re = std::make_unique<RE2>(regex, options);
  if (!m.re->ok()) {
    m.error = m.re->error();
    m.re.reset();
    return m;
  }
  m.group_is_match = m.re->NumberOfCapturingGroups() == 1 && GroupIsWholeMatch(regex);
  m.required = RequiredBytes(regex);
  m.required_sets = RequiredByteSets(regex);
  // Shorter runs are in most texts, and looking for them costs a pass.
  constexpr std::size_t kShortestRun = 16;
  m.required_runs = RequiredRuns(regex, kShortestRun);
  m.reach = LiteralReachOf(regex);
  if (!m.reach) m.reach = MatchReachOf(regex);
  if (!m.reach) {
    if (std::optional<MatchScreen> screen = ScreenOf(regex)) {
      m.screen = std::make_unique<RE2>(screen->pattern, options);
      if (!m.screen->ok()) m.screen.reset();
      m.screened = {m.screen.get(), screen->lead};
    }
  }
  if (std::optional<std::string> rest = AfterLazyPrefix(regex)) {
    m.rest = std::make_unique<RE2>(*rest, options);
    if (!m.rest->ok() || m.rest->NumberOfCapturingGroups() != m.re->NumberOfCapturingGroups()) {
      m.rest.reset();
    } else {
      m.unbounded = std::make_unique<RuleMatcher::Unbounded>();
      m.unbounded->rest = *rest;
      m.unbounded->options = options;
      m.lead = NewLeadSearch(regex, m.rest.get(), options);
    }
  }
  return m;
}

struct CompiledRule {
  std::string id;
  std::string regex;
  int group = 1;              // The group that holds the secret.
  RuleCheck check = nullptr;  // Reads each match before it counts.
  bool always = false;        // No keywords, or an empty one: the rule always runs.
  std::vector<int> words;     // Indexes into KeywordIndex::words.
  // A match may depend on where the text begins (MayAnchorAtStart).
  bool anchored = false;
  // The keywords that are the strings the rest of its expression begins
  // with (LeadingStrings after AfterLazyPrefix), when each is one; empty:
  // not so.
  std::vector<int> lead_words;
  // Built on the rule's first search (or with the rule, where compile
  // errors must be told at once): most texts let only a few of the rules
  // run, so a process compiles only the rules its texts call for. Written
  // once, under RuleSet::build.
  std::unique_ptr<std::atomic<const RuleMatcher*>> matcher =
      std::make_unique<std::atomic<const RuleMatcher*>>(nullptr);
  mutable std::unique_ptr<const RuleMatcher> owned;
};

// Which bytes a text holds, read only as far as a question needs. Most
// rules that need one of a few bytes (the "=", ":" or "," of an assignment)
// find one in a text's first lines; a text is read whole only for a set it
// lacks, and never twice: what was read stays known.
class ByteCensus {
 public:
  explicit ByteCensus(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  // Whether the text holds some byte of `set`.
  bool Any(const std::bitset<256>& set) {
    for (;;) {
      if ((set & known_).any()) return true;
      if (read_ == n_) return false;
      // Stretches that double: a set the text lacks costs a few tests of
      // what is known, not one a stretch of fixed length.
      ReadUpTo(std::min(n_, read_ + std::max<std::size_t>(kFirst, read_)));
    }
  }

 private:
  static constexpr std::size_t kFirst = 128;

  void ReadUpTo(std::size_t to) {
    const unsigned char* p = p_;
    std::size_t i = read_;
    // Eight bytes a step: the loop's own count and test cost as much as a
    // byte's store.
    for (; i + 8 <= to; i += 8) {
      seen_[p[i]] = true;
      seen_[p[i + 1]] = true;
      seen_[p[i + 2]] = true;
      seen_[p[i + 3]] = true;
      seen_[p[i + 4]] = true;
      seen_[p[i + 5]] = true;
      seen_[p[i + 6]] = true;
      seen_[p[i + 7]] = true;
    }
    for (; i < to; ++i) seen_[p[i]] = true;
    read_ = to;
    std::bitset<256> out;
#if defined(__SSE2__)
    // Sixty-four flags to a word of bits, by four compares, not a bit at a
    // time.
    const __m128i none = _mm_setzero_si128();
    for (std::size_t w = 0; w < 4; ++w) {
      std::uint64_t bits = 0;
      for (std::size_t q = 0; q < 4; ++q) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(seen_.data() + 64 * w + 16 * q));
        const auto absent = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none)));
        bits |= static_cast<std::uint64_t>(~absent & 0xFFFFu) << (16 * q);
      }
      out |= std::bitset<256>(bits) << (64 * w);
    }
#else
    for (std::size_t b = 0; b < seen_.size(); ++b) out[b] = seen_[b];
#endif
    known_ = out;
  }

  const unsigned char* p_;
  std::size_t n_;
  std::size_t read_ = 0;          // Bytes [0, read_) are in seen_ and known_.
  std::array<bool, 256> seen_{};  // Of the bytes read.
  std::bitset<256> known_;        // seen_ as bits.
};

// Finds which of a fixed set of lower-case keywords occur in a text, in one
// pass: a bit per two-byte prefix, then the few keywords behind it. Only the
// prefixes that start a keyword (a few hundred of the 65,536) have a list;
// a small number per prefix says which. When every keyword has at least
// three bytes, a bit per hashed three-byte prefix is tested first: in prose
// most two-byte prefixes ("re", "to", "pa") start some keyword, few
// three-byte ones do.
class KeywordIndex {
 public:
  int Add(const std::string& word) {
    auto [it, inserted] = ids_.emplace(word, static_cast<int>(words_.size()));
    if (!inserted) return it->second;
    words_.push_back(word);
    wanted_.push_back(0);
    min_size_ = std::min(min_size_, word.size());
    if (word.size() >= 4) {
      std::uint32_t four;
      std::memcpy(&four, word.data(), 4);
      quad_[QuadSlot(four | 0x20202020)] = 1;
    }
    if (word.size() >= 5) quint_[QuintSlot(word.data())] = 1;
    if (word.size() >= 3) {
      const std::size_t at = TriSlotOf(word.data());
      std::uint8_t& slot = tri_[at];
      slot = std::max(slot, word.size() >= 5   ? kFiveBehind
                            : word.size() == 4 ? kFourBehind
                                               : kThreeBehind);
      if (by_tri_slot_[at] == 0) {
        by_tri_.emplace_back();
        by_tri_slot_[at] = static_cast<std::uint16_t>(by_tri_.size());
      }
      by_tri_[by_tri_slot_[at] - 1u].push_back(HeadEntry(word, it->second));
    }
    if (word.size() >= 2) {
      const unsigned key = Key(word.data());
      if (!heads_.test(key)) {
        heads_.set(key);
        slot_[key] = static_cast<std::uint16_t>(by_head_.size());
        by_head_.emplace_back();
      }
      by_head_[slot_[key]].push_back(HeadEntry(word, it->second));
    } else {
      single_.push_back(it->second);
    }
    return it->second;
  }

  std::size_t size() const { return words_.size(); }
  // Marks a word whose every occurrence Scan tells.
  void Want(int w) { wanted_[static_cast<std::size_t>(w)] = 1; }
  // The word's id, or -1.
  int Find(const std::string& word) const {
    const auto it = ids_.find(word);
    return it == ids_.end() ? -1 : it->second;
  }
  // Whether Scan takes the three-byte filter, and can tell last positions.
  bool filtered() const { return min_size_ >= 3; }

  // Appends to `found` each keyword found in `text` folded by Fold (ASCII
  // letters to lower case), once, which equals LowerForKeywords(text) for a
  // text without the two characters that fold to longer or shorter ASCII.
  // `seen` has size() entries, all 0, and is left so. With `last_at`
  // (size() entries; REQUIRES: filtered()), sets the start of each found
  // keyword's last occurrence.
  // With `every`, appends each occurrence of a word marked by Want, by
  // position.
  void Scan(std::string_view text, std::vector<int>& found, std::vector<char>& seen,
            std::vector<std::size_t>* last_at = nullptr,
            std::vector<std::pair<std::size_t, int>>* every = nullptr) const {
    const std::size_t first = found.size();
    const char* p = text.data();
    const std::size_t n = text.size();
    // The text by value: a reference would keep it in memory through the
    // filter loop below.
    const auto try_entries = [&, p, n](std::size_t i, const std::vector<Entry>& entries) {
      const auto take = [&](int w) {
        const auto at = static_cast<std::size_t>(w);
        if (!seen[at]) {
          seen[at] = 1;
          found.push_back(w);
        }
        if (last_at != nullptr) (*last_at)[at] = i;
        if (every != nullptr && wanted_[at]) every->emplace_back(i, w);
      };
      if (n - i >= 8) {
        // Eight bytes folded at once, and each word's first eight (or all)
        // compared with them in one step.
        std::uint64_t eight;
        std::memcpy(&eight, p + i, 8);
        eight = FoldEight(eight);
        for (const Entry& e : entries) {
          if ((eight & e.mask) != e.prefix) continue;
          const auto at = static_cast<std::size_t>(e.word);
          if (seen[at] && last_at == nullptr && (every == nullptr || !wanted_[at])) continue;
          if (e.size <= 8 || (e.size <= n - i && FoldedEqual(p + i, words_[at]))) take(e.word);
        }
        return;
      }
      // The byte after the head, or 0 (which no word of three bytes or
      // more has there).
      const unsigned char third = i + 2 < n ? Fold(static_cast<unsigned char>(p[i + 2])) : 0;
      for (const Entry& e : entries) {
        const auto at = static_cast<std::size_t>(e.word);
        if (e.size >= 3 && e.third != third) continue;
        if ((!seen[at] || last_at != nullptr || (every != nullptr && wanted_[at])) &&
            e.size <= n - i && FoldedEqual(p + i, words_[at])) {
          take(e.word);
        }
      }
    };
    if (min_size_ >= 3) {
      // Each position's slot is computed apart from the others' (sixteen at
      // a time), so no step waits for the one before, and the slot is a
      // whole byte, so a position ruled out costs a few instructions. Most
      // that pass start a word that begins as a keyword does ("facebook",
      // "test_" before "factor" and "tests"): where every keyword behind
      // the slot has four bytes or more, their hashed four-byte prefixes
      // (five-byte, where every one has five or more) rule those out before
      // the lists.
      // Position k, whose slot in tri_ is `slot` and holds `behind` (not 0).
      const auto at_set = [&](std::size_t k, std::size_t slot, std::uint8_t behind) {
        if (behind == kFiveBehind) {
          // No word of five bytes or more fits in the last four.
          if (n - k < 5 || quint_[QuintSlot(p + k)] == 0) return;
        } else if (behind == kFourBehind) {
          std::uint32_t four;
          std::memcpy(&four, p + k, 4);
          if (quad_[QuadSlot(four | 0x20202020)] == 0) return;
        }
        // The words whose first three bytes hash here: fewer than those of
        // the first two bytes, and every word that begins at k among them.
        try_entries(k, by_tri_[by_tri_slot_[slot] - 1u]);
      };
      std::size_t i = 0;
#if defined(__SSE2__)
      // Few positions have a slot set (one in twenty in prose and code):
      // the slots of sixteen positions come from three loads and a few
      // multiplies, four positions are ruled out together, and in a group
      // that is not, only the positions whose slot is set are read further.
      // The last position of a block reads four bytes (the quad test).
      // The slots are those of the shared word walk's hash (the walk of
      // this text, made for the word-reading detectors anyway), shifted down
      // to tri_'s size, for a text it remembers.
      const std::uint16_t* walked =
          n <= TriggerIndex::kMostRemembered ? TriggerIndex::PositionSlots(text) : nullptr;
      alignas(16) std::uint16_t slots[16];
      // One loop for each source of the slots, so that a block's steps hold
      // no test of which it is, and the four groups of a block written out,
      // so that none holds a count of its own: a block costs about fifty
      // instructions, most of them the sixteen table reads.
      const auto blocks = [&](auto slots_of) {
        for (; i + 16 + 3 <= n; i += 16) {
          slots_of(i);
#pragma GCC unroll 4
          for (std::size_t g = 0; g < 16; g += 4) {
            const std::uint8_t t0 = tri_[slots[g]], t1 = tri_[slots[g + 1]];
            const std::uint8_t t2 = tri_[slots[g + 2]], t3 = tri_[slots[g + 3]];
            if ((t0 | t1 | t2 | t3) == 0) continue;
            if (t0 != 0) at_set(i + g, slots[g], t0);
            if (t1 != 0) at_set(i + g + 1, slots[g + 1], t1);
            if (t2 != 0) at_set(i + g + 2, slots[g + 2], t2);
            if (t3 != 0) at_set(i + g + 3, slots[g + 3], t3);
          }
        }
      };
      if (walked != nullptr) {
        blocks([&](std::size_t at) {
          for (std::size_t h = 0; h < 16; h += 8) {
            _mm_store_si128(
                reinterpret_cast<__m128i*>(slots + h),
                _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(walked + at + h)),
                               16 - kTriBits));
          }
        });
      } else {
        blocks([&](std::size_t at) {
          WeighSixteen<16 - kTriBits>(p + at, TriggerIndex::kSlotWeights, slots);
        });
      }
#endif
      for (; i + 3 < n; ++i) {
        const std::size_t slot = TriSlotOf(p + i);
        if (tri_[slot] != 0) at_set(i, slot, tri_[slot]);
      }
      if (i + 2 < n) {
        const std::size_t slot = TriSlotOf(p + i);
        if (tri_[slot] != 0) try_entries(i, by_tri_[by_tri_slot_[slot] - 1u]);
      }
    } else {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const unsigned key = FoldedKey(p + i);
        if (heads_.test(key)) try_entries(i, by_head_[slot_[key]]);
      }
      for (int w : single_) {
        const auto c = static_cast<unsigned char>(words_[static_cast<std::size_t>(w)][0]);
        for (std::size_t i = 0; i < n; ++i) {
          if (Fold(static_cast<unsigned char>(p[i])) == c) {
            seen[static_cast<std::size_t>(w)] = 1;
            found.push_back(w);
            break;
          }
        }
      }
    }
    for (std::size_t k = first; k < found.size(); ++k) seen[static_cast<std::size_t>(found[k])] = 0;
  }

  static unsigned char Fold(unsigned char c) { return kFold[c]; }

 private:
  static constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
      t[static_cast<std::size_t>(c)] =
          static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return t;
  }();
  static unsigned Key(const char* p) {
    return static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8 |
           static_cast<unsigned char>(p[1]);
  }
  static unsigned FoldedKey(const char* p) {
    return static_cast<unsigned>(Fold(static_cast<unsigned char>(p[0]))) << 8 |
           Fold(static_cast<unsigned char>(p[1]));
  }
  // A three-byte prefix's slot in tri_, or a four-byte one's in quad_.
  static constexpr int kTriBits = 14;
  // The three bytes at p, each with its 0x20 bit set (ASCII letters of
  // either case give the same slot, as do a few other pairs of bytes, "@"
  // and "`", which only lets a few more positions through to the exact
  // test), weighted and summed in sixteen bits as the shared word walk
  // hashes them (TriggerIndex::Slot), its top bits: the walk of a text
  // gives every position's slot.
  static std::size_t TriSlotOf(const char* p) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      sum += (static_cast<std::uint32_t>(static_cast<unsigned char>(p[k])) | 0x20) *
             TriggerIndex::kSlotWeights[k];
    }
    return (sum & 0xFFFF) >> (16 - kTriBits);
  }
  // Four bytes as read from memory, each with its 0x20 bit set, hashed.
  static std::size_t QuadSlot(std::uint32_t four) {
    constexpr std::uint32_t kMultiplier = 2654435761u;
    return (four * kMultiplier) >> (32 - kTriBits);
  }
  // The five bytes at p, each with its 0x20 bit set, hashed.
  static std::size_t QuintSlot(const char* p) {
    std::uint64_t five = 0;
    std::memcpy(&five, p, 5);
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    return ((five | 0x2020202020ULL) * kMultiplier) >> (64 - kTriBits);
  }
  static bool FoldedEqual(const char* p, const std::string& word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (Fold(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(word[i])) {
        return false;
      }
    }
    return true;
  }

  // A word behind its two-byte prefix, with what rules most positions out
  // without reading the word.
  struct Entry {
    std::uint64_t prefix;  // Its first eight bytes (fewer: the rest 0), in memory order.
    std::uint64_t mask;    // 0xFF for each byte of those.
    std::size_t size;
    int word;
    unsigned char third;  // Its third byte, or 0.
  };
  static Entry HeadEntry(const std::string& word, int id) {
    Entry e{0, 0, word.size(), id, static_cast<unsigned char>(word.size() >= 3 ? word[2] : 0)};
    const std::size_t k = std::min<std::size_t>(word.size(), 8);
    std::memcpy(&e.prefix, word.data(), k);
    std::memset(&e.mask, 0xFF, k);
    return e;
  }

  std::vector<std::string> words_;
  std::vector<char> wanted_;
  std::unordered_map<std::string, int> ids_;
  std::size_t min_size_ = static_cast<std::size_t>(-1);
  // A byte per hashed three-byte prefix (Coarse): 0 where no keyword's
  // hashes, else by the shortest keyword that does: kThreeBehind for one of
  // three bytes, kFourBehind for one of four, kFiveBehind for longer ones.
  static constexpr std::uint8_t kFiveBehind = 1;
  static constexpr std::uint8_t kFourBehind = 2;
  static constexpr std::uint8_t kThreeBehind = 3;
  std::array<std::uint8_t, std::size_t{1} << kTriBits> tri_{};
  // A byte per hashed four-byte prefix of the keywords of four bytes or
  // more, each byte with its 0x20 bit set: nonzero where one's may hash.
  std::array<std::uint8_t, std::size_t{1} << kTriBits> quad_{};
  // The same for the five-byte prefixes of the keywords of five bytes or
  // more. Most positions the four bytes let through in prose and code
  // begin a word that begins as a long keyword does and goes on otherwise
  // ("passed", "content", "line 8", "test fixture" before "password",
  // "contentful", "linear", "test_"): the fifth byte rules most of them
  // out before the keywords' list.
  std::array<std::uint8_t, std::size_t{1} << kTriBits> quint_{};
  std::bitset<65536> heads_;
  // Where heads_ is set, the index of the prefix's list in by_head_.
  std::vector<std::uint16_t> slot_ = std::vector<std::uint16_t>(65536);
  std::vector<std::vector<Entry>> by_head_;
  // Per slot of tri_ set, one more than the index of its words' list in
  // by_tri_ (those of three bytes or more whose first three hash there).
  std::vector<std::uint16_t> by_tri_slot_ = std::vector<std::uint16_t>(std::size_t{1} << kTriBits);
  std::vector<std::vector<Entry>> by_tri_;
  std::vector<int> single_;
};

struct RuleSet {
  std::vector<CompiledRule> rules;
  // Held while a rule's matcher is built.
  mutable std::mutex build;
  KeywordIndex keywords;
  // Per keyword, the rules it lets run (indexes into rules, ascending); and
  // the rules that always run.
  std::vector<std::vector<std::uint32_t>> rules_of_word;
  std::vector<std::uint32_t> always;
};

// Lower-cases for the keyword test. Keywords are ASCII, so only characters
// whose lower case is ASCII matter: ASCII letters, the Kelvin sign (U+212A,
// lower case "k") and the dotted capital I (U+0130, lower case "i" and
// U+0307). Every other byte is copied.
std::string LowerForKeywords(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t o = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out[o++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x84' && text[i + 2] == '\xAA') {
      out[o++] = 'k';
      i += 2;
    } else if (c == 0xC4 && i + 1 < text.size() && text[i + 1] == '\xB0') {
      // "i" and U+0307: one byte longer than the two it replaces.
      out.resize(out.size() + 1);
      out[o++] = 'i';
      out[o++] = '\xCC';
      out[o++] = '\x87';
      i += 1;
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  out.resize(o);
  return out;
}

// Whether `text` holds a character LowerForKeywords folds to ASCII of
// another length (the Kelvin sign, the dotted capital I).
bool NeedsWideFold(std::string_view text) {
  return text.find("\xE2\x84\xAA") != std::string_view::npos ||
         text.find("\xC4\xB0") != std::string_view::npos;
}

Status ParseRules(std::string_view label, std::string_view text, std::vector<RawRule>& out) {
  const auto fail = [&](std::string_view why) {
    return Status(fmt::format("redact: parse {}: {}", label, why));
  };
  toml::table doc;
  try {
    doc = toml::parse(text, label);
  } catch (const toml::parse_error& e) {
    return fail(fmt::format("{} at line {}", e.description(), e.source().begin.line));
  }
  const toml::node* rules = doc.get("rules");
  if (rules == nullptr) return OkStatus();
  const toml::array* list = rules->as_array();
  if (list == nullptr) return fail("rules is not an array of tables");
  for (const toml::node& n : *list) {
    const toml::table* t = n.as_table();
    if (t == nullptr) return fail("a rule is not a table");
    RawRule r;
    const auto read_string = [&](std::string_view key, std::string* dst) -> Status {
      const toml::node* v = t->get(key);
      if (v == nullptr) return OkStatus();
      if (!v->is_string()) return fail(fmt::format("rule member {} is not a string", key));
      if (dst != nullptr) *dst = v->as_string()->get();
      return OkStatus();
    };
    TOLVIN_RETURN_IF_ERROR(read_string("id", &r.id));
    TOLVIN_RETURN_IF_ERROR(read_string("regex", &r.regex));
    TOLVIN_RETURN_IF_ERROR(read_string("title", nullptr));
    TOLVIN_RETURN_IF_ERROR(read_string("description", nullptr));
    if (const toml::node* kw = t->get("keywords")) {
      const toml::array* words = kw->as_array();
      if (words == nullptr) return fail("rule member keywords is not an array");
      for (const toml::node& w : *words) {
        if (!w.is_string()) return fail("a keyword is not a string");
        r.keywords.push_back(w.as_string()->get());
      }
    }
    // The rules that name another group than the first as the secret.
    if (const toml::node* g = t->get("secretGroup")) {
      if (!g->is_integer()) return fail("rule member secretGroup is not an integer");
      r.secret_group = static_cast<int>(g->as_integer()->get());
    }
    out.push_back(std::move(r));
  }
  return OkStatus();
}

std::string Lower(std::string_view s) { return ToLowerAscii(s); }

// With `lazy`, each rule's expression is compiled on the rule's first
// search; one that does not compile then finds nothing (the embedded files
// are checked by compiling them whole in a test).
Result<std::shared_ptr<const RuleSet>> BuildRules(std::string_view corpus, std::string_view overlay,
                                                  bool lazy) {
  std::vector<RawRule> raw;
  TOLVIN_RETURN_IF_ERROR(ParseRules("betterleaks corpus", corpus, raw));
  TOLVIN_RETURN_IF_ERROR(ParseRules("tolvin overlay", overlay, raw));
  auto set = std::make_shared<RuleSet>();
  std::unordered_set<std::string> ids;
  for (RawRule& r : raw) {
    if (r.regex.empty()) continue;
    std::unique_ptr<const RuleMatcher> matcher;
    if (!lazy) {
      matcher = std::make_unique<const RuleMatcher>(NewRuleMatcher(r.regex));
      if (matcher->re == nullptr) {
        return Status(fmt::format("redact: rule {} regex is not RE2-compilable: {}", Quote(r.id),
                                  matcher->error));
      }
    }
    if (!ids.insert(r.id).second) {
      return Status(fmt::format("redact: duplicate rule id {} in corpus", Quote(r.id)));
    }
    CompiledRule c;
    c.id = std::move(r.id);
    c.group = r.secret_group > 0 ? r.secret_group : 1;
    c.check = CheckForRule(c.id);
    c.always = r.keywords.empty();
    for (const std::string& w : r.keywords) {
      if (w.empty()) {
        c.always = true;
        continue;
      }
      c.words.push_back(set->keywords.Add(Lower(w)));
    }
    c.anchored = MayAnchorAtStart(r.regex);
    if (std::optional<std::string> rest = AfterLazyPrefix(r.regex)) {
      if (std::optional<std::vector<std::string>> lead = LeadingStrings(*rest)) {
        for (const std::string& w : *lead) {
          const int id = set->keywords.Find(w);
          if (id < 0) {
            c.lead_words.clear();
            break;
          }
          c.lead_words.push_back(id);
        }
        for (int id : c.lead_words) set->keywords.Want(id);
      }
    }
    c.regex = std::move(r.regex);
    if (matcher != nullptr) {
      c.matcher->store(matcher.get(), std::memory_order_relaxed);
      c.owned = std::move(matcher);
    }
    set->rules.push_back(std::move(c));
  }
  set->rules_of_word.resize(set->keywords.size());
  for (std::size_t i = 0; i < set->rules.size(); ++i) {
    const CompiledRule& c = set->rules[i];
    const auto index = static_cast<std::uint32_t>(i);
    if (c.always) {
      set->always.push_back(index);
      continue;
    }
    for (int w : c.words) {
      std::vector<std::uint32_t>& list = set->rules_of_word[static_cast<std::size_t>(w)];
      if (list.empty() || list.back() != index) list.push_back(index);
    }
  }
  if (set->rules.empty()) return Status("redact: the rule corpora produced no compilable rules");
  return std::shared_ptr<const RuleSet>(std::move(set));
}

// Rules run in RE2's UTF-8 mode: "." and negated classes do not match a byte
// that is not valid UTF-8, so a secret with such a byte inside it can be
// missed by a rule that spans it (the entropy detector still sees its runs).
// Each keyword found in a text with the start of its last occurrence.
using KeywordsAt = std::vector<std::pair<int, std::size_t>>;

class SecretsDetector final : public Detector, public FieldCheckedDetector {
 public:
  explicit SecretsDetector(std::shared_ptr<const RuleSet> rules)
      : rules_(std::move(rules)), owner_(NewSuffixCacheOwner()) {}

  std::vector<Match> Find(std::string_view text) const override { return Search(text, 0, nullptr); }
  // The text's findings in the value are those of the value alone when the
  // same rules run on both and none finds a match that begins before the
  // value. A keyword occurs in the value exactly when its last occurrence
  // begins there. A rule's matches that begin in the value are the value's
  // own: the byte before it is a newline, which \b and a multi-line ^ take
  // as the start of a text, and the search goes from match to match alike
  // once its first match begins in the value. Only a rule that may anchor
  // at the very start tells the two apart.
  std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                       bool& same) const override {
    same = value_start > 0;
    return Search(text, static_cast<std::size_t>(value_start), &same);
  }
  const FieldCheckedDetector* field_checked() const override { return this; }

 private:
  // With `same`, clears it unless the findings in text[value_start, end)
  // are those of a search of that value alone (see FindCheckingField).
  std::vector<Match> Search(std::string_view text, std::size_t value_start, bool* same) const {
    std::vector<Match> out;
    if (text.empty()) return out;
    // Scratch kept per thread: a scrub looks up every leaf of every event.
    thread_local ThreadKept<std::vector<int>> found;
    thread_local ThreadKept<std::vector<char>> seen;
    thread_local ThreadKept<std::vector<std::uint32_t>> run;
    thread_local ThreadKept<std::vector<std::size_t>> last_at;
    // Where the words some lead search begins with stand in this text, when
    // it was scanned as written.
    thread_local ThreadKept<std::vector<std::pair<std::size_t, int>>> every;
    thread_local ThreadKept<std::vector<std::size_t>> lead_at;
    bool every_known = false;
    every.clear();
    found.clear();
    run.clear();
    const KeywordIndex& keywords = rules_->keywords;
    seen.resize(keywords.size(), 0);
    // The end of a text scanned before holds exactly the keywords whose
    // last occurrence there begins at or after where it does. Only texts
    // scanned as written are remembered: the end of a text without the
    // characters that fold to ASCII of another length has none either.
    SuffixCache<KeywordsAt>& cache = SuffixCache<KeywordsAt>::ForThread();
    std::size_t offset = 0;
    const KeywordsAt* known = keywords.filtered() ? cache.Lookup(owner_, text, offset) : nullptr;
    const auto in_value = [&](std::size_t at) {
      if (same != nullptr && at < value_start) *same = false;
    };
    if (known != nullptr) {
      for (const auto& [w, at] : *known) {
        if (at < offset) continue;
        found.push_back(w);
        in_value(at - offset);
      }
    } else if (NeedsWideFold(text)) {
      // Folding moves bytes: where a keyword lies is not known.
      if (same != nullptr) *same = false;
      keywords.Scan(LowerForKeywords(text), found, seen);
    } else if (keywords.filtered() && SuffixCache<KeywordsAt>::Worth(text)) {
      last_at.resize(keywords.size());
      keywords.Scan(text, found, seen, &last_at, &every);
      every_known = true;
      KeywordsAt at;
      at.reserve(found.size());
      for (int w : found) {
        at.emplace_back(w, last_at[static_cast<std::size_t>(w)]);
        in_value(at.back().second);
      }
      cache.Remember(owner_, text, std::move(at));
    } else if (same != nullptr && keywords.filtered()) {
      last_at.resize(keywords.size());
      keywords.Scan(text, found, seen, &last_at, &every);
      every_known = true;
      for (int w : found) in_value(last_at[static_cast<std::size_t>(w)]);
    } else {
      if (same != nullptr) *same = false;
      keywords.Scan(text, found, seen, nullptr, &every);
      every_known = keywords.filtered();
    }
    // The rules any found keyword lets run, in rule order: most rules run
    // on a text only for a keyword, and most texts hold none of them.
    run.insert(run.end(), rules_->always.begin(), rules_->always.end());
    for (int w : found) {
      const auto& rules = rules_->rules_of_word[static_cast<std::size_t>(w)];
      run.insert(run.end(), rules.begin(), rules.end());
    }
    std::sort(run.begin(), run.end());
    run.erase(std::unique(run.begin(), run.end()), run.end());
    // Many of those keywords are short enough for random data such as
    // base64 to hold them. A rule whose every match holds one of a few bytes
    // (the "=", ":" or "," of an assignment) is skipped outright on a text
    // holding none of them; so is one that needs a byte of several such sets
    // (a keyword's letters, then "=" or ":") on a text that lacks one set.
    std::optional<ByteCensus> present;
    std::optional<bool> folds_to_ascii;
    for (std::uint32_t index : run) {
      const CompiledRule& rule = rules_->rules[index];
      const RuleMatcher& m = MatcherOf(rule);
      if (m.re == nullptr) continue;
      if (m.required || !m.required_sets.empty()) {
        if (!present) present.emplace(text);
        if (m.required && !present->Any(*m.required)) continue;
        if (std::any_of(m.required_sets.begin(), m.required_sets.end(),
                        [&](const std::bitset<256>& set) { return !present->Any(set); })) {
          continue;
        }
      }
      if (std::any_of(m.required_runs.begin(), m.required_runs.end(),
                      [&](const RequiredRun& r) { return !HasRun(text, r); })) {
        continue;
      }
      if (same != nullptr && rule.anchored) *same = false;
      const auto want = static_cast<std::size_t>(rule.group);
      // Every group is read: a rule whose secret group did not take part
      // (its alternative for another quoting matched) reports the group that
      // did, not the whole match, which may run over lines of other text.
      const int captures = std::max(rule.group, m.re->NumberOfCapturingGroups());
      const auto deliver = [&](const std::vector<Span>& g) {
        if (same != nullptr && static_cast<std::size_t>(g[0].begin) < value_start) *same = false;
        Span s = g[0];
        if (want < g.size() && g[want].participated()) {
          s = g[want];
        } else {
          for (std::size_t k = 1; k < g.size(); ++k) {
            if (g[k].participated()) {
              s = g[k];
              break;
            }
          }
        }
        if (rule.check != nullptr && s.end > s.begin) {
          const std::string_view whole =
              text.substr(static_cast<std::size_t>(g[0].begin),
                          static_cast<std::size_t>(g[0].end - g[0].begin));
          auto b = static_cast<std::size_t>(s.begin - g[0].begin);
          auto e = static_cast<std::size_t>(s.end - g[0].begin);
          // A name's words before the match ("public key: "), on its line.
          constexpr std::size_t kBefore = 16;
          const auto at = static_cast<std::size_t>(g[0].begin);
          std::string_view before = text.substr(at - std::min(at, kBefore), std::min(at, kBefore));
          if (const std::size_t nl = before.rfind('\n'); nl != std::string_view::npos) {
            before.remove_prefix(nl + 1);
          }
          if (!rule.check(whole, b, e, before)) return true;
          s = {g[0].begin + static_cast<std::ptrdiff_t>(b),
               g[0].begin + static_cast<std::ptrdiff_t>(e)};
        }
        if (s.end > s.begin) out.push_back({s.begin, s.end, rule.id});
        return true;
      };
      const MatchReach* reach = m.reach ? &*m.reach : nullptr;
      if (m.rest == nullptr) {
        // Delivered alone, the match stands for its group.
        ForEachMatch(*m.re, text, m.group_is_match && rule.group == 1 ? 0 : captures, -1, deliver,
                     reach, m.screen != nullptr ? &m.screened : nullptr);
        continue;
      }
      // The whole match first, then its groups from the rest of the
      // expression alone.
      const int n = 1 + std::min(captures, m.re->NumberOfCapturingGroups());
      thread_local std::vector<re2::StringPiece> sub;
      thread_local std::vector<Span> groups;
      sub.resize(static_cast<std::size_t>(n));
      groups.resize(static_cast<std::size_t>(n));
      const auto deliver_sub = [&](std::size_t b, std::size_t e) {
        for (int k = 0; k < n; ++k) {
          const re2::StringPiece& piece = sub[static_cast<std::size_t>(k)];
          const std::ptrdiff_t at = piece.data() - text.data();
          groups[static_cast<std::size_t>(k)] =
              piece.data() == nullptr ? Span{}
                                      : Span{at, at + static_cast<std::ptrdiff_t>(piece.size())};
        }
        groups[0] = {static_cast<std::ptrdiff_t>(b), static_cast<std::ptrdiff_t>(e)};
        return deliver(groups);
      };
      if (m.lead != nullptr) {
        if (!folds_to_ascii) folds_to_ascii = HoldsAsciiFoldingChar(text);
        if (!*folds_to_ascii) {
          std::size_t b = 0, q = 0, e = 0;
          // The scan told where the strings stand: only those are tried.
          const bool told = every_known && !rule.lead_words.empty();
          if (told) {
            lead_at.clear();
            for (const auto& [at, w] : every) {
              if (std::find(rule.lead_words.begin(), rule.lead_words.end(), w) !=
                      rule.lead_words.end() &&
                  (lead_at.empty() || lead_at.back() != at)) {
                lead_at.push_back(at);
              }
            }
          }
          std::size_t next = 0;
          for (std::size_t pos = 0;
               told ? NextLeadMatchAmong(*m.lead, text, pos, lead_at, next, b, q, e)
                    : NextLeadMatch(*m.lead, text, pos, b, q, e);
               pos = e) {
            if (same != nullptr && b < value_start) *same = false;
            // The first offset from which the rest matches up to e is q.
            if (GroupsOfRest(*m.rest, text, b, q, e, sub.data(), n,
                             m.unbounded != nullptr ? m.unbounded->Get() : nullptr)) {
              deliver_sub(b, e);
            }
          }
          continue;
        }
      }
      ForEachMatch(
          *m.re, text, 0, -1,
          [&](const std::vector<Span>& g) {
            const auto b = static_cast<std::size_t>(g[0].begin);
            const auto e = static_cast<std::size_t>(g[0].end);
            if (same != nullptr && b < value_start) *same = false;
            if (!GroupsOfMatch(*m.re, m.rest.get(), text, b, e, sub.data(), n,
                               m.unbounded != nullptr ? m.unbounded->Get() : nullptr)) {
              return deliver(g);  // Cannot happen: [b, e) is a match.
            }
            return deliver_sub(b, e);
          },
          reach, m.screen != nullptr ? &m.screened : nullptr);
    }
    return out;
  }

 public:
  std::string_view Name() const override { return "betterleaks-secrets"; }
  std::int64_t Priority() const override { return kSecretsPriority; }
  bool Repeatable() const override { return true; }

 private:
  const RuleMatcher& MatcherOf(const CompiledRule& rule) const {
    if (const RuleMatcher* m = rule.matcher->load(std::memory_order_acquire)) return *m;
    std::lock_guard<std::mutex> lock(rules_->build);
    if (const RuleMatcher* m = rule.matcher->load(std::memory_order_relaxed)) return *m;
    // A matcher, once stored, stays until the set goes.
    rule.owned = std::make_unique<const RuleMatcher>(NewRuleMatcher(rule.regex));
    rule.matcher->store(rule.owned.get(), std::memory_order_release);
    return *rule.owned;
  }

  std::shared_ptr<const RuleSet> rules_;
  std::uint64_t owner_;  // Of its remembered text.
};

}  // namespace

Result<std::shared_ptr<const Detector>> NewSecretsDetectorFrom(std::string_view corpus,
                                                               std::string_view overlay) {
  TOLVIN_ASSIGN_OR_RETURN(auto rules, BuildRules(corpus, overlay, /*lazy=*/false));
  return std::shared_ptr<const Detector>(std::make_shared<SecretsDetector>(std::move(rules)));
}

Result<std::shared_ptr<const Detector>> NewSecretsDetector() {
  // The embedded files never change within a process: compile them once.
  static std::once_flag once;
  static Result<std::shared_ptr<const RuleSet>>* shared = nullptr;
  std::call_once(once, [] {
    shared = new Result<std::shared_ptr<const RuleSet>>(
        BuildRules(BetterleaksCorpus(), RuleOverlay(), /*lazy=*/true));
  });
  if (!shared->ok()) return shared->status();
  return std::shared_ptr<const Detector>(std::make_shared<SecretsDetector>(**shared));
}

}  // namespace tolvin::redact
