#include "pdf/protect/signatures.h"

namespace kavro::pdf {

std::vector<ipc::SigInfo> read_signatures(PdfObjects&, std::string_view, std::span<const std::uint64_t>) { return {}; }

}  // namespace kavro::pdf
