// The library's own nonblocking send, beside MPI_Isend and its kin (isend.cpp).
#pragma once

#include "mpi.h"

struct MPIR_Communicator;

// MPI_Isend of `bytes` of contiguous data to rank dest of comm, whose data becomes ready
// while it goes (MPID_IsendContigAsReady): ready(context) is called from within the progress
// of any MPI call until the send completes. The arguments are the caller's own, so none is
// checked; failures are raised on comm as MPI_Isend raises them.
int MPIR_Isend_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag, MPIR_Communicator *comm,
                        int (*ready)(void *context), void *context, MPI_Request *request);
