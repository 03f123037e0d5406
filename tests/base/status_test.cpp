#include "base/status.h"

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

inline const Status ErrThing = Status::Sentinel([] { return "thing: went wrong"; });

TEST(StatusTest, WrapKeepsIdentityErrnoAndText) {
  Status cause = ErrnoStatus(ENOENT);
  EXPECT_EQ(cause.message(), "no such file or directory");
  Status s = Errorf("osfs: create {}: {}", "/x", cause);
  EXPECT_EQ(s.message(), "osfs: create /x: no such file or directory");
  EXPECT_TRUE(s.Is(ENOENT));
  EXPECT_FALSE(s.Is(EACCES));
  EXPECT_EQ(s.Errno(), ENOENT);

  Status w = Errorf("config: {}", Errorf("a: {}", ErrThing)).Wrap("daemon: load config");
  EXPECT_EQ(w.message(), "daemon: load config: config: a: thing: went wrong");
  EXPECT_TRUE(w.Is(ErrThing));
  // Equal text is not identity.
  EXPECT_FALSE(Status("thing: went wrong").Is(ErrThing));
}

inline const Status ErrOther = Status::Sentinel([] { return "thing: went wrong"; });
const Status kMadeAtRunTime = Status::Sentinel(std::string("thing: ") + "went wrong");

TEST(StatusTest, SentinelsKeepTextAndIdentityThroughCopiesAndWrapping) {
  struct Case {
    const char* name;
    Status s;
    const Status* is;      // The sentinel it must be.
    const Status* is_not;  // One with the same text it must not be.
    std::string message;
  };
  const Status copy = ErrThing;
  Status moved = copy;
  const Status moved_to = std::move(moved);
  const Case cases[] = {
      {"itself", ErrThing, &ErrThing, &ErrOther, "thing: went wrong"},
      {"copy", copy, &ErrThing, &ErrOther, "thing: went wrong"},
      {"moved", moved_to, &ErrThing, &ErrOther, "thing: went wrong"},
      {"other", ErrOther, &ErrOther, &ErrThing, "thing: went wrong"},
      {"wrapped", ErrThing.Wrap("a").Wrap("b"), &ErrThing, &ErrOther, "b: a: thing: went wrong"},
      {"formatted", Errorf("x {}: {}", 1, ErrOther), &ErrOther, &ErrThing,
       "x 1: thing: went wrong"},
      {"with exit code", ErrThing.WithExitCode(3), &ErrThing, &ErrOther, "thing: went wrong"},
      {"with detail", ErrThing.WithDetail(7), &ErrThing, &ErrOther, "thing: went wrong"},
      {"one of causes", Status::WithCauses("c", {Status("d"), ErrThing}), &ErrThing, &ErrOther,
       "c"},
      {"made at run time", kMadeAtRunTime, &kMadeAtRunTime, &ErrThing, "thing: went wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.s.ok());
    EXPECT_EQ(c.s.message(), c.message);
    EXPECT_EQ(fmt::format("{}", c.s), c.message);
    EXPECT_TRUE(c.s.Is(*c.is));
    EXPECT_FALSE(c.s.Is(*c.is_not));
    EXPECT_FALSE(c.s.Is(OkStatus()));
    EXPECT_EQ(c.s.Errno(), 0);
  }
  // A sentinel has no causes, detail nor exit code of its own.
  EXPECT_TRUE(ErrThing.Causes().empty());
  EXPECT_EQ(ErrThing.Detail<int>(), nullptr);
  EXPECT_FALSE(ErrThing.ExitCode().has_value());
  EXPECT_EQ(ErrThing.WithExitCode(3).Causes().size(), 1u);
  EXPECT_TRUE(ErrThing.WithExitCode(3).Causes()[0].Is(ErrThing));
  // message() hands out one string for the life of the sentinel.
  EXPECT_EQ(&ErrThing.message(), &copy.message());
  EXPECT_EQ(&ErrThing.message(), &ErrThing.message());
}

TEST(StatusTest, SentinelMessageOnFirstUseFromManyThreads) {
  static const Status kFresh = Status::Sentinel([] { return "fresh: first asked here"; });
  std::vector<const std::string*> seen(8);
  {
    std::vector<std::jthread> threads;
    for (auto& out : seen) {
      threads.emplace_back([&out] {
        const Status s = kFresh;  // Copies on every thread too.
        out = &s.message();
      });
    }
  }
  for (const std::string* m : seen) {
    EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(*m, "fresh: first asked here");
  }
}

TEST(StatusTest, TwoCausesBothTestable) {
  Status s = Errorf("{}: {}: open refused: {}", ErrThing, "/p", ErrnoStatus(ELOOP));
  EXPECT_TRUE(s.Is(ErrThing));
  EXPECT_TRUE(s.Is(ELOOP));
}

TEST(StatusTest, OkAndExitCodes) {
  EXPECT_TRUE(OkStatus().ok());
  EXPECT_TRUE(OkStatus().Wrap("x").ok());
  EXPECT_TRUE(OkStatus().Is(OkStatus()));
  EXPECT_FALSE(ErrThing.Is(OkStatus()));
  Status s = Status("boom").WithExitCode(4).Wrap("status");
  EXPECT_EQ(s.ExitCode(), 4);
  EXPECT_EQ(s.message(), "status: boom");
  EXPECT_FALSE(Status("x").ExitCode().has_value());
}

TEST(ResultTest, ValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = Status("parse: bad");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "parse: bad");
  EXPECT_EQ(bad.value_or(3), 3);
}

struct DetailA {
  int n = 0;
};
struct DetailB {
  std::string text;
};

TEST(StatusTest, DetailsAreFoundByTypeThroughWrapping) {
  const Status base = Status("e").WithDetail(DetailA{.n = 7});
  EXPECT_EQ(base.message(), "e");
  for (const Status& s : {base, base.Wrap("ctx"), Errorf("x: {}", base), base.WithExitCode(2),
                          Status::WithCauses("y", {Status("z"), base})}) {
    SCOPED_TRACE(s.message());
    ASSERT_NE(s.Detail<DetailA>(), nullptr);
    EXPECT_EQ(s.Detail<DetailA>()->n, 7);
    EXPECT_EQ(s.Detail<DetailB>(), nullptr);
  }
  // The outermost of two details of one type wins.
  EXPECT_EQ(base.Wrap("c").WithDetail(DetailA{.n = 1}).Detail<DetailA>()->n, 1);
  EXPECT_EQ(base.WithDetail(DetailB{.text = "t"}).Detail<DetailB>()->text, "t");
  EXPECT_TRUE(OkStatus().WithDetail(DetailA{}).ok());
  EXPECT_EQ(Status("plain").Detail<DetailA>(), nullptr);
}

}  // namespace
}  // namespace tolvin
