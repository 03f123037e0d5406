#include "storage/store/text_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "storage/eventpb/eventpb.h"
#include "storage/store/record.h"

namespace tolvin::store {
namespace {

const std::string kBad = "ok\xff\xfe";  // Not UTF-8.

TEST(TextCheckTest, AgreesWithTheRepairOnEveryKindOfTextField) {
  struct Case {
    std::string name;
    std::function<void(Event&)> fill;
  };
  const Case cases[] = {
      {"valid text everywhere",
       [](Event& e) {
         e.mutable_attributes()->mutable_common()->mutable_session()->set_id("s-\xc3\xa9");
         e.mutable_attributes()->mutable_common()->mutable_context()->add_roots("/r");
       }},
      {"invalid bytes field is fine", [](Event& e) { e.mutable_body()->set_raw_payload(kBad); }},
      {"top-level group", [](Event& e) { e.mutable_envelope()->set_severity_text(kBad); }},
      {"nested",
       [](Event& e) { e.mutable_attributes()->mutable_common()->mutable_tool()->set_name(kBad); }},
      {"repeated text",
       [](Event& e) {
         auto* c = e.mutable_attributes()->mutable_common()->mutable_context();
         c->add_roots("/fine");
         c->add_roots(kBad);
       }},
      {"repeated message",
       [](Event& e) {
         auto* t = e.mutable_body()->mutable_tool_use();
         t->add_file_content()->set_before_content("fine");
         t->add_file_content()->set_before_content(kBad);
       }},
      {"optional text holding a bad value",
       [](Event& e) {
         e.mutable_body()->mutable_tool_use()->add_file_content()->set_after_content(kBad);
       }},
      {"map key",
       [](Event& e) {
         (*e.mutable_attributes()
               ->mutable_common()
               ->mutable_processing()
               ->mutable_redaction_hits())[kBad] = 1;
       }},
      {"map beside bad text",
       [](Event& e) {
         (*e.mutable_attributes()
               ->mutable_device_health()
               ->mutable_spool_dropped_by_reason())["cap_evicted"] = 3;
         e.mutable_attributes()->mutable_device_health()->set_platform(kBad);
       }},
      // Lengths of two and three bytes.
      {"long valid text",
       [](Event& e) {
         e.mutable_body()->mutable_tool_use()->set_tool_output(std::string(200, 'a') + "\xc3\xa9");
         e.mutable_body()->mutable_tool_use()->set_tool_input(std::string(20000, 'b'));
       }},
      {"long text bad at its end",
       [](Event& e) {
         e.mutable_body()->mutable_tool_use()->set_tool_output(std::string(20000, 'a') + kBad);
       }},
      {"bad text after a long one",
       [](Event& e) {
         e.mutable_body()->mutable_tool_use()->set_tool_input(std::string(300, 'b'));
         e.mutable_body()->mutable_tool_use()->set_tool_output(kBad);
       }},
      {"valid map",
       [](Event& e) {
         (*e.mutable_attributes()
               ->mutable_device_health()
               ->mutable_spool_dropped_by_reason())["cap_evicted"] = 3;
       }},
  };
  TextCheck check(Event::descriptor());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event e;
    e.mutable_envelope()->set_timestamp_unix_nano(42);
    c.fill(e);
    const std::string encoded = e.SerializeAsString();
    Event parsed;
    const bool parses = parsed.ParseFromString(encoded);
    Event repaired = e;
    const bool needs_repair = eventpb::SanitizeUtf8(repaired);
    EXPECT_EQ(check.TextIsUtf8(encoded), parses);
    EXPECT_EQ(check.TextIsUtf8(encoded), !needs_repair);
    EXPECT_TRUE(check.TextIsUtf8(repaired.SerializeAsString()));
  }
}

TEST(TextCheckTest, BytesThatDoNotWalkAsAMessageFailTheCheck) {
  TextCheck check(Event::descriptor());
  const std::string cases[] = {
      std::string("\x0a\x05"
                  "ab",
                  4),              // Length past the end.
      std::string("\x08\xff", 2),  // Varint cut short.
      std::string("\x0b", 1),      // A group start: not in this schema.
  };
  for (const std::string& c : cases) EXPECT_FALSE(check.TextIsUtf8(c)) << c.size();
  EXPECT_TRUE(check.TextIsUtf8(""));
}

}  // namespace
}  // namespace tolvin::store
