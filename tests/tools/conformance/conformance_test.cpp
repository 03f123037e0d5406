// What every registered tool (tools/registry/tools.h) keeps to, checked the
// same way for each: a tool gets these checks by registering.
//   - Slugs are unique, and every tool with an adapter has a hook profile of
//     its slug.
//   - Every hook event the tool wires and its classifier accepts has a
//     payload fixture, tests/tools/<folder>/fixtures/<Event>[-<case>].json,
//     and every fixture's event is one the classifier accepts.
//   - Map never fails on a fixture.
//   - Wire, probe and unwire round-trip in a scratch HOME: the settings file
//     ends byte-identical to what it was before the wire (or, a file of the
//     program's own, absent again).
//   - The optional capabilities are those tests/tools/<folder>/capabilities.txt
//     lists.
//   - At the system tier, every machine-wide file hangs from the system root
//     (adapter::Setup::system_root).
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intake/adapter/adapter.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tests/tools/conformance/expectations.h"
#include "tools/registry/adapters.h"
#include "tools/registry/profiles.h"

namespace tolvin::registry {
namespace {

namespace fs = std::filesystem;

// The hook event a fixture file stands for: its name up to the first "-" or
// the ".json".
std::string EventOf(const fs::path& fixture) {
  const std::string stem = fixture.stem().string();
  return stem.substr(0, stem.find('-'));
}

std::optional<std::string> ReadIfExists(const fs::path& p) {
  if (!fs::exists(p)) return std::nullopt;
  return test::ReadFile(p);
}

// "wired", "not wired", or the probe's error.
std::string Probe(const adapter::WiringProbe& probe, const Context& ctx) {
  Result<bool> wired = probe.Wired(ctx);
  if (!wired.ok()) return wired.status().message();
  return *wired ? "wired" : "not wired";
}

class ConformanceTest : public ::testing::Test {
 protected:
  ConformanceTest()
      : home_(fs::canonical(tmp_.path()) / "home"),
        program_(fs::canonical(tmp_.path()) / "tolvin") {
    fs::create_directories(home_);
    fs::create_directories(program_ / "bin");
  }

  // Built for a program home and a user HOME that both lie in the scratch
  // directory, with nothing else in the environment.
  std::vector<RegisteredTool> Tools(
      installmode::PlacementTier placement = installmode::PlacementTier::kUser) const {
    return NewTools(adapter::Setup{
        .home = program_.string(),
        .placement = placement,
        .env = test::MapEnv({{"HOME", home_.string()}, {"PATH", (tmp_ / "no-bin").string()}}),
        .system_root = (fs::canonical(tmp_.path()) / "sysroot").string()});
  }

  static std::vector<fs::path> Fixtures(std::string_view folder) {
    std::vector<fs::path> out;
    const fs::path dir = test::ToolTestDir(folder) / "fixtures";
    if (!fs::is_directory(dir)) return out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir tmp_;
  fs::path home_;
  fs::path program_;
};

TEST_F(ConformanceTest, SlugsAreUniqueAndEveryAdapterHasAProfile) {
  std::set<std::string_view> profiles;
  for (const hookprofile::HookProfile* p : HookProfiles()) {
    EXPECT_FALSE(p->slug.empty());
    EXPECT_TRUE(profiles.insert(p->slug).second) << "profile slug twice: " << p->slug;
  }
  std::set<std::string_view> adapters;
  for (const RegisteredTool& t : Tools()) {
    ASSERT_NE(t.tool, nullptr) << t.folder;
    EXPECT_TRUE(adapters.insert(t.tool->slug()).second) << "adapter slug twice: " << t.tool->slug();
    const hookprofile::HookProfile* p = FindHookProfile(t.tool->slug());
    ASSERT_NE(p, nullptr) << t.tool->slug() << " has no hook profile";
    EXPECT_EQ(p->slug, t.tool->slug());
  }
  EXPECT_FALSE(adapters.empty());
}

TEST_F(ConformanceTest, EveryAcceptedEventHasAFixtureAndMapsWithoutError) {
  for (const RegisteredTool& t : Tools()) {
    SCOPED_TRACE(std::string(t.tool->slug()));
    // The events the tool wires are the events its hooks fire.
    adapter::CaptureOutcome wired;
    ASSERT_THAT(t.tool->Wire(Context::Background(), &wired), test::IsOk());
    ASSERT_FALSE(wired.added.empty());

    std::set<std::string> covered;
    for (const fs::path& f : Fixtures(t.folder)) {
      const std::string event = EventOf(f);
      SCOPED_TRACE(f.filename().string());
      const transform::Classification c = t.tool->Classify(event);
      EXPECT_TRUE(c.ok) << "fixture of an event the classifier refuses";
      if (!c.ok) continue;
      covered.insert(event);
      transform::Input in;
      in.entry.key = "1700000000000000000-1a2b-00c0ffee";
      in.entry.tool = std::string(t.tool->slug());
      in.entry.event = event;
      in.entry.payload = test::ReadFile(f);
      EXPECT_THAT(t.tool->Map(in, c.name), test::IsOk());
      EXPECT_THAT(adapter::TransformAll(*t.tool, in), test::IsOk());
    }
    for (const std::string& event : wired.added) {
      if (!t.tool->Classify(event).ok) continue;
      EXPECT_TRUE(covered.contains(event))
          << "no fixture for " << event << ": add "
          << (test::ToolTestDir(t.folder) / "fixtures" / (event + ".json")).string();
    }
  }
}

TEST_F(ConformanceTest, WireProbeUnwireRoundTrip) {
  const Context ctx = Context::Background();
  for (const RegisteredTool& t : Tools()) {
    SCOPED_TRACE(std::string(t.tool->slug()));
    const adapter::WiringProbe* probe = t.tool->wiring_probe();

    // A first round leaves the settings file as the tool writes it.
    adapter::CaptureOutcome first;
    ASSERT_THAT(t.tool->Wire(ctx, &first), test::IsOk());
    ASSERT_FALSE(first.path.empty());
    // Nothing outside the scratch directory is touched.
    ASSERT_TRUE(first.path.starts_with(tmp_.path().string())) << first.path;
    adapter::CaptureOutcome off;
    ASSERT_THAT(t.tool->Unwire(ctx, &off), test::IsOk());
    // A shared settings file stays, less the hooks; a file of the program's
    // own is gone.
    const std::optional<std::string> before = ReadIfExists(first.path);

    adapter::CaptureOutcome wired;
    ASSERT_THAT(t.tool->Wire(ctx, &wired), test::IsOk());
    EXPECT_EQ(wired.path, first.path);
    EXPECT_TRUE(wired.Changed());
    if (probe != nullptr) {
      EXPECT_EQ(Probe(*probe, ctx), "wired");
    }
    adapter::CaptureOutcome again;
    ASSERT_THAT(t.tool->Wire(ctx, &again), test::IsOk());
    EXPECT_FALSE(again.Changed()) << "a second wire changed something";

    adapter::CaptureOutcome unwired;
    ASSERT_THAT(t.tool->Unwire(ctx, &unwired), test::IsOk());
    EXPECT_TRUE(unwired.Changed());
    if (probe != nullptr) {
      EXPECT_EQ(Probe(*probe, ctx), "not wired");
    }
    EXPECT_EQ(ReadIfExists(first.path), before);
  }
}

// Which optional capabilities each tool offers: the ingest loop, the hook
// re-identification and the managed install rely on exactly these.
TEST_F(ConformanceTest, EachToolOffersTheCapabilitiesItsTestFolderLists) {
  for (const RegisteredTool& t : Tools()) {
    SCOPED_TRACE(std::string(t.tool->slug()));
    const std::optional<std::set<std::string>> want = test::ExpectedCapabilities(t.folder);
    if (!want) {
      ADD_FAILURE() << (test::ToolTestDir(t.folder) / "capabilities.txt").string()
                    << " is missing: list the optional capabilities the adapter offers there, "
                       "one accessor name a line";
      continue;
    }
    const adapter::Tool& tool = *t.tool;
    const std::pair<std::string, bool> offered[] = {
        {"phantom_filter", tool.phantom_filter() != nullptr},
        {"session_enricher", tool.session_enricher() != nullptr},
        {"subagent_enricher", tool.subagent_enricher() != nullptr},
        {"transcript_locator", tool.transcript_locator() != nullptr},
        {"skill_locator", tool.skill_locator() != nullptr},
        {"skill_name_locator", tool.skill_name_locator() != nullptr},
        {"version_resolvability_reporter", tool.version_resolvability_reporter() != nullptr},
        {"route_identifier", tool.route_identifier() != nullptr},
        {"managed_user_delegating", tool.managed_user_delegating() != nullptr},
    };
    std::set<std::string> known;
    for (const auto& [name, has] : offered) {
      known.insert(name);
      EXPECT_EQ(has, want->contains(name)) << name;
    }
    for (const std::string& name : *want) {
      EXPECT_TRUE(known.contains(name)) << "capabilities.txt names no capability: " << name;
    }
    if (const auto* d = tool.managed_user_delegating()) {
      EXPECT_TRUE(d->DelegatesToManagedUsers());
    }
    if (const auto* r = tool.version_resolvability_reporter()) {
      EXPECT_TRUE(r->VersionResolvable(spool::Entry{}));
    }
  }
}

// The system tier writes the tool's machine-wide file under the system root
// it is given, and nowhere else: tests never reach the real /etc.
TEST_F(ConformanceTest, SystemTierFilesHangFromTheSystemRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "the system tier writes root-owned files";
  fs::permissions(tmp_.path(), fs::perms(0755));
  const fs::path root = fs::canonical(tmp_.path()) / "sysroot";
  const Context ctx = Context::Background();
  for (const RegisteredTool& t : Tools(installmode::PlacementTier::kSystem)) {
    SCOPED_TRACE(std::string(t.tool->slug()));
    // Such a tool wires each managed user's own files instead.
    if (const auto* d = t.tool->managed_user_delegating(); d && d->DelegatesToManagedUsers()) {
      continue;
    }
    adapter::CaptureOutcome wired;
    ASSERT_THAT(t.tool->Wire(ctx, &wired), test::IsOk());
    EXPECT_TRUE(wired.path.starts_with(root.string() + "/etc/")) << wired.path;
    EXPECT_TRUE(fs::exists(wired.path)) << wired.path;
    adapter::CaptureOutcome unwired;
    ASSERT_THAT(t.tool->Unwire(ctx, &unwired), test::IsOk());
    EXPECT_EQ(unwired.path, wired.path);
  }
}

}  // namespace
}  // namespace tolvin::registry
