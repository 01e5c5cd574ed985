// MPI_Errhandler_create, _free, _get and _set. Failures of handler arguments are raised on
// MPI_COMM_WORLD, except in MPI_Errhandler_set, which raises them on its communicator.
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/block_pool.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/raise.h"

extern "C" int MPI_Errhandler_create(MPI_Handler_function *function, MPI_Errhandler *errhandler) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\env\errcreate)";
  MPIR_Errhandler *handler = MPIR_Errhandler_new(function);
  if (handler == nullptr)
    return MPIR_RAISE_CODE(nullptr, MPIR_ERR_EXHAUSTED, "MPI_ERRHANDLER_CREATE");
  const int handle = MPIR_FromPointer(handler);
  if (handle == 0) {  // the table has raised its exhaustion
    MPID_SBfree(MPIR_errhandlers, handler);
    return MPIR_ERR_POINTER_EXHAUSTED;
  }
  *errhandler = handle;
  return MPI_SUCCESS;
}

extern "C" int MPI_Errhandler_free(MPI_Errhandler *errhandler) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\env\errfree)";
  constexpr char kRoutine[] = "MPI_ERRHANDLER_FREE";
  void *record = MPIR_ToPointer(*errhandler);
  if (record == nullptr) return MPIR_RAISE(nullptr, MPI_ERR_ARG, 21, kRoutine);
  if (const unsigned cookie = MPIR_FirstWord(record); cookie != MPIR_ERRHANDLER_COOKIE)
    return MPIR_RAISE(nullptr, MPI_ERR_ARG, 23, kRoutine, cookie);
  auto *handler = static_cast<MPIR_Errhandler *>(record);
  if (--handler->ref_count <= 0) {
    ++handler->cookie;
    MPID_SBfree(MPIR_errhandlers, handler);
    MPIR_RmPointer(*errhandler);
  }
  *errhandler = MPI_ERRHANDLER_NULL;
  return MPI_SUCCESS;
}

extern "C" int MPI_Errhandler_get(MPI_Comm comm, MPI_Errhandler *errhandler) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\env\errget)";
  constexpr char kRoutine[] = "MPI_ERRHANDLER_GET";
  void *record = MPIR_ToPointer(comm);
  if (record == nullptr) return MPIR_RAISE_CODE(nullptr, MPIR_ERR_COMM_NULL, kRoutine);
  if (const unsigned cookie = MPIR_FirstWord(record); cookie != MPIR_COMM_COOKIE)
    return MPIR_RAISE(nullptr, MPI_ERR_COMM, 9, kRoutine, cookie);
  auto *communicator = static_cast<MPIR_Communicator *>(record);
  *errhandler = communicator->error_handler;
  MPIR_Errhandler_mark(communicator->error_handler, 1);
  return MPI_SUCCESS;
}

extern "C" int MPI_Errhandler_set(MPI_Comm comm, MPI_Errhandler errhandler) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\env\errset)";
  constexpr char kRoutine[] = "MPI_ERRHANDLER_SET";
  void *record = MPIR_ToPointer(comm);
  if (record == nullptr) return MPIR_RAISE_CODE(nullptr, MPIR_ERR_COMM_NULL, kRoutine);
  if (const unsigned cookie = MPIR_FirstWord(record); cookie != MPIR_COMM_COOKIE)
    return MPIR_RAISE(nullptr, MPI_ERR_COMM, 9, kRoutine, cookie);
  auto *communicator = static_cast<MPIR_Communicator *>(record);

  void *handler = MPIR_ToPointer(errhandler);
  if (handler == nullptr) return MPIR_RAISE(communicator, MPI_ERR_ARG, 21, kRoutine);
  if (const unsigned cookie = MPIR_FirstWord(handler); cookie != MPIR_ERRHANDLER_COOKIE)
    return MPIR_RAISE(communicator, MPI_ERR_ARG, 23, kRoutine, cookie);
  ++static_cast<MPIR_Errhandler *>(handler)->ref_count;
  if (communicator->error_handler != MPI_ERRHANDLER_NULL)
    MPI_Errhandler_free(&communicator->error_handler);
  communicator->error_handler = errhandler;
  return MPI_SUCCESS;
}
