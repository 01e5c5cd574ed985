// Operation records: MPI_Op_create, MPI_Op_free and the predefined operations' records. Every
// failure is raised on MPI_COMM_WORLD.
#include "mpi/coll/op.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "mpi/core/binding.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/init_state.h"

// An operation's function returns nothing, so this is how it can report an error. There is one for
// all operations: a reduction must zero it before the first combination and read it after the
// last.
int MPIR_Op_error;

namespace {

struct Predefined {
  MPI_Op handle;
  MPI_User_function *function;
  MPIR_Combine_into *combine_into;
};

// Each entry of the included list becomes one element, and its function needs a companion of the
// same name ending in _into.
constexpr Predefined kPredefined[] = {
#define MPIR_PREDEFINED_OP(handle, function, combination) {handle, function, function##_into},
#include "mpi/coll/predefined_ops.def"
};

// A fresh record from the heap; null when memory runs out.
MPIR_Op_record *new_record(MPI_User_function *function, int commute, int permanent,
                           MPIR_Combine_into *combine_into) {
  return new (std::nothrow)
      MPIR_Op_record{function, MPIR_OP_COOKIE, commute, permanent, combine_into};
}

}  // namespace

MPIR_Op_record *MPIR_Op_of(MPI_Op op) {
  void *record = MPIR_ToPointer(op);
  if (record == nullptr) return nullptr;
  // The handle may name a record of another kind: read the word where an operation keeps its
  // cookie as plain bytes.
  unsigned cookie;
  std::memcpy(&cookie, static_cast<const char *>(record) + offsetof(MPIR_Op_record, cookie),
              sizeof cookie);
  return cookie == MPIR_OP_COOKIE ? static_cast<MPIR_Op_record *>(record) : nullptr;
}

int MPIR_Op_make_predefined(MPI_User_function *function, int commute, int permanent, int handle,
                            MPIR_Combine_into *combine_into) {
  MPIR_Binding b("MPI_OP_CREATE", R"(src\coll\opcreate)");
  MPIR_Op_record *record = new_record(function, commute, permanent, combine_into);
  if (record == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  MPIR_RegPointerIdx(handle, record);
  return MPI_SUCCESS;
}

int MPIR_Op_init_predefined() {
  int first_failure = MPI_SUCCESS;
  for (const Predefined &op : kPredefined) {
    // Every predefined operation is commutative and permanent. A failure does not stop the loop:
    // the rest are still registered, and the first code is returned.
    const int code = MPIR_Op_make_predefined(op.function, 1, 1, op.handle, op.combine_into);
    if (first_failure == MPI_SUCCESS) first_failure = code;
  }
  return first_failure;
}

int MPIR_Op_free_predefined() {
  int first_failure = MPI_SUCCESS;
  for (const Predefined &op : kPredefined) {
    // MPI_Op_free nulls the handle it is given, so it gets a copy of the constant entry. It
    // refuses permanent operations while the state is MPIR_INIT_RUNNING, so that state must have
    // been left before this runs.
    MPI_Op handle = op.handle;
    const int code = MPI_Op_free(&handle);
    if (first_failure == MPI_SUCCESS) first_failure = code;
  }
  return first_failure;
}

extern "C" int MPI_Op_create(MPI_User_function *function, int commute, MPI_Op *op) {
  MPIR_Binding b("MPI_OP_CREATE", R"(src\coll\opcreate)");
  // A null function would only fail later, inside a reduction on every process.
  if (function == nullptr) return b.raise(b.message<MPI_ERR_ARG, MPIR_KIND_ARG_NULL>());
  if (op == nullptr) return b.raise(MPI_ERR_ARG);
  MPIR_Op_record *record = new_record(function, commute, 0, nullptr);
  if (record == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  const int handle = MPIR_FromPointer(record);
  if (handle == 0) {  // the table has raised its exhaustion
    delete record;
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  *op = handle;
  return MPI_SUCCESS;
}

extern "C" int MPI_Op_free(MPI_Op *op) {
  MPIR_Binding b("MPI_OP_FREE", R"(src\coll\opfree)");
  if (op == nullptr) return b.raise(MPI_ERR_ARG);
  if (*op == MPI_OP_NULL) return b.raise(MPIR_ERR_OP_NULL);
  MPIR_Op_record *record = MPIR_Op_of(*op);
  if (record == nullptr) return b.raise(MPI_ERR_OP);
  if (record->permanent && MPIR_Has_been_initialized == MPIR_INIT_RUNNING)
    return b.raise(MPIR_ERR_PERM_OP);

  ++record->cookie;
  delete record;
  MPIR_RmPointer(*op);
  *op = MPI_OP_NULL;
  return MPI_SUCCESS;
}
