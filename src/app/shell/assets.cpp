/*
 * Answers a request path with the unpacked bytes of an embedded file, its content type and, for
 * HTML, a policy. lookup_asset drives the rest: it decodes the path, tries the table under several
 * spellings, unpacks the hit and labels it by the table's own path. Nothing is kept between calls;
 * the table and the script hash come from the caller.
 */
#include "app/shell/assets.h"

#include <brotli/decode.h>

#include "app/shell/site.h"

namespace kavro::app::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape is kept as plain text, not refused: "100%" and "%zz" come out unchanged,
// while "a%20b" becomes "a b".
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: for "%41", 0 + 2 < 3 holds and 4 * 16 + 1 = 65 gives "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& asset : table) {
    // Drops the leading slash, so a table path must not be empty: substr(1) would throw. The
    // result points into the caller's table.
    if (asset.path.substr(1) == path) return &asset;
  }
  return nullptr;
}

std::optional<std::string> decompress(std::span<const unsigned char> packed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = packed.size();
  const uint8_t* next_in = packed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    char buffer[65536];
    std::size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input that ends early leaves the loop asking for more input, so a truncated file is refused,
  // not returned in part.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string content_type_of(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".ttf")) return "font/ttf";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::string content_security_policy(std::string_view hash) {
  std::string script_src = "'self'";
  if (!hash.empty()) script_src += " " + std::string(hash);
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self'; style-src-attr 'unsafe-inline'; img-src 'self' blob:; font-src 'self'; "
         "connect-src 'self' " +
         std::string(kPageScheme) + ": " + std::string(kSiteOrigin) +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'; worker-src 'none'";
}

std::optional<AssetResponse> lookup_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                          std::string_view hash) {
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/" is empty only once its slash is gone, hence the second test.
  if (path.empty()) path = "index.html";
  const EmbeddedAsset* asset = find(table, path);
  if (asset == nullptr) asset = find(table, path + ".html");
  if (asset == nullptr) asset = find(table, path + "/index.html");
  if (asset == nullptr) asset = find(table, "index.html");
  if (asset == nullptr) return std::nullopt;
  auto body = decompress(asset->brotli);
  if (!body) return std::nullopt;
  // Typed by the file found, not the request: "/about" answered by "/about.html" is text/html.
  AssetResponse response{std::move(*body), content_type_of(asset->path), std::nullopt};
  if (asset->path.ends_with(".html")) response.policy = content_security_policy(hash);
  return response;
}

}  // namespace kavro::app::shell
