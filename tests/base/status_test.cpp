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

}  // namespace
}  // namespace tolvin
