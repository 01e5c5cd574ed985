#include "mpi/coll/binding.h"

#include "mpi/core/comm_check.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"

namespace {
int line_of(const std::source_location &where) { return static_cast<int>(where.line()); }
}  // namespace

bool MPIR_Coll_binding::check_comm(MPI_Comm handle, std::source_location where) {
  if (const int code = MPIR_Comm_check(handle, routine_, &comm_)) {
    comm_ = nullptr;
    code_ = MPIR_Error(nullptr, code, routine_, file_, line_of(where));
    return false;
  }
  return true;
}

void *MPIR_Coll_binding::convert(MPI_Datatype handle) { return MPIR_ToPointer(handle); }

bool MPIR_Coll_binding::check_type(void *converted, MPIR_Datatype **type,
                                   std::source_location where) {
  if (const int code = MPIR_Type_check(converted, routine_, type)) {
    raise(code, where);
    return false;
  }
  return true;
}

void MPIR_Coll_binding::check_count(int count) {
  if (count < 0) fail(MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(routine_, count));
}

bool MPIR_Coll_binding::raise_pending(std::source_location where) {
  if (pending_ == MPI_SUCCESS) return false;
  raise(pending_, where);
  return true;
}

int MPIR_Coll_binding::raise(int code, std::source_location where) {
  code_ = MPIR_Error(comm_, code, routine_, file_, line_of(where));
  return code_;
}

int MPIR_Coll_binding::report(int code) {
  code_ = MPIR_Error(comm_, code, routine_, file_, line_);
  return code_;
}
