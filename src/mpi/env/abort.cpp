// MPI_Abort.
#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/binding.h"

// Checks the communicator, then hands its record and the caller's error code to the device's
// abort.
extern "C" int MPI_Abort(MPI_Comm comm, int errorcode) {
  MPIR_Binding b("MPI_ABORT", R"(src\env\abort)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  MPID_Abort(record, errorcode, "MPI Abort by user", nullptr);
}
