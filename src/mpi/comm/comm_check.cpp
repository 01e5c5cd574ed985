#include "mpi/comm/comm_check.h"

#include "mpi/comm/communicator.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/handle_table.h"

int MPIR_Comm_check(MPI_Comm handle, const char *routine, MPIR_Communicator **record) {
  void *found = MPIR_ToPointer(handle);
  if (found == nullptr) return MPIR_ERR_COMM_NULL;
  if (const unsigned cookie = MPIR_FirstWord(found); cookie != MPIR_COMM_COOKIE)
    return MPIR_Err_setmsg<MPI_ERR_COMM, 9>(routine, cookie);
  *record = static_cast<MPIR_Communicator *>(found);
  return MPI_SUCCESS;
}

MPIR_Communicator *MPIR_Comm_of(MPI_Comm handle) {
  void *found = handle != MPI_COMM_NULL ? MPIR_ToPointer(handle) : nullptr;
  // The null test comes first because the cookie is read through the pointer.
  if (found == nullptr || MPIR_FirstWord(found) != MPIR_COMM_COOKIE) return nullptr;
  return static_cast<MPIR_Communicator *>(found);
}
