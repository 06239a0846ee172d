/*
 * Turns a page into one full-page JPEG and takes out what still describes the content it had. A
 * PageJpeg's page number is looked up in the page map, and the reference found there leads to the
 * page's dictionary, which is edited in place. Annotation references have to be collected before a
 * page is replaced, because replacement removes its Annots. Those references then tell the last
 * step which form fields to prune, before it drops the document's structure tree. Replacement
 * reports errors as a Status, while collecting and pruning keep what they managed before an
 * unreadable object.
 */
#include "pdf/save/page_images.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"
#include "pdf/save/edit_stage.h"

namespace kavro::pdf {
namespace {

// Fields at depths 0 to 7 have their Kids searched; one at depth 8 is still tested itself, but its
// Kids stay as they are. The bound also ends the recursion when Kids loop back on a parent.
constexpr int kMaxFieldDepth = 7;

// An absent reference matches nothing, so a field without a P held by reference is not taken for
// one on a replaced page.
bool contains(const std::vector<ipc::ObjectRef>& refs, const std::optional<ipc::ObjectRef>& ref) {
  return ref && std::find(refs.begin(), refs.end(), *ref) != refs.end();
}

// Drops from the field's tree the widgets that were removed or stood on a
// replaced page; true when the field itself must go (it is such a widget,
// or every kid it had went). Other kids, and the field's place, stay.
bool prune_widgets(PdfObjects& doc, ipc::ObjectRef ref, const std::vector<ipc::ObjectRef>& removed,
                   const std::vector<ipc::ObjectRef>& pages, int depth) {
  // Tested before the object is read, so a removed widget goes even if its object is no longer a
  // dictionary.
  if (contains(removed, ref)) return true;
  QPDFObjectHandle field = object_at(doc, ref);
  if (!field.isDictionary()) return false;
  if (contains(pages, ref_of(field.getKey("/P")))) return true;
  if (depth > kMaxFieldDepth) return false;
  QPDFObjectHandle kids = field.getKey("/Kids");
  // A field that had no kids to begin with stays; only one emptied by this pruning is reported as
  // gone.
  if (!kids.isArray() || kids.getArrayNItems() == 0) return false;
  std::vector<QPDFObjectHandle> kept;
  bool dropped = false;
  for (const auto& kid : kids.aitems()) {
    const auto kid_ref = ref_of(kid);
    // Kids are pruned depth first, so a parent whose last descendants go is dropped in the same
    // pass. A kid written directly, without a reference, is kept.
    if (kid_ref && prune_widgets(doc, *kid_ref, removed, pages, depth + 1)) {
      dropped = true;
    } else {
      kept.push_back(kid);
    }
  }
  if (!dropped) return false;
  if (kept.empty()) return true;
  field.replaceKey("/Kids", QPDFObjectHandle::newArray(kept));
  return false;
}

// "q a b c d e f cm /Im0 Do Q" filling the box in the page's own orientation.
std::string image_content(const BoxF& box, std::uint16_t rotation) {
  const float w = box[2] - box[0], h = box[3] - box[1];
  // The matrix maps the unit square of the image onto the box. With box 0 0 600 800 and rotation
  // 90 it is 0 800 -600 0 600 0: the image's bottom edge runs from (600, 0) to (600, 800), the
  // page's right side, which the clockwise turn brings to the bottom.
  Matrix m{w, 0, 0, h, box[0], box[1]};
  if (rotation == 90) m = {0, h, -w, 0, box[2], box[1]};
  if (rotation == 180) m = {-w, 0, 0, -h, box[2], box[3]};
  if (rotation == 270) m = {0, -h, w, 0, box[0], box[3]};
  std::string out = "q";
  for (const float v : m) {
    out += ' ';
    append_number(out, v);
  }
  return out + " cm /Im0 Do Q";
}

}  // namespace

std::vector<ipc::ObjectRef> pages_for_images(const std::vector<PageJpeg>& images, const PageMap& pages) {
  std::vector<ipc::ObjectRef> out;
  for (const PageJpeg& image : images) {
    if (static_cast<std::size_t>(image.page) < pages.size()) out.push_back(pages[image.page]);
  }
  return out;
}

std::vector<ipc::ObjectRef> collect_page_annotation_ids(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages) {
  std::vector<ipc::ObjectRef> out;
  try {
    for (const auto& page_ref : pages) {
      QPDFObjectHandle page = object_at(doc, page_ref);
      if (!page.isDictionary()) continue;
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (const auto& item : annots.aitems()) {
        if (const auto ref = ref_of(item)) out.push_back(*ref);
      }
    }
  } catch (const std::bad_alloc&) {
    // Caught apart because the handler below would otherwise swallow it with the other standard
    // exceptions.
    throw;
  } catch (const std::exception&) {
    // What could be read is the answer.
  }
  return out;
}

Status replace_page_with_image(PdfObjects& doc, const PageMap& pages, const PageJpeg& image) {
  if (static_cast<std::size_t>(image.page) >= pages.size()) return fail(ErrorCode::corrupted);
  const ipc::ObjectRef page_ref = pages[image.page];
  auto box = effective_page_box(doc, page_ref);
  if (!box) return fail(box.error());
  const std::uint16_t rotation = page_rotation(doc, page_ref);
  try {
    QPDF& qpdf = doc.qpdf();
    QPDFObjectHandle picture = qpdf.newStream();
    QPDFObjectHandle dict = picture.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // The bytes are a JPEG already: stored as they are, declared as such.
    picture.replaceStreamData(image.jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle content = qpdf.newStream(image_content(*box, rotation));
    QPDFObjectHandle page = object_at(doc, page_ref);
    // Checked before the first change to the page.
    if (!page.isDictionary()) return fail(ErrorCode::unsupported);
    page.replaceKey("/Contents", content);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // The name must match the one image_content draws.
    xobjects.replaceKey("/Im0", picture);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    for (const char* key : {"/Annots", "/Thumb", "/AA", "/B", "/PieceInfo"}) page.removeKey(key);
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  return {};
}

void drop_replaced_page_structure(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages,
                                  const std::vector<ipc::ObjectRef>& removed_annotations, int mode) {
  try {
    for (const auto& page_ref : pages) {
      QPDFObjectHandle page = object_at(doc, page_ref);
      if (page.isDictionary()) page.removeKey("/StructParents");
    }
    QPDFObjectHandle root = doc.qpdf().getTrailer().getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) return;
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isDictionary()) {
      // A Fields array held by reference is pruned where it lies.
      QPDFObjectHandle fields = form.getKey("/Fields");
      if (fields.isArray()) {
        // In mode 1 a widget also goes when its P names a replaced page; in mode 0 only the listed
        // annotations count.
        const std::vector<ipc::ObjectRef> replaced = mode == 1 ? pages : std::vector<ipc::ObjectRef>{};
        std::vector<QPDFObjectHandle> kept;
        for (const auto& item : fields.aitems()) {
          const auto ref = ref_of(item);
          if (!ref || !prune_widgets(doc, *ref, removed_annotations, replaced, 0)) kept.push_back(item);
        }
        if (fields.isIndirect()) {
          doc.qpdf().replaceObject(fields.getObjGen(), QPDFObjectHandle::newArray(kept));
        } else {
          form.replaceKey("/Fields", QPDFObjectHandle::newArray(kept));
        }
      }
    }
    // The structure tree goes for the whole document, whichever pages were given.
    root.removeKey("/StructTreeRoot");
    root.removeKey("/MarkInfo");
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A structure the model cannot read stays as it was.
  }
}

}  // namespace kavro::pdf
