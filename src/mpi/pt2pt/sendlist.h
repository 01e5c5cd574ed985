// The send list: one entry per nonblocking send, kept for a debugger while debugger support
// is on. No code of the library reads it.
//
// The start-up makes the pool and the shut-down destroys it; adding and removing entries
// come with the nonblocking sends.
#pragma once

struct MPID_SBHeader;
struct MPIR_Communicator;
struct MPIR_Request;

struct MPIR_SendlistEntry {
  MPIR_Request *request;  // the request the user got back
  MPIR_Communicator *comm;
  int dest;  // as the user gave it: a local rank, or MPI_PROC_NULL
  int tag;
  void *buf;
  int length;  // count times the datatype's size when it is contiguous, else 0
  MPIR_SendlistEntry *next;
};

// Null outside the start-up's span: 100 entries at first, 100 more at a time.
extern MPID_SBHeader *MPIR_Sendlist_pool;
// The first entry (null when empty) and the link to fill next (&MPIR_Sendlist_head then).
extern MPIR_SendlistEntry *MPIR_Sendlist_head;
extern MPIR_SendlistEntry **MPIR_Sendlist_tail;

// Makes the pool and empties the list; 0, or 208 when the pool cannot be made.
int MPIR_Sendlist_init();
void MPIR_Sendlist_finalize();
