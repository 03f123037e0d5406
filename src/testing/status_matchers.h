// Status matchers and assertions for tests: a failure prints the status text
// ("store: append: lmdb: MDB_MAP_FULL") instead of "Actual: false".
//
//   TOLVIN_ASSERT_OK(store.Open(ctx));
//   TOLVIN_ASSERT_OK_AND_ASSIGN(auto batch, store.Read(0));
//   EXPECT_THAT(store.Append(batch), test::IsOk());
//   EXPECT_THAT(bad, test::StatusIs(HasSubstr("locked key")));
//
// Each accepts a Status or any Result<T>.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "base/status.h"

namespace tolvin::test {

inline const Status& StatusOf(const Status& s) { return s; }
template <typename T>
const Status& StatusOf(const Result<T>& r) {
  return r.status();
}

// The text gtest prints for a status: "OK" or its message.
inline std::string DescribeStatus(const Status& s) { return s.ok() ? "OK" : s.message(); }

MATCHER(IsOk, negation ? "is an error" : "is OK") {
  const Status& s = ::tolvin::test::StatusOf(arg);
  *result_listener << "whose status is " << ::tolvin::test::DescribeStatus(s);
  return s.ok();
}

// Matches an error whose message matches `message_matcher` (a string or a
// matcher such as HasSubstr).
MATCHER_P(StatusIs, message_matcher,
          std::string(negation ? "is not an error whose message " : "is an error whose message ") +
              ::testing::DescribeMatcher<std::string>(message_matcher)) {
  const Status& s = ::tolvin::test::StatusOf(arg);
  *result_listener << "whose status is " << ::tolvin::test::DescribeStatus(s);
  if (s.ok()) return false;
  return ::testing::ExplainMatchResult(message_matcher, s.message(), result_listener);
}

}  // namespace tolvin::test

#define TOLVIN_EXPECT_OK(expr) EXPECT_THAT((expr), ::tolvin::test::IsOk())
#define TOLVIN_ASSERT_OK(expr) ASSERT_THAT((expr), ::tolvin::test::IsOk())

// Asserts that `expr` (a Result<T>) is OK and moves its value into `lhs`,
// which may declare a variable. Usable only where ASSERT_* is (void functions).
#define TOLVIN_ASSERT_OK_AND_ASSIGN(lhs, expr) \
  TOLVIN_ASSERT_OK_AND_ASSIGN_IMPL_(TOLVIN_STATUS_CONCAT_(tolvin_test_result_, __LINE__), lhs, expr)

#define TOLVIN_ASSERT_OK_AND_ASSIGN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                      \
  ASSERT_THAT(tmp, ::tolvin::test::IsOk());               \
  lhs = std::move(tmp).value()
