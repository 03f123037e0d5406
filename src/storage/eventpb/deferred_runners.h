// libprotobuf's own generated files (descriptor.proto and any well-known type
// a binary links) register their descriptors from static initialisers. Every
// binary that links libprotobuf is linked with --wrap on that initialiser's
// constructor (see cmake/Dependencies.cmake), so the registration parses
// nothing at start-up: the wrapper only notes the file's table here, and
// RegisterSchema() registers the noted files. A file used before that
// registers itself on first use, as the runtime does for any file
// (AssignDescriptors adds the file under its own lock), and
// DescriptorPool::generated_pool() registers descriptor.proto itself.
//
// Deliberately free of calls into libprotobuf: the wrapper's library follows
// libprotobuf on the link line, where it can no longer pull archive members.
#pragma once

#include <google/protobuf/generated_message_reflection.h>

#include <span>

namespace tolvin::eventpb {

// Notes `table`; called only by the wrapper, from static initialisers.
void NoteDeferredTable(const google::protobuf::internal::DescriptorTable* table);

// The tables noted at start-up, in the order their runners ran. Filled only
// by static initialisers, so it may be read from any thread after main().
std::span<const google::protobuf::internal::DescriptorTable* const> DeferredTables();

}  // namespace tolvin::eventpb
