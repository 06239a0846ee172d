/*
 * Checks how a request path becomes a response from a table of Brotli-compressed files, then
 * checks the table built into the program. The lookup test packs its own short texts, so its cases
 * do not depend on the built page. The policy test looks only at the header text, and the last
 * test runs the same lookup on the real table and counts its files by extension.
 */
#include "app/shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace kavro::app::shell {
namespace {

std::vector<unsigned char> pack(const std::string& text) {
  // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
  // resize then cuts to.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(Assets, LookupOrderAndPolicy) {
  const auto page = pack("<html>page</html>");
  const auto script = pack("console.log(1)");
  const auto help = pack("<html>help</html>");
  const auto style = pack("body{}");
  // The page stands first so that `table + 1` below can leave it out.
  const EmbeddedAsset table[] = {{"/index.html", page},
                                 {"/assets/index-abcdefgh.js", script},
                                 {"/help.html", help},
                                 {"/assets/index-12345678.css", style}};
  struct Case {
    std::string path;
    std::string body;
    std::string type;
    bool policy;
  };
  // Pages carry a policy; scripts and styles do not. "/help" finds "/help.html", and "%2D" is
  // decoded to "-" before the match.
  const Case cases[] = {
      {"/", "<html>page</html>", "text/html", true},
      {"", "<html>page</html>", "text/html", true},
      {"/index.html", "<html>page</html>", "text/html", true},
      {"/assets/index-abcdefgh.js", "console.log(1)", "text/javascript", false},
      {"/assets/index-12345678.css", "body{}", "text/css", false},
      {"/help", "<html>help</html>", "text/html", true},
      {"/assets/missing.js", "<html>page</html>", "text/html", true},  // unknown paths get the page
      {"/assets/index%2Dabcdefgh.js", "console.log(1)", "text/javascript", false},
  };
  for (const auto& c : cases) {
    auto response = lookup_asset(table, c.path, "'sha256-xyz'");
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(response->content_type, c.type) << c.path;
    EXPECT_EQ(response->policy.has_value(), c.policy) << c.path;
  }
  // Without a page, an unknown path cannot be answered.
  EXPECT_FALSE(lookup_asset(std::span<const EmbeddedAsset>(table + 1, 1), "/x", ""));
}

TEST(Assets, PolicyCarriesTheBundleHash) {
  const std::string policy = content_security_policy("'sha256-abc='");
  EXPECT_NE(policy.find("script-src 'self' 'sha256-abc='; "), std::string::npos);
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src"));
  EXPECT_NE(policy.find("img-src 'self' blob:;"), std::string::npos);
  EXPECT_TRUE(policy.ends_with("worker-src 'none'"));
}

TEST(Assets, TheBuiltPageIsEmbedded) {
  auto page = lookup_asset(embedded_assets(), "/", script_hash());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  // Two quotes, the 7 characters of "sha256-" and 44 of base64 for 32 bytes: 53.
  EXPECT_EQ(script_hash().size(), 53u);

  // The page, one bundle, one style sheet, the logo and 25 faces.
  std::size_t fonts = 0, scripts = 0, sheets = 0;
  for (const auto& asset : embedded_assets()) {
    fonts += asset.path.ends_with(".ttf");
    scripts += asset.path.ends_with(".js");
    sheets += asset.path.ends_with(".css");
  }
  // The total catches a file of another type, which the three counters would miss.
  EXPECT_EQ(embedded_assets().size(), 29u);
  EXPECT_EQ(fonts, 25u);
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(sheets, 1u);
}

}  // namespace
}  // namespace kavro::app::shell
