// Release of datatype records and MPI_Type_free. A record dies with its last reference; a
// predefined one never while the library runs.
#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/init_state.h"
#include "mpi/datatype/type_binding.h"

namespace {
// Drops one reference to a datatype record and, at the last one, takes apart what the record
// holds, including its references to component types. MPI_Type_free checks the handle and passes
// the record to MPIR_Type_release, which calls itself on a single component or goes through
// MPIR_Type_destroy_struct for a struct's list. Freeing a nested type thus walks down until it
// meets records that others still hold. The init state decides how permanent records are treated.
constexpr char kRoutine[] = "MPI_TYPE_FREE";
}

int MPIR_Type_destroy_struct(MPIR_Datatype *type) {
  delete[] type->indices;
  delete[] type->blocklens;
  type->indices = nullptr;
  type->blocklens = nullptr;
  int first_failure = 0;
  for (int i = 0; i < type->count; ++i) {
    MPIR_Datatype *component = type->old_types[i];
    // Releases through a local copy, because the call may null the pointer it is given; a failure
    // does not stop the loop, so the remaining components still lose their reference.
    const int code = MPIR_Type_release(&component);
    if (first_failure == 0) first_failure = code;
  }
  delete[] type->old_types;
  type->old_types = nullptr;
  return first_failure;
}

int MPIR_Type_release(MPIR_Datatype **type) {
  MPIR_Binding b(kRoutine, R"(src\dmpi\typefree)");
  if (type == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Datatype *record = *type;
  if (record == nullptr) return MPI_SUCCESS;
  if (record->cookie != MPIR_DATATYPE_COOKIE)
    return b.raise(b.message<MPI_ERR_TYPE, MPIR_KIND_TYPE_COOKIE>(record->cookie));

  const bool permanent = record->permanent != 0;
  if (permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING) {
    if (record->ref_count > 1) --record->ref_count;
    return MPI_SUCCESS;
  }

  int code = MPI_SUCCESS;
  if (record->ref_count > 1) {
    --record->ref_count;
  } else {
    switch (record->kind) {
      case MPIR_KIND_INDEXED:
      case MPIR_KIND_HINDEXED:
        delete[] record->indices;
        delete[] record->blocklens;
        record->indices = nullptr;
        record->blocklens = nullptr;
        break;
      case MPIR_KIND_STRUCT:
        code = MPIR_Type_destroy_struct(record);
        break;
      default:
        break;
    }
    // A struct has released its components above, and a basic type has none to release.
    if (record->kind != MPIR_KIND_STRUCT && !record->basic) {
      MPIR_Datatype *component = record->old_type;
      const int component_code = MPIR_Type_release(&component);
      if (code == MPI_SUCCESS) code = component_code;
    }
    // A static record outlives this, and its changed cookie makes a further release fail the test
    // above.
    ++record->cookie;
    if (!permanent) {
      // The handle goes first, since self is read from the record that the next call gives back to
      // the pool.
      MPIR_RmPointer(record->self);
      MPID_SBfree(MPIR_Datatype_pool, record);
    } else if (MPIR_Has_been_initialized == MPIR_INIT_FINALIZED) {
      MPIR_RmPointer(record->self);  // the static record itself stays
    }
  }
  // Cleared even when other references keep the record alive.
  if (!permanent) *type = nullptr;
  return code;
}

extern "C" int MPI_Type_free(MPI_Datatype *datatype) {
  MPIR_Binding b(kRoutine, R"(src\pt2pt\type_free)");
  if (datatype == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Datatype *record;
  if (!MPIR_Check_type(b, *datatype, &record)) return b.code();
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return b.raise(MPIR_ERR_PERM_TYPE);

  // Other holders may keep the record alive, but the caller's handle is gone at once.
  const int code = MPIR_Type_release(&record);
  *datatype = MPI_DATATYPE_NULL;
  return code;
}
