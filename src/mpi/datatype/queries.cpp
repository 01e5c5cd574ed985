// The datatype queries. Each keeps its own order of checks: MPI_Type_extent and MPI_Type_lb
// convert the handle before they look at the output pointer, MPI_Type_size and MPI_Type_ub
// the other way round.
#include "mpi/core/error_codes.h"
#include "mpi/datatype/type_binding.h"

namespace {

enum class CheckFirst { Handle, Pointer };

// Stores one field of the record.
template <auto Field, typename Out>
int query(MPIR_Binding &b, CheckFirst first, MPI_Datatype datatype, Out *out) {
  if (first == CheckFirst::Pointer && out == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Datatype *record;
  if (!MPIR_Check_type(b, datatype, &record)) return b.code();
  if (out == nullptr) return b.raise(MPI_ERR_ARG);
  *out = record->*Field;
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Type_extent(MPI_Datatype datatype, MPI_Aint *extent) {
  MPIR_Binding b("MPI_TYPE_EXTENT", R"(src\pt2pt\type_extent)");
  return query<&MPIR_Datatype::extent>(b, CheckFirst::Handle, datatype, extent);
}

extern "C" int MPI_Type_lb(MPI_Datatype datatype, MPI_Aint *displacement) {
  MPIR_Binding b("MPI_TYPE_LB", R"(src\pt2pt\type_lb)");
  return query<&MPIR_Datatype::lb>(b, CheckFirst::Handle, datatype, displacement);
}

extern "C" int MPI_Type_size(MPI_Datatype datatype, int *size) {
  MPIR_Binding b("MPI_TYPE_SIZE", R"(src\pt2pt\type_size)");
  return query<&MPIR_Datatype::size>(b, CheckFirst::Pointer, datatype, size);
}

extern "C" int MPI_Type_ub(MPI_Datatype datatype, MPI_Aint *displacement) {
  MPIR_Binding b("MPI_TYPE_UB", R"(src\pt2pt\type_ub)");
  return query<&MPIR_Datatype::ub>(b, CheckFirst::Pointer, datatype, displacement);
}
