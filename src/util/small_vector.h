// A vector with a fixed inline capacity and no heap use, for the short lists of hot loops
// (grid moves of a search position, colliders of a segment). REQUIRES: T is default-constructible
// and trivially cheap to copy; pushing beyond N is a broken invariant.
#pragma once

#include <array>
#include <cstddef>

#include "util/error.h"

namespace corvane {

template <typename T, std::size_t N>
class SmallVector {
 public:
  void push_back(const T& value) {
    if (size_ == N) invariant_failure("SmallVector capacity exceeded");
    items_[size_++] = value;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  void clear() { size_ = 0; }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

}  // namespace corvane
