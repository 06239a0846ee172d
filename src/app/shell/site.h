// Fixed addresses of the application: the scheme the page is served on and
// the product's web site.
#pragma once

#include <string_view>

namespace kavro::app::shell {

// The page lives at kavro://app/ and calls commands at kavro://app/ipc/<name>.
inline constexpr std::string_view kPageScheme = "kavro";
inline constexpr std::string_view kPageHost = "app";
inline constexpr std::string_view kPageUrl = "kavro://app/index.html";

// The product's web site (origin, and the base address that open_site accepts).
inline constexpr std::string_view kSiteOrigin = "https://pdfkavro.app";
inline constexpr std::string_view kSiteBase = "https://pdfkavro.app/";

}  // namespace kavro::app::shell
