// Writing a document most of which no stage changed, without the object
// model's writer (which parses and writes every object again): the objects
// the model read, and those its objects now take from other documents, are
// written as the model holds them; every other object is copied from the
// file as it lies there, object streams whole where nothing in them changed.
// Only what the trailer reaches is written, so earlier revisions and objects
// nothing uses stay behind. The same writer writes a document wholly from the
// model, for the parts of a split.
#pragma once

#include <string>
#include <vector>

#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;
class StoredObjects;

// `read` (indexed by object number) marks the objects of the file the model
// read; `stored` was read from the file `doc` was parsed from.
Status write_copying_unread(PdfObjects& doc, const StoredObjects& stored, const std::vector<bool>& read,
                            const std::string& path);

// Every object the trailer reaches, as the model holds it, numbered anew in
// the order they are reached; all but streams packed into object streams
// compressed at zlib's `level`. The trailer keeps Root, Info and ID.
Status write_model_packed(PdfObjects& doc, const std::string& path, int level);

}  // namespace kavro::pdf
