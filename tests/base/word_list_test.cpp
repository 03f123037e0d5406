#include "base/word_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {
namespace {

// Each list read back entry by entry, by index and by iteration, must give
// the same strings as the array of std::string_view it replaces: an end off
// by one shifts every later entry, and an empty entry must stay empty.
constexpr WordList kOne = {"token"};
constexpr WordList kWords = {"get", "set", "", "new-item", "x", ""};
constexpr WordList kEmpties = {"", "", ""};
constexpr WordList kGlued = {
    "ab"
    "cd",
    "e\tf", "\xC3\xA9t\xC3\xA9"};
constexpr std::string_view kOneWant[] = {"token"};
constexpr std::string_view kWordsWant[] = {"get", "set", "", "new-item", "x", ""};
constexpr std::string_view kEmptiesWant[] = {"", "", ""};
constexpr std::string_view kGluedWant[] = {"abcd", "e\tf", "\xC3\xA9t\xC3\xA9"};

template <typename List>
std::vector<std::string_view> ByIndex(const List& list) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < std::size(list); ++i) out.push_back(list[i]);
  return out;
}

template <typename List>
std::vector<std::string_view> ByIteration(const List& list) {
  std::vector<std::string_view> out;
  for (std::string_view w : list) out.push_back(w);
  return out;
}

TEST(WordListTest, ReadsAsTheArrayOfStringViews) {
  struct Case {
    const char* name;
    std::vector<std::string_view> by_index, by_iteration, want;
  };
  const Case cases[] = {
      {"one", ByIndex(kOne), ByIteration(kOne), {std::begin(kOneWant), std::end(kOneWant)}},
      {"words",
       ByIndex(kWords),
       ByIteration(kWords),
       {std::begin(kWordsWant), std::end(kWordsWant)}},
      {"empties",
       ByIndex(kEmpties),
       ByIteration(kEmpties),
       {std::begin(kEmptiesWant), std::end(kEmptiesWant)}},
      {"glued",
       ByIndex(kGlued),
       ByIteration(kGlued),
       {std::begin(kGluedWant), std::end(kGluedWant)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.by_index, c.want);
    EXPECT_EQ(c.by_iteration, c.want);
  }
}

// The standard algorithms and std::size/begin/end work on it, at compile
// time as well, which the tables' static checks rely on.
TEST(WordListTest, StandardAlgorithms) {
  static_assert(std::size(kWords) == 6 && !kWords.empty());
  static_assert(kWords[3] == "new-item" && kWords[5].empty());
  static_assert(std::find(std::begin(kWords), std::end(kWords), "x") - std::begin(kWords) == 4);
  static_assert(
      std::none_of(kWords.begin(), kWords.end(), [](std::string_view w) { return w.size() > 8; }));
  EXPECT_EQ(std::end(kWords) - std::begin(kWords), 6);
  EXPECT_EQ(std::find(kWords.begin(), kWords.end(), "absent"), kWords.end());
  EXPECT_TRUE(std::any_of(std::begin(kWords), std::end(kWords),
                          [](std::string_view w) { return w == "set"; }));
  EXPECT_EQ(std::count(kWords.begin(), kWords.end(), ""), 2);
  auto it = kWords.end();
  EXPECT_EQ(*--it, "");
  EXPECT_EQ(it[-1], "x");
  EXPECT_EQ(*(kWords.begin() + 3), "new-item");
  EXPECT_LT(kWords.begin(), kWords.end());
}

// The point of the type: no address in it, so nothing for the loader to
// write. Its size is the characters and one narrow end per entry.
TEST(WordListTest, HoldsNoAddress) {
  static_assert(sizeof(kWords) == (3 + 3 + 8 + 1 + 1) + 2 * 7);
  static_assert(std::is_trivially_copyable_v<decltype(kWords)>);
}

// A field of a table of structures: what it holds reads back whole, to its
// last byte, and an empty or defaulted field is empty.
TEST(WordListTest, InlineWordReadsAsItsString) {
  struct Entry {
    InlineWord<15> name;
    int n = 0;
  };
  static constexpr Entry kEntries[] = {{"vault kv get", 1}, {"", 2}, {}, {"exactly15bytes!", 3}};
  static_assert(kEntries[0].name == "vault kv get" && kEntries[0].name.size() == 12);
  struct Case {
    const Entry& entry;
    std::string_view want;
  };
  const Case cases[] = {{kEntries[0], "vault kv get"},
                        {kEntries[1], ""},
                        {kEntries[2], ""},
                        {kEntries[3], "exactly15bytes!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string_view got = c.entry.name;
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(c.entry.name.size(), c.want.size());
    EXPECT_EQ(c.entry.name.empty(), c.want.empty());
    EXPECT_EQ(std::string_view(c.entry.name.data(), c.entry.name.size()), c.want);
    EXPECT_EQ(std::string(c.entry.name.begin(), c.entry.name.end()), c.want);
    if (!c.want.empty()) {
      EXPECT_EQ(c.entry.name.front(), c.want.front());
      EXPECT_EQ(c.entry.name.back(), c.want.back());
      EXPECT_EQ(c.entry.name[c.want.size() - 1], c.want.back());
    }
  }
  EXPECT_FALSE(kEntries[0].name == "vault kv ge");
  EXPECT_FALSE(kEntries[0].name == "vault kv get ");
}

// The permissions of the mapping that holds `p`, from /proc/self/maps.
std::string MappingOf(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::string perms;
    in >> std::hex >> lo >> dash >> hi >> perms;
    if (lo <= at && at < hi) return perms;
  }
  return "";
}

// A list declared as the header shows, at namespace scope and in a function,
// lies in read-only memory: a compiler that put it among the writable data
// would have the program write its pages at start again.
TEST(WordListTest, LiesInReadOnlyMemory) {
  static constexpr WordList kLocal = {"alpha", "beta"};
  constexpr auto* kNamespace = &kWords;
  for (const void* p : {static_cast<const void*>(kNamespace), static_cast<const void*>(&kLocal)}) {
    const std::string perms = MappingOf(p);
    ASSERT_EQ(perms.size(), 4u) << "no mapping holds " << p;
    EXPECT_EQ(perms[1], '-') << perms;
  }
}

}  // namespace
}  // namespace tolvin
