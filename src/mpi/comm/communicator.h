// The communicator record, read by every layer of the library, and the routines that start
// and end one.
#pragma once

#include "mpi.h"

struct MPIR_Group;
struct HBT;
struct MPIR_Coll_table;

constexpr unsigned MPIR_COMM_COOKIE = 0xea02beaf;
constexpr int MPIR_INTRA = 1;
constexpr int MPIR_INTER = 2;

struct MPIR_Communicator {
  unsigned int cookie;           // MPIR_COMM_COOKIE while valid; +1 when freed
  int np;                        // size of group (the remote group of an intercommunicator)
  int local_rank;                // this process's rank in local_group
  int *rank_map;                 // group rank -> world rank, borrowed from group
  int send_context;              // context id written into every message sent here
  int recv_context;              // context id a message must carry to be received here
  void *device_context;          // copied from the parent, read by nobody
  int comm_type;                 // MPIR_INTRA or MPIR_INTER
  MPIR_Group *group;             // counted reference
  MPIR_Group *local_group;       // counted reference; same record as group when intra
  MPIR_Communicator *coll_comm;  // the hidden collective communicator
  int handle;                    // this record's handle
  int ref_count;                 // the creator's handle, plus each persistent request
  int reserved1;
  HBT *attr_tree;          // attribute tree, shared with the hidden communicator
  int use_return_handler;  // non-zero: MPIR_Error returns codes without calling the handler
  int error_handler;       // handle of the error handler; one reference held
  int permanent;           // 1 for MPI_COMM_WORLD and MPI_COMM_SELF
  int reserved2;
  MPIR_Coll_table *coll_table;   // one count of the table's reference count held
  MPIR_Communicator *list_next;  // link of the global communicator list
  char *name;                    // owned copy set by MPI_Comm_set_name, or null
};

// The records of MPI_COMM_WORLD (91) and MPI_COMM_SELF (92): null before the start-up builds
// them and after MPI_Finalize frees them.
extern MPIR_Communicator *MPIR_COMM_WORLD;
extern MPIR_Communicator *MPIR_COMM_SELF;

// A zero-filled record, or null without memory.
MPIR_Communicator *MPIR_Comm_alloc();

// Starts a fresh record from a parent: cookie, a new handle, the parent's device context and
// error handler (one reference taken), the type, one reference, nothing else. Returns 0, or
// the code already raised when no handle can be had; the record then holds nothing.
int MPIR_Comm_init(MPIR_Communicator *comm, MPIR_Communicator *parent, int type);

// Stores group and local group, one reference added to each, and the rank, rank map and
// size derived from them.
void MPIR_Comm_set_groups(MPIR_Communicator *comm, MPIR_Group *group, MPIR_Group *local_group);

// Gives the parent its hidden collective communicator of the given type (see
// hidden_comm.cpp). Returns 0, or the code raised on the parent (709 when no record can be
// had); nothing is left half made.
int MPIR_Comm_make_coll(MPIR_Communicator *parent, int type);

// Releases everything a record holds, its hidden communicators included, and the record
// itself: the list entry, the table count, the attribute tree (running the delete callbacks
// at its last reference), both group references, the error-handler reference, the name and
// the handle. Any field still empty is skipped, so a half-built record can be released too.
// Returns the code of a failed attribute deletion, else 0.
int MPIR_Comm_destroy(MPIR_Communicator *comm);

// Drops one holder's reference (the user's handle or a persistent request's); the last one
// destroys the record. Returns the code of a failed attribute deletion, else 0. Only
// MPI_Comm_free refuses a permanent record, before calling this.
int MPIR_Comm_release(MPIR_Communicator *comm);

// The largest power of two not above the size of the record's group. Returns 0.
int MPIR_Comm_pow2_floor(MPIR_Communicator *comm, int *pow2_floor);
