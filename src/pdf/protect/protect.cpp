#include "pdf/protect/protect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>
#include <stdexcept>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// qpdf draws the file key from its random-data provider as the first thing it
// asks for; this provider hands it the caller's key then, and passes every
// later request (salts, initialisation vectors) to the provider it replaced.
// Anything else first means the key would not be ours: refused.
class KeyProvider final : public RandomDataProvider {
 public:
  explicit KeyProvider(std::span<const std::uint8_t> key) : key_(key), previous_(QUtil::getRandomDataProvider()) {
    QUtil::setRandomDataProvider(this);
  }
  ~KeyProvider() override { QUtil::setRandomDataProvider(previous_); }
  KeyProvider(const KeyProvider&) = delete;
  KeyProvider& operator=(const KeyProvider&) = delete;

  void provideRandomData(unsigned char* data, size_t len) override {
    if (!given_) {
      if (len != key_.size()) {
        refused_ = true;
        throw std::runtime_error("unexpected first random request");
      }
      std::copy(key_.begin(), key_.end(), data);
      given_ = true;
      return;
    }
    previous_->provideRandomData(data, len);
  }
  bool key_used() const { return given_ && !refused_; }
  bool refused() const { return refused_; }

 private:
  std::span<const std::uint8_t> key_;
  RandomDataProvider* previous_;
  bool given_ = false;
  bool refused_ = false;
};

}  // namespace

Status protect_document(const std::string& source, const std::string& tmp, const std::string& user,
                        const std::string& owner, std::span<const std::uint8_t> key) {
  if (user.empty() || base::utf8_char_count(user) > kMaxPasswordChars) return fail(ErrorCode::bad_password);
  if (base::utf8_char_count(owner) > kMaxPasswordChars || key.size() != kFileKeyBytes)
    return fail(ErrorCode::bad_password);
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());

  const auto owner_prepared = base::saslprep(owner.empty() ? user : owner);
  const auto user_prepared = base::saslprep(user);
  if (!owner_prepared || !user_prepared) return fail(ErrorCode::unsupported);

  bool handler_failed = false;
  Status written;
  {
    KeyProvider provider(key);
    WriteForm form;
    form.setup = [&](QPDFWriter& writer) {
      try {
        writer.setR6EncryptionParameters(user_prepared->c_str(), owner_prepared->c_str(), /*accessibility*/ true,
                                         /*extract*/ true, /*assemble*/ false, /*annotate and form*/ false,
                                         /*form filling*/ false, /*modify other*/ false, qpdf_r3p_full,
                                         /*encrypt metadata*/ true);
      } catch (...) {
        handler_failed = true;
        throw;
      }
      if (!provider.key_used()) {
        handler_failed = true;
        throw std::runtime_error("file key not taken");
      }
    };
    written = write_pdf_objects(*doc, tmp, form);
    if (provider.refused()) handler_failed = true;
  }
  if (!written) return handler_failed ? fail(ErrorCode::unsupported) : fail_as_io(std::move(written.error()));
  return {};
}

Status verify_protected(const std::string& tmp, const std::string& user, std::uint16_t expected_pages,
                        const std::string& out) {
  {
    auto reopened = open_with_pdfium(tmp, user);
    if (!reopened || page_count(*reopened) != expected_pages) return fail(ErrorCode::corrupted);
  }
  return move_into_place(tmp, out);
}

Status run_protect(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                   const std::string& user, const std::string& owner, std::span<const std::uint8_t> key) {
  const std::string tmp = temp_sibling_path(out, "lock");
  Status result = protect_document(source, tmp, user, owner, key);
  if (result) result = verify_protected(tmp, user, expected_pages, out);
  if (!result) ::unlink(tmp.c_str());
  return result;
}

Status run_unprotect(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                     const std::optional<std::string>& password) {
  return write_verified(out, expected_pages, [&](const std::string& tmp) -> Status {
    if (source.find('\0') != std::string::npos) return fail(ErrorCode::io);
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return fail(ErrorCode::io);
    if (!S_ISREG(info.st_mode)) return fail(ErrorCode::unsupported);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxInputFileBytes) return fail(EngineError::too_large(kLabelFileSize));
    base::UniqueFd file = base::open_regular_file(source);
    if (!file) return fail(ErrorCode::unsupported);
    // A source recorded without a password is read with the empty one.
    auto doc = read_pdf_objects(file.release(), size, LoadSettings{password.value_or(std::string())});
    if (!doc) {
      if (doc.error().kind == ModelError::Kind::password) return fail(ErrorCode::bad_password);
      return fail(model_load_error(doc.error(), ErrorCode::unsupported));
    }
    WriteForm form;
    form.setup = [](QPDFWriter& writer) { writer.setPreserveEncryption(false); };
    if (auto written = write_pdf_objects(*doc, tmp, form); !written) return fail_as_io(std::move(written.error()));
    return {};
  });
}

}  // namespace kavro::pdf
