// Its own binary: it must run before anything else in the process touches the
// schema, to show that registration waits for first use.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "storage/eventpb/eventpb.h"

namespace tolvin::eventpb {
namespace {

TEST(SchemaRegistrationTest, RegistersOnFirstUseNotAtStart) {
  // libprotobuf's own files wait too (see deferred_runners.h). Checked on the
  // table: the generated pool's accessor registers descriptor.proto itself.
  EXPECT_FALSE(descriptor_table_google_2fprotobuf_2fdescriptor_2eproto.is_initialized)
      << "libprotobuf registered its files at start-up";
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
  // Registration brings libprotobuf's files into the pool by name.
  EXPECT_EQ(pool->FindMessageTypeByName("google.protobuf.FileDescriptorProto"),
            google::protobuf::FileDescriptorProto::descriptor());
}

}  // namespace
}  // namespace tolvin::eventpb
