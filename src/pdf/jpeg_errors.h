// libjpeg's error handling turned into a jump back to the caller: the first
// error formats its message and longjmps to `jump`; warnings are silent.
// Callers set the jump with setjmp and keep nothing with a destructor alive
// between it and the calls that can jump.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace kavro::pdf {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo);
void jpeg_quiet(j_common_ptr cinfo);

// Points cinfo->err at `errors` with the two handlers above.
template <typename Info>
void use_jpeg_errors(Info& cinfo, JpegErrors& errors) {
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.output_message = jpeg_quiet;
}

}  // namespace kavro::pdf
