// Password protection of a document's file (AES-256, the standard security
// handler's revision 6) and its removal. Both read the file the open document
// came from and write a new one; neither changes the source.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pdf/result.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxPasswordChars = 127;
inline constexpr std::size_t kFileKeyBytes = 32;
// Print (high quality too), copy and accessibility; no changes, annotations,
// form filling or assembly.
inline constexpr std::int32_t kProtectPermissions = -1324;

// The source, unencrypted, encrypted under `user` and `owner` (empty: the user
// password) with `key` as the file key, written to `tmp`. bad_password for an
// empty or over-long password or a key not of 32 bytes (before the source is
// read); the loading errors of load_pdf_limited; unsupported when SASLprep
// refuses a password or the encryption fails; io when writing fails.
Status protect_document(const std::string& source, const std::string& tmp, const std::string& user,
                        const std::string& owner, std::span<const std::uint8_t> key);

// PDFium opens `tmp` with `user` and finds `expected_pages` (else corrupted);
// then `tmp` is renamed to `out` (io).
Status verify_protected(const std::string& tmp, const std::string& user, std::uint16_t expected_pages,
                        const std::string& out);

// The Protect request: protect_document into a temporary beside `out`, then
// verify_protected; the temporary never survives a failure.
Status run_protect(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                   const std::string& user, const std::string& owner, std::span<const std::uint8_t> key);

// The source decrypted with `password` (none: the empty password) and written
// without encryption to `out` through write_verified.
Status run_unprotect(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                     const std::optional<std::string>& password);

}  // namespace kavro::pdf
