/*
 * Rethrows a caught exception to sort it by type into a QpdfFailure, then turns that failure's
 * kind into an EngineError.
 */
#include "pdf/qpdf_errors.h"

#include <new>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

namespace kavro::pdf {

QpdfFailure classify_qpdf_failure(const std::exception_ptr& thrown) {
  try {
    // `thrown` must hold an exception: rethrowing a null pointer is undefined.
    std::rethrow_exception(thrown);
  } catch (const QPDFExc& e) {
    return {e.getErrorCode() == qpdf_e_password ? QpdfFailure::Kind::password : QpdfFailure::Kind::damaged, e.what()};
  } catch (const QPDFSystemError& e) {
    return {QpdfFailure::Kind::system, e.what(), e.getErrno()};
  } catch (const std::bad_alloc&) {
    return {QpdfFailure::Kind::memory, "out of memory"};
  } catch (const std::exception& e) {
    // The three types above derive from std::exception, so this handler must stay below them, or
    // their kinds and the errno would be lost.
    return {QpdfFailure::Kind::damaged, e.what()};
  } catch (...) {
    return {QpdfFailure::Kind::damaged, "unknown exception"};
  }
}

EngineError qpdf_error(const std::exception_ptr& thrown) {
  const QpdfFailure failure = classify_qpdf_failure(thrown);
  switch (failure.kind) {
    case QpdfFailure::Kind::system:
      return EngineError::io_failure(failure.system_error);
    case QpdfFailure::Kind::memory:
      return EngineError::out_of_memory();
    // Both kinds give the same error and the text is dropped; only classify_qpdf_failure tells
    // them apart.
    case QpdfFailure::Kind::damaged:
    case QpdfFailure::Kind::password:
      break;
  }
  return EngineError::of(ErrorCode::unsupported);
}

}  // namespace kavro::pdf
