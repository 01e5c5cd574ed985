// MPI_Type_struct: blocks of different types at byte displacements, with the MPI_LB and
// MPI_UB markers fixing the bounds they name.
#include <algorithm>
#include <new>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/type_binding.h"

namespace {

// The lowest and highest values seen, if any.
struct Bound {
  // While nothing has been taken both values stay 0, which gives a struct made of markers alone a
  // natural bound of 0.
  bool set = false;
  MPI_Aint low = 0, high = 0;
  // The first value replaces the initial 0 instead of being compared with it: taking 8 and then 24
  // gives low 8, not 0.
  void take(MPI_Aint v) {
    low = set ? std::min(low, v) : v;
    high = set ? std::max(high, v) : v;
    set = true;
  }
};

}  // namespace

int MPIR_Type_struct(int count, const int blocklens[], const MPI_Aint displacements[],
                     const MPI_Datatype types[], const char *routine, MPI_Datatype *newtype) {
  if (count < 0) return MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(routine, count);
  if (count > 0 && (blocklens == nullptr || displacements == nullptr || types == nullptr))
    return MPI_ERR_ARG;
  // Summed over all blocks, so a count of 0 and a list of only zero-length blocks both end in the
  // empty type.
  MPI_Aint total = 0;
  for (int i = 0; i < count; ++i) {
    if (blocklens[i] < 0)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(routine, "blocklens", i,
                                                                  blocklens[i]);
    if (types[i] == MPI_DATATYPE_NULL)
      return MPIR_Err_setmsg<MPI_ERR_TYPE, MPIR_KIND_TYPE_NULL_IN_ARRAY>(routine, "old_types", i);
    total += blocklens[i];
  }
  if (newtype == nullptr) return MPI_ERR_ARG;
  if (total == 0) return MPIR_Type_empty(newtype);

  MPIR_TypeBuild build;
  if (const int code = build.start(MPIR_KIND_STRUCT)) return code;
  MPIR_Datatype *type = build.get();
  type->indices = new (std::nothrow) MPI_Aint[count];
  type->blocklens = new (std::nothrow) int[count];
  // The parentheses null the entries: a return from the loop below leaves the later ones unfilled,
  // and the release walks them all.
  type->old_types = new (std::nothrow) MPIR_Datatype *[count]();
  if (type->indices == nullptr || type->blocklens == nullptr || type->old_types == nullptr)
    return MPIR_ERR_EXHAUSTED;
  type->count = count;  // the release of a half-built record walks this many components

  // Overflow is gathered in this one object and tested once at the end; values computed in between
  // may be meaningless but are not published.
  MPIR_TypeMath math;
  Bound natural, explicit_lb, explicit_ub;
  MPI_Aint size = 0, elements = 0;
  int align = 1;
  for (int i = 0; i < count; ++i) {
    MPIR_Datatype *component;
    if (const int code = MPIR_Type_lookup(types[i], routine, &component)) return code;
    const MPI_Aint d = displacements[i], k = blocklens[i];
    // The reference is taken as the component is stored, so that the releases of a half-built
    // record match what was added.
    type->old_types[i] = MPIR_Type_addref(component);
    type->indices[i] = d;
    type->blocklens[i] = blocklens[i];
    align = std::max(align, component->align);
    size = math.add(size, math.mul(k, component->size));
    // A marker counts by its displacement alone, whatever its block length. With several, the
    // highest MPI_UB and the lowest MPI_LB win.
    if (component->kind == MPIR_KIND_UB) {
      explicit_ub.take(d);
    } else if (component->kind == MPIR_KIND_LB) {
      explicit_lb.take(d);
    } else {
      // Markers inside a component carry over, the upper one from its last copy: ub 16, extent 16,
      // displacement 8 and 3 copies give 8 + 16 + 32 = 56.
      if (component->has_ub)
        explicit_ub.take(math.add(math.add(component->ub, d), math.mul(k - 1, component->extent)));
      if (component->has_lb) explicit_lb.take(math.add(component->lb, d));
      // Both ends of the block are taken, so low and high come out right even if the extent is
      // negative. Two elements of extent 4 and lb 0 at 8 span 8 to 16.
      const MPI_Aint u = math.add(d, component->lb);
      natural.take(u);
      natural.take(math.add(u, math.mul(k, component->extent)));
      elements = math.add(elements, math.mul(k, component->elements));
    }
  }
  type->has_lb = explicit_lb.set;
  type->has_ub = explicit_ub.set;
  // Each side is decided by itself: a lone MPI_UB fixes the upper bound and leaves the lower one
  // natural.
  type->lb = explicit_lb.set ? explicit_lb.low : natural.low;
  type->ub = explicit_ub.set ? explicit_ub.high : natural.high;
  type->extent = math.sub(type->ub, type->lb);
  // Without markers the extent is padded to the alignment, as a C compiler pads a struct.
  if (!explicit_lb.set && !explicit_ub.set) {
    // An 8-byte component aligned to 8 at 0 and a 4-byte one at 8 have extent 12; r is 4, so ub
    // and extent become 16.
    if (const MPI_Aint r = type->extent % align; r > 0) {
      type->ub = math.add(type->ub, align - r);
      type->extent = math.sub(type->ub, type->lb);
    }
  }
  type->size = math.to_int(size);
  type->elements = math.to_int(elements);
  type->align = align;
  if (math.overflow) return MPIR_ERR_TYPE_TOO_LARGE;
  return build.publish(newtype);
}

extern "C" int MPI_Type_struct(int count, int blocklengths[], MPI_Aint displacements[],
                               MPI_Datatype types[], MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_STRUCT", R"(src\pt2pt\type_struct)");
  return MPIR_Type_finish(
      b, MPIR_Type_struct(count, blocklengths, displacements, types, b.routine(), newtype),
      newtype);
}
