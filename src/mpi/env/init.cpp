// MPI_Init and the start-up behind it, and the two queries of the init state.
#include <cstdlib>

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/core/binding.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/init_state.h"
#include "mpi/env/debugger.h"
#include "mpi/env/options.h"
#include "mpi/env/startup.h"

namespace {

// Reported as MPI_ERRORS_ARE_FATAL reports a failure: no handler exists yet.
[[noreturn]] void device_failed(int code) {
  MPI_Comm none = MPI_COMM_NULL;
  char routine[] = "MPI_INIT";
  MPIR_Errors_are_fatal(&none, &code, routine, nullptr, nullptr);
  std::abort();  // the fatal handler has ended the process already
}

}  // namespace

int MPIR_Init(int *argc, char ***argv) {
  MPIR_Binding b("MPI_INIT", R"(src\env\initutil)");
  if (MPIR_Has_been_initialized != MPIR_INIT_NOT_YET) return b.raise(MPIR_ERR_INIT_TWICE);

  // A program may pass no arguments at all; the device and the transport then see an empty
  // vector rather than null.
  int no_argc = 0;
  char *no_args[] = {nullptr};
  char **no_argv = no_args;
  if (argc == nullptr || argv == nullptr || *argv == nullptr) {
    argc = &no_argc;
    argv = &no_argv;
  }

  int error = 0;
  MPIR_Device_hooks_install();
  MPID_Init(argc, argv, nullptr, &error);
  if (error != 0) device_failed(error);
  if (MPID_MyWorldRank == 0) MPIR_Debug_build_proc_table();
  if (const int code = MPIR_Init_objects()) return code;
  MPIR_Process_options(argc, argv);
  MPIR_Has_been_initialized = MPIR_INIT_RUNNING;
  return MPI_SUCCESS;
}

extern "C" int MPI_Init(int *argc, char ***argv) { return MPIR_Init(argc, argv); }

extern "C" int MPI_Initialized(int *flag) {
  *flag = MPIR_Has_been_initialized != MPIR_INIT_NOT_YET;
  return MPI_SUCCESS;
}

extern "C" int MPI_Finalized(int *flag) {
  *flag = MPIR_Has_been_initialized == MPIR_INIT_FINALIZED;
  return MPI_SUCCESS;
}
