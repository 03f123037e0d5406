// A table of texts scrubbed by the daemon's scrubber (the organisation
// floor's entity types, no custom patterns), each with what must go and what
// must arrive whole.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scrub/policy/policy.h"
#include "scrub/redact/detectors.h"
#include "testing/status_matchers.h"

namespace tolvin::redact::test {

inline std::shared_ptr<const Scrubber> DaemonScrubber() {
  auto s = NewScrubberFromRules(policy::FloorEntityTypes(), {});
  TOLVIN_EXPECT_OK(s);
  return *s;
}

struct ScrubCase {
  std::string_view name;
  std::string field;              // Where the text reaches the scrubber: "prompt", "command"...
  std::string text;               // As the tool or the user wrote it.
  std::vector<std::string> gone;  // Each must be masked.
  std::vector<std::string> kept;  // Each must arrive whole.
  std::string_view type = {};     // The marker's type, when one is expected.
};

// Scrubs each case's text under its field, in an event of its own.
inline void ExpectScrubbed(const Scrubber& s, const std::vector<ScrubCase>& cases) {
  for (const ScrubCase& c : cases) {
    SCOPED_TRACE(c.name);
    Event ev(s);
    const std::string out = ev.ScrubField(c.field, c.text);
    for (const std::string& g : c.gone) {
      EXPECT_EQ(out.find(g), std::string::npos) << g << "\n  in: " << out;
    }
    for (const std::string& k : c.kept) {
      EXPECT_NE(out.find(k), std::string::npos) << k << "\n  in: " << out;
    }
    if (!c.type.empty()) {
      EXPECT_NE(out.find("REDACTED:" + std::string(c.type) + ":"), std::string::npos) << out;
    }
  }
}

}  // namespace tolvin::redact::test
