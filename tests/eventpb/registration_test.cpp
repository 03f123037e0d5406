// Its own binary: it must run before anything else in the process touches the
// schema, to show that registration waits for first use.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "eventpb/eventpb.h"

namespace tolvin::eventpb {
namespace {

TEST(SchemaRegistrationTest, RegistersOnFirstUseNotAtStart) {
  const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
  EXPECT_EQ(pool->FindFileByName("tolvin/egress/v1/event.proto"), nullptr)
      << "the schema was registered by a static initialiser";
  // An early miss by name must not keep the file out later.
  EXPECT_EQ(pool->FindMessageTypeByName("tolvin.egress.v1.Event"), nullptr);

  const google::protobuf::FileDescriptor* file = RegisterSchema();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(pool->FindFileByName("tolvin/egress/v1/event.proto"), file);
  EXPECT_EQ(pool->FindMessageTypeByName("tolvin.egress.v1.Event"), v1::Event::descriptor());
  EXPECT_EQ(RegisterSchema(), file);
}

}  // namespace
}  // namespace tolvin::eventpb
