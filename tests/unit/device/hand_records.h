// Datatype records built by hand, as the constructors build them, for the walks' tests: no
// handles and no references, the arrays owned by the set that made them.
#pragma once

#include <algorithm>
#include <deque>
#include <vector>

#include "device/datatype_record.h"

// Builders make datatype records whose bounds, size and alignment follow from their blocks, so
// walks can be tested on known layouts. Each takes a new record from fresh(), fills in the shape,
// and, for all but basic types, lets span() derive the totals from a block list. Old types must be
// built first, since span() reads their finished values. Records point at one another and into the
// stored arrays, so they are usable only while this set lives.
class HandRecords {
 public:
  MPIR_Datatype *basic(MPIR_DatatypeKind kind, int size) {
    MPIR_Datatype *t = fresh(kind);
    t->is_contig = t->basic = 1;
    t->ub = t->extent = t->stride = size;
    t->size = t->align = size;
    // A marker of size 0 contributes no elements, so the types built on it do not count it.
    t->elements = size > 0 ? 1 : 0;
    t->count = t->blocklen = 1;
    t->old_type = t;
    return t;
  }

  MPIR_Datatype *contiguous(int count, MPIR_Datatype *old) {
    MPIR_Datatype *t = fresh(MPIR_KIND_CONTIG);
    t->count = count;
    t->old_type = old;
    t->stride = t->blocklen = 1;
    // Contiguous only if the old type has no gaps and no padding between repeats.
    t->is_contig = old->is_contig && old->extent == old->size;
    span(t, {{old, 0, count}});
    return t;
  }

  MPIR_Datatype *hvector(int count, int blocklen, MPI_Aint stride, MPIR_Datatype *old) {
    MPIR_Datatype *t = fresh(MPIR_KIND_HVECTOR);
    t->count = count;
    t->blocklen = blocklen;
    t->stride = stride;
    t->old_type = old;
    std::vector<Block> blocks;
    // The stride is in bytes and may be negative: 3 blocks of one 4-byte int at stride -8 start at
    // 0, -8 and -16, giving lb -16, ub 4 and extent 20.
    for (int j = 0; j < count; ++j) blocks.push_back({old, j * stride, blocklen});
    span(t, blocks);
    return t;
  }

  MPIR_Datatype *hindexed(std::vector<int> lengths, std::vector<MPI_Aint> displs,
                          MPIR_Datatype *old) {
    return indexed(MPIR_KIND_HINDEXED, lengths, displs,
                   std::vector<MPIR_Datatype *>(lengths.size(), old));
  }

  MPIR_Datatype *structure(std::vector<int> lengths, std::vector<MPI_Aint> displs,
                           std::vector<MPIR_Datatype *> types) {
    return indexed(MPIR_KIND_STRUCT, lengths, displs, types);
  }

 private:
  struct Block {
    const MPIR_Datatype *type;
    MPI_Aint displacement;
    int length;
  };

  MPIR_Datatype *fresh(MPIR_DatatypeKind kind) {
    MPIR_Datatype &t = records_.emplace_back();
    t.kind = kind;
    t.cookie = MPIR_DATATYPE_COOKIE;
    t.committed = 1;
    t.ref_count = 1;
    return &t;
  }

  MPIR_Datatype *indexed(MPIR_DatatypeKind kind, const std::vector<int> &lengths,
                         const std::vector<MPI_Aint> &displs,
                         const std::vector<MPIR_Datatype *> &types) {
    MPIR_Datatype *t = fresh(kind);
    t->count = static_cast<int>(lengths.size());
    // The record keeps a pointer into the stored copy, so the caller's vector may go away.
    t->blocklens = lengths_.emplace_back(lengths).data();
    t->indices = displs_.emplace_back(displs).data();
    // Only a struct has a type per block; the other kind shares one, taken from the first block,
    // so it needs at least one.
    if (kind == MPIR_KIND_STRUCT)
      t->old_types = types_.emplace_back(types).data();
    else
      t->old_type = types.front();
    std::vector<Block> blocks;
    for (size_t j = 0; j < lengths.size(); ++j) blocks.push_back({types[j], displs[j], lengths[j]});
    span(t, blocks);
    return t;
  }

  // Bounds, size and elements from the blocks; an MPI_UB marker's place is the upper bound.
  static void span(MPIR_Datatype *t, const std::vector<Block> &blocks) {
    bool any = false;
    for (const Block &b : blocks) {
      t->size += b.length * b.type->size;
      t->elements += b.length * b.type->elements;
      t->align = std::max(t->align, b.type->align);
      // With a double at 0, an int at 8 and a marker at 16, ub is 16 rather than 12, and later
      // blocks cannot move it.
      if (b.type->kind == MPIR_KIND_UB) {
        t->ub = b.displacement;
        t->has_ub = 1;
        continue;
      }
      // An empty block must not stretch the bounds to its displacement.
      if (b.length <= 0) continue;
      const MPI_Aint lo = b.displacement + b.type->lb;
      const MPI_Aint hi = lo + b.length * b.type->extent;
      // The first block sets the bounds outright; otherwise data starting at 10 would get lb 0.
      t->lb = any ? std::min(t->lb, lo) : lo;
      if (!t->has_ub) t->ub = any ? std::max(t->ub, hi) : hi;
      any = true;
    }
    t->extent = t->ub - t->lb;
  }

  // Appending to a deque leaves existing elements in place, so pointers already handed out stay
  // valid.
  std::deque<MPIR_Datatype> records_;
  std::deque<std::vector<int>> lengths_;
  std::deque<std::vector<MPI_Aint>> displs_;
  std::deque<std::vector<MPIR_Datatype *>> types_;
};
