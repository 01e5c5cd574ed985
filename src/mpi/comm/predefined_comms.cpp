#include "mpi/comm/predefined_comms.h"

#include "device/mpid.h"
#include "mpi/attr/attr_tree.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/handle_table.h"
#include "mpi/group/group.h"

namespace {

struct Predefined {
  MPI_Comm handle;
  // WORLD uses 0 and its hidden communicator 1, which is why SELF starts at 2; each descriptor
  // uses up two ids.
  int context;  // the hidden communicator takes the next one
  const char *name;
  int members;
  void (*fill_group)(MPIR_Group *group);
  MPIR_Communicator **global;
};

void fill_world_group(MPIR_Group *group) { MPIR_SetToIdentity(group); }

void fill_self_group(MPIR_Group *group) {
  group->rank_map[0] = MPID_MyWorldRank;
  group->local_rank = 0;
}

int fail(MPIR_Communicator *comm, int code) {
  MPIR_Comm_destroy(comm);
  return code;
}

int build(const Predefined &p) {
  MPIR_Binding b("MPI_INIT", R"(src\env\initutil)");
  MPIR_Communicator *comm = MPIR_Comm_alloc();
  if (comm == nullptr) return b.raise(MPIR_ERR_EXHAUSTED);
  comm->cookie = MPIR_COMM_COOKIE;
  MPIR_RegPointerIdx(p.handle, comm);
  comm->handle = p.handle;
  comm->comm_type = MPIR_INTRA;
  comm->device_context = nullptr;

  MPIR_Group *group = MPIR_CreateGroup(p.members);
  if (group == nullptr) return fail(comm, b.raise(MPIR_ERR_EXHAUSTED));
  group->self = MPIR_FromPointer(group);
  if (group->self == 0) {  // the table has raised its exhaustion
    MPIR_FreeGroup(group);
    return fail(comm, MPIR_ERR_POINTER_EXHAUSTED);
  }
  p.fill_group(group);
  // The communicator holds the group twice, as group and local group; the creation's
  // reference goes.
  MPIR_Comm_set_groups(comm, group, group);
  MPIR_Group_drop(group);

  comm->send_context = comm->recv_context = p.context;
  comm->error_handler = MPI_ERRORS_ARE_FATAL;
  MPIR_Errhandler_mark(MPI_ERRORS_ARE_FATAL, 1);
  comm->ref_count = 1;
  comm->permanent = 1;
  if (MPIR_Attr_create_tree(comm) != MPI_SUCCESS) return fail(comm, b.raise(MPIR_ERR_EXHAUSTED));
  if (const int code = MPIR_Comm_make_coll(comm, MPIR_INTRA)) return fail(comm, code);
  if (const int code = MPI_Comm_set_name(p.handle, p.name)) return fail(comm, code);
  *p.global = comm;
  return MPI_SUCCESS;
}

}  // namespace

int MPIR_Comm_build_world() {
  return build(
      {MPI_COMM_WORLD, 0, "MPI_COMM_WORLD", MPID_WorldSize, fill_world_group, &MPIR_COMM_WORLD});
}

int MPIR_Comm_build_self() {
  return build({MPI_COMM_SELF, 2, "MPI_COMM_SELF", 1, fill_self_group, &MPIR_COMM_SELF});
}
