// Error handlers and the dispatch of every failure the library raises.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;
struct MPID_SBHeader;

constexpr unsigned MPIR_ERRHANDLER_COOKIE = 0xe443a2dd;
constexpr int MPIR_ERRORS_WARN = 121;  // prints the message and returns

struct MPIR_Errhandler {
  unsigned int cookie;            // MPIR_ERRHANDLER_COOKIE while valid; +1 when freed
  MPI_Handler_function *routine;  // (comm *, code *, routine name, file, line *)
  int ref_count;                  // creator, each communicator using it, each handle got
};

// Pool of handler records; made by the start-up (10 blocks, 10 more at a time).
extern MPID_SBHeader *MPIR_errhandlers;

// Dispatches a failure to the handler of comm (null stands for MPI_COMM_WORLD) unless its
// use-return flag is set or a handler already runs; returns the code, as the handler may
// have changed it. Every binding returns this value when it fails.
int MPIR_Error(MPIR_Communicator *comm, int code, const char *routine, const char *file, int line);

// Creates a predefined handler at its fixed handle (119, 120, 121 at start-up); returns 0, or
// the code raised when the pool has no block.
int MPIR_Errhandler_create_perm(MPI_Handler_function *routine, int handle);
// Adds (mode 1) or drops (otherwise) one reference; a handle without a record is ignored.
void MPIR_Errhandler_mark(int handle, int mode);

// A fresh record with one reference, from the pool; null when the pool (made by the start-up)
// does not exist or has no memory.
MPIR_Errhandler *MPIR_Errhandler_new(MPI_Handler_function *routine);
// The record a handle names if it is a live error handler; null otherwise (no record, a freed
// handler, or the handle reused by an object of another kind).
MPIR_Errhandler *MPIR_Errhandler_of(int handle);

extern "C" {
void MPIR_Errors_are_fatal(MPI_Comm *comm, int *code, char *routine, char *file, int *line);
void MPIR_Errors_return(MPI_Comm *comm, int *code, char *routine, char *file, int *line);
void MPIR_Errors_warn(MPI_Comm *comm, int *code, char *routine, char *file, int *line);
}

// Clears MPI_COMM_WORLD's use-return flag, which a composite routine may have set, so that the
// next failure raised on it reaches its handler. Nothing happens before the world exists.
void MPIR_Error_clear_world_return_flag();

// A composite routine reports an inner failure once: while this guard lives, failures raised
// on comm come back as codes; the old flag is restored on every path. A null comm is left
// alone.
class MPIR_UseReturnGuard {
 public:
  explicit MPIR_UseReturnGuard(MPIR_Communicator *comm);
  ~MPIR_UseReturnGuard();
  MPIR_UseReturnGuard(const MPIR_UseReturnGuard &) = delete;
  MPIR_UseReturnGuard &operator=(const MPIR_UseReturnGuard &) = delete;

 private:
  MPIR_Communicator *comm_;
  int saved_;
};
