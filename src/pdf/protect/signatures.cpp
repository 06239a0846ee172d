#include "pdf/protect/signatures.h"

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "pdf/digest.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

constexpr std::size_t kMaxSignerChars = 120;
constexpr std::size_t kMaxReasonChars = 200;
constexpr std::size_t kMaxLocationChars = 120;
// An end of the signed range may take in "%%EOF" and a line end after it.
constexpr std::uint64_t kEofSlack = 2;

using Bytes = std::string_view;

std::string first_chars(const std::string& text, std::size_t n) {
  std::u32string chars = decode_utf8_lossy(text);
  if (chars.size() <= n) return text;
  chars.resize(n);
  return encode_utf8(chars);
}

std::string dict_text(QPDFObjectHandle dict, const char* key) {
  if (!dict.hasKey(key)) return {};
  return pdf_text_to_string(dict.getKey(key));
}

std::vector<std::uint64_t> byte_range(QPDFObjectHandle array) {
  std::vector<std::uint64_t> offsets;
  for (const QPDFObjectHandle& item : array.getArrayAsVector()) {
    if (auto value = int_of(item); value && *value >= 0) offsets.push_back(static_cast<std::uint64_t>(*value));
  }
  return offsets;
}

struct DerLength {
  std::size_t length;
  std::size_t header;
};

std::optional<DerLength> der_length(Bytes data, std::size_t pos) {
  if (pos >= data.size()) return std::nullopt;
  const auto first = static_cast<std::uint8_t>(data[pos]);
  if (first < 0x80) return DerLength{first, 1};
  const std::size_t n = first & 0x7F;
  if (n < 1 || n > 4 || data.size() - pos - 1 < n) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 1; i <= n; ++i) length = (length << 8) | static_cast<std::uint8_t>(data[pos + i]);
  return DerLength{length, n + 1};
}

// The DER bytes of an object identifier, tag and length included.
constexpr Bytes kMessageDigestOid{"\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04", 11};
constexpr Bytes kCommonNameOid{"\x06\x03\x55\x04\x03", 5};

std::optional<Bytes> cms_message_digest(Bytes data) {
  const std::size_t at = data.find(kMessageDigestOid);
  if (at == Bytes::npos) return std::nullopt;
  std::size_t pos = at + kMessageDigestOid.size();
  if (pos >= data.size() || data[pos] != '\x31') return std::nullopt;
  const auto set = der_length(data, pos + 1);
  if (!set) return std::nullopt;
  pos += 1 + set->header;
  if (pos >= data.size() || data[pos] != '\x04') return std::nullopt;
  const auto octets = der_length(data, pos + 1);
  if (!octets) return std::nullopt;
  pos += 1 + octets->header;
  if (octets->length > data.size() - pos) return std::nullopt;
  return data.substr(pos, octets->length);
}

// In a certificate the issuer's name comes first: the second name found is
// the subject's.
std::optional<std::string> signer_common_name(Bytes data) {
  std::optional<std::string> first;
  for (std::size_t at = data.find(kCommonNameOid); at != Bytes::npos; at = data.find(kCommonNameOid, at + 5)) {
    const std::size_t tag_pos = at + kCommonNameOid.size();
    if (tag_pos >= data.size()) return std::nullopt;
    const auto length = der_length(data, tag_pos + 1);
    if (!length) return std::nullopt;
    const std::size_t value_pos = tag_pos + 1 + length->header;
    if (value_pos > data.size() || length->length > data.size() - value_pos) return std::nullopt;
    const Bytes value = data.substr(value_pos, length->length);
    std::string name =
        data[tag_pos] == '\x1E' ? pdf_string_bytes_to_text("\xFE\xFF" + std::string(value)) : base::lossy_utf8(value);
    if (first) return name;
    first = std::move(name);
  }
  return first;
}

struct CmsFree {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// The digest alone proves nothing: whoever changes the signed bytes can put
// their new digest in the blob too. The blob must hold one signer whose
// signed attributes carry `digest` and whose signature value over them
// verifies with the certificate the blob carries. Whose certificate that is
// is not judged here.
bool signature_value_verifies(Bytes contents, Bytes digest) {
  const auto* der = reinterpret_cast<const unsigned char*>(contents.data());
  const std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
      d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(contents.size())));
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return false;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) return false;
  // Matches the signer to a certificate of the blob; no chain is built.
  if (CMS_set1_signers_certs(cms.get(), nullptr, 0) != 1) return false;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  X509* cert = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
  if (cert == nullptr) return false;
  const auto* attribute = static_cast<const ASN1_OCTET_STRING*>(
      CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  if (attribute == nullptr) return false;
  const Bytes signed_digest(reinterpret_cast<const char*>(ASN1_STRING_get0_data(attribute)),
                            static_cast<std::size_t>(ASN1_STRING_length(attribute)));
  return signed_digest == digest && CMS_SignerInfo_verify(signer) == 1;
}

std::string_view integrity_of(Bytes file, const std::vector<std::uint64_t>& range, Bytes contents,
                              std::string_view sub_filter, std::uint64_t& later_updates,
                              std::span<const std::uint64_t> eof_offsets) {
  if (range.size() != 4) return kSigUnchecked;
  const std::uint64_t a = range[0], b = range[1], c = range[2], d = range[3];
  if (a != 0 || c < b || d > file.size() || c > file.size() - d) return kSigAltered;
  const std::uint64_t end = c + d;
  for (const std::uint64_t eof : eof_offsets) later_updates += eof > end + kEofSlack ? 1 : 0;
  if (sub_filter != "adbe.pkcs7.detached" && sub_filter != "ETSI.CAdES.detached") return kSigUnchecked;
  const auto expected = cms_message_digest(contents);
  if (!expected) return kSigUnchecked;
  // c >= b and c + d within the file, so b is too.
  const auto actual = digest_of_ranges(file.substr(0, b), file.substr(c, d), expected->size());
  if (!actual) return kSigUnchecked;
  if (*actual != *expected) return kSigAltered;
  return signature_value_verifies(contents, *actual) ? kSigIntact : kSigAltered;
}

std::optional<ipc::SigInfo> read_signature(QPDFObjectHandle field, Bytes file,
                                           std::span<const std::uint64_t> eof_offsets) {
  if (!field.isDictionary() || field.isStream() || name_of(field.getKey("/FT")) != "Sig") return std::nullopt;
  QPDFObjectHandle sig = field.getKey("/V");
  if (!sig.isDictionary()) return std::nullopt;
  QPDFObjectHandle range_array = sig.getKey("/ByteRange");
  if (!range_array.isArray()) return std::nullopt;
  const std::vector<std::uint64_t> range = byte_range(range_array);
  QPDFObjectHandle contents_object = sig.getKey("/Contents");
  const std::string contents = contents_object.isString() ? contents_object.getStringValue() : std::string();
  QPDFObjectHandle sub_filter_object = sig.getKey("/SubFilter");
  const std::string sub_filter =
      sub_filter_object.isName() ? base::lossy_utf8(sub_filter_object.getName().substr(1)) : std::string();

  ipc::SigInfo info;
  info.timestamp = sub_filter == "ETSI.RFC3161";
  std::string signer = dict_text(sig, "/Name");
  if (trim_white_space(signer).empty()) signer = signer_common_name(contents).value_or(std::string());
  info.signer = first_chars(signer, kMaxSignerChars);
  info.integrity = integrity_of(file, range, contents, sub_filter, info.later_updates, eof_offsets);
  info.field = dict_text(field, "/T");
  info.date = dict_text(sig, "/M");
  info.reason = first_chars(dict_text(sig, "/Reason"), kMaxReasonChars);
  info.location = first_chars(dict_text(sig, "/Location"), kMaxLocationChars);
  return info;
}

}  // namespace

std::vector<ipc::SigInfo> read_signatures(PdfObjects& doc, std::string_view file,
                                          std::span<const std::uint64_t> eof_offsets) {
  std::vector<ipc::SigInfo> found;
  std::vector<QPDFObjectHandle> objects;
  try {
    objects = doc.qpdf().getAllObjects();
  } catch (const std::exception&) {
    return found;
  }
  for (QPDFObjectHandle& object : objects) {
    if (found.size() >= kMaxSignatures) break;
    try {
      if (auto info = read_signature(object, file, eof_offsets)) found.push_back(std::move(*info));
    } catch (const std::exception&) {
      // An object the model cannot read is not a signature we can show.
    }
  }
  return found;
}

}  // namespace kavro::pdf
