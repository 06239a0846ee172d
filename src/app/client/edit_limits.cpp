#include "app/client/edit_limits.h"

#include <algorithm>
#include <tuple>

#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace ann = ipc::ann;

std::uint64_t ink_weight(const ipc::Ann& a) {
  if (const auto* pen = std::get_if<ann::Pen>(&a)) return pen->pts.size();
  if (const auto* mark = std::get_if<ann::Mk>(&a)) return mark->rects.size();
  if (const auto* signature = std::get_if<ann::Sg>(&a)) {
    std::uint64_t points = 0;
    for (const auto& stroke : signature->strokes) points += stroke.size();
    return points;
  }
  return 1;
}

std::uint64_t text_weight(const ipc::Ann& a) {
  if (const auto* tx = std::get_if<ann::Tx>(&a)) return tx->text.size();
  if (const auto* note = std::get_if<ann::Nt>(&a)) return note->text.size();
  if (const auto* stamp = std::get_if<ann::St>(&a)) return stamp->text.size();
  if (const auto* link = std::get_if<ann::Lk>(&a)) return link->target.size();
  return 0;
}

}  // namespace

std::expected<void, ipc::EngineError> check_edit_limits(const std::vector<ipc::Ann>& add, std::size_t removals,
                                                        const std::vector<ipc::FieldValue>& fields,
                                                        const std::vector<ipc::TextEdit>& texts) {
  const auto too_large = [] { return std::unexpected(ipc::EngineError::too_large(kLabelAnnotations)); };
  if (add.size() > kMaxEditEntries || removals > kMaxEditEntries || fields.size() > kMaxEditEntries ||
      texts.size() > kMaxEditEntries) {
    return too_large();
  }
  std::uint64_t ink = 0;
  std::uint64_t text = 0;
  for (const auto& a : add) {
    ink += ink_weight(a);
    text += text_weight(a);
  }
  for (const auto& field : fields) text += field.value.size();
  for (const auto& edit : texts) text += 4 * edit.ids.size() + edit.text.size();
  if (ink > kMaxInkWeight || text > kMaxEditTextBytes) return too_large();
  return {};
}

std::expected<std::vector<ipc::ImageFile>, ipc::EngineError> collect_edit_images(
    Locked<std::map<std::uint64_t, std::filesystem::path>>& picked_images, const std::vector<ipc::Ann>& add) {
  std::vector<ipc::ImageFile> images;
  {
    auto picked = picked_images.lock();
    if (!picked) return std::unexpected(ipc::EngineError::internal("verrou empoisonné"));
    for (const auto& a : add) {
      const auto* stamp = std::get_if<ann::Im>(&a);
      if (stamp == nullptr) continue;
      const auto found = (*picked)->find(stamp->img);
      if (found == (*picked)->end()) continue;
      images.push_back({stamp->img, base::lossy_utf8(found->second.native())});
    }
  }
  std::sort(images.begin(), images.end(),
            [](const auto& a, const auto& b) { return std::tie(a.key, a.path) < std::tie(b.key, b.path); });
  images.erase(std::unique(images.begin(), images.end()), images.end());
  return images;
}

}  // namespace kavro::app
