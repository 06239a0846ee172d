// Whole pages replaced by one picture each (the enhanced scans), and the
// structure that goes with the pages they replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/annot/helpers.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// At most this many pages replaced in one write: each holds a full-page
// image in memory.
inline constexpr std::size_t kMaxPageImages = 50;
inline constexpr const char* kLabelPageImages = "pages biffées";

// A complete JPEG file of three 8-bit components showing the page as
// displayed (rotation applied); `page` counted from 0.
struct PageJpeg {
  std::string jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t page = 0;
};

// The page map's entry for each image's page, in order; missing pages are
// skipped, duplicates kept.
std::vector<ipc::ObjectRef> pages_for_images(const std::vector<PageJpeg>& images, const PageMap& pages);

// Every reference in the Annots arrays of the given pages, in order. Never fails.
std::vector<ipc::ObjectRef> collect_page_annotation_ids(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages);

Status replace_page_with_image(PdfObjects& doc, const PageMap& pages, const PageJpeg& image);

// Mode 1 after page replacement, 0 from the zone clean-up. Never fails.
void drop_replaced_page_structure(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages,
                                  const std::vector<ipc::ObjectRef>& removed_annotations, int mode);

}  // namespace kavro::pdf
