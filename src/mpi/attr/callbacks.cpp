// The exported copy and delete callbacks that programs give to MPI_Keyval_create.
#include "mpi.h"

extern "C" int MPIR_dup_fn(MPI_Comm /*comm*/, int /*keyval*/, void * /*extra_state*/,
                           void *value_in, void *value_out, int *flag) {
  *static_cast<void **>(value_out) = value_in;
  *flag = 1;
  return MPI_SUCCESS;
}

extern "C" int MPIR_null_copy_fn(MPI_Comm /*comm*/, int /*keyval*/, void * /*extra_state*/,
                                 void * /*value_in*/, void * /*value_out*/, int *flag) {
  *flag = 0;
  return MPI_SUCCESS;
}

extern "C" int MPIR_null_delete_fn(MPI_Comm /*comm*/, int /*keyval*/, void * /*value*/,
                                   void * /*extra_state*/) {
  return MPI_SUCCESS;
}
