// MPI_Abort.
#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"

extern "C" int MPI_Abort(MPI_Comm comm, int errorcode) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\env\abort)";
  constexpr char kRoutine[] = "MPI_ABORT";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  MPID_Abort(record, errorcode, "MPI Abort by user", nullptr);
}
