// Writers of kinds that are not built yet. They refuse the save rather than
// drop the user's drawing silently.
#include "pdf/annot/writers.h"

namespace kavro::pdf {
namespace {

Written unavailable() { return fail(EngineError::internal("opération non disponible")); }

}  // namespace

Written write_pen(const WriteContext&, const ipc::ann::Pen&) { return unavailable(); }
Written write_signature(const WriteContext&, const ipc::ann::Sg&) { return unavailable(); }
Written write_note(const WriteContext&, const ipc::ann::Nt&) { return unavailable(); }
Written write_stamp(const WriteContext&, const ipc::ann::St&) { return unavailable(); }
Written write_image(const WriteContext&, const ipc::ann::Im&) { return unavailable(); }
Written write_free_text(const WriteContext&, const ipc::ann::Tx&) { return unavailable(); }
Written write_shape(const WriteContext&, const ipc::ann::Sh&) { return unavailable(); }
Written write_measurement(const WriteContext&, const ipc::ann::Me&) { return unavailable(); }

}  // namespace kavro::pdf
