#include "storage/eventpb/eventpb.h"

#include "base/cpu.h"
#include "base/utf8.h"

#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "storage/eventpb/deferred_runners.h"

namespace tolvin::eventpb {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Measures the sequence at the front of s[0, n), n > 0. Returns its length and
// sets `valid` when it is one well-formed character; otherwise the length is
// that of the maximal ill-formed subpart, which becomes one U+FFFD (the
// substitution practice Unicode recommends, as browsers do).
size_t NextSequence(const unsigned char* s, size_t n, bool& valid) {
  const unsigned char lead = s[0];
  valid = false;
  if (lead < 0x80) {
    valid = true;
    return 1;
  }
  size_t trail;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead == 0xE0) {
    trail = 2;
    lo = 0xA0;  // No overlong forms.
  } else if (lead == 0xED) {
    trail = 2;
    hi = 0x9F;  // No surrogates.
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trail = 2;
  } else if (lead == 0xF0) {
    trail = 3;
    lo = 0x90;  // No overlong forms.
  } else if (lead == 0xF4) {
    trail = 3;
    hi = 0x8F;  // Nothing above U+10FFFF.
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trail = 3;
  } else {
    return 1;  // A stray continuation byte, C0, C1 or F5 to FF.
  }
  for (size_t i = 1; i <= trail; ++i) {
    if (i >= n || s[i] < lo || s[i] > hi) return i;
    lo = 0x80;
    hi = 0xBF;
  }
  valid = true;
  return trail + 1;
}

bool StringFieldNeedsRepair(const Message& message, const FieldDescriptor* field) {
  const Reflection* r = message.GetReflection();
  std::string scratch;
  if (!field->is_repeated()) return !IsValidUtf8(r->GetStringReference(message, field, &scratch));
  for (int i = 0, n = r->FieldSize(message, field); i < n; ++i) {
    if (!IsValidUtf8(r->GetRepeatedStringReference(message, field, i, &scratch))) return true;
  }
  return false;
}

bool IsText(const FieldDescriptor* field) {
  return field->type() == FieldDescriptor::TYPE_STRING;  // Not TYPE_BYTES.
}

bool NeedsRepair(const Message& message);

bool MessageFieldNeedsRepair(const Message& message, const FieldDescriptor* field) {
  const Reflection* r = message.GetReflection();
  if (!field->is_repeated()) return NeedsRepair(r->GetMessage(message, field));
  for (int i = 0, n = r->FieldSize(message, field); i < n; ++i) {
    if (NeedsRepair(r->GetRepeatedMessage(message, field, i))) return true;
  }
  return false;
}

// Read-only, so a valid message (the usual case) is not touched at all: in
// particular its maps are not switched to their repeated-field form.
bool NeedsRepair(const Message& message) {
  std::vector<const FieldDescriptor*> fields;
  message.GetReflection()->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (IsText(field) && StringFieldNeedsRepair(message, field)) return true;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
        MessageFieldNeedsRepair(message, field)) {
      return true;
    }
  }
  return false;
}

void Repair(Message& message) {
  const Reflection* r = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  r->ListFields(message, &fields);
  std::string scratch;
  for (const FieldDescriptor* field : fields) {
    if (IsText(field)) {
      if (!field->is_repeated()) {
        const std::string& text = r->GetStringReference(message, field, &scratch);
        if (!IsValidUtf8(text)) r->SetString(&message, field, ToValidUtf8(text));
        continue;
      }
      for (int i = 0, n = r->FieldSize(message, field); i < n; ++i) {
        const std::string& text = r->GetRepeatedStringReference(message, field, i, &scratch);
        if (!IsValidUtf8(text)) r->SetRepeatedString(&message, field, i, ToValidUtf8(text));
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (!field->is_repeated()) {
        if (NeedsRepair(r->GetMessage(message, field))) Repair(*r->MutableMessage(&message, field));
        continue;
      }
      // Map entries are reached as repeated entry messages. Two keys that
      // differ only in invalid bytes may repair to the same key; the map
      // then keeps the last, as a decoder does with duplicate keys.
      for (int i = 0, n = r->FieldSize(message, field); i < n; ++i) {
        if (NeedsRepair(r->GetRepeatedMessage(message, field, i))) {
          Repair(*r->MutableRepeatedMessage(&message, field, i));
        }
      }
    }
  }
}

}  // namespace

const google::protobuf::FileDescriptor* RegisterSchema() {
  static const google::protobuf::FileDescriptor* const file = [] {
    // libprotobuf's own files first, as their start-up runners would have,
    // so that their names resolve in the generated pool. Thread-safe and a
    // no-op for a file already registered by its first use.
    for (const google::protobuf::internal::DescriptorTable* table : DeferredTables()) {
      google::protobuf::internal::AssignDescriptors(table);
    }
    // The first descriptor use registers the file, once (call_once inside).
    return v1::Event::descriptor()->file();
  }();
  return file;
}

const google::protobuf::FieldDescriptor* FindField(std::string_view full_name) {
  const google::protobuf::FileDescriptor* file = RegisterSchema();
  const FieldDescriptor* field = file->pool()->FindFieldByName(std::string(full_name));
  return field != nullptr && field->file() == file ? field : nullptr;
}

std::string EnumValueName(const google::protobuf::EnumDescriptor* type, int number) {
  const google::protobuf::EnumValueDescriptor* value = type->FindValueByNumber(number);
  return value != nullptr ? value->name() : std::to_string(number);
}

std::string FurtherEventIngestKey(std::string_view spool_key, v1::EventName name) {
  std::string key(spool_key);
  key += '#';
  key += name == v1::EVENT_NAME_SKILL_INVOKED ? std::string("skill") : Name(name);
  return key;
}

void AddDegradation(v1::Event& event, v1::Degradation reason) {
  if (reason == v1::DEGRADATION_UNSPECIFIED) return;
  v1::Processing* processing = event.mutable_attributes()->mutable_common()->mutable_processing();
  processing->set_degraded(true);
  for (int have : processing->degradations()) {
    if (have == reason) return;
  }
  processing->add_degradations(reason);
}

bool HasDegradation(const v1::Event& event, v1::Degradation reason) {
  for (const int have : event.attributes().common().processing().degradations()) {
    if (have == reason) return true;
  }
  return false;
}

void NoteStrictJsonRaw(v1::Body& body) {
  google::protobuf::UnknownFieldSet* unknown = body.GetReflection()->MutableUnknownFields(&body);
  unknown->DeleteByNumber(kStrictJsonRawField);
  unknown->AddVarint(kStrictJsonRawField, body.raw_payload().size());
}

void ClearStrictJsonRaw(v1::Body& body) {
  const Reflection* r = body.GetReflection();
  if (r->GetUnknownFields(body).empty()) return;
  r->MutableUnknownFields(&body)->DeleteByNumber(kStrictJsonRawField);
}

bool NotedStrictJsonRaw(const v1::Body& body) {
  const google::protobuf::UnknownFieldSet& unknown = body.GetReflection()->GetUnknownFields(body);
  for (int i = unknown.field_count() - 1; i >= 0; --i) {
    const google::protobuf::UnknownField& f = unknown.field(i);
    if (f.number() != kStrictJsonRawField) continue;
    return f.type() == google::protobuf::UnknownField::TYPE_VARINT &&
           f.varint() == body.raw_payload().size();
  }
  return false;
}

void DropBodyAfterScrubFailure(v1::Event& event, ScrubFailure failure) {
  event.clear_body();
  AddDegradation(event, failure == ScrubFailure::kTimedOut ? v1::DEGRADATION_REDACTION_TIMEOUT
                                                           : v1::DEGRADATION_REDACTION_FAILED);
  // Hit counts describe a scrub that did not finish.
  event.mutable_attributes()->mutable_common()->mutable_processing()->clear_redaction_hits();
}

#if defined(__x86_64__)
namespace {

// The length of the 64-byte blocks at the start of `text` that are ASCII,
// read 32 bytes a load under AVX2: a third of ValidUTF8's instructions over
// such text, and the store checks every text of every record it appends.
[[gnu::target("avx2")]] std::size_t AsciiBlocksWide(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; text.size() - i >= 64; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
  }
  return i;
}

}  // namespace
#endif

bool IsValidUtf8(std::string_view text) {
#if defined(__x86_64__)
  // What the ASCII blocks leave begins a character, and is checked as before.
  if (HasAvx2() && text.size() >= 64) text.remove_prefix(AsciiBlocksWide(text));
#endif
  return ValidUTF8(text);
}

std::string ToValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool valid;
    const size_t len = NextSequence(s + i, text.size() - i, valid);
    if (valid) {
      out.append(text.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    i += len;
  }
  return out;
}

bool SanitizeUtf8(google::protobuf::Message& message) {
  if (!NeedsRepair(message)) return false;
  Repair(message);
  return true;
}

}  // namespace tolvin::eventpb
