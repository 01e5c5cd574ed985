// Long messages that the tree algorithms use while they arrive: waiting until a receive's
// bytes land by themselves, and a send whose data becomes ready while it goes.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;

// A poll of data under way gives up and waits without polling once nothing has come for this
// long.
constexpr double MPIR_COLL_STALL_SECONDS = 0.002;

// Polls a receive until its bytes land with no further step of this process
// (MPID_RecvLanding); after a stall it is waited for whole instead, and *request is then
// null. Returns the code of the receive.
int MPIR_Coll_await_landing(MPI_Request *request);

// How many bytes of a landing receive (the context, an MPI_Request) have landed: a readiness
// for MPIR_Coll_isend_as_ready of the bytes the receive fills.
int MPIR_Coll_landed(void *receive);

// MPI_Isend of `bytes` of contiguous data to rank dest on the hidden communicator of comm,
// whose data becomes ready while it goes (MPID_IsendContigAsReady): ready(context) is called
// from within the progress of any MPI call until the send completes. Failures are raised as
// MPI_Isend raises them.
int MPIR_Coll_isend_as_ready(void *buffer, MPI_Aint bytes, int dest, int tag,
                             MPIR_Communicator *comm, int (*ready)(void *context), void *context,
                             MPI_Request *request);
