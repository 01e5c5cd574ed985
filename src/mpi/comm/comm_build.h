// The steps every creating routine shares: a record started from its parent over its groups,
// and a record finished with its agreed ids, its hidden communicators and its place in the
// list.
#pragma once

#include "mpi.h"

class MPIR_Binding;
struct MPIR_Communicator;
struct MPIR_Group;

// Allocates and starts a record from parent with the groups (a reference added to each), no
// name. Returns 0 with *made set, or MPIR_ERR_EXHAUSTED / the start's code; *made may then hold a
// half-made record for MPIR_Comm_abandon.
int MPIR_Comm_start(MPIR_Communicator *parent, int type, MPIR_Group *group, MPIR_Group *local_group,
                    MPIR_Communicator **made);

// Releases a record that never reached its creator's caller; null is ignored.
void MPIR_Comm_abandon(MPIR_Communicator *made);

// The end of every routine that makes an intracommunicator: the members of parent agree on
// the new ids with own_code folded in (so one member's failure fails all), then a member
// (`member`) finishes its record and sets *newcomm. The parent is the communicator the
// caller's binding raises on. A failed agreement gives the half-made record up and is raised
// there; a failed
// hidden communicator has been raised already and the record is released. Returns 0 or the
// code.
int MPIR_Comm_agree_finish_intra(MPIR_Binding &b, MPIR_Communicator *made, bool member,
                                 int own_code, MPI_Comm *newcomm);

// An intercommunicator's ids, its two hidden communicators (the inter one and the
// intracommunicator of its local side) and its place in the list. Returns 0, or a hidden
// communicator's failure; the record is then the caller's to give up.
int MPIR_Comm_finish_inter(MPIR_Communicator *made, int send_id, int recv_id);
