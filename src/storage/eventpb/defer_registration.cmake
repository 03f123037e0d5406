# Removes the static initialiser that protoc emits to register the schema's
# descriptor at program start. Registration parses the whole embedded
# FileDescriptorProto (about 0.9 million instructions, a third of a millisecond)
# in every process, including the short-lived hook that never touches an event.
# Without it the runtime registers the file on the first descriptor use
# (AssignDescriptors runs AddDescriptors under call_once); see RegisterSchema().
#
# Usage: cmake -DPB_CC=<path to event.pb.cc> -P defer_registration.cmake
# Fails when the generated code no longer has exactly one such line, so a
# protoc upgrade that changes it is noticed rather than silently eager.
file(READ "${PB_CC}" text)
set(marker "// Registered on first use; see defer_registration.cmake.")
set(runner "// Force running AddDescriptors\\(\\) at dynamic initialization time.\nPROTOBUF_ATTRIBUTE_INIT_PRIORITY2 static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_[A-Za-z0-9_]+\\(&descriptor_table_[A-Za-z0-9_]+\\);")
string(REGEX REPLACE "${runner}" "${marker}" patched "${text}")
# The generated code is full of semicolons, so count by position, not by list.
string(FIND "${patched}" "${marker}" first)
string(FIND "${patched}" "${marker}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last OR patched MATCHES "AddDescriptorsRunner")
  message(FATAL_ERROR "${PB_CC}: expected exactly one AddDescriptorsRunner line")
endif()
file(WRITE "${PB_CC}" "${patched}")
