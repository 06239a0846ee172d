#include <type_traits>

#include "pdf/annot/writers.h"

namespace kavro::pdf {

Written write_annotation(const WriteContext& context, const ipc::Ann& item) {
  return std::visit(
      [&](const auto& a) -> Written {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, ipc::ann::Hl>) return write_highlight(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Mk>) return write_markup(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Lk>) return write_link(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Pen>) return write_pen(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Sg>) return write_signature(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Nt>) return write_note(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::St>) return write_stamp(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Im>) return write_image(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Tx>) return write_free_text(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Sh>) return write_shape(context, a);
        if constexpr (std::is_same_v<T, ipc::ann::Me>) return write_measurement(context, a);
        return std::optional<ipc::ObjectRef>{};  // redaction zones are burnt, not annotated
      },
      item);
}

}  // namespace kavro::pdf
