// Text recognition models: the detection and recognition networks and the
// character dictionary of the "ocr" resource directory, loaded once per
// engine process through the neural-network runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/result.h"
#include "scan/ocr/accents.h"
#include "scan/ocr/runtime.h"

namespace kavro::scan {

// internal "OCR (`label`) : `description`".
EngineError ocr_error(std::string_view label, std::string_view description);

// One loaded network (a runtime session); owns its session.
class OcrModel {
 public:
  explicit OcrModel(RuntimeSession session) : session_(std::move(session)) {}

  // Runs the first input to the first output, which must be a float tensor
  // of `dims` dimensions; errors are "OCR (`stage`) : ...".
  [[nodiscard]] Result<RuntimeOutput> run(const Tensor& input, std::string_view stage, std::size_t dims) const;

 private:
  RuntimeSession session_;
};

struct OcrEngine {
  OcrModel detection;
  OcrModel recognition;
  // Index 0 the CTC blank (""), then one entry per dictionary line, then " ".
  std::vector<std::string> classes;
  // The accented words put back on what the model reads.
  AccentTable accents;
};

// Per engine process; the engine stays loaded once it is.
struct OcrContext {
  std::string dir;  // the "ocr" resource directory
  std::optional<OcrEngine> engine;
};

// The context's engine, loaded on first use. Errors are internal
// "OCR (dict.txt|det.onnx|rec.onnx|reconnaissance|modèles|accents.txt) : ..."; a failure
// leaves the context without an engine. The pointer lives as long as `context`.
Result<const OcrEngine*> ensure_ocr_engine(OcrContext& context);

// "det.onnx" or "rec.onnx" from `dir`; errors labelled with the file name.
Result<OcrModel> load_ocr_model(const std::string& dir, std::string_view file_name);

// The recognition model on [1, 3, H, W]; its [N, T, C] output.
Result<RuntimeOutput> run_ocr_model(const OcrModel& recognition, const Tensor& input);

// Dictionary text to classes: blank, one per line ("\r" trimmed at the end),
// then " ".
std::vector<std::string> dictionary_classes(std::string_view text);

}  // namespace kavro::scan
