// The steps every creating routine shares: a record started from its parent over its groups,
// and an intracommunicator finished with its agreed ids.
#pragma once

struct MPIR_Communicator;
struct MPIR_Group;

// Allocates and starts a record from parent with the groups (a reference added to each), no
// name. Returns 0 with *made set, or 208 / the start's code; *made may then hold a half-made
// record for MPIR_Comm_abandon.
int MPIR_Comm_start(MPIR_Communicator *parent, int type, MPIR_Group *group, MPIR_Group *local_group,
                    MPIR_Communicator **made);

// Releases a record that never reached its creator's caller; null is ignored.
void MPIR_Comm_abandon(MPIR_Communicator *made);

// Both ids = id, the hidden communicator, the list. Returns 0, or the hidden communicator's
// failure (already raised), the record then released.
int MPIR_Comm_finish_intra(MPIR_Communicator *made, int id);
