#include "base/status.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tolvin {
namespace {

inline const Status ErrThing = Status::Sentinel("thing: went wrong");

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
