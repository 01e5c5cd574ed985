// The MPI layer's request records: the device's records (device/request.h) extended by the
// persistent ones, their creation for the bindings and the one release of a request.
#pragma once

#include "device/mpid.h"
#include "mpi.h"

struct MPIR_Communicator;
struct MPIR_Datatype;

// Kind 2: the send record, then the arguments of the creating call.
struct MPIR_PersistentSendRequest {
  MPID_SendHandle send;
  int active;  // 1 from a successful MPI_Start until its completion is reported
  int user_tag;
  int user_dest;
  int user_count;
  void *user_buf;
  MPIR_Datatype *user_datatype;  // counted reference
  MPIR_Communicator *user_comm;  // counted reference
  MPID_Isend_routine start_routine;
};

// Kind 3: the receive record, then the arguments of the creating call.
struct MPIR_PersistentRecvRequest {
  MPID_RecvHandle recv;
  int active;
  int user_tag;
  int user_source;  // may be MPI_ANY_SOURCE or MPI_PROC_NULL
  int user_count;
  void *user_buf;
  MPIR_Datatype *user_datatype;  // counted reference
  MPIR_Communicator *user_comm;  // counted reference
};

// A new request of the given kind of its direction: header and device fields zero, then kind,
// ref_count 1 and the cookie. The persistent extension is left for its binding to set. Null
// when the pool has no block; the binding then raises MPIR_ERR_EXHAUSTED under its own name.
MPID_SendHandle *MPIR_Send_request_new(MPIR_Request_kind kind);
MPID_RecvHandle *MPIR_Recv_request_new(MPIR_Request_kind kind);

// Runs a finish step still pending on a complete request: a cancelled receive completes
// without the device running it, and it may hold a packed buffer and a datatype reference.
void MPIR_Request_finish_pending(MPIR_Request *request);

// Gives a request back: a pending finish step run, its send-list entry removed, its Fortran
// handle to the table, its block to the pool of its direction. The cookie is cleared, so
// that a stale pointer fails the validity test. The caller's variable becomes null.
void MPIR_Request_release(MPI_Request *request);

// The end of a request that its program has freed: a persistent one first gives up its
// buffered-send block and its datatype and communicator references, then MPIR_Request_release.
void MPIR_Request_discard(MPI_Request *request);

// A receive of contiguous data used while it arrives: whether its bytes land in its buffer
// with no further step of this process (MPID_RecvLanding), and how many have landed so far
// from its start (MPID_RecvLanded).
bool MPIR_Request_landing(MPI_Request request);
int MPIR_Request_landed(MPI_Request request);
