#include "cli/control/views.h"

#include <string_view>
#include <utility>

namespace tolvin::control {

PrivacyState PrivacyStateOf(const policy::PrivacyStatus& s) {
  return PrivacyState{.engaged = s.engaged, .local = s.user, .org = s.organization};
}

healthreport::Check TokenCheckOf(cloud::TokenVerdict verdict, std::string message) {
  std::string_view status = healthreport::kWarn;
  if (verdict == cloud::TokenVerdict::kAccepted) status = healthreport::kPass;
  if (verdict == cloud::TokenVerdict::kRejected) status = healthreport::kFail;
  return healthreport::Check{
      .name = "token_validity", .status = std::string(status), .detail = std::move(message)};
}

IdentityResponse IdentityOf(const cloud::AuthView& v) {
  return IdentityResponse{.enrolled = v.enrolled,
                          .token_source = v.token_source,
                          .work_email = v.work_email,
                          .email_source = v.email_source,
                          .managed_present = v.managed.present,
                          .managed_fail_closed = v.managed.fail_closed,
                          .managed_token_locked = v.managed.token_locked,
                          .managed_email_locked = v.managed.email_locked,
                          .user_unreadable = v.user_unreadable};
}

}  // namespace tolvin::control
