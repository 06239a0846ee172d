// The signature fields of a document, as the privacy report lists them: what
// each signature dictionary states, and whether the signed bytes are still
// the bytes that were signed. "intact" also requires the signature value in
// the CMS blob to verify against the certificate the blob carries; no trust
// in that certificate is claimed, so the signer is only who the file says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/objects.h"

namespace kavro::pdf {

inline constexpr std::size_t kMaxSignatures = 50;

// The words of SigInfo::integrity.
inline constexpr std::string_view kSigIntact = "intact";
inline constexpr std::string_view kSigAltered = "altered";
inline constexpr std::string_view kSigUnchecked = "unchecked";

// At most kMaxSignatures entries, one per signature field with a signature
// dictionary and a ByteRange array, in ascending object number. `file` holds
// the bytes `doc` was parsed from; `eof_offsets` the offsets just past each
// "%%EOF" of the file, ascending. Never fails: what cannot be read gives
// empty texts or "unchecked".
std::vector<ipc::SigInfo> read_signatures(PdfObjects& doc, std::string_view file,
                                          std::span<const std::uint64_t> eof_offsets);

}  // namespace kavro::pdf
