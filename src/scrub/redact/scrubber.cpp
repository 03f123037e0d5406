#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#include <fmt/format.h>

#include "base/format.h"
#include "scrub/redact/detectors.h"
#include "scrub/redact/redact.h"
#include "scrub/redact/suffix_cache.h"
#include "scrub/redact/thread_buffers.h"

namespace tolvin::redact {
namespace {

// Two Fenwick trees giving range-add and range-sum over cells 1..n.
class RangeFenwick {
 public:
  explicit RangeFenwick(std::size_t n) : n_(n), b1_(n + 1, 0), b2_(n + 1, 0) {}

  // Adds v to every cell in [l, r].
  void Add(std::size_t l, std::size_t r, std::int64_t v) {
    Point(b1_, l, v);
    Point(b1_, r + 1, -v);
    Point(b2_, l, v * static_cast<std::int64_t>(l - 1));
    Point(b2_, r + 1, -v * static_cast<std::int64_t>(r));
  }
  // The sum of cells [l, r].
  std::int64_t Sum(std::size_t l, std::size_t r) const { return Prefix(r) - Prefix(l - 1); }

 private:
  void Point(std::vector<std::int64_t>& t, std::size_t i, std::int64_t v) {
    for (; i <= n_; i += i & (~i + 1)) t[i] += v;
  }
  std::int64_t Query(const std::vector<std::int64_t>& t, std::size_t i) const {
    std::int64_t s = 0;
    for (; i > 0; i -= i & (~i + 1)) s += t[i];
    return s;
  }
  std::int64_t Prefix(std::size_t i) const {
    return Query(b1_, i) * static_cast<std::int64_t>(i) - Query(b2_, i);
  }

  std::size_t n_;
  std::vector<std::int64_t> b1_, b2_;
};

}  // namespace

namespace {

// The greedy resolution over one cluster of ranges (`members`, by ascending
// start), with a Fenwick tree over the cluster's own points: a cluster can
// hold every finding of a text when one long finding covers them all.
void ResolveClusterWide(const std::vector<Range>& ranges, std::vector<std::size_t>& members,
                        std::vector<std::size_t>& kept) {
  std::vector<std::int64_t> points;
  points.reserve(members.size() * 2);
  for (std::size_t i : members) {
    points.push_back(ranges[i].start);
    points.push_back(ranges[i].end);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const auto index_of = [&](std::int64_t p) {
    return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), p) -
                                    points.begin());
  };
  RangeFenwick cells(points.size());
  const std::size_t first_kept = kept.size();
  for (std::size_t i : members) {
    const std::size_t first = index_of(ranges[i].start) + 1;
    const std::size_t last = index_of(ranges[i].end);
    if (cells.Sum(first, last) != 0) continue;
    cells.Add(first, last, 1);
    kept.push_back(i);
  }
  std::sort(kept.begin() + static_cast<std::ptrdiff_t>(first_kept), kept.end(),
            [&](std::size_t a, std::size_t b) { return ranges[a].start < ranges[b].start; });
}

// Overlapping ranges' order of precedence: the higher priority, then the
// longer, then the earlier.
bool RanksAbove(const Range& x, const Range& y) {
  if (x.priority != y.priority) return x.priority > y.priority;
  const std::int64_t lx = x.end - x.start, ly = y.end - y.start;
  if (lx != ly) return lx > ly;
  return x.start < y.start;
}

// The winners among `members`, ranges that overlap only one another (and
// are given by ascending start, ties in input order), appended to `kept` by
// ascending start.
void ResolveCluster(const std::vector<Range>& ranges, std::vector<std::size_t>& members,
                    std::vector<std::size_t>& kept) {
  // Stable: full ties keep their input order, as the ascending start order
  // kept it.
  std::stable_sort(members.begin(), members.end(),
                   [&](std::size_t a, std::size_t b) { return RanksAbove(ranges[a], ranges[b]); });
  constexpr std::size_t kSmallCluster = 32;
  if (members.size() > kSmallCluster) return ResolveClusterWide(ranges, members, kept);
  const std::size_t first_kept = kept.size();
  for (std::size_t i : members) {
    const Range& r = ranges[i];
    bool free = true;
    for (std::size_t k = first_kept; k < kept.size() && free; ++k) {
      const Range& o = ranges[kept[k]];
      free = r.end <= o.start || o.end <= r.start;
    }
    if (free) kept.push_back(i);
  }
  std::sort(kept.begin() + static_cast<std::ptrdiff_t>(first_kept), kept.end(),
            [&](std::size_t a, std::size_t b) { return ranges[a].start < ranges[b].start; });
}

}  // namespace

// The large lists and blocks of scrubs and events kept on a thread from one
// to the next. A long text's hundred thousand findings fill candidate and
// overlap lists, a numbering table and blocks of copied values of several
// MiB; fresh ones each event cost thousands of page faults (about 4,000 for
// 8 MiB of base64), where the small lists of a short text come back from
// the allocator's free lists. Only lists of kLarge bytes or more are kept
// (short texts keep to the allocator: their lists stay close together), and
// what is given back beyond kBudget bytes in all is freed, so a thread keeps
// at most that much once its largest event is done. Nothing is kept unless a
// SpareScope lives on the thread, and everything goes when its last one
// ends: a loop that scrubs event after event holds one for its run, and an
// idle thread keeps nothing.
class ScrubSpares {
 public:
  static constexpr std::size_t kBudget = std::size_t{24} << 20;
  static constexpr std::size_t kLarge = std::size_t{64} << 10;

  // The lists overlap resolution works in.
  struct Overlaps {
    struct Live {
      std::int64_t start;
      std::size_t index;
    };
    std::vector<Live> live, merged;
    std::vector<std::size_t> runs, members;
    // Where lost secrets join kept masks; short lists, a cluster's.
    struct Joined {
      std::int64_t start, end;
      std::size_t index;
      bool kept;  // In `delivered`: grown.
    };
    std::vector<Joined> joined, delivered;
    std::vector<std::size_t> sorted_kept;
  };

  // The thread's spares; nullptr once they are gone (an event destroyed
  // while its thread ends).
  static ScrubSpares* ForThread() {
    thread_local constinit bool gone = false;
    if (gone) return nullptr;
    thread_local ScrubSpares spares(gone);
    return &spares;
  }

  ~ScrubSpares() { gone_ = true; }
  ScrubSpares(const ScrubSpares&) = delete;
  ScrubSpares& operator=(const ScrubSpares&) = delete;

  void OpenScope() { ++scopes_; }
  // The last scope's end frees everything kept.
  void CloseScope() {
    if (--scopes_ > 0) return;
    blocks_ = decltype(blocks_)();
    tables_ = {};
    ranges_ = {};
    types_ = {};
    kept_ = {};
    live_ = {};
    indexes_ = {};
    held_ = 0;
  }
  std::size_t held() const { return held_; }

  // A full block of a numbering, nullptr when none is spare.
  std::unique_ptr<std::size_t[]> TakeBlock() {
    if (blocks_.empty()) return nullptr;
    std::unique_ptr<std::size_t[]> block = std::move(blocks_.back());
    blocks_.pop_back();
    held_ -= kBlockBytes;
    return block;
  }
  void GiveBlock(std::unique_ptr<std::size_t[]> block) {
    if (scopes_ == 0) return;
    if (held_ + kBlockBytes > kBudget) return;
    held_ += kBlockBytes;
    blocks_.push_back(std::move(block));
  }

  // `n` slots, all 0, in the smallest spare table that holds them.
  std::vector<std::uint64_t> TakeTable(std::size_t n) {
    std::vector<std::uint64_t> table = tables_.TakeFitting(n, held_);
    table.assign(n, 0);
    return table;
  }
  void GiveTable(std::vector<std::uint64_t>& table) {
    if (scopes_ > 0) tables_.Give(table, held_);
  }

  // The largest spare list of each kind, empty; an empty new one when none
  // is spare.
  template <typename T>
  std::vector<T> Take() {
    return ListsOf<T>().TakeLargest(held_);
  }
  template <typename T>
  void Give(std::vector<T>& list) {
    if (scopes_ == 0) return;
    ListsOf<T>().Give(list, held_);
  }
  void TakeOverlaps(Overlaps& into) {
    into.live = Take<Overlaps::Live>();
    into.merged = Take<Overlaps::Live>();
    into.runs = Take<std::size_t>();
    into.members = Take<std::size_t>();
  }
  void GiveOverlaps(Overlaps& lists) {
    Give(lists.live);
    Give(lists.merged);
    Give(lists.runs);
    Give(lists.members);
  }

 private:
  static constexpr std::size_t kBlockBytes = Event::TextOrdinals::kBlock * sizeof(std::size_t);

  explicit ScrubSpares(bool& gone) : gone_(gone) {}

  // Spare lists of one element type, a few at most.
  template <typename T>
  class Lists {
   public:
    std::vector<T> TakeLargest(std::size_t& held) {
      std::size_t best = lists_.size();
      for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (best == lists_.size() || lists_[i].capacity() > lists_[best].capacity()) best = i;
      }
      return TakeAt(best, held);
    }
    std::vector<T> TakeFitting(std::size_t n, std::size_t& held) {
      std::size_t best = lists_.size();
      for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (lists_[i].capacity() < n) continue;
        if (best == lists_.size() || lists_[i].capacity() < lists_[best].capacity()) best = i;
      }
      return TakeAt(best, held);
    }
    void Give(std::vector<T>& list, std::size_t& held) {
      const std::size_t bytes = list.capacity() * sizeof(T);
      if (bytes < kLarge || lists_.size() == kMaxLists || held + bytes > kBudget) return;
      held += bytes;
      list.clear();
      lists_.push_back(std::move(list));
      list = {};
    }

   private:
    // A numbering table doubles about a dozen times in a long text.
    static constexpr std::size_t kMaxLists = 16;
    std::vector<T> TakeAt(std::size_t i, std::size_t& held) {
      if (i == lists_.size()) return {};
      std::vector<T> list = std::move(lists_[i]);
      if (i + 1 != lists_.size()) lists_[i] = std::move(lists_.back());
      lists_.pop_back();
      held -= list.capacity() * sizeof(T);
      return list;
    }
    std::vector<std::vector<T>> lists_;
  };

  template <typename T>
  Lists<T>& ListsOf() {
    if constexpr (std::is_same_v<T, Range>) {
      return ranges_;
    } else if constexpr (std::is_same_v<T, const std::string*>) {
      return types_;
    } else if constexpr (std::is_same_v<T, const Event::TextOrdinals::Kept*>) {
      return kept_;
    } else if constexpr (std::is_same_v<T, Overlaps::Live>) {
      return live_;
    } else {
      static_assert(std::is_same_v<T, std::size_t>);
      return indexes_;
    }
  }

  bool& gone_;
  int scopes_ = 0;        // SpareScopes alive on the thread.
  std::size_t held_ = 0;  // Bytes of everything below.
  std::vector<std::unique_ptr<std::size_t[]>> blocks_;
  Lists<std::uint64_t> tables_;
  Lists<Range> ranges_;
  Lists<const std::string*> types_;
  Lists<const Event::TextOrdinals::Kept*> kept_;
  Lists<Overlaps::Live> live_;
  Lists<std::size_t> indexes_;
};

SpareScope::SpareScope() {
  if (ScrubSpares* spares = ScrubSpares::ForThread()) spares->OpenScope();
}

SpareScope::~SpareScope() {
  if (ScrubSpares* spares = ScrubSpares::ForThread()) spares->CloseScope();
}

std::size_t ThreadBufferBytes() { return ThreadBuffer::ThreadBytes(); }

void ReleaseThreadBuffers() { ThreadBuffer::ReleaseThread(); }

std::size_t SpareScope::ThreadSpareBytes() {
  const ScrubSpares* spares = ScrubSpares::ForThread();
  return spares != nullptr ? spares->held() : 0;
}

namespace {

// Bytes a secret's token is made of: letters, digits and the marks of
// base64, URL-safe and dotted tokens.
bool JoinsAToken(char c) {
  return kTokenByte[static_cast<unsigned char>(c)] || c == '.' || c == '~';
}

// After ResolveCluster appended the winners of a cluster (`members`) to
// `kept` from `first_kept` on: each lost secret that overlaps a kept range
// of its own type and no kept keep range, and adds only token bytes of
// `text` to them (any, when `text` is empty), joins the kept masks it overlaps, and each set of
// kept masks and lost secrets chained by overlaps becomes one kept range over their union, labelled
// by its best-ranked kept range; such grown ranges are appended to `grown` by ascending start. A
// lost secret overlapping a keep stays lost: the guard said what it keeps; one of another type only
// stands beside it (a run of random-looking text around a key's name and its value, a URL around a
// webhook's secret path), whose edges are not the secret's.
template <typename KindOf, typename SameType>
void JoinLostSecrets(std::string_view text, const std::vector<Range>& ranges, const KindOf& kind_of,
                     const SameType& same_type, const std::vector<std::size_t>& members,
                     std::size_t first_kept, ScrubSpares::Overlaps& lists,
                     std::vector<std::size_t>& kept, std::vector<Resolved>& grown) {
  using Joined = ScrubSpares::Overlaps::Joined;
  // A cluster of personal data alone (most of them) has no secret to join.
  if (std::none_of(members.begin(), members.end(),
                   [&](std::size_t i) { return kind_of(i) == RangeKind::kSecret; })) {
    return;
  }
  const auto kept_begin = kept.begin() + static_cast<std::ptrdiff_t>(first_kept);
  std::vector<std::size_t>& sorted_kept = lists.sorted_kept;
  sorted_kept.assign(kept_begin, kept.end());
  std::sort(sorted_kept.begin(), sorted_kept.end());
  std::vector<Joined>& joined = lists.joined;
  joined.clear();
  for (std::size_t i : members) {
    if (kind_of(i) != RangeKind::kSecret ||
        std::binary_search(sorted_kept.begin(), sorted_kept.end(), i)) {
      continue;
    }
    const Range& r = ranges[i];
    const auto lo = std::partition_point(kept_begin, kept.end(),
                                         [&](std::size_t k) { return ranges[k].end <= r.start; });
    const auto hi = std::partition_point(lo, kept.end(),
                                         [&](std::size_t k) { return ranges[k].start < r.end; });
    if (lo == hi ||
        std::any_of(lo, hi, [&](std::size_t k) { return kind_of(k) == RangeKind::kKeep; }) ||
        std::none_of(lo, hi, [&](std::size_t k) { return same_type(i, k); })) {
      continue;
    }
    // What it adds to the masks it overlaps: token bytes only. Past a
    // separator, a quote or an escape it reads what stands beside the
    // secret (a form's next member, a closing quote), which the narrower
    // finding read apart.
    if (!text.empty()) {
      std::int64_t at = r.start;
      bool tokens = true;
      const auto all_token = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t b = from; b < to && tokens; ++b) {
          tokens = JoinsAToken(text[static_cast<std::size_t>(b)]);
        }
      };
      for (auto it = lo; it != hi && tokens; ++it) {
        all_token(at, ranges[*it].start);
        at = std::max(at, ranges[*it].end);
      }
      all_token(at, r.end);
      if (!tokens) continue;
    }
    joined.push_back({r.start, r.end, i, false});
  }
  if (joined.empty()) return;
  for (auto it = kept_begin; it != kept.end(); ++it) {
    if (kind_of(*it) != RangeKind::kKeep) {
      joined.push_back({ranges[*it].start, ranges[*it].end, *it, true});
    }
  }
  std::sort(joined.begin(), joined.end(),
            [](const Joined& a, const Joined& b) { return a.start < b.start; });
  // The better of two kept ranges, as ResolveCluster ranked them (kept
  // ranges are apart, so their starts differ).
  const auto better = [&](std::size_t a, std::size_t b) {
    return RanksAbove(ranges[a], ranges[b]);
  };
  // The kept keep ranges stay; each chain of joined ranges becomes one.
  std::vector<Joined>& delivered = lists.delivered;
  delivered.clear();
  for (auto it = kept_begin; it != kept.end(); ++it) {
    if (kind_of(*it) == RangeKind::kKeep) {
      delivered.push_back({ranges[*it].start, ranges[*it].end, *it, false});
    }
  }
  for (std::size_t a = 0; a < joined.size();) {
    std::int64_t reach = joined[a].end;
    std::size_t label = joined[a].kept ? joined[a].index : ranges.size();
    std::size_t b = a + 1;
    for (; b < joined.size() && joined[b].start < reach; ++b) {
      reach = std::max(reach, joined[b].end);
      if (joined[b].kept && (label == ranges.size() || better(joined[b].index, label))) {
        label = joined[b].index;
      }
    }
    // Every lost secret joined overlaps a kept mask, so a chain holds one.
    const bool changed = ranges[label].start != joined[a].start || ranges[label].end != reach;
    delivered.push_back({joined[a].start, reach, label, changed});
    a = b;
  }
  std::sort(delivered.begin(), delivered.end(),
            [](const Joined& a, const Joined& b) { return a.start < b.start; });
  kept.resize(first_kept);
  for (const Joined& d : delivered) {
    kept.push_back(d.index);
    if (d.kept) grown.push_back({d.index, d.start, d.end});
  }
}

// Ranges that overlap no other settle nothing: only clusters of ranges
// chained by overlaps are resolved, each on its own, which gives what one
// greedy pass over all ranges gives (a range's fate depends only on the
// ranges it overlaps, transitively) in time that grows with the findings,
// not with the square of a cluster or the log of the whole list.
//
// `kind_of(i)` tells what range i does and `same_type(i, k)` whether ranges
// i and k bear one type; lost secrets join the kept masks they
// overlap (see ResolveMasks), whose grown ranges are appended to `grown`.
template <typename KindOf, typename SameType>
void ResolveInto(std::string_view text, const std::vector<Range>& ranges, const KindOf& kind_of,
                 const SameType& same_type, ScrubSpares::Overlaps& lists,
                 std::vector<std::size_t>& kept, std::vector<Resolved>& grown) {
  using Live = ScrubSpares::Overlaps::Live;
  std::vector<Live>& live = lists.live;
  live.clear();
  live.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i].end) live.push_back({ranges[i].start, i});
  }
  // By start, ties in input order. The input is runs already in that order
  // (each detector's findings in a text or window), so runs are merged,
  // neighbours with neighbours: a run holds lower indexes than the one after
  // it, and a merge that takes from the left run on ties keeps input order.
  std::vector<std::size_t>& runs = lists.runs;
  runs.assign(1, 0);
  for (std::size_t i = 1; i < live.size(); ++i) {
    if (live[i].start < live[i - 1].start) runs.push_back(i);
  }
  runs.push_back(live.size());
  if (runs.size() > 2) {
    std::vector<Live>& merged = lists.merged;
    merged.resize(live.size());
    const auto by_start = [](const Live& a, const Live& b) { return a.start < b.start; };
    while (runs.size() > 2) {
      std::size_t kept_runs = 0;
      for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
        const std::size_t lo = runs[r];
        const std::size_t mid = runs[r + 1];
        const std::size_t hi = r + 2 < runs.size() ? runs[r + 2] : mid;
        std::merge(live.begin() + static_cast<std::ptrdiff_t>(lo),
                   live.begin() + static_cast<std::ptrdiff_t>(mid),
                   live.begin() + static_cast<std::ptrdiff_t>(mid),
                   live.begin() + static_cast<std::ptrdiff_t>(hi),
                   merged.begin() + static_cast<std::ptrdiff_t>(lo), by_start);
        runs[kept_runs++] = lo;
      }
      runs[kept_runs++] = live.size();
      runs.resize(kept_runs);
      live.swap(merged);
    }
  }
  kept.clear();
  kept.reserve(live.size());
  std::vector<std::size_t>& members = lists.members;
  for (std::size_t i = 0; i < live.size();) {
    std::int64_t reach = ranges[live[i].index].end;
    std::size_t j = i + 1;
    while (j < live.size() && live[j].start < reach) {
      reach = std::max(reach, ranges[live[j].index].end);
      ++j;
    }
    if (j == i + 1) {
      kept.push_back(live[i].index);
    } else {
      members.clear();
      for (std::size_t k = i; k < j; ++k) members.push_back(live[k].index);
      const std::size_t first_kept = kept.size();
      ResolveCluster(ranges, members, kept);
      if (kept.size() - first_kept < members.size()) {
        JoinLostSecrets(text, ranges, kind_of, same_type, members, first_kept, lists, kept, grown);
      }
    }
    i = j;
  }
}

}  // namespace

std::vector<std::size_t> ResolveOverlaps(const std::vector<Range>& ranges) {
  ScrubSpares::Overlaps lists;
  std::vector<std::size_t> kept;
  std::vector<Resolved> grown;
  ResolveInto(
      {}, ranges, [](std::size_t) { return RangeKind::kMask; },
      [](std::size_t, std::size_t) { return false; }, lists, kept, grown);
  return kept;
}

std::vector<Resolved> ResolveMasks(const std::vector<Range>& ranges,
                                   const std::vector<RangeKind>& kinds,
                                   const std::vector<int>& types, std::string_view text) {
  ScrubSpares::Overlaps lists;
  std::vector<std::size_t> kept;
  std::vector<Resolved> grown;
  ResolveInto(
      text, ranges, [&](std::size_t i) { return kinds[i]; },
      [&](std::size_t i, std::size_t k) { return types[i] == types[k]; }, lists, kept, grown);
  std::vector<Resolved> out;
  out.reserve(kept.size());
  std::size_t g = 0;
  for (std::size_t k : kept) {
    if (g < grown.size() && grown[g].index == k) {
      out.push_back(grown[g++]);
    } else {
      out.push_back({k, ranges[k].start, ranges[k].end});
    }
  }
  return out;
}

std::string MarkerText(std::string_view type, std::int64_t ordinal) {
  return fmt::format("\u2039REDACTED:{}:{}\u203a", type, ordinal);
}

Result<std::shared_ptr<const Scrubber>> Scrubber::New(
    std::vector<std::shared_ptr<const Detector>> detectors, ScrubWindow window) {
  std::unordered_map<std::int64_t, std::string_view> seen;
  for (const auto& d : detectors) {
    auto [it, inserted] = seen.emplace(d->Priority(), d->Name());
    if (!inserted) {
      return Status(fmt::format("redact: duplicate detector priority {} shared by {} and {}",
                                d->Priority(), Quote(it->second), Quote(d->Name())));
    }
  }
  if (window.margin >= window.stride) {
    return Status(fmt::format("redact: window margin {} must be below the stride {}", window.margin,
                              window.stride));
  }
  return std::shared_ptr<const Scrubber>(new Scrubber(std::move(detectors), window));
}

Scrubber::Scrubber(std::vector<std::shared_ptr<const Detector>> detectors, ScrubWindow window)
    : detectors_(std::move(detectors)), window_(window) {
  traits_.reserve(detectors_.size());
  for (const auto& d : detectors_) {
    traits_.push_back({.view = d->view_scoped(),
                       .value_only = d->view_scoped() == nullptr && d->value_scoped() != nullptr,
                       .slot = d->screen_slot(),
                       .priority = d->Priority(),
                       .checked = d->field_checked(),
                       .keeps_only = d->KeepsOnly()});
  }
  if (std::all_of(detectors_.begin(), detectors_.end(),
                  [](const auto& d) { return d->Repeatable(); })) {
    recall_id_ = NewSuffixCacheOwner();
  }
  checks_fields_ = std::all_of(traits_.begin(), traits_.end(), [](const Traits& t) {
    return t.value_only || t.checked != nullptr;
  });
}

namespace {

// The searches of recent short texts on this thread, by scrubber: an event's
// payload names the same members, and the same few values, as the events
// before it ("prompt", "session_id", "cwd" and the directory), and a short
// text costs a scrub mostly in what every search of it costs at least. The
// detectors are Repeatable, so a recalled search is the one a new search of
// the same bytes would make.
class RecentSearches {
 public:
  // Longer texts are seldom repeated exactly and would make the keys dear.
  static constexpr std::size_t kMaxText = 256;
  static constexpr std::size_t kMaxEntries = 1024;

  struct Found {
    std::vector<Range> ranges;
    std::vector<std::string> types;  // Of each range.
    bool overflow = false;
  };

  static RecentSearches& ForThread() {
    thread_local RecentSearches recent;
    return recent;
  }

  const Found* Lookup(std::uint64_t owner, std::string_view text, std::int64_t value_start) {
    if (owner != owner_) return nullptr;
    auto it = found_.find(Key(text, value_start));
    return it == found_.end() ? nullptr : &it->second;
  }

  void Remember(std::uint64_t owner, std::string_view text, std::int64_t value_start, Found found) {
    if (owner != owner_ || found_.size() >= kMaxEntries) {
      found_.clear();
      owner_ = owner;
    }
    found_.emplace(Key(text, value_start), std::move(found));
  }

 private:
  // The value's start, then the text searched.
  const std::string& Key(std::string_view text, std::int64_t value_start) {
    key_.assign(reinterpret_cast<const char*>(&value_start), sizeof value_start);
    key_.append(text);
    return key_;
  }

  std::uint64_t owner_ = 0;
  std::string key_;
  std::unordered_map<std::string, Found> found_;
};

}  // namespace

bool Event::DeadlinePassed() {
  if (expired_) return true;
  if (clock_ != nullptr && clock_->Now() >= deadline_) expired_ = true;
  return expired_;
}

namespace {

// The screens run over one searched text, each at most once.
class ScreenCache {
 public:
  explicit ScreenCache(std::string_view text) : text_(text) {}
  bool MayMatch(const ScreenSlot& slot) {
    if (slot.screen == nullptr) return true;
    return bool(Of(slot).bits[slot.index]);
  }
  // The ranges of the text that hold every match of the slot's member, or
  // nullptr when the whole text may. REQUIRES: MayMatch(slot) was asked.
  const TextRanges* RangesOf(const ScreenSlot& slot) {
    if (slot.screen == nullptr) return nullptr;
    const SharedScreen::Ranged& done = Of(slot);
    if (slot.index >= done.ranges.size() || !done.ranges[slot.index]) return nullptr;
    return &*done.ranges[slot.index];
  }

 private:
  const SharedScreen::Ranged& Of(const ScreenSlot& slot) {
    for (const auto& [screen, done] : done_) {
      if (screen == slot.screen) return done;
    }
    done_.emplace_back(slot.screen, slot.screen->ScreenRanged(text_));
    return done_.back().second;
  }

  std::string_view text_;
  std::vector<std::pair<const SharedScreen*, SharedScreen::Ranged>> done_;
};

// The field name, "\n" and a stretch of a long value after its first window,
// as the view-scoped detectors search it: the field name is their context,
// as in the window that begins with it. Built once per stretch for all
// detectors, and grown in place when a finding makes a search reach
// further: a copy per detector and per search made a long text's cost grow
// with its findings.
class FieldView {
 public:
  // field + "\n" + text[from, to), where `text` begins with field + "\n" and
  // the value begins at value_start (> 0).
  std::string_view Of(std::string_view text, std::size_t value_start, std::size_t from,
                      std::size_t to) {
    if (from != from_ || buf_.empty()) {
      buf_.assign(text.substr(0, value_start));
      from_ = to_ = from;
    }
    if (to > to_) {
      buf_.append(text.substr(to_, to - to_));
      to_ = to;
    }
    return std::string_view(buf_).substr(0, value_start + (to - from));
  }

 private:
  std::string buf_;
  std::size_t from_ = 0, to_ = 0;  // Of the stretch held after the field.
};

// `d`'s findings in text[from, to), relative to `text`, as a search of the
// whole text would give them when `from` is 0. `ranges`, when given, hold
// every match of `d` in text[from, to), relative to it. A view-scoped
// detector sees a stretch that begins after the field name (from > 0) with
// the field name in front, built in `field_view`.
std::vector<Match> FindIn(const Detector& d, const Scrubber::Traits& traits, std::string_view text,
                          std::int64_t value_start, std::size_t from, std::size_t to,
                          const TextRanges* ranges, FieldView* field_view) {
  const std::string_view part = text.substr(from, to - from);
  const RangedDetector* ranged = ranges != nullptr ? d.ranged() : nullptr;
  std::vector<Match> found;
  // A value-only detector is only ever searched whole: from is value_start,
  // to the text's end.
  const ViewScopedDetector* view = value_start != 0 && !traits.value_only ? traits.view : nullptr;
  if (view == nullptr) {
    found = ranged != nullptr ? ranged->FindInRanges(part, 0, *ranges) : d.Find(part);
  } else if (from != 0) {
    const auto at = static_cast<std::size_t>(value_start);
    const std::string_view viewed = field_view->Of(text, at, from, to);
    if (ranged != nullptr) {
      // The screen's ranges are of the stretch; in the view it follows the
      // field name. Searched whole, every later window of a long value cost
      // a ranged detector what the first window's pieces spare it.
      thread_local ThreadKept<TextRanges> shifted;
      shifted.assign(ranges->begin(), ranges->end());
      for (auto& [lo, hi] : shifted) {
        lo += at;
        hi += at;
      }
      found = ranged->FindInRanges(viewed, value_start, shifted);
    } else {
      found = view->FindInView(viewed, value_start);
    }
    // What begins in the field name or its "\n" is not of this stretch; the
    // rest moves to where the stretch lies in `text`.
    std::erase_if(found, [&](const Match& m) { return m.start < value_start; });
    const std::int64_t shift = static_cast<std::int64_t>(from) - value_start;
    for (Match& m : found) {
      m.start += shift;
      m.end += shift;
    }
    return found;
  } else if (ranged != nullptr) {
    found = ranged->FindInRanges(part, value_start, *ranges);
  } else {
    found = view->FindInView(part, value_start);
  }
  if (from != 0) {
    for (Match& m : found) {
      m.start += static_cast<std::int64_t>(from);
      m.end += static_cast<std::int64_t>(from);
    }
  }
  return found;
}

// Whether a finding of a priority below `priority` is among `ranges`.
bool AnyBelow(const std::vector<Range>& ranges, std::int64_t priority) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [priority](const Range& r) { return r.priority < priority; });
}

}  // namespace

void Event::AddCandidates(const std::vector<Match>& found, std::int64_t priority,
                          std::int64_t value_start, std::int64_t text_len, Candidates& candidates) {
  const std::string* type = nullptr;
  for (const Match& m : found) {
    if (m.type == kOverflowType && m.end > value_start) degraded_ = overflow_seen_ = true;
    if (m.start < value_start || m.end > text_len || m.start >= m.end) continue;
    // A detector's findings mostly share one type.
    if (type == nullptr || *type != m.type) type = &*candidates.names.insert(m.type).first;
    candidates.ranges.push_back({m.start - value_start, m.end - value_start, priority});
    candidates.types.push_back(type);
  }
}

bool Event::Collect(std::string_view text, std::int64_t value_start, Candidates& candidates,
                    bool* field_free) {
  const ScrubWindow& window = scrubber_.window();
  // Detectors shown the value alone see it the same either way; each other
  // one must vouch for its own search.
  bool same = field_free != nullptr && value_start > 0 && scrubber_.checks_fields();
  if (field_free != nullptr) *field_free = false;
  if (text.size() > window.stride + 2 * window.margin) {
    return CollectWindowed(text, value_start, candidates);
  }
  const auto text_len = static_cast<std::int64_t>(text.size());
  const auto& detectors = scrubber_.detectors();
  // Screens run at most once per text a detector searches: the scanned
  // text or, for value-scoped detectors, the value.
  ScreenCache whole(text);
  ScreenCache value(text.substr(static_cast<std::size_t>(value_start)));
  const auto& traits = scrubber_.traits();
  // False when the deadline passed.
  const auto run = [&](std::size_t i) {
    const Detector& d = *detectors[i];
    const Scrubber::Traits& t = traits[i];
    const bool value_only = value_start != 0 && t.value_only;
    if (!(value_only ? value : whole).MayMatch(t.slot)) {
      // A screen may rule a detector out of the whole text and not of its
      // end alone (an expression anchored at the start).
      if (same && !value_only) same = !value.MayMatch(t.slot);
      return true;
    }
    // The clock is read before each detector that searches, not before
    // those a screen rules out: most of a scrubber's detectors never run on
    // a given text, and a clock read costs more than their screen test.
    if (DeadlinePassed()) return false;
    if (same && !value_only) {
      bool unchanged = false;
      AddCandidates(t.checked->FindCheckingField(text, value_start, unchanged), t.priority,
                    value_start, text_len, candidates);
      same = unchanged;
      return true;
    }
    ScreenCache& screened = value_only ? value : whole;
    AddCandidates(FindIn(d, t, text, value_start, value_only ? value_start : 0, text.size(),
                         screened.RangesOf(t.slot), nullptr),
                  t.priority, value_start, text_len, candidates);
    return true;
  };
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    if (!traits[i].keeps_only && !run(i)) return false;
  }
  // What only shields ranges is searched once there is something to shield:
  // most texts hold no finding at all.
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    if (traits[i].keeps_only && AnyBelow(candidates.ranges, traits[i].priority) && !run(i)) {
      return false;
    }
  }
  if (field_free != nullptr) *field_free = same;
  return true;
}

bool Event::CollectWindowed(std::string_view text, std::int64_t value_start,
                            Candidates& candidates) {
  const auto text_len = static_cast<std::int64_t>(text.size());
  const auto& detectors = scrubber_.detectors();
  const std::size_t n = text.size();
  const std::size_t stride = scrubber_.window().stride;
  const std::size_t margin = scrubber_.window().margin;
  const auto value_at = static_cast<std::size_t>(value_start);
  if (!candidates.spared && candidates.ranges.empty()) candidates.TakeSpares();

  // Detectors shown the value alone see it whole: a custom pattern's match
  // limit counts over the whole value.
  const auto& traits = scrubber_.traits();
  ScreenCache value(text.substr(value_at));
  // False when the deadline passed.
  const auto run_on_value = [&](std::size_t i) {
    const Scrubber::Traits& t = traits[i];
    if (!value.MayMatch(t.slot)) return true;
    if (DeadlinePassed()) return false;
    AddCandidates(FindIn(*detectors[i], t, text, value_start, value_at, n, nullptr, nullptr),
                  t.priority, value_start, text_len, candidates);
    return true;
  };
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    if (traits[i].value_only && !traits[i].keeps_only && !run_on_value(i)) return false;
  }

  // The first window owns the field name too, so later windows lie wholly
  // in the value.
  std::size_t own_from = 0;
  std::size_t own_to = std::min(n, value_at + stride);
  // Per detector, where the last finding kept so far ends.
  std::vector<std::int64_t> kept_until(detectors.size(), 0);
  // Per detector, whether a view of it already ran to the text's end: that
  // search found all it finds from there on, and searching each later
  // window again would grow each view to the end again, the text's length
  // once per window.
  std::vector<bool> searched_to_end(detectors.size(), false);
  FieldView field_view;
  while (own_from < n) {
    // A short remainder joins the window before it.
    if (n - own_to < stride / 4) own_to = n;
    const std::size_t from = own_from > margin ? own_from - margin : 0;
    const std::size_t to = std::min(n, own_to + margin);
    ScreenCache screens(text.substr(from, to - from));
    for (std::size_t i = 0; i < detectors.size(); ++i) {
      const Detector& d = *detectors[i];
      const Scrubber::Traits& t = traits[i];
      if (t.value_only || searched_to_end[i]) continue;
      if (!screens.MayMatch(t.slot)) continue;
      if (DeadlinePassed()) return false;
      // A finding that reaches the end of what was searched may have been
      // cut short: search again over a view grown until none does. So may
      // one that began in an earlier window and reaches past all that window
      // saw (it found nothing there to grow from): this window keeps it,
      // with its start found by growing the view backwards.
      std::size_t lo = from, hi = to;
      std::vector<Match> part;
      const auto orphan = [&](const Match& m) {
        return static_cast<std::size_t>(m.start)<own_from&& static_cast<std::size_t>(m.end)>
                   own_from + margin;
      };
      while (true) {
        // The screen's ranges are of the window, not of a grown view.
        part = FindIn(d, t, text, value_start, lo, hi,
                      lo == from && hi == to ? screens.RangesOf(t.slot) : nullptr, &field_view);
        bool grow_up = false, grow_down = false;
        for (const Match& m : part) {
          const auto start = static_cast<std::size_t>(m.start);
          const auto end = static_cast<std::size_t>(m.end);
          const bool owned = start >= own_from && start < own_to;
          if ((owned || orphan(m)) && hi < n && end + margin / 2 > hi) grow_up = true;
          if (orphan(m) && lo > 0 && start < lo + margin / 2) grow_down = true;
        }
        if (!grow_up && !grow_down) break;
        if (grow_up) hi = std::min(n, hi + (hi - lo));
        if (grow_down) {
          lo = own_from - std::min(own_from, 2 * (own_from - lo));
          // A view that would begin inside the field name takes all of it.
          if (lo < value_at + 1) lo = 0;
        }
      }
      // The window's findings become candidates at once, so a long text
      // holds the findings of one window at a time. A view grown to the end
      // keeps the later windows' findings too, as one search of the rest.
      const bool to_end = hi == n && own_to < n;
      searched_to_end[i] = to_end;
      std::erase_if(part, [&](const Match& m) {
        const auto start = static_cast<std::size_t>(m.start);
        const bool keep = (start >= own_from && (start < own_to || to_end)) ||
                          (orphan(m) && m.start >= kept_until[i]);
        if (keep) kept_until[i] = std::max(kept_until[i], m.end);
        return !keep;
      });
      AddCandidates(part, t.priority, value_start, text_len, candidates);
    }
    own_from = own_to;
    own_to = std::min(n, own_to + stride);
    // Room for the findings the rest of the text will likely bring, judged
    // by those so far: growing one by doubling copies them again and again.
    const auto projected =
        static_cast<std::size_t>(static_cast<double>(candidates.ranges.size()) /
                                 static_cast<double>(own_from) * static_cast<double>(n) * 1.125);
    if (own_from < n && projected > candidates.ranges.capacity()) {
      candidates.ranges.reserve(projected);
      candidates.types.reserve(projected);
    }
  }
  // What is shown the value alone and only shields ranges, once the whole
  // value's findings are known (the others ran in the windows).
  for (std::size_t i = 0; i < detectors.size(); ++i) {
    const Scrubber::Traits& t = traits[i];
    if (t.value_only && t.keeps_only && AnyBelow(candidates.ranges, t.priority) &&
        !run_on_value(i)) {
      return false;
    }
  }
  return true;
}

Event::TextOrdinals::~TextOrdinals() {
  if (blocks_.empty() && slots_.capacity() * sizeof(std::uint64_t) < ScrubSpares::kLarge &&
      kept_.capacity() * sizeof(const Kept*) < ScrubSpares::kLarge) {
    return;
  }
  ScrubSpares* spares = ScrubSpares::ForThread();
  if (spares == nullptr) return;
  for (auto& block : blocks_) spares->GiveBlock(std::move(block));
  spares->GiveTable(slots_);
  spares->Give(kept_);
}

std::int64_t Event::TextOrdinals::Ordinal(std::string_view text, std::size_t hash) {
  if ((kept_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = Tag(hash);
  for (std::size_t at = Home(hash);; at = (at + 1) & mask) {
    std::uint64_t& slot = slots_[at];
    if (slot == 0) {
      kept_.push_back(Keep(text));
      slot = tag | kept_.size();
      return static_cast<std::int64_t>(kept_.size());
    }
    if ((slot & kTagMask) != tag) continue;
    const std::uint64_t ordinal = slot & ~kTagMask;
    const Kept& k = *kept_[ordinal - 1];
    if (k.size == text.size() && std::memcmp(&k + 1, text.data(), text.size()) == 0) {
      return static_cast<std::int64_t>(ordinal);
    }
  }
}

const Event::TextOrdinals::Kept* Event::TextOrdinals::Keep(std::string_view text) {
  constexpr std::size_t kWord = sizeof(std::size_t);
  constexpr std::size_t kFirstBlock = (1 << 10) / kWord;
  static_assert(sizeof(Kept) % kWord == 0 && alignof(Kept) <= alignof(std::size_t));
  const std::size_t words = (sizeof(Kept) + text.size() + kWord - 1) / kWord;
  std::size_t* at;
  if (words > kBlock / 4) {
    // A long text gets a block of its own; the open block stays open.
    large_.push_back(std::make_unique_for_overwrite<std::size_t[]>(words));
    at = large_.back().get();
  } else {
    if (words > block_left_) {
      block_size_ = block_size_ == 0 ? kFirstBlock : std::min(kBlock, 2 * block_size_);
      while (block_size_ < words) block_size_ *= 2;
      if (block_size_ < kBlock) {
        small_.push_back(std::make_unique_for_overwrite<std::size_t[]>(block_size_));
      } else {
        ScrubSpares* spares = ScrubSpares::ForThread();
        std::unique_ptr<std::size_t[]> spare = spares != nullptr ? spares->TakeBlock() : nullptr;
        blocks_.push_back(spare != nullptr ? std::move(spare)
                                           : std::make_unique_for_overwrite<std::size_t[]>(kBlock));
      }
      block_left_ = block_size_;
      open_ = (block_size_ == kBlock ? blocks_ : small_).back().get();
    }
    at = open_ + (block_size_ - block_left_);
    block_left_ -= words;
  }
  Kept* kept = new (at) Kept{text.size()};
  if (!text.empty()) std::memcpy(kept + 1, text.data(), text.size());
  return kept;
}

void Event::TextOrdinals::Grow() {
  // A slot's tag holds the hash bits of its home in any table of up to
  // 2^32 slots, which its ordinals never need.
  const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  // A small table comes from the allocator as before.
  ScrubSpares* spares =
      size * sizeof(std::uint64_t) >= ScrubSpares::kLarge ? ScrubSpares::ForThread() : nullptr;
  std::vector<std::uint64_t> old =
      spares != nullptr ? spares->TakeTable(size) : std::vector<std::uint64_t>(size);
  if (spares != nullptr && kept_.capacity() * sizeof(const Kept*) < ScrubSpares::kLarge) {
    // The texts' list is as large as the table soon.
    std::vector<const Kept*> list = spares->Take<const Kept*>();
    if (list.capacity() > kept_.capacity()) {
      list.assign(kept_.begin(), kept_.end());
      kept_.swap(list);
    }
    spares->Give(list);
  }
  old.swap(slots_);
  shift_ = 64 - std::countr_zero(slots_.size());
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t at = Home(slot);
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
  if (spares != nullptr) spares->GiveTable(old);
}

void Event::Candidates::TakeSpares() {
  if (ScrubSpares* spares = ScrubSpares::ForThread()) {
    spared = true;
    ranges = spares->Take<Range>();
    types = spares->Take<const std::string*>();
  }
}

Event::Candidates::~Candidates() {
  if (!spared) return;
  if (ScrubSpares* spares = ScrubSpares::ForThread()) {
    spares->Give(ranges);
    spares->Give(types);
  }
}

Event::TypeState& Event::StateOf(std::string_view type) {
  auto it = types_.find(type);
  if (it == types_.end()) {
    it = types_.try_emplace(std::string(type)).first;
    it->second.prefix.append("\u2039REDACTED:").append(type).append(1, ':');
  }
  return it->second;
}

void Event::AppendLabel(std::string& out, TypeState& state, std::string_view text,
                        std::size_t hash) {
  const std::int64_t ordinal = state.ordinals.Ordinal(text, hash);
  ++state.hits;
  // As MarkerText, written in place.
  const fmt::format_int number(ordinal);
  out.append(state.prefix).append(number.data(), number.size()).append("\u203a");
}

bool Event::ScrubWithContext(std::string_view field, bool has_field, std::string_view value,
                             std::string* out) {
  if (value.empty() || scrubber_.detectors().empty()) return false;
  // The field name, "\n" and the value. Up to kKeptScanBytes in a buffer
  // the thread keeps: a prompt's few KiB came from the allocator and went
  // back every event. Nothing searched here scrubs again, so the buffer is
  // never in use twice; a longer text has one of its own, not kept.
  constexpr std::size_t kKeptScanBytes = 64 << 10;
  thread_local ThreadKept<std::string> kept_scanned;
  std::string own_scanned;
  std::string_view text = value;
  std::int64_t value_start = 0;
  if (has_field) {
    const std::size_t size = field.size() + 1 + value.size();
    std::string& scanned = size <= kKeptScanBytes ? kept_scanned : own_scanned;
    scanned.clear();
    scanned.reserve(size);
    scanned.append(field).append(1, '\n').append(value);
    text = scanned;
    value_start = static_cast<std::int64_t>(field.size()) + 1;
  }
  // The text with `candidates` replaced, when that changed it.
  const auto replaced = [&](Candidates& candidates) {
    std::string scrubbed = Replace(value, candidates, /*keep_newlines=*/false);
    if (scrubbed == value) return false;
    *out = std::move(scrubbed);
    return true;
  };
  Candidates candidates;
  if (!has_field) {
    for (const FieldFree& known : field_free_) {
      if (known.value.size() != value.size() ||
          std::memcmp(known.value.data(), value.data(), value.size()) != 0) {
        continue;
      }
      // A new search would stop here, the value unchanged.
      if (DeadlinePassed()) return false;
      if (known.overflow) degraded_ = true;
      for (const auto& [type, n] : known.hits) StateOf(type).hits += n;
      if (!known.changed) return false;
      *out = known.scrubbed;
      return true;
    }
  }
  const std::uint64_t recall = scrubber_.recall_id();
  if (recall != 0 && text.size() <= RecentSearches::kMaxText) {
    RecentSearches& recent = RecentSearches::ForThread();
    if (const RecentSearches::Found* found = recent.Lookup(recall, text, value_start)) {
      // A new search would stop here, the value unchanged.
      if (DeadlinePassed()) return false;
      if (found->overflow) degraded_ = true;
      if (found->ranges.empty()) return false;
      candidates.ranges = found->ranges;
      candidates.types.reserve(found->types.size());
      for (const std::string& type : found->types) {
        candidates.types.push_back(&*candidates.names.insert(type).first);
      }
      return replaced(candidates);
    }
    overflow_seen_ = false;
    if (!Collect(text, value_start, candidates)) return false;
    RecentSearches::Found found{
        .ranges = candidates.ranges, .types = {}, .overflow = overflow_seen_};
    found.types.reserve(candidates.types.size());
    for (const std::string* type : candidates.types) found.types.push_back(*type);
    recent.Remember(recall, text, value_start, std::move(found));
  } else if (has_field && value.size() <= kMaxFieldFreeBytes) {
    overflow_seen_ = false;
    bool field_free = false;
    if (!Collect(text, value_start, candidates, &field_free)) return false;
    if (field_free) {
      FieldFree known{.value = std::string(value),
                      .scrubbed = {},
                      .changed = false,
                      .hits = {},
                      .overflow = overflow_seen_};
      if (!candidates.ranges.empty()) {
        const auto hits_of = [&](const std::string& type) -> std::uint32_t {
          auto it = types_.find(type);
          return it == types_.end() ? 0 : it->second.hits;
        };
        std::vector<std::uint32_t> before;
        before.reserve(candidates.names.size());
        for (const std::string& type : candidates.names) before.push_back(hits_of(type));
        known.scrubbed = Replace(value, candidates, /*keep_newlines=*/false);
        known.changed = known.scrubbed != known.value;
        if (!known.changed) known.scrubbed.clear();
        std::size_t i = 0;
        for (const std::string& type : candidates.names) {
          if (const std::uint32_t n = hits_of(type) - before[i++]; n > 0) {
            known.hits.emplace_back(type, n);
          }
        }
      }
      if (field_free_.size() == kMaxFieldFree) field_free_.erase(field_free_.begin());
      field_free_.push_back(std::move(known));
      if (!field_free_.back().changed) return false;
      *out = field_free_.back().scrubbed;
      return true;
    }
  } else if (!Collect(text, value_start, candidates)) {
    return false;
  }
  if (candidates.ranges.empty()) return false;

  return replaced(candidates);
}

std::string Event::Scrub(std::string_view value) {
  std::string out;
  return ScrubWithContext({}, false, value, &out) ? out : std::string(value);
}

std::string Event::ScrubField(std::string_view field, std::string_view value) {
  std::string out;
  return ScrubWithContext(field, true, value, &out) ? out : std::string(value);
}

bool Event::ScrubChanged(std::string_view value, std::string* out) {
  return ScrubWithContext({}, false, value, out);
}

bool Event::ScrubFieldChanged(std::string_view field, std::string_view value, std::string* out) {
  return ScrubWithContext(field, true, value, out);
}

std::string Event::ScrubKeepingNewlines(std::string_view value) {
  if (value.empty() || scrubber_.detectors().empty()) return std::string(value);
  Candidates candidates;
  if (!Collect(value, 0, candidates)) return std::string(value);
  if (candidates.ranges.empty()) return std::string(value);

  return Replace(value, candidates, /*keep_newlines=*/true);
}

std::string Event::Replace(std::string_view value, Candidates& candidates, bool keep_newlines) {
  // A few findings' lists come from the allocator as before.
  ScrubSpares* spares =
      candidates.ranges.size() * sizeof(ScrubSpares::Overlaps::Live) >= ScrubSpares::kLarge
          ? ScrubSpares::ForThread()
          : nullptr;
  ScrubSpares::Overlaps lists;
  std::vector<std::size_t> kept;
  if (spares != nullptr) {
    // The largest spare list of indexes to `kept`, which may hold one per
    // finding.
    kept = spares->Take<std::size_t>();
    spares->TakeOverlaps(lists);
  }
  std::vector<Resolved> grown;
  const auto kind_of = [&](std::size_t i) {
    if (*candidates.types[i] == kKeepType) return RangeKind::kKeep;
    return candidates.ranges[i].priority >= kSecretFloorPriority ? RangeKind::kSecret
                                                                 : RangeKind::kMask;
  };
  // Types are kept once per name, so one type is one pointer.
  const auto same_type = [&](std::size_t i, std::size_t k) {
    return candidates.types[i] == candidates.types[k];
  };
  ResolveInto(value, candidates.ranges, kind_of, same_type, lists, kept, grown);
  for (const Resolved& g : grown) {
    candidates.ranges[g.index].start = g.start;
    candidates.ranges[g.index].end = g.end;
  }
  // A marker may be longer than what it replaces; room for the usual ones
  // saves copying a long text's output as it grows.
  constexpr std::size_t kMarkerRoom = 48;
  std::string out;
  out.reserve(value.size() + kept.size() * kMarkerRoom);
  std::size_t pos = 0;
  // Findings mostly come in runs of one type.
  const std::string* last_type = nullptr;
  TypeState* state = nullptr;
  // A long text numbers so many values that each lookup misses the cache:
  // the hash of the finding a few places ahead is taken, and the slot its
  // lookup starts at asked for, before this one is looked up.
  constexpr std::size_t kAhead = 8;
  std::array<std::size_t, kAhead> hashes{};
  const std::string* ahead_type = nullptr;
  TypeState* ahead_state = nullptr;
  const auto look_ahead = [&](std::size_t i) {
    if (i >= kept.size()) return;
    const Range& c = candidates.ranges[kept[i]];
    const std::string& type = *candidates.types[kept[i]];
    if (type == kKeepType) return;
    const std::string_view found =
        value.substr(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.end - c.start));
    if (&type != ahead_type) {
      ahead_type = &type;
      ahead_state = &StateOf(type);
    }
    hashes[i % kAhead] = TextOrdinals::Hash(found);
    ahead_state->ordinals.Prefetch(hashes[i % kAhead]);
  };
  const bool ahead = kept.size() > kAhead && !keep_newlines;
  if (ahead) {
    for (std::size_t i = 0; i < kAhead; ++i) look_ahead(i);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t k = kept[i];
    const std::size_t hash = hashes[i % kAhead];
    if (ahead) look_ahead(i + kAhead);
    const Range& c = candidates.ranges[k];
    const auto start = static_cast<std::size_t>(c.start);
    const auto end = static_cast<std::size_t>(c.end);
    out.append(value.substr(pos, start - pos));
    const std::string& type = *candidates.types[k];
    const std::string_view found = value.substr(start, end - start);
    if (type == kKeepType) {
      out.append(found);
      pos = end;
      continue;
    }
    if (&type != last_type) {
      last_type = &type;
      state = &StateOf(type);
    }
    if (ahead) {
      AppendLabel(out, *state, found, hash);
    } else if (!keep_newlines || found.find('\n') == std::string_view::npos) {
      AppendLabel(out, *state, found, TextOrdinals::Hash(found));
    } else {
      std::size_t piece = 0;
      while (true) {
        const std::size_t nl = found.find('\n', piece);
        std::string_view part =
            found.substr(piece, nl == std::string_view::npos ? std::string_view::npos : nl - piece);
        // A line of the finding that begins a line of the diff keeps the
        // diff's own mark ("+", "-" or " "): the secret is only the rest.
        const bool line_start = start + piece == 0 || value[start + piece - 1] == '\n';
        if (line_start && !part.empty() &&
            (part.front() == '+' || part.front() == '-' || part.front() == ' ')) {
          out.append(1, part.front());
          part.remove_prefix(1);
        }
        if (!part.empty()) AppendLabel(out, *state, part, TextOrdinals::Hash(part));
        if (nl == std::string_view::npos) break;
        out.append(1, '\n');
        piece = nl + 1;
      }
    }
    pos = end;
  }
  out.append(value.substr(pos));
  if (spares != nullptr) {
    spares->GiveOverlaps(lists);
    spares->Give(kept);
  }
  return out;
}

std::optional<std::map<std::string, std::uint32_t>> Event::HitCounts() const {
  std::map<std::string, std::uint32_t> hits;
  for (const auto& [type, state] : types_) {
    if (state.hits > 0) hits.emplace(type, state.hits);
  }
  if (hits.empty()) return std::nullopt;
  return hits;
}

}  // namespace tolvin::redact
