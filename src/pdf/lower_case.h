// Full Unicode lower-casing (one character may become several; a final
// capital sigma becomes the final small sigma), independent of any locale.
#pragma once

#include <string>
#include <string_view>

namespace kavro::pdf {

std::string lower_case(std::string_view utf8);

}  // namespace kavro::pdf
