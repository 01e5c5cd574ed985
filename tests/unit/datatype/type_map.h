// Walks a datatype record the way the pack engine reads it and lists where the data of one
// element lies: the byte offset of every basic element, in type-map order. Markers hold no
// data and add nothing. Tests compare these offsets with the layout a type should describe.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "mpi/datatype/datatype.h"

inline void walk_type_map(const MPIR_Datatype *type, MPI_Aint at, std::vector<MPI_Aint> &out) {
  if (type->basic) {
    if (type->size > 0) out.push_back(at);
    return;
  }
  switch (type->kind) {
    case MPIR_KIND_CONTIG:
      for (int i = 0; i < type->count; ++i)
        walk_type_map(type->old_type, at + i * type->old_type->extent, out);
      break;
    case MPIR_KIND_HVECTOR:
      for (int i = 0; i < type->count; ++i)
        for (int j = 0; j < type->blocklen; ++j)
          walk_type_map(type->old_type, at + i * type->stride + j * type->old_type->extent, out);
      break;
    case MPIR_KIND_HINDEXED:
      for (int i = 0; i < type->count; ++i)
        for (int j = 0; j < type->blocklens[i]; ++j)
          walk_type_map(type->old_type, at + type->indices[i] + j * type->old_type->extent, out);
      break;
    case MPIR_KIND_STRUCT:
      for (int i = 0; i < type->count; ++i)
        for (int j = 0; j < type->blocklens[i]; ++j)
          walk_type_map(type->old_types[i], at + type->indices[i] + j * type->old_types[i]->extent,
                        out);
      break;
    default:
      ADD_FAILURE() << "a record of kind " << type->kind << " cannot be walked";
  }
}

inline std::vector<MPI_Aint> type_map(const MPIR_Datatype *type) {
  std::vector<MPI_Aint> offsets;
  walk_type_map(type, 0, offsets);
  return offsets;
}
