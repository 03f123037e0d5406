# Makes the generated code's UTF-8 checks of text fields cheaper without
# changing what they decide.
#
# Serialising: protoc checks every text field and, when one is not UTF-8,
# only logs it and writes the bytes anyway. The store, the one place events
# are serialised, silences that log and checks the encoded record itself
# (store::TextCheck), so the generated check is dropped: about a quarter of
# an append's CPU (its commit included) went to it.
#
# Parsing: a text field that is not UTF-8 still fails the parse, as before.
# The library's check is first asked of tolvin::ValidUTF8, several times
# faster on mostly ASCII text; only a text that it refuses goes on to the
# library's own check, which then decides (and logs) exactly as before. The
# eventpb test pins that ValidUTF8 accepts nothing the library refuses.
#
# Usage: cmake -DPB_CC=<path to event.pb.cc> -P utf8_checks.cmake
# Fails when the generated code has none of these checks left in the forms
# it expects, so a protoc upgrade that changes them is noticed.
file(READ "${PB_CC}" text)

set(serialize "    ::PROTOBUF_NAMESPACE_ID::internal::WireFormatLite::VerifyUtf8String\\(\n[^;]*\n      ::PROTOBUF_NAMESPACE_ID::internal::WireFormatLite::SERIALIZE,\n      \"[A-Za-z0-9_.]+\"\\);\n")
# The generated code is full of semicolons, so no lists: a match is enough.
string(REGEX MATCH "${serialize}" serialize_found "${text}")
string(REGEX REPLACE "${serialize}" "" text "${text}")

set(parse "CHK_\\(::_pbi::VerifyUTF8\\(str, (\"[A-Za-z0-9_.]+\")\\)\\);")
string(REGEX MATCH "${parse}" parse_found "${text}")
string(REGEX REPLACE "${parse}"
       "CHK_(::tolvin::ValidUTF8(*str) || ::_pbi::VerifyUTF8(str, \\1));" text "${text}")

if(serialize_found STREQUAL "" OR parse_found STREQUAL ""
   OR text MATCHES "WireFormatLite::SERIALIZE,\n      \"")
  message(FATAL_ERROR "${PB_CC}: the text fields' UTF-8 checks are not in the expected form")
endif()

set(include_at "#include \"tolvin/egress/v1/event.pb.h\"\n")
string(FIND "${text}" "${include_at}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PB_CC}: no include of its own header")
endif()
string(REPLACE "${include_at}" "${include_at}\n#include \"base/utf8.h\"\n" text "${text}")
file(WRITE "${PB_CC}" "${text}")
