#include "scrub/redactapply/redactapply.h"

#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "json/json.h"

namespace tolvin::redactapply {
namespace {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;

constexpr std::int64_t kMiB = 1 << 20;

const Status& ErrPanic() {
  static const Status s("redact: panic during scrub");
  return s;
}

class Pass {
 public:
  Pass(redact::Event& ev, const ScrubBudget& budget, const Clock& clock)
      : ev_(ev), budget_(budget), clock_(clock), bounded_(!budget.Unbounded()) {
    if (bounded_) deadline_ = clock_.Now() + budget_.base;
  }

  Status Walk(pb::Message& m) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FD* f = d->field(i);
      const bool present = f->is_repeated() ? r->FieldSize(m, f) > 0 : r->HasField(m, f);
      if (!present) continue;
      TOLVIN_RETURN_IF_ERROR(Field(m, f));
    }
    return OkStatus();
  }

 private:
  // Charges `n` bytes to the budget, then runs `scrub`.
  template <typename Fn>
  Result<std::string> Leaf(std::size_t n, Fn&& scrub) {
    if (!bounded_) return scrub();
    const std::int64_t per_byte = budget_.per_mib.count() / kMiB;
    deadline_ += Clock::Duration(static_cast<std::int64_t>(n) * per_byte);
    if (deadline_ - clock_.Now() <= Clock::Duration::zero()) return ErrBudgetExceeded;
    if (n < kInterruptibleLeafBytes) return scrub();
    ev_.SetDeadline(clock_, deadline_);
    std::string out = scrub();
    ev_.ClearDeadline();
    if (ev_.Expired() || clock_.Now() >= deadline_) return ErrBudgetExceeded;
    return out;
  }

  Result<std::string> Text(std::string_view text) {
    return Leaf(text.size(), [&] { return ev_.Scrub(text); });
  }

  Status Field(pb::Message& m, const FD* f) {
    const pb::Reflection* r = m.GetReflection();
    if (f->is_map()) return Map(m, f);
    if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        if (f->cpp_type() == FD::CPPTYPE_STRING) {
          std::string scratch;
          const std::string& v = r->GetRepeatedStringReference(m, f, i, &scratch);
          TOLVIN_ASSIGN_OR_RETURN(std::string out, Text(v));
          r->SetRepeatedString(&m, f, i, std::move(out));
        } else if (f->cpp_type() == FD::CPPTYPE_MESSAGE) {
          TOLVIN_RETURN_IF_ERROR(Walk(*r->MutableRepeatedMessage(&m, f, i)));
        }
      }
      return OkStatus();
    }
    if (f->cpp_type() == FD::CPPTYPE_MESSAGE) return Walk(*r->MutableMessage(&m, f));
    if (f->cpp_type() != FD::CPPTYPE_STRING) return OkStatus();
    std::string scratch;
    const std::string& v = r->GetStringReference(m, f, &scratch);
    std::string out;
    if (f->type() == FD::TYPE_BYTES) {
      TOLVIN_ASSIGN_OR_RETURN(out, RawPayload(v));
    } else if (f->full_name() == eventpb::kRawDiffFieldName) {
      TOLVIN_ASSIGN_OR_RETURN(out, Leaf(v.size(), [&] { return ev_.ScrubKeepingNewlines(v); }));
    } else {
      TOLVIN_ASSIGN_OR_RETURN(out, Text(v));
    }
    // Writing back keeps explicit presence even when the result is empty.
    r->SetString(&m, f, std::move(out));
    return OkStatus();
  }

  Status Map(pb::Message& m, const FD* f) {
    const pb::Reflection* r = m.GetReflection();
    const pb::Descriptor* entry_type = f->message_type();
    const FD* key_f = entry_type->map_key();
    const FD* val_f = entry_type->map_value();
    const int n = r->FieldSize(m, f);
    struct Rekey {
      int index;
      std::string old_key, new_key;
    };
    std::vector<Rekey> rekeys;
    for (int i = 0; i < n; ++i) {
      pb::Message* entry = r->MutableRepeatedMessage(&m, f, i);
      const pb::Reflection* er = entry->GetReflection();
      if (val_f->cpp_type() == FD::CPPTYPE_STRING) {
        std::string scratch;
        const std::string& v = er->GetStringReference(*entry, val_f, &scratch);
        TOLVIN_ASSIGN_OR_RETURN(std::string out, Text(v));
        er->SetString(entry, val_f, std::move(out));
      } else if (val_f->cpp_type() == FD::CPPTYPE_MESSAGE) {
        TOLVIN_RETURN_IF_ERROR(Walk(*er->MutableMessage(entry, val_f)));
      }
      if (key_f->cpp_type() == FD::CPPTYPE_STRING) {
        std::string key = er->GetString(*entry, key_f);
        TOLVIN_ASSIGN_OR_RETURN(std::string new_key, Text(key));
        if (new_key != key) rekeys.push_back({i, std::move(key), std::move(new_key)});
      }
    }
    if (rekeys.empty()) return OkStatus();

    // Old keys leave first; each new key must then be free.
    std::unordered_set<std::string> keys;
    std::unordered_set<int> moved;
    for (const Rekey& k : rekeys) moved.insert(k.index);
    for (int i = 0; i < n; ++i) {
      if (moved.count(i)) continue;
      const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
      keys.insert(entry.GetReflection()->GetString(entry, key_f));
    }
    for (const Rekey& k : rekeys) {
      if (!keys.insert(k.new_key).second) {
        return Status("redact: scrubbed map key collides with an existing key");
      }
    }
    std::vector<std::unique_ptr<pb::Message>> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<pb::Message> copy(r->GetRepeatedMessage(m, f, i).New());
      copy->CopyFrom(r->GetRepeatedMessage(m, f, i));
      entries.push_back(std::move(copy));
    }
    for (const Rekey& k : rekeys) {
      pb::Message& e = *entries[static_cast<std::size_t>(k.index)];
      e.GetReflection()->SetString(&e, key_f, k.new_key);
    }
    r->ClearField(&m, f);
    for (auto& e : entries) r->AddMessage(&m, f)->CopyFrom(*e);
    return OkStatus();
  }

  Result<std::string> RawPayload(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    TOLVIN_ASSIGN_OR_RETURN(std::string out, Leaf(bytes.size(), [&]() -> std::string {
                              raw_error_ = OkStatus();
                              auto doc = json::ParseBorrowed(bytes, {.stop_after_value = true});
                              if (!doc.ok()) return ev_.Scrub(bytes);
                              json::Writer w;
                              Json(doc->root(), std::string(), w);
                              auto out = w.Finish();
                              if (!out.ok()) {
                                raw_error_ =
                                    Errorf("redact: raw_payload re-marshal: {}", out.status());
                                return std::string();
                              }
                              return std::move(out).value();
                            }));
    if (!raw_error_.ok()) return raw_error_;
    return out;
  }

  std::string ScrubUnder(const std::string& path, std::string_view text) {
    return path.empty() ? ev_.Scrub(text) : ev_.ScrubField(path, text);
  }

  void Json(const json::Node& node, const std::string& path, json::Writer& w) {
    switch (node.kind()) {
      case json::Kind::kObject: {
        // Of repeated names the last stands; earlier ones are not visited.
        std::unordered_map<std::string_view, std::size_t> last;
        std::size_t i = 0;
        for (const json::Member& mem : node.members()) last[mem.key] = i++;
        w.BeginObject(json::Writer::Order::kSorted);
        i = 0;
        for (const json::Member& mem : node.members()) {
          if (last[mem.key] != i++) continue;
          w.Key(ScrubUnder(path, mem.key));
          const std::string member_path =
              path.empty() ? std::string(mem.key) : path + " " + std::string(mem.key);
          Json(mem.value, member_path, w);
        }
        w.EndObject();
        return;
      }
      case json::Kind::kArray:
        w.BeginArray();
        for (const json::Node& el : node.elements()) Json(el, path, w);
        w.EndArray();
        return;
      case json::Kind::kString:
        w.String(ScrubUnder(path, node.AsString()));
        return;
      case json::Kind::kNumber:
        w.Number(node.AsNumber());
        return;
      case json::Kind::kBool:
        w.Bool(node.AsBool());
        return;
      case json::Kind::kNull:
        w.Null();
        return;
    }
  }

  redact::Event& ev_;
  const ScrubBudget budget_;
  const Clock& clock_;
  const bool bounded_;
  Clock::Time deadline_{};
  Status raw_error_;
};

}  // namespace

Status ScrubMessage(google::protobuf::Message& message, redact::Event& ev,
                    const ScrubBudget& budget, const Clock& clock) {
  try {
    Pass pass(ev, budget, clock);
    return pass.Walk(message);
  } catch (const std::exception&) {
    return ErrPanic();
  } catch (...) {
    return ErrPanic();
  }
}

void ApplyWithBudget(eventpb::v1::Event* event, const redact::Scrubber* scrubber,
                     const ScrubBudget& budget, const Clock& clock) {
  if (event == nullptr || !event->has_body()) return;
  if (scrubber == nullptr) {
    eventpb::DropBodyAfterScrubFailure(*event, eventpb::ScrubFailure::kFailed);
    return;
  }
  redact::Event ev(*scrubber);
  const Status s = ScrubMessage(*event->mutable_body(), ev, budget, clock);
  if (!s.ok()) {
    eventpb::DropBodyAfterScrubFailure(*event, s.Is(ErrBudgetExceeded)
                                                   ? eventpb::ScrubFailure::kTimedOut
                                                   : eventpb::ScrubFailure::kFailed);
    return;
  }
  if (ev.Degraded()) {
    eventpb::DropBodyAfterScrubFailure(*event, eventpb::ScrubFailure::kFailed);
    return;
  }
  if (auto hits = ev.HitCounts()) {
    auto* out = event->mutable_attributes()
                    ->mutable_common()
                    ->mutable_processing()
                    ->mutable_redaction_hits();
    out->clear();
    for (const auto& [type, count] : *hits) (*out)[type] = count;
  }
}

}  // namespace tolvin::redactapply
