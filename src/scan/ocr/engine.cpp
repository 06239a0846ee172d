#include "scan/ocr/engine.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "base/io.h"
#include "base/utf8.h"

namespace kavro::scan {
namespace {

// The runtime library lies in the stage's lib/, three levels above "ocr"
// (share/pdf-kavro/ocr).
std::string runtime_dir_of(const std::string& ocr_dir) { return ocr_dir + "/../../../lib"; }

// Largest dictionary read: the shipped one is about 26 KB.
constexpr std::uint64_t kMaxDictionaryBytes = 4 * 1024 * 1024;
// Largest table of accented words read: the shipped one is about 7 MB.
constexpr std::uint64_t kMaxAccentTableBytes = 64 * 1024 * 1024;

Result<RuntimeOutput> probe(const OcrModel& recognition, std::int64_t height) {
  Tensor input{std::vector<float>(static_cast<std::size_t>(3 * height * 64), 1.0F), {1, 3, height, 64}};
  return run_ocr_model(recognition, input);
}

// Probabilities on every step of the probe: each step's values within [0, 1]
// and summing to 1.
bool is_distribution(TensorView output) {
  const auto steps = static_cast<std::size_t>(output.shape[1]);
  const auto classes = static_cast<std::size_t>(output.shape[2]);
  if (steps == 0 || classes == 0) return false;
  for (std::size_t t = 0; t < steps; ++t) {
    double sum = 0;
    for (std::size_t k = 0; k < classes; ++k) {
      const float v = output.values[t * classes + k];
      if (!(v >= 0.0F && v <= 1.0F)) return false;
      sum += v;
    }
    if (std::fabs(sum - 1.0) > 0.01) return false;
  }
  return true;
}

std::string read_failure(const std::string& path, base::FileReadError error) {
  switch (error) {
    case base::FileReadError::unavailable:
      if (::access(path.c_str(), R_OK) != 0) return base::system_error_text(errno);
      return "pas un fichier ordinaire";
    case base::FileReadError::too_large:
      return "fichier trop grand";
    case base::FileReadError::io:
    case base::FileReadError::memory:
      break;
  }
  return "erreur de lecture";
}

Result<std::string> read_resource(const std::string& dir, std::string_view file_name, std::uint64_t max_bytes) {
  const std::string path = dir + "/" + std::string(file_name);
  auto text = base::read_regular_file(path, {.follow_links = true, .max_bytes = max_bytes});
  if (!text && text.error() == base::FileReadError::memory) return std::unexpected(EngineError::out_of_memory());
  if (!text) return std::unexpected(ocr_error(file_name, read_failure(path, text.error())));
  return std::move(*text);
}

}  // namespace

EngineError ocr_error(std::string_view label, std::string_view description) {
  std::string message = "OCR (";
  message.append(label).append(") : ").append(description);
  return EngineError::internal(std::move(message));
}

Result<RuntimeOutput> OcrModel::run(const Tensor& input, std::string_view stage, std::size_t dims) const {
  auto output = session_.run(input, dims);
  if (!output) return std::unexpected(ocr_error(stage, output.error()));
  return std::move(*output);
}

std::vector<std::string> dictionary_classes(std::string_view text) {
  std::vector<std::string> classes{std::string()};
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    classes.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  classes.emplace_back(" ");
  return classes;
}

Result<OcrModel> load_ocr_model(const std::string& dir, std::string_view file_name) {
  std::string path = dir + "/";
  path.append(file_name);
  auto session = RuntimeSession::open(runtime_dir_of(dir), path);
  if (!session) return std::unexpected(ocr_error(file_name, session.error()));
  return OcrModel(std::move(*session));
}

Result<RuntimeOutput> run_ocr_model(const OcrModel& recognition, const Tensor& input) {
  return recognition.run(input, "reconnaissance", 3);
}

Result<const OcrEngine*> ensure_ocr_engine(OcrContext& context) {
  if (context.engine) return &*context.engine;
  auto text = read_resource(context.dir, "dict.txt", kMaxDictionaryBytes);
  if (!text) return std::unexpected(text.error());
  if (!base::is_valid_utf8(*text)) return std::unexpected(ocr_error("dict.txt", "texte non UTF-8"));
  std::vector<std::string> classes = dictionary_classes(*text);

  auto detection = load_ocr_model(context.dir, "det.onnx");
  if (!detection) return std::unexpected(detection.error());
  auto recognition = load_ocr_model(context.dir, "rec.onnx");
  if (!recognition) return std::unexpected(recognition.error());

  auto output = probe(*recognition, 48);
  if (!output) output = probe(*recognition, 32);
  if (!output) return std::unexpected(output.error());
  const std::int64_t c = output->shape()[2];
  if (static_cast<std::size_t>(c) != classes.size()) {
    return std::unexpected(ocr_error("modèles", "le dictionnaire (" + std::to_string(classes.size() - 2) +
                                                    " caractères) ne correspond pas au modèle de reconnaissance (" +
                                                    std::to_string(c) + " classes)"));
  }
  // The confidence filter reads the outputs as probabilities: scores of
  // another kind would let every line through.
  if (output->shape()[0] < 1 || !is_distribution(output->view())) {
    return std::unexpected(
        ocr_error("modèles", "le modèle de reconnaissance ne donne pas de probabilités (sortie sans softmax)"));
  }
  auto table_text = read_resource(context.dir, "accents.txt", kMaxAccentTableBytes);
  if (!table_text) return std::unexpected(table_text.error());
  auto accents = AccentTable::parse(std::move(*table_text));
  if (!accents) return std::unexpected(ocr_error("accents.txt", "table des mots accentués illisible"));
  context.engine.emplace(
      OcrEngine{std::move(*detection), std::move(*recognition), std::move(classes), std::move(*accents)});
  return &*context.engine;
}

}  // namespace kavro::scan
