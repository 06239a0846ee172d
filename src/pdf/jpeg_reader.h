// The one way the engine opens a JPEG for decoding, whoever decodes it: the
// errors jump back to the caller (jpeg_errors.h), the decoder's own memory is
// capped, no marker is kept (APPn and COM segments are skipped unread; the
// decoder still notes Adobe's marker itself), and a progressive file may have
// only so many scans, each of which costs a pass over the whole image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/jpeg_errors.h"

namespace kavro::pdf {

// Encoders write about ten scans; libjpeg-turbo's own fuzzing stops at 500.
inline constexpr int kMaxJpegScans = 100;

class JpegReader {
 public:
  JpegReader();
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // To be called right after setjmp(errors.jump) returned 0, in the frame
  // that decodes: creates the decoder over `bytes` (which must outlive it)
  // with its memory capped at `max_memory` bytes.
  void open(std::string_view bytes, std::uint64_t max_memory);

  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};

 private:
  jpeg_progress_mgr progress_{};
};

// Whether the decoder reads four channels (CMYK, or YCCK turned into CMYK)
// from the header it read.
bool has_cmyk_channels(const jpeg_decompress_struct& cinfo);

// `pixels` CMYK samples as libjpeg gives them to RGB, without a colour
// profile. Adobe writes CMYK inverted (0 is full ink), which its marker says.
void cmyk_to_rgb(const unsigned char* cmyk, unsigned char* rgb, std::size_t pixels, bool inverted);

}  // namespace kavro::pdf
