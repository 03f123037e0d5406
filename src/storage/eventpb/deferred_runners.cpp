#include "storage/eventpb/deferred_runners.h"

#include <cstddef>

namespace tolvin::eventpb {
namespace {

using google::protobuf::internal::DescriptorTable;

// Above the number of generated files in libprotobuf. Zero-initialised, so
// ready before any static initialiser runs. A table that does not fit is
// still registered on its first use.
constexpr std::size_t kCapacity = 32;
const DescriptorTable* g_tables[kCapacity];
std::size_t g_count;

}  // namespace

void NoteDeferredTable(const DescriptorTable* table) {
  if (g_count < kCapacity) g_tables[g_count++] = table;
}

std::span<const DescriptorTable* const> DeferredTables() { return {g_tables, g_count}; }

}  // namespace tolvin::eventpb

// Stands in for google::protobuf::internal::AddDescriptorsRunner's complete
// object constructor (the Itanium ABI passes `this` first and returns
// nothing), the name the generated runners call. Static initialisers run on
// one thread, so no lock.
extern "C" void
__wrap__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(
    void* /*runner*/, const google::protobuf::internal::DescriptorTable* table) {
  tolvin::eventpb::NoteDeferredTable(table);
}
