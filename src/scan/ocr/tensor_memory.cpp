#include "scan/ocr/tensor_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kavro::scan {
namespace {

// `length` bytes (a multiple of the huge page) starting on a huge page, so
// that the system can back all of it with huge pages; nullptr on failure.
void* map_huge(std::size_t length) {
  constexpr std::size_t kHuge = TensorMemory::kHugePage;
  const std::size_t over = length + kHuge;
  void* mapped = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(mapped);  // NOLINT(*-reinterpret-cast): its offset in a huge page
  const std::size_t head = (kHuge - at % kHuge) % kHuge;
  char* block = static_cast<char*>(mapped) + head;
  if (head > 0) ::munmap(mapped, head);
  ::munmap(block + length, kHuge - head);
  ::madvise(block, length, MADV_HUGEPAGE);  // advice only: 4 KiB pages where refused
  return block;
}

}  // namespace

TensorMemory::~TensorMemory() {
  give_back_kept();
  for (std::vector<void*>& blocks : cached_) {
    for (void* block : blocks) std::free(block);  // NOLINT(*-no-malloc,*-owning-memory): from posix_memalign
  }
}

// Sizes a quarter of a doubling apart from 64 bytes up: a block serves any
// request of its class, wasting at most a fifth of it.
int TensorMemory::size_class(std::size_t length) {
  int index = 0;
  for (std::size_t size = kHeader; size < length; size += std::max(kHeader, size / kStepsPerDoubling)) ++index;
  return index;
}

std::size_t TensorMemory::class_length(int index) {
  std::size_t size = kHeader;
  for (int i = 0; i < index; ++i) size += std::max(kHeader, size / kStepsPerDoubling);
  return size;
}

std::size_t TensorMemory::length_of(const void* block) { return static_cast<const Header*>(block)->length; }

void* TensorMemory::with_header(void* block, std::size_t length, Kind kind) {
  ::new (block) Header{length, kind};
  return static_cast<char*>(block) + kHeader;
}

void TensorMemory::unmap(const std::vector<void*>& blocks) {
  for (void* block : blocks) ::munmap(block, length_of(block));
}

void TensorMemory::begin_run() {
  const std::lock_guard lock(mutex_);
  ++runs_;
}

void TensorMemory::end_run() {
  std::vector<void*> unused;
  {
    const std::lock_guard lock(mutex_);
    if (--runs_ == 0) {
      unused.swap(spare_);
      spare_bytes_ = 0;
      most_used_ = used_;
    }
  }
  unmap(unused);
}

void TensorMemory::give_back_kept() {
  std::multimap<std::size_t, void*> kept;
  {
    const std::lock_guard lock(mutex_);
    kept.swap(kept_);
    kept_bytes_ = 0;
  }
  for (const auto& [length, block] : kept) ::munmap(block, length);
}

std::size_t TensorMemory::kept_bytes() const {
  const std::lock_guard lock(mutex_);
  return kept_bytes_;
}

// A large block of `length` bytes or up to an eighth more, past its header:
// a spare one of that size; else a spare one resized, keeping its pages (the
// smallest longer one, or the longest); else a new one.
void* TensorMemory::map_block(std::size_t length) {
  std::vector<void*> unused;
  void* resized = nullptr;
  {
    const std::lock_guard lock(mutex_);
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      const std::size_t have = length_of(*it), best_length = best == spare_.end() ? 0 : length_of(*best);
      if (best == spare_.end() || (have >= length ? best_length < length || have < best_length : have > best_length)) {
        best = it;
      }
    }
    if (best != spare_.end()) {
      resized = *best;
      spare_.erase(best);
      spare_bytes_ -= length_of(resized);
      const std::size_t have = length_of(resized);
      if (have >= length && have - length <= length / 8) {
        used_ += have;
        most_used_ = std::max(most_used_, used_);
        return static_cast<char*>(resized) + kHeader;
      }
    }
    used_ += length;
    most_used_ = std::max(most_used_, used_);
    auto kept = spare_.begin();
    for (; kept != spare_.end() && used_ + spare_bytes_ > most_used_; ++kept) spare_bytes_ -= length_of(*kept);
    try {
      unused.assign(spare_.begin(), kept);
    } catch (const std::bad_alloc&) {
      kept = spare_.begin();  // none given back: the peak may grow by this block
    }
    spare_.erase(spare_.begin(), kept);
  }
  unmap(unused);
  if (resized != nullptr) {
    void* block = ::mremap(resized, length_of(resized), length, MREMAP_MAYMOVE);
    if (block != MAP_FAILED) {
      ::madvise(block, length, MADV_HUGEPAGE);
      return with_header(block, length, Kind::mapped);
    }
    ::munmap(resized, length_of(resized));
  }
  void* block = map_huge(length);
  if (block == nullptr) {
    const std::lock_guard lock(mutex_);
    used_ -= length;
    return nullptr;
  }
  return with_header(block, length, Kind::mapped);
}

void TensorMemory::unmap_block(void* block) {
  const std::size_t length = length_of(block);
  {
    const std::lock_guard lock(mutex_);
    used_ -= length;
    if (runs_ > 0) {
      try {
        spare_.push_back(block);
        spare_bytes_ += length;
        return;
      } catch (const std::bad_alloc&) {
        // Not kept: unmapped below.
      }
    }
  }
  ::munmap(block, length);
}

// The smallest kept block of at least `length` bytes, else a new one.
void* TensorMemory::kept_block(std::size_t length) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = kept_.lower_bound(length); it != kept_.end()) {
      void* block = it->second;
      kept_bytes_ -= it->first;
      kept_.erase(it);
      return static_cast<char*>(block) + kHeader;
    }
  }
  void* block = map_huge(length);
  return block == nullptr ? nullptr : with_header(block, length, Kind::kept);
}

void TensorMemory::keep_block(void* block) {
  const std::size_t length = length_of(block);
  {
    const std::lock_guard lock(mutex_);
    try {
      kept_.emplace(length, block);
      kept_bytes_ += length;
      return;
    } catch (const std::bad_alloc&) {
      // Not kept: unmapped below.
    }
  }
  ::munmap(block, length);
}

void* TensorMemory::heap_block(std::size_t length) {
  const int index = size_class(length);
  {
    const std::lock_guard lock(mutex_);
    std::vector<void*>& cached = cached_[static_cast<std::size_t>(index)];
    if (!cached.empty()) {
      void* block = cached.back();
      cached.pop_back();
      cached_bytes_ -= class_length(index);
      return static_cast<char*>(block) + kHeader;
    }
  }
  void* block = nullptr;
  if (::posix_memalign(&block, kAlignment, class_length(index)) != 0) return nullptr;
  return with_header(block, class_length(index), Kind::heap);
}

void TensorMemory::free_heap_block(void* block) {
  const std::size_t length = length_of(block);
  {
    const std::lock_guard lock(mutex_);
    if (cached_bytes_ + length <= kCachedBytes) {
      try {
        cached_[static_cast<std::size_t>(size_class(length))].push_back(block);
        cached_bytes_ += length;
        return;
      } catch (const std::bad_alloc&) {
        // Not kept: freed below.
      }
    }
  }
  std::free(block);  // NOLINT(*-no-malloc,*-owning-memory): from posix_memalign
}

void* TensorMemory::allocate(std::size_t size) {
  if (size > SIZE_MAX - kHeader - 2 * kHugePage) return nullptr;
  const std::size_t length = size + kHeader;
  const std::size_t huge_pages = (length + kHugePage - 1) / kHugePage * kHugePage;
  if (length >= kMappedFrom) return map_block(huge_pages);
  if (length >= kKeptFrom) return kept_block(huge_pages);
  return heap_block(length);
}

void TensorMemory::release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  switch (static_cast<const Header*>(block)->kind) {
    case Kind::mapped:
      unmap_block(block);
      return;
    case Kind::kept:
      keep_block(block);
      return;
    case Kind::heap:
      free_heap_block(block);
      return;
  }
}

TensorMemory& process_tensor_memory() {
  static TensorMemory memory;
  return memory;
}

}  // namespace kavro::scan
