// Starting and releasing communicator records.
#include "mpi/comm/communicator.h"

#include <new>

#include "mpi/attr/attr_tree.h"
#include "mpi/comm/coll_table.h"
#include "mpi/comm/comm_list.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/group/group.h"

MPIR_Communicator *MPIR_COMM_WORLD = nullptr;
MPIR_Communicator *MPIR_COMM_SELF = nullptr;

MPIR_Communicator *MPIR_Comm_alloc() { return new (std::nothrow) MPIR_Communicator{}; }

int MPIR_Comm_init(MPIR_Communicator *comm, MPIR_Communicator *parent, int type) {
  comm->cookie = MPIR_COMM_COOKIE;
  comm->handle = MPIR_FromPointer(comm);
  if (comm->handle == 0) return MPIR_ERR_POINTER_EXHAUSTED;  // raised by the table
  comm->device_context = parent->device_context;
  comm->comm_type = type;
  comm->reserved1 = 0;
  comm->error_handler = MPI_ERRHANDLER_NULL;
  comm->use_return_handler = 0;
  if (const int code = MPI_Errhandler_set(comm->handle, parent->error_handler)) return code;
  comm->ref_count = 1;
  comm->permanent = 0;
  comm->coll_table = nullptr;
  comm->attr_tree = nullptr;
  return MPI_SUCCESS;
}

void MPIR_Comm_set_groups(MPIR_Communicator *comm, MPIR_Group *group, MPIR_Group *local_group) {
  ++group->ref_count;
  ++local_group->ref_count;
  comm->group = group;
  comm->local_group = local_group;
  comm->local_rank = local_group->local_rank;
  comm->rank_map = group->rank_map;
  comm->np = group->np;
}

int MPIR_Comm_destroy(MPIR_Communicator *comm) {
  // The delete callbacks see the communicator whole, under its own handle: they may still
  // ask its size or run a collective on it. The hidden communicators then find the shared
  // tree empty.
  const int code = MPIR_Attr_delete_all(comm);
  MPIR_Comm_list_remove(comm);
  MPIR_Comm_release_coll_table(comm);
  if (MPIR_Communicator *hidden = comm->coll_comm; hidden != nullptr && hidden != comm)
    if (--hidden->ref_count <= 0) MPIR_Comm_destroy(hidden);
  MPIR_Attr_free_tree(comm);
  if (comm->group != nullptr) MPIR_Group_drop(comm->group);
  if (comm->local_group != nullptr) MPIR_Group_drop(comm->local_group);
  if (comm->error_handler != MPI_ERRHANDLER_NULL) MPI_Errhandler_free(&comm->error_handler);
  delete[] comm->name;
  ++comm->cookie;
  MPIR_RmPointer(comm->handle);
  delete comm;
  return code;
}

int MPIR_Comm_pow2_floor(MPIR_Communicator *comm, int *pow2_floor) {
  *pow2_floor = comm->group->pow2_floor;
  return MPI_SUCCESS;
}
