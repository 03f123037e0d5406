#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/status.h"
#include "testing/status_matchers.h"

namespace tolvin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Result<std::unique_ptr<int>> MakeInt(bool ok, int v) {
  if (!ok) return Status("make: refused");
  return std::make_unique<int>(v);
}

// Two uses in one scope, a move-only value, and a Result-returning caller.
Result<int> SumTwo(bool first_ok, bool second_ok) {
  TOLVIN_ASSIGN_OR_RETURN(auto a, MakeInt(first_ok, 2));
  TOLVIN_ASSIGN_OR_RETURN(std::unique_ptr<int> b, MakeInt(second_ok, 3));
  return *a + *b;
}

Result<int> MakeValue(bool ok) {
  if (!ok) return ErrnoStatus(ENOSPC, "lmdb: full");
  return 11;
}

Status AssignExisting(bool ok, int* out) {
  int v = 0;
  TOLVIN_ASSIGN_OR_RETURN(v, Result<int>(ok ? Result<int>(7) : Result<int>(Status("seven: no"))));
  *out = v;
  return Status();
}

// The three forms side by side: no context, a fixed one, a formatted one.
Result<int> Contextual(int form, bool ok) {
  const std::string id = "cp-7";
  int v = 0;
  switch (form) {
    case 0: {
      TOLVIN_ASSIGN_OR_RETURN(v, MakeValue(ok));
      break;
    }
    case 1: {
      TOLVIN_ASSIGN_OR_RETURN(v, MakeValue(ok), "store: append");
      break;
    }
    default: {
      TOLVIN_ASSIGN_OR_RETURN(v, MakeValue(ok), "store: read checkpoint {} of {}", id, 2);
      break;
    }
  }
  return v;
}

Status Chain(bool ok) {
  TOLVIN_RETURN_IF_ERROR(ok ? Status() : Status("inner: failed"));
  return Status("reached the end");
}

TEST(StatusMacrosTest, AssignOrReturnPropagatesTheFirstError) {
  TOLVIN_ASSERT_OK_AND_ASSIGN(int sum, SumTwo(true, true));
  EXPECT_EQ(sum, 5);
  EXPECT_THAT(SumTwo(false, true), test::StatusIs("make: refused"));
  EXPECT_THAT(SumTwo(true, false), test::StatusIs("make: refused"));

  int out = 0;
  TOLVIN_EXPECT_OK(AssignExisting(true, &out));
  EXPECT_EQ(out, 7);
  EXPECT_THAT(AssignExisting(false, &out), test::StatusIs(HasSubstr("seven")));
}

TEST(StatusMacrosTest, AssignOrReturnAddsItsContextOnlyToAFailure) {
  struct Case {
    int form;
    std::string want;
  };
  const Case cases[] = {
      {0, "lmdb: full"},
      {1, "store: append: lmdb: full"},
      {2, "store: read checkpoint cp-7 of 2: lmdb: full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    TOLVIN_ASSERT_OK_AND_ASSIGN(int v, Contextual(c.form, true));
    EXPECT_EQ(v, 11);
    Result<int> r = Contextual(c.form, false);
    EXPECT_THAT(r, test::StatusIs(c.want));
    // The failure stays the cause: its errno is found through the context.
    EXPECT_TRUE(r.status().Is(ENOSPC));
  }
  // A context works in a Status-returning function as well.
  auto in_status = [](bool ok) -> Status {
    TOLVIN_ASSIGN_OR_RETURN(auto v, MakeValue(ok), "ingest: commit");
    return v == 11 ? OkStatus() : Status("wrong value");
  };
  TOLVIN_EXPECT_OK(in_status(true));
  EXPECT_THAT(in_status(false), test::StatusIs("ingest: commit: lmdb: full"));
}

TEST(StatusMacrosTest, ReturnIfErrorStopsOnlyOnError) {
  EXPECT_THAT(Chain(false), test::StatusIs("inner: failed"));
  EXPECT_THAT(Chain(true), test::StatusIs("reached the end"));
}

TEST(StatusMatchersTest, FailureTextNamesTheStatus) {
  const Status bad("store: append: lmdb: MDB_MAP_FULL");
  EXPECT_THAT(bad, Not(test::IsOk()));
  EXPECT_THAT(Status(), test::IsOk());
  EXPECT_THAT(Result<int>(1), test::IsOk());

  ::testing::StringMatchResultListener listener;
  EXPECT_FALSE(::testing::ExplainMatchResult(test::IsOk(), bad, &listener));
  EXPECT_THAT(listener.str(), HasSubstr("store: append: lmdb: MDB_MAP_FULL"));

  EXPECT_THAT(Status(), Not(test::StatusIs(HasSubstr(""))));
}

}  // namespace
}  // namespace tolvin
