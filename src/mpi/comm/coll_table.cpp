#include "mpi/comm/coll_table.h"

#include "mpi/comm/communicator.h"

void MPIR_Comm_bind_coll_table(MPIR_Communicator *comm, int type) {
  MPIR_Comm_release_coll_table(comm);
  comm->coll_table = type == MPIR_INTRA ? &MPIR_Coll_intra_table : &MPIR_Coll_inter_table;
  ++comm->coll_table->ref_count;
}

// Only the two static tables exist, and their load-time count keeps them above 0.
void MPIR_Comm_release_coll_table(MPIR_Communicator *comm) {
  if (comm->coll_table == nullptr) return;
  --comm->coll_table->ref_count;
  comm->coll_table = nullptr;
}
