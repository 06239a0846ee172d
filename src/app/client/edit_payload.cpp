#include "app/client/edit_payload.h"

#include "ipc/record_codec.h"

namespace kavro::app {
namespace {

// The page's numbers must fit a 32-bit float to be sent on.
constexpr ipc::codec::ReadRules kPageRules{.finite_floats = true};

template <class T>
bool read_list(ipc::JsonReader& r, std::vector<T>& out) {
  return ipc::codec::read(r, out, kPageRules);
}

}  // namespace

bool read_ann_list(ipc::JsonReader& r, std::vector<ipc::Ann>& out) { return read_list(r, out); }

bool read_object_ref_list(ipc::JsonReader& r, std::vector<ipc::ObjectRef>& out) { return read_list(r, out); }

bool read_field_values(ipc::JsonReader& r, std::vector<ipc::FieldValue>& out) { return read_list(r, out); }

bool read_text_edit(ipc::JsonReader& r, std::vector<ipc::TextEdit>& out) { return read_list(r, out); }

}  // namespace kavro::app
