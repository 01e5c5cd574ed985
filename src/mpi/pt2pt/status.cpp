// The status queries and setters.
#include <cstdint>

#include "mpi/core/binding.h"
#include "mpi/pt2pt/status.h"

extern "C" int MPI_Test_cancelled(MPI_Status *status, int *flag) {
  *flag = status->MPI_TAG == MPIR_CANCELLED_TAG;
  return MPI_SUCCESS;
}

extern "C" int MPI_Status_set_cancelled(MPI_Status *status, int flag) {
  // Overwrites the tag the status held; a zero flag changes nothing, so it does not undo an
  // earlier mark.
  if (flag) status->MPI_TAG = MPIR_CANCELLED_TAG;
  return MPI_SUCCESS;
}

// The status counts bytes: count elements of the datatype.
extern "C" int MPI_Status_set_elements(MPI_Status *status, MPI_Datatype datatype, int count) {
  MPIR_Binding b("MPI_STATUS_SET_ELEMENTS", R"(src\pt2pt\status_setel)");
  int size;
  if (const int code = MPI_Type_size(datatype, &size)) return code;
  // Computed in 64 bits so the range test sees the true product: 268435456 elements of 8 bytes
  // give 2147483648, one past INT32_MAX, and the status stays untouched.
  const int64_t bytes = int64_t{count} * size;
  if (bytes < INT32_MIN || bytes > INT32_MAX)
    return b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(count));
  status->count = static_cast<int>(bytes);
  return MPI_SUCCESS;
}
