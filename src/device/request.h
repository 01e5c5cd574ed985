// Request records as the device keeps them: the header behind a C MPI_Request, one layout per
// direction, each beginning with the header, and the pools they come from. The MPI layer
// extends them with its persistent records (mpi/pt2pt/request.h); the pools' blocks are sized
// for those (MPID_hooks).
#pragma once

#include <cstdint>

#include "mpi.h"

struct MPIR_Communicator;
struct MPIR_Datatype;
struct MPIR_BsendBlock;
struct MPID_SBHeader;

constexpr unsigned MPIR_REQUEST_COOKIE = 0xe0a1beaf;

enum MPIR_Request_kind : int {
  MPIR_REQ_SEND = 0,
  MPIR_REQ_RECV = 1,
  MPIR_REQ_PSEND = 2,  // persistent send
  MPIR_REQ_PRECV = 3,  // persistent receive
};

// The header of every request record; an MPI_Request points to it.
struct MPIR_Request {
  int kind;             // MPIR_Request_kind
  unsigned int cookie;  // MPIR_REQUEST_COOKIE while the record is a live request
  int is_complete;      // 1 once the operation has finished
  int fortran_index;    // 0, or the handle under which Fortran knows this request
  int ref_count;        // 1 at allocation; the device's free lowers it for a request in flight
};

// Kinds 0 and 2.
struct MPID_SendHandle {
  MPIR_Request hdr;
  void *start;          // the data: the user's buffer or a packed copy
  int bytes_as_contig;  // its length in bytes
  int (*test)(MPID_SendHandle *);
  int (*wait)(MPID_SendHandle *);
  void (*finish)(MPID_SendHandle *);  // run once when the send has completed
  MPIR_BsendBlock *bsend_block;       // buffered sends: the block holding the packed data
  // Rendezvous, when set: the data becomes ready from the front while it goes, ready(context)
  // telling how many bytes may go now (MPID_IsendContigAsReady).
  int (*ready)(void *context);
  void *ready_context;
};

// Kinds 1 and 3.
struct MPID_RecvHandle {
  MPIR_Request hdr;
  MPI_Status status;        // filled by the device when the message arrives
  void *buf;                // where the data goes: the user's buffer or a packed buffer
  int len;                  // capacity of buf in bytes
  int to;                   // unexpected messages only: the packet's destination rank
  uint32_t send_id;         // rendezvous: the sender's id of its send handle
  int recv_id;              // rendezvous: the transfer tag of the data
  int from;                 // the sender's world rank
  void *start;              // non-contiguous receive: the user's buffer; unexpected: the saved data
  int count;                // non-contiguous receive: the user's element count
  MPIR_Datatype *datatype;  // non-contiguous receive: one reference held until finish runs
  int msgrep;               // message representation for the unpack: always 0
  int comm;                 // communicator word for the unpack: always 0
  int (*test)(MPID_RecvHandle *);
  int (*push)(MPID_RecvHandle *posted, MPID_RecvHandle *unexpected);
  int (*wait)(MPID_RecvHandle *);
  void (*finish)(MPID_RecvHandle *);  // run once when the receive has completed
};

// The device's nonblocking datatype send: what MPI_Start calls for a persistent send.
using MPID_Isend_routine = void (*)(MPIR_Communicator *comm, void *buf, int count,
                                    MPIR_Datatype *datatype, int lrank, int tag, int context_id,
                                    int dest, MPID_SendHandle *request, int *error);

// The validity test of a request that arrives as an address.
inline bool MPIR_Request_is_valid(const MPIR_Request *request) {
  return request != nullptr && request->cookie == MPIR_REQUEST_COOKIE;
}

// The pools of the two directions. Every block has room for the largest record of its
// direction that the layer above makes (MPID_hooks), so any request fits any block of its
// pool.
extern MPID_SBHeader *MPID_SendHandle_pool;
extern MPID_SBHeader *MPID_RecvHandle_pool;

// Creates both pools (100 blocks, 100 more at each growth); false when memory runs out.
bool MPID_Request_pools_create();
void MPID_Request_pools_destroy();

// Gives a request's block back to the pool of its direction, its cookie cleared so that a
// stale pointer fails the validity test.
void MPID_Request_block_free(MPIR_Request *request);
