// The licence notice of the secret-rule corpus the scrubber embeds, in a
// library of its own so that the command line can print it without linking
// the scrubber.
#pragma once

#include <string_view>

namespace tolvin::redact {

// The MIT licence text of the betterleaks project, as published beside the
// rule configuration the program embeds.
std::string_view BetterleaksLicense();

}  // namespace tolvin::redact
