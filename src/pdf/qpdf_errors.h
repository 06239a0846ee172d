// The one place where what qpdf throws becomes one of our errors. Every call
// into qpdf that can fail catches everything and hands it here.
#pragma once

#include <exception>
#include <string>

#include "pdf/result.h"

namespace kavro::pdf {

struct QpdfFailure {
  enum class Kind {
    damaged,   // qpdf refused the file or an object in it
    password,  // an encrypted file opened without its password
    system,    // a read or write of the operating system failed
    memory,    // memory ran out
  };
  Kind kind;
  std::string text;      // qpdf's message
  int system_error = 0;  // errno, for a system failure
};

// What `thrown` (an exception caught from qpdf) means.
QpdfFailure classify_qpdf_failure(const std::exception_ptr& thrown);

// The reply for a failed qpdf call: a system failure is `io` (saying so for a
// full disk), memory running out is `EngineError::out_of_memory()`, and
// anything else (a damaged or unexpected document) is `unsupported`.
EngineError qpdf_error(const std::exception_ptr& thrown);

}  // namespace kavro::pdf
