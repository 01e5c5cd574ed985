// The communicator check that every routine runs on its communicator argument.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;

// 0 when handle names a communicator record (stored in *record), else the failure's code:
// MPIR_ERR_COMM_NULL for no record, the communicator bit-pattern message for an object of another
// kind. Callers raise the code on MPI_COMM_WORLD: a record that fails is never dispatched to.
int MPIR_Comm_check(MPI_Comm handle, const char *routine, MPIR_Communicator **record);

// The communicator record a handle names, or null, reporting nothing of its own.
MPIR_Communicator *MPIR_Comm_of(MPI_Comm handle);
