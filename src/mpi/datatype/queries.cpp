// The datatype queries. Each keeps its own order of checks: MPI_Type_extent and MPI_Type_lb
// convert the handle before they look at the output pointer, MPI_Type_size and MPI_Type_ub
// the other way round.
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

enum class CheckFirst { Handle, Pointer };

// Stores one field of the record; MPIR_SOURCE_FILE is the source name the routine reports.
template <auto Field, typename Out>
int query(const char *MPIR_SOURCE_FILE, const char *routine, CheckFirst first,
          MPI_Datatype datatype, Out *out) {
  if (first == CheckFirst::Pointer && out == nullptr)
    return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, routine);
  MPIR_Datatype *record;
  if (const int code = MPIR_Type_lookup(datatype, routine, &record))
    return MPIR_RAISE_CODE(nullptr, code, routine);
  if (out == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, routine);
  *out = record->*Field;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Type_extent(MPI_Datatype datatype, MPI_Aint *extent) {
  return query<&MPIR_Datatype::extent>(R"(src\pt2pt\type_extent)", "MPI_TYPE_EXTENT",
                                       CheckFirst::Handle, datatype, extent);
}

extern "C" int MPI_Type_lb(MPI_Datatype datatype, MPI_Aint *displacement) {
  return query<&MPIR_Datatype::lb>(R"(src\pt2pt\type_lb)", "MPI_TYPE_LB", CheckFirst::Handle,
                                   datatype, displacement);
}

extern "C" int MPI_Type_size(MPI_Datatype datatype, int *size) {
  return query<&MPIR_Datatype::size>(R"(src\pt2pt\type_size)", "MPI_TYPE_SIZE", CheckFirst::Pointer,
                                     datatype, size);
}

extern "C" int MPI_Type_ub(MPI_Datatype datatype, MPI_Aint *displacement) {
  return query<&MPIR_Datatype::ub>(R"(src\pt2pt\type_ub)", "MPI_TYPE_UB", CheckFirst::Pointer,
                                   datatype, displacement);
}
