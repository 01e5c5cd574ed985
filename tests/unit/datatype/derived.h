// Derived records built by hand, as the constructors will build them: a contiguous type from
// the pool with its handle, and struct records over caller-owned arrays.
#pragma once

#include <vector>

#include "device/block_pool.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"

// count elements of base, back to back; one reference to base. Returns the new handle.
inline MPI_Datatype make_contiguous(MPIR_Datatype *base, int count) {
  auto *type = static_cast<MPIR_Datatype *>(MPID_SBalloc(MPIR_Datatype_pool));
  *type = MPIR_Datatype{};
  type->kind = MPIR_KIND_CONTIG;
  type->cookie = MPIR_DATATYPE_COOKIE;
  type->is_contig = base->is_contig;
  type->extent = type->ub = count * base->extent;
  type->size = count * base->size;
  type->elements = count * base->elements;
  type->ref_count = 1;
  type->align = base->align;
  type->count = count;
  type->stride = 1;
  type->blocklen = 1;
  type->old_type = MPIR_Type_addref(base);
  type->self = MPIR_FromPointer(type);
  return type->self;
}

struct Block {
  MPIR_Datatype *type;
  MPI_Aint displacement;
  int length;
};

// A struct record over the blocks, with the size and extent a constructor would have given
// it. The arrays live in this object; the record holds no references.
struct StructRecord {
  StructRecord(const std::vector<Block> &blocks, int size, MPI_Aint extent) {
    for (const Block &b : blocks) {
      indices.push_back(b.displacement);
      blocklens.push_back(b.length);
      old_types.push_back(b.type);
    }
    record.kind = MPIR_KIND_STRUCT;
    record.cookie = MPIR_DATATYPE_COOKIE;
    record.size = size;
    record.extent = record.ub = extent;
    record.ref_count = 1;
    record.count = static_cast<int>(blocks.size());
    record.indices = indices.data();
    record.blocklens = blocklens.data();
    record.old_types = old_types.data();
    record.old_type = &record;  // a marker that commit must clear when it finds a unit
    record.self = MPIR_FromPointer(&record);
  }
  ~StructRecord() { MPIR_RmPointer(record.self); }
  StructRecord(const StructRecord &) = delete;
  StructRecord &operator=(const StructRecord &) = delete;

  std::vector<MPI_Aint> indices;
  std::vector<int> blocklens;
  std::vector<MPIR_Datatype *> old_types;
  MPIR_Datatype record{};
};
