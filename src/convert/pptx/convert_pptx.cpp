#include "convert/converters.h"
#include "convert/ooxml/package.h"
#include "convert/pptx/presentation_reader.h"
#include "convert/pptx/slide_draw.h"

namespace kavro::convert {

std::expected<void, ipc::EngineError> convert_pptx(PdfOutput& output, const std::string& path) {
  auto package = open_package(path);
  if (!package) return std::unexpected(package.error());
  auto presentation = read_pptx(*package);
  // The model owns everything it needs: the file is not held while drawing.
  close_package(*package);
  if (!presentation) return std::unexpected(presentation.error());
  return draw_slides(output, *presentation);
}

}  // namespace kavro::convert
