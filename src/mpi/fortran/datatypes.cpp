// The datatype entries whose displacements are MPI_Aint in C and INTEGER in Fortran, and
// MPI_ADDRESS, which gives addresses relative to the Fortran MPI_BOTTOM.
#include <cstdint>
#include <new>

#include "mpi/core/binding.h"
#include "mpi/core/fortran_facts.h"
#include "mpi/fortran/entry.h"
#include "mpi/fortran/narrow.h"

constexpr char kSource[] = R"(src\fortran\datatypes)";

// The difference is taken on full pointers; one that does not fit an INTEGER is refused.
MPIR_FORTRAN_ENTRY(void, address, ADDRESS, (void *location, MPI_Fint *address, MPI_Fint *ierr)) {
  MPIR_Binding b("MPI_ADDRESS", kSource);
  const MPI_Aint difference =
      static_cast<MPI_Aint>(reinterpret_cast<std::uintptr_t>(location) -
                            reinterpret_cast<std::uintptr_t>(MPIR_Fortran_bottom));
  if (difference < INT32_MIN || difference > INT32_MAX) {
    *ierr = b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_FORTRAN_ADDRESS>(difference));
    return;
  }
  *address = static_cast<MPI_Fint>(difference);
  *ierr = MPI_SUCCESS;
}

namespace {

// The INTEGER displacements widened into a temporary MPI_Aint array. A negative count is
// refused, a count of 0 makes the null datatype without calling the constructor.
template <typename Call>
void with_displacements(const MPI_Fint *count, const MPI_Fint *displacements, const char *routine,
                        MPI_Fint *ierr, Call call) {
  MPIR_Binding b(routine, kSource);
  const int n = *count;
  MPI_Aint *wide = nullptr;
  if (n < 0) {
    *ierr = b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(n));
    return;
  }
  if (n == 0) {
    *ierr = MPI_SUCCESS;
    return;
  }
  {
    wide = new (std::nothrow) MPI_Aint[static_cast<std::size_t>(n)];
    if (wide == nullptr) {
      *ierr = b.raise(b.message<MPI_ERR_INTERN, MPIR_KIND_EXHAUSTED>());
      return;
    }
    for (int i = 0; i < n; ++i) wide[i] = displacements[i];
  }
  *ierr = call(wide);
  delete[] wide;
}

}  // namespace

MPIR_FORTRAN_ENTRY(void, type_hindexed, TYPE_HINDEXED,
                   (MPI_Fint * count, MPI_Fint *blocklengths, MPI_Fint *displacements,
                    MPI_Fint *oldtype, MPI_Fint *newtype, MPI_Fint *ierr)) {
  MPI_Datatype local = MPI_DATATYPE_NULL;
  with_displacements(count, displacements, "MPI_TYPE_HINDEXED", ierr, [&](MPI_Aint *wide) {
    return MPI_Type_hindexed(*count, blocklengths, wide, *oldtype, &local);
  });
  *newtype = local;
}

MPIR_FORTRAN_ENTRY(void, type_struct, TYPE_STRUCT,
                   (MPI_Fint * count, MPI_Fint *blocklengths, MPI_Fint *displacements,
                    MPI_Fint *types, MPI_Fint *newtype, MPI_Fint *ierr)) {
  MPI_Datatype local = MPI_DATATYPE_NULL;
  with_displacements(count, displacements, "MPI_TYPE_STRUCT", ierr, [&](MPI_Aint *wide) {
    return MPI_Type_struct(*count, blocklengths, wide, types, &local);
  });
  *newtype = local;
}

// The addresses come back as INTEGERs: each is narrowed, and one that does not fit is refused.
MPIR_FORTRAN_ENTRY(void, type_get_contents, TYPE_GET_CONTENTS,
                   (MPI_Fint * datatype, MPI_Fint *max_integers, MPI_Fint *max_addresses,
                    MPI_Fint *max_datatypes, MPI_Fint *integers, MPI_Fint *addresses,
                    MPI_Fint *datatypes, MPI_Fint *ierr)) {
  constexpr char kRoutine[] = "MPI_TYPE_GET_CONTENTS";
  MPIR_Binding b(kRoutine, kSource);
  const int n = *max_addresses > 0 ? *max_addresses : 0;
  MPI_Aint *wide = n > 0 ? new (std::nothrow) MPI_Aint[static_cast<std::size_t>(n)] : nullptr;
  if (n > 0 && wide == nullptr) {
    *ierr = b.raise(b.message<MPI_ERR_INTERN, MPIR_KIND_EXHAUSTED>());
    return;
  }
  int result = MPI_Type_get_contents(*datatype, *max_integers, *max_addresses, *max_datatypes,
                                     integers, wide, datatypes);
  if (result == MPI_SUCCESS) {
    int naddresses = 0, unused = 0;
    result = MPI_Type_get_envelope(*datatype, &unused, &naddresses, &unused, &unused);
    for (int i = 0; result == MPI_SUCCESS && i < naddresses && i < n; ++i)
      result = MPIR_F_narrow(wide[i], &addresses[i], kRoutine);
  }
  delete[] wide;
  *ierr = result;
}
