// The single-type constructors: MPI_Type_contiguous, MPI_Type_vector, MPI_Type_hvector,
// MPI_Type_indexed, MPI_Type_hindexed and MPI_Type_create_indexed_block. Each checks its
// arguments in the shared order, then makes one of the three shapes of build.cpp; vector,
// indexed and indexed block translate their arguments first. A failure is raised once,
// under the name of the routine the program called.
#include <algorithm>
#include <memory>
#include <new>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/type_binding.h"

namespace {

// The checks every single-type constructor makes before its own, in this order: the old
// type, the count, a vector's block length, a marker as old type.
int check_old_type(MPI_Datatype oldtype, int count, const int *blocklength, const char *routine,
                   MPIR_Datatype **old) {
  // The lookup must come first, since the marker test reads the record it finds. The order also
  // decides which error is reported: a count of -1 with a marker as old type gives MPI_ERR_COUNT.
  if (const int code = MPIR_Type_lookup(oldtype, routine, old)) return code;
  if (count < 0) return MPI_ERR_COUNT;
  if (blocklength != nullptr && *blocklength < 0) return MPI_ERR_ARG;
  if ((*old)->kind == MPIR_KIND_UB || (*old)->kind == MPIR_KIND_LB) return MPI_ERR_TYPE;
  return MPI_SUCCESS;
}

// Displacements in elements of the old type, as bytes; null when memory runs out or a
// product does not fit (*code tells which).
std::unique_ptr<MPI_Aint[]> displacements_in_bytes(int count, const int displacements[],
                                                   const MPIR_Datatype *old, int *code) {
  // Callers have already dealt with empty types, so count is at least 1 here.
  std::unique_ptr<MPI_Aint[]> bytes(new (std::nothrow) MPI_Aint[count]);
  if (!bytes) {
    *code = MPIR_ERR_EXHAUSTED;
    return nullptr;
  }
  MPIR_TypeMath math;
  // A displacement of 3 with an extent of 4 becomes 12 bytes; negative displacements are valid and
  // stay negative. Overflow is tested once after the loop.
  for (int i = 0; i < count; ++i) bytes[i] = math.mul(displacements[i], old->extent);
  if (math.overflow) {
    *code = MPIR_ERR_TYPE_TOO_LARGE;
    return nullptr;
  }
  return bytes;
}

// Passes no block length to the shared checks, as a contiguous type has none. The null test on
// newtype comes after them, so a bad old type or count is reported first.
int contiguous(int count, MPI_Datatype oldtype, MPI_Datatype *newtype, const char *routine) {
  MPIR_Datatype *old;
  if (const int code = check_old_type(oldtype, count, nullptr, routine, &old)) return code;
  if (newtype == nullptr) return MPI_ERR_ARG;
  return MPIR_Type_contiguous(count, old, newtype);
}

// The stride counts extents of the old type and may be negative or zero; MPIR_Type_vector turns it
// into bytes. A stride of 3 over a 4-byte type puts the blocks 12 bytes apart.
int vector(int count, int blocklength, int stride, MPI_Datatype oldtype, MPI_Datatype *newtype,
           const char *routine) {
  MPIR_Datatype *old;
  if (const int code = check_old_type(oldtype, count, &blocklength, routine, &old)) return code;
  if (newtype == nullptr) return MPI_ERR_ARG;
  return MPIR_Type_vector(count, blocklength, stride, old, newtype);
}

// Differs from vector only in the stride, which is already in bytes and goes on unscaled.
int hvector(int count, int blocklength, MPI_Aint stride, MPI_Datatype oldtype,
            MPI_Datatype *newtype, const char *routine) {
  MPIR_Datatype *old;
  if (const int code = check_old_type(oldtype, count, &blocklength, routine, &old)) return code;
  if (newtype == nullptr) return MPI_ERR_ARG;
  return MPIR_Type_hvector(count, blocklength, stride, old, newtype);
}

int indexed(int count, const int blocklengths[], const int displacements[], MPI_Datatype oldtype,
            MPI_Datatype *newtype, const char *routine) {
  MPIR_Datatype *old;
  if (const int code = check_old_type(oldtype, count, nullptr, routine, &old)) return code;
  // Null arrays are accepted when count is 0, because no entry is then read.
  if (count > 0 && (blocklengths == nullptr || displacements == nullptr)) return MPI_ERR_ARG;
  // Summed in MPI_Aint, as the int block lengths could together exceed an int. The sum only serves
  // to recognise a type without data; MPIR_Type_hindexed does its own checked sum.
  MPI_Aint total = 0;
  for (int i = 0; i < count; ++i) {
    if (blocklengths[i] < 0)
      return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_IN_ARRAY>(routine, "blocklens", i,
                                                                  blocklengths[i]);
    total += blocklengths[i];
  }
  if (newtype == nullptr) return MPI_ERR_ARG;
  // Comes before the conversion to bytes, so the displacements of a type without data are not even
  // multiplied and cannot make the call fail.
  if (total == 0) return MPIR_Type_empty(newtype);
  int code = MPI_SUCCESS;
  // A null result means that code has been set, either to the out-of-memory code or to the
  // too-large one.
  const auto bytes = displacements_in_bytes(count, displacements, old, &code);
  if (!bytes) return code;
  // The byte displacements live only until this function returns, which is enough because
  // MPIR_Type_hindexed copies both arrays into the record.
  return MPIR_Type_hindexed(count, blocklengths, bytes.get(), old, newtype);
}

// Displacements are already bytes and need no temporary array. A negative block length gives the
// plain class here, whereas indexed names the array entry. A total of zero is left to
// MPIR_Type_hindexed, which then makes the empty type.
int hindexed(int count, const int blocklengths[], const MPI_Aint displacements[],
             MPI_Datatype oldtype, MPI_Datatype *newtype, const char *routine) {
  MPIR_Datatype *old;
  if (const int code = check_old_type(oldtype, count, nullptr, routine, &old)) return code;
  if (count > 0 && (blocklengths == nullptr || displacements == nullptr)) return MPI_ERR_ARG;
  for (int i = 0; i < count; ++i)
    if (blocklengths[i] < 0) return MPI_ERR_ARG;
  if (newtype == nullptr) return MPI_ERR_ARG;
  return MPIR_Type_hindexed(count, blocklengths, displacements, old, newtype);
}

int indexed_block(int count, int blocklength, const int displacements[], MPI_Datatype oldtype,
                  MPI_Datatype *newtype, const char *routine) {
  MPIR_Datatype *old;
  // The block length is left out of the shared checks because this routine reports a negative one
  // with a message that names the argument. It is therefore tested after the marker check, and it
  // fails even when count is 0.
  if (const int code = check_old_type(oldtype, count, nullptr, routine, &old)) return code;
  if (blocklength < 0)
    return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(routine, "blocklength", blocklength);
  if ((count > 0 && displacements == nullptr) || newtype == nullptr) return MPI_ERR_ARG;
  // Past this line count is at least 1 and every block holds data, so both temporary arrays have
  // entries.
  if (blocklength == 0 || count == 0) return MPIR_Type_empty(newtype);
  std::unique_ptr<int[]> blocklengths(new (std::nothrow) int[count]);
  if (!blocklengths) return MPIR_ERR_EXHAUSTED;
  // Expands the one length into the array that MPIR_Type_hindexed expects: a count of 3 and a
  // block length of 2 become {2, 2, 2}.
  std::fill_n(blocklengths.get(), count, blocklength);
  int code = MPI_SUCCESS;
  const auto bytes = displacements_in_bytes(count, displacements, old, &code);
  if (!bytes) return code;
  return MPIR_Type_hindexed(count, blocklengths.get(), bytes.get(), old, newtype);
}

}  // namespace

// The binding is made first because its routine name goes into any message the checks format. The
// helper only returns a code; MPIR_Type_finish receives it together with newtype, as in the other
// public routines below.
extern "C" int MPI_Type_contiguous(int count, MPI_Datatype oldtype, MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_CONTIGUOUS", R"(src\pt2pt\type_contig)");
  return MPIR_Type_finish(b, contiguous(count, oldtype, newtype, b.routine()), newtype);
}

extern "C" int MPI_Type_vector(int count, int blocklength, int stride, MPI_Datatype oldtype,
                               MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_VECTOR", R"(src\pt2pt\type_vec)");
  return MPIR_Type_finish(b, vector(count, blocklength, stride, oldtype, newtype, b.routine()),
                          newtype);
}

extern "C" int MPI_Type_hvector(int count, int blocklength, MPI_Aint stride, MPI_Datatype oldtype,
                                MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_HVECTOR", R"(src\pt2pt\type_hvec)");
  return MPIR_Type_finish(b, hvector(count, blocklength, stride, oldtype, newtype, b.routine()),
                          newtype);
}

// The arrays are not const in the public signature, but indexed takes them as const and does not
// write to them.
extern "C" int MPI_Type_indexed(int count, int blocklengths[], int displacements[],
                                MPI_Datatype oldtype, MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_INDEXED", R"(src\pt2pt\type_ind)");
  return MPIR_Type_finish(
      b, indexed(count, blocklengths, displacements, oldtype, newtype, b.routine()), newtype);
}

extern "C" int MPI_Type_hindexed(int count, int blocklengths[], MPI_Aint displacements[],
                                 MPI_Datatype oldtype, MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_HINDEXED", R"(src\pt2pt\type_hind)");
  return MPIR_Type_finish(
      b, hindexed(count, blocklengths, displacements, oldtype, newtype, b.routine()), newtype);
}

// The one block length is passed by value; indexed_block turns it into an array of its own, so the
// program supplies displacements alone.
extern "C" int MPI_Type_create_indexed_block(int count, int blocklength, int displacements[],
                                             MPI_Datatype oldtype, MPI_Datatype *newtype) {
  MPIR_Binding b("MPI_TYPE_CREATE_INDEXED_BLOCK", R"(src\pt2pt\type_blkind)");
  return MPIR_Type_finish(
      b, indexed_block(count, blocklength, displacements, oldtype, newtype, b.routine()), newtype);
}
