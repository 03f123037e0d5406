// A tool's output that is exactly one JSON document is scrubbed member by
// member under its key path: a credential is found by its member's name as
// in the same document after any other text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scrub/redact/detectors.h"
#include "scrub/redactapply/redactapply.h"
#include "testing/status_matchers.h"

namespace tolvin::redactapply {
namespace {

namespace v1 = eventpb::v1;

std::shared_ptr<const redact::Scrubber> Daemon() {
  auto s = redact::NewScrubberFromRules({}, {});
  TOLVIN_EXPECT_OK(s);
  return *s;
}

TEST(NamedJsonTest, ADocumentAloneLosesItsCredentialsAsAfterAStatusLine) {
  const std::string session =
      "IQoJb3JpZ2luX2VjEJr//////////wEaCXVzLWVhc3QtMSJHMEUCIQDx7Lq2Zk9Vw3Rt8Yp1Nb6Mc4Hd5Jf0Gs2Kq9"
      "Lm2Np4Rs6Tu8Vw0XyZ1a3Bc5De7Fg9Hi1Jk3Lm5No7Pq9Rs1Tu3Vw5Xy7Za9Bc1De3Fg5Hi7Jk9Lm1No3Pq5Rs7Tu9"
      "Vw1Xy3Za5Bc7De9Fg1Hi3Jk5Lm7No9Pq1Rs3Tu5Vw7Xy9Za1Bc3De5Fg7Hi9Jk1Lm3No5Pq7Rs9Tu1Vw3Xy5Za7Bc9";
  const std::string secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzEXAMPLEKEY7q9";
  const std::string access =
      "ya29.a0AfB_byCz8Kq2Lm4Np6Rs8Tu0Vw2Xy4Za6Bc8De0Fg2Hi4Jk6Lm8No0Pq2Rs4Tu6"
      "Vw8Xy0Za2Bc4De6Fg8Hi0Jk2Lm4No6Pq8Rs0Tu2Vw4Xy6Za8Bc0De2Fg4Hi6Jk8Lm0No2";
  const std::string refresh = "1//0gLq2Zk9Vw3Rt8Yp1Nb6Mc4Hd5Jf0Gs2Kq9Lm2Np4Rs6Tu8Vw0XyZ1a3Bc5De7";
  const std::vector<std::string> documents = {
      "{\n  \"Credentials\": {\n    \"AccessKeyId\": \"ASIAQX7ZK2M4RT8YP1NB\",\n"
      "    \"SecretAccessKey\": \"" +
          secret_key + "\",\n    \"SessionToken\": \"" + session +
          "\",\n    \"Expiration\": \"2026-12-16T23:59:59+00:00\"\n  }\n}\n",
      "{\"access_token\":\"" + access + "\",\"expires_in\":3599,\"refresh_token\":\"" + refresh +
          "\",\"scope\":\"openid email\",\"token_type\":\"Bearer\"}",
  };
  for (const std::string& doc : documents) {
    for (const std::string& lead : {std::string(), std::string("HTTP/2 200\n\n")}) {
      SCOPED_TRACE(lead + doc);
      v1::Event e;
      e.mutable_body()->mutable_tool_use()->set_tool_output(lead + doc);
      ApplyWithBudget(&e, Daemon().get(), kDefaultScrubBudget);
      ASSERT_TRUE(e.has_body());
      const std::string& out = e.body().tool_use().tool_output();
      for (const std::string& s : {session, secret_key, access, refresh}) {
        EXPECT_EQ(out.find(s.substr(5, 30)), std::string::npos) << out;
      }
      for (std::string_view kept :
           {"2026-12-16T23:59:59+00:00", "openid email", "Bearer", "Expiration"}) {
        if (doc.find(kept) != std::string::npos) {
          EXPECT_NE(out.find(kept), std::string::npos) << out;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvin::redactapply
