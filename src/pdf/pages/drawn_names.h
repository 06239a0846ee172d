// The resource names a content stream draws with, read with qpdf's content
// parser: fonts chosen by Tf and external objects painted by Do.
#pragma once

#include <optional>
#include <set>
#include <string>

class QPDF;
class QPDFObjectHandle;

namespace kavro::pdf {

struct DrawnNames {
  std::set<std::string> fonts;     // with their slash, as keys of /Font
  std::set<std::string> xobjects;  // as keys of /XObject
};

// `content` is a content stream or an array of them; nullopt when it cannot
// be read to its end without a fault, so that nothing is judged unused on a
// partial reading.
std::optional<DrawnNames> drawn_names(QPDF& qpdf, QPDFObjectHandle content);

}  // namespace kavro::pdf
