// What the datatype constructors share: the record under construction, checked arithmetic
// for sizes and bounds, and the non-raising constructors that the public routines and the
// composite constructors (vector, indexed, darray, subarray) call.
#pragma once

#include <climits>

#include "mpi.h"
#include "mpi/datatype/datatype.h"

// A record being built: taken from the pool with a handle of its own. Unless published, it
// is given back whole when the builder goes out of scope (arrays freed, the references it
// took released), so a constructor that fails half-way leaves nothing behind.
class MPIR_TypeBuild {
 public:
  MPIR_TypeBuild() = default;
  ~MPIR_TypeBuild();
  MPIR_TypeBuild(const MPIR_TypeBuild &) = delete;
  MPIR_TypeBuild &operator=(const MPIR_TypeBuild &) = delete;

  // 0; MPIR_ERR_EXHAUSTED when the pool has no record; MPIR_ERR_POINTER_EXHAUSTED (already reported
  // by the handle table) when no handle is left.
  int start(MPIR_DatatypeKind kind);
  MPIR_Datatype *get() const { return record_; }
  // Takes the fields computed in `shape`; the record keeps its kind, cookie, reference and
  // handle.
  void fill(const MPIR_Datatype &shape);
  // Hands the finished record to the caller: *newtype is its handle. Returns 0.
  int publish(MPI_Datatype *newtype);

 private:
  MPIR_Datatype *record_ = nullptr;
};

// Arithmetic on sizes and bounds in 64 bits that remembers whether any step left the range
// of its result, so a constructor refuses a type too large instead of wrapping it.
struct MPIR_TypeMath {
  bool overflow = false;

  MPI_Aint mul(MPI_Aint a, MPI_Aint b) {
    MPI_Aint r = 0;
    overflow |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
  MPI_Aint add(MPI_Aint a, MPI_Aint b) {
    MPI_Aint r = 0;
    overflow |= __builtin_add_overflow(a, b, &r);
    return r;
  }
  MPI_Aint sub(MPI_Aint a, MPI_Aint b) {
    MPI_Aint r = 0;
    overflow |= __builtin_sub_overflow(a, b, &r);
    return r;
  }
  // For the int fields of the record (size, elements, counts).
  int to_int(MPI_Aint v) {
    if (v < INT_MIN || v > INT_MAX) {
      overflow = true;
      return 0;
    }
    return static_cast<int>(v);
  }
};

// The code of a type whose size, element count or bounds do not fit the record.
constexpr int MPIR_ERR_TYPE_TOO_LARGE = MPI_ERR_COUNT;

// The constructors without their reports: 0 with the new handle in *newtype, or the code for
// the caller to raise (ring messages made under `routine`). Arguments are already checked.
// On failure nothing is left built and *newtype is not written.
int MPIR_Type_contiguous(MPI_Aint count, MPIR_Datatype *old, MPI_Datatype *newtype);
int MPIR_Type_hvector(MPI_Aint count, MPI_Aint blocklen, MPI_Aint stride, MPIR_Datatype *old,
                      MPI_Datatype *newtype);
// A vector's stride counts old-type extents: a contiguous type when the blocks touch.
int MPIR_Type_vector(MPI_Aint count, MPI_Aint blocklen, MPI_Aint stride, MPIR_Datatype *old,
                     MPI_Datatype *newtype);
int MPIR_Type_hindexed(int count, const int blocklens[], const MPI_Aint displacements[],
                       MPIR_Datatype *old, MPI_Datatype *newtype);
// The empty type every constructor makes of no data: MPI_Type_contiguous(0, MPI_INT).
int MPIR_Type_empty(MPI_Datatype *newtype);
// Checks and builds a struct (MPI_Type_struct's whole work); converts the component handles.
int MPIR_Type_struct(int count, const int blocklens[], const MPI_Aint displacements[],
                     const MPI_Datatype types[], const char *routine, MPI_Datatype *newtype);

// A type made along the way by a composite constructor, freed when this goes out of scope
// (a handle of 0 is left alone).
class MPIR_TypeTemporary {
 public:
  MPIR_TypeTemporary() = default;
  ~MPIR_TypeTemporary() { reset(MPI_DATATYPE_NULL); }
  MPIR_TypeTemporary(const MPIR_TypeTemporary &) = delete;
  MPIR_TypeTemporary &operator=(const MPIR_TypeTemporary &) = delete;

  MPI_Datatype handle() const { return handle_; }
  MPIR_Datatype *record() const;
  // Frees the type held and holds `next` instead.
  void reset(MPI_Datatype next);

 private:
  MPI_Datatype handle_ = MPI_DATATYPE_NULL;
};
