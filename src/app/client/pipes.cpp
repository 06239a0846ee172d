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
  const auto got = reader_.read_some(fd_.get(), buffer, size);
  if (!got) return std::unexpected("lecture : " + system_error_text(got.error()));
  return *got;
}

}  // namespace kavro::app
