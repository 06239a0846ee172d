#include "ipc/req.h"

#include <array>

namespace kavro::ipc {
namespace {

constexpr std::array<std::string_view, kReqVariantCount> kNames{
    "Open",      "Reopen",    "Render",  "Text",     "Save",        "TextBlocks", "PageChars", "FindAll",
    "ToPdf",     "FromPdf",   "ListAnnots", "ListForms", "SearchNotes", "PageOp",  "Compress",  "Extract",
    "Merge",     "Scan",      "SystemFonts", "Outline", "Decorate",   "Info",       "SetInfo",   "Insert",
    "Split",     "Protect",   "Unprotect", "QrRead",  "QrAdd",       "Privacy",    "Sanitize",  "PrevVersion",
    "Dossier",   "PhotoPreview", "Photos", "Impose",  "Close"};

}  // namespace

std::optional<std::size_t> req_variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string_view req_variant_name(std::size_t index) { return index < kNames.size() ? kNames[index] : ""; }

}  // namespace kavro::ipc
