#include "pipeline/healthreport/report.h"
#include "testing/status_matchers.h"

#include <gtest/gtest.h>

namespace tolvin::healthreport {
namespace {

TEST(ReportTest, RollupTakesTheWorstCheck) {
  struct Case {
    std::vector<std::string> statuses;
    std::string_view want;
  };
  const Case cases[] = {{{}, "ok"},
                        {{"pass", "pass"}, "ok"},
                        {{"pass", "warn"}, "warning"},
                        {{"warn", "fail", "pass"}, "critical"},
                        {{"odd"}, "ok"}};
  for (const Case& c : cases) {
    std::vector<Check> checks;
    for (const auto& s : c.statuses) checks.push_back({.name = "x", .status = s});
    EXPECT_EQ(Rollup(checks), c.want);
  }
}

TEST(ReportTest, PlatformIsTheBuildTarget) {
#if defined(__x86_64__)
  EXPECT_EQ(BuildPlatform(), "linux/amd64");
  EXPECT_EQ(BuildArch(), "amd64");
#elif defined(__aarch64__)
  EXPECT_EQ(BuildPlatform(), "linux/arm64");
#endif
  EXPECT_EQ(BuildPlatform(), "linux/" + std::string(BuildArch()));
}

TEST(ReportTest, JsonLeavesOutEmptyMembersAndKeepsTheZeroTime) {
  Report r{.status = "ok", .checks = {{.name = "delivery", .status = "pass"}}};
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto text, json::Encode(r));
  EXPECT_EQ(
      text,
      R"({"status":"ok","checks":[{"name":"delivery","status":"pass"}],"privacy":false,)"
      R"("device":{"installed_at":"0001-01-01T00:00:00Z"},"generated_at":"0001-01-01T00:00:00Z"})");
  Report back;
  TOLVIN_ASSERT_OK(json::Decode(text, &back));
  EXPECT_FALSE(back.queue.has_value());
  EXPECT_EQ(back.checks[0].name, "delivery");
}

}  // namespace
}  // namespace tolvin::healthreport
