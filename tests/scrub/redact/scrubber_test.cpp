#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "scrub/redact/find_needle.h"
#include "scrub/redact/redact.h"
#include "scrub/redact/regex.h"
#include "scrub/redact/token_runs.h"
#include "testing/status_matchers.h"
#include "tests/scrub/redact/stand_in.h"

namespace tolvin::redact {
namespace {

using test::Pattern;
using test::Rules;
using test::Scope;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

std::string M(std::string_view type, int n) { return MarkerText(type, n); }

std::shared_ptr<const Scrubber> Make(std::vector<std::shared_ptr<const Detector>> detectors) {
  auto s = NewScrubber(std::move(detectors));
  TOLVIN_EXPECT_OK(s);
  return *s;
}

TEST(ScrubberTest, MarkerUsesGuillemetsAndTypeAndOrdinal) {
  EXPECT_EQ(MarkerText("aws-access-token", 1), "\u2039REDACTED:aws-access-token:1\u203a");
  EXPECT_EQ(std::string_view(kKeepType).size(), 5u);
  EXPECT_EQ(kKeepType[0], '\0');
}

TEST(ScrubberTest, NumbersDistinctValuesPerTypeWithinOneEvent) {
  auto s =
      Make({Pattern("key", 10, "AKIA[0-9]{4}", "aws"), Pattern("mail", 5, "[a-z]+@x", "email")});
  Event ev(*s);
  EXPECT_EQ(ev.Scrub("a AKIA1111 b"), "a " + M("aws", 1) + " b");
  EXPECT_EQ(ev.Scrub("AKIA2222 then AKIA1111"), M("aws", 2) + " then " + M("aws", 1));
  EXPECT_EQ(ev.Scrub("bob@x"), M("email", 1));
  EXPECT_THAT(ev.HitCounts(), Optional(UnorderedElementsAre(Pair("aws", 3u), Pair("email", 1u))));
  // A fresh event starts again at 1.
  Event other(*s);
  EXPECT_EQ(other.Scrub("AKIA2222"), M("aws", 1));
}

// Thousands of distinct values, some longer than the blocks short ones are
// kept in, keep their numbers across the texts of one event while the table
// behind the numbering grows.
TEST(ScrubberTest, NumberingHoldsAcrossManyAndLongValues) {
  auto s = Make({Pattern("tok", 10, "T[0-9a-z]+", "tok")});
  Event ev(*s);
  std::vector<std::string> values;
  for (int i = 0; i < 3000; ++i) values.push_back("T" + std::to_string(i * 7919));
  values.push_back("T" + std::string(20000, 'a'));
  values.push_back("T" + std::string(70000, 'b'));
  values.push_back("T" + std::string(20000, 'c'));
  std::string text, want;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += values[i] + " ";
    want += M("tok", static_cast<int>(i + 1)) + " ";
  }
  EXPECT_EQ(ev.Scrub(text), want);
  // The same values in reverse, in a later text of the event: the numbers
  // they got first.
  std::string back, want_back;
  for (std::size_t i = values.size(); i-- > 0;) {
    back += values[i] + ",";
    want_back += M("tok", static_cast<int>(i + 1)) + ",";
  }
  EXPECT_EQ(ev.Scrub(back), want_back);
  // A new value after them all takes the next number.
  EXPECT_EQ(ev.Scrub("Tnew"), M("tok", static_cast<int>(values.size() + 1)));
  EXPECT_THAT(ev.HitCounts(), Optional(UnorderedElementsAre(Pair("tok", 2 * values.size() + 1))));

  // Values longer than the first block but short enough to share the next.
  Event fresh(*s);
  const std::string mid = "T" + std::string(1500, 'd'), wide = "T" + std::string(9000, 'e');
  EXPECT_EQ(fresh.Scrub(mid + " " + wide + " Tx " + mid),
            M("tok", 1) + " " + M("tok", 2) + " " + M("tok", 3) + " " + M("tok", 1));
}

// Events on a thread take over the blocks, tables and lists that events
// before them left there, and an event ended on another thread leaves its
// own to that thread: each event numbers its values from 1 whatever those
// held, and an event still open keeps its numbers while others come and go.
TEST(ScrubberTest, EventsOnOneThreadNumberApart) {
  auto s = Make({Pattern("tok", 10, "T[0-9a-z]+", "tok")});
  struct Numbered {
    std::string text, want;
  };
  // The values in one text, numbered by first appearance.
  const auto numbered = [](const std::vector<std::string>& values) {
    std::map<std::string, int> seen;
    Numbered n;
    for (const std::string& v : values) {
      const int ordinal = seen.emplace(v, static_cast<int>(seen.size()) + 1).first->second;
      n.text += v + " ";
      n.want += M("tok", ordinal) + " ";
    }
    return n;
  };
  // Enough values to fill full blocks and grow the table many times, and
  // one too long to share a block.
  std::vector<std::string> first_values;
  for (int i = 0; i < 20000; ++i) first_values.push_back("T" + std::to_string(1000000 + i));
  first_values.push_back("T" + std::string(20000, 'a'));
  // Some of those in another order, between values of their own.
  std::vector<std::string> second_values;
  for (int i = 19999; i >= 0; i -= 3) {
    second_values.push_back("T" + std::to_string(1000000 + i));
    second_values.push_back("T" + std::to_string(5000000 + i));
    second_values.push_back("T" + std::to_string(1000000 + i));
  }
  std::vector<std::string> both = second_values;
  both.insert(both.end(), first_values.begin(), first_values.end());
  const Numbered first = numbered(first_values), second = numbered(second_values);
  // The first text after the second, in one event.
  const std::string first_after_second = numbered(both).want.substr(second.want.size());
  const std::string next_new = M("tok", static_cast<int>(first_values.size()) + 1);
  // Without a scope, a long event leaves nothing on the thread.
  {
    Event alone(*s);
    EXPECT_EQ(alone.Scrub(first.text), first.want);
  }
  EXPECT_EQ(SpareScope::ThreadSpareBytes(), 0u);
  std::optional<SpareScope> keep(std::in_place);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Event open(*s);
    EXPECT_EQ(open.Scrub(first.text), first.want);
    {
      Event other(*s);
      EXPECT_EQ(other.Scrub(second.text), second.want);
    }
    Event next(*s);
    EXPECT_EQ(next.Scrub(second.text), second.want);
    EXPECT_EQ(next.Scrub(first.text), first_after_second);
    EXPECT_EQ(open.Scrub(first.text), first.want);
    EXPECT_EQ(open.Scrub("Tnew"), next_new);
  }
  // Later rounds ran on what earlier ones left; the scope's end frees it.
  EXPECT_GT(SpareScope::ThreadSpareBytes(), 0u);
  keep.reset();
  EXPECT_EQ(SpareScope::ThreadSpareBytes(), 0u);
  // Ended on another thread, which then numbers events of its own.
  auto moved = NewEvent(*s);
  EXPECT_EQ(moved->Scrub(first.text), first.want);
  std::string on_thread_second, on_thread_first;
  std::thread([&] {
    moved.reset();
    Event ev(*s);
    on_thread_second = ev.Scrub(second.text);
    Event again(*s);
    on_thread_first = again.Scrub(first.text);
  }).join();
  EXPECT_EQ(on_thread_second, second.want);
  EXPECT_EQ(on_thread_first, first.want);
}

TEST(ScrubberTest, NothingToDoLeavesValueAndCountsNoHits) {
  auto none = Make({});
  Event a(*none);
  EXPECT_EQ(a.Scrub("AKIA1111"), "AKIA1111");
  EXPECT_EQ(a.ScrubKeepingNewlines("AKIA1111"), "AKIA1111");
  EXPECT_EQ(a.HitCounts(), std::nullopt);

  auto s = Make({Pattern("key", 10, "AKIA[0-9]{4}", "aws")});
  Event b(*s);
  EXPECT_EQ(b.Scrub(""), "");
  EXPECT_EQ(b.ScrubField("password", ""), "");
  EXPECT_EQ(b.Scrub("nothing here"), "nothing here");
  EXPECT_EQ(b.HitCounts(), std::nullopt);
  EXPECT_FALSE(b.Degraded());
}

TEST(ScrubberTest, OverlapsAndTheFieldName) {
  struct Case {
    std::string_view name;
    std::vector<std::shared_ptr<const Detector>> detectors;
    std::string field;  // Empty: Scrub.
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {.name = "touching findings both replaced",
       .detectors = {Pattern("a", 2, "aaa", "A"), Pattern("b", 1, "bbb", "B")},
       .value = "xaaabbby",
       .want = "x" + M("A", 1) + M("B", 1) + "y"},
      {.name = "equal priority and length: earlier start wins",
       .detectors = {Rules("d", 1, {{"cdef", "LATE"}, {"abcd", "EARLY"}})},
       .value = "abcdef",
       .want = M("EARLY", 1) + "ef"},
      {.name = "longer beats shorter in one detector",
       .detectors = {Rules("d", 1, {{"cd", "SHORT"}, {"bcdef", "LONG"}})},
       .value = "abcdefg",
       .want = "a" + M("LONG", 1) + "g"},
      {.name = "same range: the rule reported first",
       .detectors = {Rules("d", 1, {{"abc", "FIRST"}, {"abc", "SECOND"}})},
       .value = "abc",
       .want = M("FIRST", 1)},
      {.name = "higher priority wins over a longer finding",
       .detectors = {Pattern("long", 1, "[0-9]{8}", "LONG"), Pattern("short", 9, "345", "SHORT")},
       .value = "12345678",
       .want = "12" + M("SHORT", 1) + "678"},
      {.name = "finding starting in the field name replaces nothing",
       .detectors = {Pattern("d", 1, "e\nsec", "T")},
       .field = "name",
       .value = "secret",
       .want = "secret"},
      {.name = "field name lets a context pattern match the value",
       .detectors = {Pattern("d", 1, "password\n(\\w+)", "T")},
       .field = "password",
       .value = "hunter2",
       .want = M("T", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Make(c.detectors);
    Event ev(*s);
    EXPECT_EQ(c.field.empty() ? ev.Scrub(c.value) : ev.ScrubField(c.field, c.value), c.want);
  }
}

// A secret that the unwrapped view and a plain detector both see is masked
// whole whichever saw less of it; findings of other kinds settle as before.
TEST(ScrubberTest, OverlappingSecretsAreMaskedOverAllTheyCover) {
  constexpr std::int64_t kView = 1050000, kRules = 1000000, kGuard = 1100000, kWeak = 100000;
  struct Case {
    std::string_view name;
    std::vector<std::shared_ptr<const Detector>> detectors;
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {.name = "the view sees less than a plain rule",
       .detectors = {Pattern("view", kView, "SECRET", "key", Scope::kView),
                     Pattern("plain", kRules, "xSECRETx", "key")},
       .value = "a xSECRETx b",
       .want = "a " + M("key", 1) + " b"},
      {.name = "a plain rule sees less than the view",
       .detectors = {Pattern("view", kView, "xSECRETx", "key", Scope::kView),
                     Pattern("plain", kRules, "SECRET", "key")},
       .value = "a xSECRETx b",
       .want = "a " + M("key", 1) + " b"},
      {.name = "each sees an end the other misses",
       .detectors = {Pattern("view", kView, "SECR", "key", Scope::kView),
                     Pattern("plain", kRules, "CRETzz", "key")},
       .value = "a SECRETzz b",
       .want = "a " + M("key", 1) + " b"},
      {.name = "a form's next member read with the value stays",
       .detectors = {Pattern("view", kView, "SECRET", "key", Scope::kView),
                     Pattern("plain", kRules, "SECRET&next=1", "key")},
       .value = "a SECRET&next=1 b",
       .want = "a " + M("key", 1) + "&next=1 b"},
      {.name = "the view's finding and another type's beside it",
       .detectors = {Pattern("view", kView, "SECRET", "key", Scope::kView),
                     Pattern("plain", kRules, "xSECRETx", "other")},
       .value = "a xSECRETx b",
       .want = "a x" + M("key", 1) + "x b"},
      {.name = "a weak finding wider than the rule's",
       .detectors = {Pattern("rule", kRules, "BBB", "rule"),
                     Pattern("weak", kWeak, "AA[A-Z]+", "rule")},
       .value = "x AABBB y BBB",
       .want = "x " + M("rule", 1) + " y " + M("rule", 2)},
      {.name = "a weak finding of another type around the rule's",
       .detectors = {Pattern("rule", kRules, "BBB", "rule"),
                     Pattern("weak", kWeak, "AA[A-Z]+", "weak")},
       .value = "x AABBB y BBB",
       .want = "x AA" + M("rule", 1) + " y " + M("rule", 1)},
      {.name = "a guard's keep is not taken back",
       .detectors = {Pattern("guard", kGuard, "PUB", std::string(kKeepType)),
                     Pattern("view", kView, "xyz", "key", Scope::kView),
                     Pattern("plain", kRules, "PUBxyz", "key")},
       .value = "PUBxyz",
       .want = "PUB" + M("key", 1)},
      {.name = "personal data the union reaches is masked with it",
       .detectors = {Pattern("rule", kRules, "BBB", "rule"),
                     Pattern("weak", kWeak, "AABBB", "rule"), Pattern("mail", 1080, "xA", "email")},
       .value = "xAABBB",
       .want = M("rule", 1)},
      {.name = "personal data lost to a secret stays lost",
       .detectors = {Pattern("rule", kRules, "abc", "rule"),
                     Pattern("mail", 1080, "abcdef", "email")},
       .value = "abcdef",
       .want = M("rule", 1) + "def"},
      {.name = "personal data overlapping settles as before",
       .detectors = {Pattern("long", 1050, "[0-9]{8}", "LONG"),
                     Pattern("short", 1090, "345", "SHORT")},
       .value = "12345678",
       .want = "12" + M("SHORT", 1) + "678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Make(c.detectors);
    Event ev(*s);
    EXPECT_EQ(ev.Scrub(c.value), c.want);
    Event lines(*s);
    EXPECT_EQ(lines.ScrubKeepingNewlines(c.value), c.want);
  }
}

TEST(ScrubberTest, ResolveOverlapsOrdersByPriorityLengthStartThenInput) {
  struct Case {
    std::string_view name;
    std::vector<Range> ranges;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"equal priority and length: earlier start", {{2, 6, 1}, {0, 4, 1}}, {1}},
      {"longer first", {{0, 2, 1}, {1, 7, 1}}, {1}},
      {"priority first", {{0, 10, 1}, {3, 4, 2}}, {1}},
      {"full tie keeps input order", {{0, 4, 1}, {0, 4, 1}}, {0}},
      {"touching both kept", {{4, 8, 1}, {0, 4, 2}}, {1, 0}},
      {"empty dropped", {{3, 3, 9}, {0, 5, 1}}, {1}},
      {"dropped whole, never trimmed", {{0, 5, 5}, {4, 9, 1}, {9, 12, 1}}, {0, 2}},
      {"a kept range between two rejected", {{0, 10, 1}, {2, 3, 5}, {5, 6, 5}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveOverlaps(c.ranges), c.want);
  }
}

// Secrets two detectors see with different edges are masked over the union
// of what they saw, labelled by the winner; keep ranges and masks of other
// kinds are settled as before.
TEST(ScrubberTest, ResolveMasksJoinsLostSecretsToTheMasksTheyOverlap) {
  constexpr RangeKind S = RangeKind::kSecret, M = RangeKind::kMask, K = RangeKind::kKeep;
  struct Case {
    std::string_view name;
    std::vector<Range> ranges;
    std::vector<RangeKind> kinds;
    std::vector<int> types;
    std::vector<Resolved> want;
    std::string text;  // Empty: any bytes join.
  };
  const Case cases[] = {
      {"token bytes join", {{4, 8, 9}, {2, 10, 5}}, {S, S}, {1, 1}, {{0, 2, 10}}, "xxAbSECRcdyy"},
      {"a separator in what it adds keeps it lost",
       {{4, 8, 9}, {2, 10, 5}},
       {S, S},
       {1, 1},
       {{0, 4, 8}},
       "xx&ySECRcdyy"},
      {"a quote in what it adds keeps it lost",
       {{4, 8, 9}, {2, 10, 5}},
       {S, S},
       {1, 1},
       {{0, 4, 8}},
       "xxAbSECRc'yy"},
      {"a wider lost secret grows the winner",
       {{4, 8, 9}, {2, 10, 5}},
       {S, S},
       {1, 1},
       {{0, 2, 10}}},
      {"a narrower lost secret changes nothing",
       {{2, 10, 9}, {4, 8, 5}},
       {S, S},
       {1, 1},
       {{0, 2, 10}}},
      {"a lost secret of another type stays lost",
       {{4, 8, 9}, {2, 10, 5}},
       {S, S},
       {1, 2},
       {{0, 4, 8}}},
      {"lost on either side",
       {{4, 8, 9}, {0, 5, 5}, {7, 12, 5}},
       {S, S, S},
       {1, 1, 1},
       {{0, 0, 12}}},
      {"two winners chained by a lost secret: the better labels",
       {{0, 3, 5}, {5, 9, 9}, {2, 6, 1}},
       {S, S, S},
       {2, 1, 1},
       {{1, 0, 9}}},
      {"lost secrets overlapping each other",
       {{4, 6, 9}, {3, 8, 5}, {5, 9, 5}},
       {S, S, S},
       {1, 1, 1},
       {{0, 3, 9}}},
      {"a personal mask the union reaches joins it",
       {{4, 8, 9}, {2, 10, 5}, {0, 3, 1}},
       {S, S, M},
       {1, 1, 2},
       {{0, 0, 10}}},
      {"a lost personal mask stays lost", {{4, 8, 9}, {2, 10, 5}}, {S, M}, {1, 1}, {{0, 4, 8}}},
      {"a secret lost beside a keep stays lost",
       {{0, 3, 9}, {3, 8, 8}, {0, 8, 5}},
       {K, S, S},
       {1, 1, 1},
       {{0, 0, 3}, {1, 3, 8}}},
      {"a secret lost to a keep alone stays lost",
       {{0, 8, 9}, {2, 10, 5}},
       {K, S},
       {1, 1},
       {{0, 0, 8}}},
      {"secrets apart untouched", {{0, 3, 9}, {3, 6, 5}}, {S, S}, {1, 1}, {{0, 0, 3}, {1, 3, 6}}},
      {"a keep kept between grown masks",
       {{0, 2, 9}, {1, 4, 5}, {4, 6, 9}, {7, 9, 9}, {6, 12, 5}},
       {S, S, K, S, S},
       {1, 1, 1, 1, 1},
       {{0, 0, 4}, {2, 4, 6}, {3, 6, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveMasks(c.ranges, c.kinds, c.types, c.text), c.want);
  }
  // Large clusters (one long lost secret over many winners) are settled by
  // the same rule as small ones.
  std::vector<Range> ranges;
  std::vector<RangeKind> kinds;
  for (std::int64_t i = 0; i < 100; ++i) {
    ranges.push_back({i * 10 + 2, i * 10 + 6, 9});
    kinds.push_back(i % 7 == 3 ? K : S);
  }
  ranges.push_back({0, 1000, 5});
  kinds.push_back(S);
  const std::vector<int> types(ranges.size(), 1);
  std::vector<Resolved> want;
  for (std::size_t i = 0; i < 100; ++i) {
    want.push_back({i, ranges[i].start, ranges[i].end});
  }
  EXPECT_EQ(ResolveMasks(ranges, kinds, types), want);
  kinds.assign(kinds.size(), S);
  const std::vector<Resolved> whole = {{0, 0, 1000}};
  EXPECT_EQ(ResolveMasks(ranges, kinds, types), whole);
}

// Ranges given as runs by ascending start (as detectors give them), runs
// that tie on starts, and ranges in no order at all: the winners are those
// of one greedy pass over every range in the stated order.
TEST(ScrubberTest, ResolveOverlapsOfManyRunsIsTheGreedyPass) {
  const auto greedy = [](const std::vector<Range>& ranges) {
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const Range& x = ranges[a];
      const Range& y = ranges[b];
      if (x.priority != y.priority) return x.priority > y.priority;
      if (x.end - x.start != y.end - y.start) return x.end - x.start > y.end - y.start;
      return x.start < y.start;
    });
    std::vector<std::size_t> kept;
    for (std::size_t i : order) {
      const Range& r = ranges[i];
      if (r.start >= r.end) continue;
      if (std::all_of(kept.begin(), kept.end(), [&](std::size_t k) {
            return r.end <= ranges[k].start || ranges[k].end <= r.start;
          })) {
        kept.push_back(i);
      }
    }
    std::sort(kept.begin(), kept.end(),
              [&](std::size_t a, std::size_t b) { return ranges[a].start < ranges[b].start; });
    return kept;
  };
  std::uint32_t seed = 5;
  const auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return static_cast<std::int64_t>(seed >> 16);
  };
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<Range> ranges;
    const int runs = 1 + trial % 9;
    const bool sorted_runs = trial % 4 != 0;
    for (int r = 0; r < runs; ++r) {
      std::int64_t at = next() % 20;
      const int size = static_cast<int>(next() % 40);
      for (int i = 0; i < size; ++i) {
        const std::int64_t start = sorted_runs ? at : next() % 300;
        ranges.push_back({start, start + next() % 12, 1 + next() % 3});
        at += next() % 8;
      }
    }
    SCOPED_TRACE(trial);
    ASSERT_EQ(ResolveOverlaps(ranges), greedy(ranges));
  }
}

// The forms that tell whether a text changed, and the copying forms, give
// what a scrubber that searches every text afresh gives, through every way
// a scrub is settled: a new search, a recalled one, a value a field's scrub
// already settled, a shield that keeps all it found.
TEST(ScrubberTest, TheChangedFormsGiveWhatAFreshSearchGives) {
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  const std::string long_clean(300, 'c');
  const std::string long_dirty = std::string(300, 'd') + " AKIA1111";
  struct Call {
    std::string field;  // Empty: without a field.
    std::string value;
  };
  const std::vector<Call> calls = {
      {"", "a AKIA1111 b"},
      {"", "a AKIA1111 b"},
      {"", "nothing here"},
      {"", "nothing here"},
      {"key", "AKIA2222"},
      {"key", "AKIA2222"},
      {"key", "plain"},
      {"key", "plain"},
      {"key", long_clean},
      {"", long_clean},
      {"key", long_dirty},
      {"", long_dirty},
      {"", uuid},
      {"id", uuid},
      {"", uuid + " AKIA3333"},
      {"", "bob@x"},
      {"", ""},
  };
  struct Setup {
    std::string_view name;
    bool repeatable;
    Scope scope;  // Of the rules; kValue lets a field's scrub settle the bare value.
  };
  const auto make = [](const Setup& setup) {
    auto key = Pattern("key", 10, "AKIA[0-9]{4}", "aws", setup.scope);
    auto mail = Pattern("mail", 5, "[a-z]+@x", "email", setup.scope);
    auto keep = Pattern("uuidGuard", 1150, "[0-9a-f]{8}-[0-9a-f-]{27}", std::string(kKeepType),
                        Scope::kValue);
    for (auto* d : {key.get(), mail.get(), keep.get()}) d->repeatable = setup.repeatable;
    return Make({keep, key, mail});
  };
  const Setup setups[] = {
      {"recalled", true, Scope::kWhole},
      {"settled by the field's scrub", false, Scope::kValue},
      {"recalled and settled by the field's scrub", true, Scope::kValue},
  };
  auto fresh = make({"afresh", false, Scope::kWhole});
  ASSERT_EQ(fresh->recall_id(), 0u);
  ASSERT_FALSE(fresh->checks_fields());
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    auto copying = make(setup);
    auto telling = make(setup);
    // Two events each: the second may recall what the first searched.
    for (int round = 0; round < 2; ++round) {
      Event want(*fresh), copied(*copying), got(*telling);
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        SCOPED_TRACE(testing::Message() << "round " << round << ", call " << i);
        const bool bare = c.field.empty();
        const std::string expected = bare ? want.Scrub(c.value) : want.ScrubField(c.field, c.value);
        EXPECT_EQ(bare ? copied.Scrub(c.value) : copied.ScrubField(c.field, c.value), expected);
        std::string out = "left from before";
        const bool changed =
            bare ? got.ScrubChanged(c.value, &out) : got.ScrubFieldChanged(c.field, c.value, &out);
        EXPECT_EQ(changed, expected != c.value);
        if (changed) {
          EXPECT_EQ(out, expected);
        }
      }
      EXPECT_EQ(got.HitCounts(), want.HitCounts());
      EXPECT_EQ(copied.HitCounts(), want.HitCounts());
    }
  }
}

TEST(ScrubberTest, KeepTypeShieldsItsRangeFromLowerPrioritiesOnly) {
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  auto keep = Pattern("uuidGuard", 1150, "^[0-9a-f-]{36}$", std::string(kKeepType), Scope::kValue);
  auto entity = Pattern("phone", 1030, "[0-9]{4,}", "phoneNumber");
  auto secret = Pattern("secret", 1000000, "[0-9a-f]{8}-[0-9a-f-]+", "secret");
  {
    auto s = Make({keep, entity});
    Event ev(*s);
    EXPECT_EQ(ev.Scrub(uuid), uuid);
    EXPECT_EQ(ev.HitCounts(), std::nullopt);
  }
  {
    auto s = Make({secret, keep, entity});
    Event ev(*s);
    EXPECT_EQ(ev.Scrub(uuid), M("secret", 1));
  }
}

// A detector that only keeps ranges is searched once a lower priority found
// something in the value, and what it shields is shielded as before: the
// same scrubber with the detector searched everywhere gives the same text.
TEST(ScrubberTest, AShieldIsSearchedOnlyWhenALowerPriorityFoundSomething) {
  const std::string filler(300, 'w');
  struct Case {
    std::string name, text, want;
    int searches;  // Of the shield, per scrub.
  };
  const std::vector<Case> cases = {
      {"nothing found", "plain words keep:abc", "plain words keep:abc", 0},
      {"a lower finding", "id keep:5550000 call 5551234",
       "id keep:5550000 call " + M("phoneNumber", 1), 1},
      {"a higher finding only", "SECRET42 then keep:abc", M("secret", 1) + " then keep:abc", 0},
      {"windows, nothing found", filler + " keep:abc " + filler, filler + " keep:abc " + filler, 0},
      {"windows, a lower finding far from the kept range",
       "5551234 " + filler + " keep:5550000 " + filler,
       M("phoneNumber", 1) + " " + filler + " keep:5550000 " + filler, 1},
  };
  // A shield that sees the whole text (not the value alone) is searched in
  // each window of a long one, as any such detector is.
  for (const Scope scope : {Scope::kValue, Scope::kWhole}) {
    for (const bool keeps_only : {true, false}) {
      auto guard = Pattern("guard", 1150, "keep:[0-9a-z]+", std::string(kKeepType), scope);
      guard->keeps_only = keeps_only;
      int searches = 0;
      guard->on_find = [&] { ++searches; };
      auto lower = Pattern("phone", 1030, "[0-9]{4,}", "phoneNumber");
      auto higher = Pattern("secret", 1000000, "SECRET[0-9]+", "secret");
      for (const bool windowed : {false, true}) {
        if (windowed && scope == Scope::kWhole) continue;
        auto s = NewScrubber({higher, guard, lower},
                             windowed ? ScrubWindow{.stride = 64, .margin = 16} : ScrubWindow{});
        TOLVIN_ASSERT_OK(s);
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name + (keeps_only ? ", deferred" : ", always") +
                       (windowed ? ", windowed" : "") +
                       (scope == Scope::kWhole ? ", whole text" : ""));
          searches = 0;
          Event ev(**s);
          EXPECT_EQ(ev.Scrub(c.text), c.want);
          EXPECT_EQ(searches, keeps_only ? c.searches : 1);
        }
      }
    }
  }
}

// The sixteen-at-a-time search finds what std::string_view::find finds, for
// needles short and long, near the text's start and end, from any position.
TEST(FindNeedleTest, FindsWhatFindFinds) {
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const std::string_view alphabet = "kkttyy-i\n";
  const auto random_text = [&](std::size_t size) {
    std::string out(size, ' ');
    for (char& c : out) c = alphabet[next() % alphabet.size()];
    return out;
  };
  for (int trial = 0; trial < 20000; ++trial) {
    const std::string text = random_text(next() % 90);
    const std::string needle = random_text(2 + next() % 11);
    const std::size_t from = next() % (text.size() + 3);
    SCOPED_TRACE(text + " / " + needle + " / " + std::to_string(from));
    ASSERT_EQ(FindNeedle(text, needle, from), std::string_view(text).find(needle, from));
  }
  EXPECT_EQ(FindNeedle("xx", "", 1), 1u);
  EXPECT_EQ(FindNeedle("a kty b", "k", 0), 2u);
}

// The runs found 64 bytes at a time are those a walk byte by byte finds,
// for every least length the detectors use and a few more, in texts that
// end anywhere in a word of 64 and hold bytes past ASCII; and the steps of
// a least length unrolled when compiled are those of one known at run time.
template <std::size_t kLeast>
void ExpectRunsOfAWalk(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> want, got;
  for (std::size_t i = 0; i < text.size();) {
    if (!kTokenByte[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && kTokenByte[static_cast<unsigned char>(text[j])]) ++j;
    if (j - i >= kLeast) want.emplace_back(i, j);
    i = j;
  }
  ForEachRun<kLeast>(text, [&](std::size_t start, std::size_t end) {
    got.emplace_back(start, end);
    return true;
  });
  ASSERT_EQ(got, want) << kLeast << " " << text;
}

TEST(TokenRunsTest, LongRunsAreThoseOfAWalkByByte) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Mostly token bytes, so that runs of every length up to a few words
  // of 64 come by.
  const std::string_view alphabet = "aZ09+/=_-aaaaaaaaaaaaaaaa \n.\xC3\xA9";
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text(next() % 300, ' ');
    for (char& c : text) c = alphabet[next() % alphabet.size()];
    ExpectRunsOfAWalk<1>(text);
    ExpectRunsOfAWalk<2>(text);
    ExpectRunsOfAWalk<3>(text);
    ExpectRunsOfAWalk<8>(text);
    ExpectRunsOfAWalk<13>(text);
    ExpectRunsOfAWalk<64>(text);
  }
  for (int trial = 0; trial < 3000; ++trial) {
    const std::uint64_t bits = next() | next(), following = next() | next();
    ASSERT_EQ(LongRunStarts<8>(bits, following), LongRunStarts(bits, following, 8));
    ASSERT_EQ(LongRunStarts<13>(bits, following), LongRunStarts(bits, following, 13));
    ASSERT_EQ(LongRunStarts<64>(bits, following), LongRunStarts(bits, following, 64));
  }
}

// Every byte value, in every lane of a word of 64, is a token character
// exactly where the table says: the ranges and compares that class a word at
// once hold each symbol and no byte beside a range's ends.
TEST(TokenRunsTest, EveryByteIsClassedAsTheTableSays) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t k = 0; k < 64; ++k) {
      unsigned char word[64];
      std::memset(word, ' ', sizeof word);
      word[k] = static_cast<unsigned char>(b);
      const std::uint64_t want = kTokenByte[static_cast<unsigned char>(b)] ? 1ULL << k : 0;
      ASSERT_EQ(TokenBits(word), want) << "byte " << b << " at " << k;
    }
  }
}

TEST(ScrubberTest, DetectorsSeeTheTextTheirScopeAsks) {
  auto view = Pattern("view", 3, "ssn\n([0-9]+)", "ssn", Scope::kView);
  auto value = Pattern("value", 2, "^[0-9]+$", "whole", Scope::kValue);
  auto whole = Pattern("whole", 1, "^name", "fieldstart");
  auto s = Make({view, value, whole});
  Event ev(*s);
  // The view-scoped detector is told where the value begins and its finding
  // wins; the value-scoped one is shown "123" alone (its ^ and $ match);
  // the plain one sees the field name, whose finding is dropped.
  EXPECT_EQ(ev.ScrubField("ssn", "123"), M("ssn", 1));
  EXPECT_EQ(view->seen_value_start, 4);
  EXPECT_EQ(ev.ScrubField("name", "456"), M("whole", 1));
  EXPECT_EQ(ev.Scrub("name"), M("fieldstart", 1));
}

TEST(ScrubberTest, KeepingNewlinesGivesEachLineItsOwnMarker) {
  auto s = Make({Pattern("block", 5, "BEGIN[^E]*END", "pem"), Pattern("w", 1, "q+", "q")});
  Event ev(*s);
  EXPECT_EQ(ev.ScrubKeepingNewlines("+BEGIN a\n\nb END-"),
            "+" + M("pem", 1) + "\n\n" + M("pem", 2) + "-");
  // "\r" belongs to its piece; a piece seen before keeps its number.
  EXPECT_EQ(ev.ScrubKeepingNewlines("BEGIN a\r\nb END"), M("pem", 3) + "\n" + M("pem", 2));
  EXPECT_EQ(ev.ScrubKeepingNewlines("ctx qq\n"), "ctx " + M("q", 1) + "\n");
}

// A finding that spans lines of a diff leaves each line its "+", "-" or " ":
// the hunk stays a valid unified diff, the lines after it untouched.
TEST(ScrubberTest, KeepingNewlinesLeavesEachDiffLineItsMark) {
  auto s = Make({Pattern("block", 5, "BEGIN[^E]*END", "pem")});
  Event ev(*s);
  EXPECT_EQ(
      ev.ScrubKeepingNewlines("@@ -1,2 +1,6 @@\n ctx\n+BEGIN\n+abc\n-def\n ghi\n+END\n+after"),
      "@@ -1,2 +1,6 @@\n ctx\n+" + M("pem", 1) + "\n+" + M("pem", 2) + "\n-" + M("pem", 3) + "\n " +
          M("pem", 4) + "\n+" + M("pem", 5) + "\n+after");
  // A line that is only its mark keeps it and gets no marker.
  EXPECT_EQ(ev.ScrubKeepingNewlines("+BEGIN\n+\n+END"), "+" + M("pem", 1) + "\n+\n+" + M("pem", 5));
  // A finding that begins a diff line itself (its mark inside) keeps it too.
  auto plus = Make({Pattern("plus", 5, "\\+BEGIN[^E]*END", "pem")});
  Event ev2(*plus);
  EXPECT_EQ(ev2.ScrubKeepingNewlines("x\n+BEGIN\n+END\n+y"),
            "x\n+" + M("pem", 1) + "\n+" + M("pem", 2) + "\n+y");
}

TEST(ScrubberTest, OverflowReachingIntoTheValueDegradesTheEvent) {
  auto s = Make({Pattern("custom:c", 500000, ".+", std::string(kOverflowType), Scope::kValue)});
  Event ev(*s);
  EXPECT_FALSE(ev.Degraded());
  ev.ScrubField("f", "v");
  EXPECT_TRUE(ev.Degraded());
}

// Scrubbers whose detectors are all Repeatable recall the searches of short
// texts; what an event gets must be what new searches give: the same
// markers, numbering, hit counts and degraded flag, in any event, for the
// same bytes only.
TEST(ScrubberTest, RecalledSearchesGiveWhatNewSearchesGive) {
  struct Call {
    std::string field;  // Empty: Scrub, else ScrubField.
    std::string value;
  };
  const std::vector<Call> calls = {
      {"", "a AKIA1111 b"},
      {"", "a AKIA1111 b"},
      {"key", "AKIA2222 AKIA1111"},
      {"key", "AKIA2222 AKIA1111"},
      // The same bytes searched, the value starting elsewhere.
      {"key\nAKIA3333", "AKIA1111"},
      {"key", "AKIA3333\nAKIA1111"},
      {"", "key\nAKIA3333\nAKIA1111"},
      {"mail", "bob@x and AKIA1111"},
      {"", "nothing here"},
      {"", "nothing here"},
      {"f", "overflowing"},
      {"", std::string(300, 'A') + "AKIA4444"},  // Too long to recall.
      {"", std::string(300, 'A') + "AKIA4444"},
  };
  const auto detectors = [](bool repeatable, int* runs) {
    auto key = Pattern("key", 10, "AKIA[0-9]{4}", "aws", Scope::kView);
    auto mail = Pattern("mail", 5, "[a-z]+@x", "email");
    auto overflow = Pattern("custom:c", 3, "overflow", std::string(kOverflowType), Scope::kValue);
    for (auto* d : {key.get(), mail.get(), overflow.get()}) {
      d->repeatable = repeatable;
      d->on_find = [runs] { ++*runs; };
    }
    return std::vector<std::shared_ptr<const Detector>>{key, mail, overflow};
  };
  int fresh_runs = 0, recalling_runs = 0;
  auto fresh = Make(detectors(false, &fresh_runs));
  auto recalling = Make(detectors(true, &recalling_runs));
  EXPECT_EQ(fresh->recall_id(), 0u);
  EXPECT_NE(recalling->recall_id(), 0u);
  // Two events each: the second recalls what the first searched.
  for (int round = 0; round < 2; ++round) {
    Event want(*fresh), got(*recalling);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      SCOPED_TRACE(testing::Message() << "round " << round << ", call " << i);
      if (c.field.empty()) {
        EXPECT_EQ(got.Scrub(c.value), want.Scrub(c.value));
      } else {
        EXPECT_EQ(got.ScrubField(c.field, c.value), want.ScrubField(c.field, c.value));
      }
      EXPECT_EQ(got.Degraded(), want.Degraded());
    }
    EXPECT_EQ(got.HitCounts(), want.HitCounts());
    EXPECT_TRUE(got.Degraded());
  }
  // Each distinct short search ran once (three detectors each), the long
  // text every time.
  EXPECT_EQ(fresh_runs, 2 * 3 * static_cast<int>(calls.size()));
  EXPECT_EQ(recalling_runs, 3 * (8 + 4));
}

TEST(ScrubberTest, DuplicatePriorityIsRefused) {
  auto s = NewScrubber(
      {Pattern("first", 7, "a", "a"), Pattern("x", 8, "b", "b"), Pattern("second", 7, "c", "c")});
  EXPECT_THAT(s.status(),
              tolvin::test::StatusIs(HasSubstr(
                  "redact: duplicate detector priority 7 shared by \"first\" and \"second\"")));
}

TEST(ScrubberTest, DeadlineStopsBetweenDetectorsAndMarksExpired) {
  struct StepClock final : Clock {
    Time now{};
    Time Now() const override { return now; }
    WallTime WallNow() const override { return {}; }
    bool SleepUntil(std::stop_token, Time, const Wakeup*) override { return true; }
  } clock;
  auto first = Pattern("first", 2, "a", "A");
  auto second = Pattern("second", 1, "b", "B");
  int second_runs = 0;
  first->on_find = [&] { clock.now += std::chrono::seconds(5); };
  second->on_find = [&] { ++second_runs; };
  auto s = Make({first, second});
  Event ev(*s);
  ev.SetDeadline(clock, clock.now + std::chrono::seconds(1));
  EXPECT_EQ(ev.Scrub("ab"), "ab");
  EXPECT_TRUE(ev.Expired());
  EXPECT_EQ(second_runs, 0);
}

TEST(FindAllTest, FollowsLeftmostFirstNonOverlappingRules) {
  struct Case {
    std::string_view pattern, text;
    std::vector<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {"a*", "baaab", {{0, 0}, {1, 4}, {5, 5}}},    // No empty match right after "aaa".
      {"", "\xc3\xa9x", {{0, 0}, {2, 2}, {3, 3}}},  // Steps over é as one character.
      {"\\bfoo", "xfoo foo", {{5, 8}}},             // Context before the position counts.
      {"ab|abc", "abcabc", {{0, 2}, {3, 5}}},       // Leftmost-first, not longest.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    RE2 re(c.pattern);
    std::vector<std::pair<int, int>> got;
    ForEachMatch(re, c.text, 0, -1, [&](const std::vector<Span>& g) {
      got.emplace_back(g[0].begin, g[0].end);
      return true;
    });
    EXPECT_EQ(got, c.want);
  }
  RE2 re("x");
  int n = 0;
  ForEachMatch(re, "xxxxx", 0, 3, [&](const std::vector<Span>&) { return ++n, true; });
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace tolvin::redact

namespace tolvin::redact {
namespace {

class CountingScreen final : public SharedScreen {
 public:
  std::vector<bool> Screen(std::string_view text) const override {
    ++calls;
    seen.emplace_back(text);
    return {text.find('7') != std::string_view::npos, true};
  }
  mutable int calls = 0;
  mutable std::vector<std::string> seen;
};

class ScreenedPattern final : public Detector {
 public:
  ScreenedPattern(std::shared_ptr<test::PatternDetector> inner, const SharedScreen* screen,
                  std::size_t slot)
      : inner_(std::move(inner)), screen_(screen), slot_(slot) {}
  std::vector<Match> Find(std::string_view text) const override { return inner_->Find(text); }
  std::string_view Name() const override { return inner_->Name(); }
  std::int64_t Priority() const override { return inner_->Priority(); }
  ScreenSlot screen_slot() const override { return {screen_, slot_}; }

 private:
  std::shared_ptr<test::PatternDetector> inner_;
  const SharedScreen* screen_;
  std::size_t slot_;
};

TEST(ScrubberTest, SharedScreenRunsOncePerTextAndSkipsRuledOutDetectors) {
  CountingScreen screen;
  auto sevens = test::Pattern("sevens", 2, "7+", "seven");
  auto digits = test::Pattern("digits", 1, "[0-9]+", "digit");
  int sevens_runs = 0;
  sevens->on_find = [&] { ++sevens_runs; };
  auto s = NewScrubber({std::make_shared<ScreenedPattern>(sevens, &screen, 0),
                        std::make_shared<ScreenedPattern>(digits, &screen, 1)});
  TOLVIN_ASSERT_OK(s);
  Event ev(**s);
  EXPECT_EQ(ev.ScrubField("f", "123"), "" + MarkerText("digit", 1));
  EXPECT_EQ(screen.calls, 1);
  EXPECT_EQ(screen.seen.back(), "f\n123");  // The text the detectors search.
  EXPECT_EQ(sevens_runs, 0);
  EXPECT_EQ(ev.Scrub("a77"), "a" + MarkerText("seven", 1));
  EXPECT_EQ(screen.calls, 2);
  EXPECT_EQ(sevens_runs, 1);
}

TEST(ScrubberTest, DeadlineStillStopsTheNextSearchAfterScreenedOutDetectors) {
  // The clock is read only before a detector that searches: one its screen
  // rules out in between must not let an overrun go unnoticed.
  struct StepClock final : Clock {
    Time now{};
    int reads = 0;
    Time Now() const override {
      ++const_cast<StepClock*>(this)->reads;
      return now;
    }
    WallTime WallNow() const override { return {}; }
    bool SleepUntil(std::stop_token, Time, const Wakeup*) override { return true; }
  } clock;
  CountingScreen screen;  // Rules out slot 0 on a text without a "7".
  auto first = test::Pattern("first", 3, "a", "A");
  auto screened = test::Pattern("screened", 2, "b", "B");
  auto last = test::Pattern("last", 1, "b", "B");
  int screened_runs = 0, last_runs = 0;
  first->on_find = [&] { clock.now += std::chrono::seconds(5); };
  screened->on_find = [&] { ++screened_runs; };
  last->on_find = [&] { ++last_runs; };
  auto s = NewScrubber({first, std::make_shared<ScreenedPattern>(screened, &screen, 0), last});
  TOLVIN_ASSERT_OK(s);
  Event ev(**s);
  ev.SetDeadline(clock, clock.now + std::chrono::seconds(1));
  EXPECT_EQ(ev.Scrub("ab"), "ab");
  EXPECT_TRUE(ev.Expired());
  EXPECT_EQ(screened_runs, 0);
  EXPECT_EQ(last_runs, 0);
  // Before "first" and before "last"; none before the screened-out one.
  EXPECT_EQ(clock.reads, 2);
}

}  // namespace
}  // namespace tolvin::redact

namespace tolvin::redact {
namespace {

TEST(ScrubberTest, AWindowMarginMustBeBelowItsStride) {
  EXPECT_THAT(
      NewScrubber({}, ScrubWindow{.stride = 100, .margin = 100}),
      tolvin::test::StatusIs(HasSubstr("redact: window margin 100 must be below the stride 100")));
}

}  // namespace
}  // namespace tolvin::redact
