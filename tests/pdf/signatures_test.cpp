// Signature checks over files signed in the test with `openssl cms -sign`:
// intact, a changed byte, a forged signature value whose digest was made to
// match, byte ranges that cannot be right, and the entries a field gives.
#include "pdf/protect/signatures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::make_temp_dir;
using test::read_file;
using test::write_file;

constexpr std::size_t kContentsHex = 16384;
constexpr std::string_view kRangeHole = "[0 0000000000 0000000000 0000000000]";

struct Signing {
  std::string sub_filter = "adbe.pkcs7.detached";
  std::string name;  // the signature dictionary's Name
  std::string reason = "Accord";
  std::string digest = "sha256";
  std::string range;       // replaces the computed ByteRange when set
  bool with_value = true;  // false: the field has no V
};

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_temp_dir());
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + *dir_ + "/key.pem -out " + *dir_ +
                           "/cert.pem -subj '/CN=Test Signer' -days 2 > /dev/null 2>&1")
                              .c_str()),
              0);
  }
  static void TearDownTestSuite() { delete dir_; }

  // A one-page document with a signature field over the whole file but its
  // Contents, signed by openssl.
  static std::string signed_pdf(const Signing& s) {
    std::string sig = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + s.sub_filter + " /M (D:20240102030405Z)";
    if (!s.name.empty()) sig += " /Name (" + s.name + ")";
    sig += " /Reason (" + s.reason + ") /Location (Lausanne) /ByteRange " + std::string(kRangeHole) + " /Contents <" +
           std::string(kContentsHex, '0') + "> >>";
    std::string field = "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R";
    if (s.with_value) field += " /V 6 0 R";
    field += " >>";
    std::string pdf = test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [5 0 R] >>",
        "<< /Length 13 >>\nstream\n0 0 10 10 re f\nendstream",
        field,
        sig,
    });
    const std::size_t b = pdf.find("/Contents <") + 10;
    const std::size_t c = b + kContentsHex + 2;
    std::string range = s.range;
    if (range.empty())
      range = "[0 " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(pdf.size() - c) + "]";
    range.resize(kRangeHole.size(), ' ');
    pdf.replace(pdf.find(kRangeHole), kRangeHole.size(), range);
    write_file(*dir_ + "/data.bin", pdf.substr(0, b) + pdf.substr(c));
    const std::string command = "openssl cms -sign -binary -md " + s.digest + " -in " + *dir_ + "/data.bin -signer " +
                                *dir_ + "/cert.pem -inkey " + *dir_ + "/key.pem -outform DER -out " + *dir_ +
                                "/sig.der";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string blob = hex(read_file(*dir_ + "/sig.der"));
    pdf.replace(b + 1, blob.size(), blob);
    return pdf;
  }

  static std::vector<std::uint64_t> eof_offsets(const std::string& file) {
    std::vector<std::uint64_t> ends;
    for (std::size_t at = file.find("%%EOF"); at != std::string::npos; at = file.find("%%EOF", at + 5)) {
      ends.push_back(at + 5);
    }
    return ends;
  }

  static std::vector<ipc::SigInfo> check(const std::string& file) {
    const std::string path = *dir_ + "/checked.pdf";
    write_file(path, file);
    auto doc = load_pdf_for_reading(path);
    EXPECT_TRUE(doc.has_value());
    if (!doc) return {};
    const auto ends = eof_offsets(file);
    return read_signatures(*doc, file, ends);
  }

  static std::string* dir_;
};
std::string* Signatures::dir_ = nullptr;

// The byte of the page's content stream, inside the first signed range.
std::size_t content_byte(const std::string& pdf) { return pdf.find("0 0 10 10 re f"); }

TEST_F(Signatures, AnIntactSignatureAndWhatItStates) {
  const auto found = check(signed_pdf({}));
  ASSERT_EQ(found.size(), 1u);
  const ipc::SigInfo& sig = found[0];
  EXPECT_EQ(sig.integrity, "intact");
  EXPECT_EQ(sig.field, "Signature1");
  EXPECT_EQ(sig.signer, "Test Signer");  // the subject's name, not the issuer's
  EXPECT_EQ(sig.date, "D:20240102030405Z");
  EXPECT_EQ(sig.reason, "Accord");
  EXPECT_EQ(sig.location, "Lausanne");
  EXPECT_EQ(sig.later_updates, 0u);
  EXPECT_FALSE(sig.timestamp);

  // A stated name wins over the certificate's; a later revision is counted
  // and leaves the signed bytes intact.
  const std::string named = signed_pdf({.name = "Marie Curie", .reason = std::string(250, 'r')}) + "% later\n%%EOF\n";
  const auto again = check(named);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].signer, "Marie Curie");
  EXPECT_EQ(again[0].reason, std::string(200, 'r'));
  EXPECT_EQ(again[0].integrity, "intact");
  EXPECT_EQ(again[0].later_updates, 1u);
}

TEST_F(Signatures, ChangedBytesAndForgedValuesAreNotIntact) {
  const std::string good = signed_pdf({});
  std::string changed = good;
  changed[content_byte(changed)] = '1';

  // The forger changes the content and puts its new digest in the blob: the
  // digests match again, but the signature value no longer covers them.
  std::string forged = changed;
  {
    const std::size_t start = forged.find("/Contents <") + 11;
    std::string blob = unhex(forged.substr(start, kContentsHex));
    const std::string old_data = good.substr(0, start - 1) + good.substr(start + kContentsHex + 1);
    const std::string new_data = forged.substr(0, start - 1) + forged.substr(start + kContentsHex + 1);
    write_file(*dir_ + "/old.bin", old_data);
    write_file(*dir_ + "/new.bin", new_data);
    const std::string old_digest =
        unhex(test::command_output("openssl dgst -sha256 -r " + *dir_ + "/old.bin").substr(0, 64));
    const std::string new_digest =
        unhex(test::command_output("openssl dgst -sha256 -r " + *dir_ + "/new.bin").substr(0, 64));
    const std::size_t at = blob.find(old_digest);
    ASSERT_NE(at, std::string::npos);
    blob.replace(at, old_digest.size(), new_digest);
    const std::string blob_hex = hex(blob);
    forged.replace(start, blob_hex.size(), blob_hex);
  }
  // A signature value with one bit flipped, over unchanged content.
  std::string flipped = good;
  {
    const std::size_t start = flipped.find("/Contents <") + 11;
    std::string blob = unhex(flipped.substr(start, kContentsHex));
    // The blob (a SEQUENCE with a two-byte length, then zero padding) ends
    // with the RSA signature value.
    const std::size_t end =
        4 + (static_cast<std::size_t>(static_cast<unsigned char>(blob[2])) << 8) + static_cast<unsigned char>(blob[3]);
    ASSERT_EQ(static_cast<unsigned char>(blob[1]), 0x82);
    blob[end - 10] = static_cast<char>(blob[end - 10] ^ 1);
    const std::string blob_hex = hex(blob);
    flipped.replace(start, blob_hex.size(), blob_hex);
  }
  const std::pair<std::string, std::string> cases[] = {{"changed", changed}, {"forged", forged}, {"flipped", flipped}};
  for (const auto& [what, file] : cases) {
    const auto found = check(file);
    ASSERT_EQ(found.size(), 1u) << what;
    EXPECT_EQ(found[0].integrity, "altered") << what;
  }
}

TEST_F(Signatures, RangesAndFiltersThatCannotBeChecked) {
  struct Case {
    std::string what;
    Signing signing;
    std::string integrity;
    bool timestamp = false;
  };
  const Case cases[] = {
      {"first offset not 0", {.range = "[1 10 20 30]"}, "altered"},
      {"second range before the first ends", {.range = "[0 50 40 30]"}, "altered"},
      {"beyond the end of the file", {.range = "[0 10 20 99999999]"}, "altered"},
      {"three numbers", {.range = "[0 10 20]"}, "unchecked"},
      {"a negative number", {.range = "[0 10 -20 30]"}, "unchecked"},
      {"a document timestamp", {.sub_filter = "ETSI.RFC3161"}, "unchecked", true},
      {"another sub-filter", {.sub_filter = "adbe.pkcs7.sha1"}, "unchecked"},
      {"a SHA-224 digest", {.digest = "sha224"}, "unchecked"},
      {"a SHA-512 digest", {.digest = "sha512"}, "intact"},
      {"CAdES", {.sub_filter = "ETSI.CAdES.detached"}, "intact"},
  };
  for (const Case& c : cases) {
    const auto found = check(signed_pdf(c.signing));
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].integrity, c.integrity) << c.what;
    EXPECT_EQ(found[0].timestamp, c.timestamp) << c.what;
    EXPECT_EQ(found[0].later_updates, 0u) << c.what;
  }
  // An empty signature field is not listed.
  EXPECT_TRUE(check(signed_pdf({.with_value = false})).empty());
}

}  // namespace
}  // namespace kavro::pdf
