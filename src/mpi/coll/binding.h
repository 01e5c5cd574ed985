// What the collective bindings add to the steps of mpi/core/binding.h, which each takes in its
// own order: the communicator (raised on MPI_COMM_WORLD), datatypes (raised at once), argument
// checks (the last failing one raised), the binding's early returns, then the dispatch to the
// communicator's collective table.
#pragma once

#include "mpi/comm/coll_table.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/datatype/type_binding.h"

// Calls the slot with the arguments and the communicator record, with its use-return flag set,
// so that a failure inside comes back for the binding's finish to report once, under its name.
template <typename Routine, typename... Args>
int MPIR_Coll_dispatch(const MPIR_Binding &b, Routine MPIR_Coll_table::*slot, Args... args) {
  MPIR_Communicator *comm = b.comm();
  return b.inner([&] { return (comm->coll_table->*slot)(args..., comm); });
}
