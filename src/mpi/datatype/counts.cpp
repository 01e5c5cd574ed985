// MPI_Get_count and MPI_Get_elements: what a status's byte count holds in elements of a
// datatype, MPI_UNDEFINED where that is not a whole number.
#include <climits>

#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/type_binding.h"

namespace {

constexpr char kSource[] = R"(src\pt2pt\getcount)";

// Whole elements of the type in bytes, else MPI_UNDEFINED.
int whole_count(int bytes, const MPIR_Datatype *type) {
  if (type->size == 0) return bytes <= 0 ? 0 : MPI_UNDEFINED;
  return bytes % type->size == 0 ? bytes / type->size : MPI_UNDEFINED;
}

// The basic elements in a byte count that ends inside an element of the type: counted by a
// walk that touches no memory; MPI_UNDEFINED when the bytes end inside a basic element.
int partial_elements(int bytes, const MPIR_Datatype *type) {
  if (type->size < 1) return bytes == 0 ? 0 : MPI_UNDEFINED;
  MPI_Aint elements = 0, consumed = 0, produced = 0;
  MPIR_Unpack_walk(nullptr, MPI_Aint{bytes} / type->size + 1, type, MPIR_Count_elements_cb,
                   &elements, nullptr, bytes, &consumed, &produced);
  // Fewer basic elements than bytes: the count fits an int.
  return produced == bytes ? static_cast<int>(elements) : MPI_UNDEFINED;
}

}  // namespace

extern "C" int MPI_Get_count(MPI_Status *status, MPI_Datatype datatype, int *count) {
  MPIR_Binding b("MPI_GET_COUNT", kSource);
  MPIR_Datatype *type;
  if (!MPIR_Check_type(b, datatype, &type)) return b.code();
  *count = whole_count(status->count, type);
  return MPI_SUCCESS;
}

extern "C" int MPI_Get_elements(MPI_Status *status, MPI_Datatype datatype, int *elements) {
  MPIR_Binding b("MPI_GET_ELEMENTS", kSource);
  MPIR_Datatype *type;
  if (!MPIR_Check_type(b, datatype, &type)) return b.code();
  if (!type->committed) return b.raise(MPIR_ERR_NOT_COMMITTED);
  const int count = whole_count(status->count, type);
  if (count == MPI_UNDEFINED) {
    *elements = partial_elements(status->count, type);
    return MPI_SUCCESS;
  }
  const long long total = static_cast<long long>(count) * type->elements;
  if (total > INT_MAX) return b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(count));
  *elements = static_cast<int>(total);
  return MPI_SUCCESS;
}
