// MPI_Type_get_envelope and MPI_Type_get_contents: what a type was made of, read from its
// record. Only the four built shapes are told apart, so a vector reports itself as the
// hvector or contiguous type it became, and a flattened contiguous type its base and total
// count.
#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/build.h"
#include "mpi/datatype/predefined.h"
#include "mpi/datatype/type_binding.h"

namespace {

struct Envelope {
  int integers, addresses, datatypes, combiner;
};

// For contiguous, hvector, hindexed and struct records these counts are also the array lengths
// get_contents checks and fills, so a change here must be matched there. A struct of 3 blocks
// gives 4 integers (the count and 3 lengths), 3 addresses and 3 datatypes.
Envelope envelope_of(const MPIR_Datatype *type) {
  const int n = type->count;
  switch (type->kind) {
    case MPIR_KIND_CONTIG:
      return {1, 0, 1, MPI_COMBINER_CONTIGUOUS};
    case MPIR_KIND_VECTOR:
      return {3, 0, 1, MPI_COMBINER_VECTOR};
    case MPIR_KIND_HVECTOR:
      return {2, 1, 1, MPI_COMBINER_HVECTOR};
    case MPIR_KIND_INDEXED:
      return {2 * n + 1, 0, 1, MPI_COMBINER_INDEXED};
    case MPIR_KIND_HINDEXED:
      return {n + 1, n, 1, MPI_COMBINER_HINDEXED};
    case MPIR_KIND_STRUCT:
      return {n + 1, n, n, MPI_COMBINER_STRUCT};
    // The remaining kinds have no constituents to report, so the three counts are zero.
    default:
      return {0, 0, 0, MPI_COMBINER_NAMED};
  }
}

// A range test on the enumerators: it holds as long as the kinds from MPIR_KIND_CONTIG to
// MPIR_KIND_STRUCT stay adjacent in the enum.
bool derived(const MPIR_Datatype *type) {
  return type->kind >= MPIR_KIND_CONTIG && type->kind <= MPIR_KIND_STRUCT;
}

int get_envelope(MPI_Datatype datatype, int *num_integers, int *num_addresses, int *num_datatypes,
                 int *combiner, const char *routine) {
  MPIR_Datatype *type;
  if (const int code = MPIR_Type_lookup(datatype, routine, &type)) return code;
  // The four pointers are tested before the first store, so a refused call writes none of them.
  if (num_integers == nullptr || num_addresses == nullptr || num_datatypes == nullptr ||
      combiner == nullptr)
    return MPI_ERR_ARG;
  const Envelope e = envelope_of(type);
  *num_integers = e.integers;
  *num_addresses = e.addresses;
  *num_datatypes = e.datatypes;
  *combiner = e.combiner;
  return MPI_SUCCESS;
}

// Refuses an array that cannot hold what the type reports: too small, or missing.
template <typename T>
int check_room(const char *routine, const char *name, int max, const T *array, int needed) {
  // The size is tested even when nothing is needed: a max of -1 is below a need of 0 and is
  // refused. A null array passes if its need is 0, as the addresses of a contiguous type.
  if (max < needed) return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ARG_NAMED>(routine, name, max);
  if (needed > 0 && array == nullptr) return MPI_ERR_ARG;
  return MPI_SUCCESS;
}

int get_contents(MPI_Datatype datatype, int max_integers, int max_addresses, int max_datatypes,
                 int integers[], MPI_Aint addresses[], MPI_Datatype datatypes[],
                 const char *routine) {
  MPIR_Datatype *type;
  if (const int code = MPIR_Type_lookup(datatype, routine, &type)) return code;
  // A record outside the derived kinds is refused by name. The table lookup gives null for a
  // handle it does not list, and the message then gets an empty string.
  if (!derived(type)) {
    const char *name = MPIR_Predefined_type_name(type->self);
    return MPIR_Err_setmsg<MPI_ERR_TYPE, MPIR_KIND_PERM_TYPE_CONTENTS>(routine,
                                                                       name != nullptr ? name : "");
  }
  // The shapes never built are read as the ones built instead of them.
  Envelope e = envelope_of(type);
  // The record keeps one stride, which goes out as an address, leaving count and block length as
  // the integers. The combiner is not read from here on, hence the 0.
  if (type->kind == MPIR_KIND_VECTOR) e = {2, 1, 1, 0};
  if (type->kind == MPIR_KIND_INDEXED) e = {type->count + 1, type->count, 1, 0};
  // All three arrays are checked before the first store and the first added reference, so a
  // refusal leaves the caller with nothing to free.
  if (const int code = check_room(routine, "max_integers", max_integers, integers, e.integers))
    return code;
  if (const int code = check_room(routine, "max_addresses", max_addresses, addresses, e.addresses))
    return code;
  if (const int code = check_room(routine, "max_datatypes", max_datatypes, datatypes, e.datatypes))
    return code;

  // Slot 0 exists for each shape that gets here: every derived kind needs at least one integer.
  integers[0] = type->count;
  switch (type->kind) {
    case MPIR_KIND_VECTOR:
    case MPIR_KIND_HVECTOR:
      integers[1] = type->blocklen;
      addresses[0] = type->stride;
      break;
    case MPIR_KIND_INDEXED:
    case MPIR_KIND_HINDEXED:
    case MPIR_KIND_STRUCT:
      // The lengths are shifted by one because slot 0 holds the count: two blocks of lengths 3 and
      // 1 give integers {2, 3, 1} and two addresses.
      for (int i = 0; i < type->count; ++i) {
        integers[i + 1] = type->blocklens[i];
        addresses[i] = type->indices[i];
      }
      break;
    // A contiguous type is fully told by its count and its one component.
    default:
      break;
  }
  // Each handle returned holds a reference of its own, for the caller to free.
  for (int i = 0; i < e.datatypes; ++i) {
    // A struct has one component for each block, the other shapes a single one. A type that occurs
    // twice in a struct is returned twice, with a reference for each.
    MPIR_Datatype *component = type->kind == MPIR_KIND_STRUCT ? type->old_types[i] : type->old_type;
    datatypes[i] = MPIR_Type_addref(component)->self;
  }
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Type_get_envelope(MPI_Datatype datatype, int *num_integers, int *num_addresses,
                                     int *num_datatypes, int *combiner) {
  MPIR_Binding b("MPI_TYPE_GET_ENVELOPE", R"(src\misc2\type_get_env)");
  return MPIR_Type_finish(
      b, get_envelope(datatype, num_integers, num_addresses, num_datatypes, combiner, b.routine()));
}

extern "C" int MPI_Type_get_contents(MPI_Datatype datatype, int max_integers, int max_addresses,
                                     int max_datatypes, int integers[], MPI_Aint addresses[],
                                     MPI_Datatype datatypes[]) {
  MPIR_Binding b("MPI_TYPE_GET_CONTENTS", R"(src\misc2\type_get_cont)");
  return MPIR_Type_finish(b, get_contents(datatype, max_integers, max_addresses, max_datatypes,
                                          integers, addresses, datatypes, b.routine()));
}
