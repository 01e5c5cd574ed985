// The record under construction and the three record shapes that the single-type
// constructors make: contiguous, hvector and hindexed.
#include "mpi/datatype/build.h"

#include <algorithm>
#include <memory>
#include <new>

#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"

// Only a record that was never published is still held here: publish clears record_, so a finished
// type outlives its builder.
MPIR_TypeBuild::~MPIR_TypeBuild() {
  if (record_ != nullptr) MPIR_Type_release(&record_);
}

// record_ is set only once the block has both its fields and a handle, so a failed start leaves
// the destructor nothing to release. A pool that does not exist yet counts as an empty one.
int MPIR_TypeBuild::start(MPIR_DatatypeKind kind) {
  void *block = MPIR_Datatype_pool != nullptr ? MPID_SBalloc(MPIR_Datatype_pool) : nullptr;
  if (block == nullptr) return MPIR_ERR_EXHAUSTED;
  auto *record = new (block) MPIR_Datatype{};
  record->kind = kind;
  record->cookie = MPIR_DATATYPE_COOKIE;
  record->ref_count = 1;
  record->self = MPIR_FromPointer(record);
  if (record->self == 0) {
    MPID_SBfree(MPIR_Datatype_pool, record);
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  record_ = record;
  return MPI_SUCCESS;
}

// Overwrites the whole record, old_type and array pointers included. Whatever the record is to own
// must therefore already sit in shape or be attached after this call, as MPIR_Type_hindexed does
// with its arrays.
void MPIR_TypeBuild::fill(const MPIR_Datatype &shape) {
  const MPIR_Datatype header = *record_;
  *record_ = shape;
  record_->kind = header.kind;
  record_->cookie = header.cookie;
  record_->ref_count = header.ref_count;
  record_->self = header.self;
}

// Needs a successful start. The reference the record was created with passes to the caller, and
// clearing record_ keeps the destructor from dropping it.
int MPIR_TypeBuild::publish(MPI_Datatype *newtype) {
  *newtype = record_->self;
  record_ = nullptr;
  return MPI_SUCCESS;
}

MPIR_Datatype *MPIR_TypeTemporary::record() const {
  return static_cast<MPIR_Datatype *>(MPIR_ToPointer(handle_));
}

// Takes over the caller's reference to next without adding one. The type held before loses just
// this object's reference, so it lives on if next was built on top of it.
void MPIR_TypeTemporary::reset(MPI_Datatype next) {
  if (MPIR_Datatype *held = record(); held != nullptr) MPIR_Type_release(&held);
  handle_ = next;
}

int MPIR_Type_contiguous(MPI_Aint count, MPIR_Datatype *old, MPI_Datatype *newtype) {
  // A contiguous old type with a base of its own is replaced by that base: contiguous
  // types never nest. A struct that commit found contiguous has no base and stays a unit.
  MPIR_TypeMath math;
  MPIR_Datatype *base = old;
  MPI_Aint total = count;
  // With an old type of 3 contiguous ints and a count of 2, base becomes the int type and total 6.
  // The test for count > 0 leaves an empty request with its own old type.
  if (count > 0 && old->is_contig && old->old_type != nullptr) {
    base = old->old_type;
    total = math.mul(count, old->count);
  }
  MPIR_Datatype shape{};
  shape.stride = 1;
  shape.blocklen = 1;
  if (total == 0) {  // no data: bounds all 0
    shape.is_contig = 1;
    shape.align = 4;
  } else {
    shape.is_contig = old->is_contig;
    shape.align = old->align;
    shape.count = math.to_int(total);
    shape.size = math.to_int(math.mul(total, base->size));
    // Elements are counted from old, not base, so the factor is count and not total: both give the
    // same number of basic elements.
    shape.elements = math.to_int(math.mul(count, old->elements));
    shape.lb = base->lb;
    shape.has_lb = base->has_lb;
    shape.extent = math.mul(total, base->extent);
    shape.has_ub = base->has_ub;
    // A marked upper bound moves with the last copy: bounds 0 and 4 with an extent of 4 give 4 + 5
    // x 4 = 24 for six copies.
    shape.ub = base->has_ub ? math.add(base->ub, math.mul(total - 1, base->extent))
                            : math.add(shape.lb, shape.extent);
  }
  // One test covers every step above, since the math object remembers an overflow. It comes before
  // a record is taken from the pool.
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;

  MPIR_TypeBuild build;
  if (const int code = build.start(MPIR_KIND_CONTIG)) return code;
  // Nothing can fail between taking this reference and fill, which hands it to the record and so
  // to the builder's cleanup.
  shape.old_type = MPIR_Type_addref(base);
  build.fill(shape);
  return build.publish(newtype);
}

int MPIR_Type_empty(MPI_Datatype *newtype) {
  return MPIR_Type_contiguous(0, static_cast<MPIR_Datatype *>(MPIR_ToPointer(MPI_INT)), newtype);
}

int MPIR_Type_hvector(MPI_Aint count, MPI_Aint blocklen, MPI_Aint stride, MPIR_Datatype *old,
                      MPI_Datatype *newtype) {
  MPIR_TypeMath math;
  const MPI_Aint elements = math.mul(count, blocklen);
  const MPI_Aint block_bytes = math.mul(blocklen, old->extent);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  if (elements == 0) return MPIR_Type_empty(newtype);
  // Blocks that touch, or a single block, have no gaps to describe. The contiguous form can also
  // merge with a contiguous old type.
  if (block_bytes == stride || count == 1) return MPIR_Type_contiguous(elements, old, newtype);

  // The bounds of the type map whatever the sign of the stride.
  const MPI_Aint span = math.mul(count - 1, stride);
  // Three blocks of 2 elements, 4 bytes each, with a stride of 16 span 32 bytes: lb 0, ub 4 + 32 +
  // 4 = 40. With a stride of -16 the last block lies lowest: lb -32, ub 4 + 0 + 4 = 8. The extent
  // is 40 both times.
  MPIR_Datatype shape{};
  shape.lb = math.add(old->lb, std::min<MPI_Aint>(0, span));
  shape.ub =
      math.add(math.add(old->ub, std::max<MPI_Aint>(0, span)), math.mul(blocklen - 1, old->extent));
  shape.extent = math.sub(shape.ub, shape.lb);
  shape.size = math.to_int(math.mul(elements, old->size));
  shape.elements = math.to_int(math.mul(elements, old->elements));
  shape.count = math.to_int(count);
  shape.blocklen = math.to_int(blocklen);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;

  MPIR_TypeBuild build;
  if (const int code = build.start(MPIR_KIND_HVECTOR)) return code;
  shape.has_lb = old->has_lb;
  shape.has_ub = old->has_ub;
  shape.align = old->align;
  shape.stride = stride;
  shape.old_type = MPIR_Type_addref(old);
  build.fill(shape);
  return build.publish(newtype);
}

int MPIR_Type_vector(MPI_Aint count, MPI_Aint blocklen, MPI_Aint stride, MPIR_Datatype *old,
                     MPI_Datatype *newtype) {
  MPIR_TypeMath math;
  // Tested in units of old-type extents, before the stride is turned into bytes, so this path
  // needs no stride product.
  if (blocklen == stride || count == 1)
    return MPIR_Type_contiguous(math.mul(count, blocklen), old, newtype);
  const MPI_Aint stride_bytes = math.mul(stride, old->extent);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  return MPIR_Type_hvector(count, blocklen, stride_bytes, old, newtype);
}

int MPIR_Type_hindexed(int count, const int blocklens[], const MPI_Aint displacements[],
                       MPIR_Datatype *old, MPI_Datatype *newtype) {
  MPIR_TypeMath math;
  MPI_Aint total = 0;
  for (int i = 0; i < count; ++i) total = math.add(total, blocklens[i]);
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  if (total == 0) return MPIR_Type_empty(newtype);

  // Natural bounds from every block, empty ones included; a marker in the old type fixes
  // the bound it names instead.
  MPI_Aint natural_lb = 0, natural_ub = 0, marked_lb = 0, marked_ub = 0;
  for (int i = 0; i < count; ++i) {
    const MPI_Aint d = displacements[i], k = blocklens[i];
    // u and v are the two ends of block i. Both enter the minimum and the maximum because a
    // negative extent puts v below u. Blocks of 2 and 1 elements of 4 bytes at 0 and 12 give the
    // ends 0, 8 and 12, 16, so the natural bounds are 0 and 16.
    const MPI_Aint u = math.add(d, old->lb);
    const MPI_Aint v = math.add(u, math.mul(k, old->extent));
    const MPI_Aint ub = math.add(math.add(old->ub, d), math.mul(k - 1, old->extent));
    natural_lb = i == 0 ? std::min(u, v) : std::min({natural_lb, u, v});
    natural_ub = i == 0 ? std::max(u, v) : std::max({natural_ub, u, v});
    marked_lb = i == 0 ? u : std::min(marked_lb, u);
    marked_ub = i == 0 ? ub : std::max(marked_ub, ub);
  }
  MPIR_Datatype shape{};
  shape.lb = old->has_lb ? marked_lb : natural_lb;
  shape.ub = old->has_ub ? marked_ub : natural_ub;
  shape.extent = math.sub(shape.ub, shape.lb);
  shape.has_lb = old->has_lb;
  shape.has_ub = old->has_ub;
  shape.size = math.to_int(math.mul(total, old->size));
  shape.elements = math.to_int(math.mul(total, old->elements));
  shape.align = old->align;
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;

  MPIR_TypeBuild build;
  if (const int code = build.start(MPIR_KIND_HINDEXED)) return code;
  // Filled before the arrays and the old type are attached, because fill would overwrite their
  // pointers.
  build.fill(shape);
  MPIR_Datatype *type = build.get();
  type->old_type = MPIR_Type_addref(old);
  type->indices = new (std::nothrow) MPI_Aint[count];
  type->blocklens = new (std::nothrow) int[count];
  // If just one allocation succeeded, the builder still owns it through the record and gives it
  // back together with the reference to old.
  if (type->indices == nullptr || type->blocklens == nullptr) return MPIR_ERR_EXHAUSTED;
  std::copy_n(displacements, count, type->indices);
  std::copy_n(blocklens, count, type->blocklens);
  // Set last: until both arrays are filled the record says it has no blocks.
  type->count = count;
  return build.publish(newtype);
}
