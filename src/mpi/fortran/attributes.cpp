// Keyvals, attributes and reduction operations made from Fortran. A Fortran attribute value
// is the INTEGER itself, carried in the C value's pointer-sized word.
#include <cstdint>

#include "mpi/attr/keyval.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/entry.h"
#include "mpi/fortran/narrow.h"

MPIR_FORTRAN_ENTRY(void, keyval_create, KEYVAL_CREATE,
                   (MPIR_Fortran_copy_function * copy_fn, MPIR_Fortran_delete_function *delete_fn,
                    MPI_Fint *keyval, MPI_Fint *extra_state, MPI_Fint *ierr)) {
  int local = 0;
  MPIR_Copy_callback copy{};
  copy.fortran = copy_fn;
  MPIR_Delete_callback remove{};
  remove.fortran = delete_fn;
  *ierr = MPIR_Keyval_create(copy, remove, &local, extra_state, 1);
  *keyval = local;
}

MPIR_FORTRAN_ENTRY(void, attr_put, ATTR_PUT,
                   (MPI_Fint * comm, MPI_Fint *keyval, MPI_Fint *value, MPI_Fint *ierr)) {
  *ierr =
      MPI_Attr_put(*comm, *keyval, reinterpret_cast<void *>(static_cast<std::intptr_t>(*value)));
}

// The value is 0 unless an attribute was found; one stored from C that does not fit an
// INTEGER is an error rather than a cut value.
MPIR_FORTRAN_ENTRY(void, attr_get, ATTR_GET,
                   (MPI_Fint * comm, MPI_Fint *keyval, MPI_Fint *value, MPI_Fint *flag,
                    MPI_Fint *ierr)) {
  void *local = nullptr;
  int found = 0;
  int result = MPI_Attr_get(*comm, *keyval, &local, &found);
  *value = 0;
  if (result == MPI_SUCCESS && found)
    result = MPIR_F_narrow(reinterpret_cast<std::intptr_t>(local), value, "MPI_ATTR_GET");
  *flag = MPIR_Fortran_logical(found);
  *ierr = result;
}

MPIR_FORTRAN_ENTRY(void, op_create, OP_CREATE,
                   (MPI_User_function * function, MPI_Fint *commute, MPI_Fint *op,
                    MPI_Fint *ierr)) {
  MPI_Op local = MPI_OP_NULL;
  *ierr = MPI_Op_create(function, MPIR_Fortran_is_true(*commute) ? 1 : 0, &local);
  *op = local;
}

// The predefined callbacks in their Fortran form (no IERROR).
#undef MPI_DUP_FN
#undef MPI_NULL_COPY_FN
#undef MPI_NULL_DELETE_FN

MPIR_FORTRAN_ENTRY(void, dup_fn, DUP_FN,
                   (MPI_Fint *, MPI_Fint *, void *, MPI_Fint *value_in, MPI_Fint *value_out,
                    MPI_Fint *flag)) {
  *value_out = *value_in;
  *flag = MPIR_Fortran_true;
}

MPIR_FORTRAN_ENTRY(void, null_copy_fn, NULL_COPY_FN,
                   (MPI_Fint *, MPI_Fint *, void *, MPI_Fint *, MPI_Fint *, MPI_Fint *flag)) {
  *flag = MPIR_Fortran_false;
}

MPIR_FORTRAN_ENTRY(void, null_delete_fn, NULL_DELETE_FN,
                   (MPI_Fint *, MPI_Fint *, MPI_Fint *, void *)) {}
