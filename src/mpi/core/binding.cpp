#include "mpi/core/binding.h"

#include "mpi/core/comm_check.h"

bool MPIR_Binding::check_comm(MPI_Comm handle, int line) {
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(handle, routine_, &record)) {
    raise_on(nullptr, code, line);
    return false;
  }
  comm_ = record;
  return true;
}
