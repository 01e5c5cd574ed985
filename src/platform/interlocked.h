// Interlocked increment: an atomic add of one that returns the new value.
#pragma once

#include <atomic>

#include "platform/win_types.h"

inline LONG InterlockedIncrement(volatile LONG *target) {
  return std::atomic_ref<LONG>(*const_cast<LONG *>(target)).fetch_add(1) + 1;
}
