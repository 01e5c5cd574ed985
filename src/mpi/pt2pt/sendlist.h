// The send list: every nonblocking send not yet freed, in order of posting, kept while a
// debugger may look (MPIR_Debug_support) so that it can show the sends of a stuck process.
// Nothing in the library reads it back.
//
// The start-up makes the pool and the shut-down destroys it; the nonblocking sends add their
// entries and the release of a send request removes its entry.
#pragma once

#include "mpi.h"

struct MPID_SBHeader;
struct MPIR_Communicator;
struct MPIR_Datatype;

struct MPIR_SendlistEntry {
  MPIR_Request *request;    // the request the program got back
  MPIR_Communicator *comm;  // communicator of the send
  int dest;                 // destination as given: a local rank or MPI_PROC_NULL
  int tag;
  void *buf;                 // the program's buffer
  int length;                // count x size for a contiguous datatype, else 0
  MPIR_SendlistEntry *next;  // null at the tail
};

// 1 on rank 0 once its process table exists and on any rank given "-tarvotv" or "-tarvoksq":
// the list is then kept for a debugger.
extern int MPIR_Debug_support;

// Null outside the start-up's span: 100 entries at first, 100 more at a time.
extern MPID_SBHeader *MPIR_Sendlist_pool;
// The first entry (null when empty) and the link to fill next (&MPIR_Sendlist_head then).
extern "C" TARVO_VISIBLE MPIR_SendlistEntry *MPIR_Sendlist_head;
extern "C" TARVO_VISIBLE MPIR_SendlistEntry **MPIR_Sendlist_tail;

// Makes the pool and empties the list; 0, or MPIR_ERR_EXHAUSTED when the pool cannot be made.
int MPIR_Sendlist_init();
// Destroys the pool with whatever entries are left.
void MPIR_Sendlist_finalize();
// Appends an entry for a request just handed out. Without a pool, or when the pool has no
// memory, the send goes unlisted.
void MPIR_Sendlist_add(MPIR_Request *request, void *buf, int count, const MPIR_Datatype *datatype,
                       int dest, int tag, MPIR_Communicator *comm);
// Removes the request's entry; a request without one changes nothing.
void MPIR_Sendlist_remove(const MPIR_Request *request);
