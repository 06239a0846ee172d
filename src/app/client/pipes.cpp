#include "app/client/pipes.h"

#include <algorithm>
#include <cstring>

namespace kavro::app {

std::expected<void, std::string> FdRequestSink::write_all(std::string_view bytes) {
  const auto written = base::write_all(fd_.get(), bytes, calls_);
  if (written) return {};
  if (written.error() == 0) return std::unexpected(std::string("écriture : aucun octet accepté"));
  return std::unexpected("écriture : " + system_error_text(written.error()));
}

std::expected<std::size_t, std::string> FdReplySource::read_some(char* buffer, std::size_t size) {
  if (begin_ == end_) {
    const auto got = base::read_some(fd_.get(), buffer_, sizeof buffer_, calls_);
    if (!got) return std::unexpected("lecture : " + system_error_text(got.error()));
    if (*got == 0) return 0;
    begin_ = 0;
    end_ = *got;
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_ + begin_, n);
  begin_ += n;
  return n;
}

}  // namespace kavro::app
