// Long messages that the tree algorithms use while they arrive: waiting until a receive's
// bytes land by themselves, and the readiness of a send that follows them
// (MPIR_Isend_as_ready).
#pragma once

#include "mpi.h"

// A poll of data under way gives up and waits without polling once nothing has come for this
// long.
constexpr double MPIR_COLL_STALL_SECONDS = 0.002;

// Polls a receive until its bytes land with no further step of this process
// (MPIR_Request_landing); after a stall it is waited for whole instead, and *request is then
// null. Returns the code of the receive.
int MPIR_Coll_await_landing(MPI_Request *request);

// How many bytes of a landing receive (the context, an MPI_Request) have landed: a readiness
// for MPIR_Isend_as_ready of the bytes the receive fills.
int MPIR_Coll_landed(void *receive);
