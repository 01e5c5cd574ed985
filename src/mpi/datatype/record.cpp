// Handle conversion and the small record helpers shared by the datatype routines.
#include <cstddef>
#include <cstring>

#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"

MPID_SBHeader *MPIR_Datatype_pool;
MPIR_Datatype *MPIR_Packed_type;

int MPIR_Type_lookup(MPI_Datatype handle, const char *routine, MPIR_Datatype **type) {
  return MPIR_Type_check(MPIR_ToPointer(handle), routine, type);
}

int MPIR_Type_check(void *record, const char *routine, MPIR_Datatype **type) {
  if (record == nullptr) return MPIR_ERR_TYPE_NULL;
  // The handle may name a record of another kind: read the word where a datatype keeps its
  // cookie as plain bytes.
  unsigned int cookie;
  std::memcpy(&cookie, static_cast<const char *>(record) + offsetof(MPIR_Datatype, cookie),
              sizeof cookie);
  if (cookie != MPIR_DATATYPE_COOKIE)
    return MPIR_Err_setmsg<MPI_ERR_TYPE, MPIR_KIND_TYPE_COOKIE>(routine, cookie);
  *type = static_cast<MPIR_Datatype *>(record);
  return MPI_SUCCESS;
}

MPIR_Datatype *MPIR_Type_addref(MPIR_Datatype *type) {
  ++type->ref_count;
  return type;
}

void MPIR_Type_mark_permanent(MPIR_Datatype *type) {
  if (type != nullptr) type->permanent = 1;
}

void MPIR_Type_get_bounds(const MPIR_Datatype *type, MPI_Aint *lb, MPI_Aint *ub) {
  *lb = type->lb;
  *ub = type->ub;
}
