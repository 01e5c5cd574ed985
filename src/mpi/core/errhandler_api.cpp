// MPI_Errhandler_create, _free, _get and _set. Failures of their arguments are raised on
// MPI_COMM_WORLD, except a bad handler given to MPI_Errhandler_set, raised on its
// communicator.
#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/communicator_record.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/handle_table.h"

namespace {

// 0 when errhandler names a handler record (stored in *record), else the failure's code.
int handler_failure(MPI_Errhandler errhandler, const char *routine, MPIR_Errhandler **record) {
  // Only one of the two callbacks runs, and *record is written only on success, so callers test
  // the code before using it.
  return MPIR_Checked_record(
      errhandler, MPIR_ERRHANDLER_COOKIE, record,
      [routine] { return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ERRHANDLER_NULL>(routine); },
      [routine](unsigned cookie) {
        return MPIR_Err_setmsg<MPI_ERR_ARG, MPIR_KIND_ERRHANDLER_COOKIE>(routine, cookie);
      });
}

}  // namespace

extern "C" int MPI_Errhandler_create(MPI_Handler_function *function, MPI_Errhandler *errhandler) {
  MPIR_Binding b("MPI_ERRHANDLER_CREATE", R"(src\env\errcreate)");
  MPIR_Errhandler *handler = MPIR_Errhandler_new(function);
  if (handler == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  const int handle = MPIR_FromPointer(handler);
  // No handle names the record yet, so its block goes straight back to the pool. The code is
  // returned without b.raise, which would report the same failure twice; *errhandler stays
  // unwritten.
  if (handle == 0) {  // the table has raised its exhaustion
    MPID_SBfree(MPIR_errhandlers, handler);
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  *errhandler = handle;
  return MPI_SUCCESS;
}

// Drops one reference and nulls the caller's variable even when the record lives on: created (1)
// and set on two communicators (3), it still has 2 after the creator's free.
extern "C" int MPI_Errhandler_free(MPI_Errhandler *errhandler) {
  MPIR_Binding b("MPI_ERRHANDLER_FREE", R"(src\env\errfree)");
  MPIR_Errhandler *handler = nullptr;
  if (const int code = handler_failure(*errhandler, b.routine(), &handler)) return b.raise(code);
  if (--handler->ref_count <= 0) {
    ++handler->cookie;
    MPID_SBfree(MPIR_errhandlers, handler);
    // Needs the old handle value, so it runs before the variable is nulled.
    MPIR_RmPointer(*errhandler);
  }
  *errhandler = MPI_ERRHANDLER_NULL;
  return MPI_SUCCESS;
}

extern "C" int MPI_Errhandler_get(MPI_Comm comm, MPI_Errhandler *errhandler) {
  MPIR_Binding b("MPI_ERRHANDLER_GET", R"(src\env\errget)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *communicator = b.comm();
  *errhandler = communicator->error_handler;
  // The handle handed out counts as a reference, which the caller gives back with
  // MPI_Errhandler_free.
  MPIR_Errhandler_mark(communicator->error_handler, 1);
  return MPI_SUCCESS;
}

extern "C" int MPI_Errhandler_set(MPI_Comm comm, MPI_Errhandler errhandler) {
  MPIR_Binding b("MPI_ERRHANDLER_SET", R"(src\env\errset)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *communicator = b.comm();
  MPIR_Errhandler *handler = nullptr;
  if (const int code = handler_failure(errhandler, b.routine(), &handler)) return b.raise(code);
  // Counted before the old handler is dropped: setting the handler already installed, with count
  // 1, goes 1, 2, 1 instead of reaching 0 and freeing the record.
  ++handler->ref_count;
  if (communicator->error_handler != MPI_ERRHANDLER_NULL)
    MPI_Errhandler_free(&communicator->error_handler);
  // Must follow the free above, which nulls this field.
  communicator->error_handler = errhandler;
  return MPI_SUCCESS;
}
