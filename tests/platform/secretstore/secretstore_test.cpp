/*
 * Checks how a secret name becomes an environment variable name: letters are uppercased, dashes
 * turn into underscores, and a prefix is put in front with an underscore. Lookups go through a
 * fixed map, not the real environment.
 */
#include "platform/secretstore/secretstore.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

#include <map>

namespace tolvin::secretstore {
namespace {

constexpr auto Env = test::MapEnv;

TEST(EnvServiceTest, NamesAndValues) {
  EnvService plain("", Env({{"WORK_EMAIL", "a@b.c"}, {"EMPTY", ""}, {"ACME_DB_PASS", "pw"}}));
  EXPECT_EQ(plain.GetSecretValue("work-email").value(), "a@b.c");
  EXPECT_EQ(plain.GetSecretValue("Work-Email").value(), "a@b.c");
  EXPECT_EQ(plain.GetSecretValue("empty").value(), "");  // Set but empty counts as set.

  EnvService prefixed("ACME", Env({{"ACME_DB_PASS", "pw"}}));
  EXPECT_EQ(prefixed.GetSecretValue("db-pass").value(), "pw");

  struct Case {
    const EnvService* svc;
    std::string name, want;
  };
  // The whole message is compared. It names both the derived variable and the secret as asked for,
  // such as ACME_DB_USER for db-user.
  const Case cases[] = {
      {&plain, "work-mail", "environment variable WORK_MAIL not set for secret \"work-mail\""},
      {&plain, "", "environment variable  not set for secret \"\""},
      {&prefixed, "db-user", "environment variable ACME_DB_USER not set for secret \"db-user\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.svc->GetSecretValue(c.name).status().message(), c.want);
  }
}

}  // namespace
}  // namespace tolvin::secretstore
