// The front end's files, compiled into the executable Brotli-compressed, and
// how the shell answers the page's requests for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavro::app::shell {

struct EmbeddedAsset {
  std::string_view path;  // request path with a leading slash
  std::span<const unsigned char> brotli;
};

// Generated at build time from the front end's output.
std::span<const EmbeddedAsset> embedded_assets();
// The policy source expression of the script bundle's SHA-256 digest.
std::string_view script_hash();

struct AssetResponse {
  std::string body;
  std::string content_type;
  // Only the page carries a content-security policy.
  std::optional<std::string> policy;
};

// The page's content-security policy, with the bundle's hash in script-src.
std::string content_security_policy(std::string_view script_hash);

// Looks a request path up as the page expects: the path itself, + ".html",
// + "/index.html", then the page; decompressed on every request. nullopt only
// when nothing (not even the page) can be answered.
std::optional<AssetResponse> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                          std::string_view script_hash);

}  // namespace kavro::app::shell
