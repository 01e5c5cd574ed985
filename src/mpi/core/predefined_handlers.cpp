// The three predefined error handlers: 119 prints and aborts, 120 returns, 121 prints and
// returns.
#include <cstdio>

#include "device/mpid.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/errhandler.h"

namespace {

void print_failure(int code, const char *routine) {
  char message[MPI_MAX_ERROR_STRING];
  int length;
  MPI_Error_string(code, message, &length);
  std::fprintf(stderr, "%d - %s : %s\n", MPID_MyWorldRank,
               routine != nullptr ? routine : "<NO ERROR MESSAGE>", message);
}

}  // namespace

extern "C" void MPIR_Errors_are_fatal(MPI_Comm *comm, int *code, char *routine, char * /*file*/,
                                      int * /*line*/) {
  print_failure(*code, routine);
  MPID_Abort(MPIR_Comm_of(*comm), *code, nullptr, nullptr);
}

extern "C" void MPIR_Errors_warn(MPI_Comm * /*comm*/, int *code, char *routine, char * /*file*/,
                                 int * /*line*/) {
  print_failure(*code, routine);
}

extern "C" void MPIR_Errors_return(MPI_Comm * /*comm*/, int * /*code*/, char * /*routine*/,
                                   char * /*file*/, int * /*line*/) {}
