// MPI_Finalize: the library taken down in its fixed order, then the device.
#include <cstdio>

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/init_state.h"
#include "mpi/env/debugger.h"
#include "mpi/env/options.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/bsend_pool.h"

namespace {

// Every rank's receive queues, one rank after another in rank order.
void print_queues() {
  const int rank = MPIR_COMM_WORLD->local_rank;
  const int size = MPIR_COMM_WORLD->np;
  for (int i = 0; i < size; ++i) {
    MPI_Barrier(MPI_COMM_WORLD);
    if (i == rank) {
      MPID_Dump_queues();
      std::fflush(stdout);
    }
  }
}

}  // namespace

extern "C" int MPI_Finalize() {
  // Only a running library has something to take down: a second call, or one before
  // MPI_Init, does nothing.
  if (MPIR_Has_been_initialized != MPIR_INIT_RUNNING) return MPI_SUCCESS;
  // What the program printed reaches the job's output even when a peer's failure ends this
  // process before MPI_Finalize returns.
  std::fflush(stdout);
  std::fflush(stderr);
  // The buffered-send buffer goes first, once the transfers started out of it have finished.
  void *buffer;
  int size;
  FreeBuffer(&buffer, &size);
  if (MPIR_Print_queues) print_queues();
  MPIR_Has_been_initialized = MPIR_INIT_FINALIZED;
  MPIR_Free_objects();
  MPIR_Debug_free_proc_table();
  MPID_End();
  MPIR_Free_pools();
  return MPI_SUCCESS;
}
