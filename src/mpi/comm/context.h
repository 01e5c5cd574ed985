// Context ids: every new communicator takes a block of fresh ids that all its members agree
// on. Ids only grow and are never reused.
#pragma once

struct MPIR_Communicator;

// The lowest id this process has not handed out; 0 to 3 are the predefined communicators'.
extern int MPIR_Next_context_id;

// The packet carries a context id in 16 bits.
constexpr int MPIR_CONTEXT_ID_LIMIT = 65535;

// Agrees with the other members of comm on the first id of a block of n fresh ids and moves
// the counter past the block. own_code is the caller's failure in its part of the creating
// routine (0 for none); it is folded into the agreement, so that every member learns that
// some member failed. Returns 0 with *id set, else a code that the caller raises once it
// has released what it made: own_code, the class MPI_ERR_OTHER for another member's
// failure, the "No more available contexts" code, or an inner call's failure. The counter
// moves only on success.
int MPIR_Context_alloc(MPIR_Communicator *comm, int n, int *id, const char *routine,
                       int own_code = 0);

// The leaders of the two sides of an intercommunicator swap a value over comm (rank 0 to rank
// 0, the tag given), then the leader broadcasts the remote value over the local side's
// communicator local. A failed side sends MPIR_CONTEXT_FAILED instead of its id. Returns 0,
// or an inner call's code.
constexpr int MPIR_CONTEXT_FAILED = 0x7fffffff;
int MPIR_Context_swap(MPIR_Communicator *comm, MPIR_Communicator *local, int tag, int mine,
                      int *remote);

// Does nothing: ids are never reused. Returns 0.
int MPIR_Context_dealloc(MPIR_Communicator *comm, int n, int id);
