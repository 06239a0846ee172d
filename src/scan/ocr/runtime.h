// The neural-network runtime, loaded at run time from the shared library we
// ship; only the entries the models need are declared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/result.h"

namespace kavro::scan {

using pdf::EngineError;
using pdf::Result;

// A 32-bit float tensor, row-major.
struct Tensor {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};

// A float tensor read where it lies: in a Tensor or in a model's answer.
struct TensorView {
  std::span<const float> values;
  std::span<const std::int64_t> shape;

  TensorView(std::span<const float> v, std::span<const std::int64_t> s) : values(v), shape(s) {}
  TensorView(const Tensor& tensor)  // NOLINT(google-explicit-constructor): a view of it, as of a vector
      : values(tensor.values), shape(tensor.shape) {}
};

// A model's answer, read in the runtime's own memory: a line's answer is
// megabytes, and copying it cost as much as decoding it. Moves only.
class RuntimeOutput {
 public:
  RuntimeOutput() = default;
  RuntimeOutput(const RuntimeOutput&) = delete;
  RuntimeOutput& operator=(const RuntimeOutput&) = delete;
  RuntimeOutput(RuntimeOutput&& other) noexcept;
  RuntimeOutput& operator=(RuntimeOutput&& other) noexcept;
  ~RuntimeOutput();

  [[nodiscard]] TensorView view() const { return {values_, shape_}; }
  [[nodiscard]] const std::vector<std::int64_t>& shape() const { return shape_; }

 private:
  friend class RuntimeSession;
  void* value_ = nullptr;  // the runtime's, freed with it
  std::span<const float> values_;
  std::vector<std::int64_t> shape_;
};

// A loaded model; moves only, frees its session.
class RuntimeSession {
 public:
  RuntimeSession() = default;
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;
  RuntimeSession(RuntimeSession&& other) noexcept;
  RuntimeSession& operator=(RuntimeSession&& other) noexcept;
  ~RuntimeSession();

  // The model file at `path`. Each run takes one thread, the caller's; its
  // tensors come from process_tensor_memory(). The error is the runtime's
  // description.
  static std::expected<RuntimeSession, std::string> open(const std::string& runtime_dir, const std::string& path);

  // First input to first output; several threads may run at once. On
  // failure the runtime's description; an output that is not a float tensor
  // of `dims` dimensions is described too.
  std::expected<RuntimeOutput, std::string> run(const Tensor& input, std::size_t dims) const;

 private:
  void* session_ = nullptr;
  std::string input_name_, output_name_;
};

}  // namespace kavro::scan
