#include "pdf/lower_case.h"

#include <cstdint>
#include <memory>
#include <unicode/ucasemap.h>

namespace kavro::pdf {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale ("") keeps the mapping free of Turkish or Lithuanian rules.
UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return map.get();
}

}  // namespace

std::string lower_case(std::string_view utf8) {
  if (utf8.empty()) return {};
  UCaseMap* map = root_case_map();
  if (map == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::string(utf8);
  const auto length = static_cast<int32_t>(utf8.size());
  // Lower-casing rarely makes a text longer; retry once with the exact size
  // when the first guess is not enough.
  std::string out(utf8.size() + utf8.size() / 2 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(), length,
                                        &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    needed = ucasemap_utf8ToLower(map, out.data(), needed, utf8.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace kavro::pdf
