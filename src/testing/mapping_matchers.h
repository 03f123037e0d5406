// Matching an adapter's Mapping against the event it should become, written
// as protobuf text: every part and whether it is attached shows in one text.
// Header-only; for the tests of tool adapters.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "intake/transform/records.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::test {

// A message from its protobuf text; a text that does not parse fails the test.
template <typename M>
M FromText(std::string_view text) {
  eventpb::RegisterSchema();
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &m)) << text;
  return m;
}

// A mapping laid out as an event: common{gen_ai context user}, the attribute
// groups and the body, each only when attached.
inline eventpb::v1::Event MappingView(const transform::Mapping& m) {
  eventpb::v1::Event ev;
  eventpb::v1::Attributes attrs;
  if (m.gen_ai) *attrs.mutable_common()->mutable_gen_ai() = *m.gen_ai;
  if (m.context) *attrs.mutable_common()->mutable_context() = *m.context;
  if (m.user) *attrs.mutable_common()->mutable_user() = *m.user;
  if (m.tool_use) *attrs.mutable_tool_use() = *m.tool_use;
  if (m.agent_turn) *attrs.mutable_agent_turn() = *m.agent_turn;
  if (m.subagent) *attrs.mutable_subagent() = *m.subagent;
  if (m.compaction) *attrs.mutable_compaction() = *m.compaction;
  if (m.session_lifecycle) *attrs.mutable_session_lifecycle() = *m.session_lifecycle;
  if (m.body) *ev.mutable_body() = *m.body;
  if (attrs.ByteSizeLong() > 0 || attrs.has_common()) *ev.mutable_attributes() = std::move(attrs);
  return ev;
}

// The mapping, laid out by MappingView, equals the event in `want_text`.
MATCHER_P(MapsTo, want_text, "") {
  eventpb::v1::Event want = FromText<eventpb::v1::Event>(want_text);
  google::protobuf::util::MessageDifferencer d;
  std::string diff;
  d.ReportDifferencesToString(&diff);
  if (d.Compare(want, MappingView(arg))) return true;
  *result_listener << "\n" << MappingView(arg).DebugString() << "\n" << diff;
  return false;
}

}  // namespace tolvin::test
