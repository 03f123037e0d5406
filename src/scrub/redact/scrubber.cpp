#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "scrub/redact/redact.h"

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

std::vector<std::size_t> ResolveOverlaps(const std::vector<Range>& ranges) {
  std::vector<std::size_t> live;
  live.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i].end) live.push_back(i);
  }
  if (live.size() < 2) return live;

  std::vector<std::int64_t> points;
  points.reserve(live.size() * 2);
  for (std::size_t i : live) {
    points.push_back(ranges[i].start);
    points.push_back(ranges[i].end);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const auto index_of = [&](std::int64_t p) {
    return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), p) -
                                    points.begin());
  };

  std::stable_sort(live.begin(), live.end(), [&](std::size_t a, std::size_t b) {
    const Range& x = ranges[a];
    const Range& y = ranges[b];
    if (x.priority != y.priority) return x.priority > y.priority;
    const std::int64_t lx = x.end - x.start, ly = y.end - y.start;
    if (lx != ly) return lx > ly;
    return x.start < y.start;
  });

  RangeFenwick cells(points.size());
  std::vector<std::size_t> kept;
  for (std::size_t i : live) {
    const std::size_t first = index_of(ranges[i].start) + 1;
    const std::size_t last = index_of(ranges[i].end);
    if (cells.Sum(first, last) != 0) continue;
    cells.Add(first, last, 1);
    kept.push_back(i);
  }
  std::sort(kept.begin(), kept.end(),
            [&](std::size_t a, std::size_t b) { return ranges[a].start < ranges[b].start; });
  return kept;
}

std::string MarkerText(std::string_view type, std::int64_t ordinal) {
  return fmt::format("\u2039REDACTED:{}:{}\u203a", type, ordinal);
}

Result<std::shared_ptr<const Scrubber>> Scrubber::New(
    std::vector<std::shared_ptr<const Detector>> detectors) {
  std::unordered_map<std::int64_t, std::string_view> seen;
  for (const auto& d : detectors) {
    auto [it, inserted] = seen.emplace(d->Priority(), d->Name());
    if (!inserted) {
      return Status(fmt::format("redact: duplicate detector priority {} shared by {} and {}",
                                d->Priority(), Quote(it->second), Quote(d->Name())));
    }
  }
  return std::shared_ptr<const Scrubber>(new Scrubber(std::move(detectors)));
}

bool Event::DeadlinePassed() {
  if (expired_) return true;
  if (clock_ != nullptr && clock_->Now() >= deadline_) expired_ = true;
  return expired_;
}

bool Event::Collect(std::string_view text, std::int64_t value_start, std::vector<Match>& matches,
                    std::vector<Candidate>& candidates) {
  const auto text_len = static_cast<std::int64_t>(text.size());
  // Screens run at most once per text a detector searches: the scanned text
  // or, for value-scoped detectors, the value.
  struct Screened {
    const SharedScreen* screen;
    bool value_only;
    std::vector<bool> bits;
  };
  std::vector<Screened> screened;
  const auto may_match = [&](const Detector& d, bool value_only) {
    const ScreenSlot slot = d.screen_slot();
    if (slot.screen == nullptr) return true;
    for (const Screened& s : screened) {
      if (s.screen == slot.screen && s.value_only == value_only) return bool(s.bits[slot.index]);
    }
    const std::string_view searched =
        value_only ? text.substr(static_cast<std::size_t>(value_start)) : text;
    screened.push_back({slot.screen, value_only, slot.screen->Screen(searched)});
    return bool(screened.back().bits[slot.index]);
  };
  for (const auto& detector : scrubber_.detectors()) {
    if (DeadlinePassed()) return false;
    const bool value_only = value_start != 0 && detector->view_scoped() == nullptr &&
                            detector->value_scoped() != nullptr;
    if (!may_match(*detector, value_only)) continue;
    std::vector<Match> found;
    if (value_start == 0) {
      found = detector->Find(text);
    } else if (const ViewScopedDetector* view = detector->view_scoped()) {
      found = view->FindInView(text, value_start);
    } else if (detector->value_scoped() != nullptr) {
      found = detector->Find(text.substr(static_cast<std::size_t>(value_start)));
      for (Match& m : found) {
        m.start += value_start;
        m.end += value_start;
      }
    } else {
      found = detector->Find(text);
    }
    const std::int64_t priority = detector->Priority();
    for (Match& m : found) {
      if (m.type == kOverflowType && m.end > value_start) degraded_ = true;
      if (m.start >= value_start && m.end <= text_len && m.start < m.end) {
        candidates.push_back(
            {m.start - value_start, m.end - value_start, matches.size(), priority});
        matches.push_back(std::move(m));
      }
    }
  }
  return true;
}

std::string Event::Label(std::string_view type, std::string_view text) {
  auto& by_text = ordinals_[std::string(type)];
  std::int64_t ordinal;
  if (auto it = by_text.find(std::string(text)); it != by_text.end()) {
    ordinal = it->second;
  } else {
    ordinal = ++next_[std::string(type)];
    by_text.emplace(std::string(text), ordinal);
  }
  ++hits_[std::string(type)];
  return MarkerText(type, ordinal);
}

std::string Event::ScrubWithContext(std::string_view field, bool has_field,
                                    std::string_view value) {
  if (value.empty() || scrubber_.detectors().empty()) return std::string(value);
  std::string scanned;
  std::string_view text = value;
  std::int64_t value_start = 0;
  if (has_field) {
    scanned.reserve(field.size() + 1 + value.size());
    scanned.append(field).append(1, '\n').append(value);
    text = scanned;
    value_start = static_cast<std::int64_t>(field.size()) + 1;
  }
  std::vector<Match> matches;
  std::vector<Candidate> candidates;
  if (!Collect(text, value_start, matches, candidates)) return std::string(value);
  if (candidates.empty()) return std::string(value);

  return Replace(value, matches, candidates, /*keep_newlines=*/false);
}

std::string Event::Scrub(std::string_view value) { return ScrubWithContext({}, false, value); }

std::string Event::ScrubField(std::string_view field, std::string_view value) {
  return ScrubWithContext(field, true, value);
}

std::string Event::ScrubKeepingNewlines(std::string_view value) {
  if (value.empty() || scrubber_.detectors().empty()) return std::string(value);
  std::vector<Match> matches;
  std::vector<Candidate> candidates;
  if (!Collect(value, 0, matches, candidates)) return std::string(value);
  if (candidates.empty()) return std::string(value);

  return Replace(value, matches, candidates, /*keep_newlines=*/true);
}

std::string Event::Replace(std::string_view value, const std::vector<Match>& matches,
                           const std::vector<Candidate>& candidates, bool keep_newlines) {
  std::vector<Range> ranges(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ranges[i] = {candidates[i].start, candidates[i].end, candidates[i].priority};
  }
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  for (std::size_t k : ResolveOverlaps(ranges)) {
    const Candidate& c = candidates[k];
    const auto start = static_cast<std::size_t>(c.start);
    const auto end = static_cast<std::size_t>(c.end);
    out.append(value.substr(pos, start - pos));
    const std::string& type = matches[c.match].type;
    const std::string_view found = value.substr(start, end - start);
    if (type == kKeepType) {
      out.append(found);
    } else if (!keep_newlines || found.find('\n') == std::string_view::npos) {
      out.append(Label(type, found));
    } else {
      std::size_t piece = 0;
      while (true) {
        const std::size_t nl = found.find('\n', piece);
        const std::string_view part =
            found.substr(piece, nl == std::string_view::npos ? std::string_view::npos : nl - piece);
        if (!part.empty()) out.append(Label(type, part));
        if (nl == std::string_view::npos) break;
        out.append(1, '\n');
        piece = nl + 1;
      }
    }
    pos = end;
  }
  out.append(value.substr(pos));
  return out;
}

std::optional<std::map<std::string, std::uint32_t>> Event::HitCounts() const {
  if (hits_.empty()) return std::nullopt;
  return hits_;
}

}  // namespace tolvin::redact
