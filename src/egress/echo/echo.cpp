#include "egress/echo/echo.h"

namespace tolvin::echo {

Status EchoToggle::Set(bool on) {
  std::lock_guard lock(set_mu_);
  TOLVIN_RETURN_IF_ERROR(on ? marker_->Touch() : marker_->Remove());
  enabled_.store(on, std::memory_order_release);
  return OkStatus();
}

Status EchoToggle::SyncFromMarker() {
  TOLVIN_ASSIGN_OR_RETURN(const bool present, marker_->Present());
  std::lock_guard lock(set_mu_);
  enabled_.store(present, std::memory_order_release);
  return OkStatus();
}

Result<std::shared_ptr<EchoToggle>> New(std::unique_ptr<EchoMarker> marker) {
  TOLVIN_ASSIGN_OR_RETURN(const bool present, marker->Present());
  return std::make_shared<EchoToggle>(std::move(marker), present);
}

Result<std::shared_ptr<EchoToggle>> New(const runspace::Handles& handles) {
  return New(std::make_unique<FileMarker>(handles.EchoMarker()));
}

}  // namespace tolvin::echo
