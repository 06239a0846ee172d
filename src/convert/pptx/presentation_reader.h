// A presentation package read into the model that slide drawing pages: the
// slide size and, in presentation order, every visible slide with the shapes
// of its master, layout and own shape tree.
#pragma once

#include <expected>

#include "convert/ooxml/package.h"
#include "convert/pptx/slide_model.h"
#include "ipc/error.h"

namespace kavro::convert {

// Slide entries looked at, hidden ones included.
inline constexpr std::size_t kMaxSlideEntries = 500;

// corrupted when not one slide could be read.
std::expected<Presentation, ipc::EngineError> read_pptx(const OoxmlPackage& package);

}  // namespace kavro::convert
