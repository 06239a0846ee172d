#include "pdf/digest.h"

#include <openssl/evp.h>

#include <memory>

namespace kavro::pdf {
namespace {

const EVP_MD* digest_for_length(std::size_t length) {
  switch (length) {
    case 20:
      return EVP_sha1();
    case 32:
      return EVP_sha256();
    case 48:
      return EVP_sha384();
    case 64:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::optional<std::string> digest_of_ranges(std::string_view first, std::string_view second, std::size_t length) {
  const EVP_MD* md = digest_for_length(length);
  if (md == nullptr) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace kavro::pdf
