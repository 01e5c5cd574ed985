// Recognition of the value-index pair types.
#include "mpi/coll/pair_layout.h"

#include "mpi/coll/op_elements.h"

namespace {

bool is_marker(const MPIR_Datatype &type) {
  return type.kind == MPIR_KIND_UB || type.kind == MPIR_KIND_LB;
}

bool inside(const MPIR_Datatype &type, MPI_Aint offset, int size) {
  // With lb 0, ub 16 and size 8, offset 8 is the last accepted: a slot may end exactly at ub.
  return offset >= type.lb && offset <= type.ub - size;
}

// Both slots inside one element and not overlapping.
bool slots_fit(const MPIR_Datatype &type, const MPIR_Pair_layout &layout, int index_size) {
  if (!inside(type, layout.value_offset, layout.value_size) ||
      !inside(type, layout.index_offset, index_size))
    return false;
  // Either order passes, and slots may touch: an 8-byte value at 0 with its index at 8 gives 8 <=
  // 8.
  return layout.value_offset + layout.value_size <= layout.index_offset ||
         layout.index_offset + index_size <= layout.value_offset;
}

bool struct_layout(const MPIR_Datatype &type, MPIR_Pair_layout *layout) {
  // The count test comes first because the rest reads entries 0 and 1.
  if (type.count < 2 || type.blocklens[0] != 1 || type.blocklens[1] != 1) return false;
  const MPIR_Datatype &value = *type.old_types[0];
  const MPIR_Datatype &index = *type.old_types[1];
  if (MPIR_Op_pair_role(value.kind) != MPIR_PAIR_ANY || index.kind != MPIR_KIND_INT) return false;
  // Pair combining writes two slots only, so a further data member would be left uncombined.
  for (int i = 2; i < type.count; ++i)
    if (!is_marker(*type.old_types[i])) return false;
  *layout = {value.kind, value.size, true, type.extent, type.indices[0], type.indices[1]};
  return slots_fit(type, *layout, index.size);
}

// The index lies one element extent after the value, at 4 for an extent of 4, and has its size.
bool contig_layout(const MPIR_Datatype &type, MPIR_Pair_layout *layout) {
  const MPIR_Datatype *value = type.old_type;
  if (type.count != 2 || value == nullptr || MPIR_Op_pair_role(value->kind) == MPIR_PAIR_NONE)
    return false;
  *layout = {value->kind, value->size, false, type.extent, 0, value->extent};
  return slots_fit(type, *layout, value->size);
}

}  // namespace

// A false return can leave *layout overwritten, since it is filled before the slots are checked.
bool MPIR_Pair_layout_of(const MPIR_Datatype &type, MPIR_Pair_layout *layout) {
  switch (type.kind) {
    case MPIR_KIND_STRUCT:
      return struct_layout(type, layout);
    case MPIR_KIND_CONTIG:
      return contig_layout(type, layout);
    default:
      return false;
  }
}
