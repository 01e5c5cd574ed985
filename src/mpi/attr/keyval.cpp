// Keyval records, their references and the calls of their callbacks.
#include "mpi/attr/keyval.h"

#include <cstdint>
#include <new>

#include "mpi/core/binding.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/core/handle_table.h"

namespace {

// A Fortran INTEGER holds 32 bits of an attribute value; it comes back sign-extended.
MPI_Fint to_fortran(void *value) {
  // Keeps the low 32 bits: 0x100000005 becomes 5 and comes back as 5, while 0xFFFFFFFF becomes -1
  // and comes back with all bits set.
  return static_cast<MPI_Fint>(reinterpret_cast<std::intptr_t>(value));
}
void *from_fortran(MPI_Fint value) {
  return reinterpret_cast<void *>(static_cast<std::intptr_t>(value));
}

}  // namespace

int MPIR_Keyval_create(MPIR_Copy_callback copy_fn, MPIR_Delete_callback delete_fn, int *keyval,
                       void *extra_state, int is_fortran) {
  MPIR_Binding b("MPI_KEYVAL_CREATE", R"(src\context\keyvalcreate)");
  auto *record = new (std::nothrow) MPIR_Keyval{};
  if (record == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  if (*keyval != 0) {
    MPIR_RegPointerIdx(*keyval, record);
  } else if ((*keyval = MPIR_FromPointer(record)) == 0) {
    delete record;  // the table has raised its exhaustion
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  record->handle = *keyval;
  record->copy_fn = copy_fn;
  record->delete_fn = delete_fn;
  record->ref_count = 1;
  record->extra_state = extra_state;
  if (is_fortran && extra_state != nullptr) {
    record->fortran_extra_state = *static_cast<const MPI_Fint *>(extra_state);
    record->extra_state = &record->fortran_extra_state;
  }
  record->permanent = 0;
  record->is_fortran = is_fortran;
  record->cookie = MPIR_KEYVAL_COOKIE;
  return MPI_SUCCESS;
}

// A handle that fails the check is passed over silently: the code is dropped and nothing is
// marked.
void MPIR_Keyval_set_permanent(int keyval) {
  MPIR_Keyval *record = nullptr;
  if (MPIR_Keyval_check(keyval, nullptr, &record) == MPI_SUCCESS) record->permanent = 1;
}

int MPIR_Keyval_check(int keyval, const char *routine, MPIR_Keyval **record) {
  return MPIR_Checked_record(
      keyval, MPIR_KEYVAL_COOKIE, record,
      [routine] { return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_KEYVAL_NULL>(routine); },
      [routine](unsigned cookie) {
        return MPIR_Err_setmsg<MPI_ERR_INTERN, MPIR_KIND_ATTR_COOKIE>(routine, cookie);
      });
}

void MPIR_Keyval_drop(MPIR_Keyval *keyval) {
  // With two attributes stored the count is 3; once the user's handle is given up, the record
  // lives on until both attributes are gone. The handle is read from the record, so the table
  // entry goes before the memory.
  if (--keyval->ref_count > 0) return;
  ++keyval->cookie;
  MPIR_RmPointer(keyval->handle);
  delete keyval;
}

bool MPIR_Keyval_has_copy(const MPIR_Keyval *keyval) {
  // Only the union member that is_fortran selects may be read.
  return keyval->is_fortran ? keyval->copy_fn.fortran != nullptr : keyval->copy_fn.c != nullptr;
}

bool MPIR_Keyval_has_delete(const MPIR_Keyval *keyval) {
  return keyval->is_fortran ? keyval->delete_fn.fortran != nullptr : keyval->delete_fn.c != nullptr;
}

int MPIR_Keyval_call_copy(const MPIR_Keyval *keyval, MPI_Comm comm, void *value_in,
                          void **value_out, bool *copy) {
  if (!keyval->is_fortran) {
    // Starts at 0, so a callback that returns without setting it asks for no copy.
    int flag = 0;
    const int code =
        keyval->copy_fn.c(comm, keyval->handle, keyval->extra_state, value_in, value_out, &flag);
    *copy = flag != 0;
    return code;
  }
  MPI_Fint comm_f = comm, keyval_f = keyval->handle, in = to_fortran(value_in), out = 0;
  MPI_Fint flag = MPIR_Fortran_false, ierr = 0;
  keyval->copy_fn.fortran(&comm_f, &keyval_f, keyval->extra_state, &in, &out, &flag, &ierr);
  *value_out = from_fortran(out);
  *copy = MPIR_Fortran_is_true(flag);
  return ierr;
}

int MPIR_Keyval_call_delete(const MPIR_Keyval *keyval, MPI_Comm comm, void **value) {
  if (!keyval->is_fortran)
    return keyval->delete_fn.c(comm, keyval->handle, *value, keyval->extra_state);
  // The value is written back even when the callback fails or leaves it alone, so after the call
  // the caller's node holds what fitted in the INTEGER, sign-extended.
  MPI_Fint comm_f = comm, keyval_f = keyval->handle, value_f = to_fortran(*value), ierr = 0;
  keyval->delete_fn.fortran(&comm_f, &keyval_f, &value_f, keyval->extra_state, &ierr);
  *value = from_fortran(value_f);
  return ierr;
}
