// Placeholder until the strict request decoder lands: only the bare-string
// form of the variants without fields is understood.
#include "ipc/req.h"

namespace kavro::ipc {
namespace {

template <std::size_t I = 0>
std::optional<Req> make_fieldless(std::size_t index) {
  if constexpr (I < kReqVariantCount) {
    using T = std::variant_alternative_t<I, Req>;
    if (index == I) {
      if constexpr (std::is_empty_v<T>) return Req(std::in_place_index<I>);
      return std::nullopt;
    }
    return make_fieldless<I + 1>(index);
  } else {
    return std::nullopt;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Req> deserialize_req(std::string_view body) {
  while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
  while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
  if (body.size() < 2 || body.front() != '"' || body.back() != '"') return std::nullopt;
  const auto index = req_variant_index(body.substr(1, body.size() - 2));
  if (!index) return std::nullopt;
  return make_fieldless(*index);
}

}  // namespace kavro::ipc
