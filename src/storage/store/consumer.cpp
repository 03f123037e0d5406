#include "storage/store/consumer.h"

#include "base/format.h"

namespace tolvin::store {

Status Consumers::Bind(std::string_view name) {
  std::lock_guard lock(ack_mu_);
  if (ack_consumer_.empty()) {
    ack_consumer_ = name;
    return OkStatus();
  }
  if (ack_consumer_ == name) return OkStatus();
  return Errorf("{}: {} is the active consumer, {} rejected", ErrSecondConsumer,
                Quote(ack_consumer_), Quote(name));
}

bool Consumers::Release(std::string_view name) {
  std::lock_guard lock(ack_mu_);
  if (name.empty() || ack_consumer_ != name) return false;
  ack_consumer_.clear();
  return true;
}

std::string Consumers::Bound() const {
  std::lock_guard lock(ack_mu_);
  return ack_consumer_;
}

void Consumers::NoteLease(std::string_view route, Cursor next) {
  std::lock_guard lock(lease_mu_);
  auto it = leased_.find(route);
  if (it == leased_.end()) {
    leased_.emplace(std::string(route), next);
  } else if (it->second < next) {
    it->second = next;
  }
}

Cursor Consumers::Frontier() const {
  std::lock_guard lock(lease_mu_);
  Cursor f = 0;
  for (const auto& [route, next] : leased_) f = std::max(f, next);
  return f;
}

}  // namespace tolvin::store
