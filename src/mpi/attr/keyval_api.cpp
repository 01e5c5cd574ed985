// MPI_Keyval_create and MPI_Keyval_free. Failures are raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/init_state.h"
#include "mpi/core/raise.h"

extern "C" int MPI_Keyval_create(MPI_Copy_function *copy_fn, MPI_Delete_function *delete_fn,
                                 int *keyval, void *extra_state) {
  *keyval = 0;
  return MPIR_Keyval_create({.c = copy_fn}, {.c = delete_fn}, keyval, extra_state, 0);
}

extern "C" int MPI_Keyval_free(int *keyval) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\keyval_free)";
  constexpr char kRoutine[] = "MPI_KEYVAL_FREE";
  if (keyval == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  if (*keyval == 0) return MPIR_RAISE(nullptr, MPI_ERR_ARG, MPIR_KIND_KEYVAL_INVALID, kRoutine);
  MPIR_Keyval *record;
  if (const int code = MPIR_Keyval_check(*keyval, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return MPIR_RAISE_CODE(nullptr, MPIR_ERR_PERM_KEY, kRoutine);
  // Attributes still stored under the keyval keep the record alive.
  MPIR_Keyval_drop(record);
  *keyval = 0;
  return MPI_SUCCESS;
}
