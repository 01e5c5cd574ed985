// Keyvals: the keys under which attributes are cached on communicators, with the callbacks
// run when a communicator is duplicated (copy) and when an attribute goes (delete).
#pragma once

#include "mpi.h"

constexpr unsigned MPIR_KEYVAL_COOKIE = 0xa774c003;

// The callbacks of a keyval made from Fortran: every argument by reference, the attribute
// value as a Fortran INTEGER, the error code last.
using MPIR_Fortran_copy_function = void(MPI_Fint *comm, MPI_Fint *keyval, void *extra_state,
                                        MPI_Fint *value_in, MPI_Fint *value_out, MPI_Fint *flag,
                                        MPI_Fint *ierr);
using MPIR_Fortran_delete_function = void(MPI_Fint *comm, MPI_Fint *keyval, MPI_Fint *value,
                                          void *extra_state, MPI_Fint *ierr);

// A keyval's callbacks, in the convention its is_fortran flag names.
union MPIR_Copy_callback {
  MPI_Copy_function *c;
  MPIR_Fortran_copy_function *fortran;
};
union MPIR_Delete_callback {
  MPI_Delete_function *c;
  MPIR_Fortran_delete_function *fortran;
};

struct MPIR_Keyval {
  unsigned int cookie;             // MPIR_KEYVAL_COOKIE while valid; +1 when freed
  MPIR_Copy_callback copy_fn;      // null: attributes of this keyval are not copied
  MPIR_Delete_callback delete_fn;  // null: nothing is called
  void *extra_state;               // the user's; from Fortran, the address of fortran_extra_state
  MPI_Fint fortran_extra_state;    // a Fortran keyval's own copy of the caller's EXTRA_STATE
  int is_fortran;
  int ref_count;  // the user's handle, plus one per attribute stored under the keyval
  int permanent;  // the predefined keyvals
  int handle;     // attributes are ordered by it
};

// Makes a keyval. A non-zero *keyval places it at that fixed handle (the predefined ones);
// otherwise it gets a new handle, stored in *keyval. For a Fortran keyval a non-null
// extra_state is the address of an INTEGER, copied into the record, so that the callbacks
// never read the caller's variable after the call. Returns 0, MPIR_ERR_EXHAUSTED raised on
// MPI_COMM_WORLD without memory, or the code already raised when the handle table is exhausted.
int MPIR_Keyval_create(MPIR_Copy_callback copy_fn, MPIR_Delete_callback delete_fn, int *keyval,
                       void *extra_state, int is_fortran);
void MPIR_Keyval_set_permanent(int keyval);

// 0 when a non-zero handle names a keyval (stored in *record), else the failure's code:
// "Null Keyval" for no object, the attribute bit-pattern message for another kind.
int MPIR_Keyval_check(int keyval, const char *routine, MPIR_Keyval **record);

// Drops one reference; the last one invalidates the cookie, releases the handle and frees.
void MPIR_Keyval_drop(MPIR_Keyval *keyval);

bool MPIR_Keyval_has_copy(const MPIR_Keyval *keyval);
bool MPIR_Keyval_has_delete(const MPIR_Keyval *keyval);
// Run the callbacks in the keyval's convention; a Fortran value passes through a Fortran
// INTEGER. The copy reports whether the callback asked for the copy; the delete may rewrite
// the value (a Fortran callback writes it back). Each returns the callback's error code.
int MPIR_Keyval_call_copy(const MPIR_Keyval *keyval, MPI_Comm comm, void *value_in,
                          void **value_out, bool *copy);
int MPIR_Keyval_call_delete(const MPIR_Keyval *keyval, MPI_Comm comm, void **value);
