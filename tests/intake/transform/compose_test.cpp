#include "intake/transform/compose.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intake/adapter/adapter.h"
#include "testing/status_matchers.h"

namespace tolvin::transform {
namespace {

using adapter::ErrUnsupportedEvent;
using adapter::TransformAll;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A tool whose classification and mapping the test sets.
class TestAdapter final : public adapter::Tool {
 public:
  Classification Classify(std::string_view hook_event) const override {
    if (hook_event == "Bogus") return {};
    return {.name = name, .severity = severity, .ok = true};
  }
  Result<Mapping> Map(const Input& input, v1::EventName n) const override {
    seen = n;
    return map(input);
  }
  std::string_view slug() const override { return "test-tool"; }
  std::optional<std::string> ResolveToolVersion(const spool::Entry&) const override {
    return std::nullopt;
  }
  Result<bool> Detect(const Context&) const override { return false; }
  Status Wire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }
  Status Unwire(const Context&, adapter::CaptureOutcome*) const override { return OkStatus(); }

  v1::EventName name = v1::EVENT_NAME_TOOL_USE_COMPLETED;
  std::int32_t severity = 9;
  std::function<Result<Mapping>(const Input&)> map = [](const Input&) { return Mapping{}; };
  mutable v1::EventName seen = v1::EVENT_NAME_UNSPECIFIED;
};

template <typename M>
M FromText(std::string_view text) {
  eventpb::RegisterSchema();
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &m)) << text;
  return m;
}

MATCHER_P(EqualsProto, want, "") {
  google::protobuf::util::MessageDifferencer d;
  std::string diff;
  d.ReportDifferencesToString(&diff);
  if (d.Compare(want, arg)) return true;
  *result_listener << "\n" << diff;
  return false;
}

constexpr std::string_view kKey = "1700000000000000000-1a2b-00c0ffee";

gitmeta::GitStamp Stamp(std::string branch, std::string commit, std::string root,
                        std::string git_dir = "") {
  gitmeta::GitStamp g;
  g.branch = std::move(branch);
  g.commit_sha = std::move(commit);
  g.worktree_root = std::move(root);
  g.git_dir = git_dir;
  g.common_dir = git_dir;
  return g;
}

Input BaseInput() {
  Input in;
  in.entry.key = std::string(kKey);
  in.entry.tool = "test-tool";
  in.entry.event = "PostToolUse";
  in.entry.payload = R"({"session_id":"c1"})";
  return in;
}

TEST(TransformAllTest, UnsupportedEventIsFoundByIdentity) {
  TestAdapter a;
  Input in = BaseInput();
  in.entry.event = "Bogus";
  Result<std::vector<v1::Event>> r = TransformAll(a, in);
  EXPECT_THAT(r, test::StatusIs("transform: unsupported event: test-tool/Bogus"));
  EXPECT_TRUE(r.status().Is(ErrUnsupportedEvent));
  EXPECT_EQ(a.seen, v1::EVENT_NAME_UNSPECIFIED);  // Not mapped.
}

TEST(TransformAllTest, MapErrorPassesThrough) {
  TestAdapter a;
  const Status broken = Status::Sentinel("test: broken");
  a.map = [&](const Input&) -> Result<Mapping> { return broken; };
  Result<std::vector<v1::Event>> r = TransformAll(a, BaseInput());
  EXPECT_TRUE(r.status().Is(broken));
  EXPECT_FALSE(r.status().Is(ErrUnsupportedEvent));
}

TEST(TransformAllTest, EveryFactLandsInItsField) {
  TestAdapter a;
  a.severity = 13;
  Input in = BaseInput();
  in.entry.capture_ns = 2'400'000;
  in.entry.git = Stamp("main", std::string(40, 'a'), "/r", "/r/.git");
  in.repo = {"https://h.test/o/r.git", "r", "h.test/o/r"};
  in.git_user = {"git@e.test", "Git Name"};
  in.tool_version = "1.2.3";
  in.service_version = "0.1.0";
  in.device_id = "dev-1";
  in.run_mode = v1::RUN_MODE_SERVICE;
  in.install_tier = v1::INSTALL_TIER_USER;
  in.event_seq = 7;
  in.observed_unix_nano = 1700000000500000000;
  in.degradations = {v1::DEGRADATION_UNRESOLVED_TOOL_VERSION};
  a.map = [](const Input&) -> Result<Mapping> {
    Mapping m;
    m.gen_ai = FromText<v1::GenAi>(R"pb(conversation_id: "c1"
                                        operation_name: "execute_tool"
                                        tool_name: "Write")pb");
    m.context = FromText<v1::Context>(R"pb(cwd: "/r" effort: "high")pb");
    m.user = FromText<v1::User>(R"pb(git_email: "other@e.test" tool_email: "tool@e.test")pb");
    m.tool_use = FromText<v1::ToolUse>(R"pb(code_change {
                                              files {
                                                path: "a.txt"
                                                change_type: CHANGE_TYPE_CREATE
                                                file_ref: 1
                                              }
                                            })pb");
    m.body = FromText<v1::Body>(R"pb(tool_use { tool_output: "x" })pb");
    m.degradations = {v1::DEGRADATION_CONTENT_TRUNCATED};
    return m;
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
  EXPECT_EQ(a.seen, v1::EVENT_NAME_TOOL_USE_COMPLETED);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(
      events[0], EqualsProto(FromText<v1::Event>(R"pb(
        event_name: EVENT_NAME_TOOL_USE_COMPLETED
        envelope {
          timestamp_unix_nano: 1700000000000000000
          observed_timestamp_unix_nano: 1700000000500000000
          severity_number: 13
          severity_text: "WARN"
        }
        resource {
          service_name: "tolvin"
          service_version: "0.1.0"
          schema_version: "1"
          device_id: "dev-1"
          run_mode: RUN_MODE_SERVICE
          install_tier: INSTALL_TIER_USER
        }
        attributes {
          common {
            tool { name: "test-tool" version: "1.2.3" hook_name: "PostToolUse" }
            gen_ai { conversation_id: "c1" operation_name: "execute_tool" tool_name: "Write" }
            vcs {
              ref_head_name: "main"
              ref_head_revision: "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
              ref_type: "branch"
              repository_url_full: "https://h.test/o/r.git"
              repository_name: "r"
              repository_slug: "h.test/o/r"
              worktree_root: "/r"
              gitdir: "/r/.git"
              commondir: "/r/.git"
            }
            session { id: "c1" }
            user { git_email: "git@e.test" git_author: "Git Name" tool_email: "tool@e.test" }
            context { cwd: "/r" effort: "high" }
            processing {
              sequence_global: 7
              capture_duration_ms: 2
              degraded: true
              degradations: [ DEGRADATION_CONTENT_TRUNCATED, DEGRADATION_UNRESOLVED_TOOL_VERSION ]
              ingest_key: "1700000000000000000-1a2b-00c0ffee"
              source: EVENT_SOURCE_HOOK
            }
          }
          tool_use {
            code_change { files { path: "a.txt" change_type: CHANGE_TYPE_CREATE file_ref: 1 } }
          }
        }
        body {
          raw_payload: "{\"session_id\":\"c1\"}"
          tool_use { tool_output: "x" }
        }
      )pb")));
}

TEST(TransformAllTest, NoGenAiNoSession) {
  TestAdapter a;
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, BaseInput()));
  const v1::Common& c = events[0].attributes().common();
  EXPECT_FALSE(c.has_gen_ai());
  EXPECT_FALSE(c.has_session());
  EXPECT_FALSE(c.has_vcs());  // No stamp, no repository.
  EXPECT_FALSE(c.has_user());
  EXPECT_TRUE(events[0].has_body());
  EXPECT_EQ(events[0].body().raw_payload(), R"({"session_id":"c1"})");
  a.map = [](const Input&) -> Result<Mapping> {
    Mapping m;
    m.gen_ai.emplace().set_tool_name("x");  // No conversation id.
    return m;
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(events, TransformAll(a, BaseInput()));
  EXPECT_FALSE(events[0].attributes().common().has_session());
}

TEST(TransformAllTest, DegradationMerge) {
  using D = v1::Degradation;
  struct Case {
    std::string name;
    std::vector<D> mapping, input, want;
    bool unresolved_file = false;
  };
  const Case cases[] = {
      {"no merge keeps duplicates", {D(13), D(13)}, {}, {D(13), D(13)}},
      {"input merged", {D(13), D(13)}, {D(5)}, {D(13), D(5)}},
      {"no merge keeps a zero", {D(0), D(13)}, {}, {D(0), D(13)}},
      {"merge drops the zero", {D(0), D(13)}, {D(13)}, {D(13)}},
      {"attribution merged and folded", {D(13)}, {}, {D(13), D(19)}, true},
      {"nothing", {}, {}, {}},
      {"input only", {}, {D(5), D(5)}, {D(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAdapter a;
    Input in = BaseInput();
    in.degradations = c.input;
    if (c.unresolved_file) {
      in.edit_repos = {{.path = "/x/a", .resolved = "/x/a", .unresolved = true},
                       {.path = "/x/b", .resolved = "/x/b", .unresolved = true}};
    }
    a.map = [&](const Input&) -> Result<Mapping> {
      Mapping m;
      m.degradations = c.mapping;
      if (c.unresolved_file) {
        m.tool_use = FromText<v1::ToolUse>(R"pb(code_change {
                                                  files { path: "/x/a" }
                                                  files { path: "/x/b" }
                                                })pb");
      }
      return m;
    };
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
    const v1::Processing& p = events[0].attributes().common().processing();
    std::vector<D> got;
    for (int d : p.degradations()) got.push_back(D(d));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(p.degraded(), !c.want.empty());
  }
}

TEST(TransformAllTest, VersionControlFacts) {
  struct Case {
    std::string name;
    std::optional<gitmeta::GitStamp> git;
    RepoInfo repo;
    std::optional<std::string> want;  // nullopt: no vcs at all.
  };
  const std::string sha(40, 'b');
  const Case cases[] = {
      {"invalid branch with a commit",
       Stamp(".invalid", sha, ""),
       {},
       R"pb(ref_head_revision: "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" ref_type: "detached")pb"},
      {"neither branch nor commit", Stamp("", "", "/r"), {}, R"pb(worktree_root: "/r")pb"},
      {"no stamp, empty repository", std::nullopt, {}, std::nullopt},
      {"no stamp, a repository", std::nullopt, {"u", "n", "s"}, R"pb(repository_url_full: "u"
                                                                     repository_name: "n"
                                                                     repository_slug: "s")pb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAdapter a;
    Input in = BaseInput();
    in.entry.git = c.git;
    in.repo = c.repo;
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
    const v1::Common& common = events[0].attributes().common();
    ASSERT_EQ(common.has_vcs(), c.want.has_value());
    if (c.want) {
      EXPECT_THAT(common.vcs(), EqualsProto(FromText<v1::Vcs>(*c.want)));
    }
  }
}

TEST(TransformAllTest, CaptureDurationRoundsHalfUp) {
  struct Case {
    std::int64_t ns;
    std::int64_t want_ms;  // 0: absent.
  };
  const Case cases[] = {{1'499'999, 1}, {1'500'000, 2}, {499'999, 0},
                        {500'000, 1},   {0, 0},         {-5'000'000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    TestAdapter a;
    Input in = BaseInput();
    in.entry.capture_ns = c.ns;
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
    EXPECT_EQ(events[0].attributes().common().processing().capture_duration_ms(), c.want_ms);
  }
}

TEST(TransformAllTest, EnvelopeSeverityAndKeyTime) {
  struct Case {
    std::int32_t severity;
    std::string text;
  };
  for (const Case& c : {Case{9, "INFO"}, Case{13, "WARN"}, Case{17, "ERROR"}, Case{10, ""}}) {
    TestAdapter a;
    a.severity = c.severity;
    TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, BaseInput()));
    EXPECT_EQ(events[0].envelope().severity_number(), c.severity);
    EXPECT_EQ(events[0].envelope().severity_text(), c.text);
  }
  TestAdapter a;
  Input in = BaseInput();
  in.entry.key = "nodash";
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
  EXPECT_EQ(events[0].envelope().timestamp_unix_nano(), 0);
  EXPECT_EQ(events[0].attributes().common().processing().ingest_key(), "nodash");

  // Nothing for the processing group: it is left out.
  in.entry.key.clear();
  TOLVIN_ASSERT_OK_AND_ASSIGN(events, TransformAll(a, in));
  EXPECT_FALSE(events[0].attributes().common().has_processing());
}

TEST(TransformAllTest, SkillExtraEvents) {
  TestAdapter a;
  Input in = BaseInput();
  in.entry.git = Stamp("", "", "/r");
  in.skill_repos["/o/skills/d/SKILL.md"] = {.resolved = "/o/skills/d/SKILL.md",
                                            .git = {.branch = "dev", .worktree_root = "/o"},
                                            .repo = {"https://h/o", "o", "h/o"}};
  in.skill_contents["/o/skills/d/SKILL.md"] = {.content = "# d"};
  in.skill_contents["/r/skills/gone/SKILL.md"] = {.skip_reason = "not_found"};
  in.skill_contents["/r/skills/big/SKILL.md"] = {.skip_reason = "file_too_large:2000000"};
  in.skill_contents_by_name["named"] = {.content = "# named"};
  a.map = [](const Input&) -> Result<Mapping> {
    Mapping m;
    m.gen_ai = FromText<v1::GenAi>(R"pb(conversation_id: "c1" tool_name: "Skill")pb");
    m.context = FromText<v1::Context>(R"pb(cwd: "/r")pb");
    m.degradations = {v1::DEGRADATION_CONTENT_TRUNCATED};
    const auto skill = v1::EVENT_NAME_SKILL_INVOKED;
    m.extra = {
        {.name = skill,
         .severity = 9,
         .skill_name = "d",
         .skill_file_path = "/o/skills/d/SKILL.md"},
        {.name = skill,
         .severity = 9,
         .skill_name = "own",
         .skill_file_path = "/r/skills/own/SKILL.md",
         .skill_content = "inline"},
        {.name = skill,
         .severity = 9,
         .skill_name = "gone",
         .skill_file_path = "/r/skills/gone/SKILL.md"},
        {.name = skill,
         .severity = 9,
         .skill_name = "big",
         .skill_file_path = "/r/skills/big/SKILL.md"},
        {.name = skill, .severity = 9, .skill_name = "named"},
        {.name = v1::EVENT_NAME_SUBAGENT_METRICS, .severity = 13},
    };
    return m;
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
  ASSERT_EQ(events.size(), 7u);
  const std::string key(kKey);
  const char* common_base = R"pb(
    tool { name: "test-tool" hook_name: "PostToolUse" }
    vcs { worktree_root: "/r" }
    gen_ai { conversation_id: "c1" }
    session { id: "c1" })pb";
  auto expect = [&](const v1::Event& ev, std::string skill, std::string body,
                    std::string processing) {
    v1::Event want = FromText<v1::Event>(
        "event_name: EVENT_NAME_SKILL_INVOKED\n"
        "envelope { timestamp_unix_nano: 1700000000000000000 severity_number: 9 severity_text: "
        "\"INFO\" }\n"
        "resource { service_name: \"tolvin\" schema_version: \"1\" }\n"
        "attributes { common { " +
        std::string(common_base) + " processing { " + processing + " } } skill_invocation { " +
        skill +
        " } }\n"
        "body { " +
        body + " }");
    EXPECT_THAT(ev, EqualsProto(want));
  };
  const std::string hook_key = "source: EVENT_SOURCE_HOOK ingest_key: \"" + key + "#skill\"";
  expect(events[1],
         R"pb(skill_name: "d"
              skill_file_path: "skills/d/SKILL.md"
              skill_repo {
                worktree_root: "/o"
                ref_head_name: "dev"
                repository_url_full: "https://h/o"
                repository_slug: "h/o"
              })pb",
         R"pb(skill_invocation { skill_content: "# d" })pb", hook_key);
  expect(events[2], R"pb(skill_name: "own" skill_file_path: "skills/own/SKILL.md")pb",
         R"pb(skill_invocation { skill_content: "inline" })pb", hook_key);
  expect(events[3], R"pb(skill_name: "gone" skill_file_path: "skills/gone/SKILL.md")pb", "",
         hook_key);
  expect(events[4], R"pb(skill_name: "big" skill_file_path: "skills/big/SKILL.md")pb", "",
         hook_key + " degraded: true degradations: DEGRADATION_DISK_READ_TOO_LARGE");
  expect(events[5], R"pb(skill_name: "named")pb",
         R"pb(skill_invocation { skill_content: "# named" })pb", hook_key);
  EXPECT_EQ(events[6].event_name(), v1::EVENT_NAME_SUBAGENT_METRICS);
  EXPECT_EQ(events[6].attributes().common().processing().ingest_key(),
            key + "#EVENT_NAME_SUBAGENT_METRICS");
  EXPECT_EQ(events[6].envelope().severity_text(), "WARN");
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_TRUE(events[i].body().raw_payload().empty());
    EXPECT_FALSE(events[i].attributes().common().has_context());
  }
  // The primary event keeps its own processing.
  EXPECT_EQ(events[0].attributes().common().processing().ingest_key(), key);
}

TEST(TransformAllTest, SkillExtraWithoutAStampUsesItsOwnRoot) {
  TestAdapter a;
  Input in = BaseInput();
  in.skill_repos["/o/s/k/SKILL.md"] = {.resolved = "/o/s/k/SKILL.md",
                                       .git = {.worktree_root = "/o"}};
  a.map = [](const Input&) -> Result<Mapping> {
    Mapping m;
    m.extra = {{.name = v1::EVENT_NAME_SKILL_INVOKED,
                .skill_name = "k",
                .skill_file_path = "/o/s/k/SKILL.md"},
               {.name = v1::EVENT_NAME_SKILL_INVOKED,
                .skill_name = "z",
                .skill_file_path = "/srv/z/SKILL.md"}};
    return m;
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(std::vector<v1::Event> events, TransformAll(a, in));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_THAT(events[1].attributes().skill_invocation(),
              EqualsProto(FromText<v1::SkillInvocation>(
                  R"pb(skill_name: "k" skill_file_path: "s/k/SKILL.md")pb")));
  EXPECT_THAT(
      events[2].attributes().skill_invocation(),
      EqualsProto(FromText<v1::SkillInvocation>(R"pb(skill_name: "z"
                                                     skill_file_path: "/srv/z/SKILL.md")pb")));
  EXPECT_FALSE(events[1].attributes().common().has_gen_ai());
}

// ---- Attribution ----

struct AttributionCase {
  std::string name;
  std::string file;  // FileChange in text form.
  std::vector<EditRepo> records;
  std::string want;  // FileChange after attribution.
  std::vector<v1::Degradation> degradations = {};
};

TEST(AttributionTest, Table) {
  const EditRepo same{
      .path = "src/a.go", .resolved = "/r/src/a.go", .git = {.worktree_root = "/r"}};
  const EditRepo other{.path = "/other/src/a.go",
                       .resolved = "/other/src/a.go",
                       .git = {.branch = ".invalid", .commit_sha = "c0", .worktree_root = "/other"},
                       .repo = {"https://h/other", "other", "h/other"}};
  const AttributionCase cases[] = {
      {"same repository",
       R"pb(path: "src/a.go")pb",
       {same},
       R"pb(path: "src/a.go" repo_attribution: REPO_ATTRIBUTION_SAME_REPO)pb"},
      {"another repository",
       R"pb(path: "/other/src/a.go")pb",
       {other},
       R"pb(path: "src/a.go"
            repo_attribution: REPO_ATTRIBUTION_OTHER_REPO
            file_repo {
              worktree_root: "/other"
              ref_head_revision: "c0"
              repository_url_full: "https://h/other"
              repository_slug: "h/other"
            })pb"},
      {"not in a repository",
       R"pb(path: "/tmp/x")pb",
       {{.path = "/tmp/x", .resolved = "/tmp/x"}},
       R"pb(path: "/tmp/x" repo_attribution: REPO_ATTRIBUTION_NOT_IN_REPO)pb"},
      {"unreadable repository",
       R"pb(path: "/u/x")pb",
       {{.path = "/u/x", .resolved = "/u/x", .git = {.worktree_root = "/u"}, .unresolved = true}},
       R"pb(path: "/u/x" repo_attribution: REPO_ATTRIBUTION_UNKNOWN)pb",
       {v1::DEGRADATION_REPO_ATTRIBUTION_UNKNOWN}},
      {"a rename matched by its previous path",
       R"pb(path: "/nowhere/new" previous_path: "/other/src/a.go")pb",
       {other},
       R"pb(path: "/nowhere/new"
            previous_path: "src/a.go"
            repo_attribution: REPO_ATTRIBUTION_OTHER_REPO
            file_repo {
              worktree_root: "/other"
              ref_head_revision: "c0"
              repository_url_full: "https://h/other"
              repository_slug: "h/other"
            })pb"},
      {"no matching record", R"pb(path: "zzz")pb", {same}, R"pb(path: "zzz")pb"},
      {"matched by the named path alone",
       R"pb(path: "~/n/x")pb",
       {{.path = "~/n/x", .git = {.worktree_root = "/r"}}},
       R"pb(path: "~/n/x" repo_attribution: REPO_ATTRIBUTION_SAME_REPO)pb"},
      // A relative named path that resolves inside the own tree is matched
      // by its resolved path only.
      {"relative name inside the tree",
       R"pb(path: "b.go")pb",
       {{.path = "b.go", .resolved = "/r/sub/b.go", .git = {.worktree_root = "/r"}}},
       R"pb(path: "b.go")pb"},
  };
  for (const AttributionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Input in = BaseInput();
    in.entry.git = Stamp("", "", "/r");
    in.edit_repos = c.records;
    v1::ToolUse u;
    *u.mutable_code_change()->add_files() = FromText<v1::FileChange>(c.file);
    EXPECT_EQ(AttributeFileChanges(&u, in), c.degradations);
    EXPECT_THAT(u.code_change().files(0), EqualsProto(FromText<v1::FileChange>(c.want)));
  }
}

TEST(AttributionTest, EachUnknownFileDegradesOnceAndNoRecordsLeaveFilesAlone) {
  Input in = BaseInput();
  in.edit_repos = {{.path = "/u/a", .resolved = "/u/a", .unresolved = true},
                   {.path = "/u/b", .resolved = "/u/b", .unresolved = true}};
  v1::ToolUse u = FromText<v1::ToolUse>(R"pb(code_change {
                                               files { path: "/u/a" }
                                               files { path: "/u/b" }
                                             })pb");
  EXPECT_THAT(AttributeFileChanges(&u, in), ElementsAre(v1::DEGRADATION_REPO_ATTRIBUTION_UNKNOWN,
                                                        v1::DEGRADATION_REPO_ATTRIBUTION_UNKNOWN));
  in.edit_repos.clear();
  v1::ToolUse v = FromText<v1::ToolUse>(R"pb(code_change { files { path: "/u/a" } })pb");
  EXPECT_THAT(AttributeFileChanges(&v, in), IsEmpty());
  EXPECT_EQ(v.code_change().files(0).repo_attribution(), v1::REPO_ATTRIBUTION_UNSPECIFIED);
}

}  // namespace
}  // namespace tolvin::transform
