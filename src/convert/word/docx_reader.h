// Word documents (.docx) read into the flow document: styles and their
// chains, numbering labels, paragraphs and runs, fields, notes, tables,
// sections with their headers and footers, pictures, shapes and charts.
#pragma once

#include <expected>

#include "convert/flow/model.h"
#include "convert/ooxml/package.h"
#include "ipc/error.h"

namespace kavro::convert {

// Fails only with corrupted: no readable main part, or no document body.
std::expected<FlowDocument, ipc::EngineError> read_docx(const OoxmlPackage& package);

}  // namespace kavro::convert
