#include "scan/ocr/runtime.h"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "scan/ocr/tensor_memory.h"

namespace kavro::scan {
namespace {

// ---- The runtime's C interface, as far as we use it. The function table is
// reached through OrtGetApiBase; entries are addressed by their position in
// the documented table of API version 1 onwards (positions never change).
struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct MemoryInfo;
struct Value;
struct TensorTypeAndShapeInfo;
struct Allocator {
  std::uint32_t version;
  void* (*alloc)(Allocator*, std::size_t);
  void (*free)(Allocator*, void*);
  const MemoryInfo* (*info)(const Allocator*);
};

constexpr std::uint32_t kApiVersion = 8;  // every entry below is in version 8
constexpr int kLoggingError = 3;          // warnings would reach stderr, the engine's crash channel
constexpr int kDeviceAllocator = 0;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;
constexpr int kTypeTensor = 1;
constexpr int kElementFloat = 1;

struct ApiBase {
  const void* (*get_api)(std::uint32_t version);
  const char* (*get_version_string)();
};

// Positions in the function table.
enum Entry : std::size_t {
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kDisableMemPattern = 17,
  kSetIntraOpNumThreads = 24,
  kSetInterOpNumThreads = 25,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorTypeAndShape = 65,
  kGetValueType = 67,
  kCreateCpuMemoryInfo = 69,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  kAddSessionConfigEntry = 130,
  kRegisterAllocator = 176,
};

struct Api {
  const void* const* table = nullptr;
  Env* env = nullptr;

  template <class F>
  F entry(Entry e) const {
    return reinterpret_cast<F>(
        const_cast<void*>(table[e]));  // NOLINT(*-reinterpret-cast,*-const-cast): C table of entries
  }

  // The message of a failed call, the status freed; empty for success.
  std::string take(Status* status) const {
    if (status == nullptr) return {};
    std::string message = entry<const char* (*)(const Status*)>(kGetErrorMessage)(status);
    entry<void (*)(Status*)>(kReleaseStatus)(status);
    if (message.empty()) message = "erreur inconnue";
    return message;
  }
};

// The process's tensor memory as the runtime's allocator, which sees only
// `allocator`, our first member.
struct SharedAllocator {
  Allocator allocator{kApiVersion, &allocate, &release, &describe};
  MemoryInfo* info = nullptr;

  static TensorMemory& memory() { return process_tensor_memory(); }
  static void* allocate(Allocator*, std::size_t size) { return memory().allocate(size); }
  static void release(Allocator*, void* pointer) { memory().release(pointer); }
  static const MemoryInfo* describe(const Allocator* self) {
    return reinterpret_cast<const SharedAllocator*>(self)->info;  // NOLINT(*-reinterpret-cast): our first member
  }
};

SharedAllocator& shared_allocator() {
  static SharedAllocator allocator;
  return allocator;
}

// Registered once for the whole process: the sessions find it in the
// environment.
std::string share_tensor_memory(const Api& api) {
  SharedAllocator& memory = shared_allocator();
  std::string error = api.take(api.entry<Status* (*)(int, int, MemoryInfo**)>(kCreateCpuMemoryInfo)(
      kDeviceAllocator, kMemTypeDefault, &memory.info));
  if (!error.empty()) return error;
  return api.take(api.entry<Status* (*)(Env*, Allocator*)>(kRegisterAllocator)(api.env, &memory.allocator));
}

struct Loaded {
  std::string error;
  Api api;
};

// The library and its environment live for the rest of the process: loaded
// once per engine, the first time a model is.
const Loaded& runtime(const std::string& runtime_dir) {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [&] {
    void* library = ::dlopen((runtime_dir + "/libonnxruntime.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = ::dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      loaded.error = std::string("bibliothèque introuvable (") + (why != nullptr ? why : "") + ")";
      return;
    }
    auto get_base =
        reinterpret_cast<const ApiBase* (*)()>(::dlsym(library, "OrtGetApiBase"));  // NOLINT(*-reinterpret-cast): dlsym
    const ApiBase* base = get_base != nullptr ? get_base() : nullptr;
    const void* table = base != nullptr ? base->get_api(kApiVersion) : nullptr;
    if (table == nullptr) {
      loaded.error = "version de la bibliothèque non prise en charge";
      return;
    }
    Api api{static_cast<const void* const*>(table), nullptr};
    Env* env = nullptr;
    std::string error =
        api.take(api.entry<Status* (*)(int, const char*, Env**)>(kCreateEnv)(kLoggingError, "kavro", &env));
    if (!error.empty()) {
      loaded.error = std::move(error);
      return;
    }
    api.env = env;
    error = share_tensor_memory(api);
    if (!error.empty()) {
      loaded.error = std::move(error);
      return;
    }
    loaded.api = api;
  });
  return loaded;
}

const Api* api_ = nullptr;

}  // namespace

RuntimeOutput::RuntimeOutput(RuntimeOutput&& other) noexcept
    : value_(std::exchange(other.value_, nullptr)),
      values_(std::exchange(other.values_, {})),
      shape_(std::move(other.shape_)) {}

RuntimeOutput& RuntimeOutput::operator=(RuntimeOutput&& other) noexcept {
  if (this != &other) {
    RuntimeOutput old(std::move(*this));
    value_ = std::exchange(other.value_, nullptr);
    values_ = std::exchange(other.values_, {});
    shape_ = std::move(other.shape_);
  }
  return *this;
}

RuntimeOutput::~RuntimeOutput() {
  if (value_ != nullptr) api_->entry<void (*)(Value*)>(kReleaseValue)(static_cast<Value*>(value_));
}

RuntimeSession::RuntimeSession(RuntimeSession&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      input_name_(std::move(other.input_name_)),
      output_name_(std::move(other.output_name_)) {}

RuntimeSession& RuntimeSession::operator=(RuntimeSession&& other) noexcept {
  if (this != &other) {
    RuntimeSession old(std::move(*this));
    session_ = std::exchange(other.session_, nullptr);
    input_name_ = std::move(other.input_name_);
    output_name_ = std::move(other.output_name_);
  }
  return *this;
}

RuntimeSession::~RuntimeSession() {
  if (api_ == nullptr) return;
  if (session_ != nullptr) api_->entry<void (*)(Session*)>(kReleaseSession)(static_cast<Session*>(session_));
}

std::expected<RuntimeSession, std::string> RuntimeSession::open(const std::string& runtime_dir,
                                                                const std::string& path) {
  const Loaded& loaded = runtime(runtime_dir);
  if (!loaded.error.empty()) return std::unexpected(loaded.error);
  const Api& api = loaded.api;
  api_ = &loaded.api;

  SessionOptions* options = nullptr;
  std::string error = api.take(api.entry<Status* (*)(SessionOptions**)>(kCreateSessionOptions)(&options));
  if (!error.empty()) return std::unexpected(error);
  struct FreeOptions {
    const Api& api;
    SessionOptions* options;
    ~FreeOptions() { api.entry<void (*)(SessionOptions*)>(kReleaseSessionOptions)(options); }
  } free_options{api, options};
  // One thread a run, which never spins: callers run several at once, and a
  // pool of the runtime's own stalls at every operator on a busy machine.
  for (auto [entry, count] : std::array{std::pair{kSetIntraOpNumThreads, 1}, std::pair{kSetInterOpNumThreads, 1}}) {
    error = api.take(api.entry<Status* (*)(SessionOptions*, int)>(entry)(options, count));
    if (!error.empty()) return std::unexpected(error);
  }
  // The process's tensor memory, taken tensor by tensor as a run needs it:
  // a planned block for the whole run would hold the run's peak throughout.
  error = api.take(api.entry<Status* (*)(SessionOptions*)>(kDisableMemPattern)(options));
  for (auto [key, value] :
       std::array{std::pair{"session.use_env_allocators", "1"}, std::pair{"session.intra_op.allow_spinning", "0"},
                  std::pair{"session.inter_op.allow_spinning", "0"}}) {
    if (!error.empty()) break;
    error = api.take(
        api.entry<Status* (*)(SessionOptions*, const char*, const char*)>(kAddSessionConfigEntry)(options, key, value));
  }
  if (!error.empty()) return std::unexpected(error);

  RuntimeSession result;
  Session* session = nullptr;
  error = api.take(api.entry<Status* (*)(const Env*, const char*, const SessionOptions*, Session**)>(kCreateSession)(
      api.env, path.c_str(), options, &session));
  if (!error.empty()) return std::unexpected(error);
  result.session_ = session;

  Allocator* allocator = nullptr;
  error = api.take(api.entry<Status* (*)(Allocator**)>(kGetAllocatorWithDefaultOptions)(&allocator));
  if (!error.empty()) return std::unexpected(error);
  for (auto [entry, name] : std::array{std::pair{kSessionGetInputName, &result.input_name_},
                                       std::pair{kSessionGetOutputName, &result.output_name_}}) {
    char* text = nullptr;
    error = api.take(
        api.entry<Status* (*)(const Session*, std::size_t, Allocator*, char**)>(entry)(session, 0, allocator, &text));
    if (!error.empty()) return std::unexpected(error);
    *name = text;
    allocator->free(allocator, text);
  }
  return result;
}

std::expected<RuntimeOutput, std::string> RuntimeSession::run(const Tensor& input, std::size_t dims) const {
  const Api& api = *api_;
  MemoryInfo* memory = nullptr;
  std::string error = api.take(
      api.entry<Status* (*)(int, int, MemoryInfo**)>(kCreateCpuMemoryInfo)(kArenaAllocator, kMemTypeDefault, &memory));
  if (!error.empty()) return std::unexpected(error);
  Value* in = nullptr;
  // The runtime reads the buffer and never writes it.
  error = api.take(
      api.entry<Status* (*)(const MemoryInfo*, void*, std::size_t, const std::int64_t*, std::size_t, int, Value**)>(
          kCreateTensorWithDataAsOrtValue)(
          memory, const_cast<float*>(input.values.data()),  // NOLINT(*-const-cast): input only
          input.values.size() * sizeof(float), input.shape.data(), input.shape.size(), kElementFloat, &in));
  api.entry<void (*)(MemoryInfo*)>(kReleaseMemoryInfo)(memory);
  if (!error.empty()) return std::unexpected(error);

  const char* input_names[] = {input_name_.c_str()};
  const char* output_names[] = {output_name_.c_str()};
  const Value* inputs[] = {in};
  Value* out = nullptr;
  process_tensor_memory().begin_run();
  error = api.take(api.entry<Status* (*)(Session*, const void*, const char* const*, const Value* const*, std::size_t,
                                         const char* const*, std::size_t, Value**)>(kRun)(
      static_cast<Session*>(session_), nullptr, input_names, inputs, 1, output_names, 1, &out));
  process_tensor_memory().end_run();
  api.entry<void (*)(Value*)>(kReleaseValue)(in);
  if (!error.empty()) return std::unexpected(error);
  RuntimeOutput result;
  result.value_ = out;

  int kind = 0;
  error = api.take(api.entry<Status* (*)(const Value*, int*)>(kGetValueType)(out, &kind));
  if (!error.empty()) return std::unexpected(error);
  if (kind != kTypeTensor) return std::unexpected("sortie de type " + std::to_string(kind) + ", tenseur attendu");
  TensorTypeAndShapeInfo* info = nullptr;
  error = api.take(api.entry<Status* (*)(const Value*, TensorTypeAndShapeInfo**)>(kGetTensorTypeAndShape)(out, &info));
  if (!error.empty()) return std::unexpected(error);
  int element = 0;
  std::size_t count = 0;
  error = api.take(api.entry<Status* (*)(const TensorTypeAndShapeInfo*, int*)>(kGetTensorElementType)(info, &element));
  if (error.empty()) {
    error = api.take(
        api.entry<Status* (*)(const TensorTypeAndShapeInfo*, std::size_t*)>(kGetDimensionsCount)(info, &count));
  }
  if (error.empty()) {
    result.shape_.resize(count);
    error = api.take(api.entry<Status* (*)(const TensorTypeAndShapeInfo*, std::int64_t*, std::size_t)>(kGetDimensions)(
        info, result.shape_.data(), count));
  }
  api.entry<void (*)(TensorTypeAndShapeInfo*)>(kReleaseTensorTypeAndShapeInfo)(info);
  if (!error.empty()) return std::unexpected(error);
  if (element != kElementFloat) {
    return std::unexpected("type d'élément " + std::to_string(element) + ", float (1) attendu");
  }
  if (count != dims) {
    return std::unexpected(std::to_string(count) + " dimensions, " + std::to_string(dims) + " attendues");
  }
  std::size_t total = 1;
  for (std::int64_t d : result.shape_) {
    if (d < 0) return std::unexpected(std::string("dimension négative"));
    total *= static_cast<std::size_t>(d);
  }
  void* data = nullptr;
  error = api.take(api.entry<Status* (*)(Value*, void**)>(kGetTensorMutableData)(out, &data));
  if (!error.empty()) return std::unexpected(error);
  result.values_ = {static_cast<const float*>(data), total};
  return result;
}

}  // namespace kavro::scan
