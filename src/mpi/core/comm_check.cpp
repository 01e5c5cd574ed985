#include "mpi/core/comm_check.h"

#include "mpi/core/communicator_record.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/handle_table.h"

int MPIR_Comm_check(MPI_Comm handle, const char *routine, MPIR_Communicator **record) {
  return MPIR_Checked_record(
      handle, MPIR_COMM_COOKIE, record, [] { return MPIR_ERR_COMM_NULL; },
      [routine](unsigned cookie) {
        return MPIR_Err_setmsg<MPI_ERR_COMM, MPIR_KIND_COMM_COOKIE>(routine, cookie);
      });
}

MPIR_Communicator *MPIR_Comm_of(MPI_Comm handle) {
  void *found = handle != MPI_COMM_NULL ? MPIR_ToPointer(handle) : nullptr;
  if (found == nullptr || MPIR_FirstWord(found) != MPIR_COMM_COOKIE) return nullptr;
  return static_cast<MPIR_Communicator *>(found);
}
