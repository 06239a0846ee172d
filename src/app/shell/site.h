// Fixed addresses of the application: the scheme the page is served on and
// the product's web site.
#pragma once

#include <string_view>

namespace kavro::app::shell {

// The page lives at kavro://app/ and calls commands at kavro://app/ipc/<name>.
inline constexpr std::string_view kPageScheme = "kavro";
inline constexpr std::string_view kPageHost = "app";
inline constexpr std::string_view kPageUrl = "kavro://app/index.html";

// The product's web site (the update check and open_site reach it).
inline constexpr std::string_view kSiteOrigin = "https://kavro.ch";

}  // namespace kavro::app::shell
