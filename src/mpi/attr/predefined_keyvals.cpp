#include "mpi/attr/predefined_keyvals.h"

#include <cstdint>

#include "mpi.h"
#include "mpi/attr/keyval.h"

namespace {

// A C program reads each value through the address that the attribute holds.
int tag_ub = 0x3fffffff;
int host = MPI_PROC_NULL;  // no host process
int io = MPI_ANY_SOURCE;   // every process can do I/O
int wtime_is_global = 0;   // the clocks are not synchronised

struct Predefined {
  int c_keyval;
  int fortran_keyval;
  int *value;
};

// The clock's pair comes last: its attributes are stored after the three others.
constexpr Predefined kPredefined[] = {
    {MPI_TAG_UB, 80, &tag_ub},
    {MPI_HOST, 82, &host},
    {MPI_IO, 84, &io},
    {MPI_WTIME_IS_GLOBAL, 86, &wtime_is_global},
};
constexpr int kBeforeClock = 3;

int create(int handle, int is_fortran) {
  int keyval = handle;
  return MPIR_Keyval_create({.c = nullptr}, {.c = nullptr}, &keyval, nullptr, is_fortran);
}

int put_c(const Predefined &p) { return MPI_Attr_put(MPI_COMM_WORLD, p.c_keyval, p.value); }

int put_fortran(const Predefined &p) {
  return MPI_Attr_put(MPI_COMM_WORLD, p.fortran_keyval,
                      reinterpret_cast<void *>(static_cast<std::intptr_t>(*p.value)));
}

}  // namespace

int MPIR_Attr_build_predefined() {
  int code = MPI_SUCCESS;
  for (const Predefined &p : kPredefined)
    if (code == MPI_SUCCESS) code = create(p.c_keyval, 0);
  for (int i = 0; i < kBeforeClock && code == MPI_SUCCESS; ++i) code = put_c(kPredefined[i]);
  for (const Predefined &p : kPredefined)
    if (code == MPI_SUCCESS) code = create(p.fortran_keyval, 1);
  for (int i = 0; i < kBeforeClock && code == MPI_SUCCESS; ++i) code = put_fortran(kPredefined[i]);
  if (code == MPI_SUCCESS) code = put_c(kPredefined[kBeforeClock]);
  if (code == MPI_SUCCESS) code = put_fortran(kPredefined[kBeforeClock]);
  if (code != MPI_SUCCESS) return code;
  for (int keyval : MPIR_Predefined_keyvals) MPIR_Keyval_set_permanent(keyval);
  return MPI_SUCCESS;
}
