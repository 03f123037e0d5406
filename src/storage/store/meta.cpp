#include "storage/store/meta.h"

#include <chrono>
#include <vector>

#include "storage/store/keys.h"

namespace tolvin::store {

Result<std::uint64_t> ReadU64(Txn& txn, Bucket bucket, std::string_view key) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> v, txn.Get(bucket, key));
  if (!v) return std::uint64_t{0};
  return DecodeU64(*v).value_or(0);
}

Result<bool> HasU64(Txn& txn, Bucket bucket, std::string_view key) {
  TOLVIN_ASSIGN_OR_RETURN(std::optional<std::string_view> v, txn.Get(bucket, key));
  return v && v->size() == 8;
}

Result<std::int64_t> ReadMetaInt64(Txn& txn, std::string_view key) {
  TOLVIN_ASSIGN_OR_RETURN(std::uint64_t v, ReadU64(txn, Bucket::kMeta, key));
  return static_cast<std::int64_t>(v);
}

Status SetMetaInt64(Txn& txn, std::string_view key, std::int64_t value) {
  return txn.Put(Bucket::kMeta, key, EncodeU64(static_cast<std::uint64_t>(value < 0 ? 0 : value)));
}

Status AddMetaInt64(Txn& txn, std::string_view key, std::int64_t delta) {
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t v, ReadMetaInt64(txn, key));
  return SetMetaInt64(txn, key, v + delta);
}

std::string LossDay(Clock::WallTime t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04d}{:02d}{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

namespace {

bool IsDay(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Status RecordLoss(Txn& txn, std::string_view kind, std::int64_t count, Clock::WallTime t) {
  if (count <= 0) return OkStatus();
  const std::string day_prefix = fmt::format("{}{}/", kMetaLossDayPrefix, kind);
  TOLVIN_RETURN_IF_ERROR(AddMetaInt64(txn, day_prefix + LossDay(t), count));

  const std::string last_key = fmt::format("{}{}", kMetaLastLossAtPrefix, kind);
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  TOLVIN_ASSIGN_OR_RETURN(std::int64_t last, ReadMetaInt64(txn, last_key));
  if (ns > last) TOLVIN_RETURN_IF_ERROR(SetMetaInt64(txn, last_key, ns));

  // Only keys whose rest is a date belong to this kind: a spool reason may
  // itself hold "/", and "loss_day/<kind>/<reason-tail>/<day>" of another
  // kind must survive this kind's prune.
  const std::string lo = LossDay(t - std::chrono::hours(72));
  const std::string hi = LossDay(t + std::chrono::hours(24));
  std::vector<std::string> stale;
  TOLVIN_RETURN_IF_ERROR(txn.Scan(Bucket::kMeta, day_prefix, [&](const Entry& e) {
    std::string_view date = e.key.substr(day_prefix.size());
    if (IsDay(date) && (date < lo || date > hi)) stale.emplace_back(e.key);
    return true;
  }));
  for (const std::string& k : stale) {
    TOLVIN_RETURN_IF_ERROR(txn.Delete(Bucket::kMeta, k).status());
  }
  return OkStatus();
}

Result<RecordSpan> ReadRecordSpan(Txn& txn) {
  TOLVIN_ASSIGN_OR_RETURN(BucketCursor c, txn.Cursor(Bucket::kRecords));
  RecordSpan span;
  TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> first, c.First());
  if (!first) return span;
  span.empty = false;
  span.first = DecodeU64(first->key).value_or(0);
  TOLVIN_ASSIGN_OR_RETURN(std::optional<Entry> last, c.Last());
  span.last = DecodeU64(last->key).value_or(0);
  return span;
}

}  // namespace tolvin::store
