#include "platform/filepath/filepath.h"

#include <cerrno>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolvin::filepath {
namespace {

TEST(FilepathTest, Clean) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b", "a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/..", "a"},
      {"a/b/../..", "."},
      {"a/b/../../..", ".."},
      {"../../a/..", "../.."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"a/../../b", "../b"},
      {"/a/b/c/../d/./e/", "/a/b/d/e"},
      {"..x/y", "..x/y"},
      {"a/...", "a/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(FilepathTest, JoinDirBase) {
  EXPECT_EQ(Join("a", "b"), "a/b");
  EXPECT_EQ(Join("/a/", "../b"), "/b");
  EXPECT_EQ(Join("", "b"), "b");
  EXPECT_EQ(Join("a", ""), "a");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join({"/x", "", "y", "/z"}), "/x/y/z");

  EXPECT_EQ(Dir("/a/b"), "/a");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("/"), "/");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Dir("a/b/"), "a/b");
  EXPECT_EQ(Dir(""), ".");

  EXPECT_EQ(Base("/a/b"), "b");
  EXPECT_EQ(Base("/a/b/"), "b");
  EXPECT_EQ(Base("///"), "/");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Base("x"), "x");
}

TEST(FilepathTest, RelAndWithin) {
  struct Case {
    std::string base, targ;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/a", "/a", "."},
      {"/a", "/a/b/c", "b/c"},
      {"/a/b", "/a/c", "../c"},
      {"/a/b/c", "/x", "../../../x"},
      {"/", "/x/y", "x/y"},
      {"/a", "/", ".."},
      {"/a/b", "/a/bc", "../bc"},
      {"a", "a/b", "b"},
      {".", "a/b", "a/b"},
      {"a/b", ".", "../.."},
      {"/a", "b", std::nullopt},
      {"a", "/b", std::nullopt},
      {"..", "a", std::nullopt},
      {"../a", "b", std::nullopt},
      {"/a/./b//", "/a/b/c/", "c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rel(c.base, c.targ), c.want) << c.base << " -> " << c.targ;
  }

  EXPECT_TRUE(Within("/r", "/r"));
  EXPECT_TRUE(Within("/r", "/r/x"));
  EXPECT_TRUE(Within("/r", "/r/..x"));  // A name that begins with dots.
  EXPECT_TRUE(Within("/", "/anything"));
  EXPECT_FALSE(Within("/r", "/rx"));
  EXPECT_FALSE(Within("/r", "/"));
  EXPECT_FALSE(Within("/r/a", "/r/b"));
  EXPECT_FALSE(Within("/r", "r/x"));
}

TEST(FilepathTest, AbsAndRealPath) {
  EXPECT_EQ(Abs("/x/../y"), "/y");
  std::optional<std::string> rel = Abs("some/dir");
  ASSERT_TRUE(rel.has_value());
  EXPECT_TRUE(IsAbs(*rel));
  EXPECT_TRUE(rel->ends_with("/some/dir"));

  EXPECT_EQ(RealPath("/"), "/");
  int err = 0;
  EXPECT_FALSE(RealPath("/no/such/path/here", &err).has_value());
  EXPECT_EQ(err, ENOENT);
}

}  // namespace
}  // namespace tolvin::filepath
