// The routines that start and end a communicator record (core/communicator_record.h).
#pragma once

#include "mpi.h"
#include "mpi/core/communicator_record.h"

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
// hidden_comm.cpp). Returns 0, or the code raised on the parent (MPIR_ERR_COMM_NAME when no record
// can be had); nothing is left half made.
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
