// Work arrays of the Fortran array entries: 32 elements in place, exactly count from the heap
// beyond; ok() is false when the heap had none.
#pragma once

#include <cstddef>
#include <new>

template <typename T>
class MPIR_F_work {
 public:
  explicit MPIR_F_work(int count) : fixed_{}, data_(fixed_) {
    if (count > 32) data_ = new (std::nothrow) T[static_cast<std::size_t>(count)]();
  }
  ~MPIR_F_work() {
    if (data_ != fixed_) delete[] data_;
  }
  MPIR_F_work(const MPIR_F_work &) = delete;
  MPIR_F_work &operator=(const MPIR_F_work &) = delete;
  T *data() const { return data_; }
  bool ok() const { return data_ != nullptr; }

 private:
  T fixed_[32];
  T *data_;
};
