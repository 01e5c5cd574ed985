// Error-handler records and the dispatch of failures to them.
#include "mpi/core/errhandler.h"

#include <cstdio>

#include "device/mpid.h"
#include "mpi/core/binding.h"
#include "mpi/core/communicator_record.h"
#include "mpi/core/handle_table.h"

MPID_SBHeader *MPIR_errhandlers = nullptr;

namespace {
// Set while MPIR_Error converts or runs a handler: failures raised meanwhile are returned
// without being dispatched again.
int in_handler = 0;
}  // namespace

int MPIR_Error(MPIR_Communicator *comm, int code, const char *routine, const char *file, int line) {
  // A failure raised from inside a handler, or by the lookup below, stops here; otherwise a
  // handler that makes failing calls could recurse without end.
  if (in_handler) return code;
  in_handler = 1;
  if (comm == nullptr) comm = MPIR_COMM_WORLD;
  const int handle =
      comm != nullptr && comm->error_handler != 0 ? comm->error_handler : MPI_ERRORS_ARE_FATAL;
  // Leaves without running a handler, for a caller that will report the failure itself. The flag
  // in_handler must be cleared on this path as on the others, or later failures would go
  // unreported.
  if (comm != nullptr && comm->use_return_handler) {
    in_handler = 0;
    return code;
  }
  MPIR_Errhandler *handler = MPIR_Errhandler_of(handle);
  // Before start-up there is no WORLD record and no handler behind the default handle, so the
  // message goes to stderr and the code is returned.
  if (handler == nullptr || handler->routine == nullptr) {
    std::fprintf(stderr,
                 "Fatal error; unknown error handler\n"
                 "May be MPI call before MPI_INIT.  Error message is %s and code is %d\n",
                 routine != nullptr ? routine : "(null)", code);
    in_handler = 0;
    return code;
  }
  MPI_Comm no_comm = MPI_COMM_NULL;
  // The handler gets copies: its change to the code is returned, its change to the line is
  // dropped.
  int code_seen = code;
  int line_seen = line;
  handler->routine(comm != nullptr ? &comm->handle : &no_comm, &code_seen,
                   const_cast<char *>(routine), const_cast<char *>(file), &line_seen);
  in_handler = 0;
  return code_seen;
}

MPIR_Errhandler *MPIR_Errhandler_new(MPI_Handler_function *routine) {
  if (MPIR_errhandlers == nullptr) return nullptr;
  auto *handler = static_cast<MPIR_Errhandler *>(MPID_SBalloc(MPIR_errhandlers));
  if (handler == nullptr) return nullptr;
  *handler = {MPIR_ERRHANDLER_COOKIE, routine, 1};
  return handler;
}

MPIR_Errhandler *MPIR_Errhandler_of(int handle) {
  void *record = MPIR_ToPointer(handle);
  // The first word is compared before the cast because the handle may name an object of another
  // kind; the cookie must therefore stay the first member of MPIR_Errhandler.
  if (record == nullptr || MPIR_FirstWord(record) != MPIR_ERRHANDLER_COOKIE) return nullptr;
  return static_cast<MPIR_Errhandler *>(record);
}

int MPIR_Errhandler_create_perm(MPI_Handler_function *routine, int handle) {
  MPIR_Binding b("MPI_ERRHANDLER_CREATE", R"(src\env\errcreate)");
  MPIR_Errhandler *handler = MPIR_Errhandler_new(routine);
  if (handler == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  MPIR_RegPointerIdx(handle, handler);
  return MPI_SUCCESS;
}

void MPIR_Errhandler_mark(int handle, int mode) {
  MPIR_Errhandler *handler = MPIR_Errhandler_of(handle);
  if (handler == nullptr) return;
  // Only counts: a drop to zero here releases nothing, as the record is freed in
  // MPI_Errhandler_free.
  handler->ref_count += mode == 1 ? 1 : -1;
}

void MPIR_Error_clear_world_return_flag() {
  if (MPIR_COMM_WORLD != nullptr) MPIR_COMM_WORLD->use_return_handler = 0;
}

// Saving the old flag lets guards nest: an inner guard on the same communicator saves 1 and
// restores 1, and the outer one then restores 0.
MPIR_UseReturnGuard::MPIR_UseReturnGuard(MPIR_Communicator *comm)
    : comm_(comm), saved_(comm != nullptr ? comm->use_return_handler : 0) {
  if (comm_ != nullptr) comm_->use_return_handler = 1;
}

MPIR_UseReturnGuard::~MPIR_UseReturnGuard() {
  if (comm_ != nullptr) comm_->use_return_handler = saved_;
}
