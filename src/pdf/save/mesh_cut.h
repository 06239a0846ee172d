// Mesh shadings cut out of the zones. A mesh (free-form or lattice
// triangles, Coons or tensor-product patches) holds its drawing in its data,
// not in a colour function: drawn alone, a patch under a zone gives back
// what lay there. The triangles and patches that meet a zone go, those
// across its edge split first into smaller ones of the same colours, so that
// what is left draws as before outside the zones.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/affine.h"

class QPDF;
class QPDFObjectHandle;

namespace kavro::pdf {

struct ZoneBox;

// How a mesh's data is laid out, from its shading dictionary.
struct MeshLayout {
  int type = 0;  // ShadingType, 4 to 7
  int coordinate_bits = 0, component_bits = 0, flag_bits = 0;
  int per_row = 0;             // a lattice's VerticesPerRow
  std::vector<double> decode;  // x range, y range, then a range per colour value
};

// A mesh's data cut out of the zones, written as free-form triangles (a
// lattice's too) or as patches of the type it had, in 24-bit coordinates,
// 16-bit colour values and 8-bit flags within the same Decode ranges.
struct MeshCut {
  bool meets = false;  // false: nothing of the mesh meets a zone, `data` is empty
  int type = 0;
  std::string data;  // as the stream holds it, unfiltered
};

// The layout `shading` (a stream) gives its data; nothing for a shading that
// is no mesh or whose dictionary says nothing readable.
std::optional<MeshLayout> mesh_layout(QPDFObjectHandle shading);

// `data` cut out of `zones` (page space), `to_page` taking the shading's
// space to the page's; nothing where the data cannot be read or the cut
// would take more pieces than it is worth.
std::optional<MeshCut> cut_mesh_data(const MeshLayout& layout, std::string_view data, const Affine& to_page,
                                     const std::vector<ZoneBox>& zones);

// The same, from the shading stream itself.
std::optional<MeshCut> cut_mesh(QPDFObjectHandle shading, const Affine& to_page, const std::vector<ZoneBox>& zones);

// A patch's points, by their place along u then v.
using PatchPoints = std::array<std::array<std::array<double, 2>, 4>, 4>;

// `p` with the interior points that make it, as a tensor-product patch,
// draw as the Coons patch of its boundary.
PatchPoints coons_points(PatchPoints p);

// A mesh shading cut for one use: the content draws the copy under `name`,
// from its Shading resources (`pattern` false) or, for a shading pattern,
// from its Pattern resources, where it drew `original`.
struct MeshCopy {
  std::string name;
  std::string original;
  bool pattern = false;
  MeshCut cut;
};

// A new shading stream: `original`'s dictionary with `cut`'s data; nothing
// without the memory to compress it.
std::optional<QPDFObjectHandle> cut_shading_object(QPDF& qpdf, QPDFObjectHandle original, const MeshCut& cut);

// `copy` put into `resources` (a dictionary the caller owns) under its name,
// the original looked up there, or in `outer` (those of what draws them)
// where they hold no resources of its kind; false where it is not there.
bool put_mesh_copy(QPDF& qpdf, QPDFObjectHandle resources, QPDFObjectHandle outer, const MeshCopy& copy);

}  // namespace kavro::pdf
