// Helpers for store tests: events, and direct reads and writes of a store's
// file the way a later process would see it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/store/engine.h"
#include "storage/store/keys.h"
#include "storage/store/record.h"
#include "storage/store/store.h"

namespace tolvin::store::test_util {

// An event of `session` (none when empty) happening at `ts` (Unix ns), with
// a raw payload of `payload` bytes.
inline Event MakeEvent(std::string session = {}, std::int64_t ts = 0, size_t payload = 0) {
  Event e;
  e.set_event_name(eventpb::v1::EVENT_NAME_TOOL_USE_STARTED);
  e.mutable_envelope()->set_timestamp_unix_nano(ts);
  if (!session.empty())
    e.mutable_attributes()->mutable_common()->mutable_session()->set_id(session);
  if (payload > 0) e.mutable_body()->set_raw_payload(std::string(payload, 'p'));
  return e;
}

inline std::uint64_t GlobalOf(const Event& e) {
  return e.attributes().common().processing().sequence_global();
}
inline std::uint64_t TraceOf(const Event& e) {
  return e.attributes().common().processing().sequence_trace();
}

// Opens "store.db" in `dir` directly. REQUIRES: no Store has the file open in
// this process (two engines on one file in a process break LMDB's locks).
class Inspector {
 public:
  explicit Inspector(const std::filesystem::path& dir) {
    Result<std::unique_ptr<Engine>> e = Engine::Open(dir / kFileName, size_t{1} << 30);
    if (e.ok() && (*e)->InitBuckets(nullptr).ok()) engine_ = std::move(*e);
  }
  bool ok() const { return engine_ != nullptr; }

  std::optional<std::string> Get(Bucket b, std::string_view key) {
    Result<Txn> txn = engine_->Begin(false);
    if (!txn.ok()) return std::nullopt;
    Result<std::optional<std::string_view>> v = txn->Get(b, key);
    if (!v.ok() || !*v) return std::nullopt;
    return std::string(**v);
  }
  // 0 when absent or not 8 bytes, as the store reads it.
  std::uint64_t U64(Bucket b, std::string_view key) {
    std::optional<std::string> v = Get(b, key);
    return v ? DecodeU64(*v).value_or(0) : 0;
  }
  std::int64_t Meta(std::string_view key) {
    return static_cast<std::int64_t>(U64(Bucket::kMeta, key));
  }

  std::map<std::string, std::string> All(Bucket b, std::string_view prefix = {}) {
    std::map<std::string, std::string> out;
    Result<Txn> txn = engine_->Begin(false);
    if (!txn.ok()) return out;
    (void)txn->Scan(b, prefix, [&](const Entry& e) {
      out.emplace(e.key, e.value);
      return true;
    });
    return out;
  }

  // Every record by key; nullopt for an undecodable one.
  std::vector<std::pair<std::uint64_t, std::optional<Event>>> Records() {
    std::vector<std::pair<std::uint64_t, std::optional<Event>>> out;
    for (const auto& [k, v] : All(Bucket::kRecords)) {
      Event e;
      out.emplace_back(DecodeU64(k).value_or(0),
                       DecodeRecord(v, &e) ? std::optional<Event>(e) : std::nullopt);
    }
    return out;
  }
  std::vector<std::uint64_t> RecordKeys() {
    std::vector<std::uint64_t> keys;
    for (const auto& r : Records()) keys.push_back(r.first);
    return keys;
  }

  void Put(Bucket b, std::string_view key, std::string_view value) {
    Result<Txn> txn = engine_->Begin(true);
    if (txn.ok() && txn->Put(b, key, value).ok()) (void)txn->Commit();
  }
  void Delete(Bucket b, std::string_view key) {
    Result<Txn> txn = engine_->Begin(true);
    if (txn.ok() && txn->Delete(b, key).ok()) (void)txn->Commit();
  }

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace tolvin::store::test_util
