#include "mpi/coll/reduce_buffer.h"

#include <algorithm>
#include <cstdint>

#include "mpi/datatype/datatype.h"
#include "mpi/datatype/scratch.h"

namespace {

// The bytes that data touches, relative to an element's address.
struct Bounds {
  bool any = false;
  MPI_Aint lo = 0;
  MPI_Aint hi = 0;
};

bool data_bounds(const MPIR_Datatype *type, Bounds *out);

// Adds n elements of type at base, base + step, ...; false on overflow.
bool add_run(Bounds *bounds, const MPIR_Datatype *type, MPI_Aint base, MPI_Aint step, MPI_Aint n) {
  if (n <= 0) return true;
  Bounds element;
  if (!data_bounds(type, &element)) return false;
  if (!element.any) return true;
  MPI_Aint last, lo, hi;
  if (__builtin_mul_overflow(n - 1, step, &last) ||
      __builtin_add_overflow(base, std::min<MPI_Aint>(0, last), &lo) ||
      __builtin_add_overflow(lo, element.lo, &lo) ||
      __builtin_add_overflow(base, std::max<MPI_Aint>(0, last), &hi) ||
      __builtin_add_overflow(hi, element.hi, &hi))
    return false;
  *bounds = bounds->any ? Bounds{true, std::min(bounds->lo, lo), std::max(bounds->hi, hi)}
                        : Bounds{true, lo, hi};
  return true;
}

// The LB and UB markers play no part: only where data lies counts.
bool data_bounds(const MPIR_Datatype *type, Bounds *out) {
  Bounds bounds;
  switch (type->kind) {
    case MPIR_KIND_CONTIG:
      if (!add_run(&bounds, type->old_type, 0, type->old_type->extent, type->count)) return false;
      break;
    case MPIR_KIND_HVECTOR:
      // The blocks lie in a line: the first and the last bound the rest.
      for (const MPI_Aint block : {MPI_Aint{0}, MPI_Aint{type->count} - 1}) {
        MPI_Aint base;
        if (block < 0) break;
        if (__builtin_mul_overflow(block, type->stride, &base) ||
            !add_run(&bounds, type->old_type, base, type->old_type->extent, type->blocklen))
          return false;
      }
      break;
    case MPIR_KIND_HINDEXED:
    case MPIR_KIND_STRUCT:
      for (int i = 0; i < type->count; ++i) {
        const MPIR_Datatype *old =
            type->kind == MPIR_KIND_STRUCT ? type->old_types[i] : type->old_type;
        if (!add_run(&bounds, old, type->indices[i], old->extent, type->blocklens[i])) return false;
      }
      break;
    default:  // a basic type, or a marker without data
      if (type->size > 0) bounds = {true, 0, type->size};
      break;
  }
  *out = bounds;
  return true;
}

}  // namespace

bool MPIR_Coll_data_span(const MPIR_Datatype *type, int count, MPIR_Coll_span *span) {
  if (count < 0) return false;
  Bounds bounds;
  if (!add_run(&bounds, type, 0, type->extent, count)) return false;
  MPI_Aint bytes;
  if (!bounds.any) {
    *span = {0, 0};
  } else if (__builtin_sub_overflow(bounds.hi, bounds.lo, &bytes)) {
    return false;
  } else {
    *span = {bounds.lo, bytes};
  }
  return true;
}

MPIR_Coll_temp::MPIR_Coll_temp(const MPIR_Datatype *type, int count) {
  MPIR_Coll_span span;
  if (!MPIR_Coll_data_span(type, count, &span)) return;
  block_ = MPIR_Type_scratch_take(span.bytes);
  if (block_ == nullptr) return;
  // As integers: the data's first byte is at block, so the buffer's address is block - offset.
  buffer_ = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(block_) -
                                     static_cast<std::uintptr_t>(span.offset));
}

MPIR_Coll_temp::~MPIR_Coll_temp() { MPIR_Type_scratch_give(block_); }

// Element by element in the datatype's layout: the gaps of the destination stay as they were.
int MPIR_Coll_copy(void *to, const void *from, const MPIR_Datatype *type, int count) {
  return MPIR_Copy_walk(to, from, count, type);
}
