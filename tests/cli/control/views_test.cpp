#include "cli/control/views.h"

#include <gtest/gtest.h>

namespace tolvin::control {
namespace {

TEST(ViewsTest, TokenCheckFollowsTheVerdict) {
  struct Case {
    cloud::TokenVerdict verdict;
    std::string_view status;
  };
  const Case cases[] = {
      {cloud::TokenVerdict::kAccepted, healthreport::kPass},
      {cloud::TokenVerdict::kRejected, healthreport::kFail},
      {cloud::TokenVerdict::kUnknown, healthreport::kWarn},
  };
  for (const Case& c : cases) {
    healthreport::Check got = TokenCheckOf(c.verdict, "why");
    EXPECT_EQ(got.name, "token_validity");
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.detail, "why");
  }
}

TEST(ViewsTest, PrivacyAndIdentityKeepEveryField) {
  EXPECT_EQ(PrivacyStateOf({.engaged = true, .user = false, .organization = true}).org, true);
  EXPECT_EQ(PrivacyStateOf({.engaged = true, .user = true, .organization = false}).local, true);

  cloud::AuthView v{.enrolled = true,
                    .token_source = "env",
                    .work_email = "a@b.example",
                    .email_source = "managed"};
  v.managed.present = true;
  v.managed.fail_closed = true;
  v.managed.token_locked = false;
  v.managed.email_locked = true;
  v.user_unreadable = "permission denied";
  IdentityResponse r = IdentityOf(v);
  EXPECT_TRUE(r.enrolled);
  EXPECT_EQ(r.token_source, "env");
  EXPECT_EQ(r.work_email, "a@b.example");
  EXPECT_EQ(r.email_source, "managed");
  EXPECT_TRUE(r.managed_present);
  EXPECT_TRUE(r.managed_fail_closed);
  EXPECT_FALSE(r.managed_token_locked);
  EXPECT_TRUE(r.managed_email_locked);
  EXPECT_EQ(r.user_unreadable, "permission denied");
}

}  // namespace
}  // namespace tolvin::control
