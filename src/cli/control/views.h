// The daemon's privacy, identity and token facts in the control server's
// terms. Kept apart from control.h so that the server depends on neither the
// policy nor the cloud module; the wiring binds these into control::Deps.
#pragma once

#include <string>

#include "cli/control/control.h"
#include "egress/cloud/client.h"
#include "egress/cloud/identity.h"
#include "scrub/policy/privacy.h"

namespace tolvin::control {

PrivacyState PrivacyStateOf(const policy::PrivacyStatus& s);

// The "token_validity" check: pass when the control plane accepted the
// token, fail when it rejected it, warn when it could not tell.
healthreport::Check TokenCheckOf(cloud::TokenVerdict verdict, std::string message);

IdentityResponse IdentityOf(const cloud::AuthView& v);

}  // namespace tolvin::control
