// Every registered tool end to end through one running daemon: for each hook
// event a tool wires, one of its payload fixtures is piped into the real
// `tolvin hooks capture <slug> <event>`, and every event the adapter maps it
// to arrives in run/events.jsonl exactly once. All tools share the daemon,
// so one tool's records must not swallow, merge with or duplicate another's.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "egress/otlp/otlp.h"
#include "intake/adapter/adapter.h"
#include "testing/capture_daemon.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/registry/adapters.h"
#include "tools/registry/tools.h"

namespace tolvin::registry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixture standing for `event` in `dir`: <event>.json when there is one
// (the plain case), else the first <event>-<case>.json by name.
std::optional<fs::path> FixtureFor(const fs::path& dir, const std::string& event) {
  if (fs::path plain = dir / (event + ".json"); fs::is_regular_file(plain)) return plain;
  if (!fs::is_directory(dir)) return std::nullopt;
  std::vector<fs::path> cases;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.starts_with(event + "-") && name.ends_with(".json")) {
      cases.push_back(e.path());
    }
  }
  if (cases.empty()) return std::nullopt;
  return *std::min_element(cases.begin(), cases.end());
}

// The fixtures' working directory "/r" moved to `repo`, so the hook runs its
// repository and file look-ups on a real checkout.
std::string Relocated(std::string text, const fs::path& repo) {
  for (const std::string from : {"\"/r\"", "\"/r/"}) {
    const std::string to = "\"" + repo.string() + from.substr(3);
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The registry's lines of tools with an adapter: one adapter each.
#define TOLVIN_COUNT_kAdapter 1 +
#define TOLVIN_COUNT_kProfileOnly
#define TOLVIN_COUNT_TOOL(folder, kind) TOLVIN_COUNT_##kind
constexpr std::size_t kAdapterLines = TOLVIN_TOOLS(TOLVIN_COUNT_TOOL) 0;

// (tool slug, hook event, delivered event name).
using Key = std::tuple<std::string, std::string, std::string>;

TEST(CatalogDaemonTest, EveryToolsWiredEventsArriveOnceInOneDaemon) {
  test::TempDir scratch;
  const fs::path user_home = fs::canonical(scratch.path()) / "home";
  const fs::path program = fs::canonical(scratch.path()) / "tolvin";
  fs::create_directories(user_home);
  fs::create_directories(program / "bin");
  const std::vector<RegisteredTool> tools = NewTools(
      adapter::Setup{.home = program.string(),
                     .placement = installmode::PlacementTier::kUser,
                     .env = test::MapEnv({{"HOME", user_home.string()},
                                          {"PATH", (scratch.path() / "no-bin").string()}})});
  ASSERT_EQ(tools.size(), kAdapterLines);

  test::CaptureDaemon d;
  // What edit hooks read back from disk after the call.
  for (const char* f : {"f.txt", "a.txt", "x.txt"}) test::WriteFile(d.repo() / f, "after\n");

  std::map<Key, int> want;
  std::set<std::string> slugs;
  for (const RegisteredTool& t : tools) {
    const std::string slug(t.tool->slug());
    SCOPED_TRACE(slug);
    slugs.insert(slug);
    // The events a tool wires are the events its hooks fire.
    adapter::CaptureOutcome wired;
    ASSERT_THAT(t.tool->Wire(Context::Background(), &wired), test::IsOk());
    const std::set<std::string> events(wired.added.begin(), wired.added.end());
    ASSERT_FALSE(events.empty());
    const fs::path dir = fs::path(TOLVIN_SOURCE_DIR) / "tests/tools" / t.folder / "fixtures";
    for (const std::string& event : events) {
      if (!t.tool->Classify(event).ok) continue;  // Wired for its side effects only.
      const std::optional<fs::path> fixture = FixtureFor(dir, event);
      ASSERT_TRUE(fixture.has_value())
          << "no fixture for " << event << ": add " << (dir / (event + ".json")).string();
      const std::string payload = Relocated(test::ReadFile(*fixture), d.repo());

      // What the adapter makes of it, in process: the daemon must deliver
      // exactly these.
      transform::Input in;
      in.entry.key = "1700000000000000000-1a2b-00c0ffee";
      in.entry.tool = slug;
      in.entry.event = event;
      in.entry.payload = payload;
      Result<std::vector<eventpb::v1::Event>> mapped = adapter::TransformAll(*t.tool, in);
      ASSERT_THAT(mapped, test::IsOk()) << fixture->filename();
      ASSERT_FALSE(mapped->empty()) << fixture->filename();
      for (const eventpb::v1::Event& e : *mapped) {
        ++want[Key{slug, event, std::string(otlp::EventName(e.event_name()))}];
      }

      test::RunResult r = d.Fire(slug, event, payload);
      EXPECT_EQ(r.exit_code, 0) << fixture->filename() << ": " << r.err;
    }
  }
  int total = 0;
  for (const auto& [key, n] : want) total += n;

  ASSERT_TRUE(d.WaitForRecords(
      [&](const std::vector<test::DeliveredRecord>& records) {
        return static_cast<int>(records.size()) >= total;
      },
      120000ms))
      << d.EventsText() << d.Output();
  ASSERT_TRUE(d.WaitForSpoolDrained());
  EXPECT_EQ(d.Stop(), 0) << d.Output();

  std::map<Key, int> got;
  std::set<std::string> delivered_tools;
  for (const test::DeliveredRecord& r : d.Records()) {
    ++got[Key{r.tool(), r.attribute("tolvin.tool.hook_name"), r.event_name}];
    delivered_tools.insert(r.tool());
  }
  EXPECT_EQ(got, want) << d.EventsText();
  EXPECT_EQ(delivered_tools, slugs);
}

}  // namespace
}  // namespace tolvin::registry
