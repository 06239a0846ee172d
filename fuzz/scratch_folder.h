// A fresh folder for the files of a target whose reader or writer needs a
// real path (an extension that chooses the converter, a file that must not
// exist yet); removed with everything in it when the run ends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/io.h"
#include "base/unique_fd.h"

namespace kavro::fuzz {

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavro-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    folder_ = std::move(folder);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of `name` in the folder, nothing there.
  std::string fresh(std::string_view name) const {
    std::string path = folder_ + "/" + std::string(name);
    ::unlink(path.c_str());
    return path;
  }

  // `name` in the folder holding `bytes`.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string path = folder_ + "/" + std::string(name);
    const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || !base::write_all(fd.get(), bytes)) std::abort();
    return path;
  }

 private:
  std::string folder_;
};

}  // namespace kavro::fuzz
