// The on-device scrubber of secrets and personal data.
//
// A Scrubber is an ordered list of detectors, each with a name and a priority
// no other detector of the scrubber shares. Scrubbing a text runs every
// detector over it, keeps the findings that lie inside the value, settles
// overlaps by priority (then length, then start) and replaces each surviving
// finding with a marker "‹REDACTED:<type>:<n>›", where n numbers the distinct
// values of that type within one event. The numbering lives in a scrub Event,
// made per event.
//
// A Scrubber never changes after construction and may be shared by any number
// of threads; an Event is used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/status.h"

namespace tolvin::redact {

// A finding: the half-open byte range [start, end) of the text the detector
// was given, and the type that stands in its marker.
struct Match {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string type;
  bool operator==(const Match&) const = default;
};

// The keep type: a finding of this type is copied verbatim, gets no number
// and counts no hit, but still shields its range from lower priorities. Five
// bytes, the first a NUL.
inline constexpr std::string_view kKeepType{"\0keep", 5};

// The type a custom pattern reports when it matched too often; any such
// finding reaching into a value marks the scrub event degraded.
inline constexpr std::string_view kOverflowType = "custom-pattern-overflow";

class ViewScopedDetector;
class ValueScopedDetector;
class FieldCheckedDetector;
class RangedDetector;

// Byte ranges [first, second) of a text, by ascending start, apart.
using TextRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// One pass over a text, shared by several detectors, that tells which of them
// can match it at all, so the scrubber skips the others. A screen may only
// rule out a detector whose Find would find nothing in that text.
class SharedScreen {
 public:
  virtual ~SharedScreen() = default;
  // Bit i: member i may match somewhere in `text`. A screen that cannot tell
  // (out of memory) sets every bit.
  virtual std::vector<bool> Screen(std::string_view text) const = 0;

  // Screen's bits and, per member (none when not known), the ranges of
  // `text` that hold every match it has there, searched with the whole
  // text as context. A long text made of random letters and digits holds a
  // match of several letter-and-digit identifiers in almost every window,
  // but each in few of its smaller pieces.
  struct Ranged {
    std::vector<bool> bits;
    std::vector<std::optional<TextRanges>> ranges;
  };
  virtual Ranged ScreenRanged(std::string_view text) const { return {Screen(text), {}}; }
};

// A detector's place in a screen: nullptr when it has none.
struct ScreenSlot {
  const SharedScreen* screen = nullptr;
  std::size_t index = 0;
};

// The contract every detector fills. Implementations are immutable and
// thread-safe.
class Detector {
 public:
  virtual ~Detector() = default;
  // The findings in `text`, in the detector's own order.
  virtual std::vector<Match> Find(std::string_view text) const = 0;
  virtual std::string_view Name() const = 0;
  // Higher wins overlaps.
  virtual std::int64_t Priority() const = 0;

  // Optional capabilities; nullptr when the detector has none.
  virtual const ViewScopedDetector* view_scoped() const { return nullptr; }
  virtual const ValueScopedDetector* value_scoped() const { return nullptr; }
  // The screen that may rule this detector out for a text it would search
  // (for a value-scoped detector, the value).
  virtual ScreenSlot screen_slot() const { return {}; }
  // Whether the findings depend on nothing but the text searched (and, for
  // a view, where the value begins in it), so a scrub may reuse an earlier
  // search of the same bytes instead of searching again.
  virtual bool Repeatable() const { return false; }
  // Whether the detector can tell, as it searches a value under a field
  // name, that the name changed nothing it finds in the value.
  virtual const FieldCheckedDetector* field_checked() const { return nullptr; }
  // Whether the detector can search only the ranges its screen gave.
  virtual const RangedDetector* ranged() const { return nullptr; }
  // Whether every finding it makes is of kKeepType. Such a finding only
  // shields its range from lower priorities, so a scrub skips the detector
  // for a text in which no detector of a lower priority found anything.
  virtual bool KeepsOnly() const { return false; }
};

// A detector that searches a text only where its screen's ranges say a
// match can lie (SharedScreen::ScreenRanged), finding what a search of the
// whole text finds.
class RangedDetector {
 public:
  virtual ~RangedDetector() = default;
  // Find(text) when value_start is 0, else the view's FindInView(text,
  // value_start); every match lies in `ranges`.
  virtual std::vector<Match> FindInRanges(std::string_view text, std::int64_t value_start,
                                          const TextRanges& ranges) const = 0;
};

// A detector that scans the whole field-plus-value text knowing where the
// value begins (the field name serves as context). A stretch of a long value
// after its first window is searched as field + "\n" + stretch, so that the
// field name is its context too.
class ViewScopedDetector {
 public:
  virtual ~ViewScopedDetector() = default;
  virtual std::vector<Match> FindInView(std::string_view text, std::int64_t value_start) const = 0;
};

// A detector that is shown the value alone, never the field name.
class ValueScopedDetector {
 public:
  virtual ~ValueScopedDetector() = default;
};

// A detector that notices, while it searches field + "\n" + value, whether
// the field name could have changed its findings in the value: an event
// often holds one text twice, as a payload's member under its key path and
// as a field of its own, and a search the name left alone serves both.
class FieldCheckedDetector {
 public:
  virtual ~FieldCheckedDetector() = default;
  // What the detector finds in `text`, whose value begins at `value_start`
  // (> 0): FindInView's findings for a view-scoped detector, Find's
  // otherwise. Sets `same` when the findings that lie in the value are, in
  // order and moved to the value's start, exactly what Find(value) gives;
  // clears it when they may not be.
  virtual std::vector<Match> FindCheckingField(std::string_view text, std::int64_t value_start,
                                               bool& same) const = 0;
};

// For a FindCheckingField that has no cheaper way to tell: whether the
// findings of `found` (in a text whose value begins at `value_start`) that
// lie in the value are, moved to its start, what `find_value()` gives for
// the value alone. One that straddles the value's start never is.
template <typename FindValue>
bool SameInValue(const std::vector<Match>& found, std::int64_t value_start,
                 FindValue&& find_value) {
  std::vector<Match> in_value;
  for (const Match& m : found) {
    if (m.end > value_start) {
      if (m.start < value_start) return false;
      in_value.push_back({m.start - value_start, m.end - value_start, m.type});
    }
  }
  return in_value == find_value();
}

class Event;

// A finding's range and its detector's priority, as overlaps are settled.
struct Range {
  std::int64_t start, end, priority;
};

// Findings of detectors at this priority or above (entropy's and every
// secret detector above it) mask secrets; below it stand personal data.
inline constexpr std::int64_t kSecretFloorPriority = 100000;

// What a finding does where it overlaps others: masks a secret (two such
// of one type that overlap are one secret, seen by two detectors with
// different edges), masks anything else, or keeps its bytes verbatim.
enum class RangeKind : std::uint8_t { kSecret, kMask, kKeep };

// How a long text is searched: in windows, so that the cost per byte does
// not grow with the text. Window k owns the bytes [a, a + stride) and its
// detectors see `margin` more bytes on each side; a finding counts in the
// window that owns its start. A text of at most stride + 2 * margin bytes is
// searched whole. Detectors that are shown the value alone (custom patterns,
// the UUID guard) always see it whole.
//
// The margin bounds what windows can find alike to one whole search: every
// finding of at most margin / 2 bytes, with margin / 2 bytes of context
// either side, is found exactly as in the whole text. A finding that reaches
// further than margin / 2 past its window is searched again over a window
// grown until it no longer does (or reaches the text's end), so long
// findings (a URL on a long line, a key block) are not cut. A match longer
// than the margin that only such a whole search would see (for instance a
// key block with no end line within the margin) can be missed. Secret rules
// run on a window when their keyword occurs in it.
//
// The default margin is derived from the rules, not guessed: the widest
// match of any expression with an upper bound (MaxMatchBytes over the secret
// rules and the entity specs; about 3.2 KiB) plus the entropy detector's
// 256 bytes of context, twice, is below 8 KiB. A test checks it for every
// rule the program embeds. The few expressions without an upper bound (about
// fifty, such as key blocks, JWTs, addresses and the credentials given to a
// name, whose counted repetitions would swell the automaton) rely on the
// growing.
//
// Every window searches its margins again, 2 * margin / stride more than its
// own bytes: 6 % at the default stride, where 128 KiB took 12.5 % and
// longer windows make more of the secret rules run on each (a keyword
// anywhere in a window has its rules search all of it).
struct ScrubWindow {
  std::size_t stride = 256 << 10;
  std::size_t margin = 8 << 10;
};

class Scrubber {
 public:
  // The detectors in run order. Fails with "redact: duplicate detector
  // priority %d shared by %q and %q" when two share a priority, or "redact:
  // window margin %d must be below the stride %d".
  static Result<std::shared_ptr<const Scrubber>> New(
      std::vector<std::shared_ptr<const Detector>> detectors, ScrubWindow window = {});

  const std::vector<std::shared_ptr<const Detector>>& detectors() const { return detectors_; }
  const ScrubWindow& window() const { return window_; }

  // What a scrub asks of each detector (by index), read once at
  // construction: detectors never change, and a scrub asks it of every
  // detector for every text.
  struct Traits {
    const ViewScopedDetector* view = nullptr;
    bool value_only = false;  // Shown the value alone, never the field name.
    ScreenSlot slot;
    std::int64_t priority = 0;
    const FieldCheckedDetector* checked = nullptr;
    bool keeps_only = false;
  };
  const std::vector<Traits>& traits() const { return traits_; }
  // When every detector is Repeatable, a number no other scrubber of the
  // process gets, under which searches of short texts are recalled; 0
  // otherwise.
  std::uint64_t recall_id() const { return recall_id_; }
  // Whether every detector shown the field name can check whether it
  // changed the findings (field_checked).
  bool checks_fields() const { return checks_fields_; }

 private:
  Scrubber(std::vector<std::shared_ptr<const Detector>> detectors, ScrubWindow window);
  std::vector<std::shared_ptr<const Detector>> detectors_;
  ScrubWindow window_;
  std::vector<Traits> traits_;
  std::uint64_t recall_id_ = 0;
  bool checks_fields_ = false;
};

// Free-standing form of Scrubber::New.
inline Result<std::shared_ptr<const Scrubber>> NewScrubber(
    std::vector<std::shared_ptr<const Detector>> detectors, ScrubWindow window = {}) {
  return Scrubber::New(std::move(detectors), window);
}

class ScrubSpares;

// While one lives on a thread, the large lists and blocks of that thread's
// long scrubs (64 KiB and more, up to 24 MiB in all) pass from one event to
// the next instead of back to the allocator, which would fault their pages
// in again for every long event; the last one to end frees them. A loop
// that scrubs event after event holds one for its run.
class SpareScope {
 public:
  SpareScope();
  ~SpareScope();
  SpareScope(const SpareScope&) = delete;
  SpareScope& operator=(const SpareScope&) = delete;
  // The bytes kept on the calling thread now.
  static std::size_t ThreadSpareBytes();
};

// The smaller buffers each thread's scrubs keep from one text to the next
// whether or not a SpareScope lives (a word walk's starts, the last text's
// runs, a pass's remembered text, detectors' lists), each sized by the
// longest text the thread scrubbed lately: after a burst of long outputs,
// megabytes. Their heap bytes on the calling thread, and letting them go: a
// loop that has gone idle after a burst calls ReleaseThreadBuffers, and its
// next text grows what it needs again.
std::size_t ThreadBufferBytes();
void ReleaseThreadBuffers();

// The scrub state of one event: marker numbering, hit counts and the
// degraded flag. Not thread-safe.
class Event {
 public:
  // `scrubber` must outlive the Event.
  explicit Event(const Scrubber& scrubber) : scrubber_(scrubber) {}

  // One text value without a field name.
  std::string Scrub(std::string_view value);
  // A value with its field name (a key path) as context: the detectors that
  // may see it scan field + "\n" + value, and findings that begin in the
  // field name or straddle the "\n" replace nothing.
  std::string ScrubField(std::string_view field, std::string_view value);
  // Multi-line text (a diff): every line of a multi-line finding gets its
  // own marker, and the newlines stay, as does the "+", "-" or " " that
  // begins a line of the diff.
  std::string ScrubKeepingNewlines(std::string_view value);
  // Scrub and ScrubField without a copy of a text that stays as it was:
  // false when the scrubbed text is `value` itself (`out` then holds
  // nothing of use); true with the scrubbed text, which differs, in `out`.
  bool ScrubChanged(std::string_view value, std::string* out);
  bool ScrubFieldChanged(std::string_view field, std::string_view value, std::string* out);

  // Replacements per type; nothing at all when none was made.
  std::optional<std::map<std::string, std::uint32_t>> HitCounts() const;
  // Set when a custom pattern overflowed inside a scrubbed value.
  bool Degraded() const { return degraded_; }

  // Interruption: while a deadline is set, each scrub checks it before
  // every detector that searches the text (one its screen rules out reads
  // no clock) and, once it has passed, stops running detectors, returns the
  // value unchanged and sets Expired(). The caller must then discard the
  // whole event's result. No deadline (the default) never interrupts.
  // `clock` must outlive the Event while a deadline is set.
  void SetDeadline(const Clock& clock, Clock::Time deadline) {
    clock_ = &clock;
    deadline_ = deadline;
  }
  void ClearDeadline() { clock_ = nullptr; }
  bool Expired() const { return expired_; }

 private:
  // The findings that lie in the value, relative to it, each with its
  // detector's priority, and the type each stands for (in `names`).
  // A long text's lists are the thread's spare ones.
  struct Candidates {
    Candidates() = default;
    ~Candidates();
    // Takes the thread's spare lists, given back at the end. REQUIRES: both
    // lists are empty.
    void TakeSpares();
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;
    std::vector<Range> ranges;
    std::vector<const std::string*> types;
    std::set<std::string, std::less<>> names;
    bool spared = false;
  };
  // Lists and blocks kept on a thread between scrubs and events.
  friend class ScrubSpares;
  bool ScrubWithContext(std::string_view field, bool has_field, std::string_view value,
                        std::string* out);
  // Runs every detector; false when interrupted. With `field_free`, sets
  // it when the field name in front of the value (value_start > 0) changed
  // none of the findings that lie in the value, so they are what a search
  // of the value alone finds.
  bool Collect(std::string_view text, std::int64_t value_start, Candidates& candidates,
               bool* field_free = nullptr);
  // Collect for a text longer than a window, window by window.
  bool CollectWindowed(std::string_view text, std::int64_t value_start, Candidates& candidates);
  // Adds the findings of `found` (relative to the scanned text) that lie in
  // the value; marks the event degraded on an overflow reaching into it.
  void AddCandidates(const std::vector<Match>& found, std::int64_t priority,
                     std::int64_t value_start, std::int64_t text_len, Candidates& candidates);
  // `value` with the winning candidates replaced by their markers (a winner's
  // range in `candidates` grown over the secrets that join it); with
  // `keep_newlines`, a finding that spans lines becomes one marker per line.
  std::string Replace(std::string_view value, Candidates& candidates, bool keep_newlines);
  bool DeadlinePassed();

  // The distinct texts of one type in the order they were first seen, so a
  // text's ordinal is its index plus one. The texts are copied into blocks
  // that never move and found through an open-addressed table of 8-byte
  // slots, each the top bits of its text's hash and its ordinal: a long
  // text numbers tens of thousands of values, and a node per value made the
  // lookups miss the cache. A slot's home is the top bits of its hash, which
  // the slot holds, so the table grows without reading a text; a lookup
  // reads a text only when the slot's hash bits are the sought one's.
  class TextOrdinals {
   public:
    TextOrdinals() = default;
    // Gives its large table and list and its full blocks to the thread's
    // spares.
    ~TextOrdinals();
    TextOrdinals(const TextOrdinals&) = delete;
    TextOrdinals& operator=(const TextOrdinals&) = delete;

    // The hash a lookup of `text` takes.
    static std::size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
    // The ordinal of `text` (of hash `hash`), numbering it first when it is
    // new.
    std::int64_t Ordinal(std::string_view text, std::size_t hash);
    // Asks for the slot a lookup of `hash` starts at, ahead of the lookup.
    void Prefetch(std::size_t hash) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
    }

    // Heads a kept text's bytes.
    struct Kept {
      std::size_t size;
    };
    // A full block, in words: blocks of this size pass from event to event.
    static constexpr std::size_t kBlock = (64 << 10) / sizeof(std::size_t);

   private:
    void Grow();
    // A copy of `text`, headed by its size, that lives as long as this.
    const Kept* Keep(std::string_view text);
    // A slot's high bits are its text's hash bits; its low bits, its
    // ordinal (0: empty). An event's texts never number 2^32: each is kept
    // with a header of its own.
    static constexpr int kOrdinalBits = 32;
    static constexpr std::uint64_t kTagMask = ~std::uint64_t{0} << kOrdinalBits;
    static std::uint64_t Tag(std::size_t hash) { return std::uint64_t{hash} & kTagMask; }
    std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
    // Power-of-two sized; 64 less the bits of its size.
    std::vector<std::uint64_t> slots_;
    int shift_ = 64;
    // The kept texts, by ordinal less one.
    std::vector<const Kept*> kept_;
    // Blocks filled one after the other: a spare full block while the
    // thread has one, else each twice the one before up to a full block
    // (most events number a few short values). Full blocks, the smaller
    // ones, and texts too long to share one.
    std::vector<std::unique_ptr<std::size_t[]>> blocks_, small_, large_;
    std::size_t* open_ = nullptr;  // The last block.
    std::size_t block_size_ = 0;   // Of the last block, in words.
    std::size_t block_left_ = 0;   // Unused words at its end.
  };
  struct TypeState {
    TextOrdinals ordinals;
    std::uint32_t hits = 0;
    std::string prefix;  // Of its markers: up to the ordinal.
  };
  // The numbering state of `type`, made on first use.
  TypeState& StateOf(std::string_view type);
  // Appends the marker of `text` (of TextOrdinals::Hash `hash`), numbered
  // within the event.
  static void AppendLabel(std::string& out, TypeState& state, std::string_view text,
                          std::size_t hash);

  // Looked up by string_view.
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Scrubs of values under a field name that the name changed nothing of:
  // a later scrub of the same bytes alone gives the same text (its findings
  // are the same texts, numbered already) and counts the same hits, so it
  // takes them instead of searching again.
  struct FieldFree {
    std::string value;
    std::string scrubbed;  // Empty when it is `value` itself (`changed` false).
    bool changed = false;
    std::vector<std::pair<std::string, std::uint32_t>> hits;
    bool overflow = false;
  };
  static constexpr std::size_t kMaxFieldFree = 4;
  static constexpr std::size_t kMaxFieldFreeBytes = 64 << 10;
  std::vector<FieldFree> field_free_;  // Oldest first.

  const Scrubber& scrubber_;
  // Per type that made a replacement, its ordinals and hit count.
  std::unordered_map<std::string, TypeState, StringHash, std::equal_to<>> types_;
  bool degraded_ = false;
  // Set when a custom pattern's overflow reached into the value being
  // collected, so that a recalled search marks the event degraded as well.
  bool overflow_seen_ = false;
  const Clock* clock_ = nullptr;  // Set while a deadline is.
  Clock::Time deadline_{};
  bool expired_ = false;
};

inline std::unique_ptr<Event> NewEvent(const Scrubber& scrubber) {
  return std::make_unique<Event>(scrubber);
}

// Overlap resolution, exposed for tests: drops empty ranges, then keeps, in
// order of priority (higher first), length (longer first), start (earlier
// first) and input position, each range that overlaps none kept before it.
// Returns the indexes of the kept ranges by ascending start.
std::vector<std::size_t> ResolveOverlaps(const std::vector<Range>& ranges);

// A kept range as delivered: the range whose label it bears and the bytes it
// masks.
struct Resolved {
  std::size_t index;
  std::int64_t start, end;
  bool operator==(const Resolved&) const = default;
};

// As ResolveOverlaps, then a secret range that lost (`kinds[i]` kSecret),
// overlaps a kept range of its own type (`types[i]`) and no kept keep
// range, and adds to them only bytes of `text` a token is made of (letters,
// digits, "-_+/=.~"; any when `text` is empty) joins the kept masks it
// overlaps: each set of kept masks and
// lost secrets chained by overlaps is delivered as one mask over their
// union, labelled by the best-ranked kept range among them. A secret two
// detectors see with different edges is so masked whole, whichever wins.
// Ranges joined by nothing are delivered as they are.
std::vector<Resolved> ResolveMasks(const std::vector<Range>& ranges,
                                   const std::vector<RangeKind>& kinds,
                                   const std::vector<int>& types, std::string_view text = {});

// "‹REDACTED:" type ":" n "›".
std::string MarkerText(std::string_view type, std::int64_t ordinal);

}  // namespace tolvin::redact
