// MPI_Keyval_create and MPI_Keyval_free. Failures are raised on MPI_COMM_WORLD.
#include "mpi.h"
#include "mpi/attr/keyval.h"
#include "mpi/core/binding.h"
#include "mpi/core/init_state.h"

// MPIR_Keyval_create takes a wanted handle in through the same pointer, as the start-up does for
// its fixed keyvals, so the caller's old value is cleared first.
extern "C" int MPI_Keyval_create(MPI_Copy_function *copy_fn, MPI_Delete_function *delete_fn,
                                 int *keyval, void *extra_state) {
  *keyval = 0;
  return MPIR_Keyval_create({.c = copy_fn}, {.c = delete_fn}, keyval, extra_state, 0);
}

extern "C" int MPI_Keyval_free(int *keyval) {
  MPIR_Binding b("MPI_KEYVAL_FREE", R"(src\context\keyval_free)");
  if (keyval == nullptr) return b.raise(MPI_ERR_ARG);
  if (*keyval == 0) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_KEYVAL_INVALID>());
  MPIR_Keyval *record;
  if (const int code = MPIR_Keyval_check(*keyval, b.routine(), &record)) return b.raise(code);
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return b.raise(MPIR_ERR_PERM_KEY);
  // Attributes still stored under the keyval keep the record alive.
  MPIR_Keyval_drop(record);
  *keyval = 0;
  return MPI_SUCCESS;
}
