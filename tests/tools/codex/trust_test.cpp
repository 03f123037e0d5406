// Codex's trust in our handlers: hashes checked against what the real Codex
// CLI listed for the same hooks file, and the config.toml edits that record
// and forget it, byte for byte.
#include "tools/codex/trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/codex/hooks_file.h"
#include "tools/codex/profile.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex::internal {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Where the real client read ../hooks/foreign.wired.json (fixtures/trust/README.md).
constexpr std::string_view kListedPath = "/tmp/i71/fx/home/.codex/hooks.json";

// Reads from the source tree through TOLVIN_SOURCE_DIR, so the result does not depend on the
// directory the test runs in.
std::string FixtureText(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/codex/fixtures" / name);
}

// One handler as the client reported it: the inputs HandlerHash needs (the event comes out of key)
// beside current_hash, the value it has to reproduce.
struct ListedHook {
  std::string key;
  std::string command;
  std::string current_hash;
  int timeout_sec = 0;
  std::optional<std::string> matcher;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &ListedHook::key),
                        json::Field("command", &ListedHook::command),
                        json::Field("currentHash", &ListedHook::current_hash),
                        json::Field("timeoutSec", &ListedHook::timeout_sec),
                        json::Field("matcher", &ListedHook::matcher));
  }
};
struct ListedSource {
  std::vector<ListedHook> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &ListedSource::hooks));
  }
};
struct ListedResult {
  std::vector<ListedSource> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("data", &ListedResult::data));
  }
};
// Decoding starts here; the wrappers follow the reply's nesting, {"result": {"data": [{"hooks":
// [...]}]}}, one struct a level.
struct ListReply {
  ListedResult result;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("result", &ListReply::result));
  }
};

// Flattens the hooks of every source into one list, in the reply's order. A failed decode is
// recorded without stopping, so the caller has to check that the list is not empty.
std::vector<ListedHook> Listed(std::string_view version) {
  ListReply reply;
  EXPECT_THAT(json::Decode(FixtureText(fmt::format("trust/hooks_list-{}.json", version)), &reply),
              test::IsOk());
  std::vector<ListedHook> out;
  for (ListedSource& s : reply.result.data) {
    for (ListedHook& h : s.hooks) out.push_back(std::move(h));
  }
  return out;
}

// "<path>:<event>:<group>:<handler>" -> "<event>".
std::string KeyEvent(std::string_view key) {
  // With key "/tmp/i71/fx/home/.codex/hooks.json:interrupt:0:0" the first cut leaves
  // "interrupt:0:0" and the second "interrupt". This relies on a path without a colon. A key with
  // no colon at all comes back whole, since npos + 1 wraps to 0.
  key.remove_prefix(key.find(':') + 1);
  return std::string(key.substr(0, key.find(':')));
}

// Parses the fixture under kListedPath rather than its place in the source tree, because the path
// is the first part of every key and the keys must equal those the client listed. ASSERT macros
// cannot be used in a function that returns a value, so a failure is recorded and an empty list
// returned.
std::vector<OwnHandler> OwnOfFixture() {
  Result<std::vector<OwnHandler>> own =
      OwnHandlers(FixtureText("hooks/foreign.wired.json"), kListedPath);
  EXPECT_THAT(own, test::IsOk());
  return own.ok() ? *own : std::vector<OwnHandler>{};
}

TEST(TrustTest, HashesAreThoseTheRealClientLists) {
  const std::vector<OwnHandler> own = OwnOfFixture();
  ASSERT_THAT(own, SizeIs(12));
  // Both listings go through the same HandlerHash, so one way of hashing has to satisfy both
  // client versions.
  for (std::string_view version : {"0.177.3", "0.130.0"}) {
    SCOPED_TRACE(version);
    const std::vector<ListedHook> listed = Listed(version);
    ASSERT_THAT(listed, Not(IsEmpty()));
    // Counted so that the ownership check below cannot skip every handler and let the test pass
    // without comparing any of ours.
    int ours = 0;
    for (const ListedHook& h : listed) {
      SCOPED_TRACE(h.key);
      // Every handler, ours or not: the hash is the handler as Codex sees it.
      EXPECT_EQ(HandlerHash(KeyEvent(h.key), h.command, h.timeout_sec, h.matcher), h.current_hash);
      if (!hooks::OwnsFor(h.command, kSlug)) continue;
      ++ours;
      auto it =
          std::find_if(own.begin(), own.end(), [&](const OwnHandler& o) { return o.key == h.key; });
      // Fatal, because the iterator is dereferenced next.
      ASSERT_NE(it, own.end());
      EXPECT_EQ(it->hash, h.current_hash);
    }
    // 0.130.0 knows neither SessionEnd, Interrupt nor the subagent events.
    EXPECT_EQ(ours, version == "0.177.3" ? 12 : 8);
  }
}

TEST(TrustTest, RecordedAsCodexRecordsIt) {
  const std::vector<OwnHandler> own = OwnOfFixture();
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit edit,
                              RecordTrust(std::string("[features]\nhooks = true\n"), own));
  EXPECT_THAT(edit.changes.added, SizeIs(12));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto ours, ParseTrust(edit.bytes));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto codex,
                              ParseTrust(FixtureText("trust/config.batchWrite-0.177.3.toml")));
  // Equal sizes, together with every key of Codex's file being found in ours, make the two key
  // sets the same. Order and layout are left out of this comparison.
  ASSERT_EQ(ours.size(), codex.size());
  for (const auto& [key, state] : codex) {
    SCOPED_TRACE(key);
    // Must stop the test before ours[key] is used: operator[] would insert a default entry for a
    // missing key and hide the cause.
    ASSERT_TRUE(ours.contains(key));
    EXPECT_EQ(ours[key].trusted_hash, state.trusted_hash);
    EXPECT_TRUE(ours[key].enabled);
  }
  // Pins the layout that the parsed comparison cannot see: the existing text is kept, one blank
  // line separates it from the first new table, and the header line carries the marker comment.
  EXPECT_THAT(edit.bytes, HasSubstr(fmt::format(
                              "[features]\nhooks = true\n\n[hooks.state.\"{}:interrupt:0:0\"]  "
                              "# managed by tolvin\ntrusted_hash = \"sha256:",
                              kListedPath)));
}

// Each config goes through record, record again and forget. The last step must also take back any
// separator the first one added, since the result is compared with the original byte for byte.
TEST(TrustTest, ForgettingRestoresTheUsersBytes) {
  const std::vector<OwnHandler> own = OwnOfFixture();
  // Has the same hooks path as our keys but no marker comment on its table, so forgetting by path
  // alone would wrongly remove it. It is not one of our 12 keys, which is why recording still adds
  // all 12.
  const std::string foreign_key = std::string(kListedPath) + ":pre_tool_use:0:0";
  const std::string foreign =
      "# mine\n[hooks.state.\"" + foreign_key + "\"]\ntrusted_hash = \"sha256:abc\"  # kept\n";
  struct Case {
    std::string name;
    std::string config;
  };
  const Case cases[] = {
      {"empty", ""},
      {"plain", "model = \"m\"\n"},
      {"crlf", "model = \"m\"\r\n[tui]\r\nx = 1\r\n"},
      {"another party's trust", foreign},
      {"text after a table", "[tui]\nx = 1\n\n[profiles.a]\nmodel = \"q\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit on, RecordTrust(c.config, own));
    EXPECT_THAT(on.changes.added, SizeIs(12));
    EXPECT_THAT(on.changes.updated, IsEmpty());
    if (c.name == "crlf") {
      // The added lines have to take the line ending the file already uses, here between the
      // header and its first key.
      EXPECT_THAT(on.bytes, HasSubstr("]  # managed by tolvin\r\ntrusted_hash = "));
    }
    // Recording again changes nothing.
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit again, RecordTrust(on.bytes, own));
    EXPECT_FALSE(again.changes.Changed());
    EXPECT_EQ(again.bytes, on.bytes);

    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit off, ForgetTrust(on.bytes, kListedPath));
    EXPECT_THAT(off.changes.removed, SizeIs(12));
    EXPECT_EQ(off.bytes, c.config);
    // Trust recorded for another hooks file is not ours to forget.
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit other, ForgetTrust(on.bytes, "/elsewhere/hooks.json"));
    EXPECT_FALSE(other.changes.Changed());
  }
}

TEST(TrustTest, TablesOfTheUserAreNeverWrittenInto) {
  std::vector<OwnHandler> own = OwnOfFixture();
  // One handler is enough: each config below then concerns exactly this key and can give only one
  // warning.
  own.resize(1);
  const std::string key = own[0].key;
  // The user switched our handler off (or Codex's /hooks screen trusted an
  // older one): the table stays theirs, and the install says so.
  const std::string theirs[] = {
      "[hooks.state.\"" + key +
          "\"]\nenabled = false\ntrusted_hash = \"sha256:old\" # theirs\n\n[tui]\nx = 1\n",
      "[hooks.state.\"" + key + "\"]\nenabled = false\n",
      "[hooks.state.\"" + key + "\"]\ntrusted_hash = \"sha256:old\"\n",
      "hooks.state.\"" + key + "\".trusted_hash = \"sha256:old\"\n",
  };
  // The last form is a dotted key with no table header, so a search for the header text alone
  // would miss that the key is already set.
  for (const std::string& config : theirs) {
    SCOPED_TRACE(config);
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit on, RecordTrust(config, own));
    EXPECT_FALSE(on.changes.Changed());
    EXPECT_EQ(on.bytes, config);
    ASSERT_THAT(on.warnings, SizeIs(1));
    EXPECT_THAT(on.warnings[0], HasSubstr(key));
    // The first config has both a switch and an old hash; the switch decides the wording, as
    // trusting the new hash would not turn the handler on.
    EXPECT_THAT(on.warnings[0], HasSubstr(config.find("enabled = false") != std::string::npos
                                              ? "switched off by the user"
                                              : "trust it again in Codex's /hooks screen"));
    // The path matches, yet nothing is removed, because these entries lack the marker comment.
    TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit off, ForgetTrust(on.bytes, kListedPath));
    EXPECT_FALSE(off.changes.Changed());
  }

  // Our table: a new hash keeps the user's comment on its line.
  const std::string stale =
      "[hooks.state.\"" + key +
      "\"]  # managed by tolvin\r\n  trusted_hash = \"sha256:old\"  # mine\r\n";
  TOLVIN_ASSERT_OK_AND_ASSIGN(hooks::Edit renewed, RecordTrust(stale, own));
  EXPECT_THAT(renewed.changes.updated, ElementsAre(key));
  // Only the quoted hash is replaced: the indentation, the CRLF endings and both comments survive.
  EXPECT_EQ(renewed.bytes, "[hooks.state.\"" + key +
                               "\"]  # managed by tolvin\r\n  trusted_hash = \"" + own[0].hash +
                               "\"  # mine\r\n");
  hooks::Edit off;

  // Our table, to which the user added a switch: the switch stays.
  const std::string ours = "a = 1\n\n[hooks.state.\"" + key +
                           "\"]  # managed by tolvin\ntrusted_hash = \"" + own[0].hash +
                           "\"\nenabled = false\n";
  // Only the trusted_hash line goes. The header has to stay, or "enabled = false" would fall into
  // whatever table came before it. The key still counts as removed.
  TOLVIN_ASSERT_OK_AND_ASSIGN(off, ForgetTrust(ours, kListedPath));
  EXPECT_THAT(off.changes.removed, ElementsAre(key));
  EXPECT_EQ(off.bytes,
            "a = 1\n\n[hooks.state.\"" + key + "\"]  # managed by tolvin\nenabled = false\n");
}

TEST(TrustTest, TrustThatCannotBeRecordedIsAnError) {
  const std::vector<OwnHandler> own = OwnOfFixture();
  struct Case {
    std::string config;
    std::string error;
  };
  // The first config is valid TOML, but an inline table cannot be extended by a later header, so
  // there is no place for our tables. The second gives state a value that is not a table, and the
  // third never closes its header.
  const Case cases[] = {
      {"hooks = { state = {} }\n", "codex: cannot record trust for "},
      {"[hooks]\nstate = 1\n", "codex: config.toml is not valid TOML: hooks.state is not a table"},
      {"[hooks\n", "codex: config.toml is not valid TOML: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_THAT(RecordTrust(c.config, own), test::StatusIs(HasSubstr(c.error)));
  }
}

TEST(TrustTest, WhatStopsCodexFromRunningOurHandlers) {
  std::vector<OwnHandler> own = OwnOfFixture();
  // Three handlers, so that one can be in order while the other two each show a different problem.
  own.resize(3);
  std::map<std::string, TrustState> trust;
  // A handler with no entry in the map counts as not trusted.
  EXPECT_EQ(TrustProblem(own, trust),
            "Codex will not run 3 of 3 hooks: 3 not trusted \u2014 run `tolvin hooks install` to "
            "trust them");
  trust[own[0].key] = {.trusted_hash = own[0].hash, .enabled = true, .ours = true};
  trust[own[1].key] = {.trusted_hash = "sha256:old", .enabled = true, .ours = true};
  trust[own[2].key] = {.trusted_hash = own[2].hash, .enabled = false};
  // own[0] is in order, own[1] has an old hash in our table, and own[2] has the right hash but is
  // switched off. That makes 2 of 3, each with its own remedy.
  EXPECT_EQ(TrustProblem(own, trust),
            "Codex will not run 2 of 3 hooks: 1 trusted under another hash (tolvin's handler "
            "changed since), 1 turned off in Codex \u2014 run `tolvin hooks install` to trust "
            "them; turn them on in Codex's /hooks");
  trust[own[1].key].trusted_hash = own[1].hash;
  trust[own[2].key].enabled = true;
  // An empty string means that nothing stops the handlers.
  EXPECT_EQ(TrustProblem(own, trust), "");
  // A stale trust in a table of the user's is for the user to renew: the
  // install never writes into it.
  trust[own[1].key] = {.trusted_hash = "sha256:old", .enabled = true, .ours = false};
  // The hash is as stale as in the earlier case; only ours = false differs, and it moves the
  // advice from the install command to Codex's own screen.
  EXPECT_EQ(TrustProblem(own, trust),
            "Codex will not run 1 of 3 hooks: 1 not trusted under their current hash in tables "
            "of the user's \u2014 trust them in Codex's /hooks screen");
}

// Each capital after the first letter gets an underscore before it, so "Stop" gains none.
// TimeoutFor takes the unconverted spelling. A handler's timeout is an input of HandlerHash, so a
// handler given another value needs trusting anew.
TEST(TrustTest, EventsAsTrustKeysSpellThem) {
  EXPECT_EQ(SnakeEvent("SessionStart"), "session_start");
  EXPECT_EQ(SnakeEvent("PreToolUse"), "pre_tool_use");
  EXPECT_EQ(SnakeEvent("Stop"), "stop");
  EXPECT_EQ(TimeoutFor("SessionEnd"), 3);
  EXPECT_EQ(TimeoutFor("Interrupt"), 3);
  EXPECT_EQ(TimeoutFor("Stop"), 5);
}

}  // namespace
}  // namespace tolvin::codex::internal
