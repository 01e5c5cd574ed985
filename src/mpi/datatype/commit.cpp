// MPI_Type_commit: the only change a commit makes beyond the flag is the struct-to-contiguous
// rule, so that the device moves such a struct as one run of bytes.
#include "mpi/core/error_codes.h"
#include "mpi/datatype/type_binding.h"

namespace {

// The blocks of a struct lie back to back from offset 0, each of contiguous components. The
// last block's length plays no part: the caller has already found size equal to extent.
bool blocks_are_adjacent(const MPIR_Datatype *type) {
  if (type->count < 1) return false;
  MPI_Aint offset = type->indices[0];
  if (offset != 0) return false;
  for (int i = 0; i + 1 < type->count; ++i) {
    const MPIR_Datatype *component = type->old_types[i];
    MPI_Aint block_bytes;
    if (!component->is_contig ||
        __builtin_mul_overflow(component->extent, MPI_Aint{type->blocklens[i]}, &block_bytes) ||
        __builtin_add_overflow(offset, block_bytes, &offset) || offset != type->indices[i + 1])
      return false;
  }
  return type->old_types[type->count - 1]->is_contig != 0;
}

}  // namespace

void MPIR_Type_commit(MPIR_Datatype *type) {
  if (type->basic) return;
  if (!type->is_contig && type->size == type->extent && type->kind == MPIR_KIND_STRUCT &&
      blocks_are_adjacent(type)) {
    type->is_contig = 1;
    type->old_type = nullptr;
  }
  type->committed = 1;
}

extern "C" int MPI_Type_commit(MPI_Datatype *datatype) {
  MPIR_Binding b("MPI_TYPE_COMMIT", R"(src\pt2pt\commit)");
  if (datatype == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Datatype *record;
  if (!MPIR_Check_type(b, *datatype, &record)) return b.code();
  MPIR_Type_commit(record);
  return MPI_SUCCESS;
}
