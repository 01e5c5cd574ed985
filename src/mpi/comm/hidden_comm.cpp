// The hidden collective communicator: every communicator owns one, on which the collective
// algorithms run so that their traffic never matches the parent's user messages. It shares
// the parent's attribute tree and returns its failures as codes.
#include "mpi/attr/attr_tree.h"
#include "mpi/comm/coll_table.h"
#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"

int MPIR_Comm_make_coll(MPIR_Communicator *parent, int type) {
  MPIR_Binding b("internal-Comm_make_coll", R"(src\context\comm_util)");
  b.set_comm(parent);
  MPIR_Communicator *hidden = MPIR_Comm_alloc();
  if (hidden == nullptr) return b.raise(MPIR_ERR_COMM_NAME);
  if (const int code = MPIR_Comm_init(hidden, parent, type)) {
    MPIR_Comm_destroy(hidden);
    return code;
  }
  MPIR_Attr_share_tree(parent, hidden);
  hidden->recv_context = parent->recv_context + 1;
  if (type == MPIR_INTRA) {
    hidden->send_context = parent->recv_context + 1;
    MPIR_Comm_set_groups(hidden, parent->local_group, parent->local_group);
  } else {
    hidden->send_context = parent->send_context + 1;
    MPIR_Comm_set_groups(hidden, parent->group, parent->local_group);
  }
  hidden->coll_table = nullptr;
  hidden->coll_comm = hidden;
  parent->coll_comm = hidden;
  MPIR_Comm_bind_coll_table(hidden, type);
  MPIR_Comm_bind_coll_table(parent, type);
  MPI_Errhandler_set(hidden->handle, MPI_ERRORS_RETURN);
  hidden->reserved2 = 0;
  hidden->name = nullptr;
  MPIR_Comm_list_add(hidden);
  return MPI_SUCCESS;
}
