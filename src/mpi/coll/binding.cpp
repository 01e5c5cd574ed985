#include "mpi/coll/binding.h"

#include "mpi/core/comm_check.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"

bool MPIR_Coll_binding::check_comm(MPI_Comm handle, int line) {
  if (const int code = MPIR_Comm_check(handle, routine_, &comm_)) {
    comm_ = nullptr;
    code_ = MPIR_Error(nullptr, code, routine_, file_, line);
    return false;
  }
  return true;
}

void *MPIR_Coll_binding::convert(MPI_Datatype handle) { return MPIR_ToPointer(handle); }

bool MPIR_Coll_binding::check_type(void *converted, MPIR_Datatype **type, int line) {
  if (const int code = MPIR_Type_check(converted, routine_, type)) {
    raise(code, line);
    return false;
  }
  return true;
}

void MPIR_Coll_binding::check_count(int count) {
  if (count < 0) fail(MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(routine_, count));
}

bool MPIR_Coll_binding::raise_pending(int line) {
  if (pending_ == MPI_SUCCESS) return false;
  raise(pending_, line);
  return true;
}

int MPIR_Coll_binding::raise(int code, int line) {
  code_ = MPIR_Error(comm_, code, routine_, file_, line);
  return code_;
}

// Uses the line captured at construction, because dispatch takes no source location.
int MPIR_Coll_binding::report(int code) {
  code_ = MPIR_Error(comm_, code, routine_, file_, line_);
  return code_;
}
