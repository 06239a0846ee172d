// SearchNotes: the notes (annotation Contents) of the file at the source path,
// read once into the page text cache and counted for every query.
#include "pdf/notes.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_set>

#include "base/unicode.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/search.h"
#include "pdf/text_cut.h"

namespace kavro::pdf {
namespace {

struct RefHash {
  std::size_t operator()(const QPDFObjGen& og) const {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(og.getObj()) << 16) ^
                                      static_cast<std::uint64_t>(og.getGen()));
  }
};

}  // namespace

Result<std::vector<std::pair<std::uint16_t, std::string>>> search_notes(const std::string& path,
                                                                        const std::optional<std::string>& password) {
  auto doc = load_pdf_for_reading(path, password);
  if (!doc) return fail(doc.error());
  // A page tree the model cannot walk has no pages to list.
  const std::vector<QPDFObjectHandle> pages = document_pages(*doc).value_or(std::vector<QPDFObjectHandle>{});

  std::vector<std::pair<std::uint16_t, std::string>> notes;
  std::unordered_set<QPDFObjGen, RefHash> seen;
  std::size_t total = 0;
  try {
    for (std::size_t number = 0; number < pages.size(); ++number) {
      const auto index = static_cast<std::uint16_t>(std::min<std::size_t>(number, 65535));
      QPDFObjectHandle page = pages[number];
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      const int count = std::min(annots.getArrayNItems(), static_cast<int>(kMaxAnnotsPerPage));
      for (int i = 0; i < count; ++i) {
        QPDFObjectHandle entry = annots.getArrayItem(i);
        if (!entry.isIndirect()) continue;
        if (!seen.insert(entry.getObjGen()).second) continue;
        if (!entry.isDictionary()) continue;
        QPDFObjectHandle contents = entry.getKey("/Contents");
        if (contents.isIndirect() || !contents.isString()) continue;
        const std::string bytes = contents.getStringValue();
        const std::string text = cut_to_chars(
            pdf_string_bytes_to_text(std::string_view(bytes).substr(0, kMaxNoteSourceBytes)), kMaxNoteChars);
        std::string lowered = searched_form(text);
        total += lowered.size();
        notes.emplace_back(index, std::move(lowered));
        if (notes.size() >= kMaxNotes || total > kMaxNotesBytes) return notes;
      }
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return notes;
}

Result<ipc::resp::Hits> search_notes_arm(const std::string& source_path, PageTextCache& cache, const std::string& query,
                                         const std::optional<std::string>& password) {
  if (!cache.notes) {
    auto notes = search_notes(source_path, password);
    if (!notes) return fail(notes.error());
    cache.notes = std::move(*notes);
  }
  ipc::resp::Hits hits;
  const auto needle = normalise_query(query);
  if (!needle) return hits;
  for (const auto& [page, text] : *cache.notes) {
    const std::uint64_t count = count_occurrences(text, *needle);
    if (count == 0) continue;
    if (!hits.items.empty() && hits.items.back().first == page) {
      hits.items.back().second += count;
    } else {
      hits.items.emplace_back(page, count);
    }
  }
  return hits;
}

}  // namespace kavro::pdf
