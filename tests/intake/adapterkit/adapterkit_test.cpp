#include "intake/adapterkit/adapterkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/status_matchers.h"
#include "tests/intake/payloadkit/payload_record.h"

namespace tolvin::adapterkit {
namespace {

using payloadkit::test_records::Payload;

transform::Input InputWith(std::string payload) {
  transform::Input in;
  in.entry.payload = std::move(payload);
  return in;
}

auto ConversationId = [](const Payload& p) { return p.session_id; };

TEST(MapTest, UndecodablePayload) {
  int calls = 0;
  auto families = [&](const transform::Input&, const Payload&,
                      v1::EventName) -> Result<std::optional<transform::Mapping>> {
    ++calls;
    return std::optional<transform::Mapping>();
  };
  for (std::string payload : {"null", "", "{", " null "}) {
    SCOPED_TRACE(payload);
    TOLVIN_ASSERT_OK_AND_ASSIGN(
        transform::Mapping m,
        Map<Payload>(InputWith(payload), v1::EVENT_NAME_SESSION_STARTED, families, ConversationId));
    ASSERT_TRUE(m.body.has_value());
    EXPECT_EQ(m.body->ByteSizeLong(), 0u);
    EXPECT_FALSE(m.gen_ai.has_value());
    EXPECT_EQ(m.degradations, (std::vector<v1::Degradation>{v1::DEGRADATION_UNDECODABLE_PAYLOAD}));
  }
  EXPECT_EQ(calls, 0);

  // Cut short after its session: the session is kept as the conversation.
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      transform::Mapping m,
      Map<Payload>(InputWith(R"({"session_id":"s-cut","tool_name":"Ba)"),
                   v1::EVENT_NAME_USER_PROMPT_SUBMITTED, families, ConversationId));
  ASSERT_TRUE(m.gen_ai.has_value());
  EXPECT_EQ(m.gen_ai->conversation_id(), "s-cut");
  EXPECT_EQ(m.degradations, (std::vector<v1::Degradation>{v1::DEGRADATION_UNDECODABLE_PAYLOAD}));
}

TEST(MapTest, NothingMappedKeepsTheConversation) {
  auto nothing = [](const transform::Input&, const Payload&,
                    v1::EventName) -> Result<std::optional<transform::Mapping>> {
    return std::optional<transform::Mapping>();
  };
  for (auto [payload, conv] :
       {std::pair<std::string, std::string>{R"({"session_id":"s1"})", "s1"}, {R"({})", ""}}) {
    TOLVIN_ASSERT_OK_AND_ASSIGN(
        transform::Mapping m,
        Map<Payload>(InputWith(payload), v1::EVENT_NAME_SESSION_STARTED, nothing, ConversationId));
    ASSERT_TRUE(m.gen_ai.has_value());
    EXPECT_EQ(m.gen_ai->conversation_id(), conv);
    EXPECT_EQ(m.gen_ai->operation_name(), "");  // Nothing but the conversation.
    ASSERT_TRUE(m.body.has_value());
    EXPECT_EQ(m.degradations,
              (std::vector<v1::Degradation>{v1::DEGRADATION_MISSING_EXPECTED_FIELD}));
  }
}

TEST(MapTest, FamilyMappingAndErrorsPassThrough) {
  auto families = [](const transform::Input&, const Payload& p,
                     v1::EventName name) -> Result<std::optional<transform::Mapping>> {
    if (name == v1::EVENT_NAME_TOOL_USE_FAILED) return Status("claude: broken");
    transform::Mapping m;
    m.gen_ai.emplace().set_tool_name(p.tool_name);
    return std::optional<transform::Mapping>(std::move(m));
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(
      transform::Mapping m,
      Map<Payload>(InputWith(R"({"tool_name":"Bash"})"), v1::EVENT_NAME_TOOL_USE_STARTED, families,
                   ConversationId));
  EXPECT_EQ(m.gen_ai->tool_name(), "Bash");
  EXPECT_TRUE(m.degradations.empty());
  EXPECT_FALSE(m.body.has_value());
  EXPECT_THAT(
      Map<Payload>(InputWith("{}"), v1::EVENT_NAME_TOOL_USE_FAILED, families, ConversationId),
      test::StatusIs("claude: broken"));
}

// Each optional message's presence and bytes, and the degradations.
std::string Describe(const transform::Mapping& m) {
  std::string out;
  auto add = [&out](const char* name, const auto& message) {
    out += name;
    out += message ? "=" + message->SerializeAsString() : std::string("-");
    out += ";";
  };
  add("gen_ai", m.gen_ai);
  add("context", m.context);
  add("user", m.user);
  add("tool_use", m.tool_use);
  add("agent_turn", m.agent_turn);
  add("subagent", m.subagent);
  add("compaction", m.compaction);
  add("session_lifecycle", m.session_lifecycle);
  add("body", m.body);
  for (v1::Degradation d : m.degradations) out += std::to_string(d) + ",";
  out += "extra=" + std::to_string(m.extra.size());
  return out;
}

// Families that fill the mapping where it is returned give what the same
// families returning it give: their mapping, the fallback for nothing mapped
// (whatever they left in the mapping dropped), their error, the undecodable
// payload's mapping.
TEST(MapTest, FamiliesFillingInPlaceMapAsFamiliesReturning) {
  auto fill = [](const Payload& p, v1::EventName name, transform::Mapping& m) {
    m.gen_ai.emplace().set_tool_name(p.tool_name);
    m.gen_ai->set_conversation_id(p.session_id);
    m.body.emplace().mutable_gen_ai()->add_input_messages()->set_content(std::to_string(p.count));
    m.context.emplace().set_cwd(name == v1::EVENT_NAME_SESSION_STARTED ? "/w" : "/v");
    m.degradations.push_back(v1::DEGRADATION_RAW_CAPPED);
  };
  auto returning = [&](const transform::Input&, const Payload& p,
                       v1::EventName name) -> Result<std::optional<transform::Mapping>> {
    if (name == v1::EVENT_NAME_TOOL_USE_FAILED) return Status("tool: broken");
    if (name == v1::EVENT_NAME_SUBAGENT_STARTED) return std::optional<transform::Mapping>();
    transform::Mapping m;
    fill(p, name, m);
    return std::optional<transform::Mapping>(std::move(m));
  };
  auto in_place = [&](const transform::Input&, const Payload& p, v1::EventName name,
                      transform::Mapping& m) -> Result<bool> {
    // Filled before every verdict: a refusal's leftovers must not show.
    fill(p, name, m);
    if (name == v1::EVENT_NAME_TOOL_USE_FAILED) return Status("tool: broken");
    return name != v1::EVENT_NAME_SUBAGENT_STARTED;
  };
  const std::string payloads[] = {
      R"({"session_id":"s1","tool_name":"Bash","count":3})",
      R"({})",
      R"({"session_id":"s-cut","tool_name":"Ba)",
      "null",
  };
  const v1::EventName names[] = {v1::EVENT_NAME_SESSION_STARTED, v1::EVENT_NAME_TOOL_USE_STARTED,
                                 v1::EVENT_NAME_TOOL_USE_FAILED, v1::EVENT_NAME_SUBAGENT_STARTED};
  for (const std::string& payload : payloads) {
    for (v1::EventName name : names) {
      SCOPED_TRACE(payload + " / " + std::to_string(name));
      Result<transform::Mapping> want =
          Map<Payload>(InputWith(payload), name, returning, ConversationId);
      Result<transform::Mapping> got =
          Map<Payload>(InputWith(payload), name, in_place, ConversationId);
      ASSERT_EQ(got.ok(), want.ok());
      if (!want.ok()) {
        EXPECT_EQ(got.status().message(), want.status().message());
        continue;
      }
      EXPECT_EQ(Describe(*got), Describe(*want));
    }
  }
}

TEST(CompactJSONTest, FromTheSharedJsonLayer) {
  EXPECT_EQ(json::CompactJSON("  \n "), "");
  EXPECT_EQ(json::CompactJSON("{nope"), "");
  EXPECT_EQ(json::CompactJSON("{\n  \"b\" : [1, 2],\n  \"a\": \"x\\u003c\\n\",\n  \"b\": 3\n}\n"),
            R"({"b":[1,2],"a":"x\u003c\n","b":3})");
}

}  // namespace
}  // namespace tolvin::adapterkit
